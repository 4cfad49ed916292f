// Widening: both builds give the same code units for every byte, and no
// character is cut where a long piece is widened in blocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/charset.h"
#include "core/transform.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvex {
namespace {

using test::cp;

struct Sum {
  unsigned id;
  std::size_t units;
  std::uint64_t checksum;
};

// What MultiByteToWideChar gives under Wine, made by
// tools/codepages/regenerate.sh with the same checksum as below.
constexpr Sum wine_sums[] = {
#include "codepage_wine_sums.inc"
};

std::uint64_t fnv1a(std::uint64_t sum, char16_t word) {
  for (unsigned byte : {unsigned(word & 0xFF), unsigned(word >> 8)})
    sum = (sum ^ byte) * 0x100000001B3ull;
  return sum;
}

TEST(CodePageTables, EveryByteAndEveryPairWidensAsUnderWine) {
  for (const Sum& want : wine_sums) {
    const CodePage& c = cp(want.id);
    std::uint64_t sum = 0xCBF29CE484222325ull;
    std::size_t units = 0;
    std::u16string w;
    auto take = [&](std::string_view in) {
      w.clear();
      c.widen(in, w);
      sum = fnv1a(sum, static_cast<char16_t>(w.size()));
      for (char16_t u : w) sum = fnv1a(sum, u);
      units += w.size();
    };
    // Every byte alone (a lead byte at the end of the text among them), then
    // every lead byte, and every other, before every byte.
    for (unsigned b = 0; b < 256; ++b) take(std::string(1, static_cast<char>(b)));
    for (unsigned x = 0; x < 65536; ++x) {
      char two[2] = {static_cast<char>(x >> 8), static_cast<char>(x & 0xFF)};
      take(std::string_view(two, 2));
    }
    EXPECT_EQ(units, want.units) << "code page " << want.id;
    EXPECT_EQ(sum, want.checksum) << "code page " << want.id;
  }
}

TEST(CodePageTables, BytesThatIconvLeavesUndefined) {
  const struct {
    unsigned id;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {1252, "\x80\x9F", u"\u20AC\u0178"},
      {936, "\xFF", u"\uF8F5"},
      {936, "\xA1\x40", u"\uE4C6"},   // user-defined area: private use
      {936, "\x81", u"?"},            // a lead byte at the end
      {936, std::string("\x81\0", 2), std::u16string(u"?\0", 2)},  // NUL is no trail byte
      {936, "\x81\x20", u"?"},        // a pair that is no character
      {932, "\x81", u"\u30FB"},       // its default character
      {932, "\x81\x01", u"\u30FB"},
      {949, "\x80", u"\u0080"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(widen_all(cp(c.id), c.bytes), c.units)
        << c.id << " " << testing::PrintToString(c.bytes);
}

// As browsers read UTF-8: a character cut short is one substitute, a byte
// that can begin none is one each. Wine's conversion reads malformed UTF-8
// its own way (E0 80 80 gives two substitutes there, E0 41 at the end of the
// text one), so the Windows build's widening is the system's.
TEST(Utf8, SubstitutesAsBrowsersDo) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"a\u00E9\u4E2D\U0001F600"},
      {"\xE0\xA0", u"\uFFFD"},
      {"\xF0\x9F\x98z", u"\uFFFDz"},
      {"\xE4\xB8", u"\uFFFD"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xC0\xAF\x80\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE0" "A", u"\uFFFDA"},
  };
  for (const auto& [bytes, units] : cases) {
    EXPECT_EQ(utf8_to_utf16(bytes), units) << testing::PrintToString(bytes);
#ifndef _WIN32
    EXPECT_EQ(widen_all(cp(cp_utf8), bytes), units) << testing::PrintToString(bytes);
#endif
  }
}

// Wine 8 has no code page 54936: MultiByteToWideChar refuses it, so a page
// that declares gb18030 is widened with the ANSI code page there, where
// 81 30 is one unknown pair: "??" for a four-byte character.
TEST(Gb18030, FourByteCharacterOrNoSuchCodePage) {
  const std::string page = "x\x81\x30\x81\x30y";
#ifdef _WIN32
  wchar_t out[8];
  SetLastError(0);
  int n = MultiByteToWideChar(54936, 0, page.data(), static_cast<int>(page.size()), out, 8);
  if (n == 0) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(IsValidCodePage(54936));
    EXPECT_EQ(platform::code_page(54936), nullptr);
    EXPECT_EQ(widen_all(cp(936), page), u"x??y");
    GTEST_SKIP() << "this system has no code page 54936";
  }
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), n), u"x\u0080y");
#endif
  EXPECT_EQ(widen_all(cp(54936), page), u"x\u0080y");
}

std::u16string escaped_piece(const std::string& out) {
  std::size_t from = out.find(wrapper_head);
  std::size_t to = out.rfind(wrapper_tail);
  if (from == std::string::npos || to == std::string::npos) return u"(no wrapper)";
  from += wrapper_head.size();
  return test::unescape(std::string_view(out).substr(from, to - from));
}

// Pieces are widened in blocks of 64 KiB; a character of every length that a
// charset has, at every offset around a block's edge, comes out whole.
TEST(EncryptText, CharactersAroundABlockEdgeStayWhole) {
  constexpr std::size_t edge = 1 << 16;
  const struct {
    unsigned id;
    std::string filler;  // one non-ASCII character, so the run goes on
    std::vector<std::string> chars;
  } charsets[] = {
      {65001, "\xC3\xA9", {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}},
      {54936, "\xD6\xD0", {"\xD6\xD0", "\x81\x30\x81\x30", "\x94\x39\xFC\x36", "\x95\x32\x82\x36"}},
      {936, "\xD6\xD0", {"\xD6\xD0", "\x87\x5C"}},
      {950, "\xA4\xA4", {"\xA4\xA4", "\xA4\x5C"}},
      {932, "\x92\x86", {"\x92\x86", "\x83\x5C"}},
      {949, "\xC7\xD1", {"\xC7\xD1"}},
      {874, "\xE9", {"\xE9"}},
      {1250, "\xE9", {"\xE9"}},
      {1251, "\xE9", {"\xE9"}},
      {1252, "\xE9", {"\xE9"}},
      {1253, "\xE9", {"\xE9"}},
      {1254, "\xE9", {"\xE9"}},
      {1255, "\xE9", {"\xE9"}},
      {1256, "\xE9", {"\xE9"}},
      {1257, "\xE9", {"\xE9"}},
      {1258, "\xE9", {"\xE9"}},
  };
  const struct {
    Mode mode;
    std::string open, close;
  } modes[] = {
      {Mode::whole_page, "", ""},
      {Mode::body_only, "<body>", "</body>"},
      {Mode::script_only, "<script language=js>", "</script>"},
  };
  for (const auto& set : charsets) {
    std::unique_ptr<CodePage> own = platform::code_page(set.id);
#ifdef _WIN32
    // Wine has none: see Gb18030.FourByteCharacterOrNoSuchCodePage.
    if (set.id == 54936 && !own) continue;
#endif
    if (!own) {
      ADD_FAILURE() << "no code page " << set.id;
      continue;
    }
    for (const auto& m : modes) {
      // The edge counts from the piece's start, or, where ASCII needs no
      // conversion, from the first byte behind the start tag.
      for (std::size_t anchor : {std::size_t{0}, m.open.size()}) {
        for (const std::string& ch : set.chars) {
          for (int d = -4; d <= 4; ++d) {
            std::size_t at = anchor + edge + d;  // the character's offset in the piece
            std::size_t fill = at - m.open.size();
            // A short ASCII gap evens the length out inside the run.
            std::string piece = m.open + set.filler + std::string(fill % set.filler.size(), 'a');
            for (std::size_t i = 1; i < fill / set.filler.size(); ++i) piece += set.filler;
            piece += ch;
            for (int i = 0; i < 40; ++i) piece += set.filler;
            piece += m.close;
            std::string out = encrypt_page(piece, m.mode, *own).text;
            EXPECT_EQ(escaped_piece(out), widen_all(*own, piece))
                << "code page " << set.id << ", " << ch.size() << "-byte character at edge "
                << (d < 0 ? "" : "+") << d << ", mode " << static_cast<int>(m.mode) << ", anchor "
                << anchor;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
