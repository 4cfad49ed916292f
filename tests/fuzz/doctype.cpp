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
  State st = State::data;
  std::size_t start = 0;  // of the doctype
  std::size_t i = 0;
  // The states that reconsume go round without moving on.
  while (true) {
    const bool eof = i >= s.size();
    const char c = eof ? '\0' : s[i];
    switch (st) {
      case State::data:
        if (eof) return {{}, true};
        if (c == '<') {
          start = i;
          st = State::tag_open;
        } else if (!blank(c)) {
          return {};  // a character token: content
        }
        ++i;
        break;
      case State::tag_open:
        if (eof) return {{}, true};
        if (c == '!') {
          st = State::markup;
          ++i;
        } else if (c == '/') {
          st = State::end_tag_open;
          ++i;
        } else if (c == '?') {
          st = State::bogus;  // reconsumed: the "?" is the comment's
        } else {
          return {};  // a start tag, or "<" as text
        }
        break;
      case State::end_tag_open:
        if (eof) return {{}, true};
        if (alpha(c)) return {};
        if (c == '>') {
          st = State::data;  // no token at all
          ++i;
        } else {
          st = State::bogus;
        }
        break;
      case State::markup: {
        const std::string_view rest = s.substr(i);
        auto could_be = [&](std::string_view word, bool any_case) {
          for (std::size_t k = 0; k < rest.size() && k < word.size(); ++k)
            if ((any_case ? lower(rest[k]) : rest[k]) != word[k]) return false;
          return true;
        };
        if (rest.size() < 7 && (could_be("--", false) || could_be("doctype", true) || could_be("[CDATA[", false)) &&
            !(rest.size() >= 2 && rest.substr(0, 2) == "--"))
          return {{}, true};  // what follows decides
        if (rest.substr(0, 2) == "--") {
          i += 2;
          st = State::comment_start;
        } else if (could_be("doctype", true)) {
          i += 7;
          st = State::doctype;
        } else {
          st = State::bogus;  // "[CDATA[" too, outside foreign content
        }
        break;
      }
      case State::bogus:
        if (eof) return {{}, true};
        if (c == '>') st = State::data;
        ++i;
        break;
      case State::doctype:
        if (eof) return {{}, true};
        if (c == '>') return {s.substr(start, i + 1 - start), false};
        ++i;
        break;
      case State::comment_start:
        if (eof) return {{}, true};
        if (c == '-') {
          st = State::comment_start_dash;
          ++i;
        } else if (c == '>') {
          st = State::data;
          ++i;
        } else {
          st = State::comment;
        }
        break;
      case State::comment_start_dash:
        if (eof) return {{}, true};
        if (c == '-') {
          st = State::end;
          ++i;
        } else if (c == '>') {
          st = State::data;
          ++i;
        } else {
          st = State::comment;
        }
        break;
      case State::comment:
        if (eof) return {{}, true};
        if (c == '<') st = State::lt;
        else if (c == '-') st = State::end_dash;
        ++i;
        break;
      case State::lt:
        if (c == '!') {
          st = State::lt_bang;
          ++i;
        } else if (c == '<') {
          ++i;
        } else {
          st = State::comment;
        }
        break;
      case State::lt_bang:
        if (c == '-') {
          st = State::lt_bang_dash;
          ++i;
        } else {
          st = State::comment;
        }
        break;
      case State::lt_bang_dash:
        if (c == '-') {
          st = State::lt_bang_dash_dash;
          ++i;
        } else {
          st = State::end_dash;
        }
        break;
      case State::lt_bang_dash_dash:
        st = State::end;
        break;
      case State::end_dash:
        if (eof) return {{}, true};
        if (c == '-') {
          st = State::end;
          ++i;
        } else {
          st = State::comment;
        }
        break;
      case State::end:
        if (eof) return {{}, true};
        if (c == '>') st = State::data;
        else if (c == '!') st = State::end_bang;
        else if (c != '-') {
          st = State::comment;
          break;
        }
        ++i;
        break;
      case State::end_bang:
        if (eof) return {{}, true};
        if (c == '-') {
          st = State::end_dash;
          ++i;
        } else if (c == '>') {
          st = State::data;
          ++i;
        } else {
          st = State::comment;
        }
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
