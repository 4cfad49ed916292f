/*
 * Pins down the texts of core/error.h: which endings with_final_period extends, the wording for
 * each file error code and how format_message puts its argument in.
 */
#include <gtest/gtest.h>

#include "core/error.h"

namespace quorvex {
namespace {

TEST(Messages, FinalPeriodRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"文件没找到", "文件没找到."},
      {"I/O 错误 32", "I/O 错误 32."},  // '2' sorts after '.'
      {"done.", "done."},
      {"a-", "a-"},
      {"a!", "a!"},
      {"'x'", "'x'"},
      {"失败设置数据给 ''", "失败设置数据给 ''"},
      {"a/", "a/."},
      {"", ""},
  };
  // The last byte decides, compared unsigned: above '.' (0x2E) a period is added, so '/' (0x2F)
  // and UTF-8 tails get one while '-' (0x2D) does not.
  for (const auto& [in, want] : cases) EXPECT_EQ(with_final_period(in), want) << in;
}

TEST(Messages, FileErrorTexts) {
  const std::pair<int, std::string> cases[] = {
      {2, "文件没找到"},   {3, "无效文件名"},       {4, "打开文件太多"}, {5, "文件拒绝访问"},
      {100, "读取在文件末尾处"}, {101, "磁盘满"}, {106, "输入数字无效"}, {32, "I/O 错误 32"},
  };
  // 32 has no wording of its own here and shows the fallback, the number behind a general text.
  for (const auto& [code, want] : cases) EXPECT_EQ(file_error_text(code), want) << code;
  EXPECT_EQ(format_message(msg::cannot_create_file, "D:\\a.htm"), "不能创建文件 D:\\a.htm");
  EXPECT_EQ(format_message(msg::cannot_set_value, ""), "失败设置数据给 ''");
}

}  // namespace
}  // namespace quorvex
