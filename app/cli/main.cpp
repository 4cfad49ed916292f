#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/interruptions.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  bool tty = _isatty(_fileno(stderr));
#else
  bool tty = isatty(STDERR_FILENO);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    quorvex::cli::Interruptions interruptions(true);
    return quorvex::cli::run(args, std::cout, std::cerr, tty, &interruptions);
  } catch (const std::exception& e) {
    std::cerr << "quorvex-cli: " << e.what() << "\n";
    return 1;
  }
}
