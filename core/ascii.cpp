/*
 * Compares and searches text with only the letters A to Z folded, whatever the locale; bytes from
 * 0x80 up must match exactly. The two searches fold the text alone, so a pattern holding a capital
 * is never found.
 */
#include "core/ascii.h"

namespace quorvex {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Goes through a small lowered window, so no copy of the page is made.
std::size_t find_lowered(std::string_view text, std::string_view pattern, std::size_t from) {
  constexpr std::size_t window = 1 << 14;
  if (pattern.empty()) return from <= text.size() ? from : std::string_view::npos;
  char low[window + 64];
  // Neighbouring windows share this many bytes, so a match across their border is not missed: a
  // pattern of 7 reads 16390 bytes and advances 16384.
  const std::size_t overlap = pattern.size() - 1;
  // low has room for patterns up to 65 bytes; a longer one searches a lowered copy of the whole
  // text.
  if (overlap > 64) return ascii_lower(text).find(pattern, from);
  while (from < text.size() && text.size() - from >= pattern.size()) {
    std::size_t n = std::min(text.size() - from, window + overlap);
    for (std::size_t i = 0; i < n; ++i) low[i] = ascii_lower(text[from + i]);
    std::size_t hit = std::string_view(low, n).find(pattern);
    if (hit != std::string_view::npos) return from + hit;
    if (n < window + overlap) break;
    from += window;
  }
  return std::string_view::npos;
}

bool starts_lowered(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (ascii_lower(text[i]) != pattern[i]) return false;
  return true;
}

}  // namespace quorvex
