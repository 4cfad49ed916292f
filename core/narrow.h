#pragma once
// The way back from UTF-16 to a code page's bytes: the inverse of the
// CodePage seam's widen, found by widening the code page's own sequences, so
// it agrees with whatever conversion the platform has; and escaped text
// turned back into units and into those bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/escape.h"

namespace quorvex {

class CodePage;

struct Narrowing {
  unsigned code_page = 0;
  // Bytes of each code unit, packed from the low byte up; len 0: none.
  std::vector<std::uint32_t> bytes;
  std::vector<std::uint8_t> len;
  // Surrogate pairs as one four-byte character (UTF-8, GB18030).
  bool pairs = false;
  // Every unit below 0x80 is the one byte of the same value.
  bool ascii_plain = false;
  // The most bytes one unit, or one pair, narrows to.
  unsigned longest = 0;

  // The bytes of a code point from U+10000 up, or false when there are none.
  bool astral(char32_t c, std::uint32_t& packed) const;
};

// Made on first use, once per code page, and kept for the process; any thread
// may ask.
const Narrowing& narrowing_of(const CodePage& cp);
// The same map made afresh.
Narrowing make_narrowing(const CodePage& cp);

// What narrowing an escaped text came to: every character had its bytes, or
// the first that has none in the code page (nothing of it was appended).
struct Narrowed {
  bool held = true;
  char32_t missing = 0;
};

// Appends the bytes of the escaped text esc in the code page of n, until at
// least `enough` bytes are appended or the text ends. "%XX" and "%uXXXX"
// with digits of either case, as unescape() takes them; anything else throws
// Error (bad_escape). Progress counts bytes of escaped text; the pump runs
// between blocks.
Narrowed narrow_escaped(std::string& out, std::string_view esc, const Narrowing& n,
                        const Progress& progress = {},
                        std::size_t enough = std::string_view::npos);

// The units of the escaped text, up to max of them; throws as narrow_escaped.
std::u16string unescape_units(std::string_view esc, std::size_t max = std::string_view::npos);

}  // namespace quorvex
