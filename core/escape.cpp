#include "core/escape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/ascii.h"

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

// Four units below 0x100 with 4-byte stores that overlap by one byte; the
// caller keeps at least one unit behind them to absorb the spare byte.
inline char* escape_four_narrow(char* out, const char16_t* p) {
  std::memcpy(out + 0, percent_table[p[0]].data(), 4);
  std::memcpy(out + 3, percent_table[p[1]].data(), 4);
  std::memcpy(out + 6, percent_table[p[2]].data(), 4);
  std::memcpy(out + 9, percent_table[p[3]].data(), 4);
  return out + 12;
}

inline bool four_narrow(const char16_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return (v & 0xFF00FF00FF00FF00ull) == 0;
}

// Four units at a time while all are below 0x100, from unit i on; the last
// unit always goes through the exact one-unit path, whose write covers the
// spare byte of the 4-byte stores.
inline char* escape_scalar(char* out, const char16_t* p, std::size_t i, std::size_t n) {
  while (i + 4 < n) {
    if (four_narrow(p + i)) {
      out = escape_four_narrow(out, p + i);
      i += 4;
    } else {
      out = escape_unit(out, p[i]);
      ++i;
    }
  }
  for (; i < n; ++i) out = escape_unit(out, p[i]);
  return out;
}

#ifdef QUORVEX_SSE2

// Upper-case hex digit of each byte's nibble (bytes 0..15 in, ASCII out).
QUORVEX_SSE2_FN __m128i hex_digits(__m128i nibbles) {
  const __m128i nine = _mm_set1_epi8(9);
  __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), _mm_set1_epi8('A' - '0' - 10));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letter);
}

// Four dwords "%HL\0" packed to twelve bytes at the front of the register.
QUORVEX_SSE2_FN __m128i pack_twelve(__m128i d) {
  const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i next3 = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000), 0x0000FFFF,
                                      static_cast<int>(0xFF000000));
  // Each 64-bit half: unit 0 in bytes 0-2, unit 1 moved down to bytes 3-5.
  __m128i six = _mm_or_si128(_mm_and_si128(d, low3), _mm_and_si128(_mm_srli_epi64(d, 8), next3));
  // The upper half's six bytes move down from byte 8 to byte 6.
  const __m128i first6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  return _mm_or_si128(_mm_and_si128(six, first6), _mm_andnot_si128(first6, _mm_srli_si128(six, 2)));
}

// The escapes of 16 byte values: 48 bytes, and up to 4 spare bytes behind
// them that the next write covers.
QUORVEX_SSE2_FN void escape_sixteen_bytes(char* out, __m128i bytes) {
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  __m128i hi = hex_digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble));
  __m128i lo = hex_digits(_mm_and_si128(bytes, low_nibble));
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i zero = _mm_setzero_si128();
  __m128i ph0 = _mm_unpacklo_epi8(percent, hi);
  __m128i ph1 = _mm_unpackhi_epi8(percent, hi);
  __m128i l0 = _mm_unpacklo_epi8(lo, zero);
  __m128i l1 = _mm_unpackhi_epi8(lo, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 0), pack_twelve(_mm_unpacklo_epi16(ph0, l0)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), pack_twelve(_mm_unpackhi_epi16(ph0, l0)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), pack_twelve(_mm_unpacklo_epi16(ph1, l1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), pack_twelve(_mm_unpackhi_epi16(ph1, l1)));
}

// Sixteen units at a time while all are below 0x100; a group with a wide unit
// goes four (or one) at a time. At least two units always stay for the tail,
// whose exact writes cover the spare bytes of the vector stores.
QUORVEX_SSE2_FN char* escape_block(char* out, const char16_t* p, std::size_t n) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  while (i + 18 <= n) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
    __m128i wide = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, zero)) == 0xFFFF) {
      escape_sixteen_bytes(out, _mm_packus_epi16(a, b));
      out += 48;
      i += 16;
      continue;
    }
    for (std::size_t stop = i + 16; i < stop;) {
      if (i + 4 <= stop && four_narrow(p + i)) {
        out = escape_four_narrow(out, p + i);
        i += 4;
      } else {
        out = escape_unit(out, p[i]);
        ++i;
      }
    }
  }
  return escape_scalar(out, p, i, n);
}

QUORVEX_SSE2_FN std::size_t count_wide(const char16_t* p, std::size_t n) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  std::size_t wide = 0, i = 0;
  while (i + 8 <= n) {
    // Each 16-bit lane counts the narrow units of its column, 0xFFFF at most.
    std::size_t stop = i + std::min<std::size_t>((n - i) & ~std::size_t{7}, 8 * 0xFFFF);
    std::size_t units = stop - i;
    __m128i narrow = zero;
    for (; i < stop; i += 8) {
      __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), high);
      narrow = _mm_sub_epi16(narrow, _mm_cmpeq_epi16(v, zero));
    }
    __m128i s = _mm_add_epi32(_mm_unpacklo_epi16(narrow, zero), _mm_unpackhi_epi16(narrow, zero));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    wide += units - static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
  }
  for (; i < n; ++i) wide += (p[i] >> 8) != 0;
  return wide;
}

#else

char* escape_block(char* out, const char16_t* p, std::size_t n) {
  return escape_scalar(out, p, 0, n);
}

std::size_t count_wide(const char16_t* p, std::size_t n) {
  std::size_t wide = 0;
  for (std::size_t i = 0; i < n; ++i) wide += (p[i] >> 8) != 0;
  return wide;
}

#endif

}  // namespace

std::size_t escaped_length(std::u16string_view text) {
  return text.size() * 3 + count_wide(text.data(), text.size()) * 3;
}

char* escape_into(char* out, std::u16string_view text) {
  return escape_block(out, text.data(), text.size());
}

std::string escapestr(std::u16string_view text, const Progress& progress) {
  // Escaped through a small buffer into reserved room: zero-filling the
  // result first would pass over all of its fresh memory twice.
  constexpr std::size_t chunk = 2048;
  char buf[chunk * 6];
  std::string out;
  out.reserve(escaped_length(text));
  if (!text.empty() && progress.set_max) progress.set_max(text.size());
  std::size_t block = progress.block ? progress.block : text.size();
  for (std::size_t done = 0; done < text.size();) {
    std::size_t n = std::min(block, text.size() - done);
    if (progress.set_position) progress.set_position(done + n);
    if (progress.pump) progress.pump();
    for (std::size_t at = done, end = done + n; at < end; at += chunk) {
      std::size_t k = std::min(chunk, end - at);
      out.append(buf, static_cast<std::size_t>(escape_block(buf, text.data() + at, k) - buf));
    }
    done += n;
  }
  if (progress.set_position) progress.set_position(0);
  return out;
}

}  // namespace quorvex
