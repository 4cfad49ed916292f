#include <gtest/gtest.h>

#include "core/filelist.h"
#include "core/pagetext.h"

namespace quorvex {
namespace {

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

TEST(GetPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"D:\\out", "D:\\out\\"},
      {"D:\\out\\", "D:\\out\\"},
      {"D:\\", "D:\\"},
      {"D:\\out\\\\", "D:\\out\\\\"},
      {" rel ", " rel \\"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(getpath(in), want) << in;
}

}  // namespace
}  // namespace quorvex
