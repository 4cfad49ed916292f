#include "core/narrow.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/codepage.h"

namespace quorvex {
namespace {

constexpr unsigned cp_gb18030 = 54936;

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

  // Sequences of several bytes, in order. A unit they reach only through the
  // substitute (what a sequence that is no character widens to) gets none.
  void several(const std::vector<std::string>& seqs, char16_t substitute, bool has_substitute) {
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
        if (got.size() != 1) continue;
        if (has_substitute && got[0] == substitute) continue;
        enter(seqs[i], got[0]);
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

Narrowing build(const CodePage& cp) {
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
    b.several(seqs, 0, false);
    n.pairs = true;
  } else {
    // Trail bytes from 0x40 to 0xFE but 0x7F: outside them no double-byte
    // code page of ours has a character.
    unsigned first_lead = 0;
    for (unsigned l = 0x81; l < 0x100; ++l) {
      if (!cp.is_lead_byte(static_cast<unsigned char>(l)) && !(gb18030 && l <= 0xFE)) continue;
      if (!first_lead) first_lead = l;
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
    if (!seqs.empty()) {
      std::u16string probe = widen_all(cp, bytes_of({first_lead, 0x7F}));
      b.several(seqs, probe.empty() ? 0 : probe[0], probe.size() == 1);
    }
    n.pairs = gb18030;
  }

  n.ascii_plain = true;
  for (unsigned u = 0; u < 0x80; ++u)
    if (n.len[u] != 1 || n.bytes[u] != u) n.ascii_plain = false;
  return n;
}

struct Slot {
  std::once_flag once;
  Narrowing narrowing;
};

}  // namespace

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
  std::call_once(slot->once, [&] { slot->narrowing = build(cp); });
  return slot->narrowing;
}

}  // namespace quorvex
