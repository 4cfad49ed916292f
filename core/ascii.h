#pragma once
// ASCII as every part of the program reads it: letters whose case does not
// count, and the vector helpers of the text loops. Every x86 Windows that
// runs the program has SSE2, but the 32-bit build is not compiled for it as a
// whole, so the functions that use it ask for it themselves.
#include <cstddef>
#include <string>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define QUORVEX_SSE2 1
#if defined(__SSE2__)
#define QUORVEX_SSE2_FN inline
#else
#define QUORVEX_SSE2_FN inline __attribute__((target("sse2")))
#endif
// Only for loops that vector_path() chose: the processor may not have it.
#include <immintrin.h>
#define QUORVEX_AVX2_FN inline __attribute__((target("avx2")))
#endif

namespace quorvex {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// Small ASCII letters to capitals, or the other way; every other byte kept.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// The first position from `from` at which text holds pattern (given in small
// letters) with its ASCII capitals made small, or npos: the search of the
// page transform, where "<SCRIPT LANGUAGE=" is "<script language=".
std::size_t find_lowered(std::string_view text, std::string_view pattern, std::size_t from = 0);
// The same search at the start of text only.
bool starts_lowered(std::string_view text, std::string_view pattern);

#ifdef QUORVEX_SSE2

// Bytes below 0x80 at the front of p (at most n).
QUORVEX_SSE2_FN std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (high) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Bytes from 0x80 up at the front of p (at most n).
QUORVEX_SSE2_FN std::size_t high_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    unsigned low = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) & 0xFFFF;
    if (low) return i + static_cast<std::size_t>(__builtin_ctz(low));
  }
  while (i < n && p[i] >= 0x80) ++i;
  return i;
}

// Where the first run of bytes below 0x80 that is len long (16 or more), or
// that reaches n, starts; n if none does. Between two bytes from 0x80 up in
// one group of 16 there is no room for such a run, so a group needs one look.
QUORVEX_SSE2_FN std::size_t low_run_start(const unsigned char* p, std::size_t n, std::size_t len) {
  std::size_t run = 0;  // behind the last byte from 0x80 up
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (!high) {
      if (i + 16 - run >= len) return run;
      continue;
    }
    if (i + static_cast<std::size_t>(__builtin_ctz(high)) - run >= len) return run;
    run = i + 32 - static_cast<std::size_t>(__builtin_clz(high));
  }
  for (; i < n; ++i) {
    if (p[i] >= 0x80) run = i + 1;
    else if (i + 1 - run >= len) return run;
  }
  return run;
}

// Widens the ASCII bytes at the front of p (at most n) to out; returns how
// many. ASCII stands for itself in every code page that lets this be used.
QUORVEX_SSE2_FN std::size_t widen_ascii(char16_t* out, const unsigned char* p, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(v)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  for (; i < n && p[i] < 0x80; ++i) out[i] = p[i];
  return i;
}

#else

inline std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

inline std::size_t high_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] >= 0x80) ++i;
  return i;
}

inline std::size_t low_run_start(const unsigned char* p, std::size_t n, std::size_t len) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x80) run = i + 1;
    else if (i + 1 - run >= len) return run;
  }
  return run;
}

inline std::size_t widen_ascii(char16_t* out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && p[i] < 0x80; ++i) out[i] = p[i];
  return i;
}

#endif

}  // namespace quorvex
