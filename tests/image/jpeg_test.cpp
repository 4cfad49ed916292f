// The banner decoder on the real banner, on other kinds of JPEG, and on
// damaged input, which must give an empty picture and never bring the
// program down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "ui/image/jpeg.h"

namespace {

using quorvex::decode_jpeg;
using quorvex::Picture;
using quorvex_test::fixture;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const char* name) {
  auto s = fixture(name);
  return Bytes(s.begin(), s.end());
}

struct Bgra {
  int b, g, r, a;
};

Bgra pixel(const Picture& p, int x, int y) {
  const std::uint8_t* q = p.bgra.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {q[0], q[1], q[2], q[3]};
}

// Offset of the first marker segment of that kind (its 0xFF byte), walking the
// segments from the start of image; npos when there is none before the scan.
std::size_t segment(const Bytes& jpeg, std::uint8_t marker) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    if (jpeg[at + 1] == marker) return at;
    if (jpeg[at + 1] == 0xDA) break;
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  }
  return std::string::npos;
}

TEST(Jpeg, BannerDecodesToItsStoredSize) {
  const Picture p = decode_jpeg(fixture("banner.jpg"));
  ASSERT_EQ(p.width, 462);
  ASSERT_EQ(p.height, 67);
  ASSERT_EQ(p.bgra.size(), 462u * 67u * 4u);
  for (std::size_t i = 3; i < p.bgra.size(); i += 4) ASSERT_EQ(p.bgra[i], 255) << "alpha at byte " << i;
}

// What the banner shows: a pale grey ground, the name in strong blue on the
// left, and a logo of many colours at the right.
TEST(Jpeg, BannerShowsNameOnPaleGroundAndColourfulLogo) {
  const Picture p = decode_jpeg(fixture("banner.jpg"));
  ASSERT_FALSE(p.empty());

  int pale = 0, strong_blue_left = 0;
  std::set<int> logo_hues;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Bgra c = pixel(p, x, y);
      const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
      if (lo > 195 && hi - lo < 12) ++pale;
      if (x < 300 && c.b > 140 && c.b > c.r + 70) ++strong_blue_left;
      if (x >= 390 && hi - lo > 90) {
        // hue in twelve sectors of 30 degrees
        double h = std::atan2(std::sqrt(3.0) * (c.g - c.b), 2.0 * c.r - c.g - c.b) * 180 / 3.14159265;
        logo_hues.insert(static_cast<int>(std::floor((h + 360) / 30)) % 12);
      }
    }
  EXPECT_GT(pale, p.width * p.height / 2) << "ground is not mostly pale grey";
  EXPECT_GT(strong_blue_left, 1500) << "no large blue letters on the left";
  EXPECT_GE(logo_hues.size(), 7u) << "logo at the right is not many-coloured";
}

TEST(Jpeg, GreyAndProgressiveDecodeToBgra) {
  const Picture grey = decode_jpeg(fixture("grey.jpg"));
  ASSERT_EQ(grey.width, 16);
  ASSERT_EQ(grey.height, 8);
  for (int x : {0, 15}) {
    const Bgra c = pixel(grey, x, 4);
    EXPECT_EQ(c.b, c.g);
    EXPECT_EQ(c.g, c.r);
    EXPECT_EQ(c.a, 255);
  }
  EXPECT_LT(pixel(grey, 0, 4).r, 40) << "ramp runs black to white, left to right";
  EXPECT_GT(pixel(grey, 15, 4).r, 215);

  const Picture prog = decode_jpeg(fixture("progressive.jpg"));
  ASSERT_EQ(prog.width, 24);
  ASSERT_EQ(prog.height, 16);
  const Bgra left = pixel(prog, 2, 8), right = pixel(prog, 21, 8);
  EXPECT_GT(left.r, 200);
  EXPECT_LT(left.b, 60);  // red on the left: blue comes first in memory
  EXPECT_GT(right.b, 200);
  EXPECT_LT(right.r, 60);
}

TEST(Jpeg, UnsupportedColourSpaceGivesEmptyPicture) {
  const Picture p = decode_jpeg(fixture("cmyk.jpg"));
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.height, 0);
}

TEST(Jpeg, DamagedInputGivesEmptyPicture) {
  const Bytes banner = bytes_of("banner.jpg");
  ASSERT_GT(banner.size(), 1000u);
  const std::size_t sof = segment(banner, 0xC0);
  const std::size_t dqt = segment(banner, 0xDB);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(dqt, std::string::npos);

  auto cut = [&](std::size_t n) { return Bytes(banner.begin(), banner.begin() + n); };
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> patch) {
    Bytes b = banner;
    std::copy(patch.begin(), patch.end(), b.begin() + at);
    return b;
  };
  // SOF0: FF C0, length (2), precision (1), height (2), width (2).
  Bytes huge_cut = with(sof + 5, {0xFF, 0xDC, 0xFF, 0xDC});
  huge_cut.resize(banner.size() / 3);

  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"start of image only", {0xFF, 0xD8}},
      {"not a JPEG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
      {"cut inside the headers", cut(dqt + 20)},
      {"cut behind the headers", cut(sof + 30)},
      {"cut in the middle of the data", cut(banner.size() / 2)},
      {"end-of-image marker missing", cut(banner.size() - 2)},
      {"zero width", with(sof + 7, {0, 0})},
      {"zero height", with(sof + 5, {0, 0})},
      {"65500 x 65500 claimed, data cut", huge_cut},
      {"65500 x 65500 claimed over the banner's data", with(sof + 5, {0xFF, 0xDC, 0xFF, 0xDC})},
      {"quantisation table longer than the file", with(dqt + 2, {0xFF, 0xFF})},
      {"no component in the frame", with(sof + 9, {0})},
      {"sample precision 12", with(sof + 4, {12})},
  };
  for (const auto& c : cases) {
    const Picture p = decode_jpeg(c.bytes);
    EXPECT_TRUE(p.empty()) << c.name;
    EXPECT_EQ(p.width, 0) << c.name;
    EXPECT_EQ(p.height, 0) << c.name;
  }
}

// Flipped bytes anywhere in the file: whatever the library makes of them, the
// result is either no picture or a whole one, never a partial buffer or a
// crash (the native build runs this under AddressSanitizer).
TEST(Jpeg, CorruptBytesGiveWholePictureOrNone) {
  const Bytes banner = bytes_of("banner.jpg");
  int empty = 0, whole = 0;
  for (std::size_t at = 0; at < banner.size(); at += 53) {
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes b = banner;
      b[at] ^= flip;
      const Picture p = decode_jpeg(b);
      if (p.empty()) {
        EXPECT_EQ(p.width, 0) << "at " << at;
        EXPECT_EQ(p.height, 0) << "at " << at;
        ++empty;
      } else {
        EXPECT_EQ(p.bgra.size(), static_cast<std::size_t>(p.width) * p.height * 4) << "at " << at;
        ++whole;
      }
    }
  }
  // Flips in the headers must be among the failures.
  EXPECT_GT(empty, 0);
  EXPECT_GT(whole, 0);
}

}  // namespace
