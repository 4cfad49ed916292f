/*
 * Replaces the whole page, its body or its script blocks by scripts that write the same markup
 * back, and copies the text around them through unchanged. The two encrypt functions differ in
 * where a PageOutput sends the text, a string or a sink; transform picks the routine for the mode.
 * A routine measures a piece before it appends it, because the reserve needs the escaped length
 * and the escape loop the unit count, so both passes must get the same piece, code page and
 * transparent flag. Output is made in page order.
 */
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
  // Only a view: the doctype is copied into front and also stays in page, so it is escaped with
  // the rest.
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
  std::size_t s = 0, e = 0;
  // Without a body the page goes out as it came behind lead, and 0 tells the caller that nothing
  // was escaped.
  if (!body_span(page, s, e)) {
    out.reserve(lead.size() + page.size());
    out.append(lead);
    out.append(page);
    return 0;
  }
  std::string_view span = page.substr(s, e - s);
  std::string_view tail = page.substr(e);
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(span, cp, transparent, progress);
  out.reserve(lead.size() + s + line_break.size() + wrapper_fixed + size.escaped + tail.size());
  out.append(lead);
  out.append(page.substr(0, s));
  out.append(line_break);
  append_wrapper(out, span, size, cp, transparent, progress);
  out.append(tail);
  return 1;
}

// written counts the bytes appended so far, lead included, since reserve is given the length of
// the whole output and not of the next part. Whatever goes to out without put must be added to it
// by hand.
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
  ScriptOnlyBlocks blocks(page);
  std::size_t plain = 0;  // the bytes from here to the next block stay
  // plain moves to e only after the body has run, so the text between two blocks is copied once
  // and the last stretch is left for the put behind the loop.
  for (std::size_t s = 0, e = 0; blocks.next(s, e); plain = e) {
    put(page.substr(plain, s - plain));
    std::string_view block = page.substr(s, e - s);
    PieceSize size = measure(block, cp, transparent, progress);
    // Allows for the rest of the page as plain text; a later block raises it again. With 3 bytes
    // of lead, a page of 5000 and a block at 1000 to 1200, written is 1003 here and 3800 bytes
    // follow.
    out.reserve(written + wrapper_fixed + size.escaped + (page.size() - e));
    put(wrapper_head);
    append_escaped(out, block, size.units, cp, transparent, progress);
    written += size.escaped;
    put(wrapper_tail);
    ++pieces;
  }
  put(page.substr(plain));
  return pieces;
}

int all_scripts(std::string_view page, const CodePage& cp, const Progress& progress,
                std::string_view lead, PageOutput& out) {
  const bool transparent = ascii_transparent(cp);
  out.append(lead);
  std::size_t written = lead.size(), plain = 0;
  int pieces = 0;
  // The blocks must come in ascending order without overlap: b.begin - plain is unsigned and would
  // wrap.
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

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The result is a view into page and lives no longer than its text. An empty result with
// needs_more set means undecided; with it clear, that there is no doctype that counts.
std::string_view leading_doctype(std::string_view page, bool* needs_more) {
  constexpr std::size_t npos = std::string_view::npos;
  if (needs_more) *needs_more = false;
  auto more = [&] {
    if (needs_more) *needs_more = true;
    return std::string_view{};
  };
  // As the browser's tokenizer reads the start of a document: blanks and
  // comments of every kind are passed by, a doctype ends at its first ">",
  // anything else is content, behind which a doctype no longer counts.
  std::size_t at = 0;
  // Each pass steps over one comment or similar construct; end lies behind at, so the loop
  // advances until it returns.
  for (;;) {
    while (at < page.size() && html_blank(page[at])) ++at;
    if (at == page.size()) return more();
    const std::string_view rest = page.substr(at);
    if (rest[0] != '<') return {};
    if (rest.size() < 2) return more();
    std::size_t end = npos;  // behind what is passed by
    if (rest[1] == '!') {
      const std::string_view body = rest.substr(2);
      constexpr std::string_view doctype = "doctype";
      // The text may stop inside the word, as in "<!DOC". A bare "<!" is caught here too, which
      // keeps body[0] below in range.
      if (body.size() < doctype.size() && starts_lowered(body, doctype.substr(0, body.size())))
        return more();
      if (starts_lowered(body, doctype)) {
        // For a line feed and then "<!DOCTYPE html>", at is 1 and end 15, so the view is 15 bytes
        // long and includes the ">".
        end = page.find('>', at);
        return end == npos ? more() : page.substr(at, end + 1 - at);
      }
      if (starts_lowered(body, "--")) {
        end = comment_end(page, at);
      } else if (body[0] == '-' && body.size() < 2) {
        return more();
      } else {
        // The search starts right behind "<!", so that "<!>" closes with its own ">".
        end = page.find('>', at + 2);  // "<!x" opens a bogus comment
        if (end != npos) ++end;
      }
    } else if (rest[1] == '?') {
      end = page.find('>', at + 2);  // an XML declaration, as any "<?"
      if (end != npos) ++end;
    } else if (rest[1] == '/') {
      if (rest.size() < 3) return more();
      if (rest[2] == '>') {
        end = at + 3;  // "</>" makes no token at all
      } else if (ascii_letter(rest[2])) {
        return {};  // an end tag
      } else {
        // "</" before anything but a letter or ">" is a bogus comment too, and runs to the next
        // ">".
        end = page.find('>', at + 2);
        if (end != npos) ++end;
      }
    } else {
      return {};  // a start tag, or a "<" of text
    }
    // Shared by the branches above: what was opened is not closed within page.
    if (end == npos) return more();
    at = end;
  }
}

// body_only wins over the other two flags, and all_scripts counts only together with script_only.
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
  // Hands over what the buffer still holds; without it the end of the page would not reach sink.
  // An exception from transform skips it.
  out.flush();
  return pieces;
}

}  // namespace quorvex
