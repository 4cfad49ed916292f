/*
 * Runs the platform's ProfileStore on real files in a temporary folder and checks both the values
 * read back and the bytes on disk. Tests that look at a file after a successful write flush first,
 * because the Windows profile functions may hold data back. Values in the ANSI code page depend on
 * the system the test runs on, so some cases are chosen by GetACP. On Windows the last test also
 * holds IniFileStore to the answers of the system's store.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/ascii.h"
#include "core/settings/ini.h"
#include "fixture.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvex {
namespace {

using testing::TempFolder;

class Profile : public ::testing::Test {
 protected:
  // Declared first because file is built from dir.path, and members are initialized in order. They
  // are destroyed in reverse, so the store is gone before the folder is deleted. misuc.dat does
  // not exist until a test writes it.
  TempFolder dir;
  std::unique_ptr<ProfileStore> store = platform::native_profile();
  std::string file = dir.path("misuc.dat");

  // The default fallback tells an absent key from one stored empty, which comes back as "".
  std::string get(const char* section, const char* key, const char* fallback = "<missing>") {
    return store->read(file, section, key, fallback);
  }
};

TEST(SettingsFolders, TheProgramsFolderWhetherItCanBeWrittenAndTheUsersOwn) {
  TempFolder dir;
  // No quorvex.exe is made here, so the answer rests on the folder in front of the name. beside
  // keeps its closing separator, as dir.path("") does.
  SettingsFolders f = platform::settings_folders(dir.path("quorvex.exe"));
  EXPECT_EQ(f.beside, dir.path(""));
  EXPECT_TRUE(f.beside_writable);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path(""))) << "the look leaves nothing behind";

  // A folder that does not exist counts as one that cannot be written.
  EXPECT_FALSE(platform::settings_folders(dir.path(std::string("missing") + testing::sep + "quorvex.exe"))
                   .beside_writable);
#ifdef _WIN32
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(f.per_user, std::string(appdata) + "\\Quorvex\\");
  // A plain byte search for the last backslash would cut after 0x5C and give "D:\x\" plus those
  // two bytes as the folder.
  if (GetACP() == 936) {
    // The second byte of 0x81 0x5C is no backslash.
    EXPECT_EQ(platform::settings_folders("D:\\x\\\x81\x5Cq.exe").beside, "D:\\x\\");
  }
#else
  EXPECT_EQ(f.per_user, "") << "beside the program only";
#endif
}

TEST_F(Profile, FreshFileFilledInWriteOrder) {
  dir.write("misuc.dat", "\r\n");
  struct Key {
    const char *section, *key, *value;
  } keys[] = {
      {"form1", "top", "159"}, {"form1", "left", "272"}, {"check", "c1", "0"},
      {"check", "c2", "0"},    {"check", "c3", "0"},     {"check", "c4", "1"},
      {"check", "c5", "1"},    {"check", "c6", "1"},     {"check", "c7", "1"},
      {"check", "c8", "1"},    {"check", "c9", "0"},     {"txt", "inputpath", ""},
      {"txt", "outputpath", "c:\\encrypt\\"},
  };
  // Stops at the first refused write, since the order checks below mean nothing on a half-filled
  // file.
  for (const Key& k : keys) ASSERT_TRUE(store->write(file, k.section, k.key, k.value)) << k.key;
  store->flush(file);
  for (const Key& k : keys) EXPECT_EQ(get(k.section, k.key), k.value) << k.key;

  std::string bytes = dir.read("misuc.dat");
  // The blocks are searched for and their positions compared, so blank lines between sections do
  // not matter, but keys within a block must follow each other directly.
  std::size_t form1 = bytes.find("[form1]\r\ntop=159\r\nleft=272\r\n");
  std::size_t check = bytes.find("[check]\r\nc1=0\r\n");
  std::size_t txt = bytes.find("[txt]\r\ninputpath=\r\noutputpath=c:\\encrypt\\\r\n");
  EXPECT_LT(form1, check) << bytes;
  EXPECT_LT(check, txt) << bytes;
  // A block that is not found has position npos, the largest value. The two comparisons above fail
  // if form1 or check is missing, but would pass without txt, so it gets a check of its own.
  EXPECT_NE(txt, std::string::npos) << bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    // i > 0 is tested first so that an LF as the very first byte fails the check instead of
    // reading in front of the string.
    EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "LF without CR at " << i;
  }
}

TEST_F(Profile, NamesIgnoreCaseAndForeignContentStays) {
  dir.write("misuc.dat",
            "; note\r\n[Other]\r\nfoo=bar\r\n[FORM1]\r\nTOP=5\r\nExtra=keep\r\n[tail]\r\nz=1\r\n");
  EXPECT_EQ(get("form1", "top"), "5");
  ASSERT_TRUE(store->write(file, "Form1", "Top", "7"));
  ASSERT_TRUE(store->write(file, "form1", "left", "3"));
  ASSERT_TRUE(store->write(file, "check", "c1", "1"));
  store->flush(file);

  EXPECT_EQ(get("FORM1", "TOP"), "7");
  EXPECT_EQ(get("form1", "left"), "3");
  EXPECT_EQ(get("check", "c1"), "1");
  EXPECT_EQ(get("other", "foo"), "bar");
  EXPECT_EQ(get("form1", "extra"), "keep");
  EXPECT_EQ(get("tail", "z"), "1");

  std::string bytes = dir.read("misuc.dat");
  std::string lower = ascii_lower(bytes);
  // Equal first and last positions mean the name stands once: the writes as Form1 and form1 went
  // into [FORM1] and replaced TOP instead of adding a second section or key. The reads above rule
  // out that both positions are npos.
  EXPECT_EQ(lower.find("[form1]"), lower.rfind("[form1]")) << bytes;
  EXPECT_EQ(lower.find("top="), lower.rfind("top=")) << bytes;
  EXPECT_NE(bytes.find("; note\r\n"), std::string::npos) << bytes;
  EXPECT_LT(bytes.find("[tail]"), bytes.find("[check]")) << "a new section goes last";
}

TEST_F(Profile, ValuesAsTheProfileFunctionsGiveThem) {
  EXPECT_EQ(get("txt", "outputpath", "c:\\encrypt\\"), "c:\\encrypt\\") << "no file yet";
  dir.write("misuc.dat",
            "[s]\r\nblanks=  7  \r\nq1=\"quoted\"\r\nq2='x'\r\nopen='x\r\nempty=\r\n");
  // A stored empty value wins over the fallback: empty with "d" gives "", while missing gives the
  // fallback. A pair of quotes is taken off, but the single quote in open stays.
  struct Case {
    const char *key, *fallback, *want;
  } cases[] = {
      {"blanks", "", "7"},
      {"q1", "", "quoted"},
      {"q2", "", "x"},
      {"open", "", "'x"},
      {"empty", "d", ""},
      {"missing", "c:\\encrypt\\", "c:\\encrypt\\"},
      {"missing", "", ""},
      {"missing", "d  ", "d"},  // the fallback's trailing blanks go
  };
  for (const Case& c : cases) EXPECT_EQ(get("s", c.key, c.fallback), c.want) << c.key;
}

// Paths in the ANSI code page come back byte for byte, and stand so in the file.
TEST_F(Profile, AnsiBytesRoundTrip) {
  // Filled with bytes that are valid in the running code page, since others could be changed by a
  // conversion on the way.
  std::vector<std::string> values;
#ifdef _WIN32
  unsigned acp = GetACP();
#else
  unsigned acp = 0;  // no conversion on the way: try both
#endif
  if (acp == 936 || acp == 0) {
    values.push_back("D:\\\xCD\xF8\xD5\xBE\\");  // D:\网站\ in GBK
    values.push_back("D:\\\x81\x5C\\");          // a trail byte that looks like a backslash
  }
  if (acp == 1252 || acp == 0) values.push_back("C:\\Caf\xE9\\\xA3\xFF");
  // Under a code page with no values here the test fails openly instead of passing on an empty
  // loop.
  ASSERT_FALSE(values.empty()) << "code page " << acp;
  for (const std::string& v : values) {
    // Starts each value on a fresh file, so the search below cannot find a line left by the one
    // before.
    dir.write("misuc.dat", "\r\n");
    ASSERT_TRUE(store->write(file, "txt", "inputpath", v));
    store->flush(file);
    EXPECT_EQ(get("txt", "inputpath"), v);
    // The raw bytes are checked too: a store that converted on writing and back on reading would
    // pass the read alone.
    EXPECT_NE(dir.read("misuc.dat").find("inputpath=" + v + "\r\n"), std::string::npos) << v;
  }
}

TEST_F(Profile, LongValueReadWhole) {
  // 3 + 5000 + 1 = 5004 bytes, far beyond MAX_PATH (260), so a read into a buffer of that size
  // would come back cut.
  std::string v = "C:\\" + std::string(5000, 'a') + "\\";
  ASSERT_TRUE(store->write(file, "txt", "inputpath", v));
  store->flush(file);
  EXPECT_EQ(get("txt", "inputpath"), v);
}

TEST_F(Profile, RefusedWrites) {
  const std::string before = "[s]\r\na=1\r\n";
  dir.write("misuc.dat", before);
  dir.set_read_only("misuc.dat", true);
  EXPECT_FALSE(store->write(file, "s", "a", "2"));
  EXPECT_FALSE(store->write(file, "s", "a", "1")) << "an unchanged value is refused as well";
  EXPECT_FALSE(store->write(file, "t", "b", "1"));
  // Even after a flush the file must be as before, so a refused write may not linger in a cache
  // and land later.
  store->flush(file);
  EXPECT_EQ(dir.read("misuc.dat"), before);
  EXPECT_EQ(get("s", "a"), "1");

  // The folder "gone" does not exist; the write reports false rather than making it.
  EXPECT_FALSE(store->write(dir.path(std::string("gone") + testing::sep + "x.dat"), "s", "a", "1"));
}

#ifdef _WIN32
// Confirms that the run really has the code page its environment asks for; otherwise the cases
// chosen by GetACP could run under another one unnoticed.
TEST(ProfileLocale, CodePageAsAsked) {
  const char* want = std::getenv("QUORVEX_EXPECT_ACP");
  if (!want) GTEST_SKIP() << "run without a code page of its own";
  EXPECT_EQ(GetACP(), static_cast<unsigned>(std::atoi(want)));
}

TEST_F(Profile, FileHeldOpenByAnotherIsRefused) {
  const std::string before = "[s]\r\na=1\r\n";
  dir.write("misuc.dat", before);
  // Share mode 0 keeps others from opening the file while h is open, so the store cannot get at
  // it.
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(store->write(file, "s", "a", "2"));
  // Closed before the file is read back, as the handle would shut out dir.read too.
  CloseHandle(h);
  EXPECT_EQ(dir.read("misuc.dat"), before);
}

// The portable INI code used where there are no profile functions, against
// the system's own on the same texts: whatever either writes, both read alike.
TEST(PortableIni, AgreesWithTheProfileFunctions) {
  TempFolder dir;
  auto system = platform::native_profile();
  auto files = platform::native_files();
  IniFileStore portable(*files);
  // Each store writes to its own file, so the same writes can be compared side by side.
  const std::string sys_file = dir.path("system.ini"), our_file = dir.path("portable.ini");

  // The texts hold forms on which two readers could differ: LF or CR alone as line end, no end on
  // the last line, doubled sections, blanks around names, an unclosed header and text after a
  // closing bracket.
  const char* texts[] = {
      "\r\n",
      "",
      "; note\r\n[Other]\r\nfoo = bar \r\n\r\n[FORM1]\r\nTOP=5\r\nextra=1\r\n\r\n[tail]\r\nz=1",
      "[s]\nnoeq\n;c=1\nx==y\n[s]\nd=2\n[S]\na=9\n",
      "[check]\rc1=1\rc2=0\r",
      "  [ form1 ]  \r\n\ttop\t=\t1\t\r\n[txt]\r\ninputpath = 'D:\\a b\\' \r\n",
      "\xEF\xBB\xBF[txt]\r\ninputpath=a\r\n",
      "[form1]\r\ntop=1\r\n[broken\r\nleft=2\r\n[check] tail\r\nc1=0\r\n",
  };
  // form1/top comes twice, so the second write has to replace the line the first one left.
  struct Write {
    const char *section, *key, *value;
  } writes[] = {
      {"form1", "top", "-20"},     {"Form1", "LEFT", "3"},  {"check", "c1", "1"},
      {"check", "c9", "0"},        {"txt", "inputpath", "D:\\site\\"},
      {"txt", "outputpath", ""},   {"s", "d", "3"},          {"Other", "new", "  lead"},
      {"form1", "top", "7"},
  };
  const char* reads[][2] = {
      {"form1", "top"},  {"form1", "left"}, {"form1", "extra"},    {"check", "c1"},
      {"check", "c2"},   {"check", "c9"},   {"txt", "inputpath"},  {"txt", "outputpath"},
      {"other", "foo"},  {"other", "new"},  {"tail", "z"},         {"s", "noeq"},
      {"s", ";c"},       {"s", "x"},        {"s", "d"},            {"s", "a"},
  };

  // The system's answer on its own file sets the standard for three more reads: ours on our file,
  // ours on the system's file, and the system's on ours. The crossed reads catch a file that only
  // its own writer understands.
  auto compare = [&](const std::string& when) {
    for (auto& r : reads) {
      std::string where = when + ": " + r[0] + "/" + r[1];
      std::string a = system->read(sys_file, r[0], r[1], "<missing>");
      EXPECT_EQ(portable.read(our_file, r[0], r[1], "<missing>"), a) << where;
      EXPECT_EQ(portable.read(sys_file, r[0], r[1], "<missing>"), a) << where << ", system's file";
      EXPECT_EQ(system->read(our_file, r[0], r[1], "<missing>"), a) << where << ", our file";
    }
  };

  for (const char* text : texts) {
    dir.write("system.ini", text);
    dir.write("portable.ini", text);
    // Comparing before the writes as well tells a difference in reading from one in writing.
    compare(std::string("before writes to ") + text);
    for (const Write& w : writes) {
      ASSERT_TRUE(system->write(sys_file, w.section, w.key, w.value));
      ASSERT_TRUE(portable.write(our_file, w.section, w.key, w.value));
    }
    // portable reads sys_file by its own route, so the system's writes must be on disk first.
    system->flush(sys_file);
    compare(std::string("after writes to ") + text);
  }
}
#endif

}  // namespace
}  // namespace quorvex
