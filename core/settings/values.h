#pragma once
// How misuc.dat spells integers and booleans, and where the window goes when
// it holds no position.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/store.h"

namespace quorvex {

// A 32-bit integer: leading blanks, a sign, then decimal digits or hex digits
// behind "$", "x", "X", "0x" or "0X". Hex takes up to 32 bits and wraps
// ("$FFFFFFFF" is -1); anything else in the text makes it no integer.
std::optional<std::int32_t> parse_profile_integer(std::string_view text);

std::int32_t read_integer(ProfileStore& store, const std::string& file, const std::string& section,
                          const std::string& key, std::int32_t fallback);
// Read as an integer, so a value that is no integer gives the key's own default.
bool read_boolean(ProfileStore& store, const std::string& file, const std::string& section,
                  const std::string& key, bool fallback);

inline std::string integer_text(std::int32_t v) { return std::to_string(v); }
inline std::string boolean_text(bool v) { return v ? "1" : "0"; }

struct WindowPosition {
  int top = 0;
  int left = 0;
};

// Half the primary screen, truncated, less fixed offsets that are not the
// window's own size.
WindowPosition default_position(int screen_width, int screen_height);

}  // namespace quorvex
