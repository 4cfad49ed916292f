// Encrypt, restore, encrypt again over any page, mode and code page, with
// and without the charset look-up: the second encryption gives the first
// one's bytes, and a page whose bytes its charset holds, with no doubt
// about that charset, comes back as the file it was.
#include <algorithm>

#include "core/ascii.h"
#include "core/charset.h"
#include "core/error.h"
#include "core/narrow.h"
#include "core/restore.h"
#include "fuzz_support.h"

using namespace quorvex;

namespace {

// Every byte of the page text comes back from its widening: no byte the
// charset lacks, none of two that widen alike.
bool clean(std::string_view text, const CodePage& cp) {
  const Narrowing& n = narrowing_of(cp);
  std::string back;
  const std::u16string wide = widen_all(cp, text);
  std::string escaped = escapestr(wide);
  return narrow_escaped(back, escaped, n).held && back == text;
}

bool lone_cr(std::string_view file) {
  for (std::size_t i = 0; i < file.size(); ++i)
    if (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] != '\n')) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const CodePage& ansi = fuzz::ansi_of(data[0]);
  const Mode mode = fuzz::mode_of_byte(data[0] / 5);
  const CodePageSource source = data[0] / 20 % 2 ? CodePageSource{} : fuzz::look_up;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string encrypted;
  int pieces = 0;
  if (!fuzz::encrypt_file(file, mode, ansi, source, encrypted, pieces)) return 0;

  const PageCodePage charset = choose_code_page(file, ansi, source);
  const std::string text = page_text(file.substr(charset.bom));
  // The charset is beyond doubt where no <meta> may stand among the first
  // 1024 bytes whatever the line ends, and no lone CR or Ctrl-Z line
  // hides what the file held there.
  const bool certain = charset.bom || !source ||
                       (find_lowered(file.substr(0, 2 * 1024 + 2), "<meta") == std::string_view::npos &&
                        find_lowered(text.substr(0, 4 * 1024 + 2), "<meta") == std::string_view::npos &&
                        file.find('\r') == std::string_view::npos && file.find('\x1A') == std::string_view::npos);
  std::string expected(file.substr(0, charset.bom));
  if (!text.empty()) expected += text.substr(2) + "\r\n";
  // A line that begins with Ctrl-Z (lone CRs stood in front of it) cannot
  // be written back with CR LF line ends; a declaration that a whole page
  // keeps in front must stay among the first 1024 bytes with them, also
  // where pages are read as ANSI whatever they declare.
  const bool exact = certain && clean(text, *charset.cp) && text.find("\r\n\x1A") == std::string::npos &&
                     (mode != Mode::whole_page || charset_declaration(expected) == charset_declaration(file));

  Restored r;
  try {
    r = restore_page(encrypted, ansi, source);
  } catch (const Error& e) {
    if (pieces == 0) return 0;  // nothing hidden: nothing to undo
    if (exact) fuzz::finding("a page without doubt or foreign bytes is refused");
    return 0;
  }
  if (pieces == 0) fuzz::finding("a page with nothing hidden restored");
  // Restored means every possible original gave these bytes, and the real
  // one is among them where no lone CR or Ctrl-Z line hid what it held.
  const bool hidden = std::any_of(file.begin(), file.end(), [&](char c) { return c == '\x1A'; }) ||
                      lone_cr(file);
  const bool faithful = !hidden && clean(text, *charset.cp);
  // A byte the charset lacks takes the ASCII byte behind it along: where
  // that was a quote or a "<" of a script's tags, the page comes back as
  // the script-only output the file also is.
  const Mode read_as = faithful ? mode : r.mode;
  std::string again;
  int again_pieces = 0;
  if (!fuzz::encrypt_file(r.text, read_as, ansi, source, again, again_pieces))
    fuzz::finding("the restored page is refused");
  // A byte the charset lacks in front of the "<" of "<!--" takes it along:
  // a declaration in the comment comes to light, and is kept in front. The
  // restore cannot tell that file from one made before declarations were.
  const bool declaration_came_to_light =
      !faithful && charset_declaration(file).empty() && !charset_declaration(r.text).empty();
  if (again != encrypted && !declaration_came_to_light)
    fuzz::finding("encrypting the restored page gives other bytes");
  if ((faithful && !r.made_in(mode)) || r.pieces != pieces) fuzz::finding("another mode or number of pieces");
  if (faithful && r.text != expected) fuzz::finding("restored with other bytes");
  return 0;
}
