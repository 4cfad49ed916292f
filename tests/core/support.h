#pragma once
// Shared by the core tests: code pages, temporary folders, unescape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "core/batch.h"
#include "core/charset.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/pagetext.h"
#include "core/vector_path.h"
#include "platform/platform.h"

namespace quorvex::test {

inline const CodePage& cp(unsigned id) {
  static std::map<unsigned, std::unique_ptr<CodePage>> cache;
  std::unique_ptr<CodePage>& slot = cache[id];
  if (!slot) slot = platform::code_page(id);
  if (!slot) throw std::runtime_error("code page missing");
  return *slot;
}

// Under Wine the ANSI code page follows the locale the test runs under; the
// test registration says which one it must be.
inline void expect_ansi_code_page_in_force() {
  if (const char* want = std::getenv("QUORVEX_EXPECT_ACP")) {
    ASSERT_EQ(platform::ansi_code_page()->id(), static_cast<unsigned>(std::atoi(want)));
  }
}

inline std::u16string unescape(std::string_view e) {
  std::u16string out;
  auto hex = [&](std::size_t at, std::size_t n) {
    return static_cast<char16_t>(std::stoul(std::string(e.substr(at, n)), nullptr, 16));
  };
  for (std::size_t i = 0; i < e.size();) {
    if (e[i] != '%') throw std::runtime_error("plain byte in escaped text");
    if (e[i + 1] == 'u') {
      out += hex(i + 2, 4);
      i += 6;
    } else {
      out += hex(i + 1, 2);
      i += 3;
    }
  }
  return out;
}

// The file a restore must give for a page: each line the run read, behind
// the mark (bom bytes of it), followed by CR LF.
inline std::string expected_file(std::string_view bytes, std::size_t bom) {
  std::string text = page_text(bytes.substr(bom));
  std::string file(bytes.substr(0, bom));
  if (!text.empty()) file += text.substr(2) + "\r\n";
  return file;
}
inline std::string expected_file(std::string_view bytes) {
  return expected_file(bytes, detect_page_charset(bytes).bom);
}

// A press of the window's Start/Stop button as the window makes it: the
// flag turned over and the caption told, the run over the list, its end
// steps; a failing row's message thrown as the window throws it for its
// error box, the flag left set.
inline void press(RunContext& ctx, const std::function<void(StartCaption)>& caption = {}) {
  ctx.globe.encrypting = !ctx.globe.encrypting;
  if (!ctx.globe.encrypting) {
    if (caption) caption(StartCaption::start);
    return;
  }
  if (caption) caption(StartCaption::stop);
  const RunEnd end = run_list(ctx);
  if (end.how == RunEnd::How::failed) throw Error(end.error);
  if (end.how == RunEnd::How::stopped) return;
  if (ctx.hooks.progress.set_position) ctx.hooks.progress.set_position(0);
  ctx.globe.encrypting = false;
  if (caption) caption(StartCaption::start);
}

// A real folder of its own for each test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    static std::mt19937_64 rng(std::random_device{}());
    dir_ = std::filesystem::temp_directory_path() / ("quorvex-test-" + std::to_string(rng()));
    std::filesystem::create_directories(dir_);
  }
  ~TempFolder() {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  // The path as the file list holds it: backslashes, ending in one.
  std::string list_path(const std::string& rel = "") const {
    std::string p = (dir_ / rel).string();
    for (char& c : p)
      if (c == '/') c = '\\';
    if (rel.empty() && p.back() != '\\') p += '\\';
    return p;
  }
  std::filesystem::path path(const std::string& rel) const { return dir_ / rel; }
  // The path as messages show it: the list's on Windows, the system's own
  // with its slashes on POSIX.
  std::string shown(const std::string& rel) const {
#ifdef _WIN32
    return list_path(rel);
#else
    return path(rel).string();
#endif
  }
  void write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(path(rel).parent_path());
    std::ofstream(path(rel), std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

 private:
  std::filesystem::path dir_;
};

// A test run once on each vector path of the escape, forced for it; a path
// the processor has not got is skipped.
class EachVectorPath : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    if (GetParam() > best_vector_path()) GTEST_SKIP() << "this processor has not got the path";
    ASSERT_EQ(force_vector_path(GetParam()), GetParam());
  }
  void TearDown() override { force_vector_path(best_vector_path()); }
};

inline std::string vector_path_name(const ::testing::TestParamInfo<VectorPath>& info) {
  switch (info.param) {
    case VectorPath::avx2: return "avx2";
    case VectorPath::sse2: return "sse2";
    case VectorPath::scalar: break;
  }
  return "scalar";
}

#define QUORVEX_ON_EACH_VECTOR_PATH(suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(Paths, suite,                                                        \
                           ::testing::Values(VectorPath::scalar, VectorPath::sse2, VectorPath::avx2), \
                           ::quorvex::test::vector_path_name)

}  // namespace quorvex::test
