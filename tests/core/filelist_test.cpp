/*
 * Checks how a path is split and matched against the extension filters, how the file list keeps
 * track of its rows, and how control characters are trimmed. The path functions take a code page
 * because a byte 0x5C may be a backslash or the second half of a double-byte character, so the
 * same bytes are tried under 936 and 1252. The list test is one sequence in which each step relies
 * on the rows left by the step before.
 */
#include <gtest/gtest.h>

#include "core/filelist.h"
#include "support.h"

namespace quorvex {
namespace {

using test::cp;

TEST(Ism, Names) {
  const std::vector<FilterEntry> htm{{"htm", true}, {"asp", false}};
  const std::vector<FilterEntry> htm_off{{"htm", false}};
  // An empty filter stands for names without an extension: "readme", "notes." and even the empty
  // name pass it.
  const std::vector<FilterEntry> with_empty{{"", true}};
  // Filter text is taken literally: a leading dot or space is not stripped, so neither entry
  // matches page.htm.
  const std::vector<FilterEntry> odd{{".htm", true}, {" htm", true}};
  const std::vector<FilterEntry> twice{{"htm", true}, {"htm", true}, {"x", true}};
  const std::vector<FilterEntry> other{{"htaccess", true}};
  const struct {
    const char* name;
    // A reference is enough even for the {} in the last case: brace initialization of an aggregate
    // keeps that temporary vector alive as long as the array.
    const std::vector<FilterEntry>& filters;
    bool want;
  } cases[] = {
      {"page.htm", htm, true},
      {"PAGE.HTM", htm, true},
      {"Page.Htm", htm, true},
      {"D:\\site\\page.htm", htm, true},
      {"page.htm", htm_off, false},
      {"page.asp", htm, false},
      {"archive.tar.htm", htm, true},
      {".htaccess", other, true},
      {"D:\\my.site\\readme", htm, false},
      {"D:\\my.site\\readme", with_empty, true},
      {"notes.", htm, false},
      {"notes.", with_empty, true},
      {"", htm, false},
      {"", with_empty, true},
      {"page.htm", odd, false},
      {"page.htm", twice, true},
      {"pages.htm", htm, true},  // a folder of that name passes too
      {"a/b.htm", htm, true},
      {"D:\\x.htm\\page", htm, false},
      {"C:page.htm", htm, true},
      {"C:page", with_empty, true},
      {"page.htm", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ism(c.name, c.filters, cp(936)), c.want) << c.name;
}

TEST(Ism, TrailByteThatLooksLikeABackslashIsNoSeparator) {
  // 0x95 0x5C is one character in code page 936; its second byte is '\'.
  const std::vector<FilterEntry> htm{{"htm", true}};
  std::string name = "D:\\dir.htm\x95\x5C";
  EXPECT_EQ(extension_of(name, cp(936)), ".htm\x95\x5C");
  EXPECT_FALSE(ism(name, htm, cp(936)));
  // In 1252 the 0x5C is a real separator, so the name behind it is empty and the dot belongs to a
  // folder.
  EXPECT_EQ(extension_of(name, cp(1252)), "");
  std::string dotted = "a\x95\x5C.htm";
  EXPECT_TRUE(ism(dotted, htm, cp(936)));
  // The literal is broken before b because b is a hex digit and would otherwise be read as part of
  // the \x escape.
  EXPECT_EQ(folder_part("D:\\a\x95\x5C" "b", cp(936)), "D:\\");
  EXPECT_EQ(folder_part("D:\\a\x95\x5C" "b", cp(1252)), "D:\\a\x95\x5C");
}

TEST(PathParts, FolderAndName) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"D:\\site\\a.htm", "D:\\site\\", "a.htm"},
      {"a.htm", "", "a.htm"},
      {"C:a.htm", "C:", "a.htm"},
      {"D:\\", "D:\\", ""},
      // 嘰 and 孿 end in the byte 0x5C: part of the name, not a separator.
      {"D:\\\x87\x5C" "a.htm", "D:\\", "\x87\x5C" "a.htm"},
      {"D:\\\x87\x5C\\a.htm", "D:\\\x87\x5C\\", "a.htm"},
      {"D:\\\x8C\x5C\\\x81\x5C", "D:\\\x8C\x5C\\", "\x81\x5C"},
  };
  // The folder keeps its closing backslash or colon, so in each case folder and name joined give
  // the path back.
  for (const auto& c : cases) {
    EXPECT_EQ(folder_part(c.path, cp(936)), c.folder) << c.path;
    EXPECT_EQ(name_part(c.path, cp(936)), c.name) << c.path;
  }
}

TEST(FileList, RowsKeepOrderAndIdentity) {
  FileList list;
  std::vector<RowId> ids;
  for (const char* p : {"a", "b", "c", "d", "e"}) ids.push_back(list.append(p));
  list.append("a");  // duplicates are allowed
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(list.at(5).image, waiting);
  // Selects b, c and e, which leaves a, d and the second a.
  for (std::size_t i : {1u, 2u, 4u}) list.set_selected(i, true);
  EXPECT_EQ(list.selected_count(), 3u);
  list.remove_selected();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.at(0).path, "a");
  EXPECT_EQ(list.at(1).path, "d");
  EXPECT_EQ(list.at(2).path, "a");
  // ids[3] is d: its position moves from 3 to 1 here and to 0 once the first row goes, while its
  // id stays the same.
  EXPECT_EQ(list.position_of(ids[3]), 1u);
  EXPECT_EQ(list.position_of(ids[1]), FileList::npos);
  list.remove_at(0);
  EXPECT_EQ(list.position_of(ids[3]), 0u);
  list.clear();
  EXPECT_EQ(list.position_of(ids[3]), FileList::npos);
  RowId fresh = list.append("z");
  EXPECT_GT(fresh, ids.back()) << "ids are never reused";
}

TEST(TrimControls, Table) {
  // Bytes up to and including the space go from both ends; the space inside stays.
  EXPECT_EQ(trim_controls(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_controls("\x01\x20"), "");
  // 0xA1 is negative as a signed char, so a signed comparison with the space would wrongly trim
  // it.
  EXPECT_EQ(trim_controls("\xA1x\xA1"), "\xA1x\xA1");
}

}  // namespace
}  // namespace quorvex
