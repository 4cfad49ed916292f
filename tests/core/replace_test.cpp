// The replace of a page and what it asks of the file system, through
// wrappers of the real files that fail or record each step.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "core/error.h"
#include "core/filelist.h"
#include "core/globe.h"
#include "core/pagetext.h"
#include "core/workers.h"
#include "support.h"

namespace quorvex {
namespace {

using test::TempFolder;

std::set<std::string> names_in(const TempFolder& dir, const std::string& rel) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path(rel))) names.insert(e.path().filename().string());
  return names;
}

// Two ways to run over pages in place: the window's, one row shown after
// another, the console's, every row at once; both make the pages on
// workers, and the replaces of many pages wait for the disk together.
struct Way {
  const char* name;
  bool console;
};
constexpr Way ways[] = {{"the window's run", false}, {"the console's run", true}};

// The outcome of each row, as either run gives it.
std::vector<RowOutcome> run_in_place(const Way& way, Files& files, FileList& list, unsigned jobs = 4) {
  const RunOptions opt{.to_output_folder = false};
  const CodePage& cp = test::cp(936);
  if (way.console) {
    const WorkerRun work{.list = list, .files = files, .ansi = cp, .code_page_for = {}, .options = opt, .jobs = jobs};
    return encrypt_on_workers(work);
  }
  // The window stops at a failure, with its message; the next press only
  // resets, the one after goes on with the rows still waiting. Rows given
  // their names together with the failing one fail without a message.
  Globe globe;
  RunContext ctx{.globe = globe, .list = list, .files = files, .ansi = cp, .hooks = {}, .code_page_for = {}, .jobs = jobs};
  ctx.hooks.options = [&] { return opt; };
  std::vector<RowOutcome> outcomes(list.size());
  for (;;) {
    try {
      test::press(ctx);
      break;
    } catch (const Error& e) {
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list.at(i).image == being_encrypted && outcomes[i].error.empty()) {
          outcomes[i].error = e.what();
          break;
        }
      test::press(ctx);
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) outcomes[i].image = list.at(i).image;
  return outcomes;
}

// The steps of a replace fail on demand.
class FailingStep final : public ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  std::set<std::string> failing;  // "prepare", "flush", "flush volume", "rename"
  int prepare_replace(const std::string& f, const std::string& t, bool& replaces) override {
    if (failing.count("prepare")) return 5;
    return real_.prepare_replace(f, t, replaces);
  }
  int flush_file(const std::string& p) override { return failing.count("flush") ? 1117 : real_.flush_file(p); }
  int flush_volume(const std::string& p) override {
    return failing.count("flush volume") ? 1117 : real_.flush_volume(p);
  }
  int rename_over(const std::string& f, const std::string& t) override {
    return failing.count("rename") ? 5 : real_.rename_over(f, t);
  }
};

// Whatever step fails, the page's name holds its old bytes or its new ones
// when the run is done with it, and no temporary file is left.
TEST(Replace, AFailedStepLeavesEveryPageUnderItsNameAndNoTemporaryFile) {
  struct Case {
    std::set<std::string> failing;
    bool replaces;
  };
  // Both runs flush each file system once where the system can (Linux), and
  // each page where it cannot.
#ifdef __linux__
  constexpr bool whole_volumes = true;
#else
  constexpr bool whole_volumes = false;
#endif
  const Case cases[] = {
      {{"prepare"}, false},
      {{"flush"}, whole_volumes},
      {{"flush volume"}, true},
      {{"flush", "flush volume"}, false},
      {{"rename"}, false},
  };
  const CodePage& cp = test::cp(936);
  std::unique_ptr<Files> real = platform::native_files();
  for (const Way& way : ways)
    for (const Case& c : cases) {
      std::string what;
      for (const std::string& f : c.failing) what += f + " ";
      SCOPED_TRACE(std::string(way.name) + ", failing: " + what);
      TempFolder dir;
      FileList list;
      const std::vector<std::string> pages = {"a.htm", "b.htm", "sub/c.htm"};
      for (const std::string& p : pages) {
        dir.write(p, "<p>" + p + "</p>");
        list.append(dir.list_path(p));
      }
      FailingStep files(*real);
      files.failing = c.failing;
      std::vector<RowOutcome> outcomes = run_in_place(way, files, list);
      const bool replaces = c.replaces;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string page = "<p>" + pages[i] + "</p>";
        if (replaces) {
          EXPECT_EQ(outcomes[i].image, encrypted) << pages[i] << ": " << outcomes[i].error;
          EXPECT_EQ(dir.read(pages[i]), encrypttext(page_text(page), false, false, cp)) << pages[i];
        } else {
          EXPECT_EQ(outcomes[i].image, being_encrypted) << pages[i];
          if (way.console || !outcomes[i].error.empty()) {
            EXPECT_EQ(outcomes[i].error, format_message(msg::cannot_create_file, dir.shown(pages[i]))) << pages[i];
          }
          EXPECT_EQ(dir.read(pages[i]), page) << pages[i];
        }
      }
      EXPECT_EQ(names_in(dir, ""), (std::set<std::string>{"a.htm", "b.htm", "sub"}));
      EXPECT_EQ(names_in(dir, "sub"), (std::set<std::string>{"c.htm"}));
    }
}

// Every call of a replace in the order made, from any thread. Pages in the
// folder "b" are on a second file system, as far as the run can tell.
class Recording final : public ForwardingFiles {
 public:
  Recording(Files& real, std::string second_volume_folder)
      : ForwardingFiles(real), second_(std::move(second_volume_folder)) {}

  struct Call {
    std::string what, path, to;
    std::uint64_t volume = 0;
  };
  std::vector<Call> calls;

  FileIdentity identify(const std::string& p) override {
    FileIdentity id = real_.identify(p);
    if (id.known && p.compare(0, second_.size(), second_) == 0) id.volume ^= 1;
    return id;
  }
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& s) override {
    int err = real_.write_new_file(p, fill, s);
    if (!err) note({"written", p, {}, 0});
    return err;
  }
  int prepare_replace(const std::string& f, const std::string& t, bool& replaces) override {
    int err = real_.prepare_replace(f, t, replaces);
    if (!err && replaces) note({"replaces", f, t});
    return err;
  }
  int flush_file(const std::string& p) override {
    int err = real_.flush_file(p);
    if (!err) note({"flush", p, {}, identify(p).volume});
    return err;
  }
  int flush_volume(const std::string& p) override {
    int err = real_.flush_volume(p);
    if (!err) note({"flush volume", p, {}, identify(p).volume});
    return err;
  }
  int rename_over(const std::string& f, const std::string& t) override {
    // The file system is asked first: once renamed, the name is another file's.
    const std::uint64_t volume = identify(f).volume;
    int err = real_.rename_over(f, t);
    if (!err) note({"rename", f, t, volume});
    return err;
  }

 private:
  void note(Call c) {
    std::lock_guard<std::mutex> lock(m_);
    calls.push_back(std::move(c));
  }
  std::string second_;
  std::mutex m_;
};

// A page that is replaced is gone once the rename is on the disk: each
// page's new bytes are flushed, on its own file system, after they were
// written and before the rename that replaces it.
TEST(Replace, EveryReplacedPageIsFlushedOnItsOwnFileSystemBeforeItsRename) {
  std::unique_ptr<Files> real = platform::native_files();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TempFolder dir;
    FileList list;
    for (const char* folder : {"a", "b"})
      for (int i = 0; i < 6; ++i) {
        const std::string rel = std::string(folder) + "/p" + std::to_string(i) + ".htm";
        dir.write(rel, "<p>" + rel + "</p>");
        list.append(dir.list_path(rel));
      }
    // A new page beside them has nothing to lose and needs no flush.
    Recording files(*real, dir.list_path("b"));
    std::vector<RowOutcome> outcomes = run_in_place(way, files, list);
    for (const RowOutcome& o : outcomes) EXPECT_EQ(o.image, encrypted) << o.error;

    std::size_t replaced = 0;
    for (std::size_t r = 0; r < files.calls.size(); ++r) {
      const Recording::Call& rename = files.calls[r];
      if (rename.what != "rename") continue;
      bool replaces = false, flushed = false;
      for (std::size_t k = r; k-- > 0;) {
        const Recording::Call& c = files.calls[k];
        if (c.what == "written" && c.path == rename.path) break;
        replaces |= c.what == "replaces" && c.path == rename.path;
        flushed |= (c.what == "flush" && c.path == rename.path) ||
                   (c.what == "flush volume" && c.volume == rename.volume);
      }
      if (!replaces) continue;
      ++replaced;
      EXPECT_TRUE(flushed) << rename.to << " was renamed before its new bytes were flushed";
    }
    EXPECT_EQ(replaced, list.size());
  }
}

// The whole file, however big, or the read fails: a file read across the
// pieces a read takes at most, and one the system gives less of than its
// size says.
TEST(Files, ReadFileGivesTheWholeFileOrComesUpShort) {
  TempFolder dir;
  std::string bytes(40u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 13);
  dir.write("big.htm", bytes);
  std::unique_ptr<Files> files = platform::native_files();
  std::string got;
  ASSERT_EQ(files->read_file(dir.list_path("big.htm"), got), 0);
  EXPECT_TRUE(got == bytes) << "read " << got.size() << " bytes, not the file's";
#ifdef __linux__
  // sysfs gives a page's size for its files and fewer bytes.
  const std::string short_file = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code ec;
  if (std::filesystem::file_size(short_file, ec) > 100) {
    EXPECT_EQ(files->read_file(short_file, got), cut_short_code);
  }
#endif
}

// Reads at any place give the bytes there, from several threads at once,
// or come up short where the file ends first: a read past the end, and
// one of a file another program cut short after it was opened.
TEST(Files, ReadAtGivesTheBytesAtAPlaceOrComesUpShort) {
  TempFolder dir;
  std::string bytes(6u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 13);
  dir.write("big.htm", bytes);
  std::unique_ptr<Files> files = platform::native_files();
  std::unique_ptr<FileReading> reading;
  ASSERT_EQ(files->open_reading(dir.list_path("big.htm"), reading), 0);
  ASSERT_EQ(reading->size(), bytes.size());
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (std::size_t t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      std::vector<char> room(300007);
      for (std::size_t at = t * 4099; at + room.size() <= bytes.size(); at += 4 * room.size() / 3) {
        if (reading->read_at(at, room.data(), room.size()) != 0 ||
            std::memcmp(room.data(), bytes.data() + at, room.size()) != 0)
          ++wrong;
      }
    });
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
  char room[16];
  EXPECT_EQ(reading->read_at(bytes.size() - 8, room, 16), cut_short_code) << "past the end";
  EXPECT_EQ(reading->read_at(bytes.size() - 8, room, 8), 0);
  EXPECT_EQ(std::string(room, 8), bytes.substr(bytes.size() - 8));
  EXPECT_NE(files->open_reading(dir.list_path("none.htm"), reading), 0);
#ifndef _WIN32  // Windows lets no other program cut a file open for reading
  ASSERT_EQ(files->open_reading(dir.list_path("big.htm"), reading), 0);
  std::filesystem::resize_file(dir.path("big.htm"), 1u << 20);
  EXPECT_EQ(reading->size(), bytes.size()) << "the size when it was opened";
  EXPECT_EQ(reading->read_at(2u << 20, room, 1), cut_short_code);
#endif
}

// Room set aside for a file and not written is given back: the file holds
// what was written, and takes no more of the disk than that.
TEST(Files, ReservedRoomNotWrittenIsGivenBack) {
  TempFolder dir;
  std::unique_ptr<Files> files = platform::native_files();
  const std::string written(100000, 'x');
  Files::WriteStep step{};
  ASSERT_EQ(files->write_new_file(dir.list_path("out.htm"), [&](FileWriter& w) {
    w.reserve(std::uint64_t{64} << 20);
    w.write(written.substr(0, 50000));
    w.write(written.substr(50000));
  }, step), 0);
  EXPECT_EQ(dir.read("out.htm"), written);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(dir.path("out.htm").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the room beyond the bytes written is kept";
#endif
}

#ifdef __linux__
// The room set aside for a file being written is what others writing to
// that disk go without: a reservation holds a step ahead of the writes, not
// all it was told, and one the disk has too little room for holds none of
// it. Needs a small ext4 of its own: fallocate there takes what it finds
// before it fails.
TEST(Files, ReservationHoldsLittleOfTheDiskWhileTheFileIsWritten) {
  if (::geteuid() != 0 || std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and mkfs.ext4 for a small disk";
  TempFolder dir;
  const std::string image = dir.path("disk.img").string(), disk = dir.path("disk").string();
  std::filesystem::create_directories(disk);
  const std::string make = "truncate -s 32M '" + image + "' && mkfs.ext4 -q -F '" + image +
                           "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + disk + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop device to mount a small disk on";
  struct Unmount {
    std::string at;
    ~Unmount() { (void)std::system(("umount '" + at + "'").c_str()); }
  } unmount{disk};
  std::unique_ptr<Files> files = platform::native_files();
  auto free_bytes = [&] {
    struct statvfs fs;
    EXPECT_EQ(::statvfs(disk.c_str(), &fs), 0);
    return std::uint64_t{fs.f_bavail} * fs.f_frsize;
  };
  // Another file of half what is free is written meanwhile.
  const struct {
    const char* name;
    std::uint64_t leave;  // the room a filler leaves, when one is written first
    double told;          // what the reservation is told, by the room there is
  } cases[] = {
      {"room for all it is told, not for that and the other file", 0, 0.7},
      {"room for less than it is told", 0, 4},
      {"less room than a step", std::uint64_t{4} << 20, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t leave = c.leave;
    Files::WriteStep step{};
    if (leave) {
      ASSERT_GT(free_bytes(), leave);
      const std::string filler(static_cast<std::size_t>(free_bytes() - leave), 'f');
      ASSERT_EQ(files->write_file(dir.list_path("disk/filler"), filler, step), 0);
    }
    const std::string other(static_cast<std::size_t>(free_bytes() / 2), 'o');
    int other_written = -1;
    ASSERT_EQ(files->write_new_file(dir.list_path("disk/big.htm"), [&](FileWriter& w) {
      w.reserve(static_cast<std::uint64_t>(c.told * static_cast<double>(free_bytes())));
      w.write("the big page's first bytes");
      Files::WriteStep other_step{};
      other_written = files->write_file(dir.list_path("disk/other.htm"), other, other_step);
    }, step), 0);
    EXPECT_EQ(other_written, 0) << "the room the disk had was held by the reservation";
    EXPECT_EQ(dir.read("disk/big.htm"), "the big page's first bytes");
    std::filesystem::remove(dir.path("disk/other.htm"));
    std::filesystem::remove(dir.path("disk/big.htm"));
  }
}
#endif

// A second Ctrl-C takes away the temporary files being written, from
// another thread, before the program ends: a file still open for writing
// goes too (on Windows once its last handle is closed).
TEST(Files, TemporaryFileCanBeRemovedWhileItIsWritten) {
  TempFolder dir;
  std::unique_ptr<Files> files = platform::native_files();
  const std::string path = dir.list_path("~qvtest");
  int removed = -1;
  Files::WriteStep step{};
  files->write_new_file(path, [&](FileWriter& w) {
    w.write("written before");
    removed = files->remove_file(path);
    w.write(" and after");
  }, step);
  EXPECT_EQ(removed, 0);
  EXPECT_FALSE(dir.exists("~qvtest"));
}

// Rows that touch a common file, under whatever spelling, are one group:
// its rows are done in list order by one worker.
TEST(Groups, RowsTouchingOneFileUnderAnySpellingAreOneGroup) {
  TempFolder dir;
  dir.write("site/x.htm", "x");
  dir.write("site/x.htm.bak", "an old backup, given as a page");
  dir.write("site/y.htm", "y");
  dir.write("other/x.htm", "other x");
  dir.write("out/s/keep.htm", "k");
  dir.write("site/a-page-with-a-long-name.htm", "long");
#ifdef _WIN32
  // One folder under two spellings: Windows names ignore case. One file
  // under two names in one folder: its short name, where there is one.
  const std::string site2 = "SITE";
  const std::string out_l = "S";
  std::string alias = "site/a-page-with-a-long-name.htm";
  char shortened[MAX_PATH];
  const std::string long_path = dir.list_path(alias);
  DWORD n = GetShortPathNameA(long_path.c_str(), shortened, MAX_PATH);
  if (n > 0 && n < MAX_PATH && std::string(shortened, n) != long_path)
    alias = "site/" + std::string(name_part(std::string(shortened, n), test::cp(936)));
#else
  std::filesystem::create_directory_symlink(dir.path("site"), dir.path("linked"));
  std::filesystem::create_directory_symlink(dir.path("out/s"), dir.path("out/l"));
  std::filesystem::create_symlink("a-page-with-a-long-name.htm", dir.path("site/alias.htm"));
  const std::string site2 = "linked";
  const std::string out_l = "l";
  const std::string alias = "site/alias.htm";
#endif
  struct Case {
    const char* name;
    RunOptions opt;
    std::vector<std::string> rows;
    std::vector<std::string> sub_folders;  // under the output folder, by row
    bool together;                         // the first two rows
  };
  const RunOptions in_place{.to_output_folder = false};
  const RunOptions backups{.backup = true, .to_output_folder = false};
  const RunOptions into_site{.to_output_folder = true, .output_path = dir.list_path(site2)};
  const RunOptions into_out{.to_output_folder = true, .output_path = dir.list_path("out")};
  const Case cases[] = {
      {"one page under two spellings", in_place, {"site/x.htm", site2 + "/x.htm"}, {}, true},
      {"one page under two names in its folder", in_place, {"site/a-page-with-a-long-name.htm", alias}, {}, true},
      {"a backup that is another row's page", backups, {"site/x.htm", site2 + "/x.htm.bak"}, {}, true},
      {"an output that is another row's page", into_site, {"other/x.htm", "site/x.htm"}, {}, true},
      {"one output not made yet, under two spellings of its folder", into_out,
       {"site/y.htm", "other/y.htm"}, {"s\\", out_l + "\\"}, true},
      {"pages that touch nothing in common", backups, {"site/x.htm", "site/y.htm"}, {}, false},
  };
  std::unique_ptr<Files> files = platform::native_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rows[0] == c.rows[1]) continue;  // no short name here
    FileList list;
    for (const std::string& r : c.rows) list.append(dir.list_path(r));
    WorkerRun run{.list = list, .files = *files, .ansi = test::cp(936), .code_page_for = {}, .options = c.opt, .jobs = 4};
    if (!c.sub_folders.empty())
      run.output_sub_folder = [&](const Row& r) { return c.sub_folders[list.position_of(r.id)]; };
    std::vector<std::vector<std::size_t>> groups = independent_groups(run);
    EXPECT_EQ(groups.size(), c.together ? 1u : 2u);
  }
}

}  // namespace
}  // namespace quorvex
