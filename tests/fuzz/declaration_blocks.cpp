// The charset declaration a whole page keeps in front, and the blocks that
// script-only mode takes with every inline script, on any bytes.
#include "core/ascii.h"
#include "core/charset.h"
#include "core/script_blocks.h"
#include "fuzz_support.h"

using namespace quorvex;

namespace {

// An empty declaration ends the check early, so d.back() below never runs on an empty string.
void check_declaration(std::string_view file) {
  const std::string d = charset_declaration(file);
  if (d.empty()) return;
  if (!starts_lowered(d, "<meta") || d.back() != '>') fuzz::finding("the declaration is no <meta> element");
  // Both tests together let line breaks through only as CR LF pairs, including at either end of
  // the string.
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] == '\r' && (i + 1 == d.size() || d[i + 1] != '\n')) fuzz::finding("a lone CR in the declaration");
    if (d[i] == '\n' && (i == 0 || d[i - 1] != '\r')) fuzz::finding("a lone LF in the declaration");
  }
  // A UTF-8 byte order mark is three bytes long and is cut off before page_text sees the file.
  const std::size_t bom = file.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (page_text(file.substr(bom)).find(d) == std::string::npos)
    fuzz::finding("the declaration does not stand in the page text");
}

// Carries the end of the previous block in last, so blocks may touch but not overlap or run
// backwards.
void check_blocks(std::string_view page) {
  std::size_t last = 0;
  for (const ScriptBlock& b : classic_script_blocks(page)) {
    if (b.begin < last || b.end <= b.begin || b.end > page.size()) fuzz::finding("blocks out of order or outside the page");
    const std::string_view block = page.substr(b.begin, b.end - b.begin);
    if (!starts_lowered(block, "<script") || block.back() != '>') fuzz::finding("a block is no script element");
    // Its end tag may hold anything up to its ">", "</" too.
    bool closed = false;
    // Starts at 7, just behind the opening "<script". A "</" that fails the test, such as one
    // inside a script string, only moves the search one character on.
    for (std::size_t at = block.find("</", 7); at != std::string_view::npos && !closed; at = block.find("</", at + 1)) {
      // "</script" is 8 characters, so at + 8 is the one behind the name. With "</scripts>" that
      // is "s", which does not count as an end tag; neither does the '\0' used when the block
      // stops there.
      const char after = at + 8 < block.size() ? block[at + 8] : '\0';
      closed = starts_lowered(block.substr(at), "</script") &&
               (after == ' ' || after == '\t' || after == '\n' || after == '\f' || after == '\r' || after == '/' || after == '>');
    }
    if (!closed) fuzz::finding("a block holds no end tag");
    last = b.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_declaration(bytes);
  check_blocks(bytes);
  return 0;
}
