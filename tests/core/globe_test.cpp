// The batch run on real temporary folders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "core/ascii.h"
#include "core/batch.h"
#include "core/charset.h"
#include "core/error.h"
#include "core/globe.h"
#include "core/workers.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace quorvex {
namespace {

using test::TempFolder;

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The real files, with a refusal injected where a test asks for one.
class FaultyFiles final : public ForwardingFiles {
 public:
  explicit FaultyFiles(Files& real) : ForwardingFiles(real) {}
  int fail_write_code = 0;   // write step fails (a full disk)
  int fail_backup_code = 0;  // a backup cannot take its name
  int fail_create_code = 0;  // no new file can be made
  std::atomic<int> writes{0};  // pages given their new bytes, backups not counted
  std::atomic<int> made{0};    // new files written whole, temporary ones included
  // Bytes the disk still takes, for every kind of write; a write beyond
  // them is cut there and fails as a full disk does.
  std::atomic<std::size_t> disk_room{static_cast<std::size_t>(-1)};
  std::atomic<std::size_t> new_bytes{0};  // written to new files

  int write_file(const std::string& p, std::string_view b, WriteStep& s) override {
    const std::size_t n = std::min(disk_room.load(), b.size());
    disk_room -= n;
    int err = real_.write_file(p, b.substr(0, n), s);
    if (!err && n < b.size()) {
      s = WriteStep::write;
      return 112;
    }
    return err;
  }

  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& s) override {
    if (fail_create_code) {
      s = WriteStep::create;
      return fail_create_code;
    }
    // After half a megabyte the disk is full.
    struct Full final : FileWriter {
      FileWriter& real;
      int code;
      std::size_t room = 1 << 19;
      std::atomic<std::size_t>& disk_room;
      std::atomic<std::size_t>& written;
      Full(FileWriter& r, int c, std::atomic<std::size_t>& d, std::atomic<std::size_t>& w)
          : real(r), code(c), disk_room(d), written(w) {}
      int write(std::string_view b) override {
        std::size_t n = std::min(disk_room.load(), b.size());
        if (code) n = std::min(n, room);
        if (int err = real.write(b.substr(0, n))) return err;
        room -= std::min(room, n);
        disk_room -= n;
        written += n;
        return n == b.size() ? 0 : code ? code : 112;
      }
    };
    int err = real_.write_new_file(
        p,
        [&](FileWriter& w) {
          Full full(w, fail_write_code, disk_room, new_bytes);
          fill(full);
        },
        s);
    if (!err && fail_write_code) {
      // A small page fills the disk at its close.
      s = WriteStep::write;
      return fail_write_code;
    }
    if (!err) ++made;
    return err;
  }
  // Looking at this path runs out of memory, after the first looks_allowed.
  std::string no_memory_for;
  int looks_allowed = 0;
  std::atomic<int> looks{0};
  FileIdentity identify(const std::string& p) override {
    if (!no_memory_for.empty() && p == no_memory_for && ++looks > looks_allowed) throw std::bad_alloc();
    return real_.identify(p);
  }
  std::function<void(const std::string&)> after_read;  // as soon as a file has been read
  // Reads that hand their bytes on in pieces of odd sizes, one after
  // another, each with a turn for the other threads in between; what has
  // not come yet is bytes no page has. fail_read_code: the read fails once
  // fail_read_after bytes are in.
  bool trickle = false;
  int fail_read_code = 0;
  std::size_t fail_read_after = 0;
  std::function<void(std::size_t in)> while_read;  // told of each piece the system reads
  using Files::read_file;
  int read_file(const std::string& p, std::string& bytes, const Arrived& arrived) override {
    int err = 0;
    if (trickle && arrived) {
      std::string real_bytes;
      err = real_.read_file(p, real_bytes);
      if (!err) {
        bytes.assign(real_bytes.size(), '?');
        arrived(0, bytes.size());
        static constexpr std::size_t pieces[] = {7, 4093, 65537, 300007, 1};
        for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
          if (fail_read_code && at >= fail_read_after) {
            err = fail_read_code;
            break;
          }
          const std::size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
          std::memcpy(&bytes[at], real_bytes.data() + at, n);
          at += n;
          arrived(at, bytes.size());
          std::this_thread::yield();
        }
      }
    } else if (while_read && arrived) {
      err = real_.read_file(p, bytes, [&](std::size_t in, std::size_t size) {
        while_read(in);
        arrived(in, size);
      });
    } else {
      err = real_.read_file(p, bytes, arrived);
    }
    if (after_read) after_read(p);
    return err;
  }
  // Reads at a place with the same hooks: the read fails once it would
  // reach past fail_read_after, while_read is told how far each read goes,
  // and after_read comes when the file is closed, its last read made.
  int open_reading(const std::string& p, std::unique_ptr<FileReading>& reading) override {
    std::unique_ptr<FileReading> real;
    if (int err = real_.open_reading(p, real)) return err;
    reading = std::make_unique<Reading>(*this, p, std::move(real));
    return 0;
  }
  class Reading final : public FileReading {
   public:
    Reading(FaultyFiles& f, std::string path, std::unique_ptr<FileReading> real)
        : f_(f), path_(std::move(path)), real_(std::move(real)) {}
    ~Reading() override {
      real_.reset();
      if (f_.after_read) f_.after_read(path_);
    }
    std::uint64_t size() const override { return real_->size(); }
    int read_at(std::uint64_t offset, char* into, std::size_t n) override {
      {
        std::lock_guard<std::mutex> lock(m_);
        if (f_.fail_read_code && offset + n > f_.fail_read_after) return f_.fail_read_code;
        if (f_.while_read) f_.while_read(static_cast<std::size_t>(offset + n));
      }
      if (f_.trickle) std::this_thread::yield();
      return real_->read_at(offset, into, n);
    }

   private:
    FaultyFiles& f_;
    std::string path_;
    std::unique_ptr<FileReading> real_;
    std::mutex m_;  // the hooks see one read at a time
  };
  std::function<void()> before_replace;  // once
  int rename_over(const std::string& f, const std::string& t) override {
    if (auto hook = std::exchange(before_replace, nullptr)) hook();
    const bool backup = ends_with(t, ".bak");
    if (backup && fail_backup_code) return fail_backup_code;
    int err = real_.rename_over(f, t);
    if (!err && !backup) ++writes;
    if (after_rename) after_rename(t);
    return err;
  }
  std::function<void(const std::string&)> after_rename;  // from any thread
};

class Run : public ::testing::Test {
 protected:
  TempFolder dir;
  std::unique_ptr<Files> real = platform::native_files();
  FaultyFiles files{*real};
  const CodePage& cp = test::cp(936);
  Globe globe;
  FileList list;
  RunOptions opt{.to_output_folder = true};
  std::vector<StartCaption> captions;
  std::vector<std::pair<std::size_t, int>> image_changes;  // position, image
  std::function<void()> on_pump;
  RunContext ctx{.globe = globe, .list = list, .files = files, .ansi = cp, .hooks = {}, .code_page_for = {}};

  void SetUp() override {
    opt.output_path = dir.list_path("out");
    ctx.hooks.options = [this] { return opt; };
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
  void press() {
    test::press(ctx, [this](StartCaption c) { captions.push_back(c); });
  }
  std::string press_failing() {
    try {
      press();
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }
  // Every file name left in a folder of the test tree.
  std::set<std::string> names_in(const std::string& rel) const {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path(rel)))
      names.insert(e.path().filename().string());
    return names;
  }
  // The pump runs while the run waits as well: the tests' presses wait
  // until the first row shows being encrypted.
  bool first_row_under_way() const { return !list.empty() && list.at(0).image == being_encrypted; }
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

// The window's messages go on while a page is given its name: a rename
// that waits (a slow disk, another program) does not freeze the window.
TEST_F(Run, MessagesGoOnWhileAPageIsGivenItsName) {
  add("page.htm", "<p>a</p>");
  std::mutex m;
  std::condition_variable pumped_now;
  bool renaming = false, pumped = false;
  on_pump = [&] {
    std::lock_guard<std::mutex> lock(m);
    if (renaming) pumped = true;
    pumped_now.notify_all();
  };
  files.before_replace = [&] {
    std::unique_lock<std::mutex> lock(m);
    renaming = true;
    // Bounded only so that a run that waits without its messages fails
    // here rather than hangs.
    pumped_now.wait_for(lock, std::chrono::seconds(10), [&] { return pumped; });
  };
  press();
  EXPECT_TRUE(pumped) << "no message ran while the page was given its name";
  EXPECT_EQ(images(), (std::vector<int>{1}));
  EXPECT_EQ(dir.read("out/page.htm"), expected("<p>a</p>"));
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

// A full disk while the backup is written leaves the old backup as it was
// and no partial one beside it; in place the page is not touched either.
TEST_F(Run, FullDiskWhileTheBackupIsWrittenKeepsTheOldBackup) {
  opt.to_output_folder = false;
  opt.backup = true;
  const std::string page(100000, 'p');
  add("page.htm", page);
  dir.write("page.htm.bak", "the good old backup");
  files.disk_room = 12288;
  EXPECT_EQ(press_failing(), "流体写入错误");
  EXPECT_TRUE(dir.read("page.htm") == page);
  EXPECT_EQ(dir.read("page.htm.bak"), "the good old backup");
  EXPECT_EQ(names_in(""), (std::set<std::string>{"page.htm", "page.htm.bak"}));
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

// Memory may run out around the page as well as in its escape: looking at
// the page when its row is taken up, or at its output.
TEST_F(Run, MemoryRunningOutAroundThePageFailsItWithTheMemoryMessage) {
  for (const char* at : {"source", "output"}) {
    SCOPED_TRACE(at);
    list.clear();
    std::filesystem::remove_all(dir.path("out"));
    add("a.htm", "a");
    add("b.htm", "b");
    files.no_memory_for = dir.list_path(*at == 's' ? "a.htm" : "out/a.htm");
    files.looks = 0;
    EXPECT_EQ(press_failing(), "内存不足，无法加密 " + dir.shown("a.htm"));
    EXPECT_EQ(images(), (std::vector<int>{3, 0}));
    EXPECT_FALSE(dir.exists("out/a.htm"));
    press();  // resets
    files.no_memory_for.clear();
  }

  // The console's workers fail the row and go on with the next.
  list.clear();
  std::filesystem::remove_all(dir.path("out"));
  add("a.htm", "a");
  add("b.htm", "b");
  WorkerRun work{.list = list, .files = files, .ansi = cp, .code_page_for = {}, .options = opt, .jobs = 2};
  // Before the workers start, the rows are grouped by what they touch; with
  // no memory there the console has nothing to go on with. The looks that
  // grouping takes are allowed.
  files.no_memory_for = dir.list_path("a.htm");
  files.looks = 0;
  files.looks_allowed = 1000;
  independent_groups(work);
  files.looks_allowed = files.looks;
  files.looks = 0;
  std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].image, being_encrypted);
  EXPECT_EQ(outcomes[0].error, "内存不足，无法加密 " + dir.shown("a.htm"));
  EXPECT_EQ(outcomes[1].image, encrypted);
  EXPECT_EQ(dir.read("out/b.htm"), expected("b"));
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
  EXPECT_EQ(press_failing(), "不能创建文件 " + dir.shown("ro.htm"));
  EXPECT_EQ(dir.read("ro.htm"), "keep me");
  EXPECT_FALSE(dir.exists("ro.htm.~qvx"));
}

// A small page fails at its close, a big one while its later buffers are
// being written on the writer's thread.
TEST_F(Run, FailedWriteLeavesTheSourceWhole) {
  opt.to_output_folder = false;
  files.fail_write_code = 112;
  std::string lines;  // a big page made a segment at a time
  while (lines.size() < (3u << 20)) lines += "<p>\xD6\xD0\xCE\xC4</p>\r\n";
  for (const std::string& page : {std::string(5000, 'x'), std::string(3 << 20, 'x'), lines}) {
    list.clear();
    add("page.htm", page);
    EXPECT_EQ(press_failing(), "流体写入错误") << page.size();
    press();  // resets
    EXPECT_TRUE(dir.read("page.htm") == page) << page.size();
    for (auto& e : std::filesystem::directory_iterator(dir.path("")))
      EXPECT_EQ(e.path().filename(), "page.htm") << "the temporary file is gone";
    EXPECT_EQ(images(), (std::vector<int>{3}));
  }
}

// Another program cuts a big page short as soon as the run has read it, in
// every mode. Nothing is read through a mapping that the cut would turn
// into the end of the program. Into an output folder the page is made from
// the bytes read; in place it is no longer the page read and is not
// replaced: it keeps what the other program made of it, and the console
// goes on with the next page.
TEST_F(Run, BigPageCutShortOnceReadInEveryMode) {
  std::string lines;
  while (lines.size() < (4u << 20)) lines += "<p>\xD6\xD0\xCE\xC4</p>\r\n";
  const std::string page =
      "<html><head><script language=\"js\">f()</script></head><body>\r\n" + lines + "</body></html>\r\n";
  const std::string cut = page.substr(0, 1000);
  struct Way {
    const char* name;
    bool script, body;
  };
  for (const Way& way : {Way{"whole page", false, false}, Way{"script only", true, false},
                         Way{"body only", false, true}})
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(way.name) + (in_place ? ", in place" : ", into a folder"));
      list.clear();
      std::filesystem::remove_all(dir.path("out"));
      opt.script_only = way.script;
      opt.body_only = way.body;
      opt.to_output_folder = !in_place;
      add("big.htm", page);
      add("next.htm", "<body><script language=js>n()</script></body>");
      files.after_read = [&](const std::string& p) {
        if (ends_with(p, "big.htm")) std::filesystem::resize_file(dir.path("big.htm"), cut.size());
      };
      WorkerRun work{.list = list, .files = files, .ansi = cp, .code_page_for = {}, .options = opt, .jobs = 1};
      std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
      files.after_read = nullptr;
      ASSERT_EQ(outcomes.size(), 2u);
      EXPECT_EQ(outcomes[1].image, encrypted) << "the run goes on";
      if (in_place) {
        EXPECT_EQ(outcomes[0].error, format_message(msg::changed_meanwhile, dir.shown("big.htm")));
        EXPECT_TRUE(dir.read("big.htm") == cut) << "the other program's bytes are kept";
        EXPECT_EQ(names_in(""), (std::set<std::string>{"big.htm", "next.htm"}));
      } else {
        EXPECT_EQ(outcomes[0].image, encrypted) << outcomes[0].error;
        EXPECT_TRUE(dir.read("out/big.htm") == expected(page, way.script, way.body));
        EXPECT_EQ(names_in("out"), (std::set<std::string>{"big.htm", "next.htm"}));
      }
    }
}

// Another run replaces a page with its output between this run's read and
// its replace: the page is not replaced again and counts as an output of
// ours already, in whichever mode both runs were asked for.
TEST_F(Run, APageAnotherRunEncryptedMeanwhileIsDone) {
  const std::string page =
      "<html><head><script language=js>f()</script><script>g()</script></head><body><p>x</p></body></html>";
  struct Way {
    const char* name;
    bool script, body, all_scripts;
  };
  for (const Way& way : {Way{"whole page", false, false, false}, Way{"script only", true, false, false},
                         Way{"every inline script", true, false, true}, Way{"body only", false, true, false}}) {
    SCOPED_TRACE(way.name);
    list.clear();
    opt.script_only = way.script;
    opt.body_only = way.body;
    opt.all_scripts = way.all_scripts;
    opt.to_output_folder = false;
    opt.pass_own_outputs = true;
    add("p.htm", page);
    const std::string theirs = encrypt_page(page_text(page), mode_of(opt), cp).text;
    bool once = false;
    files.after_read = [&](const std::string& p) {
      if (!once && ends_with(p, "p.htm")) dir.write("p.htm", theirs);
      once = true;
    };
    WorkerRun work{list, files, cp, {}, opt, 1, {}, {}, {}, nullptr};
    std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
    files.after_read = nullptr;
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, "");
    EXPECT_EQ(outcomes[0].image, nothing_to_encrypt);
    EXPECT_TRUE(outcomes[0].own_output);
    EXPECT_TRUE(dir.read("p.htm") == theirs);
  }
}

// A big whole page is made from its bytes a segment at a time: the same
// file as from its page text, its doctype in front, the text ending at a
// Ctrl-Z at a line start near its end.
TEST_F(Run, BigPageInSegmentsIsTheSameFile) {
  std::string page = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n \"x.dtd\">\n";
  for (int i = 0; page.size() < (3u << 20); ++i)
    page += i % 3 ? "<p>\xD6\xD0\xCE\xC4" " line</p>\r\n" : "<div class=\"x\">text</div>\n";
  const std::string ended = page + "\n\x1A" "after the end\r\n";
  for (const std::string& bytes : {page, ended}) {
    list.clear();
    add("big.htm", bytes);
    press();
    EXPECT_EQ(images(), (std::vector<int>{encrypted}));
    EXPECT_TRUE(dir.read("out/big.htm") == expected(bytes)) << bytes.size();
  }
}

// A big whole page is escaped while it is read: each segment waits for
// the bytes it needs, however the read hands them on. The pages: text and
// a doctype, a Ctrl-Z at a line start in the middle, a UTF-8 page with its
// mark and declaration, and a long stretch without a place to cut behind
// the head (its page text is made after all).
TEST_F(Run, BigPageReadInPiecesIsTheSameFileAsFromItsPageText) {
  std::string text = "<!DOCTYPE html>\n";
  for (int i = 0; text.size() < (5u << 20); ++i)
    text += i % 3 ? "<p>\xD6\xD0\xCE\xC4" " line</p>\r\n" : "<div class=\"x\">text</div>\n";
  std::string utf8 = "\xEF\xBB\xBF<html><head><meta charset=\"utf-8\"></head>\n";
  while (utf8.size() < (5u << 20)) utf8 += "<p>\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9t\xC3\xA9</p>\n";
  std::string uncut = text;
  uncut.insert(2u << 20, std::string(700 << 10, 'x'));
  const struct {
    const char* name;
    std::string bytes;
  } pages[] = {
      {"text", text},
      {"ended by a Ctrl-Z", text.substr(0, 3u << 20) + "\n\x1A" + text.substr(3u << 20)},
      {"UTF-8", utf8},
      {"no place to cut", uncut},
  };
  ctx.code_page_for = platform::shared_code_page;
  files.trickle = true;
  for (const auto& page : pages)
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(page.name) + (in_place ? ", in place with a backup" : ", into a folder"));
      list.clear();
      opt.to_output_folder = !in_place;
      opt.backup = in_place;
      add("big.htm", page.bytes);
      press();
      EXPECT_EQ(images(), (std::vector<int>{encrypted}));
      const PageCodePage charset = choose_code_page(page.bytes, cp, ctx.code_page_for);
      const std::string want =
          encrypt_page(page_text(std::string_view(page.bytes).substr(charset.bom)), Mode::whole_page, *charset.cp,
                       {}, utf8_mark.substr(0, charset.bom), charset_declaration(page.bytes))
              .text;
      EXPECT_TRUE(dir.read(in_place ? "big.htm" : "out/big.htm") == want);
      if (in_place) {
        EXPECT_TRUE(dir.read("big.htm.bak") == page.bytes);
      }
    }
}

// A read that fails in the middle of a big page, or comes up short because
// another program cut the page meanwhile, fails the page with the read's
// message: the segments' threads stop, nothing takes the output's name, no
// backup is made and the next page is done.
TEST_F(Run, BigPageWhoseReadFailsMidwayIsNotWritten) {
  std::string text;
  while (text.size() < (6u << 20)) text += "<p>\xD6\xD0\xCE\xC4 text</p>\n";
  const std::size_t whole_output = expected(text).size();
  std::string ended = text;
  ended[(2u << 20) + ended.substr(2u << 20).find('\n') + 1] = '\x1A';
  const struct {
    const char* name;
    const std::string& page;
    int code;  // 0: the file cut short by another program, to cut_to once cut_at bytes are read
    std::size_t cut_at, cut_to;
    std::string message;
  } reads[] = {
      {"a failing read", text, 23, 0, 0, file_error_text(23)},
#ifndef _WIN32  // Windows lets no other program cut a file open for reading
      {"a page cut short", text, 0, 2u << 20, 1u << 20, file_error_text(cut_short_code)},
      // The text ends at a Ctrl-Z, the file is cut behind it.
      {"a page cut short behind its text's end", ended, 0, 3u << 19, 3u << 20, file_error_text(cut_short_code)},
#endif
  };
  for (const auto& read : reads)
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(read.name) + (in_place ? ", in place with a backup" : ", into a folder"));
      list.clear();
      std::filesystem::remove_all(dir.path("out"));
      std::filesystem::remove_all(dir.path("site"));
      opt.to_output_folder = !in_place;
      opt.backup = in_place;
      add("site/big.htm", read.page);
      add("site/next.htm", "<p>next</p>");
      files.trickle = read.code != 0;
      files.fail_read_code = read.code;
      files.fail_read_after = 3u << 20;
      bool cut = false;
      files.while_read = [&](std::size_t in) {
        if (!read.code && in >= read.cut_at && !std::exchange(cut, true))
          std::filesystem::resize_file(dir.path("site/big.htm"), read.cut_to);
      };
      files.new_bytes = 0;
      WorkerRun work{list, files, cp, {}, opt, 1, {}, {}, {}, nullptr};
      const std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
      files.trickle = false;
      files.fail_read_code = 0;
      files.while_read = nullptr;
      ASSERT_EQ(outcomes.size(), 2u);
      EXPECT_EQ(outcomes[0].image, being_encrypted);
      EXPECT_EQ(outcomes[0].error, read.message);
      EXPECT_EQ(outcomes[1].image, encrypted) << "the run goes on";
      EXPECT_LT(files.new_bytes, whole_output / 2) << "the escape stopped where the bytes did";
      if (in_place) {
        EXPECT_EQ(names_in("site"), (std::set<std::string>{"big.htm", "next.htm", "next.htm.bak"}));
        EXPECT_EQ(dir.read("site/big.htm").size(), read.code ? read.page.size() : read.cut_to);
      } else {
        EXPECT_EQ(names_in("out"), (std::set<std::string>{"next.htm"}));
      }
    }
}

// A big whole-page output of ours is still known as one: its head alone
// does not tell, so it is read whole and looked at as before.
TEST_F(Run, BigOutputOfOursIsPassedOver) {
  std::string page;
  while (page.size() < (5u << 20)) page += "<p>\xD6\xD0\xCE\xC4 text</p>\n";
  add("big.htm", page);
  press();
  ASSERT_EQ(images(), (std::vector<int>{encrypted}));
  list.clear();
  list.append(dir.list_path("out/big.htm"));
  opt.pass_own_outputs = true;
  opt.output_path = dir.list_path("again");
  WorkerRun work{list, files, cp, {}, opt, 1, {}, {}, {}, nullptr};
  const std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].own_output);
  EXPECT_EQ(outcomes[0].image, nothing_to_encrypt);
  EXPECT_FALSE(dir.exists("again/big.htm"));
}

TEST_F(Run, MissingBackupStopsARunThatWouldReplaceTheSource) {
  opt.to_output_folder = false;
  opt.backup = true;
  add("page.htm", "original");
  files.fail_backup_code = 5;
  EXPECT_EQ(press_failing(), "不能创建文件 " + dir.shown("page.htm.bak"));
  EXPECT_EQ(dir.read("page.htm"), "original");
  EXPECT_EQ(images(), (std::vector<int>{3}));
}

// The console's pages in place with backups that are there already: both
// replaces wait for the disk together with other pages', and the page is
// replaced only once its backup is.
TEST_F(Run, ConsolePutsOffTheBackupAndThePageAndReplacesThePageOnlyAfterItsBackup) {
  opt.to_output_folder = false;
  opt.backup = true;
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
    add(name, std::string("page ") + name);
    dir.write(std::string(name) + ".bak", "old backup");
  }
  for (int fail : {0, 5}) {
    SCOPED_TRACE(fail ? "the backups cannot take their names" : "the backups take their names");
    files.fail_backup_code = fail;
    const WorkerRun work{.list = list, .files = files, .ansi = cp, .code_page_for = {}, .options = opt, .jobs = 4};
    const std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".htm";
      if (fail) {
        EXPECT_EQ(outcomes[i].error, "不能创建文件 " + dir.shown(name + ".bak")) << name;
        EXPECT_EQ(dir.read(name), "page " + name) << "replaced without its backup";
        EXPECT_EQ(dir.read(name + ".bak"), "old backup") << name;
      } else {
        EXPECT_EQ(outcomes[i].image, encrypted) << name << ": " << outcomes[i].error;
        EXPECT_EQ(dir.read(name), expected("page " + name)) << name;
        EXPECT_EQ(dir.read(name + ".bak"), "page " + name) << name;
      }
    }
    EXPECT_EQ(names_in("").size(), 6u) << "a temporary file is left";
    if (!fail) {
      // Put back for the failing round.
      for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        dir.write(name, std::string("page ") + name);
        dir.write(std::string(name) + ".bak", "old backup");
      }
    }
  }
}

TEST_F(Run, MissingBackupIsIgnoredWhenTheResultGoesElsewhere) {
  opt.backup = true;
  add("page.htm", "original");
  files.fail_backup_code = 5;
  press();
  EXPECT_EQ(images(), (std::vector<int>{1}));
  EXPECT_EQ(dir.read("out/page.htm"), expected("original"));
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

// A row whose page an earlier row gives a new file is read only once that
// row is done: Windows refuses a rename onto a file open for reading, and
// a page read before would be the old one.
TEST_F(Run, APageIsReadOnlyAfterTheRowsBeforeItThatWriteIt) {
  struct Case {
    const char* name;
    bool to_output_folder;
    std::vector<std::string> rows;  // the last one's page is written by the first
    std::string shared;             // the name both touch
    int reads_before;               // reads of it before the first row's rename
  };
  const Case cases[] = {
      {"the same page twice, in place", false, {"page.htm", "other.htm", "page.htm"}, "page.htm", 1},
      {"a row's output listed after it", true, {"a/page.htm", "other.htm", "out/page.htm"}, "out\\page.htm", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tree;
    list.clear();
    globe = Globe{};
    opt.to_output_folder = c.to_output_folder;
    opt.output_path = tree.list_path("out");
    std::mutex m;
    std::vector<std::pair<bool, std::string>> calls;  // renamed onto, path
    auto note = [&](bool renamed, std::string p) {
      for (char& ch : p)
        if (ch == '/') ch = '\\';
      std::lock_guard<std::mutex> lock(m);
      calls.emplace_back(renamed, p);
    };
    files.after_read = [&](const std::string& p) { note(false, p); };
    files.after_rename = [&](const std::string& p) { note(true, p); };
    for (const std::string& r : c.rows) {
      if (!tree.exists(r)) tree.write(r, "<p>" + r + "</p>");
      list.append(tree.list_path(r));
    }
    press();
    files.after_read = nullptr;
    files.after_rename = nullptr;
    int reads = 0;
    bool renamed = false;
    for (const auto& [rename, p] : calls) {
      if (!ends_with(p, "\\" + c.shared)) continue;
      if (rename) {
        renamed = true;
        break;
      }
      ++reads;
    }
    EXPECT_TRUE(renamed);
    EXPECT_EQ(reads, c.reads_before) << "the later row read the page before the earlier one wrote it";
    EXPECT_EQ(images(), (std::vector<int>{1, 1, 1}));
  }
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

// Every spelling of one file is one file: encrypted once, all its rows done,
// and the backup still holds the page as it was.
TEST_F(Run, EverySpellingOfOneFileIsEncryptedOnce) {
  opt.to_output_folder = false;
  opt.backup = true;
  add("site/page.htm", "original");
  std::vector<std::pair<const char*, std::string>> spellings = {
      {"with a . part", dir.list_path("site\\.\\page.htm")},
      {"with a .. part", dir.list_path("site\\..\\site\\page.htm")},
      {"forward slashes", dir.path("site").string() + "/page.htm"},
  };
#ifdef _WIN32
  spellings.push_back({"upper case", dir.list_path("SITE\\PAGE.HTM")});
  char shortened[MAX_PATH];
  std::string long_path = dir.list_path("site\\page.htm");
  DWORD n = GetShortPathNameA(long_path.c_str(), shortened, MAX_PATH);
  if (n > 0 && n < MAX_PATH && std::string(shortened, n) != long_path)
    spellings.push_back({"short name", std::string(shortened, n)});
#else
  std::filesystem::create_directory_symlink(dir.path("site"), dir.path("linked"));
  spellings.push_back({"through a folder link", dir.list_path("linked\\page.htm")});
#endif
  for (auto& [what, path] : spellings) list.append(path);
  press();
  EXPECT_EQ(files.writes, 1) << "the page was encrypted once per spelling";
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(list.at(i).image, encrypted) << (i ? spellings[i - 1].first : "the first row");
  EXPECT_EQ(dir.read("site/page.htm"), expected("original"));
  EXPECT_EQ(dir.read("site/page.htm.bak"), "original");
}

// A page replaced in place is a new file: another hard link of it still
// holds the page as it was, and is encrypted in its turn. Into an output
// folder, the two names are two outputs.
TEST_F(Run, HardLinksOfAPageAreEachWritten) {
  add("page.htm", "original");
  std::filesystem::create_hard_link(dir.path("page.htm"), dir.path("hard.htm"));
  list.append(dir.list_path("hard.htm"));
  press();
  EXPECT_EQ(dir.read("out/page.htm"), expected("original"));
  EXPECT_EQ(dir.read("out/hard.htm"), expected("original"));

  list.clear();
  opt.to_output_folder = false;
  list.append(dir.list_path("page.htm"));
  list.append(dir.list_path("hard.htm"));
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1}));
  EXPECT_EQ(dir.read("page.htm"), expected("original"));
  EXPECT_EQ(dir.read("hard.htm"), expected("original")) << "reported encrypted, left as it was";
}

TEST_F(Run, NamesDifferingInCaseAreTwoFilesWhereTheFileSystemSaysSo) {
  dir.write("A.htm", "big");
  dir.write("a.htm", "small");
  if (dir.read("A.htm") != "big") GTEST_SKIP() << "this file system ignores case";
  opt.to_output_folder = false;
  list.append(dir.list_path("A.htm"));
  list.append(dir.list_path("a.htm"));
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1}));
  EXPECT_EQ(dir.read("A.htm"), expected("big"));
  EXPECT_EQ(dir.read("a.htm"), expected("small"));
}

// Names as Wine finds them on a file system that tells case: a name that is
// not there as spelt reaches the first file of its folder with that name in
// another case.
class AnyCaseFiles final : public ForwardingFiles {
 public:
  explicit AnyCaseFiles(Files& real) : ForwardingFiles(real) {}
  std::string resolve(const std::string& path) const {
    std::string unix_path = path;
    for (char& c : unix_path)
      if (c == '\\') c = '/';
    std::error_code ec;
    if (std::filesystem::exists(unix_path, ec)) return path;
    const std::size_t cut = unix_path.find_last_of('/');
    if (cut == std::string::npos) return path;
    for (auto& e : std::filesystem::directory_iterator(unix_path.substr(0, cut), ec))
      if (ascii_iequal(e.path().filename().string(), path.substr(cut + 1)))
        return path.substr(0, cut + 1) + e.path().filename().string();
    return path;
  }
  bool is_file(const std::string& p) override { return real_.is_file(resolve(p)); }
  FileIdentity identify(const std::string& p) override { return real_.identify(resolve(p)); }
  using Files::read_file;
  int read_file(const std::string& p, std::string& b, const Arrived& a) override {
    return real_.read_file(resolve(p), b, a);
  }
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& s) override {
    if (resolve(p) != p) return file_exists_code;
    return real_.write_new_file(p, fill, s);
  }
  int remove_file(const std::string& p) override { return real_.remove_file(resolve(p)); }
  int prepare_replace(const std::string& f, const std::string& t, bool& replaces) override {
    return real_.prepare_replace(f, resolve(t), replaces);
  }
  int rename_over(const std::string& f, const std::string& t) override { return real_.rename_over(f, resolve(t)); }
  std::string stored_name(const std::string& p) override {
    const std::string r = resolve(p);
    return r.substr(r.find_last_of("/\\") + 1);
  }
};

// Where A.htm and a.htm are two files, the name a.htm.bak may reach
// A.htm.bak: a's backup must not replace A's, which holds the only copy of
// A's page. The row fails and its page stays as it was; in a later run too.
TEST_F(Run, BackupNeverReplacesTheBackupOfAPageWhoseNameDiffersInCase) {
  dir.write("A.htm", "big");
  dir.write("a.htm", "small");
  if (dir.read("A.htm") != "big") GTEST_SKIP() << "this file system ignores case";
  AnyCaseFiles any_case{*real};
  RunContext wine{.globe = globe, .list = list, .files = any_case, .ansi = cp, .hooks = ctx.hooks, .code_page_for = {}};
  auto press_failing = [&] {
    try {
      test::press(wine);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  opt.to_output_folder = false;
  opt.backup = true;
  for (const std::string f : {"one/", "later/"}) {
    SCOPED_TRACE(f == "one/" ? "in one run" : "in a later run");
    add(f + "A.htm", "big");
    if (f == "later/") {
      test::press(wine);
      list.clear();
    }
    add(f + "a.htm", "small");
    EXPECT_EQ(press_failing(), "备份文件 " + dir.shown(f + "a.htm.bak") + " 已是名字只差大小写的另一个网页的备份，未改动");
    test::press(wine);  // resets
    EXPECT_EQ(dir.read(f + "A.htm"), expected("big"));
    EXPECT_EQ(dir.read(f + "A.htm.bak"), "big") << "the backup of A.htm was replaced";
    EXPECT_EQ(dir.read(f + "a.htm"), "small") << "changed without its backup";
    EXPECT_EQ(names_in(f), (std::set<std::string>{"A.htm", "A.htm.bak", "a.htm"}));
    list.clear();
  }
}

// A run stopped after the first spelling leaves the others waiting; the
// next run gives them the outcome without encrypting again. A row added
// after the file was done asks for it anew.
TEST_F(Run, RowsOfAFileDoneByAnEarlierRunShareItsOutcome) {
  opt.to_output_folder = false;
  opt.backup = true;
  add("page.htm", std::string(1000, 'p'));
  list.append(dir.list_path(".\\page.htm"));
  bool pressed = false;
  on_pump = [&] {
    if (!pressed && first_row_under_way()) {
      pressed = true;
      press();  // stop
    }
  };
  press();
  on_pump = nullptr;
  EXPECT_EQ(images(), (std::vector<int>{1, 0}));
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1}));
  EXPECT_EQ(files.writes, 1);
  EXPECT_EQ(dir.read("page.htm.bak"), std::string(1000, 'p'));

  list.append(dir.list_path("page.htm"));
  press();
  EXPECT_EQ(files.writes, 2) << "added again, encrypted again";
}

// A row of a file an earlier run did shares its outcome only while the file
// at its target is the one written then: an output that another file of
// the same volume has replaced since is written again.
TEST_F(Run, RowOfAFileDoneBeforeIsWrittenAgainWhenItsOutputIsAnotherFileNow) {
  add("page.htm", std::string(1000, 'p'));
  list.append(dir.list_path(".\\page.htm"));
  bool pressed = false;
  on_pump = [&] {
    if (first_row_under_way() && !std::exchange(pressed, true)) press();  // stop after the first row
  };
  press();
  on_pump = nullptr;
  ASSERT_EQ(images(), (std::vector<int>{1, 0}));
  // The old output is there while the other file is made: another number.
  dir.write("out/stale", "an old output");
  std::filesystem::rename(dir.path("out/stale"), dir.path("out/page.htm"));
  press();
  EXPECT_EQ(images(), (std::vector<int>{1, 1}));
  EXPECT_EQ(dir.read("out/page.htm"), expected(std::string(1000, 'p')));
}

// The console keeps the first output that a run writes; a page the run only
// read is no output of it, and a later row may write there.
TEST_F(Run, KeepingTheFirstOutputLetsALaterRowWriteOverAPageThatWasOnlyRead) {
  opt.keep_first_output = true;
  add("out/sub/a.htm", "<p>in the output folder</p>");
  add("site/a.htm", "<p>site</p>");
  WorkerRun work{.list = list, .files = files, .ansi = cp, .code_page_for = {}, .options = opt, .jobs = 2};
  work.output_sub_folder = [&](const Row& r) {
    return std::string(list.position_of(r.id) == 0 ? "other\\" : "sub\\");
  };
  const std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].image, encrypted) << outcomes[0].error;
  EXPECT_EQ(outcomes[1].image, encrypted) << outcomes[1].error;
  EXPECT_EQ(dir.read("out/other/a.htm"), expected("<p>in the output folder</p>"));
  EXPECT_EQ(dir.read("out/sub/a.htm"), expected("<p>site</p>"));
}

// Stop, then Start, while the first run's page is being written: the
// second run writes a page of the same name into the same folder.
TEST_F(Run, SecondRunStartedDuringAWriteOfTheSameOutputNameMeetsNoTemporaryFile) {
  add("x/page.htm", "from x");
  add("y/page.htm", "from y");
  files.before_replace = [&] {
    press();  // stop
    press();  // start a second run inside the first
  };
  EXPECT_EQ(press_failing(), "no error");
  EXPECT_EQ(images(), (std::vector<int>{1, 1}));
  std::string out = dir.read("out/page.htm");
  EXPECT_TRUE(out == expected("from x") || out == expected("from y")) << out;
  EXPECT_EQ(names_in("out"), (std::set<std::string>{"page.htm"})) << "no temporary file is left";
}

// The longest name that can be written in place and into an output folder
// still can: the temporary file's name is short. POSIX holds a name to 255
// bytes; Windows a whole path to MAX_PATH.
TEST_F(Run, LongestNameCanBeWritten) {
  const std::string out = "o";
  opt.output_path = dir.list_path(out);
#ifdef _WIN32
  const std::size_t room = MAX_PATH - 1 - dir.list_path(out + "\\").size();
  const std::string name = std::string(room - 4, 'n') + ".htm";
#else
  const std::string name = std::string(251, 'n') + ".htm";
#endif
  add(name, "long");
  press();
  EXPECT_EQ(images(), (std::vector<int>{1}));
  EXPECT_EQ(dir.read(out + "/" + name), expected("long"));
  opt.to_output_folder = false;
  list.clear();
  list.append(dir.list_path(name));
  press();
  EXPECT_EQ(dir.read(name), expected("long"));
  EXPECT_EQ(names_in(""), (std::set<std::string>{name, out}));
}

// The page keeps what the file system holds of it besides its bytes.
TEST_F(Run, ReplacedPageKeepsItsModeOrAttributes) {
  opt.to_output_folder = false;
  add("kept.htm", "page");
#ifdef _WIN32
  const std::string p = dir.list_path("kept.htm");
  ASSERT_TRUE(SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  press();
  EXPECT_EQ(GetFileAttributesA(p.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
#else
  ::chmod(dir.path("kept.htm").c_str(), 0640);
  press();
  struct stat st;
  ASSERT_EQ(::stat(dir.path("kept.htm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
  EXPECT_EQ(images(), (std::vector<int>{1}));
  EXPECT_EQ(dir.read("kept.htm"), expected("page"));
}

TEST_F(Run, NoTemporaryFileMeansTheTargetIsLeftAlone) {
  opt.to_output_folder = false;
  add("page.htm", "original");
  files.fail_create_code = 5;
  EXPECT_EQ(press_failing(), "不能创建文件 " + dir.shown("page.htm"));
  EXPECT_EQ(dir.read("page.htm"), "original");
  EXPECT_EQ(names_in(""), (std::set<std::string>{"page.htm"}));
}

// A run that meets a name taken (by another program, or left by a killed
// run) passes it by, and leaves it.
TEST_F(Run, TakenTemporaryNamesArePassedBy) {
  add("page.htm", "original");
  // The names the next calls will give: the counter's digits, base 36.
  std::string last = temporary_name();
  unsigned long n = std::stoul(last.substr(3), nullptr, 36);
  std::vector<std::string> taken;
  for (unsigned long k = n + 1; k <= n + 5; ++k) {
    std::string digits;
    for (unsigned long v = k; v; v /= 36) digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    taken.push_back("~qv" + digits);
    dir.write("out/" + taken.back(), "not ours");
  }
  press();
  EXPECT_EQ(files.writes, 1);
  EXPECT_EQ(dir.read("out/page.htm"), expected("original"));
  for (const std::string& t : taken) EXPECT_EQ(dir.read("out/" + t), "not ours") << t;
  EXPECT_EQ(names_in("out").size(), taken.size() + 1);
}

// Names come from one counter for the process, whatever thread asks.
TEST(TemporaryName, UniqueAcrossThreadsAndNeverAPage) {
  const std::vector<FilterEntry> defaults = {{"htm", true}, {"html", true}};
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& names : made)
    threads.emplace_back([&names] {
      for (int i = 0; i < 20000; ++i) names.push_back(temporary_name());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& names : made)
    for (const std::string& n : names) {
      EXPECT_TRUE(all.insert(n).second) << n << " given twice";
      EXPECT_FALSE(ism(n, defaults, test::cp(936))) << n;
      EXPECT_LE(n.size(), 8u) << n;
    }
}

TEST_F(Run, StopDuringAPageFinishesItAndStopsBeforeTheNextRow) {
  add("a.htm", std::string(1000, 'a'));
  add("b.htm", "b");
  std::size_t pos = 1;
  ctx.hooks.progress.set_position = [&](std::size_t p) { pos = p; };
  bool pressed = false;
  on_pump = [&] {
    if (!pressed && first_row_under_way()) {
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
  std::atomic<int> presses{0};
  on_pump = [&] {
    if (presses < 2 && (presses > 0 || first_row_under_way())) {
      ++presses;
      press();  // stop, then start a second run inside the first
    }
  };
  // The first run is still at a.htm when the second starts.
  files.after_read = [&](const std::string& p) {
    if (!ends_with(p, "a.htm")) return;
    for (int i = 0; i < 10000 && presses < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  press();
  files.after_read = nullptr;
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
    if (!removed && first_row_under_way()) {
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
  on_pump = [&] {
    if (first_row_under_way()) list.clear();
  };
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
    if (!changed && first_row_under_way()) {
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

// Pages of many sizes, so that the workers finish them out of order.
std::string page_of_size(std::size_t i) {
  std::string page = "<p>page " + std::to_string(i) + "</p>\r\n";
  while (page.size() < 200 + (i * 7919) % 6000) page += "<p>\xD6\xD0\xCE\xC4 text</p>\r\n";
  return page;
}

// The window's run on four workers: each row shows being encrypted in its
// turn and then its outcome, in list order, whatever order the workers
// finish in; every page is the one a run of one page at a time makes.
TEST_F(Run, ManyRowsOnWorkersShowTheirStatesInListOrder) {
  ctx.jobs = 4;
  std::vector<std::pair<std::size_t, int>> in_order;
  for (std::size_t i = 0; i < 300; ++i) {
    add("site/f" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".htm", page_of_size(i));
    in_order.push_back({i, being_encrypted});
    in_order.push_back({i, encrypted});
  }
  press();
  EXPECT_EQ(image_changes, in_order);
  for (std::size_t i = 0; i < 300; ++i)
    ASSERT_EQ(dir.read("out/p" + std::to_string(i) + ".htm"), expected(page_of_size(i))) << i;
  EXPECT_EQ(names_in("out").size(), 300u) << "nothing of the run's own is left";
  EXPECT_EQ(captions, (std::vector<StartCaption>{StartCaption::stop, StartCaption::start}));
}

// A stop takes effect at the next row the run takes up, however far the
// workers have got ahead: the rows behind it are neither shown being
// encrypted nor written, and every row that was is finished.
TEST_F(Run, StopAmongManyRowsLeavesTheRowsBehindItUntouched) {
  ctx.jobs = 4;
  for (std::size_t i = 0; i < 400; ++i) add("site/p" + std::to_string(i) + ".htm", page_of_size(i));
  on_pump = [&] {
    if (globe.encrypting && list.at(150).image == encrypted) press();  // Stop
  };
  press();
  on_pump = nullptr;
  EXPECT_FALSE(globe.encrypting);
  EXPECT_EQ(captions, (std::vector<StartCaption>{StartCaption::stop, StartCaption::start}));
  std::size_t stop = 0;  // the first row not taken up
  while (stop < 400 && list.at(stop).image == encrypted) ++stop;
  EXPECT_GT(stop, 150u);
  EXPECT_LT(stop, 400u) << "the stop was not taken";
  for (std::size_t i = 0; i < 400; ++i) {
    const std::string out = "out/p" + std::to_string(i) + ".htm";
    if (i < stop) {
      EXPECT_EQ(dir.read(out), expected(page_of_size(i))) << i;
    } else {
      EXPECT_EQ(list.at(i).image, waiting) << i;
      EXPECT_FALSE(dir.exists(out)) << i << " was written after the stop";
    }
  }
  for (const auto& [row, image] : image_changes) EXPECT_LT(row, stop) << "shown after the stop";
  EXPECT_EQ(names_in("out").size(), stop) << "work made ahead left a file";

  // The next press goes on with the rows still waiting.
  press();
  for (std::size_t i = 0; i < 400; ++i) EXPECT_EQ(list.at(i).image, encrypted) << i;
}

// A row that fails among many ends the run there with its message: the rows
// before it are done, it shows being encrypted, the rows behind it wait
// untouched; the press after the reset does them.
TEST_F(Run, FailingRowAmongManyEndsTheRunAtItsRow) {
  ctx.jobs = 4;
  for (std::size_t i = 0; i < 400; ++i) add("site/p" + std::to_string(i) + ".htm", page_of_size(i));
  dir.write("out/p200.htm", "kept");
  std::filesystem::permissions(dir.path("out/p200.htm"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(press_failing(), "不能创建文件 " + dir.shown("out/p200.htm"));
  EXPECT_TRUE(globe.encrypting);
  EXPECT_EQ(captions.back(), StartCaption::stop);
  for (std::size_t i = 0; i < 400; ++i) {
    const int want = i < 200 ? encrypted : i == 200 ? being_encrypted : waiting;
    EXPECT_EQ(list.at(i).image, want) << i;
    if (i > 200) {
      EXPECT_FALSE(dir.exists("out/p" + std::to_string(i) + ".htm")) << i;
    }
  }
  EXPECT_EQ(dir.read("out/p200.htm"), "kept");
  EXPECT_EQ(names_in("out").size(), 201u) << "work made ahead left a file";

  press();  // resets
  press();
  for (std::size_t i = 0; i < 400; ++i) EXPECT_EQ(list.at(i).image, i == 200 ? being_encrypted : encrypted) << i;
  EXPECT_EQ(dir.read("out/p399.htm"), expected(page_of_size(399)));
}

// Waits, with a generous guard, until the workers have made count files.
bool made_ahead(FaultyFiles& files, int count) {
  for (int i = 0; i < 10000 && files.made < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return files.made >= count;
}

// Work made ahead for a row is dropped when the row goes before its turn,
// or when the options change before it: a removed row's files are not
// touched, and a row taken up after the change has the new options.
TEST_F(Run, WorkMadeAheadIsDroppedForARowRemovedOrOptionsChangedBeforeItsTurn) {
  ctx.jobs = 3;
  for (const char* change : {"removed", "options"}) {
    SCOPED_TRACE(change);
    list.clear();
    std::filesystem::remove_all(dir.path("out"));
    opt.body_only = false;
    files.made = 0;
    add("a.htm", "<body>a</body>");
    add("b.htm", "<body>b</body>");
    add("c.htm", "<body>c</body>");
    bool ready = false;
    on_pump = [&] {
      if (!first_row_under_way() || std::exchange(ready, true)) return;
      // a shows being encrypted; b and c are made ahead by now.
      ASSERT_TRUE(made_ahead(files, 3));
      if (*change == 'r') list.remove_at(1);
      else opt.body_only = true;
    };
    press();
    on_pump = nullptr;
    if (*change == 'r') {
      EXPECT_EQ(images(), (std::vector<int>{encrypted, encrypted}));
      EXPECT_EQ(names_in("out"), (std::set<std::string>{"a.htm", "c.htm"}));
    } else {
      EXPECT_EQ(images(), (std::vector<int>{encrypted, encrypted, encrypted}));
      EXPECT_EQ(dir.read("out/a.htm"), expected("<body>a</body>")) << "a was taken up before the change";
      EXPECT_EQ(dir.read("out/b.htm"), expected("<body>b</body>", false, true));
      EXPECT_EQ(dir.read("out/c.htm"), expected("<body>c</body>", false, true));
      EXPECT_EQ(names_in("out").size(), 3u);
    }
  }
}

// The console groups the rows of a long list by the files they touch, looked
// up side by side in stretches of the list: a file named twice, far apart
// and on both sides of where the stretches meet, is one group all the same.
TEST(Workers, LongListsGroupTheRowsThatNameOneFile) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path("sub"));
  const std::size_t pages = 2100;  // four stretches
  FileList list;
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string name = std::to_string(i) + "p.htm";
    dir.write(name, "x");
    list.append(dir.list_path(name));
  }
  // Other spellings of some pages, on both sides of where the stretches
  // meet, found one file by their identity.
  const std::size_t named_again[] = {3, 524, 525, 1049, 1050, 2099};
  for (std::size_t i : named_again) list.append(dir.list_path("sub\\..\\" + std::to_string(i) + "p.htm"));
  std::unique_ptr<Files> files = platform::native_files();
  std::unique_ptr<CodePage> ansi = platform::ansi_code_page();
  RunOptions opt;
  opt.output_path = dir.list_path("out");
  WorkerRun work{.list = list, .files = *files, .ansi = *ansi, .code_page_for = {}, .options = opt, .jobs = 8};
  const std::vector<std::vector<std::size_t>> groups = independent_groups(work);
  std::map<std::size_t, std::vector<std::size_t>> of_first_row;
  for (const std::vector<std::size_t>& g : groups) of_first_row[g.front()] = g;
  EXPECT_EQ(groups.size(), pages);
  for (std::size_t k = 0; k < std::size(named_again); ++k) {
    const std::size_t i = named_again[k];
    EXPECT_EQ(of_first_row[i], (std::vector<std::size_t>{i, pages + k})) << "page " << i;
  }
}

}  // namespace
}  // namespace quorvex
