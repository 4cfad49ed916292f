#pragma once
// The way back from an encrypted page: each escaped string of our script
// wrapper unescaped and narrowed to bytes in the charset it was widened from,
// everything the transform added taken away.
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/error.h"
#include "core/escape.h"
#include "core/transform.h"

namespace quorvex {

// The mode a file was encrypted in, read from where its strings cut the page.
struct OutputMode {
  Mode mode = Mode::whole_page;
  // Script-only mode's blocks are also every inline script's: either mode
  // made this file (mode says script_only).
  bool all_scripts_alike = false;
  bool made_in(Mode m) const { return m == mode || (all_scripts_alike && m == Mode::all_scripts); }
};

struct Restored : OutputMode {
  // The file to write: the page text the encryption read, every line ending
  // in CR LF, behind the UTF-8 byte-order mark when the page had one.
  // Encrypting it gives the file that was restored (in the form the
  // encryption writes today).
  std::string text;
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

// A file of ours whose charset alone keeps it from coming back exactly: the
// run may have chosen one of several that give other bytes, or the restored
// file would be read in another. mode: the one it was encrypted in.
class CharsetNotCertain : public Error {
 public:
  CharsetNotCertain(std::string message, OutputMode mode) : Error(std::move(message)), mode(mode) {}
  OutputMode mode;
};

// file: the bytes of an encrypted file. The charset is the one the run chose
// (code_page_for empty: every page in ansi), found by the run's own rule for
// every file the page text can have come from; the mode is read from the
// file. A file the restore cannot give back exactly throws Error with the
// reason: NothingToRestore when it holds no wrapper of ours at all,
// CharsetNotCertain when only the charset is in doubt.
// Progress counts bytes of escaped text; the pump runs between blocks.
Restored restore_page(std::string_view file, const CodePage& ansi,
                      const CodePageSource& code_page_for, const Progress& progress = {});

// head: the first bytes of a file. False when the restore reads no file
// that begins with them as a whole page (so that no whole-page encryption
// of ours can be passed over as one), true when it may.
bool may_restore_as_whole_page(std::string_view head, const CodePageSource& code_page_for);

}  // namespace quorvex
