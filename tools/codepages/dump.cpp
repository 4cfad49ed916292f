// The code units that every byte and every pair of bytes widen to, for each
// code page named on the command line, one line per input:
//   CP HEXBYTES UNIT UNIT ...
// Built for Windows it asks MultiByteToWideChar (no flags), and under Wine
// gives the data the POSIX tables are made from; built natively it asks the
// POSIX tables. regenerate.sh builds and runs both.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/platform.h"
#endif

namespace {

#ifdef _WIN32
struct Widen {
  explicit Widen(unsigned id) : cp(id) {}
  std::u16string operator()(const char* in, int n) const {
    wchar_t out[8];
    int got = MultiByteToWideChar(cp, 0, in, n, out, 8);
    return std::u16string(reinterpret_cast<char16_t*>(out), got > 0 ? got : 0);
  }
  UINT cp;
};
#else
struct Widen {
  explicit Widen(unsigned id) : cp(quorvex::platform::code_page(id)) {}
  std::u16string operator()(const char* in, int n) const {
    std::u16string out;
    if (cp) cp->widen(std::string_view(in, static_cast<std::size_t>(n)), out);
    return out;
  }
  std::unique_ptr<quorvex::CodePage> cp;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    unsigned cp = static_cast<unsigned>(std::atoi(argv[a]));
    Widen widen(cp);
    char in[2];
    for (int n = 1; n <= 2; ++n) {
      for (int x = 0; x < (n == 1 ? 256 : 65536); ++x) {
        if (n == 1) {
          in[0] = static_cast<char>(x);
        } else {
          in[0] = static_cast<char>(x >> 8);
          in[1] = static_cast<char>(x & 0xFF);
        }
        std::printf(n == 1 ? "%u %02X" : "%u %04X", cp, x);
        for (char16_t u : widen(in, n)) std::printf(" %04X", static_cast<unsigned>(u));
        std::printf("\n");
      }
    }
  }
  return 0;
}
