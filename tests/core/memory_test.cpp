// A page bigger than the memory left: the run fails it cleanly and goes on.
// The memory is made small by this program's own operator new, so the real
// path of the failure runs, without a huge file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include "app/cli/cli.h"
#include "core/error.h"
#include "core/globe.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "support.h"

namespace {

// Bytes held through operator new, and the most it may hold (0: no limit).
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> limit{0};
constexpr std::size_t header = 16;  // keeps the size, and the alignment

[[gnu::noinline]] void* take(std::size_t n) {
  // A request refused is never counted, not even for a moment: another
  // thread's small one would be refused for it.
  const std::size_t cap = limit.load();
  std::size_t now = held.load();
  do {
    if (cap && (now > cap || n > cap - now)) return nullptr;
  } while (!held.compare_exchange_weak(now, now + n));
  void* p = std::malloc(n + header);
  if (!p) {
    held.fetch_sub(n);
    return nullptr;
  }
  *static_cast<std::size_t*>(p) = n;
  return static_cast<char*>(p) + header;
}

[[gnu::noinline]] void give(void* p) {
  if (!p) return;
  char* base = static_cast<char*>(p) - header;
  held.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = take(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }

namespace quorvex {
namespace {

using test::TempFolder;

// The memory the test allows: what is held now plus room for a page of
// 1 MB (its bytes, its page text, the output buffer and some), so a page of
// 6 MB cannot be read.
class LowMemory : public ::testing::Test {
 protected:
  TempFolder dir;
  // A page read whole for its page text, and one made a segment at a time.
  const std::string one_run = std::string(6 << 20, 'b');
  const std::string lines = [] {
    std::string s;
    while (s.size() < (6u << 20)) s += "<p>a line of the page</p>\r\n";
    return s;
  }();
  std::string big;
  void use(const std::string& page) {
    big = page;
    dir.write("a/big.htm", big);
    dir.write("a/small.htm", "<p>small</p>");
  }
  void allow_room() { limit = held.load() + (4 << 20); }
  void TearDown() override { limit = 0; }
  bool leftovers(const std::string& folder) {
    for (auto& e : std::filesystem::directory_iterator(dir.path(folder)))
      if (e.path().filename().string().find("~qv") != std::string::npos) return true;
    return false;
  }
};

TEST_F(LowMemory, TheConsoleFailsThePageAndEncryptsTheNext) {
  for (const std::string* page : {&one_run, &lines})
  for (const char* where : {"out", ""}) {
    SCOPED_TRACE(*where ? "into an output folder" : "in place");
    SCOPED_TRACE(page == &lines ? "page of lines" : "page of one run");
    use(*page);
    if (*where) std::filesystem::remove_all(dir.path(where));
    std::vector<std::string> args;
    if (*where) args = {"--out", dir.path(where).string()};
    args.push_back(dir.path("a/big.htm").string());
    args.push_back(dir.path("a/small.htm").string());
    std::ostringstream out, err;
    allow_room();
    int code = cli::run(args, out, err, false);
    limit = 0;
    EXPECT_EQ(code, 1) << out.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("failed: "), std::string::npos) << text;
    EXPECT_NE(text.find("big.htm: 内存不足，无法加密 "), std::string::npos) << text;
    EXPECT_NE(text.find("1 encrypted, 0 with nothing to encrypt, 1 failed"), std::string::npos) << text;
    const std::string folder = *where ? where : "a";
    EXPECT_FALSE(*where && dir.exists(folder + "/big.htm")) << "nothing written for the page";
    EXPECT_TRUE(dir.read("a/big.htm") == big) << "the page is left as it was";
    EXPECT_EQ(dir.read(folder + "/small.htm"),
              encrypttext(page_text("<p>small</p>"), false, false, test::cp(936)));
    EXPECT_FALSE(leftovers(folder));
  }
}

TEST_F(LowMemory, TheWindowsRunEndsWithTheMessageLikeAFileError) {
  for (const std::string* page : {&one_run, &lines}) {
    SCOPED_TRACE(page == &lines ? "page of lines" : "page of one run");
    use(*page);
    auto files = platform::native_files();
    Globe globe;
    FileList list;
    list.append(dir.list_path("a/big.htm"));
    list.append(dir.list_path("a/small.htm"));
    RunContext ctx{.globe = globe, .list = list, .files = *files, .ansi = test::cp(936), .hooks = {}, .code_page_for = {}};
    ctx.hooks.options = [] { return RunOptions{.to_output_folder = false}; };
    std::string message;
    allow_room();
    try {
      test::press(ctx);
    } catch (const Error& e) {
      message = e.what();
    }
    limit = 0;
    EXPECT_EQ(message, "内存不足，无法加密 " + dir.shown("a/big.htm"));
    EXPECT_EQ(list.at(0).image, being_encrypted);
    EXPECT_EQ(list.at(1).image, waiting);
    EXPECT_TRUE(dir.read("a/big.htm") == big);
    EXPECT_FALSE(leftovers("a"));
  }
}

}  // namespace
}  // namespace quorvex
