#pragma once
// The escape encoding that unescape() reverses: %XX for code units up to
// 0xFF, %uXXXX above, upper-case digits, nothing left plain.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvex {

// The window's progress bar and message loop, as the encoder sees them.
struct Progress {
  std::function<void(std::size_t)> set_max;
  std::function<void(std::size_t)> set_position;
  std::function<void()> pump;
  // Code units escaped between two calls of set_position and pump: a few
  // thousand keep the window answering within milliseconds at full speed.
  std::size_t block = 4096;
};

std::size_t escaped_length(std::u16string_view text);
// Writes exactly escaped_length(text) bytes at out.
char* escape_into(char* out, std::u16string_view text);

// Sets the maximum to the length (unless empty), moves the position and lets
// messages run between blocks, ends with position 0.
std::string escapestr(std::u16string_view text, const Progress& progress = {});

}  // namespace quorvex
