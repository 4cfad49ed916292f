#pragma once
// Page text for the benchmarks: HTML-like ASCII with a double-byte (cp 936)
// character in every few hundred bytes, LF line ends. Deterministic.
#include <string>

namespace quorvex::bench {

inline std::string sample_page(std::size_t bytes, unsigned seed = 12345) {
  static const char* const words[] = {"<p class=\"x\">", "text ", "of ", "a ", "page ", "</p>\n",
                                      "<a href=\"index.htm\">", "link</a> ", "<div>", "</div>\n"};
  std::string page;
  page.reserve(bytes + 64);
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

// Chinese text as most of it is written: lines of double-byte characters
// (cp 936, a tenth of them with a second byte below 0x80) in short tags.
inline std::string dense_page(std::size_t bytes, unsigned seed = 12345) {
  std::string page;
  page.reserve(bytes + 1024);
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  while (page.size() < bytes) {
    page += "<p>";
    for (unsigned n = 20 + next() % 180; n; --n) {
      bool low_second = next() % 10 == 0;
      page += static_cast<char>(low_second ? 0x81 + next() % 0x20 : 0xB0 + next() % 0x28);
      page += static_cast<char>(low_second ? 0x40 + next() % 0x3F : 0xA1 + next() % 0x5E);
    }
    page += "</p>\n";
  }
  return page;
}

}  // namespace quorvex::bench
