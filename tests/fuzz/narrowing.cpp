// Narrowing against widening: whatever bytes a page holds, each unit their
// widening gives has bytes in the code page, and those widen to it again.
#include "core/error.h"
#include "core/escape.h"
#include "core/narrow.h"
#include "fuzz_support.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr unsigned ids[] = {936, 950, 932, 949, 874, 1250, 1251, 1252, 1253,
                                     1254, 1255, 1256, 1257, 1258, 65001, 54936};
  const CodePage* cp = platform::shared_code_page(ids[data[0] % 16]);
  if (!cp) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::u16string wide = widen_all(*cp, bytes);
  std::string back;
  try {
    if (!narrow_escaped(back, escapestr(wide), narrowing_of(*cp)).held) fuzz::finding("a widened unit has no bytes");
  } catch (const Error&) {
    fuzz::finding("the escape of a widening is refused");
  }
  if (widen_all(*cp, back) != wide) fuzz::finding("the bytes widen to other units");
  return 0;
}
