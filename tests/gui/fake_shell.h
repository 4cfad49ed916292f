/*
 * Keeps registry keys in a map from full key name to its values, and shortcut files in a set of
 * paths. Calls that take a root and path turn them into one such name, while value calls act on
 * whichever key open_key last selected, so a test double's caller must open a key before reading
 * or writing values. Tests can preset or inspect the public containers directly and compare the
 * log for the order of changes.
 */
#pragma once
// The registry and desktop that the shell options change, in memory: window
// tests must leave the test prefix's HKCR and Run keys alone. Keys are named
// "HKCR\htmlfile\shell"; every call that changes something is logged.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quorvex::gui_test {

class FakeShell final : public shell::ShellSystem {
 public:
  using RegRoot = shell::RegRoot;

  std::map<std::string, std::map<std::string, std::string>> keys;  // values are REG_SZ
  std::set<std::string> links;                                     // shortcut files
  std::vector<std::string> log;
  // Makes create_key refuse; the attempt is still logged, but no key is added.
  bool fail_create = false;
  std::string desktop = "C:\\users\\test\\Desktop";

  FakeShell() {
    keys["HKCR\\htmlfile\\shell"];
    keys[run];
    // Copied once here: a later change to desktop reaches desktop_folder() and link(), but not
    // this registry value.
    keys[folders]["Desktop"] = desktop;
  }

  static std::string name(RegRoot root, const std::string& path) {
    const char* r = root == RegRoot::classes_root   ? "HKCR"
                    : root == RegRoot::current_user ? "HKCU"
                                                    : "HKLM";
    // One leading backslash is dropped, so "\Software\X" and "Software\X" under HKLM both become
    // "HKLM\Software\X".
    return std::string(r) + "\\" + (!path.empty() && path[0] == '\\' ? path.substr(1) : path);
  }

  bool open_key(RegRoot root, const std::string& path) override {
    std::string k = name(root, path);
    if (!keys.count(k)) return false;
    // Set only on success; a failed open leaves the earlier selection in place.
    current_ = k;
    return true;
  }
  bool key_exists(RegRoot root, const std::string& path) override {
    return keys.count(name(root, path)) > 0;
  }
  bool create_key(RegRoot root, const std::string& path) override {
    std::string k = name(root, path);
    log.push_back("create " + k);
    if (fail_create) return false;
    // Adds each missing ancestor first: "HKCR\a\b" yields "HKCR", then "HKCR\a". Existing keys
    // keep their values, and the new key is not selected.
    for (std::size_t at = k.find('\\'); at != std::string::npos; at = k.find('\\', at + 1))
      keys[k.substr(0, at)];
    keys[k];
    return true;
  }
  void delete_key(RegRoot root, const std::string& path) override {
    std::string k = name(root, path);
    log.push_back("delete " + k);
    // The added backslash limits the prefix match to subkeys: deleting "HKCR\a" takes "HKCR\a\b"
    // but leaves "HKCR\ab".
    for (auto it = keys.begin(); it != keys.end();)
      it = it->first == k || it->first.rfind(k + "\\", 0) == 0 ? keys.erase(it) : std::next(it);
  }
  bool write_string(const std::string& value, const std::string& data) override {
    log.push_back("write " + current_ + " [" + value + "]");
    if (current_.empty()) return false;
    keys[current_][value] = data;
    return true;
  }
  bool value_exists(const std::string& value) override {
    return !current_.empty() && keys[current_].count(value) > 0;
  }
  void delete_value(const std::string& value) override {
    log.push_back("delete value " + current_ + " [" + value + "]");
    if (!current_.empty()) keys[current_].erase(value);
  }
  shell::ReadResult read_string(const std::string& value) override {
    if (current_.empty() || !keys[current_].count(value)) return {};
    return {shell::ReadResult::ok, keys[current_][value]};
  }
  void close_key() override { current_.clear(); }
  std::string desktop_folder() override { return desktop; }
  shell::ShortcutResult save_shortcut(const std::string&, const std::string&,
                                      const std::string& link_file) override {
    log.push_back("save " + link_file);
    links.insert(link_file);
    return {};
  }
  void refresh_desktop() override { log.push_back("refresh"); }
  void delete_file(const std::string& path) override {
    log.push_back("delete file " + path);
    links.erase(path);
  }

  static inline const std::string verb = "HKCR\\htmlfile\\shell\\Encrypt HTML File";
  // Built from verb, which must stay declared above it to be initialised first.
  static inline const std::string command = verb + "\\command";
  static inline const std::string run = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static inline const std::string folders =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  std::string link() const { return desktop + "\\Quorvex.lnk"; }

 private:
  std::string current_;
};

}  // namespace quorvex::gui_test
