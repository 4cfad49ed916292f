#include "core/narrow.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/error.h"

namespace quorvex {
namespace {

std::uint32_t pack(const std::string& seq) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < seq.size(); ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(seq[i])) << (8 * i);
  return v;
}

class Builder {
 public:
  Builder(const CodePage& cp, Narrowing& n) : cp_(cp), n_(n) {}

  // The first sequence that reaches a unit is the one it narrows to.
  void enter(const std::string& seq, char16_t unit) {
    if (n_.len[unit]) return;
    n_.len[unit] = static_cast<std::uint8_t>(seq.size());
    n_.bytes[unit] = pack(seq);
  }

  // A byte of UTF-8 from 0x80 up is no character: it reaches only U+FFFD,
  // whose own bytes come with the sequences.
  void singles(bool gb18030, bool utf8) {
    for (unsigned b = 0; b < (utf8 ? 0x80u : 256u); ++b) {
      unsigned char c = static_cast<unsigned char>(b);
      if (cp_.is_lead_byte(c) || (gb18030 && b >= 0x81 && b <= 0xFE)) continue;
      std::string seq(1, static_cast<char>(b));
      std::u16string w = widen_all(cp_, seq);
      if (w.size() == 1) enter(seq, w[0]);
    }
  }

  // Sequences of several bytes, in order: a unit gets the first that reaches
  // it. Only sequences of a character's shape are given, so a unit that
  // sequences of no character also widen to (U+30FB of code page 932, "・"
  // at 81 45) gets its character's bytes, which come first.
  void several(const std::vector<std::string>& seqs) {
    // Widened in batches, each sequence behind a line feed, which no
    // sequence of these code pages takes in as its own byte.
    constexpr std::size_t batch = 8192;
    for (std::size_t first = 0; first < seqs.size(); first += batch) {
      std::size_t last = std::min(seqs.size(), first + batch);
      std::string joined;
      for (std::size_t i = first; i < last; ++i) (joined += seqs[i]) += '\n';
      std::u16string w = widen_all(cp_, joined);
      std::vector<std::u16string_view> parts;
      std::u16string_view rest(w);
      for (std::size_t at; (at = rest.find(u'\n')) != std::u16string_view::npos;) {
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 1);
      }
      bool aligned = parts.size() == last - first && rest.empty();
      for (std::size_t i = first; i < last; ++i) {
        std::u16string one;
        if (!aligned) one = widen_all(cp_, seqs[i]);
        std::u16string_view got = aligned ? parts[i - first] : std::u16string_view(one);
        if (got.size() == 1) enter(seqs[i], got[0]);
      }
    }
  }

 private:
  const CodePage& cp_;
  Narrowing& n_;
};

std::string bytes_of(std::initializer_list<unsigned> b) {
  std::string s;
  for (unsigned v : b) s += static_cast<char>(v);
  return s;
}

}  // namespace

Narrowing make_narrowing(const CodePage& cp) {
  Narrowing n;
  n.code_page = cp.id();
  n.bytes.assign(65536, 0);
  n.len.assign(65536, 0);
  Builder b(cp, n);
  const bool gb18030 = cp.id() == cp_gb18030;
  b.singles(gb18030, cp.id() == cp_utf8);

  std::vector<std::string> seqs;
  if (cp.id() == cp_utf8) {
    // The encoder's own form of every unit that is no surrogate, checked
    // against the seam like any other sequence.
    for (char32_t u = 0x80; u < 0x10000; ++u) {
      if (u >= 0xD800 && u < 0xE000) continue;
      if (u < 0x800)
        seqs.push_back(bytes_of({0xC0 | (u >> 6), 0x80 | (u & 0x3F)}));
      else
        seqs.push_back(bytes_of({0xE0 | (u >> 12), 0x80 | ((u >> 6) & 0x3F), 0x80 | (u & 0x3F)}));
    }
    b.several(seqs);
    n.pairs = true;
  } else {
    // Trail bytes from 0x40 to 0xFE but 0x7F: outside them no double-byte
    // code page of ours has a character.
    for (unsigned l = 0x81; l < 0x100; ++l) {
      if (!cp.is_lead_byte(static_cast<unsigned char>(l)) && !(gb18030 && l <= 0xFE)) continue;
      for (unsigned t = 0x40; t <= 0xFE; ++t)
        if (t != 0x7F) seqs.push_back(bytes_of({l, t}));
    }
    // GB18030's four-byte characters of the basic plane; the others follow
    // from the code point by the standard's arithmetic (astral).
    if (gb18030)
      for (unsigned b1 = 0x81; b1 <= 0x84; ++b1)
        for (unsigned b2 = 0x30; b2 <= 0x39; ++b2)
          for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3)
            for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) seqs.push_back(bytes_of({b1, b2, b3, b4}));
    b.several(seqs);
    n.pairs = gb18030;
  }

  n.ascii_plain = true;
  for (unsigned u = 0; u < 0x80; ++u)
    if (n.len[u] != 1 || n.bytes[u] != u) n.ascii_plain = false;
  n.longest = n.pairs ? 4 : 1;
  for (std::uint8_t l : n.len) n.longest = std::max<unsigned>(n.longest, l);
  return n;
}

namespace {

struct Slot {
  std::once_flag once;
  Narrowing narrowing;
};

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

// One unit (or surrogate pair) at p to its bytes at o; returns the next p,
// or nullptr with the character in missing when it has no bytes.
inline const unsigned char* narrow_one(const unsigned char* p, const unsigned char* end, char*& o,
                                       const Narrowing& n, char32_t& missing) {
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
  missing = c;
  return nullptr;
}

}  // namespace

Narrowed narrow_escaped(std::string& out, std::string_view esc, const Narrowing& n,
                        const Progress& progress, std::size_t enough) {
  constexpr std::size_t chunk = 3 * 4096;
  // A chunk ends behind the escape that crosses its end, 11 bytes at most;
  // each escape of three bytes or more gives the code page's longest
  // sequence at most (GB18030: four bytes for a "%80").
  std::vector<char> buf(((chunk + 11) / 3 + 1) * n.longest);
  const auto* p = reinterpret_cast<const unsigned char*>(esc.data());
  const auto* const begin = p;
  const auto* const end = p + esc.size();
  const bool ascii = n.ascii_plain;
  const std::size_t start = out.size();
  Narrowed result;
  if (!esc.empty() && progress.set_max) progress.set_max(esc.size());
  std::size_t step = progress.block ? progress.block * 3 : esc.size();
  std::size_t next_turn = 0;
  while (p < end && out.size() - start < enough) {
    std::size_t done = static_cast<std::size_t>(p - begin);
    if (done >= next_turn) {
      next_turn = done + step;
      if (progress.set_position) progress.set_position(std::min(next_turn, esc.size()));
      if (progress.pump) progress.pump();
    }
    std::size_t take = std::min({chunk, next_turn - done, esc.size() - done});
    const unsigned char* stop = p + take;
    char* o = buf.data();
    while (p < stop) {
#ifdef QUORVEX_SSE2
      if (ascii && stop - p >= 48 && end - p >= 50) {
        if (ascii_sixteen(p, o)) {
          p += 48;
          o += 16;
          continue;
        }
        // A wide unit among them: the next sixteen one by one.
        for (int k = 0; k < 16 && p && p < stop; ++k) p = narrow_one(p, end, o, n, result.missing);
        if (!p) break;
        continue;
      }
#endif
      p = narrow_one(p, end, o, n, result.missing);
      if (!p) break;
    }
    out.append(buf.data(), static_cast<std::size_t>(o - buf.data()));
    if (!p) {
      result.held = false;
      break;
    }
  }
  if (progress.set_position) progress.set_position(0);
  return result;
}

bool Narrowing::astral(char32_t c, std::uint32_t& packed) const {
  if (!pairs || c < 0x10000 || c > 0x10FFFF) return false;
  if (code_page == cp_utf8) {
    packed = (0xF0 | (c >> 18)) | ((0x80 | ((c >> 12) & 0x3F)) << 8) |
             ((0x80 | ((c >> 6) & 0x3F)) << 16) | ((0x80u | (c & 0x3F)) << 24);
    return true;
  }
  std::uint32_t v = c - 0x10000;
  packed = (0x90 + v / 12600) | ((0x30 + v / 1260 % 10) << 8) | ((0x81 + v / 10 % 126) << 16) |
           ((0x30 + v % 10) << 24);
  return true;
}

const Narrowing& narrowing_of(const CodePage& cp) {
  static std::mutex guard;
  static std::map<unsigned, std::unique_ptr<Slot>> made;
  Slot* slot;
  {
    std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<Slot>& s = made[cp.id()];
    if (!s) s = std::make_unique<Slot>();
    slot = s.get();
  }
  // Built outside the lock: one code page's tables never wait for another's.
  std::call_once(slot->once, [&] { slot->narrowing = make_narrowing(cp); });
  return slot->narrowing;
}

std::u16string unescape_units(std::string_view esc, std::size_t max) {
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

}  // namespace quorvex
