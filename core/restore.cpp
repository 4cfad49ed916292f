#include "core/restore.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/ascii.h"
#include "core/charset.h"
#include "core/error.h"
#include "core/narrow.h"
#include "core/page_format.h"
#include "core/script_blocks.h"

namespace quorvex {
namespace {

constexpr std::size_t npos = std::string_view::npos;

[[noreturn]] void fail(std::string_view message) { throw Error(std::string(message)); }

std::string not_held_text(char32_t c, unsigned code_page) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  return format_message(format_message(msg::not_in_code_page, hex), static_cast<long>(code_page));
}

struct Wrapper {
  std::size_t head = 0;  // its first byte
  std::string_view escaped;
  std::size_t end = 0;  // behind its last byte
};

// The wrapper whose head stands at `at`, when a tail closes its string.
bool wrapper_at(std::string_view text, std::size_t at, Wrapper& w) {
  const std::size_t s = at + wrapper_head.size();
  const std::size_t q = text.find('"', s);
  if (q == npos || text.substr(q, wrapper_tail.size()) != wrapper_tail) return false;
  w = Wrapper{at, text.substr(s, q - s), q + wrapper_tail.size()};
  return true;
}

// Every wrapper in text, in order. A head without its tail is text the page
// held (a page may show our wrapper); when no wrapper is whole, the file is
// ours with its string cut short.
std::vector<Wrapper> wrappers_in(std::string_view text) {
  std::vector<Wrapper> found;
  std::size_t at = text.find(wrapper_head);
  if (at == npos) throw NothingToRestore();
  for (Wrapper w; at != npos; at = text.find(wrapper_head, at)) {
    if (wrapper_at(text, at, w)) {
      found.push_back(w);
      at = w.end;
    } else {
      at += 1;
    }
  }
  if (found.empty()) fail(msg::escaped_string_cut);
  return found;
}

// The page text as the file holds it: plain bytes and escaped strings in
// turn. A whole page has one string, and may keep its doctype and its
// charset declaration in front as they stand in the page text.
struct Layout {
  Mode mode = Mode::whole_page;
  std::string_view doctype, declaration;
  struct Part {
    std::string_view plain, escaped;
    bool string = true;  // false for the plain bytes behind the last string
  };
  std::vector<Part> parts;
};

// Where html_head stands in a whole page behind the doctype and the
// declaration it keeps in front, which go to l. rest may be the head of a
// file only (whole false): npos when the answer lies behind it.
std::size_t whole_page_start(std::string_view rest, Layout& l, bool whole = true) {
  std::size_t at = 0;
  if (starts_lowered(rest, "<!doctype")) {
    const std::size_t gt = rest.find('>');
    if (!whole && (gt == npos || gt + 1 + line_break.size() > rest.size())) return npos;
    if (gt == npos || rest.substr(gt + 1, line_break.size()) != line_break)
      fail(msg::not_as_encrypted);
    l.doctype = rest.substr(0, gt + 1);
    at = gt + 1 + line_break.size();
  }
  const std::string start = std::string(html_head) + std::string(wrapper_head);
  if (!whole && rest.size() < at + start.size()) return npos;
  if (starts_lowered(rest.substr(at), "<meta")) {
    // The declaration runs to the line break in front of <HTML>: a tag may
    // stand on several lines.
    const std::size_t html = rest.find(start, at);
    if (!whole && html == npos) return npos;
    if (html == npos || html < at + line_break.size() + 1 ||
        rest.substr(html - line_break.size(), line_break.size()) != line_break ||
        rest[html - line_break.size() - 1] != '>')
      fail(msg::not_as_encrypted);
    l.declaration = rest.substr(at, html - line_break.size() - at);
    at = html;
  }
  if (rest.substr(at, html_head.size()) != html_head) fail(msg::not_as_encrypted);
  return at;
}

Layout whole_page_layout(std::string_view rest) {
  Layout l;
  std::size_t at = whole_page_start(rest, l);
  at += html_head.size();
  if (rest.substr(at, wrapper_head.size()) != wrapper_head) {
    wrappers_in(rest);  // none at all, or cut
    fail(msg::text_outside_wrapper);
  }
  Wrapper w;
  if (!wrapper_at(rest, at, w)) fail(msg::escaped_string_cut);
  if (rest.substr(w.end) != html_tail) {
    Wrapper other;
    const std::size_t next = rest.find(wrapper_head, w.end);
    if (next != npos && wrapper_at(rest, next, other)) fail(msg::two_wrappers);
    fail(msg::text_outside_wrapper);
  }
  l.parts.push_back({{}, w.escaped, true});
  return l;
}

// Body and script modes: the wrappers stand among the page's own bytes.
Layout in_place_layout(std::string_view rest) {
  const std::vector<Wrapper> wrappers = wrappers_in(rest);
  Layout l;
  // Body mode when a string holds the span from "<body" on: that wrapper,
  // behind the line break the transform put in front, is the only one of
  // the run; any other stood in the page before.
  const Wrapper* body = nullptr;
  for (const Wrapper& w : wrappers) {
    std::string front;
    for (char16_t u : unescape_units(w.escaped, body_start.size())) front += u < 0x80 ? static_cast<char>(u) : '\x80';
    if (!starts_lowered(front, body_start)) continue;
    if (w.head < 2 * line_break.size() ||
        rest.substr(w.head - line_break.size(), line_break.size()) != line_break)
      continue;
    if (body) fail(msg::two_body_strings);
    body = &w;
  }
  if (body) {
    l.mode = Mode::body_only;
    l.parts.push_back({rest.substr(0, body->head - line_break.size()), body->escaped, true});
    l.parts.push_back({rest.substr(body->end), {}, false});
    return l;
  }
  l.mode = Mode::script_only;
  std::size_t plain = 0;
  for (const Wrapper& w : wrappers) {
    l.parts.push_back({rest.substr(plain, w.head - plain), w.escaped, true});
    plain = w.end;
  }
  l.parts.push_back({rest.substr(plain), {}, false});
  return l;
}

// The front of the page text for its charset, whatever the charset: plain
// bytes as they are, each string's units below 0x80 as themselves and the
// others as one byte that is no ASCII.
std::string ascii_view(const Layout& l, std::size_t size) {
  std::string view(l.declaration);
  for (const Layout::Part& p : l.parts) {
    if (view.size() >= size) break;
    view.append(p.plain.substr(0, size));
    for (char16_t u : unescape_units(p.escaped, size)) view += u < 0x80 ? static_cast<char>(u) : '\x80';
  }
  return view;
}

// The page text of the layout narrowed in one code page, with where each
// string's bytes lie in it.
struct Attempt {
  const CodePage* cp = nullptr;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  OutputMode mode;
};

// False, with the character, when the code page cannot hold a string. With
// a limit the text is made as far as it goes past it.
bool narrow_layout(const Layout& l, Attempt& a, const Progress& progress, char32_t& missing,
                   std::size_t limit = npos) {
  const Narrowing& n = narrowing_of(*a.cp);
  a.text.clear();
  a.pieces.clear();
  for (const Layout::Part& p : l.parts) {
    if (a.text.size() >= limit) break;
    a.text.append(p.plain);
    if (!p.string) continue;
    const std::size_t from = a.text.size();
    const std::size_t enough = limit == npos ? npos : limit + 1 - std::min(limit, from);
    const Narrowed got = narrow_escaped(a.text, p.escaped, n, limit == npos ? progress : Progress{}, enough);
    if (!got.held) {
      missing = got.missing;
      return false;
    }
    a.pieces.emplace_back(from, a.text.size());
  }
  return true;
}

// Puts back what a whole page keeps in front, as it stands, over the bytes
// its string narrows to, at `at` (npos: where they first stand behind the
// first line break): a byte its charset lacks was escaped as the
// substitute, and the bytes in front are the page's own. Returns where it
// stands, or npos.
std::size_t put_back(std::string& text, std::size_t at, std::string_view kept, const CodePage& cp) {
  std::string narrowed;
  if (!narrow_escaped(narrowed, escapestr(widen_all(cp, kept)), narrowing_of(cp)).held) return npos;
  if (at == npos) at = text.find(narrowed, line_break.size());
  if (at == npos || text.compare(at, narrowed.size(), narrowed) != 0) return npos;
  text.replace(at, narrowed.size(), kept);
  return at;
}

// The front a whole page keeps, checked against the string's own text, the
// bytes of the page put back.
void check_front(const Layout& l, Attempt& a) {
  if (!l.doctype.empty()) {
    const std::string_view found = leading_doctype(a.text);
    const std::size_t at = found.empty() ? npos : static_cast<std::size_t>(found.data() - a.text.data());
    if (at == npos || put_back(a.text, at, l.doctype, *a.cp) == npos || leading_doctype(a.text) != l.doctype)
      throw Error(format_message(msg::front_differs, "<!DOCTYPE>"));
  }
  if (!l.declaration.empty()) {
    if (put_back(a.text, npos, l.declaration, *a.cp) == npos)
      throw Error(format_message(msg::front_differs, "<meta>"));
  }
}

// The mode whose cut of the page text the pieces are. Script blocks are
// the default rule's, or every inline script's (--all-scripts), or both.
OutputMode check_pieces(const Layout& l, const Attempt& a) {
  if (l.mode == Mode::body_only) {
    std::size_t s = 0, e = 0;
    if (!body_span(a.text, s, e) || a.pieces.size() != 1 || a.pieces[0] != std::pair{s, e})
      fail(msg::not_body_span);
  }
  if (l.mode != Mode::script_only) return {l.mode};
  ScriptOnlyBlocks blocks(a.text);
  std::size_t k = 0;
  bool default_rule = true;
  for (std::size_t s = 0, e = 0; default_rule && blocks.next(s, e); ++k)
    default_rule = k < a.pieces.size() && a.pieces[k] == std::pair{s, e};
  default_rule = default_rule && k == a.pieces.size();
  const std::vector<ScriptBlock> inline_scripts = classic_script_blocks(a.text);
  const bool every_inline =
      std::equal(inline_scripts.begin(), inline_scripts.end(), a.pieces.begin(), a.pieces.end(),
                 [](const ScriptBlock& b, const auto& piece) { return piece == std::pair{b.begin, b.end}; });
  if (!default_rule && !every_inline) fail(msg::not_script_blocks);
  return {default_rule ? Mode::script_only : Mode::all_scripts, default_rule && every_inline};
}

// The mode of a file whose charset is in doubt, from its whole text in one
// of the charsets the run would not have chosen again: it is ours all the
// same, and only the script modes need the text to be told apart.
OutputMode mode_narrowed_in(const Layout& l, const std::vector<const CodePage*>& cps) {
  if (l.mode != Mode::script_only) return {l.mode};
  for (const CodePage* cp : cps) {
    Attempt a;
    a.cp = cp;
    char32_t missing = 0;
    try {
      if (narrow_layout(l, a, {}, missing)) return check_pieces(l, a);
    } catch (const Error&) {
    }
  }
  return {l.mode};
}

// Without a charset look-up the run widens a mark as ANSI bytes like any
// other, inside the string.
std::size_t restore_mark(std::string_view file, const CodePageSource& code_page_for) {
  return code_page_for && file.substr(0, utf8_mark.size()) == utf8_mark ? utf8_mark.size() : 0;
}

std::string code_page_list(const std::vector<const CodePage*>& cps) {
  std::string list;
  for (const CodePage* cp : cps) list += (list.empty() ? "" : "、") + std::to_string(cp->id());
  return list;
}

}  // namespace

Restored restore_page(std::string_view file, const CodePage& ansi,
                      const CodePageSource& code_page_for, const Progress& progress) {
  const std::size_t bom = restore_mark(file, code_page_for);
  const std::string_view rest = file.substr(bom);
  if (rest.find(wrapper_head) == npos) throw NothingToRestore();
  const Layout layout =
      rest.substr(0, line_break.size()) == line_break ? in_place_layout(rest) : whole_page_layout(rest);

  // The charsets the run may have widened in: a mark decides alone;
  // otherwise the page's first 1024 bytes, with its line ends LF or CR LF,
  // reach more or less far into the page text, and every declaration they
  // may hold is one, and so is ANSI.
  std::vector<const CodePage*> candidates;
  auto add = [&](const CodePage& cp) {
    if (std::none_of(candidates.begin(), candidates.end(), [&](const CodePage* c) { return c->id() == cp.id(); }))
      candidates.push_back(&cp);
  };
  if (bom) {
    add(declared_code_page(cp_utf8, ansi, code_page_for));
  } else {
    add(ansi);
    if (code_page_for)
      for (unsigned id : named_code_pages(ascii_view(layout, declaration_reach)))
        add(declared_code_page(id, ansi, code_page_for));
  }

  // Each that the run's rule would choose again for the text it narrows to,
  // and that holds the whole text where the file puts it. The rule looks at
  // the front only, which is narrowed first; it reaches past the doctype
  // and the declaration kept in front, whose bytes may take more room in
  // the page than in its string.
  std::vector<Attempt> fits;
  std::vector<const CodePage*> not_chosen;
  std::exception_ptr first_failure;
  std::string first_unheld;
  const std::size_t front = declaration_reach + 4 * (layout.doctype.size() + layout.declaration.size()) + 16;
  for (const CodePage* cp : candidates) {
    Attempt a;
    a.cp = cp;
    char32_t missing = 0;
    try {
      std::size_t limit = front;
      bool held = true;
      for (;;) {
        held = narrow_layout(layout, a, limit == npos ? progress : Progress{}, missing, limit);
        bool more = false;
        if (held && limit != npos && !layout.doctype.empty()) leading_doctype(a.text, &more);
        if (!more) break;
        limit = npos;  // a doctype behind long comments: the whole text
      }
      if (!held) {
        if (first_unheld.empty()) first_unheld = not_held_text(missing, cp->id());
        continue;
      }
      if (layout.mode == Mode::whole_page) check_front(layout, a);
      if (code_page_for && !bom) {
        const std::vector<unsigned> chosen = possible_declarations(a.text);
        if (std::none_of(chosen.begin(), chosen.end(), [&](unsigned id) {
              return declared_code_page(id, ansi, code_page_for).id() == cp->id();
            })) {
          not_chosen.push_back(cp);
          continue;
        }
      }
      if (limit != npos) {
        if (!narrow_layout(layout, a, progress, missing)) {
          if (first_unheld.empty()) first_unheld = not_held_text(missing, cp->id());
          continue;
        }
        if (layout.mode == Mode::whole_page) check_front(layout, a);
      }
      a.mode = check_pieces(layout, a);
      fits.push_back(std::move(a));
    } catch (const Error&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (fits.empty()) {
    if (first_failure) std::rethrow_exception(first_failure);
    if (!first_unheld.empty()) throw Error(first_unheld);
    throw CharsetNotCertain(format_message(msg::charset_uncertain, code_page_list(candidates)),
                            mode_narrowed_in(layout, not_chosen));
  }
  std::vector<const CodePage*> possible;
  for (const Attempt& a : fits) possible.push_back(a.cp);
  // Texts that differ may be cut in either script mode.
  OutputMode either = fits[0].mode;
  for (const Attempt& a : fits)
    if (a.mode.mode != either.mode) either = {Mode::script_only, true};
  for (const Attempt& a : fits)
    if (a.text != fits[0].text)
      throw CharsetNotCertain(format_message(msg::charset_uncertain, code_page_list(possible)), either);

  Attempt& chosen = fits[0];
  Restored r;
  static_cast<OutputMode&>(r) = chosen.mode;
  r.pieces = static_cast<int>(chosen.pieces.size());
  r.code_page = chosen.cp->id();
  r.text = std::move(chosen.text);
  fits.resize(1);  // the others' texts are the same
  // Text the run cannot have read from a file (a lone CR or LF, a line
  // that begins with Ctrl-Z) would read back otherwise.
  if (!page_text_to_file(r.text) || !reads_back(r.text)) fail(msg::not_page_text);
  r.text.insert(0, file.substr(0, bom));
  // The restored file, its line ends now CR LF, must be read as the first
  // one was, or encrypting it would not give this file again.
  const PageCodePage again = choose_code_page(r.text, ansi, code_page_for);
  if (again.bom != bom || again.utf16) fail(msg::not_page_text);
  if (std::none_of(possible.begin(), possible.end(), [&](const CodePage* cp) { return cp->id() == again.cp->id(); }) ||
      (!layout.declaration.empty() && charset_declaration(r.text) != layout.declaration))
    throw CharsetNotCertain(std::string(msg::charset_not_kept), r);
  return r;
}

bool may_restore_as_whole_page(std::string_view head, const CodePageSource& code_page_for) {
  const std::string_view rest = head.substr(restore_mark(head, code_page_for));
  // Body and script modes' outputs begin with a line break.
  if (rest.size() < line_break.size()) return true;
  if (rest.substr(0, line_break.size()) == line_break) return false;
  try {
    Layout l;
    const std::size_t at = whole_page_start(rest, l, false);
    return at == npos || rest.substr(at + html_head.size(), wrapper_head.size()) == wrapper_head;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace quorvex
