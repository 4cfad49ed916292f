#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/interruptions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  // A console that takes the bar's escapes: _isatty also holds for NUL, and
  // a console without them would show them as text.
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  bool tty = GetConsoleMode(h, &mode) && SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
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
