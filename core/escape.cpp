#include "core/escape.h"

#include <array>
#include <cstdint>
#include <algorithm>
#include <cstring>

namespace quorvex {
namespace {

constexpr char hex_digit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

// "%XX" for every byte value, four bytes apart so one 32-bit copy writes it.
constexpr auto percent_table = [] {
  std::array<std::array<char, 4>, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = {'%', hex_digit(v >> 4), hex_digit(v & 15), 0};
  return t;
}();

// Two hex digits per byte value, for the "%uXXXX" form.
constexpr auto hex_pair_table = [] {
  std::array<std::array<char, 2>, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = {hex_digit(v >> 4), hex_digit(v & 15)};
  return t;
}();

inline char* escape_unit(char* out, char16_t u) {
  if (u < 0x100) {
    std::memcpy(out, percent_table[u].data(), 3);
    return out + 3;
  }
  out[0] = '%';
  out[1] = 'u';
  std::memcpy(out + 2, hex_pair_table[u >> 8].data(), 2);
  std::memcpy(out + 4, hex_pair_table[u & 0xFF].data(), 2);
  return out + 6;
}

// Escapes text; the buffer must hold escaped_length(text) bytes. Four units
// at a time while all are below 0x100, with 4-byte stores that overlap by one
// byte; the last unit always goes through the exact scalar path.
char* escape_block(char* out, const char16_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i + 4 < n) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    if ((v & 0xFF00FF00FF00FF00ull) == 0) {
      std::memcpy(out + 0, percent_table[p[i + 0]].data(), 4);
      std::memcpy(out + 3, percent_table[p[i + 1]].data(), 4);
      std::memcpy(out + 6, percent_table[p[i + 2]].data(), 4);
      std::memcpy(out + 9, percent_table[p[i + 3]].data(), 4);
      out += 12;
      i += 4;
    } else {
      out = escape_unit(out, p[i]);
      ++i;
    }
  }
  for (; i < n; ++i) out = escape_unit(out, p[i]);
  return out;
}

}  // namespace

std::size_t escaped_length(std::u16string_view text) {
  std::size_t wide = 0;
  for (char16_t u : text) wide += (u >> 8) != 0;
  return text.size() * 3 + wide * 3;
}

char* escape_into(char* out, std::u16string_view text) {
  return escape_block(out, text.data(), text.size());
}

char* escape_with_progress(char* out, std::u16string_view text, const Progress& progress) {
  if (!text.empty() && progress.set_max) progress.set_max(text.size());
  std::size_t block = progress.block ? progress.block : text.size();
  for (std::size_t done = 0; done < text.size();) {
    std::size_t n = std::min(block, text.size() - done);
    if (progress.set_position) progress.set_position(done + n);
    if (progress.pump) progress.pump();
    out = escape_block(out, text.data() + done, n);
    done += n;
  }
  if (progress.set_position) progress.set_position(0);
  return out;
}

std::string escapestr(std::u16string_view text, const Progress& progress) {
  std::string out(escaped_length(text), '\0');
  escape_with_progress(out.data(), text, progress);
  return out;
}

}  // namespace quorvex
