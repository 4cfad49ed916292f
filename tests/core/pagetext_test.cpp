/*
 * Checks the byte rules of page text and folder paths against tables of input and expected result.
 * The last test pairs lead bytes 0x81 to 0xFE with 0x5C, the backslash byte, and expects path
 * handling to keep each such character whole.
 */
#include <gtest/gtest.h>

#include "core/filelist.h"
#include "core/pagetext.h"
#include "support.h"

namespace quorvex {
namespace {

// CR LF stands in front of each line, not after it, so a final line break leaves no trace: a LF b
// LF and a LF b both give CR LF a CR LF b.
TEST(PageText, ReadingRules) {
  const struct {
    const char* name;
    std::string file, page;
  } cases[] = {
      {"empty file", "", ""},
      {"one line without break", "abc", "\r\nabc"},
      {"LF ends a line", "a\nb\n", "\r\na\r\nb"},
      {"CR LF ends a line", "a\r\nb\r\n", "\r\na\r\nb"},
      {"no final line break", "a\nb", "\r\na\r\nb"},
      {"lone CR is dropped", "a\rb\n", "\r\nab"},
      {"CR CR LF", "a\r\r\nb", "\r\na\r\nb"},
      {"CR at the end of the file", "a\r", "\r\na"},
      {"empty line", "a\n\nb", "\r\na\r\n\r\nb"},
      {"only a line break", "\n", "\r\n"},
      {"Ctrl-Z at a line start ends it", "a\n\x1A" "b\nc", "\r\na"},
      {"Ctrl-Z as the first byte", "\x1A" "abc", ""},
      {"Ctrl-Z inside a line is an ordinary byte", "a\x1A" "b", "\r\na\x1A" "b"},
      {"NUL is an ordinary byte", std::string("a\0b", 3), std::string("\r\na\0b", 5)},
      {"no code page conversion, BOM kept", "\xEF\xBB\xBFx", "\r\n\xEF\xBB\xBFx"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text(c.file), c.page) << c.name;
}

// Bytes 87 5C are one character under 936, so a folder ending in them still gets its backslash.
// Under 1252 they are two, the 5C already ends the path, and nothing is added.
TEST(GetPath, Table) {
  const struct {
    unsigned codepage;
    std::string in, want;
  } cases[] = {
      {936, "", ""},
      {936, "D:\\out", "D:\\out\\"},
      {936, "D:\\out\\", "D:\\out\\"},
      {936, "D:\\", "D:\\"},
      {936, "D:\\out\\\\", "D:\\out\\\\"},
      {936, " rel ", " rel \\"},
      // 嘰 乗 孿 in GBK end in 0x5C, which is then no backslash.
      {936, "D:\\\x87\x5C", "D:\\\x87\x5C\\"},
      {936, "D:\\\x87\x5C\\", "D:\\\x87\x5C\\"},
      {936, "D:\\a\x81\x5C\x8C\x5C", "D:\\a\x81\x5C\x8C\x5C\\"},
      {936, "D:\\\xD6\xD0\\", "D:\\\xD6\xD0\\"},
      {1252, "D:\\\x87\x5C", "D:\\\x87\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(getpath(c.in, test::cp(c.codepage)), c.want) << c.in;
}

TEST(GetPath, EveryGbkCharacterEndingInTheBackslashByte) {
  int found = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    std::string ch{static_cast<char>(lead), '\x5C'};
    std::u16string w = widen_all(test::cp(936), ch);
    // A pair that does not widen to exactly one real character is skipped, so the count below
    // covers only true double-byte characters.
    if (w.size() != 1 || w[0] == u'?' || w[0] == 0xFFFD) continue;
    ++found;
    EXPECT_EQ(getpath("D:\\" + ch, test::cp(936)), "D:\\" + ch + "\\") << lead;
    EXPECT_EQ(folder_part("D:\\" + ch + "a.htm", test::cp(936)), "D:\\") << lead;
    EXPECT_EQ(name_part("D:\\" + ch + "a.htm", test::cp(936)), ch + "a.htm") << lead;
  }
  // 118 GBK characters, and 8 of the user-defined areas, which Windows maps
  // to private use.
  EXPECT_EQ(found, 126);
}

}  // namespace
}  // namespace quorvex
