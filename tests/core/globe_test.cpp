// The batch run on real temporary folders.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "core/error.h"
#include "core/globe.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

using test::TempFolder;

// The real files, with a refusal injected where a test asks for one.
class FaultyFiles final : public Files {
 public:
  explicit FaultyFiles(Files& real) : real_(real) {}
  int fail_write_code = 0;   // write step fails (a full disk)
  int fail_copy_code = 0;    // backup copy fails
  int writes = 0;
  std::vector<std::string> written;

  bool is_file(const std::string& p) override { return real_.is_file(p); }
  int copy_file(const std::string& f, const std::string& t) override {
    return fail_copy_code ? fail_copy_code : real_.copy_file(f, t);
  }
  int read_file(const std::string& p, std::string& b) override { return real_.read_file(p, b); }
  bool make_folders(const std::string& f) override { return real_.make_folders(f); }
  int write_file(const std::string& p, std::string_view b, WriteStep& s) override {
    return real_.write_file(p, b, s);
  }
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& s) override {
    ++writes;
    if (!fail_write_code) written.push_back(p);
    // After half a megabyte the disk is full.
    struct Full final : FileWriter {
      FileWriter& real;
      int code;
      std::size_t room = 1 << 19;
      Full(FileWriter& r, int c) : real(r), code(c) {}
      int write(std::string_view b) override {
        if (!code) return real.write(b);
        std::size_t n = std::min(room, b.size());
        if (int err = real.write(b.substr(0, n))) return err;
        room -= n;
        return n < b.size() ? code : 0;
      }
    };
    int err = real_.write_new_file(
        p,
        [&](FileWriter& w) {
          Full full(w, fail_write_code);
          fill(full);
        },
        s);
    if (!err && fail_write_code) {
      // A small page fills the disk at its close.
      s = WriteStep::write;
      return fail_write_code;
    }
    return err;
  }
  int replace_file(const std::string& f, const std::string& t) override { return real_.replace_file(f, t); }
  void remove_file(const std::string& p) override { real_.remove_file(p); }

 private:
  Files& real_;
};

class Run : public ::testing::Test {
 protected:
  TempFolder dir;
  std::unique_ptr<Files> real = platform::native_files();
  FaultyFiles files{*real};
  const CodePage& cp = test::cp(936);
  Globe globe;
  FileList list;
  RunOptions opt{false, false, false, true, ""};
  std::vector<StartCaption> captions;
  std::vector<std::pair<std::size_t, int>> image_changes;  // position, image
  std::function<void()> on_pump;
  RunContext ctx{globe, list, files, cp, {}, {}};

  void SetUp() override {
    opt.output_path = dir.list_path("out");
    ctx.hooks.options = [this] { return opt; };
    ctx.hooks.set_caption = [this](StartCaption c) { captions.push_back(c); };
    ctx.hooks.progress.block = 16;
    ctx.hooks.progress.pump = [this] {
      if (on_pump) on_pump();
    };
    list.set_listener([this](FileList::Change c, std::size_t first, std::size_t) {
      if (c == FileList::Change::image) image_changes.emplace_back(first, list.at(first).image);
    });
  }
  RowId add(const std::string& rel, const std::string& bytes) {
    dir.write(rel, bytes);
    return list.append(dir.list_path(rel));
  }
  std::string expected(const std::string& bytes, bool script = false, bool body = false) {
    return encrypttext(page_text(bytes), script, body, cp);
  }
  void press() { FlatButton6Click(ctx); }
  std::string press_failing() {
    try {
      press();
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }
  std::vector<int> images() const {
    std::vector<int> v;
    for (const Row& r : list.rows()) v.push_back(r.image);
    return v;
  }
};

TEST_F(Run, EncryptsEveryWaitingRowIntoTheOutputFolder) {
  add("site/a.htm", "<p>a</p>\n");
  add("site/b.htm", "<p>b</p>\r\n");
  add("site/c.htm", "\xD6\xD0");
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(image_changes, (std::vector<std::pair<std::size_t, int>>{{0, 3}, {0, 1}, {1, 3}, {1, 1}, {2, 3}, {2, 1}}));
  EXPECT_EQ(dir.read("out/a.htm"), expected("<p>a</p>"));
  EXPECT_EQ(dir.read("out/b.htm"), expected("<p>b</p>")) << "CR LF and LF give the same output";
  EXPECT_NE(dir.read("out/c.htm").find("%0D%0A%u4E2D"), std::string::npos);
  EXPECT_EQ(dir.read("site/a.htm"), "<p>a</p>\n") << "the source is left alone";
  EXPECT_EQ(captions, (std::vector<StartCaption>{StartCaption::stop, StartCaption::start}));
  EXPECT_FALSE(globe.encrypting);
  EXPECT_FALSE(dir.exists("out/a.htm.~qvx"));
}

TEST_F(Run, EmptyListRunsTheEndStepsAtOnce) {
  std::size_t pos = 99;
  ctx.hooks.progress.set_position = [&](std::size_t p) { pos = p; };
  press();
  EXPECT_FALSE(globe.encrypting);
  EXPECT_EQ(captions.back(), StartCaption::start);
  EXPECT_EQ(pos, 0u);
}

TEST_F(Run, MissingFileAndFolderRowsArePassedOver) {
  add("a.htm", "a");
  list.append(dir.list_path("missing.htm"));
  list.append(dir.list_path(""));  // a folder
  add("b.htm", "b");
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 0, 0, 1}));
}

TEST_F(Run, OutputFolderIsMadeWithItsParentsAndLaterRowsWin) {
  opt.output_path = dir.list_path("deep/er/out");  // no trailing backslash
  add("x/page.htm", "first");
  add("y/page.htm", "second");
  press();
  EXPECT_EQ(dir.read("deep/er/out/page.htm"), expected("second"));
}

TEST_F(Run, DoneRowsAreNotTakenUpAgain) {
  add("a.htm", "a");
  press();
  std::string first = dir.read("out/a.htm");
  files.writes = 0;
  press();
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(captions.back(), StartCaption::start);
  EXPECT_EQ(dir.read("out/a.htm"), first);
}

TEST_F(Run, InPlaceWithBackup) {
  opt.to_output_folder = false;
  opt.backup = true;
  add("page.htm", "original");
  dir.write("page.htm.bak", "old backup");
  press();
  EXPECT_EQ(dir.read("page.htm"), expected("original"));
  EXPECT_EQ(dir.read("page.htm.bak"), "original");
}

TEST_F(Run, FailuresStopTheRunWithTheirMessage) {
  add("a.htm", "a");
  opt.output_path = "";
  EXPECT_EQ(press_failing(), "无法创建目录");
  EXPECT_EQ(images(), (std::vector<int>{3}));
  EXPECT_TRUE(globe.encrypting) << "a failed run leaves the flag set";
  EXPECT_EQ(captions.back(), StartCaption::stop);
  press();  // only resets
  EXPECT_FALSE(globe.encrypting);
  EXPECT_EQ(captions.back(), StartCaption::start);
  EXPECT_EQ(images(), (std::vector<int>{3}));
}

TEST_F(Run, BareFileNameInPlaceHasNoFolderToWriteTo) {
  opt.to_output_folder = false;
  dir.write("a.htm", "a");
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path(""));
  list.append("a.htm");
  std::string err = press_failing();
  std::filesystem::current_path(old);
  EXPECT_EQ(err, "无法创建目录");
  EXPECT_EQ(dir.read("a.htm"), "a");
}

TEST_F(Run, ReadOnlyTargetCannotBeCreated) {
  opt.to_output_folder = false;
  add("ro.htm", "keep me");
  std::filesystem::permissions(dir.path("ro.htm"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read);
  EXPECT_EQ(press_failing(), "不能创建文件 " + dir.list_path("ro.htm"));
  EXPECT_EQ(dir.read("ro.htm"), "keep me");
  EXPECT_FALSE(dir.exists("ro.htm.~qvx"));
}

// A small page fails at its close, a big one while its later buffers are
// being written on the writer's thread.
TEST_F(Run, FailedWriteLeavesTheSourceWhole) {
  opt.to_output_folder = false;
  files.fail_write_code = 112;
  for (std::size_t size : {std::size_t{5000}, std::size_t{3} << 20}) {
    list.clear();
    add("page.htm", std::string(size, 'x'));
    EXPECT_EQ(press_failing(), "流体写入错误") << size;
    press();  // resets
    EXPECT_TRUE(dir.read("page.htm") == std::string(size, 'x')) << size;
    EXPECT_FALSE(dir.exists("page.htm.~qvx")) << "the temporary file is gone";
    EXPECT_EQ(images(), (std::vector<int>{3}));
  }
}

TEST_F(Run, MissingBackupStopsARunThatWouldReplaceTheSource) {
  opt.to_output_folder = false;
  opt.backup = true;
  add("page.htm", "original");
  files.fail_copy_code = 5;
  EXPECT_EQ(press_failing(), "文件拒绝访问");
  EXPECT_EQ(dir.read("page.htm"), "original");
  EXPECT_EQ(images(), (std::vector<int>{3}));
}

TEST_F(Run, MissingBackupIsIgnoredWhenTheResultGoesElsewhere) {
  opt.backup = true;
  add("page.htm", "original");
  files.fail_copy_code = 5;
  press();
  EXPECT_EQ(images(), (std::vector<int>{1}));
  EXPECT_EQ(dir.read("out/page.htm"), expected("original"));
}

// The window hands the long steps to a thread of their own.
TEST_F(Run, LongStepsOnAThreadGiveTheSameFilesAndTheirErrors) {
  int steps = 0;
  ctx.hooks.wait_for = [&](const std::function<void()>& f) {
    ++steps;
    std::exception_ptr error;
    std::thread t([&] {
      try {
        f();
      } catch (...) {
        error = std::current_exception();
      }
    });
    t.join();
    if (error) std::rethrow_exception(error);
  };
  add("a.htm", "<p>a</p>");
  add("b.htm", "<p>b</p>");
  press();
  EXPECT_EQ(steps, 4) << "the read and the write of each page";
  EXPECT_EQ(dir.read("out/a.htm"), expected("<p>a</p>"));
  EXPECT_EQ(dir.read("out/b.htm"), expected("<p>b</p>"));

  list.clear();
  opt.to_output_folder = false;
  add("page.htm", std::string(5000, 'x'));
  files.fail_write_code = 112;
  EXPECT_EQ(press_failing(), "流体写入错误");
  EXPECT_EQ(dir.read("page.htm"), std::string(5000, 'x'));
}

TEST_F(Run, SameFileInTwoRowsIsEncryptedOnce) {
  opt.to_output_folder = false;
  opt.backup = true;
  add("page.htm", "original");
  add("other.htm", "other");
  list.append(dir.list_path("page.htm"));
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(dir.read("page.htm"), expected("original")) << "not encrypted twice over";
  EXPECT_EQ(dir.read("page.htm.bak"), "original") << "the backup keeps the page as it was";
}

TEST_F(Run, RowsNamingOneFileInAnyCaseShareOneEncryption) {
#ifndef _WIN32
  GTEST_SKIP() << "file names differ by case only where the file system ignores it";
#else
  opt.to_output_folder = false;
  add("a.htm", "page a");
  add("B.htm", "page b");
  list.append(dir.list_path("A.HTM"));
  list.append(dir.list_path("b.htm"));
  list.append(dir.list_path("a.htm"));
  add("c.htm", "page c");
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(files.writes, 3) << "a file was encrypted once per row";
  EXPECT_EQ(dir.read("a.htm"), expected("page a"));
  EXPECT_EQ(dir.read("B.htm"), expected("page b"));
  EXPECT_EQ(dir.read("c.htm"), expected("page c"));
#endif
}

TEST_F(Run, StopDuringAPageFinishesItAndStopsBeforeTheNextRow) {
  add("a.htm", std::string(1000, 'a'));
  add("b.htm", "b");
  std::size_t pos = 1;
  ctx.hooks.progress.set_position = [&](std::size_t p) { pos = p; };
  bool pressed = false;
  on_pump = [&] {
    if (!pressed) {
      pressed = true;
      press();
    }
  };
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 0}));
  EXPECT_EQ(captions, (std::vector<StartCaption>{StartCaption::stop, StartCaption::start}));
  EXPECT_FALSE(globe.encrypting);
  EXPECT_EQ(pos, 0u) << "the escape ends at position 0";
}

TEST_F(Run, SecondRunStartedFromInsideTheFirst) {
  add("a.htm", std::string(1000, 'a'));
  add("b.htm", "b");
  add("c.htm", "c");
  list.append(dir.list_path("a.htm"));  // the first run's file, listed again
  int presses = 0;
  on_pump = [&] {
    if (presses < 2) {
      ++presses;
      press();  // stop, then start a second run inside the first
    }
  };
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(files.writes, 3) << "no file is processed twice";
  EXPECT_FALSE(globe.encrypting);
  EXPECT_EQ(captions.back(), StartCaption::start);
  EXPECT_EQ(dir.read("out/a.htm"), expected(std::string(1000, 'a')));
}

TEST_F(Run, RowsRemovedDuringTheRunAreNeitherTouchedNorSkipped) {
  add("a.htm", std::string(1000, 'a'));
  add("b.htm", "b");
  add("c.htm", "c");
  add("d.htm", "d");
  bool removed = false;
  on_pump = [&] {
    if (!removed) {
      removed = true;
      list.remove_at(1);  // b, not yet reached
      list.remove_at(0);  // a, the row being encrypted
    }
  };
  press();
  EXPECT_TRUE(dir.exists("out/a.htm"));
  EXPECT_FALSE(dir.exists("out/b.htm"));
  EXPECT_TRUE(dir.exists("out/c.htm")) << "positions moved, but c is not skipped";
  EXPECT_TRUE(dir.exists("out/d.htm"));
  EXPECT_EQ(images(), (std::vector<int>{1, 1}));
  EXPECT_EQ(files.writes, 3);
}

TEST_F(Run, ClearDuringTheRunEndsItsWork) {
  add("a.htm", std::string(1000, 'a'));
  add("b.htm", "b");
  on_pump = [&] { list.clear(); };
  press();
  EXPECT_FALSE(dir.exists("out/b.htm"));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(globe.encrypting);
}

TEST_F(Run, OptionsApplyFromTheNextFile) {
  add("a.htm", std::string(1000, 'a'));
  add("b.htm", "<body>b</body>");
  bool changed = false;
  on_pump = [&] {
    if (!changed) {
      changed = true;
      opt.body_only = true;
    }
  };
  press();
  EXPECT_EQ(dir.read("out/a.htm"), expected(std::string(1000, 'a')));
  EXPECT_EQ(dir.read("out/b.htm"), expected("<body>b</body>", false, true));
}

// A row a failed run left at "being encrypted" is passed over by every later
// run; the rows after it are encrypted as usual.
TEST_F(Run, RowLeftBeingEncryptedIsPassedOverByTheNextRun) {
  add("a.htm", "a");
  files.fail_write_code = 112;
  EXPECT_EQ(press_failing(), "流体写入错误");
  press();  // only resets the failed run
  ASSERT_FALSE(globe.encrypting);
  files.fail_write_code = 0;
  files.writes = 0;
  add("b.htm", "b");
  press();
  EXPECT_EQ(images(), (std::vector<int>{being_encrypted, encrypted}));
  EXPECT_EQ(files.writes, 1) << "a.htm is not written again";
  EXPECT_FALSE(dir.exists("out/a.htm"));
  EXPECT_EQ(dir.read("out/b.htm"), expected("b"));
  EXPECT_FALSE(globe.encrypting);
}

}  // namespace
}  // namespace quorvex
