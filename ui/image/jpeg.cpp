#include "ui/image/jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>

#include <jpeglib.h>

#ifndef JCS_EXTENSIONS
#error "libjpeg-turbo's extended colour spaces are needed (JCS_EXT_BGRA)"
#endif

namespace quorvex {
namespace {

// libjpeg reports failures through error_exit and expects it not to return;
// we leave through longjmp back into decode_rows.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

extern "C" void leave_decoder(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Level -1 is a warning about damaged data (a file cut short gets grey rows
// filled in); treat it as the failure it is. Trace messages are ignored.
extern "C" void on_message(j_common_ptr info, int level) {
  if (level < 0) leave_decoder(info);
}

extern "C" void print_nothing(j_common_ptr) {}

// A forged header can claim 65500 x 65500 pixels; memory is reserved only up to
// this much and beyond it grows with the rows actually decoded, so a short
// file fails before it costs gigabytes.
constexpr std::size_t reserve_limit = std::size_t{64} << 20;

// Everything that libjpeg's longjmp can cross lives in the caller, so no
// object of this frame is left half-changed when it lands here.
bool decode_rows(jpeg_decompress_struct& info, ErrorTrap& trap, std::span<const std::uint8_t> bytes,
                 Picture& out) {
  if (setjmp(trap.jump) != 0) return false;

  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);

  const std::uint64_t stride = std::uint64_t{info.output_width} * 4;
  const std::uint64_t total = stride * info.output_height;
  if (info.output_components != 4 || total == 0 || total > out.bgra.max_size()) return false;
  try {
    out.bgra.reserve(static_cast<std::size_t>(total < reserve_limit ? total : reserve_limit));
    while (info.output_scanline < info.output_height) {
      const std::size_t at = out.bgra.size();
      out.bgra.resize(at + static_cast<std::size_t>(stride));
      JSAMPROW row = out.bgra.data() + at;
      if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    }
  } catch (const std::exception&) {
    return false;  // out of memory: no picture rather than no program
  }
  jpeg_finish_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  return true;
}

}  // namespace

Picture decode_jpeg(std::span<const std::uint8_t> bytes) noexcept {
  // libjpeg measures its input in unsigned long, 32 bits on Windows.
  if (bytes.empty() || bytes.size() > std::numeric_limits<unsigned long>::max()) return {};

  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = leave_decoder;
  trap.manager.emit_message = on_message;
  trap.manager.output_message = print_nothing;

  Picture picture;
  const bool ok = decode_rows(info, trap, bytes, picture);
  jpeg_destroy_decompress(&info);
  if (!ok) return {};
  return picture;
}

}  // namespace quorvex
