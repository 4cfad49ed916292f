/*
 * Cuts byte strings at character boundaries of a code page and converts text between that page,
 * UTF-16 and UTF-8. Cutting and widening depend on the CodePage passed in, while the two UTF
 * converters need no page and share no state. Malformed input does not stop those two: it becomes
 * U+FFFD and the reading goes on.
 */
#include "core/codepage.h"

namespace quorvex {

std::size_t CodePage::boundary_before(std::string_view bytes, std::size_t max_len) const {
  if (bytes.size() <= max_len) return bytes.size();
  if (id() == cp_utf8) {
    std::size_t end = max_len;
    // Never cut in front of a continuation byte.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    return end;
  }
  // A trail byte can have the value of a lead byte, so a boundary can't be found by backing up
  // from max_len: the walk starts at the front.
  const bool gb18030 = id() == cp_gb18030;
  std::size_t pos = 0;
  while (pos < max_len) {
    unsigned char b = static_cast<unsigned char>(bytes[pos]);
    std::size_t step = 1;
    if (gb18030) {
      // A digit behind the first byte makes it a four-byte character.
      if (b >= 0x81 && b <= 0xFE) {
        // In range: pos < max_len < bytes.size().
        unsigned char next = static_cast<unsigned char>(bytes[pos + 1]);
        step = next >= 0x30 && next <= 0x39 ? 4 : 2;
      }
    } else if (is_lead_byte(b)) {
      step = 2;
    }
    // With max_len 3 and two double-byte characters, pos stops at 2; a first character longer than
    // max_len gives 0.
    if (pos + step > max_len) break;
    pos += step;
  }
  return pos;
}

std::u16string widen_all(const CodePage& cp, std::string_view bytes) {
  std::u16string out;
  cp.widen(bytes, out);
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // Three bytes a unit is the most needed: a surrogate pair makes four from two units.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b < 0xF5) {
      std::size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // The second byte's range rules out overlong forms, surrogates and
      // code points past U+10FFFF.
      unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      unsigned char hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      // Keeps the lead byte's payload: mask 0x1F, 0x0F or 0x07 for a need of 2, 3 or 4.
      char32_t v = b & (0x3F >> (need - 1));
      len = 1;
      while (len < need && i + len < text.size()) {
        unsigned char t = static_cast<unsigned char>(text[i + len]);
        if (t < (len == 1 ? lo : 0x80) || t > (len == 1 ? hi : 0xBF)) break;
        v = (v << 6) | (t & 0x3F);
        ++len;
      }
      // A character cut short is one substitute, as browsers read it.
      if (len == need) c = v;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    // Only accepted bytes are passed, so the one that broke the sequence is read afresh: E2 82 41
    // gives U+FFFD, then "A".
    i += len;
  }
  return out;
}

}  // namespace quorvex
