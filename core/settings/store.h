#pragma once
// The settings file as key/value store: the system's profile functions on
// Windows, our own INI code elsewhere. Every call names the file by its full
// path, as the profile functions do.
#include <string>

namespace quorvex {

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  // The value with the blanks around it and one pair of enclosing quotes
  // removed, or fallback (less its trailing blanks) when the key is missing.
  virtual std::string read(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& fallback) = 0;
  // Creates the file, the section or the key as needed. False when the file
  // could not be written.
  virtual bool write(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) = 0;
  // Hands anything the platform still caches to the disk.
  virtual void flush(const std::string& file) = 0;
};

}  // namespace quorvex
