#pragma once
// INI text as the profile functions read and write it, for platforms that have
// none: section and key names match regardless of ASCII case, only the first
// section of a name counts, and a write changes one line and keeps the rest.
#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/settings/store.h"

namespace quorvex {

std::optional<std::string> ini_read(std::string_view text, std::string_view section,
                                    std::string_view key);
// The text with the key set. A new key goes after the last line of its
// section that is not blank, a new section at the end; every line ends in
// CR LF afterwards.
std::string ini_write(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// The store over whole-file reads and writes.
class IniFileStore final : public ProfileStore {
 public:
  explicit IniFileStore(Files& files) : files_(files) {}
  std::string read(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& fallback) override;
  bool write(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) override;
  void flush(const std::string&) override {}

 private:
  Files& files_;
};

}  // namespace quorvex
