// The restore on any bytes: it never goes wrong in memory, and what it
// gives back is a page that encrypts and restores to itself.
#include <algorithm>

#include "core/ascii.h"
#include "core/error.h"
#include "core/restore.h"
#include "fuzz_support.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: the ANSI code page and whether pages name their own.
  const CodePage& ansi = fuzz::ansi_of(data[0]);
  const CodePageSource source = data[0] & 0x80 ? CodePageSource{} : fuzz::look_up;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  Restored r;
  try {
    r = restore_page(file, ansi, source);
  } catch (const Error&) {
    return 0;
  }
  std::string again;
  int pieces = 0;
  if (!fuzz::encrypt_file(r.text, r.mode, ansi, source, again, pieces)) fuzz::finding("restored a UTF-16 page");
  if (pieces != r.pieces) fuzz::finding("the restored page encrypts to another number of pieces");
  // A charset declaration kept in front of a whole page told the first
  // restore how far the page's first bytes reached; the encryption here does
  // not keep it.
  std::string_view front = file.substr(file.substr(0, 3) == utf8_mark && source ? 3 : 0);
  if (starts_lowered(front, "<!doctype")) front.remove_prefix(std::min(front.size(), front.find('>') + 3));
  const bool told_more = r.mode == Mode::whole_page && starts_lowered(front, "<meta");
  try {
    if (restore_page(again, ansi, source).text != r.text) fuzz::finding("restoring it again gives other bytes");
  } catch (const Error& e) {
    if (!told_more) fuzz::finding("its own encryption is refused");
  }
  return 0;
}
