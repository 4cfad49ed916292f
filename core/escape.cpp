#include "core/escape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/ascii.h"
#include "core/vector_path.h"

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

// One group of units that are not all of one width, four (or one) at a time;
// units stay behind it for the spare byte.
inline char* escape_mixed(char* out, const char16_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    if (i + 4 <= n && four_narrow(p + i)) {
      out = escape_four_narrow(out, p + i);
      i += 4;
    } else {
      out = escape_unit(out, p[i]);
      ++i;
    }
  }
  return out;
}

std::size_t count_wide_scalar(const char16_t* p, std::size_t n) {
  std::size_t wide = 0;
  for (std::size_t i = 0; i < n; ++i) wide += (p[i] >> 8) != 0;
  return wide;
}

// The page text's escape of bytes below 0x80, one byte at a time: a line
// feed stands for CR LF, a carriage return for nothing.
LinesEscaped escape_lines_scalar(char* out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && p[i] < 0x80; ++i) {
    if (p[i] == '\n') {
      std::memcpy(out, "%0D%0A", 6);
      out += 6;
    } else if (p[i] != '\r') {
      std::memcpy(out, percent_table[p[i]].data(), 4);
      out += 3;
    }
  }
  return {out, i};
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
QUORVEX_SSE2_FN char* escape_block_sse2(char* out, const char16_t* p, std::size_t n) {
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
    out = escape_mixed(out, p + i, 16);
    i += 16;
  }
  return escape_scalar(out, p, i, n);
}

QUORVEX_SSE2_FN std::size_t count_wide_sse2(const char16_t* p, std::size_t n) {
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
  return wide + count_wide_scalar(p + i, n - i);
}

// The line ends of a group of len bytes below 0x80 at g (bit k for byte k):
// a line feed without a carriage return in front gets one, a carriage
// return without a line feed behind goes. A CR LF pair stays as it is.
struct LineEnds {
  unsigned add_cr;
  unsigned drop;
};

inline LineEnds line_ends(unsigned lf, unsigned cr, bool cr_in_front, bool lf_behind,
                          unsigned top_bit) {
  return {lf & ~((cr << 1) | (cr_in_front ? 1u : 0u)),
          cr & ~((lf >> 1) | (lf_behind ? top_bit : 0u))};
}

// Moves out behind the piece of a group in front of the mark at `at` (its
// bytes from `from` on are escaped at out already) and behind the CR that
// goes in front of a line feed; from becomes the start of the next piece.
inline char* next_piece(char* out, const LineEnds& e, std::size_t at, std::size_t& from) {
  out += 3 * (at - from);
  if (e.add_cr & (1u << at)) {
    std::memcpy(out, "%0D", 3);
    from = at;  // the line feed begins the next piece
    return out + 3;
  }
  from = at + 1;
  return out;
}

// The escape of the group of sixteen bytes at g (room: bytes that count
// from g on); len: how many it took, fewer than 16 only in front of a byte
// from 0x80 up or at the end. A group with line ends to mend is escaped in
// pieces between them, each piece by one vector escape whose spare bytes
// the next piece covers; loads reach 32 bytes behind g.
QUORVEX_SSE2_FN char* lines_group_sse2(char* out, const unsigned char* g, std::size_t room,
                                       bool cr_in_front, std::size_t& len) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
  const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  len = std::min<std::size_t>(room, high ? static_cast<std::size_t>(__builtin_ctz(high)) : 16);
  escape_sixteen_bytes(out, v);
  if (!(lf | cr)) return out + 3 * len;
  const unsigned mask = len == 16 ? 0xFFFFu : (1u << len) - 1;
  const LineEnds e = line_ends(lf & mask, cr & mask, cr_in_front, len == 16 && room > 16 && g[16] == '\n', 1u << 15);
  std::size_t from = 0;
  for (unsigned marks = e.add_cr | e.drop; marks; marks &= marks - 1) {
    const std::size_t at = static_cast<std::size_t>(__builtin_ctz(marks));
    out = next_piece(out, e, at, from);
    escape_sixteen_bytes(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + from)));
  }
  return out + 3 * (len - from);
}

// Sixteen bytes a step; the last ones go through a copy with room behind
// them for the loads.
QUORVEX_SSE2_FN LinesEscaped escape_lines_sse2(char* out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0, len = 0;
  for (; i + 32 <= n; i += len) {
    out = lines_group_sse2(out, p + i, n - i, i && p[i - 1] == '\r', len);
    if (len < 16) return {out, i + len};
  }
  unsigned char rest[64] = {};
  std::memcpy(rest, p + i, n - i);
  for (std::size_t t = 0; i + t < n; t += len) {
    out = lines_group_sse2(out, rest + t, n - i - t, i + t && p[i + t - 1] == '\r', len);
    if (len < 16) return {out, i + t + len};
  }
  return {out, n};
}

// The three 16-byte parts of the escapes in each 128-bit lane, as bytes of
// the lane's digits (0x80: none) and fixed bytes, for the 16 bytes of a
// lane escaped as "%XX" and for its 8 units escaped as "%uXXXX". Each is
// kept twice, once for each lane, so that it is one load: a load of 16
// bytes spread to both lanes is two steps, and the loop makes nine of them
// for every 32 bytes, as it has no registers to keep them in.
struct LaneParts {
  alignas(32) std::array<std::array<unsigned char, 32>, 3> high, low, fixed;
};

constexpr LaneParts in_both_lanes(LaneParts t) {
  for (auto* part : {&t.high, &t.low, &t.fixed})
    for (auto& row : *part)
      for (unsigned k = 0; k < 16; ++k) row[16 + k] = row[k];
  return t;
}

constexpr LaneParts narrow_parts = in_both_lanes([] {
  LaneParts t{};
  for (unsigned q = 0; q < 48; ++q) {
    const unsigned j = q / 16, k = q % 16, byte = q / 3;
    t.high[j][k] = q % 3 == 1 ? byte : 0x80;
    t.low[j][k] = q % 3 == 2 ? byte : 0x80;
    t.fixed[j][k] = q % 3 == 0 ? '%' : 0;
  }
  return t;
}());

// A unit's high byte is the second of its two in memory.
constexpr LaneParts wide_parts = in_both_lanes([] {
  LaneParts t{};
  for (unsigned q = 0; q < 48; ++q) {
    const unsigned j = q / 16, k = q % 16, unit = q / 6, c = q % 6;
    t.high[j][k] = c == 2 ? 2 * unit + 1 : c == 4 ? 2 * unit : 0x80;
    t.low[j][k] = c == 3 ? 2 * unit + 1 : c == 5 ? 2 * unit : 0x80;
    t.fixed[j][k] = c == 0 ? '%' : c == 1 ? 'u' : 0;
  }
  return t;
}());

QUORVEX_AVX2_FN __m256i both_lanes(const std::array<unsigned char, 32>& bytes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

// The hex digits in each lane and the low nibble of each byte, loaded as
// the lane parts are: the compiler made the nibble anew at every step.
alignas(32) constexpr std::array<unsigned char, 32> lane_digits = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
alignas(32) constexpr std::array<unsigned char, 32> low_nibbles = [] {
  std::array<unsigned char, 32> t{};
  for (unsigned char& b : t) b = 0x0F;
  return t;
}();

// 96 bytes of escapes from the digits of the 32 bytes of v, each lane's 48
// bytes in a row: lane 0's first.
QUORVEX_AVX2_FN void escape_lanes(char* out, __m256i v, const LaneParts& parts) {
  const __m256i digits = both_lanes(lane_digits);
  const __m256i nibble = both_lanes(low_nibbles);
  const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
  __m256i part[3];
  for (int j = 0; j < 3; ++j)
    part[j] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(hi, both_lanes(parts.high[j])),
                                              _mm256_shuffle_epi8(lo, both_lanes(parts.low[j]))),
                              both_lanes(parts.fixed[j]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(part[0], part[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(part[2], part[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(part[1], part[2], 0x31));
}

// 32 units a step while all are below 0x100, 16 while all are above; a
// group of both goes four (or one) at a time. Every vector write is exact;
// the rest goes to the scalar tail.
QUORVEX_AVX2_FN char* escape_block_avx2(char* out, const char16_t* p, std::size_t n) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  while (i + 32 <= n) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16));
    if (_mm256_testz_si256(_mm256_or_si256(a, b), high)) {
      // packus takes the lanes in turn: a0-7 b0-7 a8-15 b8-15.
      escape_lanes(out, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8), narrow_parts);
      out += 96;
      i += 32;
      continue;
    }
    __m256i narrow_units = _mm256_cmpeq_epi16(_mm256_and_si256(a, high), zero);
    if (_mm256_testz_si256(narrow_units, narrow_units)) {
      escape_lanes(out, a, wide_parts);
      out += 96;
    } else {
      out = escape_mixed(out, p + i, 16);
    }
    i += 16;
  }
  return escape_scalar(out, p, i, n);
}

// As lines_group_sse2, thirty-two bytes a step; loads reach 64 bytes
// behind g.
QUORVEX_AVX2_FN char* lines_group_avx2(char* out, const unsigned char* g, std::size_t room,
                                       bool cr_in_front, std::size_t& len) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
  const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(v));
  const unsigned lf = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
  const unsigned cr = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
  len = std::min<std::size_t>(room, high ? static_cast<std::size_t>(__builtin_ctz(high)) : 32);
  escape_lanes(out, v, narrow_parts);
  if (!(lf | cr)) return out + 3 * len;
  const unsigned mask = len == 32 ? ~0u : (1u << len) - 1;
  const LineEnds e = line_ends(lf & mask, cr & mask, cr_in_front, len == 32 && room > 32 && g[32] == '\n', 1u << 31);
  std::size_t from = 0;
  for (unsigned marks = e.add_cr | e.drop; marks; marks &= marks - 1) {
    const std::size_t at = static_cast<std::size_t>(__builtin_ctz(marks));
    out = next_piece(out, e, at, from);
    escape_lanes(out, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + from)), narrow_parts);
  }
  return out + 3 * (len - from);
}

// As escape_lines_sse2, thirty-two bytes a step.
QUORVEX_AVX2_FN LinesEscaped escape_lines_avx2(char* out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0, len = 0;
  for (; i + 64 <= n; i += len) {
    out = lines_group_avx2(out, p + i, n - i, i && p[i - 1] == '\r', len);
    if (len < 32) return {out, i + len};
  }
  unsigned char rest[128] = {};
  std::memcpy(rest, p + i, n - i);
  for (std::size_t t = 0; i + t < n; t += len) {
    out = lines_group_avx2(out, rest + t, n - i - t, i + t && p[i + t - 1] == '\r', len);
    if (len < 32) return {out, i + t + len};
  }
  return {out, n};
}

#endif

}  // namespace

std::size_t escaped_length(std::u16string_view text) {
#ifdef QUORVEX_SSE2
  if (vector_path() != VectorPath::scalar)
    return text.size() * 3 + count_wide_sse2(text.data(), text.size()) * 3;
#endif
  return text.size() * 3 + count_wide_scalar(text.data(), text.size()) * 3;
}

char* escape_into(char* out, std::u16string_view text) {
#ifdef QUORVEX_SSE2
  switch (vector_path()) {
    case VectorPath::avx2: return escape_block_avx2(out, text.data(), text.size());
    case VectorPath::sse2: return escape_block_sse2(out, text.data(), text.size());
    case VectorPath::scalar: break;
  }
#endif
  return escape_scalar(out, text.data(), 0, text.size());
}

LinesEscaped escape_ascii_lines(char* out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
#ifdef QUORVEX_SSE2
  switch (vector_path()) {
    case VectorPath::avx2: return escape_lines_avx2(out, p, bytes.size());
    case VectorPath::sse2: return escape_lines_sse2(out, p, bytes.size());
    case VectorPath::scalar: break;
  }
#endif
  return escape_lines_scalar(out, p, bytes.size());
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
      out.append(buf, static_cast<std::size_t>(escape_into(buf, text.substr(at, k)) - buf));
    }
    done += n;
  }
  if (progress.set_position) progress.set_position(0);
  return out;
}

}  // namespace quorvex
