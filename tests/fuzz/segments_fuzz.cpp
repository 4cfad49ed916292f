// A big whole page made a segment at a time against the same page made from
// its page text, over any bytes: the segments' one pass (ASCII escaped from
// the bytes, the runs of other bytes cut where the page text allows) must
// give every byte the page text path gives, also while the bytes arrive
// and when each segment's bytes are read as it is taken up.
//   input: code page, segment size and vector path, then the file's bytes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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

  std::string expected;
  auto page_text_path = [&]() -> const std::string& {
    if (expected.empty())
      encrypt_page_to(page_text(file), Mode::whole_page, *cp, {}, "", [&](std::string_view s) { expected += s; });
    return expected;
  };
  FileSegments segments;
  const bool cut = cut_into_segments(file, *cp, segments, segment);
  if (cut) {
    std::string made;
    encrypt_segments_to(segments, *cp, {}, "", [&](std::string_view s) { made += s; });
    if (made != page_text_path()) __builtin_trap();
  }

  // The same while the bytes arrive, a piece at a time as they are waited
  // for: what has not come yet is no byte of the page.
  std::string bytes(file.size(), '\x1F');
  std::size_t in = 0;
  const std::size_t piece = 1 + data[2] / 3 % 61;
  std::mutex m;
  auto await = [&](std::size_t n) {
    std::lock_guard<std::mutex> lock(m);
    n = std::min(file.size(), (n + piece - 1) / piece * piece);
    if (n > in) {
      std::memcpy(&bytes[in], file.data() + in, n - in);
      in = n;
    }
  };
  // Found a segment at a time, the ends are the same ones: a lazy cut
  // fails only where the whole one does, and may pass a text's end that
  // the whole one, cutting behind it too, cannot.
  auto lazily = [&](FileSegments& lazy, bool lazy_cut) {
    if (cut && !lazy_cut) __builtin_trap();  // the first segment decides alike
    if (!lazy_cut) return;
    std::string made;
    try {
      encrypt_segments_to(lazy, *cp, {}, "", [&](std::string_view s) { made += s; });
    } catch (const NoPlaceToCut&) {
      if (cut) __builtin_trap();
      return;
    }
    if (made != page_text_path()) __builtin_trap();
  };
  FileSegments arriving;
  lazily(arriving, cut_into_segments(bytes, *cp, arriving, segment, await));

  // The same with each segment's bytes read as it is taken up, into room
  // of the segments' own.
  auto read = [&](std::size_t from, std::size_t to, char* room) {
    if (from > to || to > file.size()) __builtin_trap();
    std::memcpy(room, file.data() + from, to - from);
  };
  FileSegments read_ones;
  lazily(read_ones, cut_into_segments(file.size(), read, *cp, read_ones, segment));
  return 0;
}
