// The vector and block paths of the encoder, the transform, the page reader
// and the code pages' widening, at the edges of their groups and blocks. Each
// is checked against a plain one-unit-at-a-time rendering of the same rule;
// the encoder's on each of its paths (scalar, SSE2, AVX2), forced in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "core/ascii.h"
#include "core/escape.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

using test::cp;

class EscapePaths : public test::EachVectorPath {};
QUORVEX_ON_EACH_VECTOR_PATH(EscapePaths);

std::string reference_escape(std::u16string_view text) {
  std::string out;
  char buf[8];
  for (char16_t u : text) {
    std::snprintf(buf, sizeof buf, u < 0x100 ? "%%%02X" : "%%u%04X", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Line by line, as the reading rules say it.
std::string reference_page_text(std::string_view f) {
  std::string out;
  std::size_t i = 0;
  while (i < f.size() && f[i] != '\x1A') {
    out += "\r\n";
    for (; i < f.size() && f[i] != '\n'; ++i)
      if (f[i] != '\r') out += f[i];
    if (i < f.size()) ++i;
  }
  return out;
}

std::string escape_checked(std::u16string_view text) {
  // Guard bytes behind the exact length catch a store that runs past it; the
  // text in a block of its own size, a load that does (under the sanitizer).
  std::unique_ptr<char16_t[]> exact(new char16_t[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  text = std::u16string_view(exact.get(), text.size());
  std::size_t n = escaped_length(text);
  std::string buf(n + 64, '#');
  char* end = escape_into(buf.data(), text);
  EXPECT_EQ(static_cast<std::size_t>(end - buf.data()), n);
  EXPECT_EQ(buf.substr(n), std::string(64, '#')) << "written past the escaped length";
  return buf.substr(0, n);
}

// Narrow units, or wide ones with every digit value in each place.
std::u16string filler(std::size_t n, bool wide) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char16_t>(wide ? 0x100 + (i * 0x1357) % 0xFF00 : u'!' + i % 90);
  return s;
}

TEST_P(EscapePaths, AnyUnitAtEveryOffsetOfAGroup) {
  // A wide unit, the highest narrow one, the lowest wide one and a surrogate,
  // alone or in pairs, at every place of texts of narrow or of wide units
  // around the group sizes (16 and 32 units a step, the tail behind them).
  const char16_t specials[] = {u'\u4E2D', u'\u00FF', u'\u0100', u'\xD83D', u'\0', u'\u0080', u'a'};
  for (bool wide : {false, true}) {
    for (std::size_t n = 1; n <= 70; ++n) {
      for (std::size_t k = 0; k < n; ++k) {
        for (char16_t special : specials) {
          std::u16string text = filler(n, wide);
          text[k] = special;
          ASSERT_EQ(escape_checked(text), reference_escape(text)) << "wide=" << wide << " n=" << n << " k=" << k;
          if (k + 1 < n) {
            text[k + 1] = wide ? u'z' : u'\u9FA5';
            ASSERT_EQ(escape_checked(text), reference_escape(text))
                << "pair, wide=" << wide << " n=" << n << " k=" << k;
          }
        }
      }
    }
  }
}

TEST_P(EscapePaths, RandomMixesAndAllWide) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::u16string text(rng() % 200, u'a');
    unsigned wide_share = rng() % 101;
    for (char16_t& u : text) u = static_cast<char16_t>(rng() % 100 < wide_share ? 0x100 + rng() % 0xFF00 : rng() % 0x100);
    ASSERT_EQ(escape_checked(text), reference_escape(text)) << "round " << round;
  }
  std::u16string wide(100, u'\uFFFF');
  EXPECT_EQ(escape_checked(wide), reference_escape(wide));
}

TEST_P(EscapePaths, LengthOverLongTexts) {
  // The wide count goes in vector lanes that are emptied every 524,280 units.
  std::u16string text(8 * 0xFFFF * 2 + 11, u'x');
  std::size_t wide = 0;
  for (std::size_t i = 0; i < text.size(); i += 997) {
    text[i] = u'\u4E2D';
    ++wide;
  }
  text.back() = u'\u4E2D';
  ++wide;
  EXPECT_EQ(escaped_length(text), text.size() * 3 + wide * 3);
  EXPECT_EQ(escapestr(text), reference_escape(text));
}

// The page text's escape of the ASCII at the front of bytes, byte by byte:
// what escape_ascii_lines must give.
std::string reference_lines(std::string_view bytes, std::size_t& taken) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (taken = 0; taken < bytes.size() && static_cast<unsigned char>(bytes[taken]) < 0x80; ++taken) {
    const unsigned char c = static_cast<unsigned char>(bytes[taken]);
    if (c == '\n') out += "%0D%0A";
    else if (c != '\r') out += {'%', digits[c >> 4], digits[c & 15]};
  }
  return out;
}

// Guard bytes behind the spare room that escape_ascii_lines may write.
std::string lines_checked(std::string_view bytes, std::size_t& taken) {
  std::unique_ptr<char[]> exact(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  bytes = std::string_view(exact.get(), bytes.size());
  const std::size_t room = 6 * bytes.size() + escape_lines_spare;
  std::string buf(room + 64, '#');
  LinesEscaped r = escape_ascii_lines(buf.data(), bytes);
  const std::size_t end = static_cast<std::size_t>(r.end - buf.data());
  EXPECT_LE(end, 6 * bytes.size());
  EXPECT_EQ(buf.find_first_not_of('#', end + escape_lines_spare), std::string::npos)
      << "written further behind its end than it may";
  taken = r.taken;
  return buf.substr(0, end);
}

TEST_P(EscapePaths, AsciiLinesAtEveryOffsetOfAGroup) {
  // Line ends of every kind, and a byte from 0x80 up where the escape stops,
  // at every place of texts around the steps of 16 and 32 bytes, the loads
  // that reach a step further and the copied rest behind them.
  const char* const specials[] = {"\n",    "\r",   "\r\n", "\r\r\n", "\n\r",  "\n\n", "\r\r",
                                  "\x80",  "\xFF", "\r\x80", "\n\x80", "\x1A", "\x7F"};
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 72; ++n) sizes.push_back(n);
  for (std::size_t n = 124; n <= 132; ++n) sizes.push_back(n);
  for (std::size_t n : sizes) {
    for (std::size_t k = 0; k <= n; ++k) {
      for (const char* special : specials) {
        std::string bytes(n, 'a');
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(' ' + i % 95);
        bytes.insert(k, special);
        bytes += "\nz";  // behind a stop, line ends must not count
        std::size_t taken = 0, want_taken = 0;
        const std::string want = reference_lines(bytes, want_taken);
        ASSERT_EQ(lines_checked(bytes, taken), want) << "n=" << n << " k=" << k;
        ASSERT_EQ(taken, want_taken) << "n=" << n << " k=" << k;
      }
    }
  }
}

TEST_P(EscapePaths, AsciiLinesDenseRandomAndLong) {
  std::mt19937 rng(17);
  const char bytes[] = {'a', '\r', '\n', '\0', '\x7F', '\x1A', '%'};
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 300, 'a');
    unsigned share = rng() % 7 + 1;
    for (char& c : text) c = bytes[rng() % 7 < share ? rng() % 7 : 0];
    if (rng() % 4 == 0 && !text.empty()) text[rng() % text.size()] = '\xC0';
    std::size_t taken = 0, want_taken = 0;
    ASSERT_EQ(lines_checked(text, taken), reference_lines(text, want_taken)) << "round " << round;
    ASSERT_EQ(taken, want_taken) << "round " << round;
  }
  std::string lines;
  while (lines.size() < 200000) lines += std::string(rng() % 90, 'w') + (rng() % 3 ? "\n" : "\r\n");
  std::size_t taken = 0, want_taken = 0;
  EXPECT_TRUE(lines_checked(lines, taken) == reference_lines(lines, want_taken));
  EXPECT_EQ(taken, lines.size());
}

TEST_P(EscapePaths, ProgressBlocksDoNotChangeTheOutput) {
  std::u16string text = filler(5000, false);
  for (std::size_t i = 3; i < text.size(); i += 37) text[i] = u'\u4E2D';
  const std::string want = reference_escape(text);
  for (std::size_t block : {1u, 2u, 17u, 18u, 19u, 4096u, 100000u}) {
    std::vector<std::size_t> positions, expected;
    for (std::size_t pos = block; pos < text.size(); pos += block) expected.push_back(pos);
    expected.push_back(text.size());
    expected.push_back(0);
    Progress p;
    p.set_position = [&](std::size_t pos) { positions.push_back(pos); };
    p.block = block;
    EXPECT_EQ(escapestr(text, p), want) << "block " << block;
    EXPECT_EQ(positions, expected) << "block " << block;
  }
}

// The whole-page transform widens runs of bytes from 0x80 up on their own and
// ASCII without the code page; the result must be the escape of the page
// widened in one piece.
void expect_whole_page_exact(const CodePage& c, const std::string& page, const std::string& name,
                             const Progress& progress = {}) {
  std::string want = "<HTML>\r\n" + std::string(wrapper_head) +
                     reference_escape(widen_all(c, page)) + std::string(wrapper_tail) + "</HTML>";
  std::string got = encrypt_page(page, Mode::whole_page, c, progress).text;
  ASSERT_EQ(got.size(), want.size()) << name;
  ASSERT_TRUE(got == want) << name;
}

TEST_P(EscapePaths, WholePageNonAsciiAtGroupAndGapEdges) {
  const std::pair<unsigned, std::vector<std::string>> pages[] = {
      // Double-byte characters, one with an ASCII second byte, a lone lead
      // byte, and bytes that form no character.
      {936, {"\xD6\xD0", "\x95\x5C", "\x81", "\x80", "\xFF", "\xD6\xD0\xB1\xEA"}},
      {1252, {"\xE9", "\x80", "\x81", "\xFF"}},
  };
  for (const auto& [id, chars] : pages) {
    for (const std::string& ch : chars) {
      for (std::size_t before = 0; before <= 34; ++before) {
        std::string page = std::string(before, 'a') + ch + std::string(20, 'b');
        expect_whole_page_exact(cp(id), page, "cp" + std::to_string(id) + " before=" + std::to_string(before));
        // Gaps around the length below which ASCII joins the run.
        for (std::size_t gap : {0u, 1u, 15u, 16u, 17u}) {
          std::string two = std::string(before, 'a') + ch + std::string(gap, 'g') + ch;
          expect_whole_page_exact(cp(id), two, "gap " + std::to_string(gap));
          expect_whole_page_exact(cp(id), two + "z", "gap then z " + std::to_string(gap));
        }
      }
      // A lead byte at the very end of the page.
      expect_whole_page_exact(cp(id), std::string(40, 'a') + ch + "\x81", "lead at the end");
    }
  }
}

TEST(EscapeFast, WholePageLongRunsAndChunkEdges) {
  // No ASCII for longer than a conversion block; a double-byte character
  // across every cut of 64 KB; ASCII and wide runs across the 2048-unit chunks.
  std::string dbcs;
  for (int i = 0; i < 70000; ++i) dbcs += "\xD6\xD0";
  expect_whole_page_exact(cp(936), dbcs, "double-byte only");
  expect_whole_page_exact(cp(936), "a" + dbcs, "odd start");
  std::string high(70001, '\xE9');
  expect_whole_page_exact(cp(1252), high, "cp1252 high bytes only");
  // Second bytes below 0x80 all through runs longer than a block, with and
  // without ASCII lines between them, and runs of other lengths without one.
  std::string low_trails;
  for (int i = 0; i < 70000; ++i) low_trails += i % 3 ? "\x95\x5C" : "\xD6\xD0";
  expect_whole_page_exact(cp(936), low_trails, "second bytes below 0x80");
  expect_whole_page_exact(cp(936), "a" + low_trails.substr(1), "second bytes below 0x80, cut in a character");
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += low_trails.substr(0, 2 * (i % 97)) + "\r\n";
  expect_whole_page_exact(cp(936), lines + low_trails, "lines of them");
  for (std::size_t len : {65535u, 65536u, 65537u, 131071u, 131072u, 131073u, 140000u}) {
    std::string run = (dbcs + dbcs).substr(0, len) + "xy" + dbcs.substr(0, 1000);
    expect_whole_page_exact(cp(936), run, "run of " + std::to_string(len));
  }
  std::string utf8;
  for (int i = 0; i < 50000; ++i) utf8 += "\xE4\xB8\xAD";
  expect_whole_page_exact(cp(65001), utf8, "UTF-8 without ASCII");
  expect_whole_page_exact(cp(65001), utf8.substr(0, 70000) + "z" + utf8, "UTF-8 with one ASCII byte");
  expect_whole_page_exact(cp(65001), std::string(150000, '\x80'), "UTF-8 continuation bytes only");
  for (std::size_t at : {2046u, 2047u, 2048u, 2049u, 4095u, 4096u}) {
    std::string page = std::string(at, 'q') + "\xD6\xD0\xD6\xD0" + std::string(3000, 'r');
    expect_whole_page_exact(cp(936), page, "chunk edge " + std::to_string(at));
  }
}

TEST(EscapeFast, WholePageWithProgressBlocks) {
  std::string page;
  std::mt19937 rng(3);
  const char* const parts[] = {"<p>", "text ", "\xD6\xD0", "\x95\x5C", "\r\n", "\xE9"};
  while (page.size() < 20000) page += parts[rng() % 6];
  for (std::size_t block : {1u, 3u, 2047u, 2048u, 2049u, 4096u}) {
    Progress p;
    std::size_t max = 0, last = 0, highest = 0;
    p.set_max = [&](std::size_t m) { max = m; };
    p.set_position = [&](std::size_t pos) {
      EXPECT_TRUE(pos == 0 || pos > last);
      highest = std::max(highest, pos);
      last = pos;
    };
    p.block = block;
    expect_whole_page_exact(cp(936), page, "block " + std::to_string(block), p);
    EXPECT_EQ(highest, max);
    EXPECT_EQ(max, widen_all(cp(936), page).size());
    EXPECT_EQ(last, 0u);
  }
}

TEST(EscapeFast, WholePageUtf8AndAnsi) {
  auto utf8 = platform::code_page(cp_utf8);
  ASSERT_TRUE(utf8);
  const char* const pages[] = {
      "\xE4\xB8\xAD" "abc",   "abc\xE4\xB8\xAD",  "\xE4\xB8" "a",          // cut short
      "\xF0\x9F\x98\x80" "x", "\xC3" "\xA9" "\xE9", "\x80\x80 abcdefghijklmnopq \xC3",
  };
  for (const char* p : pages) {
    for (std::size_t before : {0u, 15u, 16u, 17u}) {
      std::string page = std::string(before, ' ') + p;
      expect_whole_page_exact(*utf8, page, std::string("utf-8 ") + p);
    }
  }
  // The ANSI code page in force goes through the system's own conversion.
  test::expect_ansi_code_page_in_force();
  auto ansi = platform::ansi_code_page();
  expect_whole_page_exact(*ansi, std::string(17, 'a') + "\xD6\xD0" + std::string(5, 'b') + "\xE9", "ansi");
}

TEST(EscapeFast, TagsFoundAcrossSearchWindows) {
  // Searches go through a lowered window of 16 KB; a tag may straddle its edge.
  for (std::size_t at = 16384 - 9; at <= 16384 + 2; ++at) {
    std::string page = std::string(at, 'x') + "<BoDy>" + "in" + std::string(20000, 'y') + "</BODY>t";
    std::string got = encrypttext(page, false, true, cp(1252));
    std::string span = page.substr(at, page.size() - 1 - at);
    std::string want = page.substr(0, at) + "\r\n" + std::string(wrapper_head) +
                       reference_escape(widen_all(cp(1252), span)) + std::string(wrapper_tail) + "t";
    ASSERT_TRUE(got == want) << "body at " << at;

    std::string script = std::string(at, 'x') + "<Script Language=js>f()</SCRIPT>" + "after";
    std::string block = script.substr(at, 32);
    std::string want_script = script.substr(0, at) + std::string(wrapper_head) +
                              reference_escape(widen_all(cp(1252), block)) + std::string(wrapper_tail) + "after";
    ASSERT_TRUE(encrypttext(script, true, false, cp(1252)) == want_script) << "script at " << at;
  }
}

TEST(PageTextFast, LineEndsAndCtrlZAtEveryOffsetOfAGroup) {
  const char* const specials[] = {"\n", "\r", "\r\n", "\x1A", "\n\x1A", "\r\x1A", "\n\n", "\r\r\n"};
  for (std::size_t n = 0; n <= 70; ++n) {
    for (std::size_t k = 0; k <= n; ++k) {
      for (const char* special : specials) {
        std::string file = std::string(k, 'a') + special + std::string(n - k, 'b');
        ASSERT_EQ(page_text(file), reference_page_text(file)) << "n=" << n << " k=" << k;
        file += '\n';
        ASSERT_EQ(page_text(file), reference_page_text(file)) << "final LF, n=" << n << " k=" << k;
      }
    }
  }
}

TEST(PageTextFast, DenseRandomFilesAndLongOnes) {
  std::mt19937 rng(11);
  const char bytes[] = {'a', '\r', '\n', '\x1A', '\0', '\xD6'};
  for (int round = 0; round < 2000; ++round) {
    std::string file(rng() % 120, 'a');
    unsigned share = rng() % 6 + 1;
    for (char& c : file) c = bytes[rng() % 6 < share ? rng() % 6 : 0];
    ASSERT_EQ(page_text(file), reference_page_text(file)) << "round " << round;
  }
  // Line ends counted over many groups, and a Ctrl-Z deep into the file, at a
  // line start and inside a line.
  std::string lines;
  while (lines.size() < 100000) lines += std::string(rng() % 60, 'w') + (rng() % 3 ? "\n" : "\r\n");
  EXPECT_EQ(page_text(lines), reference_page_text(lines));
  for (std::size_t at : {4079u, 4080u, 4081u, 65535u}) {
    std::string f = lines;
    f[at] = '\x1A';
    EXPECT_EQ(page_text(f), reference_page_text(f)) << "ctrl-z at " << at;
    f[at - 1] = '\n';
    EXPECT_EQ(page_text(f), reference_page_text(f)) << "ctrl-z at a line start at " << at;
  }
}

TEST(WidenFast, AsciiInFrontOfOtherCharacters) {
  // The ASCII in front is widened without the conversion; what follows must
  // come out as if each character were converted on its own.
  const std::pair<unsigned, std::vector<std::string>> sets[] = {
      {936, {"\xD6\xD0", "\x95\x5C", "\x80", "\xB1\xEA"}},
      {1252, {"\xE9", "\x80", "\x9F"}},
  };
  for (const auto& [id, chars] : sets) {
    const CodePage& c = cp(id);
    for (std::size_t before = 0; before <= 40; ++before) {
      std::string bytes(before, 'k');
      std::u16string want(bytes.begin(), bytes.end());
      for (const std::string& ch : chars) {
        bytes += ch + "z";
        want += widen_all(c, ch) + u"z";
      }
      std::u16string got = u"kept";
      c.widen(bytes, got);
      EXPECT_EQ(got, u"kept" + want) << "cp" << id << " before=" << before;
    }
  }
}

TEST(EscapeFast, WholePageLongRandomRunsInEveryCodePage) {
  // Runs longer than the conversion blocks, broken by ASCII of lengths
  // around the gap that ends a run: second bytes below 0x80, lone lead bytes,
  // UTF-8 sequences cut short in front of ASCII, NUL.
  const std::vector<std::string> pieces = {"\xD6\xD0", "\x95\x5C", "\x81\x40", "\x82\xA0", "\x81",
                                           "\xE4\xB8\xAD", "\xE4\xB8", "\xE4", "\xF0\x9F\x98\x80",
                                           "\x80", "\xE9", "\xFF", std::string(1, '\0'), "\r\n"};
  std::mt19937 rng(5);
  for (unsigned id : {936u, 932u, 1252u, 65001u}) {
    for (int round = 0; round < 6; ++round) {
      std::string page;
      std::size_t size = 150000 + rng() % 150000;
      unsigned ascii_share = rng() % 3 == 0 ? 0 : 1 + rng() % 10;
      while (page.size() < size) {
        if (rng() % 100 < ascii_share) page += std::string(12 + rng() % 8, static_cast<char>('a' + rng() % 26));
        else page += pieces[rng() % pieces.size()];
      }
      expect_whole_page_exact(cp(id), page, "cp" + std::to_string(id) + " round " + std::to_string(round));
    }
  }
}

TEST(AsciiScan, VectorScansAgreeWithAPlainOne) {
  // Runs of bytes below 0x80 and from 0x80 up of every length around the
  // group of 16, at every offset, with run lengths asked for around it too.
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    std::size_t n = rng() % 90;
    unsigned long_runs = rng() % 4;
    while (bytes.size() < n) {
      bool high = rng() % 2;
      std::size_t run = 1 + rng() % (long_runs ? 24 : 6);
      bytes += std::string(run, high ? static_cast<char>(0x80 + rng() % 128) : static_cast<char>(rng() % 128));
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t high = 0;
    while (high < bytes.size() && p[high] >= 0x80) ++high;
    ASSERT_EQ(high_prefix(p, bytes.size()), high) << round;
    for (std::size_t len = 16; len <= 20; ++len) {
      std::size_t want = bytes.size(), start = 0;
      for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && p[i] < 0x80) continue;
        // [start, i) holds bytes below 0x80 only
        if (i > start && (i - start >= len || i == bytes.size())) {
          want = start;
          break;
        }
        start = i + 1;
      }
      ASSERT_EQ(low_run_start(p, bytes.size(), len), want) << round << " len " << len;
    }
  }
}

}  // namespace
}  // namespace quorvex
