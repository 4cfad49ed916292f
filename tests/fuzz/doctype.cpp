// leading_doctype against the HTML tokenizer's own states for the start of
// a document: blanks and comments of every kind are passed by, the first
// ">" ends a doctype, anything else is content. Also whether text behind
// could still change the answer.
#include "core/transform.h"
#include "fuzz_support.h"

using namespace quorvex;

namespace {

struct Answer {
  std::string_view doctype;
  bool more = false;
};

bool blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

enum class State {
  data, tag_open, end_tag_open, markup, bogus, doctype,
  comment_start, comment_start_dash, comment, lt, lt_bang, lt_bang_dash, lt_bang_dash_dash,
  end_dash, end, end_bang,
};

// The states of the HTML standard's tokenizer (13.2.5), as far as the
// initial insertion mode looks at their tokens.
Answer tokenize(std::string_view s) {
  const Answer more{{}, true}, content{};
  State st = State::data;
  std::size_t start = 0;  // of the doctype
  std::size_t i = 0;
  // A state that reconsumes the character goes on without moving on.
  auto to = [&](State next, bool consume = true) {
    st = next;
    if (consume) ++i;
  };
  for (;;) {
    const bool eof = i >= s.size();
    const char c = eof ? '\0' : s[i];
    switch (st) {
      case State::data:
        if (eof) return more;
        if (c == '<') start = i, to(State::tag_open);
        else if (blank(c)) ++i;
        else return content;  // a character token
        break;
      case State::tag_open:
        if (eof) return more;
        if (c == '!') to(State::markup);
        else if (c == '/') to(State::end_tag_open);
        else if (c == '?') to(State::bogus, false);
        else return content;  // a start tag, or "<" as text
        break;
      case State::end_tag_open:
        if (eof) return more;
        if (alpha(c)) return content;
        if (c == '>') to(State::data);  // no token at all
        else to(State::bogus, false);
        break;
      case State::markup: {
        const std::string_view rest = s.substr(i);
        auto could_be = [&](std::string_view word, bool any_case) {
          for (std::size_t k = 0; k < rest.size() && k < word.size(); ++k)
            if ((any_case ? lower(rest[k]) : rest[k]) != word[k]) return false;
          return true;
        };
        const bool dashes = rest.substr(0, 2) == "--";
        if (!dashes && rest.size() < 7 &&
            (could_be("--", false) || could_be("doctype", true) || could_be("[CDATA[", false)))
          return more;  // what follows decides
        if (dashes) i += 2, st = State::comment_start;
        else if (could_be("doctype", true)) i += 7, st = State::doctype;
        else st = State::bogus;  // "[CDATA[" too, outside foreign content
        break;
      }
      case State::bogus:
        if (eof) return more;
        to(c == '>' ? State::data : State::bogus);
        break;
      case State::doctype:
        if (eof) return more;
        if (c == '>') return {s.substr(start, i + 1 - start), false};
        ++i;
        break;
      case State::comment_start:
      case State::comment_start_dash:
      case State::end_bang:
        if (eof) return more;
        if (c == '-') to(st == State::comment_start ? State::comment_start_dash
                          : st == State::comment_start_dash ? State::end : State::end_dash);
        else if (c == '>') to(State::data);
        else to(State::comment, false);
        break;
      case State::comment:
        if (eof) return more;
        to(c == '<' ? State::lt : c == '-' ? State::end_dash : State::comment);
        break;
      case State::lt:
        if (c == '!') to(State::lt_bang);
        else if (c == '<') ++i;
        else to(State::comment, false);
        break;
      case State::lt_bang:
        if (c == '-') to(State::lt_bang_dash);
        else to(State::comment, false);
        break;
      case State::lt_bang_dash:
        if (c == '-') to(State::lt_bang_dash_dash);
        else to(State::end_dash, false);
        break;
      case State::lt_bang_dash_dash:
        to(State::end, false);
        break;
      case State::end_dash:
        if (eof) return more;
        if (c == '-') to(State::end);
        else to(State::comment, false);
        break;
      case State::end:
        if (eof) return more;
        if (c == '>') to(State::data);
        else if (c == '!') to(State::end_bang);
        else if (c == '-') ++i;
        else to(State::comment, false);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  bool more = false;
  const std::string_view got = leading_doctype(page, &more);
  const Answer want = tokenize(page);
  if (got != want.doctype) fuzz::finding("another doctype than the tokenizer's");
  if (!got.empty() && got.data() != want.doctype.data()) fuzz::finding("the doctype at another place");
  if (more != want.more) fuzz::finding("another answer on whether text behind could change it");
  return 0;
}
