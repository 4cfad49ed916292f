#pragma once
// Whether a loaded comctl32 is the side-by-side Common Controls 6 that the
// program's manifest asks for. (Wine's copy calls itself 5.81 in
// DllGetVersion; the folder it is loaded from tells on Wine and Windows.)
#include <windows.h>

#include <cctype>
#include <string>

namespace quorvex::test {

inline bool is_common_controls_6(HMODULE comctl, std::string& path) {
  char buf[MAX_PATH] = {};
  GetModuleFileNameA(comctl, buf, MAX_PATH);
  path = buf;
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::string::npos;
}

}  // namespace quorvex::test
