#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/cli.h"
#include "support.h"

namespace quorvex {
namespace {

using test::TempFolder;

struct Result {
  int code;
  std::string out, err;
};

Result cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = cli::run(args, out, err, false);
  return {code, out.str(), err.str()};
}

TEST(Cli, EncryptsAFolderTreeIntoTheOutputFolder) {
  TempFolder dir;
  dir.write("site/a.htm", "<body>a</body>");
  dir.write("site/sub/b.html", "<body>b</body>");
  dir.write("site/notes.txt", "x");
  Result r = cli({"--recursive", "--out", dir.path("out").string(), dir.path("site").string()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists("out/a.htm"));
  EXPECT_TRUE(dir.exists("out/b.html"));
  EXPECT_FALSE(dir.exists("out/notes.txt"));
  EXPECT_NE(r.out.find("2 encrypted"), std::string::npos) << r.out;

  Result flat = cli({"--out", dir.path("out2").string(), dir.path("site").string()});
  EXPECT_EQ(flat.code, 0);
  EXPECT_TRUE(dir.exists("out2/a.htm"));
  EXPECT_FALSE(dir.exists("out2/b.html")) << "sub-folders only with --recursive";
}

TEST(Cli, InPlaceWithBackupAndModes) {
  TempFolder dir;
  dir.write("p.htm", "<p>x</p><script language=js>f()</script>");
  Result r = cli({"--backup", "--script-only", "--ext", "htm", dir.path("p.htm").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(dir.read("p.htm.bak"), "<p>x</p><script language=js>f()</script>");
  EXPECT_EQ(dir.read("p.htm").rfind("\r\n<p>x</p><SCRIPT LANGUAGE=", 0), 0u);
}

TEST(Cli, NothingToEncryptIsNamedAndCountedApart) {
  TempFolder dir;
  dir.write("nobody.htm", "<p>no body end</p>");
  Result r = cli({"--body-only", "--out", dir.path("out").string(), dir.path("nobody.htm").string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("nothing to encrypt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 encrypted, 1 with nothing to encrypt"), std::string::npos) << r.out;
}

TEST(Cli, FailuresAndMissingFilesGiveExitOneAndTheRestIsStillDone) {
  TempFolder dir;
  dir.write("a.htm", "a");
  dir.write("ro/b.htm", "b");
  dir.write("c.htm", "c");
  std::filesystem::permissions(dir.path("ro/b.htm"), std::filesystem::perms::owner_read);
  Result r = cli({dir.path("a.htm").string(), dir.path("ro/b.htm").string(),
                  dir.path("missing.htm").string(), dir.path("c.htm").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("不能创建文件"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 encrypted, 0 with nothing to encrypt, 1 failed, 1 missing"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("ro/b.htm"), "b");
}

TEST(Cli, BadUsage) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"--nonsense", "a.htm"}, {"--out"}, {"--ext", ",", "a.htm"}}) {
    Result r = cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  Result help = cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--script-only"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
