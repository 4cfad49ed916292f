#pragma once
// The way back from UTF-16 to a code page's bytes: the inverse of the
// CodePage seam's widen, found by widening the code page's own sequences, so
// it agrees with whatever conversion the platform has.
#include <cstddef>
#include <cstdint>
#include <vector>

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

  // The bytes of a code point from U+10000 up, or false when there are none.
  bool astral(char32_t c, std::uint32_t& packed) const;
};

// Made on first use, once per code page, and kept for the process; any thread
// may ask.
const Narrowing& narrowing_of(const CodePage& cp);

}  // namespace quorvex
