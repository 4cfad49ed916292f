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

// The escape of the page text of bytes below 0x80, as they widen in every
// code page whose ASCII stands for itself: each byte "%XX", but a line feed
// "%0D%0A" and a carriage return nothing, as the page text holds them.
// Stops in front of the first byte from 0x80 up. It may write up to
// escape_lines_spare bytes behind the end it gives (the caller leaves that
// room); 6 bytes a byte are always enough for the rest.
struct LinesEscaped {
  char* end;
  std::size_t taken;  // bytes escaped
};
inline constexpr std::size_t escape_lines_spare = 96;
LinesEscaped escape_ascii_lines(char* out, std::string_view bytes);

// Sets the maximum to the length (unless empty), moves the position and lets
// messages run between blocks, ends with position 0.
std::string escapestr(std::u16string_view text, const Progress& progress = {});

}  // namespace quorvex
