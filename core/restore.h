#pragma once
// The way back from an encrypted page: each escaped string of our script
// wrapper unescaped and narrowed to bytes in the charset it was widened from,
// everything the transform added taken away.
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/error.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/transform.h"

namespace quorvex {

struct Restored {
  // The file to write: the page text the encryption read, every line ending
  // in CR LF, behind the UTF-8 byte-order mark when the page had one.
  // Encrypting it gives the file that was restored (in the form the
  // encryption writes today).
  std::string text;
  Mode mode = Mode::whole_page;
  int pieces = 0;          // wrappers undone
  unsigned code_page = 0;  // the one the strings were narrowed to
};

// A file without a single wrapper of ours: nothing was hidden in it (a
// plain page, or one that its mode found nothing to encrypt in). One with a
// wrapper that cannot be given back is an Error of its own.
class NothingToRestore : public Error {
 public:
  NothingToRestore() : Error(std::string(msg::not_encrypted)) {}
};

// file: the bytes of an encrypted file. The charset is the one the run chose
// (code_page_for empty: every page in ansi), found by the run's own rule for
// every file the page text can have come from; the mode is read from the
// file. A file the restore cannot give back exactly throws Error with the
// reason, NothingToRestore when it holds no wrapper of ours at all.
// Progress counts bytes of escaped text; the pump runs between blocks.
Restored restore_page(std::string_view file, const CodePage& ansi,
                      const CodePageSource& code_page_for, const Progress& progress = {});

// The work of one row of a restore, without the run's bookkeeping, so that
// it can be given to a worker: the encrypted source read and turned back
// (restore_page), a copy of it made at source.bak when backup is asked, then
// the page written to target (made with its folder) through write_replacing.
// A file that is not ours throws Error before anything is copied or written.
// ansi and code_page_for as in RunContext; names as its file_names (or ansi).
// Returns the number of wrappers undone: 0 for a file without any, which is
// left as it was, and written unchanged to a target elsewhere.
int restore_file(Files& files, const CodePage& ansi, const CodePage& names,
                 const CodePageSource& code_page_for, const std::string& source,
                 const std::string& target, bool backup, const Progress& progress = {},
                 const WaitFor& wait_for = {});

}  // namespace quorvex
