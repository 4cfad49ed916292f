// The console front end killed at random moments of an in-place run: every
// page is left either as it was or wholly encrypted, and nothing is left
// behind that a later run would take for a page.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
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
  Child c;
  int err = posix_spawn(&c.pid, QUORVEX_CLI, &actions, nullptr, argv.data(), environ);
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

TEST(Kill, EveryPageIsWholeAndNothingLeftLooksLikeAPage) {
  // A killed process loses nothing the kernel has: the disk's own syncs
  // only cost time here, so the tree lives in memory where there is room.
  if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
  TempFolder dir;
  const int folders = 20, per_folder = 100, pages = folders * per_folder;
  std::map<std::string, std::string> original;  // relative path, bytes
  for (int i = 0; i < pages; ++i) {
    std::string rel = "site/d" + std::to_string(i % folders) + "/page" + std::to_string(i) +
                      (i % 3 ? ".htm" : ".html");
    std::string bytes = "<html><body>\n<p>page " + std::to_string(i) + "</p>\n" +
                        std::string(static_cast<std::size_t>(i * 37 % 4000), 'a' + i % 26) +
                        "\n</body></html>\n";
    dir.write(rel, bytes);
    original[rel] = bytes;
  }

  // What an uninterrupted run makes of each page; its escaped string gives
  // the page back.
  Child ref = start_cli({"--recursive", "--out", dir.path("ref").string(), dir.path("site").string()});
  read_lines(ref, 0);
  ASSERT_EQ(finish(ref), 0);
  std::map<std::string, std::string> encrypted;
  for (auto& [rel, bytes] : original) {
    std::string out = dir.read("ref/" + rel.substr(5));
    std::size_t from = out.find("unescape(\"") + 10;
    std::size_t to = out.find("\")", from);
    ASSERT_NE(to, std::string::npos) << rel;
    std::string text = page_text(bytes);
    ASSERT_EQ(test::unescape(std::string_view(out).substr(from, to - from)),
              std::u16string(text.begin(), text.end()))
        << rel;
    encrypted[rel] = out;
  }

  const std::vector<FilterEntry> defaults = {{"htm", true}, {"html", true}};
  // Counts the pages found encrypted in done.
  auto check_tree = [&](const std::string& when, std::size_t& done) {
    done = 0;
    for (auto& [rel, bytes] : original) {
      std::string now = dir.read(rel);
      if (now == encrypted[rel]) {
        ++done;
      } else {
        ASSERT_EQ(now, bytes) << rel << " is neither the page nor its encryption, " << when;
      }
    }
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path("site"))) {
      if (e.is_directory()) continue;
      std::string rel = "site/" + std::filesystem::relative(e.path(), dir.path("site")).generic_string();
      if (original.count(rel)) continue;
      std::string name = e.path().filename().string();
      EXPECT_EQ(name.rfind("~qv", 0), 0u) << "a stray file " << rel << ", " << when;
      EXPECT_FALSE(ism(name, defaults, test::cp(936))) << rel << " would be taken for a page";
    }
  };

  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::size_t killed_mid_run = 0;
  for (int round = 0; round < 5; ++round) {
    Child c = start_cli({"--recursive", dir.path("site").string()});
    read_lines(c, std::uniform_int_distribution<std::size_t>(0, pages - 1)(rng));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
    ::kill(c.pid, SIGKILL);
    int status = finish(c);
    if (WIFSIGNALED(status)) ++killed_mid_run;
    std::size_t done = 0;
    check_tree("after round " + std::to_string(round), done);
    if (HasFatalFailure()) return;
    // Pages back as they were for the next round; what the kill left stays.
    for (auto& [rel, bytes] : original)
      if (dir.read(rel) != bytes) dir.write(rel, bytes);
  }
  EXPECT_GT(killed_mid_run, 0u) << "no round was killed before its end";

  // A later run over the same tree, leftovers and all, sees only the pages.
  Child last = start_cli({"--recursive", dir.path("site").string()});
  std::string said = read_lines(last, 0);
  int status = finish(last);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.substr(said.size() > 500 ? said.size() - 500 : 0);
  EXPECT_NE(said.find(std::to_string(pages) + " encrypted, 0 with nothing to encrypt, 0 failed, 0 missing"),
            std::string::npos)
      << said.substr(said.size() > 500 ? said.size() - 500 : 0);
  std::size_t done = 0;
  check_tree("after the full run", done);
  EXPECT_EQ(done, original.size());
}

}  // namespace
}  // namespace quorvex
