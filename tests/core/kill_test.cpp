// The console front end killed or stopped at random moments of an in-place
// run, and two of them at once over one tree: every page is left either as
// it was or wholly encrypted once, and nothing is left behind that a later
// run would take for a page.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/filelist.h"
#include "core/pagetext.h"
#include "support.h"

extern char** environ;

namespace quorvex {
namespace {

using test::TempFolder;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child start_cli(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = {QUORVEX_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Ctrl-C and SIGTERM reach it as they reach a program started from a
  // shell, whatever this process was given.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  Child c;
  int err = posix_spawn(&c.pid, QUORVEX_CLI, &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (err != 0) throw std::runtime_error("cannot start " QUORVEX_CLI);
  c.out = pipe_fds[0];
  return c;
}

// Reads the child's lines until it has printed `lines` of them (or ends);
// returns what it printed.
std::string read_lines(const Child& c, std::size_t lines) {
  std::string text;
  char buf[4096];
  std::size_t seen = 0;
  while (lines == 0 || seen < lines) {
    ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
  }
  return text;
}

int finish(Child& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  ::close(c.out);
  return status;
}

// A tree of pages in memory, what an uninterrupted run makes of each, and
// a look at the tree after a run.
class Tree : public ::testing::Test {
 protected:
  static constexpr int folders = 20, per_folder = 100, pages = folders * per_folder;
  std::unique_ptr<TempFolder> dir;
  std::map<std::string, std::string> original;   // relative path, bytes
  std::map<std::string, std::string> encrypted;  // relative path, its encryption

  void SetUp() override {
    // A killed process loses nothing the kernel has: the disk's own syncs
    // only cost time here, so the tree lives in memory where there is room.
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    dir = std::make_unique<TempFolder>();
    for (int i = 0; i < pages; ++i) {
      std::string rel = "site/d" + std::to_string(i % folders) + "/page" + std::to_string(i) +
                        (i % 3 ? ".htm" : ".html");
      std::string bytes = "<html><body>\n<p>page " + std::to_string(i) + "</p>\n" +
                          std::string(static_cast<std::size_t>(i * 37 % 4000), 'a' + i % 26) +
                          "\n</body></html>\n";
      dir->write(rel, bytes);
      original[rel] = bytes;
    }
    // Its escaped string gives the page back.
    Child ref = start_cli({"--recursive", "--out", dir->path("ref").string(), dir->path("site").string()});
    read_lines(ref, 0);
    ASSERT_EQ(finish(ref), 0);
    for (auto& [rel, bytes] : original) {
      std::string out = dir->read("ref/" + rel.substr(5));
      std::size_t from = out.find("unescape(\"") + 10;
      std::size_t to = out.find("\")", from);
      ASSERT_NE(to, std::string::npos) << rel;
      std::string text = page_text(bytes);
      ASSERT_EQ(test::unescape(std::string_view(out).substr(from, to - from)),
                std::u16string(text.begin(), text.end()))
          << rel;
      encrypted[rel] = out;
    }
  }

  // Every page as it was or encrypted once; done counts the encrypted ones,
  // temporaries names the files of ours left.
  void check_tree(const std::string& when, std::size_t& done, std::set<std::string>& temporaries) {
    const std::vector<FilterEntry> defaults = {{"htm", true}, {"html", true}};
    done = 0;
    temporaries.clear();
    for (auto& [rel, bytes] : original) {
      std::string now = dir->read(rel);
      if (now == encrypted[rel]) {
        ++done;
      } else {
        ASSERT_EQ(now, bytes) << rel << " is neither the page nor its encryption, " << when;
      }
    }
    for (auto& e : std::filesystem::recursive_directory_iterator(dir->path("site"))) {
      if (e.is_directory()) continue;
      std::string rel = "site/" + std::filesystem::relative(e.path(), dir->path("site")).generic_string();
      if (original.count(rel)) continue;
      std::string name = e.path().filename().string();
      temporaries.insert(rel);
      EXPECT_EQ(name.rfind("~qv", 0), 0u) << "a stray file " << rel << ", " << when;
      EXPECT_FALSE(ism(name, defaults, test::cp(936))) << rel << " would be taken for a page";
    }
  }

  void put_pages_back() {
    for (auto& [rel, bytes] : original)
      if (dir->read(rel) != bytes) dir->write(rel, bytes);
  }

  std::string shown(const std::string& rel) const { return dir->path(rel).string(); }
};

std::string tail_of(const std::string& said) { return said.substr(said.size() > 500 ? said.size() - 500 : 0); }

TEST_F(Tree, KilledOrStoppedAtRandomMomentsEveryPageIsWholeAndNothingLeftLooksLikeAPage) {
  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  struct Round {
    const char* name;
    std::vector<int> signals;
  };
  // SIGKILL leaves no chance to tidy up: its temporary files may stay. A
  // stop finishes what it took up and removes what it leaves; a second
  // Ctrl-C ends the program at once.
  const Round rounds[] = {{"SIGKILL", {SIGKILL}}, {"SIGINT", {SIGINT}},   {"SIGTERM", {SIGTERM}},
                          {"SIGKILL", {SIGKILL}}, {"SIGINT", {SIGINT}},   {"SIGTERM", {SIGTERM}},
                          {"SIGKILL", {SIGKILL}}, {"two SIGINTs", {SIGINT, SIGINT}}};
  std::size_t ended_mid_run = 0, stopped_mid_run = 0;
  int n = 0;
  std::set<std::string> left;  // by the rounds before
  for (const Round& round : rounds) {
    const std::string when = std::string("after ") + round.name + ", round " + std::to_string(n++);
    Child c = start_cli({"--recursive", dir->path("site").string()});
    // A stop comes early enough, most of the time, to find pages to stop before.
    const std::size_t most = round.signals[0] == SIGKILL ? pages - 1 : pages / 2;
    std::string said = read_lines(c, std::uniform_int_distribution<std::size_t>(0, most)(rng));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    for (int s : round.signals) ::kill(c.pid, s);
    said += read_lines(c, 0);
    int status = finish(c);
    std::size_t done = 0;
    std::set<std::string> temporaries;
    check_tree(when, done, temporaries);
    if (HasFatalFailure()) return;
    const bool stopped = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    if (round.signals[0] == SIGKILL) {
      if (WIFSIGNALED(status)) ++ended_mid_run;
    } else if (round.signals.size() == 1) {
      // Stopped, or done before the signal came.
      EXPECT_TRUE(stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << when << ": status " << status;
      if (stopped) {
        ++stopped_mid_run;
        EXPECT_NE(said.find(" not taken up\n"), std::string::npos) << when << "\n" << tail_of(said);
      }
      for (const std::string& t : temporaries) EXPECT_TRUE(left.count(t)) << t << " left " << when;
      // Every page replaced has its line.
      std::size_t lines = 0;
      for (auto& [rel, bytes] : original)
        if (dir->read(rel) == encrypted[rel]) {
          EXPECT_NE(said.find("encrypted: " + shown(rel) + "\n"), std::string::npos) << rel << " has no line, " << when;
          ++lines;
        }
      EXPECT_EQ(lines, done);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << when;
    }
    left = temporaries;
    put_pages_back();
  }
  EXPECT_GT(ended_mid_run, 0u) << "no round was killed before its end";
  EXPECT_GT(stopped_mid_run, 0u) << "no round was stopped before its end";

  // A later run over the same tree, leftovers and all, sees only the pages.
  Child last = start_cli({"--recursive", dir->path("site").string()});
  std::string said = read_lines(last, 0);
  int status = finish(last);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tail_of(said);
  EXPECT_NE(said.find(std::to_string(pages) + " encrypted, 0 with nothing to encrypt, 0 failed, 0 missing"),
            std::string::npos)
      << tail_of(said);
  std::size_t done = 0;
  std::set<std::string> temporaries;
  check_tree("after the full run", done, temporaries);
  EXPECT_EQ(done, original.size());
}

// Two runs started together over one tree: each page is encrypted once, by
// one of them; the other finds it encrypted already.
TEST_F(Tree, TwoRunsAtOnceEncryptEachPageOnce) {
  Child a = start_cli({"--recursive", dir->path("site").string()});
  Child b = start_cli({"--recursive", dir->path("site").string()});
  // Both pipes read at once: a full one would hold its run up.
  std::string said_a, said_b;
  std::thread reader([&] { said_b = read_lines(b, 0); });
  said_a = read_lines(a, 0);
  reader.join();
  const int status_a = finish(a), status_b = finish(b);
  EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << tail_of(said_a);
  EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << tail_of(said_b);
  std::size_t done = 0;
  std::set<std::string> temporaries;
  check_tree("after two runs at once", done, temporaries);
  EXPECT_EQ(done, original.size());
  EXPECT_TRUE(temporaries.empty()) << *temporaries.begin();
  for (auto& [rel, bytes] : original) {
    const std::string line = "encrypted: " + shown(rel) + "\n";
    EXPECT_TRUE(said_a.find("\n" + line) != std::string::npos || said_a.rfind(line, 0) == 0 ||
                said_b.find("\n" + line) != std::string::npos || said_b.rfind(line, 0) == 0)
        << rel << " was encrypted by neither";
  }
}

}  // namespace
}  // namespace quorvex
