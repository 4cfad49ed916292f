/*
 * Turns settings text into integers and booleans, and works out a default place for the window.
 * The two readers take a value from the ProfileStore and end in parse_profile_integer, which
 * accepts a text whole or refuses it, so a damaged value gives the caller's default and not a
 * partly read number.
 */
#include "core/settings/values.h"

namespace quorvex {

std::optional<std::int32_t> parse_profile_integer(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or hex mark with no digit behind it is refused: "-" and "$" are not 0.
  if (i == s.size()) return std::nullopt;

  std::uint32_t magnitude = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (hex) {
      // One more shift would lose set bits at the top; leading zeros still pass.
      if (magnitude > 0x0FFFFFFFu) return std::nullopt;
      magnitude = magnitude << 4 | digit;
    } else {
      // 2147483648 is allowed only behind a minus sign.
      std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
      // Tested before multiplying, so magnitude cannot wrap: behind 214748364 a 7 passes, an 8
      // only after a minus sign.
      if (magnitude > (limit - digit) / 10) return std::nullopt;
      magnitude = magnitude * 10 + digit;
    }
  }
  std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  return static_cast<std::int32_t>(bits);
}

std::int32_t read_integer(ProfileStore& store, const std::string& file, const std::string& section,
                          const std::string& key, std::int32_t fallback) {
  return parse_profile_integer(store.read(file, section, key, "")).value_or(fallback);
}

bool read_boolean(ProfileStore& store, const std::string& file, const std::string& section,
                  const std::string& key, bool fallback) {
  // Any integer but 0 is true, "-1" included.
  return read_integer(store, file, section, key, fallback ? 1 : 0) != 0;
}

WindowPosition default_position(int screen_width, int screen_height) {
  // A 1920 by 1080 screen gives top 315 and left 720.
  return WindowPosition{screen_height / 2 - 225, screen_width / 2 - 240};
}

}  // namespace quorvex
