#include "core/restore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/ascii.h"
#include "core/charset.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/narrow.h"

namespace quorvex {
namespace {

constexpr std::string_view bom_bytes = "\xEF\xBB\xBF";
constexpr std::uint16_t not_hex = 0x100;

constexpr unsigned hex_value(unsigned c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;  // unescape() takes them too
  return 16;
}

// The value of two hex digits, indexed by the first byte plus the second
// times 256; not_hex when either is no digit.
constexpr auto hex_pairs = [] {
  std::array<std::uint16_t, 65536> t{};
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned b = 0; b < 256; ++b) {
      unsigned hi = hex_value(a), lo = hex_value(b);
      t[a | (b << 8)] = static_cast<std::uint16_t>(hi < 16 && lo < 16 ? (hi << 4) | lo : not_hex);
    }
  return t;
}();

inline unsigned pair_at(const unsigned char* p) { return hex_pairs[p[0] | (p[1] << 8)]; }

// One "%XX" or "%uXXXX" at p; nullptr when there is none.
inline const unsigned char* next_unit(const unsigned char* p, const unsigned char* end,
                                      unsigned& u) {
  std::ptrdiff_t left = end - p;
  if (left < 3 || p[0] != '%') return nullptr;
  if (p[1] != 'u') {
    u = pair_at(p + 1);
    return u == not_hex ? nullptr : p + 3;
  }
  if (left < 6) return nullptr;
  unsigned hi = pair_at(p + 2), lo = pair_at(p + 4);
  if ((hi | lo) > 0xFF) return nullptr;
  u = (hi << 8) | lo;
  return p + 6;
}

[[noreturn]] void bad_escape_at(const unsigned char* p, const unsigned char* end) {
  std::size_t n = std::min<std::size_t>(6, static_cast<std::size_t>(end - p));
  // Up to the next escape: "%u12" of "%u12%41" and not the digits behind it.
  for (std::size_t i = 1; i < n; ++i)
    if (p[i] == '%') n = i;
  std::string shown;
  for (std::size_t i = 0; i < n; ++i)
    shown += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
  throw Error(format_message(msg::bad_escape, "\"" + shown + "\""));
}

[[noreturn]] void not_held(char32_t c, unsigned code_page) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  throw Error(
      format_message(format_message(msg::not_in_code_page, hex), static_cast<long>(code_page)));
}

#ifdef QUORVEX_SSE2

// Hex digit values of 16 bytes; ok gets 0xFF where the byte is a digit.
QUORVEX_SSE2_FN __m128i hex_nibbles(__m128i c, __m128i& ok) {
  const __m128i zero = _mm_setzero_si128();
  __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  __m128i digit = _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(9)), zero);
  __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i letter = _mm_cmpeq_epi8(_mm_subs_epu8(l, _mm_set1_epi8(5)), zero);
  ok = _mm_or_si128(digit, letter);
  return _mm_or_si128(_mm_and_si128(digit, d),
                      _mm_and_si128(letter, _mm_add_epi8(l, _mm_set1_epi8(10))));
}

// Sixteen "%XX" of ASCII characters at p (which has 50 bytes to read) to
// sixteen bytes at o; false, with nothing written, when they are not that.
QUORVEX_SSE2_FN bool ascii_sixteen(const unsigned char* p, char* o) {
  // The escapes begin at every third byte: bits of each 16-byte third.
  constexpr unsigned starts[3] = {0x9249, 0x4924, 0x2492};
  alignas(16) unsigned char values[48];
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 3; ++i) {
    __m128i pc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 2));
    // ASCII: the first digit is 0 to 7.
    __m128i hi_ok =
        _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(hi, _mm_set1_epi8('0')), _mm_set1_epi8(7)), zero);
    __m128i lo_ok;
    __m128i lo_v = hex_nibbles(lo, lo_ok);
    __m128i ok = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(pc, percent), hi_ok), lo_ok);
    if ((static_cast<unsigned>(_mm_movemask_epi8(ok)) & starts[i]) != starts[i]) return false;
    // The shift is of 16-bit lanes: the low half's spill is masked away.
    __m128i hi_v = _mm_and_si128(_mm_slli_epi16(_mm_sub_epi8(hi, _mm_set1_epi8('0')), 4),
                                 _mm_set1_epi8(static_cast<char>(0xF0)));
    _mm_store_si128(reinterpret_cast<__m128i*>(values + 16 * i), _mm_or_si128(hi_v, lo_v));
  }
  for (int k = 0; k < 16; ++k) o[k] = static_cast<char>(values[3 * k]);
  return true;
}

#endif

inline char* put_packed(char* o, std::uint32_t v, unsigned len) {
  o[0] = static_cast<char>(v);
  o[1] = static_cast<char>(v >> 8);
  o[2] = static_cast<char>(v >> 16);
  o[3] = static_cast<char>(v >> 24);
  return o + len;
}

// One unit (or surrogate pair) at p to its bytes at o; returns the next p.
inline const unsigned char* narrow_one(const unsigned char* p, const unsigned char* end, char*& o,
                                       const Narrowing& n) {
  // The common case first: "%XX" of an ASCII character.
  if (end - p >= 3 && p[0] == '%' && p[1] != 'u' && n.ascii_plain) {
    unsigned v = pair_at(p + 1);
    if (v < 0x80) {
      *o++ = static_cast<char>(v);
      return p + 3;
    }
  }
  unsigned u;
  const unsigned char* q = next_unit(p, end, u);
  if (!q) bad_escape_at(p, end);
  if (unsigned len = n.len[u]) {
    o = put_packed(o, n.bytes[u], len);
    return q;
  }
  char32_t c = u;
  unsigned low = 0;
  const unsigned char* r = nullptr;
  if (n.pairs && u >= 0xD800 && u < 0xDC00 && (r = next_unit(q, end, low)) && low >= 0xDC00 &&
      low < 0xE000) {
    c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    std::uint32_t packed;
    if (n.astral(c, packed)) {
      o = put_packed(o, packed, 4);
      return r;
    }
  }
  not_held(c, n.code_page);
}

// Appends the bytes of the escaped text esc in the code page of n. The
// output goes through a small buffer into out, reserved by the caller.
void narrow_escaped(std::string& out, std::string_view esc, const Narrowing& n,
                    const Progress& progress) {
  constexpr std::size_t chunk = 3 * 4096;
  // A chunk ends behind the escape that crosses its end: 12 bytes at most,
  // and no escape gives more bytes than two thirds of its length.
  char buf[(chunk + 12) * 2 / 3 + 8];
  const auto* p = reinterpret_cast<const unsigned char*>(esc.data());
  const auto* const begin = p;
  const auto* const end = p + esc.size();
  const bool ascii = n.ascii_plain;
  if (!esc.empty() && progress.set_max) progress.set_max(esc.size());
  std::size_t step = progress.block ? progress.block * 3 : esc.size();
  std::size_t next_turn = 0;
  while (p < end) {
    std::size_t done = static_cast<std::size_t>(p - begin);
    if (done >= next_turn) {
      next_turn = done + step;
      if (progress.set_position) progress.set_position(std::min(next_turn, esc.size()));
      if (progress.pump) progress.pump();
    }
    std::size_t take = std::min({chunk, next_turn - done, esc.size() - done});
    const unsigned char* stop = p + take;
    char* o = buf;
    while (p < stop) {
#ifdef QUORVEX_SSE2
      if (ascii && stop - p >= 48 && end - p >= 50) {
        if (ascii_sixteen(p, o)) {
          p += 48;
          o += 16;
          continue;
        }
        // A wide unit among them: the next sixteen one by one.
        for (int k = 0; k < 16 && p < stop; ++k) p = narrow_one(p, end, o, n);
        continue;
      }
#endif
      p = narrow_one(p, end, o, n);
    }
    out.append(buf, static_cast<std::size_t>(o - buf));
  }
  if (progress.set_position) progress.set_position(0);
}

// The first units of an escaped text, as far as they go up to max.
std::u16string unescape_prefix(std::string_view esc, std::size_t max) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(esc.data());
  const auto* end = p + esc.size();
  while (p < end && out.size() < max) {
    unsigned u;
    const unsigned char* q = next_unit(p, end, u);
    if (!q) bad_escape_at(p, end);
    out += static_cast<char16_t>(u);
    p = q;
  }
  return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool starts_lowered(std::u16string_view units, std::string_view pattern) {
  if (units.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (units[i] >= 0x80 || lower(static_cast<char>(units[i])) != pattern[i]) return false;
  return true;
}

bool starts_lowered(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (lower(text[i]) != pattern[i]) return false;
  return true;
}

// The first position of pattern (in small letters) in text with its ASCII
// capitals made small, as the transform searches.
std::size_t find_lowered(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return std::string_view::npos;
  // Every pattern begins with "<".
  for (std::size_t i = text.find('<');
       i != std::string_view::npos && i + pattern.size() <= text.size(); i = text.find('<', i + 1))
    if (starts_lowered(text.substr(i), pattern)) return i;
  return std::string_view::npos;
}

struct Wrapper {
  std::size_t head = 0;  // its first byte
  std::string_view escaped;
  std::size_t end = 0;  // behind its last byte
};

// The first wrapper at or behind from; none when there is no head.
bool find_wrapper(std::string_view text, std::size_t from, Wrapper& w) {
  std::size_t at = text.find(wrapper_head, from);
  if (at == std::string_view::npos) return false;
  std::size_t s = at + wrapper_head.size();
  std::size_t q = text.find('"', s);
  if (q == std::string_view::npos || text.substr(q, wrapper_tail.size()) != wrapper_tail)
    throw Error(std::string(msg::escaped_string_cut));
  w.head = at;
  w.escaped = text.substr(s, q - s);
  w.end = q + wrapper_tail.size();
  return true;
}

[[noreturn]] void not_ours() { throw Error(std::string(msg::not_encrypted)); }

const CodePage& code_page_of(const PageCharset& c, const CodePage& ansi,
                             const CodePageSource& code_page_for) {
  if (c.code_page && c.code_page != ansi.id() && code_page_for)
    if (const CodePage* own = code_page_for(c.code_page)) return *own;
  return ansi;
}

// The escaped CR LF that every page text begins with.
bool leads_with_crlf(std::string_view esc) { return esc.substr(0, 6) == "%0D%0A"; }

Restored whole_page(std::string_view file, std::size_t bom, const CodePage& ansi,
                    const CodePageSource& code_page_for, const Progress& progress) {
  std::string_view rest = file.substr(bom);
  std::size_t at = 0;
  if (starts_lowered(rest, "<!doctype")) {
    // The page's own doctype, which the string holds too.
    at = rest.find('>');
    if (at == std::string_view::npos || rest.substr(at + 1, 2) != "\r\n") not_ours();
    at += 3;
  }
  if (starts_lowered(rest.substr(at), "<meta")) {
    // The page's charset declaration, which the string holds too.
    at = rest.find('>', at);
    if (at == std::string_view::npos || rest.substr(at + 1, 2) != "\r\n") not_ours();
    at += 3;
  }
  if (rest.substr(at, html_head.size()) != html_head) not_ours();
  at += html_head.size();
  Wrapper w;
  if (!find_wrapper(rest, at, w)) not_ours();
  if (w.head != at) throw Error(std::string(msg::text_outside_wrapper));
  std::string_view behind = rest.substr(w.end);
  if (behind != html_tail) {
    Wrapper other;
    if (find_wrapper(rest, w.end, other)) throw Error(std::string(msg::two_wrappers));
    throw Error(std::string(msg::text_outside_wrapper));
  }

  // The charset, as the browser decides it from the page: a mark in front,
  // else a declaration in the first 1024 bytes, else ANSI.
  const CodePage* cp = &ansi;
  if (code_page_for) {
    if (bom) {
      cp = &code_page_of(detect_page_charset(file), ansi, code_page_for);
    } else {
      // The first 1024 units hold the first 1024 bytes at least.
      std::string_view esc = w.escaped;
      if (leads_with_crlf(esc)) esc.remove_prefix(6);
      const auto* begin = reinterpret_cast<const unsigned char*>(esc.data());
      const auto* p = begin;
      unsigned u;
      for (int k = 0; k < 1024 && p < begin + esc.size(); ++k) {
        const unsigned char* q = next_unit(p, begin + esc.size(), u);
        if (!q) break;  // reported below, with the whole text
        p = q;
      }
      esc = esc.substr(0, static_cast<std::size_t>(p - begin));
      // The declaration is ASCII: first found with every other unit as one
      // byte, then looked for again in the bytes of the charset it names.
      std::string view;
      for (char16_t c : unescape_prefix(esc, 1024))
        view += c < 0x80 ? static_cast<char>(c) : '\x80';
      cp = &code_page_of(detect_page_charset(view), ansi, code_page_for);
      std::string real;
      bool held = true;
      try {
        narrow_escaped(real, esc, narrowing_of(*cp), {});
      } catch (const Error&) {
        held = false;  // the whole text below gives the message
      }
      if (held) cp = &code_page_of(detect_page_charset(real), ansi, code_page_for);
    }
  }

  const Narrowing& n = narrowing_of(*cp);
  std::string_view esc = w.escaped;
  Restored r;
  r.mode = Mode::whole_page;
  r.pieces = 1;
  r.code_page = cp->id();
  r.text.reserve(bom + esc.size() / 3);
  r.text.append(file.substr(0, bom));
  // The CR LF in front of the first line is not the file's.
  if (leads_with_crlf(esc) && n.len['\r'] == 1 && n.bytes['\r'] == '\r' && n.len['\n'] == 1 &&
      n.bytes['\n'] == '\n')
    esc.remove_prefix(6);
  narrow_escaped(r.text, esc, n, progress);
  return r;
}

// Body and script modes: the wrappers stand among the page's own bytes.
Restored in_place(std::string_view file, std::size_t bom, const CodePage& cp,
                  const Progress& progress) {
  std::string_view rest = file.substr(bom);
  std::vector<Wrapper> wrappers;
  for (Wrapper w; find_wrapper(rest, wrappers.empty() ? 0 : wrappers.back().end, w);)
    wrappers.push_back(w);
  if (wrappers.empty()) not_ours();
  if (rest.substr(0, 2) != "\r\n") not_ours();

  const Narrowing& n = narrowing_of(cp);
  Restored r;
  r.code_page = cp.id();
  std::size_t escaped = 0;
  for (const Wrapper& w : wrappers) escaped += w.escaped.size();

  // Body mode when a string holds the span from "<body" on: only that
  // wrapper is ours; any other stood in the page before.
  auto body = std::find_if(wrappers.begin(), wrappers.end(), [](const Wrapper& w) {
    return starts_lowered(unescape_prefix(w.escaped, 5), "<body");
  });
  if (body != wrappers.end()) {
    // The transform put a CR LF in front, and cut at the first "<body".
    if (body->head < 4 || rest.substr(body->head - 2, 2) != "\r\n") not_ours();
    std::string_view front = rest.substr(2, body->head - 4);
    if (find_lowered(front, "<body") != std::string_view::npos) not_ours();
    r.mode = Mode::body_only;
    r.pieces = 1;
    r.text.reserve(rest.size() - body->escaped.size() + body->escaped.size() / 3 + bom);
    r.text.append(file.substr(0, bom));
    r.text.append(front);
    std::size_t span = r.text.size();
    narrow_escaped(r.text, body->escaped, n, progress);
    std::string_view got = std::string_view(r.text).substr(span);
    if (got.size() < 7 || find_lowered(got, "</body>") != got.size() - 7) not_ours();
    r.text.append(rest.substr(body->end));
    return r;
  }

  r.mode = Mode::script_only;
  r.pieces = static_cast<int>(wrappers.size());
  r.text.reserve(rest.size() - escaped + escaped / 3 + bom);
  r.text.append(file.substr(0, bom));
  std::size_t plain = 2;
  for (const Wrapper& w : wrappers) {
    if (!starts_lowered(unescape_prefix(w.escaped, 17), "<script language=")) not_ours();
    std::string_view between = rest.substr(plain, w.head - plain);
    // The transform takes the first block in what is left.
    if (find_lowered(between, "<script language=") != std::string_view::npos) not_ours();
    r.text.append(between);
    std::size_t block = r.text.size();
    narrow_escaped(r.text, w.escaped, n, progress);
    std::string_view got = std::string_view(r.text).substr(block);
    if (got.size() < 9 || find_lowered(got, "</script>") != got.size() - 9) not_ours();
    plain = w.end;
  }
  r.text.append(rest.substr(plain));
  return r;
}

// The front of the page that comes back, for its charset when its strings
// do not narrow in the first one: the plain bytes as they are, each string's
// units below 0x80 as themselves and the others as one byte each.
std::string head_view(std::string_view rest) {
  std::string view;
  std::size_t plain = 0;
  for (Wrapper w; view.size() < 1026 && find_wrapper(rest, plain, w); plain = w.end) {
    view.append(rest.substr(plain, w.head - plain));
    for (char16_t c : unescape_prefix(w.escaped, 1026))
      view += c < 0x80 ? static_cast<char>(c) : '\x80';
  }
  if (view.size() < 1026) view.append(rest.substr(plain, 1026));
  return view.substr(std::min<std::size_t>(2, view.size()));
}

}  // namespace

Restored restore_page(std::string_view file, const CodePage& ansi,
                      const CodePageSource& code_page_for, const Progress& progress) {
  // Without a charset look-up the run widens a mark as ANSI bytes like any
  // other, inside the string.
  const std::size_t bom = code_page_for && file.substr(0, 3) == bom_bytes ? 3 : 0;
  std::string_view rest = file.substr(bom);
  if (rest.find(wrapper_head) == std::string_view::npos) throw NothingToRestore();
  if (rest.substr(0, 2) != "\r\n") return whole_page(file, bom, ansi, code_page_for, progress);

  if (!code_page_for) return in_place(file, bom, ansi, progress);
  // The plain parts still carry the mark and the declaration. A script
  // block in front of a declaration grows when it is encrypted, so the
  // charset is checked again on the page that comes back.
  const CodePage& first = code_page_of(detect_page_charset(file), ansi, code_page_for);
  if (bom) return in_place(file, bom, first, progress);
  Restored r;
  std::exception_ptr failure;
  try {
    r = in_place(file, bom, first, progress);
  } catch (const Error&) {
    failure = std::current_exception();
  }
  const CodePage* again = nullptr;
  try {
    std::string view = failure ? head_view(rest) : std::string();
    again = &code_page_of(detect_page_charset(failure ? std::string_view(view) : r.text), ansi,
                          code_page_for);
  } catch (const Error&) {
    // A malformed string: the first failure says so.
  }
  if (again && again->id() != first.id()) {
    try {
      return in_place(file, bom, *again, progress);
    } catch (const Error&) {
      if (!failure) return r;
    }
  }
  if (failure) std::rethrow_exception(failure);
  return r;
}

}  // namespace quorvex
