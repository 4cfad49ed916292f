#include "core/pagetext.h"

#include <cstdint>
#include <cstring>

#include "core/ascii.h"

namespace quorvex {
namespace {

// What the first pass finds: where the text ends (a Ctrl-Z at a line start,
// or the end of the file) and its line feeds and carriage returns.
struct Shape {
  std::size_t end = 0;
  std::size_t lfs = 0;
  std::size_t crs = 0;
};

// The same, one byte at a time, from position `from` on; at_line_start tells
// whether the byte before `from` ended a line (or there is none).
Shape scan_bytes(std::string_view file, std::size_t from, bool at_line_start, Shape s) {
  for (std::size_t i = from; i < file.size(); ++i) {
    char c = file[i];
    if (c == '\x1A' && at_line_start) {
      s.end = i;
      return s;
    }
    s.lfs += c == '\n';
    s.crs += c == '\r';
    at_line_start = c == '\n';
  }
  s.end = file.size();
  return s;
}

// Every LF made CR LF, every CR dropped, one byte at a time.
char* copy_lines_scalar(char* out, const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c == '\n') {
      std::memcpy(out, "\r\n", 2);
      out += 2;
    } else if (c != '\r') {
      *out++ = c;
    }
  }
  return out;
}

#ifdef QUORVEX_SSE2

QUORVEX_SSE2_FN std::size_t sum_bytes(__m128i counts) {
  __m128i s = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

QUORVEX_SSE2_FN Shape scan(std::string_view file) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data());
  const std::size_t n = file.size();
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), eof = _mm_set1_epi8(0x1A);
  Shape s;
  std::size_t i = 0;
  unsigned line_start = 1;  // the byte before i ended a line
  while (i + 16 <= n) {
    // Byte counters hold 255 steps at most.
    __m128i lfs = _mm_setzero_si128(), crs = _mm_setzero_si128();
    std::size_t stop = i + std::min<std::size_t>((n - i) & ~std::size_t{15}, 16 * 255);
    for (; i < stop; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i is_lf = _mm_cmpeq_epi8(v, lf);
      if (unsigned z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eof)))) {
        unsigned lf_bits = static_cast<unsigned>(_mm_movemask_epi8(is_lf));
        if (z & ((lf_bits << 1) | line_start)) {
          s.lfs += sum_bytes(lfs);
          s.crs += sum_bytes(crs);
          return scan_bytes(file.substr(0, i + 16), i, line_start != 0, s);
        }
      }
      lfs = _mm_sub_epi8(lfs, is_lf);
      crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(v, cr));
      line_start = p[i + 15] == '\n';
    }
    s.lfs += sum_bytes(lfs);
    s.crs += sum_bytes(crs);
  }
  return scan_bytes(file, i, line_start != 0, s);
}

// Copies text to out with every LF made CR LF and every CR dropped. Stores go
// sixteen bytes at a time, past the bytes they mean, but never at or beyond
// limit: a group is stored whole only while 48 bytes of room are left.
QUORVEX_SSE2_FN char* copy_lines(char* out, const char* p, std::size_t n, const char* limit) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  std::size_t i = 0;
  // Loads reach up to sixteen bytes behind a group's last special byte.
  for (; i + 32 <= n && limit - out >= 48; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned special = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (!special) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      continue;
    }
    std::size_t from = 0;
    while (special) {
      std::size_t at = static_cast<std::size_t>(__builtin_ctz(special));
      special &= special - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + from)));
      out += at - from;
      if (p[i + at] == '\n') {
        std::memcpy(out, "\r\n", 2);
        out += 2;
      }
      from = at + 1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + from)));
    out += 16 - from;
  }
  return copy_lines_scalar(out, p + i, n - i);
}

#else

Shape scan(std::string_view file) { return scan_bytes(file, 0, true, Shape{}); }

char* copy_lines(char* out, const char* p, std::size_t n, const char*) {
  return copy_lines_scalar(out, p, n);
}

#endif

// Room behind the result for the last sixteen-byte store.
constexpr std::size_t spare = 16;

}  // namespace

std::string page_text(std::string_view file) {
  Shape s = scan(file);
  std::string_view text = file.substr(0, s.end);
  if (text.empty()) return {};
  // Each line is preceded by CR LF: one in front of the first, and each LF
  // but a final one becomes the CR LF in front of the next. Every CR goes,
  // being either part of a CR LF or a lone one.
  std::size_t lfs = s.lfs;
  if (text.back() == '\n') {
    text.remove_suffix(1);
    --lfs;
  }
  std::size_t size = 2 + text.size() + lfs - s.crs;
  std::string out(size + spare, '\0');
  std::memcpy(out.data(), "\r\n", 2);
  copy_lines(out.data() + 2, text.data(), text.size(), out.data() + out.size());
  out.resize(size);
  return out;
}

char* page_text_lines(char* out, std::string_view bytes, std::size_t room) {
  return copy_lines(out, bytes.data(), bytes.size(), out + room);
}

}  // namespace quorvex
