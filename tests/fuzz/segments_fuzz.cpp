// A big whole page made a segment at a time against the same page made from
// its page text, over any bytes: the segments' one pass (ASCII escaped from
// the bytes, the runs of other bytes cut where the page text allows) must
// give every byte the page text path gives.
//   input: code page, segment size and vector path, then the file's bytes
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "core/vector_path.h"
#include "platform/platform.h"

namespace {

const quorvex::CodePage* code_page(unsigned id) {
  static std::map<unsigned, std::unique_ptr<quorvex::CodePage>> cache;
  std::unique_ptr<quorvex::CodePage>& slot = cache[id];
  if (!slot) slot = quorvex::platform::code_page(id);
  return slot.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvex;
  if (size < 3) return 0;
  static const unsigned ids[] = {936, 932, 949, 950, 1252, 1251, cp_utf8};
  const CodePage* cp = code_page(ids[data[0] % std::size(ids)]);
  if (!cp) return 0;
  // Small segments, so that short inputs are cut into many.
  const std::size_t segment = 16 + data[1] % 240;
  force_vector_path(static_cast<VectorPath>(data[2] % 3));
  const std::string_view file(reinterpret_cast<const char*>(data + 3), size - 3);

  FileSegments segments;
  if (!cut_into_segments(file, *cp, segments, segment)) return 0;
  std::string made;
  encrypt_segments_to(segments, *cp, {}, "", [&](std::string_view s) { made += s; });
  std::string expected;
  encrypt_page_to(page_text(file), Mode::whole_page, *cp, {}, "", [&](std::string_view s) { expected += s; });
  if (made != expected) __builtin_trap();
  return 0;
}
