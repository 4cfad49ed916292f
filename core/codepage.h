#pragma once
// An 8-bit code page as the core needs it: which bytes lead a double-byte
// character, and how a run of whole characters widens to UTF-16.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

inline constexpr unsigned cp_utf8 = 65001;
inline constexpr unsigned cp_gb18030 = 54936;

class CodePage {
 public:
  virtual ~CodePage() = default;
  virtual unsigned id() const = 0;
  // True for a byte that starts a two-byte character (never for UTF-8).
  virtual bool is_lead_byte(unsigned char byte) const = 0;
  // Widens bytes that hold whole characters, appending to out. Bytes that form
  // no character become the conversion's substitute, without a report.
  virtual void widen(std::string_view bytes, std::u16string& out) const = 0;

  // Length of the longest prefix of bytes that ends on a character boundary
  // and is at most max_len long (used to cut long text into blocks). Knows
  // the three- and four-byte characters of UTF-8 and GB18030, which no lead
  // byte table describes.
  std::size_t boundary_before(std::string_view bytes, std::size_t max_len) const;
};

std::u16string widen_all(const CodePage& cp, std::string_view bytes);

// A code page by number, for pages that name their charset; nullptr when the
// system has none of that number (the page is then widened as ANSI).
using CodePageSource = std::function<const CodePage*(unsigned id)>;

// UTF-8 <-> UTF-16 for messages and UI text.
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace quorvex
