#pragma once
// Reads the BMP and ICO files of assets/ as Windows would lay them out, so the
// tests can look at their pixels on any platform. Only what those files use:
// uncompressed 1, 8 and 24 bits a pixel, bottom-up rows.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace quorvex_test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Dib {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<Rgb> palette;
  std::vector<int> index;     // palette index per pixel, top-down (paletted only)
  std::vector<Rgb> pixels;    // colour per pixel, top-down
  std::vector<bool> and_mask; // icons: true = transparent, top-down

  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool transparent(int x, int y) const { return and_mask[static_cast<std::size_t>(y) * width + x]; }
};

namespace detail {

inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("file cut short");
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("file cut short");
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::size_t stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// A BITMAPINFOHEADER at `at`, its palette behind it, its rows at `bits_at`
// (0: right behind the palette). rows_of_image < height for icons, whose
// height counts the AND mask too.
inline Dib read_dib(std::span<const std::uint8_t> b, std::size_t at, std::size_t bits_at, bool icon) {
  if (u32(b, at) != 40) throw std::runtime_error("not a BITMAPINFOHEADER");
  Dib d;
  d.width = static_cast<int>(u32(b, at + 4));
  int rows = static_cast<int>(u32(b, at + 8));
  d.bits = u16(b, at + 14);
  if (u32(b, at + 16) != 0) throw std::runtime_error("compressed");
  if (rows <= 0) throw std::runtime_error("not bottom-up");
  d.height = icon ? rows / 2 : rows;
  std::uint32_t colours = u32(b, at + 32);
  if (colours == 0 && d.bits <= 8) colours = 1u << d.bits;
  std::size_t p = at + 40;
  for (std::uint32_t i = 0; i < colours; ++i, p += 4) {
    if (p + 4 > b.size()) throw std::runtime_error("palette cut short");
    d.palette.push_back({b[p + 2], b[p + 1], b[p]});
  }
  if (bits_at == 0) bits_at = p;
  const std::size_t n = static_cast<std::size_t>(d.width) * d.height;
  d.pixels.resize(n);
  if (d.bits <= 8) d.index.resize(n);
  const std::size_t s = stride(d.width, d.bits);
  if (bits_at + s * d.height > b.size()) throw std::runtime_error("pixels cut short");
  for (int y = 0; y < d.height; ++y) {
    const std::uint8_t* row = b.data() + bits_at + s * (d.height - 1 - y);
    for (int x = 0; x < d.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * d.width + x;
      if (d.bits == 24) {
        d.pixels[i] = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
        continue;
      }
      int v;
      if (d.bits == 8) v = row[x];
      else if (d.bits == 1) v = (row[x / 8] >> (7 - x % 8)) & 1;
      else throw std::runtime_error("unexpected depth");
      if (static_cast<std::size_t>(v) >= d.palette.size()) throw std::runtime_error("index past the palette");
      d.index[i] = v;
      d.pixels[i] = d.palette[v];
    }
  }
  if (icon) {
    const std::size_t mask_at = bits_at + s * d.height;
    const std::size_t ms = stride(d.width, 1);
    if (mask_at + ms * d.height > b.size()) throw std::runtime_error("mask cut short");
    d.and_mask.resize(n);
    for (int y = 0; y < d.height; ++y) {
      const std::uint8_t* row = b.data() + mask_at + ms * (d.height - 1 - y);
      for (int x = 0; x < d.width; ++x)
        d.and_mask[static_cast<std::size_t>(y) * d.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
  }
  return d;
}

}  // namespace detail

inline Dib read_bmp(std::span<const std::uint8_t> b) {
  if (b.size() < 14 || b[0] != 'B' || b[1] != 'M') throw std::runtime_error("not a BMP");
  return detail::read_dib(b, 14, detail::u32(b, 10), false);
}

// The icon file's images, each with its AND mask.
inline std::vector<Dib> read_ico(std::span<const std::uint8_t> b) {
  if (detail::u16(b, 0) != 0 || detail::u16(b, 2) != 1) throw std::runtime_error("not an ICO");
  std::vector<Dib> images;
  for (int i = 0; i < detail::u16(b, 4); ++i) {
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    images.push_back(detail::read_dib(b, detail::u32(b, entry + 12), 0, true));
  }
  return images;
}

}  // namespace quorvex_test
