// Throughput of the encoder, the page reader and the whole-page transform.
// Prints one line per figure; best of several repetitions, so a busy machine
// disturbs it less. Ratios are what to compare between builds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/escape.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "platform/platform.h"

using namespace quorvex;
using clock_type = std::chrono::steady_clock;

namespace {

// HTML-like ASCII with one double-byte character in about fifty bytes.
std::string sample_page(std::size_t bytes) {
  static const char* const words[] = {"<p class=\"x\">", "text ", "of ", "a ", "page ", "</p>\n",
                                      "<a href=\"index.htm\">", "link</a> ", "<div>", "</div>\n"};
  std::string page;
  page.reserve(bytes + 64);
  unsigned seed = 12345;
  while (page.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = (seed >> 16) % 100;
    if (r < 2) page += "\xD6\xD0";
    else page += words[r % 10];
  }
  page.resize(bytes);
  if (static_cast<unsigned char>(page.back()) >= 0x81) page.back() = 'x';
  return page;
}

template <class F>
double best_seconds(int reps, F&& f) {
  double best = 1e9;
  for (int i = 0; i < reps; ++i) {
    auto t0 = clock_type::now();
    f();
    double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

volatile std::size_t sink;

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::stoul(argv[1]) : 50;
  const char* dump = argc > 2 ? argv[2] : nullptr;  // text for the Node comparison
  auto cp = platform::code_page(936);
  std::string file = sample_page(mb << 20);
  std::string page = page_text(file);
  std::u16string wide = widen_all(*cp, page);

  if (dump) {
    std::ofstream out(dump, std::ios::binary);
    out.write(reinterpret_cast<const char*>(wide.data()), static_cast<std::streamsize>(wide.size() * 2));
  }

  Progress hooks;  // as the window drives them, at every block
  std::size_t pos = 0;
  hooks.set_max = [&](std::size_t m) { sink = m; };
  hooks.set_position = [&](std::size_t p) { pos = p; };
  hooks.pump = [&] { sink = pos; };

  std::string reused(escaped_length(wide), '\0');
  double esc_into = best_seconds(5, [&] { sink = escape_into(reused.data(), wide) - reused.data(); });
  double length = best_seconds(5, [&] { sink = escaped_length(wide); });
  std::printf("escape_into (buffer reused): %.0f M code units/s\n", wide.size() / esc_into / 1e6);
  std::printf("escaped_length: %.0f M code units/s\n", wide.size() / length / 1e6);
  double esc_plain = best_seconds(5, [&] { sink = escapestr(wide).size(); });
  double esc_hooks = best_seconds(5, [&] { sink = escapestr(wide, hooks).size(); });
  double read = best_seconds(5, [&] { sink = page_text(file).size(); });
  double whole = best_seconds(5, [&] { sink = encrypt_page(page, Mode::whole_page, *cp, hooks).text.size(); });

  std::printf("code units: %zu\n", wide.size());
  std::printf("escapestr: %.0f M code units/s\n", wide.size() / esc_plain / 1e6);
  std::printf("escapestr with hooks: %.0f M code units/s (%.2fx the time without)\n",
              wide.size() / esc_hooks / 1e6, esc_hooks / esc_plain);
  std::printf("page_text: %.2f GB/s\n", file.size() / read / 1e9);
  std::printf("encrypttext whole page: %.3f s, %.2fx escapestr alone\n", whole, whole / esc_hooks);
  return 0;
}
