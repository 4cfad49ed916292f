#include "core/page_format.h"

#include "core/ascii.h"
#include "core/charset.h"
#include "core/pagetext.h"

namespace quorvex {

const CodePage& declared_code_page(unsigned id, const CodePage& ansi,
                                   const CodePageSource& code_page_for) {
  if (id && id != ansi.id() && code_page_for)
    if (const CodePage* own = code_page_for(id)) return *own;
  return ansi;
}

PageCodePage choose_code_page(std::string_view file, const CodePage& ansi,
                              const CodePageSource& code_page_for) {
  PageCodePage r;
  r.cp = &ansi;
  if (!code_page_for) return r;
  const PageCharset c = detect_page_charset(file);
  r.bom = c.bom;
  r.utf16 = c.utf16;
  r.cp = &declared_code_page(c.code_page, ansi, code_page_for);
  return r;
}

std::string whole_page_front(std::string_view lead, std::string_view doctype,
                             std::string_view declaration) {
  std::string front(lead);
  for (std::string_view line : {doctype, declaration})
    if (!line.empty()) front.append(line).append(line_break);
  return front.append(html_head);
}

bool page_text_to_file(std::string& text) {
  if (text.empty()) return true;
  if (text.compare(0, line_break.size(), line_break) != 0) return false;
  text.erase(0, line_break.size());
  text += line_break;
  return true;
}

bool reads_back(std::string_view file) {
  if (file.empty()) return true;
  const std::string text = page_text(file);
  const std::size_t n = line_break.size();
  return text.size() == file.size() && file.substr(file.size() - n) == line_break &&
         std::string_view(text).substr(0, n) == line_break &&
         std::string_view(text).substr(n) == file.substr(0, file.size() - n);
}

bool body_span(std::string_view page, std::size_t& begin, std::size_t& end) {
  const std::size_t s = find_lowered(page, body_start);
  if (s == std::string_view::npos) return false;
  // An end tag in front of the start tag is ordinary text: the span ends at
  // the first end tag behind the start.
  const std::size_t e = find_lowered(page, body_end, s);
  if (e == std::string_view::npos) return false;
  begin = s;
  end = e + body_end.size();
  return true;
}

bool ScriptOnlyBlocks::next(std::size_t& begin, std::size_t& end) {
  constexpr std::size_t npos = std::string_view::npos;
  for (;;) {
    if (!start_known_ || start_ < rest_) start_ = find_lowered(page_, script_start, rest_);
    start_known_ = true;
    if (start_ == npos) return false;
    const std::size_t e = find_lowered(page_, script_end, rest_);
    if (e == npos) return false;  // no end tag left: the rest stays as it is
    // "script language=" stands one behind the start at the latest.
    if (!test_known_ || test_ < rest_)
      test_ = find_lowered(page_.substr(0, start_ + script_start.size()), script_test, rest_);
    test_known_ = true;
    rest_ = e + script_end.size();
    if (e > test_ && e > start_) {
      begin = start_;
      end = rest_;
      return true;
    }
    // The first end tag closes something else: everything through it stays.
  }
}

}  // namespace quorvex
