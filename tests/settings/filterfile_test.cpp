/*
 * Checks the filter list's file format in both directions: parse_filter_file turns bytes into
 * entries, and filter_file_bytes turns entries back into bytes. Lists are compared through
 * describe, which flattens them into one string, so a wrong order, text or check state shows in a
 * single failure message. The last test, built only with QUORVEX_ASSETS, holds the shipped list to
 * the bytes a save would write.
 */
#include "core/settings/filterfile.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// The closing bar keeps an entry without text visible: a checked one gives "+|", while an empty
// list gives "".
std::string describe(const std::vector<FilterEntry>& entries) {
  std::string s;
  for (const FilterEntry& e : entries) s += (e.checked ? "+" : "-") + e.text + "|";
  return s;
}

TEST(FilterFile, Reading) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* want;  // + checked, - unchecked, each entry ended by |
  } cases[] = {
      {"crlf", "1htm\r\n0asp\r\n", "+htm|-asp|"},
      {"lf only", "1htm\n0asp\n", "+htm|-asp|"},
      {"last line without line end", "1htm\r\n0asp", "+htm|-asp|"},
      {"any other flag is unchecked", "2asp\r\n asp\r\nxphp\r\n", "-asp|-asp|-php|"},
      {"flag alone", "1\r\n0\r\n", "+|-|"},
      {"nothing trimmed", "1 htm \r\n", "+ htm |"},
      {"lone cr dropped", "1htm\r0asp\r\n", "+htm0asp|"},
      {"lone cr before cr lf", "1htm\r\r\n", "+htm|"},
      {"cr at the end", "1htm\r", "+htm|"},
      {"ctrl-z ends the file", "1htm\r\n\x1a" "0asp\r\n", "+htm|"},
      {"ctrl-z first", "\x1a" "1htm\r\n", ""},
      {"ctrl-z inside a line is text", "1h\x1atm\r\n", "+h\x1atm|"},
      {"empty file", "", ""},
      {"empty line", "1htm\r\n\r\n0asp\r\n", "+htm|-|-asp|"},
      {"duplicates kept", "1htm\r\n1htm\r\n", "+htm|+htm|"},
      {"double-byte text kept", "1\xcd\xf8\r\n", "+\xcd\xf8|"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(parse_filter_file(c.bytes)), c.want) << c.name;
}

TEST(FilterFile, Writing) {
  EXPECT_EQ(filter_file_bytes({{"htm", true}, {"asp", false}}), "1htm\r\n0asp\r\n");
  // Each line is flag, three letters, CR and LF, so 2 * 6 = 12 and nothing follows the last line
  // end.
  EXPECT_EQ(filter_file_bytes({{"htm", true}, {"asp", false}}).size(), 12u);
  EXPECT_EQ(filter_file_bytes({}), "");
  EXPECT_EQ(filter_file_bytes({{"", true}, {"", false}}), "1\r\n0\r\n");

  // The entry without text must survive as a line holding just its flag.
  std::vector<FilterEntry> list = {{"htm", true}, {"", true}, {"php", false}, {"\xcd\xf8", true}};
  EXPECT_EQ(describe(parse_filter_file(filter_file_bytes(list))), describe(list));
}

#ifdef QUORVEX_ASSETS
// The list shipped beside the executable for a first start.
TEST(FilterFile, ShippedList) {
  // Binary mode, or Windows would turn CR LF into LF before the comparison.
  FILE* f = std::fopen(QUORVEX_ASSETS "/filt.dat", "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  // c is an int so that a 0xFF byte is not mistaken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(f);
  // Exactly what a save of this list writes, CR LF included.
  EXPECT_EQ(bytes, filter_file_bytes({{"htm", true},
                                      {"html", true},
                                      {"shtml", false},
                                      {"asp", false},
                                      {"php", false}}));
}
#endif

}  // namespace
}  // namespace quorvex
