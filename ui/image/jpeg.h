#pragma once
// JPEG decoding for the banner, with libjpeg. Portable: no Windows header.
#include <cstdint>
#include <span>
#include <vector>

namespace quorvex {

// Rows top-down, four bytes a pixel in the order blue, green, red, alpha
// (alpha always 255): the layout of a 32-bit DIB with a negative height, so
// StretchDIBits can draw it as it is.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;

  bool empty() const { return bgra.empty(); }
};

// Decodes a baseline or progressive JPEG in grey, YCbCr or RGB. Anything the
// library reports, errors and warnings alike (a file cut short, corrupt data,
// an unsupported colour space), gives an empty picture: a damaged banner is
// left blank rather than shown half grey. Never throws.
Picture decode_jpeg(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace quorvex
