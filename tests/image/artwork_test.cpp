// Pixel facts of the committed artwork that the window relies on: sizes and
// depths, one-bit masks that cover the figures, glyph grounds that are only
// ground, and the subject of each list image in its slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_file.h"
#include "fixtures.h"

namespace {

using quorvex_test::Dib;
using quorvex_test::fixture;
using quorvex_test::read_bmp;
using quorvex_test::read_ico;
using quorvex_test::Rgb;

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb magenta{255, 0, 255};
constexpr Rgb light_grey{192, 192, 192};

// How far a colour is from grey: 0 when the three channels are equal, 110 for 200,180,90.
int spread(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// Holds the channel sums while a figure is scanned, and the averages once they are divided by its
// pixel count.
struct Mean {
  double r = 0, g = 0, b = 0;
};

// Ground pixels that no path of ground pixels links to the picture's edge:
// holes the transparent colour would punch into a figure.
int enclosed_ground(const Dib& d, int x0, int width, Rgb ground) {
  // Positions here are relative to the strip that starts at x0, which is added when a pixel is
  // read. The fill thus cannot leak into a neighbouring image of the same file.
  std::vector<char> seen(static_cast<std::size_t>(width) * d.height, 0);
  std::vector<std::pair<int, int>> todo;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= d.height) return;
    char& s = seen[static_cast<std::size_t>(y) * width + x];
    if (s || !(d.at(x0 + x, y) == ground)) return;
    // A pixel is marked when it is queued, not when it is taken out, so it enters the list once at
    // most and the loop must end.
    s = 1;
    todo.push_back({x, y});
  };
  // The fill starts from all four edges, since the figure may cut the ground into several parts
  // that each reach the outside.
  for (int x = 0; x < width; ++x) push(x, 0), push(x, d.height - 1);
  for (int y = 0; y < d.height; ++y) push(0, y), push(width - 1, y);
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    // Steps go sideways and up or down, not diagonally. A ground pixel that meets the outer ground
    // just at a corner therefore counts as a hole.
    push(x + 1, y), push(x - 1, y), push(x, y + 1), push(x, y - 1);
  }
  int holes = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < width; ++x)
      if (d.at(x0 + x, y) == ground && !seen[static_cast<std::size_t>(y) * width + x]) ++holes;
  return holes;
}

TEST(Artwork, ListImagesAreFourFiguresWithOneBitMasks) {
  const Dib images = read_bmp(fixture("listimages.bmp"));
  const Dib mask = read_bmp(fixture("listmask.bmp"));
  ASSERT_EQ(images.width, 64);
  ASSERT_EQ(images.height, 16);
  ASSERT_EQ(mask.width, 64);
  ASSERT_EQ(mask.height, 16);
  ASSERT_EQ(mask.bits, 1);
  // The colours below are looked up by number, so a palette of another size has to stop the test
  // first.
  ASSERT_EQ(mask.palette.size(), 2u);
  EXPECT_EQ(mask.palette[0], black) << "0 = figure";
  EXPECT_EQ(mask.palette[1], white) << "1 = transparent";

  // Each rule judges the figure's average colour, with margins wide enough for shading but too
  // narrow for two figures to change places.
  const struct {
    const char* subject;
    std::function<bool(const Mean&)> looks_right;
  } slots[] = {
      {"0 blue chevron", [](const Mean& m) { return m.b > m.r + 60 && m.b > m.g + 30; }},
      {"1 green tick", [](const Mean& m) { return m.g > m.r + 50 && m.g > m.b + 50; }},
      {"2 red cross", [](const Mean& m) { return m.r > m.g + 60 && m.r > m.b + 60; }},
      {"3 grey-white brush", [](const Mean& m) { return m.r > 140 && m.g > 140 && m.b > 140; }},
  };
  for (int cell = 0; cell < 4; ++cell) {
    const auto& slot = slots[cell];
    int figure = 0, colourful = 0;
    Mean m;
    for (int y = 0; y < 16; ++y)
      for (int x = cell * 16; x < cell * 16 + 16; ++x) {
        // The mask holds one entry per pixel in rows of 64: x = 20, y = 2 is entry 148, in the
        // second cell.
        const bool opaque = mask.index[y * 64 + x] == 0;
        const Rgb c = images.at(x, y);
        if (!opaque) {
          // black under the mask, so drawing through it leaves the ground as it is
          EXPECT_EQ(c, black) << slot.subject << " at " << x << "," << y;
          continue;
        }
        ++figure;
        m.r += c.r, m.g += c.g, m.b += c.b;
        // Up to 24 of difference between channels still passes as grey, which allows a slight
        // tint.
        if (spread(c) > 24) ++colourful;
      }
    // The corners are given within the cell: 15,15 of cell 2 is entry 15 * 64 + 32 + 15 = 1007.
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}})
      EXPECT_EQ(mask.index[y * 64 + cell * 16 + x], 1) << slot.subject << ": corner is not transparent";
    // Stopping here also keeps the averages below from dividing by zero. The upper limit is 180 of
    // the cell's 256 pixels.
    ASSERT_GT(figure, 30) << slot.subject;
    EXPECT_LT(figure, 180) << slot.subject << ": figure fills its cell";
    m.r /= figure, m.g /= figure, m.b /= figure;
    EXPECT_TRUE(slot.looks_right(m)) << slot.subject << ": mean colour " << m.r << "," << m.g << "," << m.b;
    // Mixed colours can average out to a light grey, so the brush's pixels are judged one by one
    // as well.
    if (cell == 3) {
      EXPECT_EQ(colourful, 0) << "the brush is grey and white only";
    }
  }
}

// A picture file together with one thing it must show. is_that recognises the thing by a pixel's
// colour, while must_show merely names it in the failure message. A file with two subjects gets
// two entries.
struct Glyph {
  const char* file;
  int width, height, bits;
  Rgb ground;
  const char* must_show;
  std::function<bool(Rgb)> is_that;
};

TEST(Artwork, GlyphsStandOnTheirTransparentGround) {
  const Glyph glyphs[] = {
      {"glyph-operate.bmp", 64, 32, 24, magenta, "orange arrow",
       [](Rgb c) { return c.r > 200 && c.g > 90 && c.g < 200 && c.b < 90; }},
      {"glyph-options.bmp", 48, 48, 8, light_grey, "yellow gear",
       [](Rgb c) { return c.r > 200 && c.g > 170 && c.b < 100; }},
      {"glyph-options.bmp", 48, 48, 8, light_grey, "green crystal",
       [](Rgb c) { return c.g > c.r + 50 && c.g > c.b + 40; }},
      {"glyph-help.bmp", 32, 32, 8, light_grey, "paper of the scroll",
       [](Rgb c) { return c.r > 220 && c.g > 200 && c.b > 130 && c.b < c.r - 20; }},
      {"glyph-folder.bmp", 16, 16, 24, light_grey, "yellow folder",
       [](Rgb c) { return c.r > 220 && c.g > 170 && c.b < 120; }},
  };
  for (const Glyph& g : glyphs) {
    const Dib d = read_bmp(fixture(g.file));
    // The loops below run to the expected size, so a smaller picture must end the test before they
    // read past its edge.
    ASSERT_EQ(d.width, g.width) << g.file;
    ASSERT_EQ(d.height, g.height) << g.file;
    EXPECT_EQ(d.bits, g.bits) << g.file;
    // The button takes the bottom-left pixel's colour as the transparent one.
    EXPECT_EQ(d.at(0, d.height - 1), g.ground) << g.file;

    // A 64 by 32 file holds two 32 by 32 images side by side, and each is checked on its own. The
    // other files are one image across their full width.
    const int image_width = g.height == 32 && g.width == 64 ? 32 : g.width;
    for (int x0 = 0; x0 < g.width; x0 += image_width) {
      int ground = 0, shows = 0;
      for (int y = 0; y < d.height; ++y)
        for (int x = x0; x < x0 + image_width; ++x) {
          if (d.at(x, y) == g.ground) ++ground;
          if (g.is_that(d.at(x, y))) ++shows;
        }
      const int area = image_width * d.height;
      // For a 32 by 32 image of 1024 pixels, the ground must cover more than 102 and fewer than
      // 921.
      EXPECT_GT(ground, area / 10) << g.file << ": hardly any ground";
      EXPECT_LT(ground, area * 9 / 10) << g.file << ": hardly any figure";
      EXPECT_EQ(enclosed_ground(d, x0, image_width, g.ground), 0) << g.file << ": ground colour inside the figure";
      // The subject's colour is looked for in the first image alone, as the second one of a pair
      // is grey.
      if (x0 == 0) {
        EXPECT_GT(shows, 3) << g.file << " shows no " << g.must_show;
      }
    }
  }
}

// The second image of the operate glyph is a grey copy of the first: the same
// outline, no colour.
TEST(Artwork, OperateGlyphSecondImageIsGreyCopy) {
  const Dib d = read_bmp(fixture("glyph-operate.bmp"));
  ASSERT_EQ(d.width, 64);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Rgb first = d.at(x, y), second = d.at(x + 32, y);
      // Both pixels must be ground or neither. The first difference ends the test, where a shifted
      // outline would otherwise report hundreds.
      ASSERT_EQ(first == magenta, second == magenta) << "outline differs at " << x << "," << y;
      if (!(second == magenta)) {
        // Grey is exact here, without tolerance. How light or dark the copy is does not matter.
        EXPECT_EQ(spread(second), 0) << "colour in the grey copy at " << x << "," << y;
      }
    }
}

TEST(Artwork, ProgramIconIs32x32In256ColoursWithMask) {
  const auto images = read_ico(fixture("quorvex.ico"));
  // The list must hold its one image before the first is referred to.
  ASSERT_EQ(images.size(), 1u);
  const Dib& icon = images[0];
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  EXPECT_EQ(icon.bits, 8);
  EXPECT_LE(icon.palette.size(), 256u);

  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_TRUE(icon.transparent(x, y)) << "corner " << x << "," << y;
  int green = 0, blue = 0, orange = 0, grey = 0, dark_letters = 0, opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const Rgb c = icon.at(x, y);
      if (icon.transparent(x, y)) {
        // An icon is drawn by masking the ground and then combining the colours with it by XOR.
        // Black leaves the ground as it is, any other colour would tint it.
        EXPECT_EQ(c, black) << "colour under the mask at " << x << "," << y;
        continue;
      }
      ++opaque;
      // The ranges leave gaps, so blended edge pixels may count for no colour at all. The minimums
      // below are low to allow for that.
      if (c.g > c.r + 50 && c.g > c.b + 30) ++green;
      if (c.b > c.r + 60 && c.b > c.g + 10) ++blue;
      if (c.r > 200 && c.g > 80 && c.g < 190 && c.b < 90) ++orange;
      if (spread(c) < 10 && c.r > 130 && c.r < 245) ++grey;
      // The letters are looked for in a box of 22 by 8 pixels, 176 in all, so dark outlines
      // elsewhere in the icon do not count. More than 60 of them must be nearly black.
      if (y >= 19 && y <= 26 && x >= 5 && x <= 26 && spread(c) < 10 && c.r < 60) ++dark_letters;
    }
  EXPECT_GT(opaque, 32 * 32 / 2);
  EXPECT_GT(green, 10) << "diamond's green";
  EXPECT_GT(blue, 10) << "diamond's blue";
  EXPECT_GT(orange, 10) << "diamond's orange";
  EXPECT_GT(grey, 60) << "grey plate";
  EXPECT_GT(dark_letters, 60) << "letters HTM on the plate";
}

}  // namespace
