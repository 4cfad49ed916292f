// Which blocks script-only mode takes when it takes every inline script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/script_blocks.h"

namespace quorvex {
namespace {

// Copies the text of each block out of the page, in the order classic_script_blocks gives them, so
// a test can compare the whole list at once: a missing block, an extra one or one a byte too long
// fails. A page without a block gives an empty list.
std::vector<std::string> taken(std::string_view page) {
  std::vector<std::string> out;
  // begin and end are offsets into the page, end one past the block's last byte, while substr
  // wants a length: for "<p>a</p><script>f()</script><p>b</p>" the block runs from 8 to 28, so 20
  // bytes are taken.
  for (const ScriptBlock& b : classic_script_blocks(page))
    out.emplace_back(page.substr(b.begin, b.end - b.begin));
  return out;
}

using Blocks = std::vector<std::string>;

// The rows come in pairs of taken and left blocks, so a change of a rule shows on both sides. Two
// of them hang on the escape inside script text: behind "<!--" a written "<script" makes the next
// "</script>" plain text, and the block runs on to the one after it; once "-->" has been read, the
// next "</script>" ends the block again.
TEST(ClassicScriptBlocks, WhatIsTakenAndWhatStays) {
  // The rows are filled by position: name, page, blocks. A new member goes at the end or every row
  // has to change.
  const struct {
    const char* name;
    // A string of its own for each row; taken looks at it through a view and gives back copies, so
    // nothing in the result points here.
    std::string page;
    // The blocks with their tags, spelled as in the page: "<script>1</SCRIPT >" keeps its capitals
    // and its blank. An empty list says that the page is left as it is.
    Blocks blocks;
  } cases[] = {
      {"bare script", "<p>a</p><script>f()</script><p>b</p>", {"<script>f()</script>"}},
      {"JavaScript types, any case and blanks around",
       "<script type=\"text/javascript\">1</script><script type=' TEXT/JavaScript '>2</script>"
       "<script type=application/x-javascript>3</script><script type=text/ecmascript>4</script>"
       "<script type=\"\">5</script>",
       {"<script type=\"text/javascript\">1</script>", "<script type=' TEXT/JavaScript '>2</script>",
        "<script type=application/x-javascript>3</script>", "<script type=text/ecmascript>4</script>",
        "<script type=\"\">5</script>"}},
      {"other types stay",
       "<script type=module>1</script><script type=\"application/json\">{}</script>"
       "<script type=application/ld+json>{}</script><script type=text/template><p></script>"
       "<script type=importmap>{}</script><script type=\"text/javascript; charset=utf-8\">2</script>"
       "<script type=\" \">3</script>",
       {}},
      {"a language without a type: text/ plus the language",
       "<script async language=javascript>1</script><script async language=\"vbscript\">2</script>"
       "<script async language=\"\">3</script>",
       {"<script async language=javascript>1</script>", "<script async language=\"\">3</script>"}},
      {"src in any spelling stays, empty or not",
       "<script src=a.js></script><SCRIPT SRC=\"\"></SCRIPT><script/src=b.js></script><script>x</script>",
       {"<script>x</script>"}},
      {"the default rule's blocks are taken whatever their type or src",
       "<script language=vbscript src=a.vbs></script><SCRIPT LANGUAGE=\"JavaScript\" type=text/x>1</SCRIPT>",
       {"<script language=vbscript src=a.vbs></script>", "<SCRIPT LANGUAGE=\"JavaScript\" type=text/x>1</SCRIPT>"}},
      {"the first of two type attributes counts",
       "<script type=text/javascript type=module>1</script><script type=module type=text/javascript>2</script>",
       {"<script type=text/javascript type=module>1</script>"}},
      {"end tags in capitals, with a blank or a slash", "<script>1</SCRIPT ><script>2</script/>",
       {"<script>1</SCRIPT >", "<script>2</script/>"}},
      {"a \">\" inside a quoted value does not end the start tag",
       "<script data-x=\"a>b\">f()</script>", {"<script data-x=\"a>b\">f()</script>"}},
      {"only a whole tag name is script", "<scripts>1</scripts><scripty>x</script>", {}},
      {"comments, conditional ones too, are passed over",
       "<!-- <script>1</script> --><!--[if IE]><script>2</script><![endif]--><!----><script>3</script>",
       {"<script>3</script>"}},
      {"attribute values are passed over", "<a title=\"<script>1</script>\">x</a>", {}},
      {"text elements are passed over",
       "<title><script>1</script></title><textarea><script>2</script></textarea>"
       "<style>/*<script>3</script>*/</style><noscript><script>4</script></noscript>"
       "<xmp><script>5</script></xmp><script>6</script>",
       {"<script>6</script>"}},
      {"nothing inside template, svg or math",
       "<template><script>1</script><template></template><script>2</script></template>"
       "<svg><script>3</script></svg><math><script>4</script></math><svg/><script>5</script>",
       {"<script>5</script>"}},
      {"a written script tag inside the text is part of the block",
       "<script>document.write(\"<script>x()<\\/script>\")</script><p>",
       {"<script>document.write(\"<script>x()<\\/script>\")</script>"}},
      {"behind <!-- a <script> keeps the next </script> in the text",
       "<script><!--\ndocument.write('<script src=a.js></script>');\n//--></script><p>",
       {"<script><!--\ndocument.write('<script src=a.js></script>');\n//--></script>"}},
      {"--> ends the escape: the next </script> ends the block",
       "<script><!-- f() --></script><script>2</script>",
       {"<script><!-- f() --></script>", "<script>2</script>"}},
      {"a block without its end tag stays, and so does the rest",
       "<script>1</script><script>never closed</p>", {"<script>1</script>"}},
      {"an untaken block's text is passed over as text",
       "<script type=module>let s = '<script>no</scr' + 'ipt>';</script><script>2</script>",
       {"<script>2</script>"}},
      {"a start tag cut short by the end of the page", "<script>1</script><script type=\"x", {"<script>1</script>"}},
  };
  // EXPECT_EQ lets the loop go on after a failing row, and the name tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(taken(c.page), c.blocks) << c.name;
}

}  // namespace
}  // namespace quorvex
