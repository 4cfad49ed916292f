#pragma once
// Whether a file is already what an encryption of ours made, so that the
// console does not encrypt a page twice.
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/globe.h"
#include "core/transform.h"

namespace quorvex {

class CodePage;

// file: a file's bytes. True when the restore reads it as an output of ours
// in mode; ansi and code_page_for as the run has them.
bool is_own_output(std::string_view file, Mode mode, const CodePage& ansi,
                   const CodePageSource& code_page_for);

// The same for the file at path as it is now; false when it cannot be read.
bool now_own_output(Files& files, const std::string& path, Mode mode, const CodePage& ansi,
                    const CodePageSource& code_page_for);

}  // namespace quorvex
