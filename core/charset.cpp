#include "core/charset.h"

#include <array>

#include "core/pagetext.h"

namespace quorvex {
namespace {

constexpr std::size_t prescan_bytes = 1024;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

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
  while ((at = tag.find("charset", at)) != std::string_view::npos) {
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

// Calls f(at, value) for each <meta> element among the first
// prescan_bytes of bytes that names a charset, in order, until f returns
// true. Comments are passed over, as a browser's prescan passes them.
template <class F>
void each_charset_meta(std::string_view bytes, F f) {
  std::string head(bytes.substr(0, prescan_bytes));
  for (char& c : head) c = lower(c);
  std::size_t at = 0;
  while ((at = head.find('<', at)) != std::string::npos) {
    if (head.compare(at, 4, "<!--") == 0) {
      std::size_t end = head.find("-->", at + 4);
      if (end == std::string::npos) return;
      at = end + 3;
      continue;
    }
    if (head.compare(at, 5, "<meta") != 0 || at + 5 == head.size() ||
        !(space(head[at + 5]) || head[at + 5] == '/')) {
      ++at;
      continue;
    }
    std::size_t end = head.find('>', at);
    std::size_t size = end == std::string::npos ? head.size() - at : end + 1 - at;
    std::string_view value = charset_value(std::string_view(head).substr(at, size));
    if (!value.empty() && f(at, value)) return;
    at += 5;
  }
}

}  // namespace

unsigned code_page_of_label(std::string_view label) {
  std::string l;
  for (char c : label) l += lower(c);
  for (const Label& k : labels)
    if (k.name == l) return k.code_page;
  return 0;
}

PageCharset detect_page_charset(std::string_view bytes) {
  PageCharset r;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    r.code_page = 65001;
    r.bom = 3;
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

std::string charset_declaration(std::string_view file_bytes) {
  const std::size_t bom = file_bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  std::string_view element;
  each_charset_meta(file_bytes, [&](std::size_t at, std::string_view) {
    // It may end behind the first 1024 bytes.
    std::size_t end = file_bytes.find('>', at);
    if (end != std::string_view::npos) element = file_bytes.substr(at, end + 1 - at);
    return true;
  });
  if (element.empty()) return {};
  // The page text ends at a Ctrl-Z that begins a line in front of it.
  const std::size_t end = static_cast<std::size_t>(element.data() - file_bytes.data()) + element.size();
  const std::string_view text = file_bytes.substr(bom, end - bom);
  if ((!text.empty() && text[0] == '\x1A') || text.find("\n\x1A") != std::string_view::npos) return {};
  std::string out(2 * element.size(), '\0');
  out.resize(static_cast<std::size_t>(page_text_lines(out.data(), element, out.size()) - out.data()));
  return out;
}

}  // namespace quorvex
