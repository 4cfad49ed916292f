// Escaped text turned back into units, by the one-at-a-time path and by the
// sixteen-at-a-time path of the narrowing, against a plain reading of the
// escape: "%XX" and "%uXXXX", digits of either case, nothing else.
#include <optional>

#include "core/error.h"
#include "core/narrow.h"
#include "fuzz_support.h"

using namespace quorvex;

namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::u16string> reference(std::string_view e) {
  std::u16string out;
  for (std::size_t i = 0; i < e.size();) {
    if (e[i] != '%') return std::nullopt;
    const std::size_t n = i + 1 < e.size() && e[i + 1] == 'u' ? 4 : 2;
    const std::size_t from = i + 1 + (n == 4);
    if (from + n > e.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const int d = digit(e[from + k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    out += static_cast<char16_t>(v);
    i = from + n;
  }
  return out;
}

// A code page of our own that holds every unit: below 0x80 the byte itself,
// so that the fast path runs, else 0xFF and the unit's two bytes.
const Narrowing& every_unit() {
  static const Narrowing n = [] {
    Narrowing m;
    m.bytes.resize(65536);
    m.len.resize(65536);
    for (unsigned u = 0; u < 65536; ++u) {
      m.len[u] = u < 0x80 ? 1 : 3;
      m.bytes[u] = u < 0x80 ? u : 0xFF | (u << 8);
    }
    m.ascii_plain = true;
    m.longest = 3;
    return m;
  }();
  return n;
}

std::u16string units_of(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b != 0xFF) {
      out += static_cast<char16_t>(b);
      ++i;
    } else {
      out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 1]) |
                                   static_cast<unsigned char>(bytes[i + 2]) << 8);
      i += 3;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view escaped(reinterpret_cast<const char*>(data), size);
  const std::optional<std::u16string> want = reference(escaped);
  std::optional<std::u16string> one, sixteen;
  try {
    one = unescape_units(escaped);
  } catch (const Error&) {
  }
  try {
    std::string bytes;
    Progress small_blocks;
    small_blocks.block = 7;  // the chunks end inside the escapes' runs
    if (!narrow_escaped(bytes, escaped, every_unit(), size % 2 ? small_blocks : Progress{}).held)
      fuzz::finding("a unit the code page holds is not held");
    sixteen = units_of(bytes);
  } catch (const Error&) {
  }
  if (one != want) fuzz::finding("unescape_units differs from the reference");
  if (sixteen != want) fuzz::finding("narrow_escaped differs from the reference");
  return 0;
}
