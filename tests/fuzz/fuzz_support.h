#pragma once
// What the targets share: the code pages they run under, and the run's
// encryption of one file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/charset.h"
#include "core/codepage.h"
#include "core/page_format.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "platform/platform.h"

namespace quorvex::fuzz {

inline const CodePageSource look_up = [](unsigned id) { return platform::shared_code_page(id); };

// The ANSI code pages of the targets, chosen by a byte of the input.
inline const CodePage& ansi_of(std::uint8_t pick) {
  static constexpr unsigned ids[] = {936, 1252, 932, 65001, 54936};
  return *platform::shared_code_page(ids[pick % 5]);
}

inline Mode mode_of_byte(std::uint8_t pick) {
  static constexpr Mode modes[] = {Mode::whole_page, Mode::script_only, Mode::body_only, Mode::all_scripts};
  return modes[pick % 4];
}

// The bytes the run writes for a file (its charset declaration in front of
// a whole page); pieces 0 when nothing was hidden,
// false for a page it refuses (UTF-16).
inline bool encrypt_file(std::string_view file, Mode mode, const CodePage& ansi,
                         const CodePageSource& source, std::string& out, int& pieces) {
  const PageCodePage c = choose_code_page(file, ansi, source);
  if (c.utf16) return false;
  Encrypted e = encrypt_page(page_text(file.substr(c.bom)), mode, *c.cp, {}, file.substr(0, c.bom),
                             mode == Mode::whole_page ? charset_declaration(file) : std::string());
  out = std::move(e.text);
  pieces = e.pieces;
  return true;
}

// Stops the target with a message libFuzzer shows beside the input.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  __builtin_trap();
}

}  // namespace quorvex::fuzz
