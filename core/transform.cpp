#include "core/transform.h"

#include <algorithm>
#include <string>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/page_output.h"
#include "core/script_blocks.h"
#include "core/widening.h"

namespace quorvex {
namespace {

int whole_page(std::string_view page, const CodePage& cp, const Progress& progress,
               std::string_view lead, std::string_view declaration, PageOutput& out) {
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(page, cp, transparent, progress);
  std::string_view doctype = leading_doctype(page);
  const std::string front = whole_page_front(lead, doctype, declaration);
  out.reserve(front.size() + wrapper_fixed + size.escaped + html_tail.size());
  out.append(front);
  append_wrapper(out, page, size, cp, transparent, progress);
  out.append(html_tail);
  return 1;
}

int body_only(std::string_view page, const CodePage& cp, const Progress& progress,
              std::string_view lead, PageOutput& out) {
  std::size_t s = find_lowered(page, "<body", 0);
  // An end tag in front of the start tag is ordinary text: the span ends at
  // the first end tag behind the start.
  std::size_t e = s == std::string_view::npos ? s : find_lowered(page, "</body>", s);
  if (s == std::string_view::npos || e == std::string_view::npos) {
    out.reserve(lead.size() + page.size());
    out.append(lead);
    out.append(page);
    return 0;
  }
  std::string_view span = page.substr(s, e + 7 - s);
  std::string_view tail = page.substr(e + 7);
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(span, cp, transparent, progress);
  out.reserve(lead.size() + s + 2 + wrapper_fixed + size.escaped + tail.size());
  out.append(lead);
  out.append(page.substr(0, s));
  out.append("\r\n");
  append_wrapper(out, span, size, cp, transparent, progress);
  out.append(tail);
  return 1;
}

int script_only(std::string_view page, const CodePage& cp, const Progress& progress,
                std::string_view lead, PageOutput& out, std::size_t& written) {
  int pieces = 0;
  out.append(lead);
  written = lead.size();
  auto put = [&](std::string_view s) {
    out.append(s);
    written += s.size();
  };
  bool transparent = ascii_transparent(cp);
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t rest = 0;  // R is page[rest..]
  // A position found earlier still is the first one while it lies in R.
  std::size_t s = 0, q = 0;
  bool s_known = false, q_known = false;
  for (;;) {
    if (!s_known || s < rest) s = find_lowered(page, "<script language=", rest);
    s_known = true;
    if (s == npos) break;
    std::size_t e = find_lowered(page, "</script>", rest);
    if (e == npos) break;  // no end tag left: the rest stays as it is
    // "script language=" stands at s + 1 at the latest.
    if (!q_known || q < rest) q = find_lowered(page.substr(0, s + 17), "script language=", rest);
    q_known = true;
    if (e > q && e > s) {
      put(page.substr(rest, s - rest));
      std::string_view block = page.substr(s, e + 9 - s);
      PieceSize size = measure(block, cp, transparent, progress);
      out.reserve(written + wrapper_fixed + size.escaped + (page.size() - e - 9));
      put(wrapper_head);
      append_escaped(out, block, size.units, cp, transparent, progress);
      written += size.escaped;
      put(wrapper_tail);
      ++pieces;
    } else {
      // The first end tag closes something else: keep everything through it.
      put(page.substr(rest, e + 9 - rest));
    }
    rest = e + 9;
  }
  put(page.substr(rest));
  return pieces;
}

int all_scripts(std::string_view page, const CodePage& cp, const Progress& progress,
                std::string_view lead, PageOutput& out) {
  const bool transparent = ascii_transparent(cp);
  out.append(lead);
  std::size_t written = lead.size(), plain = 0;
  int pieces = 0;
  for (const ScriptBlock& b : classic_script_blocks(page)) {
    out.append(page.substr(plain, b.begin - plain));
    written += b.begin - plain;
    const std::string_view block = page.substr(b.begin, b.end - b.begin);
    const PieceSize size = measure(block, cp, transparent, progress);
    out.reserve(written + wrapper_fixed + size.escaped + (page.size() - b.end));
    append_wrapper(out, block, size, cp, transparent, progress);
    written += wrapper_fixed + size.escaped;
    plain = b.end;
    ++pieces;
  }
  out.append(page.substr(plain));
  return pieces;
}

int transform(std::string_view page, Mode mode, const CodePage& cp, const Progress& progress,
              std::string_view lead, std::string_view declaration, PageOutput& out) {
  std::size_t written = 0;
  switch (mode) {
    case Mode::whole_page: return whole_page(page, cp, progress, lead, declaration, out);
    case Mode::body_only: return body_only(page, cp, progress, lead, out);
    case Mode::script_only: return script_only(page, cp, progress, lead, out, written);
    case Mode::all_scripts: return all_scripts(page, cp, progress, lead, out);
  }
  return 0;
}

bool html_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_lowered(std::string_view text, std::size_t at, std::string_view pattern) {
  return text.size() - at >= pattern.size() &&
         find_lowered(text.substr(at, pattern.size()), pattern, 0) == 0;
}

}  // namespace

std::string_view leading_doctype(std::string_view page, bool* needs_more) {
  constexpr std::size_t npos = std::string_view::npos;
  if (needs_more) *needs_more = false;
  auto more = [&] {
    if (needs_more) *needs_more = true;
    return std::string_view{};
  };
  std::size_t at = 0;
  for (;;) {
    while (at < page.size() && html_blank(page[at])) ++at;
    if (at == page.size()) return more();
    // A start cut short by the end of the text may still be one.
    for (std::string_view start : {std::string_view("<!--"), std::string_view("<?xml"),
                                   std::string_view("<!doctype")})
      if (page.size() - at < start.size() && starts_lowered(page, at, start.substr(0, page.size() - at)))
        return more();
    std::size_t end = npos;
    if (starts_lowered(page, at, "<!--")) {
      // "<!-->" and "<!--->" end the comment as a browser reads them.
      end = page.find("-->", at + 2);
      if (end != npos) end += 3;
    } else if (starts_lowered(page, at, "<?xml")) {
      end = page.find('>', at);
      if (end != npos) end += 1;
    } else if (starts_lowered(page, at, "<!doctype")) {
      end = page.find('>', at);
      return end == npos ? more() : page.substr(at, end + 1 - at);
    } else {
      return {};
    }
    if (end == npos) return more();
    at = end;
  }
}

std::string whole_page_front(std::string_view lead, std::string_view doctype,
                             std::string_view declaration) {
  std::string front(lead);
  for (std::string_view line : {doctype, declaration})
    if (!line.empty()) front.append(line).append("\r\n");
  return front.append(html_head);
}

Mode mode_of(bool script_only, bool body_only, bool all_scripts) {
  if (body_only) return Mode::body_only;
  if (!script_only) return Mode::whole_page;
  return all_scripts ? Mode::all_scripts : Mode::script_only;
}

Encrypted encrypt_page(std::string_view page, Mode mode, const CodePage& cp,
                       const Progress& progress, std::string_view lead, std::string_view declaration) {
  Encrypted r;
  PageOutput out(r.text);
  r.pieces = transform(page, mode, cp, progress, lead, declaration, out);
  return r;
}

int encrypt_page_to(std::string_view page, Mode mode, const CodePage& cp, const Progress& progress,
                    std::string_view lead, const TextSink& sink, std::string_view declaration) {
  PageOutput out(sink, progress);
  int pieces = transform(page, mode, cp, progress, lead, declaration, out);
  out.flush();
  return pieces;
}

}  // namespace quorvex
