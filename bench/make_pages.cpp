// Writes the inputs of the console benchmarks:
//   quorvex_make_pages site DIR COUNT   COUNT small pages (1 to 8 KB) in
//                                       50 folders, names unique
//   quorvex_make_pages page FILE MB     one page of MB megabytes
//   quorvex_make_pages dense FILE MB    one page of Chinese text
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sample.h"

namespace fs = std::filesystem;

namespace {

bool write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int usage() {
  std::fprintf(stderr, "usage: quorvex_make_pages site DIR COUNT | page FILE MB | dense FILE MB\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  std::string what = argv[1];
  fs::path where = argv[2];
  unsigned long n = std::stoul(argv[3]);
  if (what == "page") return write(where, quorvex::bench::sample_page(n << 20)) ? 0 : 1;
  if (what == "dense") return write(where, quorvex::bench::dense_page(n << 20)) ? 0 : 1;
  if (what != "site") return usage();
  for (unsigned long i = 0; i < n; ++i) {
    fs::path folder = where / ("d" + std::to_string(i * 50 / n));
    fs::create_directories(folder);
    std::size_t size = 1024 + (i * 2654435761u) % (7 * 1024);
    std::string page = "<html><head><title>page " + std::to_string(i) + "</title></head>\n<body>\n" +
                       quorvex::bench::sample_page(size, static_cast<unsigned>(i) + 1) +
                       "\n</body></html>\n";
    if (!write(folder / ("page" + std::to_string(i) + ".htm"), page)) return 1;
  }
  return 0;
}
