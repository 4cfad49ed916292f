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

}  // namespace quorvex::bench
