/*
 * Walks the page from one "<" to the next and collects the ranges of the inline scripts to take.
 * At each "<" it steps over a comment, a bogus comment or a tag; for elements whose content is
 * text it goes on to their end tag, so that markup quoted inside is not read as tags. Counts of
 * open template, svg and math elements tell whether a script stands where it counts, and the
 * attributes read from its start tag tell whether it is taken. A construct left open ends the
 * walk; the blocks found until then stand.
 */
#include "core/script_blocks.h"

#include <array>
#include <initializer_list>
#include <string>

#include "core/ascii.h"
#include "core/page_format.h"

namespace quorvex {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool same_lowered(std::string_view text, std::string_view lowered) {
  return text.size() == lowered.size() && starts_lowered(text, lowered);
}

bool lowered_at(std::string_view p, std::size_t at, std::string_view lowered) {
  return at <= p.size() && starts_lowered(p.substr(at), lowered);
}

// Types a browser runs as JavaScript.
constexpr std::array<std::string_view, 16> javascript_types{
    "application/ecmascript", "application/javascript", "application/x-ecmascript",
    "application/x-javascript", "text/ecmascript",      "text/javascript",
    "text/javascript1.0",     "text/javascript1.1",     "text/javascript1.2",
    "text/javascript1.3",     "text/javascript1.4",     "text/javascript1.5",
    "text/jscript",           "text/livescript",        "text/x-ecmascript",
    "text/x-javascript"};

// type and language are views into the page, so a Tag must not outlive it. Look at end first:
// while it is npos the other fields may be incomplete.
struct Tag {
  std::string name;        // in small letters
  std::size_t end = npos;  // behind its ">"; npos when the page ends inside it
  bool self_closing = false;
  bool has_src = false, has_type = false, has_language = false;
  std::string_view type, language;
};

void attribute(Tag& t, std::string_view name, std::string_view value) {
  // The first of two attributes of one name counts.
  if (same_lowered(name, "src")) {
    t.has_src = true;
  } else if (same_lowered(name, "type") && !t.has_type) {
    t.has_type = true;
    t.type = value;
  } else if (same_lowered(name, "language") && !t.has_language) {
    t.has_language = true;
    t.language = value;
  }
}

// The start or end tag whose "<" stands at `at`, read as the tokenizer reads
// it, so that a ">" inside a quoted value does not end it.
Tag read_tag(std::string_view p, std::size_t at) {
  Tag t;
  std::size_t i = at + 1;
  if (i < p.size() && p[i] == '/') ++i;
  while (i < p.size() && !blank(p[i]) && p[i] != '/' && p[i] != '>') t.name += ascii_lower(p[i++]);
  for (;;) {
    while (i < p.size() && (blank(p[i]) || p[i] == '/')) {
      // Set anew for each byte skipped, so only a "/" directly in front of ">" counts: "<svg/>" is
      // self-closing, "<svg/ >" is not.
      t.self_closing = p[i] == '/' && i + 1 < p.size() && p[i + 1] == '>';
      ++i;
    }
    if (i >= p.size()) return t;
    if (p[i] == '>') {
      t.end = i + 1;
      return t;
    }
    // Taking one byte whatever it is keeps the loop moving: "<a =x>" gives an attribute named
    // "=x".
    const std::size_t name_at = i++;  // a first "=" belongs to the name
    while (i < p.size() && !blank(p[i]) && p[i] != '/' && p[i] != '>' && p[i] != '=') ++i;
    const std::string_view name = p.substr(name_at, i - name_at);
    while (i < p.size() && blank(p[i])) ++i;
    std::string_view value;
    if (i < p.size() && p[i] == '=') {
      ++i;
      while (i < p.size() && blank(p[i])) ++i;
      if (i < p.size() && (p[i] == '"' || p[i] == '\'')) {
        const std::size_t close = p.find(p[i], i + 1);
        if (close == npos) return t;
        value = p.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        // An unquoted value ends at a blank or ">" but not at "/": in "<svg a=b/>" the value is
        // "b/" and the tag is not self-closing.
        const std::size_t from = i;
        while (i < p.size() && !blank(p[i]) && p[i] != '>') ++i;
        value = p.substr(from, i - from);
      }
    }
    attribute(t, name, value);
  }
}

// "</name" followed by what ends a tag name.
bool end_tag_at(std::string_view p, std::size_t at, std::string_view name) {
  // The byte behind the name: 8 for a "</script" at 0. It must exist, so a page that stops right
  // there has no end tag, and "</scripts>" fails on its second "s". at must not lie behind the
  // page's end, where compare throws.
  const std::size_t after = at + 2 + name.size();
  return p.compare(at, 2, "</") == 0 && lowered_at(p, at + 2, name) && after < p.size() &&
         (blank(p[after]) || p[after] == '/' || p[after] == '>');
}


// The "<" of the end tag of the script whose text starts at `from`, or npos.
// Behind "<!--" the text may hold "<script" ... "</script>" that does not
// end it: the tokenizer's escaped and double-escaped states.
std::size_t script_text_end(std::string_view p, std::size_t from) {
  enum class State { data, escaped, double_escaped } state = State::data;
  int dashes = 0;
  for (std::size_t i = from; i < p.size(); ++i) {
    const char c = p[i];
    if (state == State::data) {
      if (c != '<') continue;
      if (end_tag_at(p, i, "script")) return i;
      if (p.compare(i, 4, "<!--") == 0) {
        state = State::escaped;
        // The opener's own dashes count towards the close, so "<!-->" leads straight back to data.
        dashes = 2;
        i += 3;
      }
      continue;
    }
    if (c == '-') {
      dashes = dashes < 2 ? dashes + 1 : 2;
      continue;
    }
    if (c == '>' && dashes == 2) {
      state = State::data;
      dashes = 0;
      continue;
    }
    dashes = 0;
    if (c != '<') continue;
    if (state == State::escaped) {
      if (end_tag_at(p, i, "script")) return i;
      std::size_t k = i + 1;
      while (k < p.size() && alpha(p[k])) ++k;
      if (k > i + 1 && k < p.size() && (blank(p[k]) || p[k] == '/' || p[k] == '>')) {
        // From here the next "</script>" only leads back to escaped. In
        // "<!--<script></script></script>" the first end tag closes the inner level and the second
        // is the one returned.
        if (same_lowered(p.substr(i + 1, k - i - 1), "script")) state = State::double_escaped;
        i = k;  // its end was text
      }
    } else if (end_tag_at(p, i, "script")) {
      state = State::escaped;
      // With the loop's own step this passes the eight bytes of "</script".
      i += 7;
    }
  }
  return npos;
}

bool takes(std::string_view p, std::size_t at, const Tag& t) {
  // Comes before the attribute test, so such a block is taken even with a src.
  if (lowered_at(p, at, script_start)) return true;  // the default rule's block
  return !t.has_src && runs_as_classic_script(t.has_type, t.type, t.has_language, t.language);
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

std::size_t comment_end(std::string_view p, std::size_t at) {
  const std::size_t i = at + 4;
  if (p.compare(i, 1, ">") == 0) return i + 1;
  if (p.compare(i, 2, "->") == 0) return i + 2;
  // The whole run of dashes is skipped before the ">" is looked for, so "--->" ends the comment
  // too.
  for (std::size_t j = p.find("--", i); j != npos; j = p.find("--", j + 1)) {
    std::size_t k = j + 2;
    while (k < p.size() && p[k] == '-') ++k;
    if (k < p.size() && p[k] == '>') return k + 1;
    if (p.compare(k, 2, "!>") == 0) return k + 2;
  }
  return npos;
}

bool runs_as_classic_script(bool has_type, std::string_view type, bool has_language,
                            std::string_view language) {
  // A type decides alone; language counts only without one. Emptiness is tested before trimming:
  // type="" runs, but type=" " is trimmed to nothing below and matches no entry.
  if (has_type ? type.empty() : (!has_language || language.empty())) return true;
  std::string essence;
  if (has_type) {
    while (!type.empty() && blank(type.front())) type.remove_prefix(1);
    while (!type.empty() && blank(type.back())) type.remove_suffix(1);
    essence = type;
  } else {
    // "JavaScript1.2" becomes "text/JavaScript1.2" and matches whatever its case; a language is
    // not trimmed as a type is.
    essence = "text/" + std::string(language);
  }
  for (std::string_view js : javascript_types)
    if (same_lowered(essence, js)) return true;
  return false;
}

std::vector<ScriptBlock> classic_script_blocks(std::string_view p) {
  std::vector<ScriptBlock> blocks;
  // Open template, svg and math elements.
  std::array<int, 3> inert{};
  const std::array<std::string_view, 3> inert_names{"template", "svg", "math"};
  auto inert_index = [&](const std::string& name) {
    for (std::size_t k = 0; k < inert_names.size(); ++k)
      if (name == inert_names[k]) return static_cast<int>(k);
    return -1;
  };
  for (std::size_t at = p.find('<'); at != npos; at = p.find('<', at)) {
    const char next = at + 1 < p.size() ? p[at + 1] : '\0';
    if (p.compare(at, 4, "<!--") == 0) {
      at = comment_end(p, at);
      if (at == npos) break;
      continue;
    }
    const bool end_tag = next == '/' && at + 2 < p.size() && alpha(p[at + 2]);
    if (next == '!' || next == '?' || (next == '/' && !end_tag)) {
      // A doctype, a bogus comment, or "</>": through the next ">".
      const std::size_t close = p.find('>', at + 2);
      if (close == npos) break;
      at = close + 1;
      continue;
    }
    if (!end_tag && !alpha(next)) {
      ++at;
      continue;
    }
    const Tag t = read_tag(p, at);
    if (t.end == npos) break;
    const int k = inert_index(t.name);
    if (end_tag) {
      // A stray end tag must not take the count below zero, or the next start tag would only bring
      // it back to zero and its scripts would pass as active.
      if (k >= 0 && inert[k] > 0) --inert[k];
      at = t.end;
      continue;
    }
    // No end tag closes plaintext: the rest of the page is text.
    if (t.name == "plaintext") break;
    if (t.name == "script" || one_of(t.name, {"style", "title", "textarea", "xmp", "iframe",
                                              "noembed", "noframes", "noscript"})) {
      // For script this is already the end tag or npos; for the others it is where the search
      // starts, which passes over end tags of other names, such as "</b>" in a title.
      std::size_t close = t.name == "script" ? script_text_end(p, t.end) : t.end;
      if (t.name != "script")
        while ((close = p.find("</", close)) != npos && !end_tag_at(p, close, t.name)) ++close;
      if (close == npos) break;
      const Tag end = read_tag(p, close);
      if (end.end == npos) break;
      const bool active = inert[0] == 0 && inert[1] == 0 && inert[2] == 0;
      if (t.name == "script" && active && takes(p, at, t)) blocks.push_back({at, end.end});
      at = end.end;
      continue;
    }
    // A closing slash counts for svg and math (1 and 2) but not for template (0): "<template/>"
    // stays open.
    if (k >= 0 && !(t.self_closing && k > 0)) ++inert[k];
    at = t.end;
  }
  return blocks;
}

}  // namespace quorvex
