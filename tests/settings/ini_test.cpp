/*
 * Checks ini_read and ini_write as plain functions on text, with no file involved. ini_read
 * returns an optional, so an absent key differs from one stored empty. ini_write returns the whole
 * new text with one key set, and a series of writes is made by passing each result to the next
 * call, as the last test does.
 */
#include "core/settings/ini.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(IniText, Reading) {
  // One text serves the whole table, so the order of its lines matters: the second [form1] must
  // follow the first to put dup out of reach, and c4 must follow "[broken" to show that check is
  // still the open section.
  const std::string text =
      "; a comment\r\n"
      "top=1\r\n"  // before any section: no section's key
      "[Form1]\r\n"
      "Top = 159 \r\n"
      "left=\t272\r\n"
      "noequals\r\n"
      "q1=\"quoted\"\r\n"
      "q2='single'\r\n"
      "q3='open\r\n"
      "q4=\"\r\n"
      "eq=a=b\r\n"
      "empty=\r\n"
      "\r\n"
      "  [ check ]  \r\n"
      "c1=1\n"
      "c2=0\r"
      "c3=1\r\n"
      "[broken\r\n"
      "c4=1\r\n"
      "[form1]\r\n"
      "dup=second\r\n";
  // Quotes go only as a matching pair around the value: q3 keeps its single opening quote, and q4,
  // one lone character, stays whole.
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"form1", "top", "159"},
      {"FORM1", "TOP", "159"},
      {"form1", "left", "272"},
      {"form1", "noequals", std::nullopt},
      {"form1", "q1", "quoted"},
      {"form1", "q2", "single"},
      {"form1", "q3", "'open"},
      {"form1", "q4", "\""},
      {"form1", "eq", "a=b"},
      {"form1", "empty", ""},
      {"form1", "missing", std::nullopt},
      {"form1", "dup", std::nullopt},  // only the first section of a name counts
      {"check", "c1", "1"},            // LF ends a line
      {"check", "c2", "0"},            // so does a lone CR
      {"check", "c3", "1"},
      {"check", "c4", "1"},  // "[broken" is no header
      {"txt", "c1", std::nullopt},
      {"", "top", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini_read(text, c.section, c.key), c.want) << c.section << '/' << c.key;

  // If the three mark bytes were not skipped, the first line would not begin with a bracket and
  // section s would not be found.
  EXPECT_EQ(ini_read("\xEF\xBB\xBF[s]\r\na=1\r\n", "s", "a"), "1") << "UTF-8 mark";
}

TEST(IniText, Writing) {
  // after is the full text, so each row also shows what must stay untouched. A replaced line loses
  // the blanks around its equals sign ("TOP = 5" becomes "TOP=7"), while the foreign "k = v "
  // keeps them. The value "  x " is stored as "x ": a trailing blank is written, and goes when the
  // value is read.
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"fresh file", "\r\n", "form1", "top", "159", "\r\n[form1]\r\ntop=159\r\n"},
      {"empty file", "", "form1", "top", "159", "[form1]\r\ntop=159\r\n"},
      {"value replaced, spelling of the key kept", "[FORM1]\r\nTOP = 5\r\nx=1\r\n", "form1", "top",
       "7", "[FORM1]\r\nTOP=7\r\nx=1\r\n"},
      {"new key after the section's last line, blank lines stay between sections",
       "[form1]\r\ntop=1\r\n\r\n[txt]\r\na=1\r\n", "form1", "left", "2",
       "[form1]\r\ntop=1\r\nleft=2\r\n\r\n[txt]\r\na=1\r\n"},
      {"new key in an empty section", "[check]\r\n[txt]\r\n", "check", "c1", "0",
       "[check]\r\nc1=0\r\n[txt]\r\n"},
      {"new section at the end of a file without a last line end", "[a]\r\nx=1", "b", "y", "2",
       "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
      {"foreign lines kept, LF lines end in CR LF after", "; note\n[other]\nk = v \n", "txt",
       "inputpath", "D:\\site\\",
       "; note\r\n[other]\r\nk = v \r\n[txt]\r\ninputpath=D:\\site\\\r\n"},
      {"leading blanks of a value dropped", "", "s", "k", "  x ", "[s]\r\nk=x \r\n"},
      {"empty value", "[s]\r\nk=old\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
      {"first of two sections written", "[s]\r\na=1\r\n[S]\r\nb=2\r\n", "s", "b", "3",
       "[s]\r\na=1\r\nb=3\r\n[S]\r\nb=2\r\n"},
      {"UTF-8 mark kept", "\xEF\xBB\xBF[s]\r\n", "s", "k", "1", "\xEF\xBB\xBF[s]\r\nk=1\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini_write(c.before, c.section, c.key, c.value), c.after) << c.name;
}

// The order the save writes its keys in gives the order of a fresh file.
TEST(IniText, SectionsInWriteOrder) {
  std::string text = "\r\n";
  text = ini_write(text, "form1", "top", "159");
  text = ini_write(text, "form1", "left", "272");
  text = ini_write(text, "check", "c1", "0");
  text = ini_write(text, "check", "c2", "1");
  text = ini_write(text, "txt", "inputpath", "");
  text = ini_write(text, "txt", "outputpath", "c:\\encrypt\\");
  // An existing key is replaced where it stands, so top stays ahead of left instead of moving
  // behind the sections added since.
  text = ini_write(text, "form1", "top", "-20");
  EXPECT_EQ(text,
            "\r\n[form1]\r\ntop=-20\r\nleft=272\r\n[check]\r\nc1=0\r\nc2=1\r\n"
            "[txt]\r\ninputpath=\r\noutputpath=c:\\encrypt\\\r\n");
}

}  // namespace
}  // namespace quorvex
