#include "core/charset.h"

#include <algorithm>
#include <array>

#include "core/ascii.h"
#include "core/page_format.h"
#include "core/pagetext.h"

namespace quorvex {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

struct Label {
  std::string_view name;
  unsigned code_page;
};

// Labels as browsers know them; iso-8859-1 and ascii mean windows-1252 there.
constexpr std::array labels{
    Label{"utf-8", 65001},        Label{"utf8", 65001},          Label{"unicode-1-1-utf-8", 65001},
    Label{"utf-16", 65001},       Label{"gbk", 936},             Label{"gb2312", 936},
    Label{"gb_2312-80", 936},     Label{"x-gbk", 936},           Label{"cp936", 936},
    Label{"windows-936", 936},    Label{"chinese", 936},         Label{"csgb2312", 936},
    Label{"gb18030", 54936},      Label{"big5", 950},            Label{"big5-hkscs", 950},
    Label{"x-x-big5", 950},       Label{"cn-big5", 950},         Label{"shift_jis", 932},
    Label{"shift-jis", 932},      Label{"sjis", 932},            Label{"x-sjis", 932},
    Label{"windows-31j", 932},    Label{"ms_kanji", 932},        Label{"euc-kr", 949},
    Label{"ks_c_5601-1987", 949}, Label{"windows-949", 949},     Label{"windows-874", 874},
    Label{"tis-620", 874},        Label{"windows-1250", 1250},   Label{"windows-1251", 1251},
    Label{"windows-1252", 1252},  Label{"windows-1253", 1253},   Label{"windows-1254", 1254},
    Label{"windows-1255", 1255},  Label{"windows-1256", 1256},   Label{"windows-1257", 1257},
    Label{"windows-1258", 1258},  Label{"iso-8859-1", 1252},     Label{"iso8859-1", 1252},
    Label{"latin1", 1252},        Label{"l1", 1252},             Label{"us-ascii", 1252},
    Label{"ascii", 1252},         Label{"cp1252", 1252},         Label{"cp1251", 1251},
};

// The value after "charset", as in charset=x, charset="x" or content="...; charset=x".
std::string_view charset_value(std::string_view tag) {
  std::size_t at = 0;
  while ((at = find_lowered(tag, "charset", at)) != npos) {
    std::size_t p = at + 7;
    while (p < tag.size() && space(tag[p])) ++p;
    if (p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && space(tag[p])) ++p;
      if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) ++p;
      std::size_t end = p;
      while (end < tag.size() && !space(tag[end]) && tag[end] != '"' && tag[end] != '\'' &&
             tag[end] != ';' && tag[end] != '>' && tag[end] != '/')
        ++end;
      if (end > p) return tag.substr(p, end - p);
    }
    at = p;
  }
  return {};
}

// The <meta> tags of text in order: each from its "<meta" to its first ">"
// (not included) or to the end of text, which may cut it short. Every one,
// in comments too: what the rule may look at, for the restore's doubts.
template <typename F>
void each_meta(std::string_view text, F&& f) {
  for (std::size_t at = 0; (at = find_lowered(text, "<meta", at)) != npos; at += 5) {
    const std::size_t end = text.find('>', at);
    if (!f(at, text.substr(at, end == npos ? npos : end - at))) return;
  }
}

// Calls f(at, value) for each <meta> element among the first
// prescan_bytes of bytes that names a charset, in order, until f returns
// true. Comments are passed over, as a browser's prescan passes them.
template <class F>
void each_charset_meta(std::string_view bytes, F f) {
  const std::string_view head = bytes.substr(0, prescan_bytes);
  std::size_t at = 0;
  while ((at = head.find('<', at)) != npos) {
    if (head.compare(at, 4, "<!--") == 0) {
      const std::size_t end = head.find("-->", at + 4);
      if (end == npos) return;
      at = end + 3;
      continue;
    }
    if (!starts_lowered(head.substr(at), "<meta") || at + 5 == head.size() ||
        !(space(head[at + 5]) || head[at + 5] == '/')) {
      ++at;
      continue;
    }
    const std::size_t end = head.find('>', at);
    const std::size_t size = end == npos ? head.size() - at : end + 1 - at;
    const std::string_view value = charset_value(head.substr(at, size));
    if (!value.empty() && f(at, value)) return;
    at += 5;
  }
}

}  // namespace

unsigned code_page_of_label(std::string_view label) {
  for (const Label& k : labels)
    if (ascii_iequal(k.name, label)) return k.code_page;
  return 0;
}

PageCharset detect_page_charset(std::string_view bytes) {
  PageCharset r;
  if (bytes.substr(0, utf8_mark.size()) == utf8_mark) {
    r.code_page = cp_utf8;
    r.bom = utf8_mark.size();
    return r;
  }
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    r.utf16 = true;
    return r;
  }
  each_charset_meta(bytes, [&](std::size_t, std::string_view value) {
    r.code_page = code_page_of_label(value);
    return r.code_page != 0;
  });
  return r;
}

std::string charset_declaration(std::string_view file_bytes, bool* needs_more) {
  const std::size_t bom = file_bytes.substr(0, utf8_mark.size()) == utf8_mark ? utf8_mark.size() : 0;
  std::string_view element;
  each_charset_meta(file_bytes, [&](std::size_t at, std::string_view) {
    // It may end behind the first 1024 bytes.
    const std::size_t end = file_bytes.find('>', at);
    if (end != npos) element = file_bytes.substr(at, end + 1 - at);
    else if (needs_more) *needs_more = true;
    return true;
  });
  if (element.empty()) return {};
  // The page text ends at a Ctrl-Z that begins a line in front of it.
  const std::size_t end = static_cast<std::size_t>(element.data() - file_bytes.data()) + element.size();
  const std::string_view text = file_bytes.substr(bom, end - bom);
  if ((!text.empty() && text[0] == '\x1A') || text.find("\n\x1A") != npos) return {};
  std::string out(2 * element.size(), '\0');
  out.resize(static_cast<std::size_t>(page_text_lines(out.data(), element, out.size()) - out.data()));
  return out;
}

std::vector<unsigned> named_code_pages(std::string_view text) {
  std::vector<unsigned> found;
  each_meta(text, [&](std::size_t, std::string_view tag) {
    const std::string_view label = charset_value(tag);
    for (std::size_t n = 1; n <= label.size(); ++n)
      if (unsigned cp = code_page_of_label(label.substr(0, n)))
        if (std::find(found.begin(), found.end(), cp) == found.end()) found.push_back(cp);
    return true;
  });
  return found;
}

std::vector<unsigned> possible_declarations(std::string_view page_text) {
  const std::string_view text = page_text.substr(std::min<std::size_t>(2, page_text.size()));
  // With CR LF line ends the first 1024 bytes are the text's first 1024;
  // with LF ones they reach further, by one for each line end among them.
  const std::size_t lo = std::min(prescan_bytes, text.size());
  std::size_t hi = 0;
  for (std::size_t bytes = 0; hi < text.size() && bytes < prescan_bytes; ++bytes)
    hi += text.compare(hi, 2, "\r\n") == 0 ? 2 : 1;
  std::vector<unsigned> out;

  // The answer for the file whose first 1024 bytes hold text[0, end): its
  // line ends as LF, which a tag reads as the blank that CR LF is too.
  auto answer = [&](std::size_t end) {
    std::string head;
    head.reserve(end);
    for (std::size_t i = 0; i < end; ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) head += text[i];
    const unsigned cp = detect_page_charset(head).code_page;
    if (std::find(out.begin(), out.end(), cp) == out.end()) out.push_back(cp);
  };
  // The answer changes only where the edge cuts a <meta> tag or lets one
  // in: at the ends of the range and across each tag it meets.
  answer(lo);
  answer(hi);
  each_meta(text.substr(0, hi), [&](std::size_t at, std::string_view tag) {
    const std::size_t from = std::max(lo, at + 5), to = std::min(hi, at + tag.size() + 1);
    for (std::size_t end = from; end <= to; ++end) answer(end);
    return true;
  });
  return out;
}

}  // namespace quorvex
