#pragma once
// The page transform: the whole page, the body, or each "<script language="
// block (or each inline script) becomes one escaped string in a script that
// writes it back.
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"
#include "page_format.h"

namespace quorvex {

class CodePage;

// all_scripts: script-only mode that also takes every inline classic
// script (classic_script_blocks), not only "<script language=" blocks.
enum class Mode { whole_page, script_only, body_only, all_scripts };
Mode mode_of(bool script_only, bool body_only, bool all_scripts = false);

struct Encrypted {
  std::string text;
  int pieces = 0;  // escaped pieces; 0 means the page came back unchanged
};

// Page text in, text to write out, after the bytes of lead (a byte-order
// mark), so that the file is written from one buffer. Each escaped piece is
// widened with cp. Whole-page output carries declaration (the page's
// charset_declaration) in front of the wrapper.
Encrypted encrypt_page(std::string_view page, Mode mode, const CodePage& cp,
                       const Progress& progress = {}, std::string_view lead = {},
                       std::string_view declaration = {});

// Takes the text of a page as it is made, in order. Between calls it may
// throw (a full disk): the transform has no state to undo.
using TextSink = std::function<void(std::string_view)>;

// The pieces handed to a sink are at most this long, unless a plain part of
// the page is longer, so a big page never holds its whole output in memory.
inline constexpr std::size_t sink_buffer = 1 << 20;

// The same text as encrypt_page, handed to sink through a buffer of
// sink_buffer bytes; returns the number of escaped pieces.
int encrypt_page_to(std::string_view page, Mode mode, const CodePage& cp, const Progress& progress,
                    std::string_view lead, const TextSink& sink, std::string_view declaration = {});

// A big page in whole-page mode made from its file's bytes, a segment at a
// time on several threads, while the output is written: no copy of its page
// text is made. Each segment ends between two characters, so it widens on
// its own as it would inside the whole text.
struct FileSegments {
  std::string_view file;  // the page's bytes behind any byte-order mark
  // Or, for a page that is not held in memory, its size and a read of
  // bytes [from, to) into room, which throws the read's error: each
  // segment's bytes are read as it is taken up.
  std::size_t size = 0;
  std::function<void(std::size_t from, std::size_t to, char* room)> read;
  std::vector<std::size_t> ends;
  std::string doctype;  // of the page text, as leading_doctype gives it
  std::string declaration;  // the caller's: charset_declaration of the file
  // While the file is still being read: waits until its first n bytes are
  // in, and throws the read's error. ends then holds the first segment's
  // end only, and the others are found as the bytes come.
  std::function<void(std::size_t n)> await;
  std::size_t segment = 0;
};
inline constexpr std::size_t default_segment = 256 << 10;

// False, and nothing to do with segments, for a page below four segments, a
// code page whose characters cannot be told apart without reading from the
// start, or a page whose first segment holds a Ctrl-Z or does not tell the
// doctype: such pages get their page text first. With await, file is the
// view of bytes still arriving, and only those of the first segment are
// looked at.
bool cut_into_segments(std::string_view file, const CodePage& cp, FileSegments& out,
                       std::size_t segment = default_segment,
                       std::function<void(std::size_t)> await = {});
// The same for a page of `size` bytes read as the segments need them.
bool cut_into_segments(std::size_t size, std::function<void(std::size_t, std::size_t, char*)> read,
                       const CodePage& cp, FileSegments& out, std::size_t segment = default_segment);
// Thrown by encrypt_segments_to over arriving bytes that meet a long stretch
// without a place to cut: the page needs its page text after all, and what
// went to the sink is void.
struct NoPlaceToCut : std::exception {
  const char* what() const noexcept override { return "no place to cut the page"; }
};
// The whole-page output of page_text(file), as encrypt_page_to gives it.
int encrypt_segments_to(const FileSegments& segments, const CodePage& cp, const Progress& progress,
                        std::string_view lead, const TextSink& sink);

// The page's own doctype declaration, as it stands in the page text, when it
// comes before the first element (behind blanks, comments and an XML
// declaration only); empty otherwise. Whole-page output starts with it so
// that a standards-mode page stays in standards mode: a doctype that
// document.write hands to the parser is ignored.
// needs_more: the answer may change with text behind page (page is the
// start of a longer text).
std::string_view leading_doctype(std::string_view page, bool* needs_more = nullptr);


inline std::string encrypttext(std::string_view page, bool script_only, bool body_only,
                               const CodePage& cp, const Progress& progress = {}) {
  return encrypt_page(page, mode_of(script_only, body_only), cp, progress).text;
}

}  // namespace quorvex
