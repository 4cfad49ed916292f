/*
 * Runs two tables of cases: profile text parsed to an optional 32-bit integer, and a window
 * position worked out from the screen size. Every row is independent, and its input is printed on
 * failure so the bad row can be found.
 */
#include "core/settings/values.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorvex {
namespace {

// Decimal text must fit a signed 32-bit integer, while hex may fill 32 bits and wraps, so
// $FFFFFFFF gives -1. Leading blanks pass, a trailing one does not.
TEST(ProfileInteger, ValueForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> want;
  } cases[] = {
      {"0", 0},
      {"-20", -20},
      {"+5", 5},
      {"007", 7},
      {" 7", 7},
      {" \t-7", -7},
      {"0x10", 16},
      {"0X1f", 31},
      {"$10", 16},
      {"x10", 16},
      {"X10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$7fffffff", INT_MAX},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"1e3", std::nullopt},
      {"yes", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$-1", std::nullopt},
      {"12abc", std::nullopt},
      {"7 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1g", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_profile_integer(c.text), c.want) << '"' << c.text << '"';
  }
}

// top is height / 2 - 225 and left is width / 2 - 240: 1024x768 gives 384 - 225 = 159 and 512 -
// 240 = 272.
TEST(DefaultPosition, HalfTheScreenLessFixedOffsets) {
  struct Case {
    int width, height, top, left;
  } cases[] = {
      {1024, 768, 159, 272},
      {800, 600, 75, 160},
      {1920, 1080, 315, 720},
      {1023, 767, 158, 271},  // halves truncated
      {300, 200, -125, -90},  // a screen smaller than the window
  };
  for (const Case& c : cases) {
    WindowPosition p = default_position(c.width, c.height);
    EXPECT_EQ(p.top, c.top) << c.width << 'x' << c.height;
    EXPECT_EQ(p.left, c.left) << c.width << 'x' << c.height;
  }
}

}  // namespace
}  // namespace quorvex
