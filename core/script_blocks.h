#pragma once
// The script blocks that script-only mode takes when it takes every inline
// classic script, found as a browser's tokenizer finds them.
#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvex {

// page[begin, end) runs from the "<" of a start tag through the ">" of its
// end tag.
struct ScriptBlock {
  std::size_t begin = 0, end = 0;
};

// In page order: every script element that a browser runs as a classic
// script from its own text (no src; a type, or a language with "text/" in
// front, that is empty or a JavaScript MIME type), and every block that the
// default rule takes (its start tag begins "<script language="). Passed
// over, as the tokenizer reads them: comments, attribute values, the text of
// style, title, textarea, xmp, iframe, noembed, noframes and noscript (which
// is text while scripts run), everything inside template, svg and math
// (scripts there run later or in another way, where a document.write would
// wipe the page), and a block whose end tag is missing.
std::vector<ScriptBlock> classic_script_blocks(std::string_view page);

// Behind the comment that starts at `at` ("<!--"), as the tokenizer ends it
// ("-->", "--!>", and "<!-->" and "<!--->" at once); npos when it does not.
std::size_t comment_end(std::string_view page, std::size_t at);

// Whether a browser runs a script whose type attribute (when has_type) or
// language attribute (when has_language) is given as a classic script.
bool runs_as_classic_script(bool has_type, std::string_view type, bool has_language,
                            std::string_view language);

}  // namespace quorvex
