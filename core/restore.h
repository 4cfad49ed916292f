#pragma once
// The way back from an encrypted page: each escaped string of our script
// wrapper unescaped and narrowed to bytes in the charset it was widened from,
// everything the transform added taken away.
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/escape.h"
#include "core/globe.h"
#include "core/transform.h"

namespace quorvex {

class CodePage;

struct Restored {
  // The file to write: the page text the encryption started from without
  // its leading CR LF, behind the UTF-8 byte-order mark when the page had one.
  std::string text;
  Mode mode = Mode::whole_page;
  int pieces = 0;          // wrappers undone
  unsigned code_page = 0;  // the one the strings were narrowed to
};

// A file without a single wrapper of ours: nothing was hidden in it (a
// plain page, or one that its mode found nothing to encrypt in). One with a
// wrapper that is cut short or malformed is an Error of its own.
class NothingToRestore : public Error {
 public:
  NothingToRestore() : Error(std::string(msg::not_encrypted)) {}
};

// file: the bytes of an encrypted file. The charset is found as the run finds
// it (code_page_for empty: every page in ansi). The mode is read from the file.
// A file that is not an encrypted page of ours throws Error with the text to
// show, NothingToRestore when no wrapper of ours is there at all. Progress
// counts bytes of escaped text; the pump runs between blocks.
Restored restore_page(std::string_view file, const CodePage& ansi,
                      const CodePageSource& code_page_for, const Progress& progress = {});

}  // namespace quorvex
