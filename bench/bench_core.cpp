// Throughput of the encoder, the page reader, the whole-page transform and
// its inverse.
//   quorvex_bench [MB [DUMP]]
// MB is the size of the page (50 by default); DUMP, when given, receives the
// widened page as UTF-16LE for the Node comparison (bench/node_escape.js).
//
// Prints one "name: value" line per figure. Each is the best of several
// repetitions, and the two sides of a ratio are timed in turn within one loop,
// so a busy machine disturbs them alike.
//
// Two sets of figures. "fresh": every call gets its output memory from the
// system, as one page of a run does; the first touch of each page of it is
// part of the time. "memory kept" (glibc only): the allocator is told to keep
// freed blocks, so the same calls find their output already mapped; what is
// left is the work of the code itself. The "first touch" line gives the price
// of fresh memory on this machine alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/charset.h"
#include "core/escape.h"
#include "core/pagetext.h"
#include "core/restore.h"
#include "core/transform.h"
#include "core/vector_path.h"
#include "platform/platform.h"
#include "sample.h"

using namespace quorvex;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int reps = 5;

double seconds_of(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

template <class F>
double best_seconds(F&& f) {
  double best = 1e9;
  for (int i = 0; i < reps; ++i) {
    auto t0 = clock_type::now();
    f();
    best = std::min(best, seconds_of(t0));
  }
  return best;
}

// Best times of a and b, taken in turn.
template <class A, class B>
std::pair<double, double> best_pair(A&& a, B&& b) {
  double ba = 1e9, bb = 1e9;
  for (int i = 0; i < reps; ++i) {
    auto t0 = clock_type::now();
    a();
    ba = std::min(ba, seconds_of(t0));
    t0 = clock_type::now();
    b();
    bb = std::min(bb, seconds_of(t0));
  }
  return {ba, bb};
}

volatile std::size_t sink;

const char* path_name(VectorPath p) {
  switch (p) {
    case VectorPath::avx2: return "AVX2";
    case VectorPath::sse2: return "SSE2";
    case VectorPath::scalar: break;
  }
  return "scalar";
}

struct Inputs {
  std::string file;   // the bytes of the file, LF line ends
  std::string page;   // its page text
  std::u16string wide;
  const CodePage* cp;
};

// escapestr, escapestr driving the hooks, page_text and the whole-page
// transform (with the hooks), under one memory regime.
void run_set(const char* set, const Inputs& in) {
  Progress hooks;  // as the window drives them, at every block
  std::size_t pos = 0;
  hooks.set_max = [&](std::size_t m) { sink = m; };
  hooks.set_position = [&](std::size_t p) { pos = p; };
  hooks.pump = [&] { sink = pos; };
  const double units = static_cast<double>(in.wide.size());

  auto [plain, with_hooks] = best_pair([&] { sink = escapestr(in.wide).size(); },
                                       [&] { sink = escapestr(in.wide, hooks).size(); });
  auto [esc, whole] = best_pair(
      [&] { sink = escapestr(in.wide, hooks).size(); },
      [&] { sink = encrypt_page(in.page, Mode::whole_page, *in.cp, hooks).text.size(); });
  double read = best_seconds([&] { sink = page_text(in.file).size(); });

  std::printf("escapestr, %s: %.0f M code units/s\n", set, units / plain / 1e6);
  std::printf("escapestr with hooks, %s: %.0f M code units/s (%.2fx the time without)\n", set,
              units / with_hooks / 1e6, with_hooks / plain);
  std::printf("page_text, %s: %.2f GB/s\n", set, static_cast<double>(in.file.size()) / read / 1e9);
  std::printf("encrypttext whole page, %s: %.3f s, %.2fx escapestr alone (%.3f s)\n", set, whole,
              whole / esc, esc);

  // Restoring the page against encrypting it; the code page's map is made
  // by the first call, before the timing.
  const CodePageSource source = [](unsigned id) { return platform::shared_code_page(id); };
  const std::string encrypted = encrypt_page(in.page, Mode::whole_page, *in.cp).text;
  sink = restore_page(encrypted, *in.cp, source).text.size();
  auto [enc, res] = best_pair(
      [&] { sink = encrypt_page(in.page, Mode::whole_page, *in.cp).text.size(); },
      [&] { sink = restore_page(encrypted, *in.cp, source).text.size(); });
  std::printf("restore whole page, %s: %.3f s, %.2fx encrypting it (%.3f s)\n", set, res, res / enc, enc);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::stoul(argv[1]) : 50;
  const char* dump = argc > 2 ? argv[2] : nullptr;

  Inputs in;
  auto cp = platform::code_page(936);
  in.cp = cp.get();
  in.file = bench::sample_page(mb << 20);
  in.page = page_text(in.file);
  in.wide = widen_all(*cp, in.page);
  if (dump) {
    std::ofstream out(dump, std::ios::binary);
    out.write(reinterpret_cast<const char*>(in.wide.data()),
              static_cast<std::streamsize>(in.wide.size() * 2));
  }
  const std::size_t out_bytes = escaped_length(in.wide);
  std::printf("page: %zu MB, %zu code units, %zu bytes escaped\n", mb, in.wide.size(), out_bytes);

  // The price of fresh memory: the escape's output size, touched once.
  double touch = best_seconds([&] {
    std::unique_ptr<char[]> fresh(new char[out_bytes]);
    std::memset(fresh.get(), 1, out_bytes);
    sink = static_cast<std::size_t>(fresh[out_bytes / 2]);
  });
  std::printf("first touch of %zu MB of fresh memory: %.3f s (%.2f GB/s)\n", out_bytes >> 20,
              touch, static_cast<double>(out_bytes) / touch / 1e9);

  // The kernel against copying its output into warm memory, on each path
  // the processor has; the copy's source is the escape itself.
  {
    std::string reused(out_bytes, '\0'), copy(out_bytes, '\0');
    sink = escape_into(reused.data(), in.wide) - reused.data();
    const VectorPath best = best_vector_path();
    for (VectorPath path : {VectorPath::scalar, VectorPath::sse2, VectorPath::avx2}) {
      if (path > best) break;
      force_vector_path(path);
      auto [into, copied] = best_pair(
          [&] { sink = escape_into(reused.data(), in.wide) - reused.data(); },
          [&] {
            std::memcpy(copy.data(), reused.data(), out_bytes);
            sink = static_cast<unsigned char>(copy[out_bytes / 3]);
          });
      std::printf("escape_into %s, buffer reused: %.0f M code units/s, %.2f GB/s out, %.2fx the speed of "
                  "memcpy of its output (%.2f GB/s)\n",
                  path_name(path), in.wide.size() / into / 1e6, out_bytes / into / 1e9, copied / into,
                  out_bytes / copied / 1e9);
    }
    force_vector_path(best);
    double length = best_seconds([&] { sink = escaped_length(in.wide); });
    std::printf("escaped_length: %.0f M code units/s\n", in.wide.size() / length / 1e6);
  }

  // A site's pages are small: their output comes from the allocator's cache.
  for (std::size_t piece : {std::size_t{16} << 10, std::size_t{64} << 10}) {
    double pieces = best_seconds([&] {
      std::u16string_view all(in.wide);
      for (std::size_t at = 0; at < all.size(); at += piece) sink = escapestr(all.substr(at, piece)).size();
    });
    std::printf("escapestr, %zu K unit pieces: %.0f M code units/s\n", piece >> 10,
                in.wide.size() / pieces / 1e6);
  }

  // The charset look-up of each page, against encrypting the page it looks at.
  {
    constexpr int pages = 100000;
    std::string head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" +
                       in.file.substr(0, 8 * 1024);
    double look = best_seconds([&] {
      for (int i = 0; i < pages; ++i) sink = detect_page_charset(head).code_page;
    });
    double whole = best_seconds([&] {
      sink = encrypt_page(page_text(head), Mode::whole_page, *in.cp).text.size();
    });
    std::printf("charset look-up: %.2f us a page, %.4fx reading and encrypting the same 8 KB page\n",
                look / pages * 1e6, look / pages / whole);
  }

  run_set("fresh", in);
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  run_set("memory kept", in);
#else
  std::printf("memory kept: not measured (this allocator gives large blocks back at once)\n");
#endif
  return 0;
}
