/*
 * Answers the ShellSystem calls from ordinary maps, so a test can run shell code and then look at
 * what it left behind. Key calls turn a root and path into one string, and a successful open or
 * create makes that key the current one. Value calls take no key and work on the current one until
 * close_key clears it. A test sets the public failure fields beforehand and afterwards compares
 * keys, files and log. Plain queries such as key_exists, value_exists and read_string leave no log
 * entry.
 */
#pragma once
// The registry and desktop that the shell options change, in memory, for the
// click handlers' tests and the window's: keys are named
// "HKCU\Software\Classes" and hold their parents; every call is logged in
// order.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quorvex::test {

using shell::ReadResult;
using shell::RegRoot;
using shell::ShellSystem;
using shell::ShortcutResult;

inline const std::string default_desktop = "C:\\Users\\wu\\Desktop";

// One leading backslash is dropped, so "\Software\Classes" and "Software\Classes" under
// current_user both give "HKCU\Software\Classes" and reach the same map entry.
inline std::string key_name(RegRoot root, const std::string& path) {
  const char* r = root == RegRoot::classes_root   ? "HKCR"
                  : root == RegRoot::current_user ? "HKCU"
                                                  : "HKLM";
  return std::string(r) + "\\" + (path.size() && path[0] == '\\' ? path.substr(1) : path);
}

// Equality takes in the type as well as the data, so the same text stored as REG_EXPAND_SZ does
// not match.
struct Value {
  std::string type = "REG_SZ";
  std::string data;
  bool operator==(const Value&) const = default;
};

struct Link {
  std::string target, working_folder;
};

class FakeShell final : public ShellSystem {
 public:
  FakeShell() { standard_keys(); }

  std::map<std::string, std::map<std::string, Value>> keys;
  // Matched on the full name by open_key and create_key alone: subkeys stay open to access, and
  // deletes ignore the set.
  std::set<std::string> refused;         // keys that refuse full access
  std::set<std::string> failing_writes;  // value names whose write fails
  std::set<std::string> failing_reads;
  bool fail_create = false;
  std::string desktop_path = default_desktop;
  ShortcutResult::Status shortcut_status = ShortcutResult::saved;
  std::map<std::string, Link> files;
  std::vector<std::string> log;
  std::string current;  // empty: no key open

  bool open_key(RegRoot root, const std::string& path) override {
    std::string k = key_name(root, path);
    log.push_back("open " + k);
    // The attempt is already logged, and a failed open leaves current as it was.
    if (!keys.count(k) || refused.count(k)) return false;
    current = k;
    return true;
  }
  bool key_exists(RegRoot root, const std::string& path) override {
    return keys.count(key_name(root, path)) > 0;
  }
  bool create_key(RegRoot root, const std::string& path) override {
    std::string k = key_name(root, path);
    log.push_back("create " + k);
    if (fail_create || refused.count(k)) return false;
    // Missing parents are made too, and a key that already exists keeps its values.
    add_key(k);
    current = k;
    return true;
  }
  void delete_key(RegRoot root, const std::string& path) override {
    std::string k = key_name(root, path);
    log.push_back("delete " + k);
    // The backslash in the prefix limits this to real subkeys: deleting "...\Run" takes
    // "...\Run\x" but spares "...\RunOnce". erase returns the next iterator, so the loop never
    // steps from an erased entry.
    for (auto it = keys.begin(); it != keys.end();)
      it = it->first == k || it->first.rfind(k + "\\", 0) == 0 ? keys.erase(it) : std::next(it);
  }
  void delete_empty_key(RegRoot root, const std::string& path) override {
    std::string k = key_name(root, path);
    log.push_back("delete if empty " + k);
    auto it = keys.find(k);
    if (it == keys.end() || !it->second.empty()) return;
    if (std::next(it) != keys.end() && std::next(it)->first.rfind(k + "\\", 0) == 0) return;
    keys.erase(it);
  }
  bool write_string(const std::string& name, const std::string& data) override {
    log.push_back("write " + current + " [" + name + "]");
    // A failed write changes no value, yet its log entry stands.
    if (current.empty() || failing_writes.count(name)) return false;
    keys[current][name] = {"REG_SZ", data};
    return true;
  }
  bool value_exists(const std::string& name) override {
    // The empty test comes first because keys[current] would otherwise create a key with an empty
    // name.
    return !current.empty() && keys[current].count(name);
  }
  void delete_value(const std::string& name) override {
    log.push_back("delete value " + current + " [" + name + "]");
    if (!current.empty()) keys[current].erase(name);
  }
  ReadResult read_string(const std::string& name) override {
    ReadResult r;
    // A value that is absent gives the default ReadResult, even when its name is in failing_reads.
    if (current.empty() || !keys[current].count(name)) return r;
    const Value& v = keys[current][name];
    // A forced failure wins over the type check. REG_EXPAND_SZ data comes back as stored, with its
    // variables unexpanded.
    if (failing_reads.count(name))
      r.status = ReadResult::failed;
    else if (v.type != "REG_SZ" && v.type != "REG_EXPAND_SZ")
      r.status = ReadResult::wrong_type;
    else
      r = {ReadResult::ok, v.data};
    return r;
  }
  void close_key() override {
    log.push_back("close");
    current.clear();
  }
  std::string desktop_folder() override { return desktop_path; }
  ShortcutResult save_shortcut(const std::string& target, const std::string& working_folder,
                               const std::string& link_file) override {
    log.push_back("save " + link_file);
    // Only not_created carries an error text, and a link is recorded in files only when the status
    // is saved.
    if (shortcut_status == ShortcutResult::not_created) return {shortcut_status, "Class not registered"};
    if (shortcut_status != ShortcutResult::saved) return {shortcut_status, ""};
    files[link_file] = {target, working_folder};
    return {};
  }
  void refresh_desktop() override { log.push_back("refresh"); }
  void notify_associations_changed() override { log.push_back("notify"); }
  void delete_file(const std::string& path) override {
    log.push_back("delete file " + path);
    files.erase(path);
  }

  // The key and every parent of it.
  void add_key(const std::string& k) {
    // For "HKCU\Software\Classes" the loop makes "HKCU" and "HKCU\Software", and the line after it
    // the full key. Indexing the map leaves existing entries untouched.
    for (std::size_t at = k.find('\\'); at != std::string::npos; at = k.find('\\', at + 1))
      keys[k.substr(0, at)];
    keys[k];
  }

  // What a fresh system holds before the program runs.
  void standard_keys() {
    // Filled in directly rather than through create_key, so the log starts empty and no key is
    // current.
    add_key("HKCR\\htmlfile\\shell");
    add_key("HKCU\\Software\\Classes\\Local Settings");
    add_key(run);
    add_key(old_run);
    add_key(folders);
    keys[run]["Other Program"] = {"REG_SZ", "x.exe"};
    keys[old_run]["Other Program"] = {"REG_SZ", "y.exe"};
    // A fixed copy: changing desktop_path later does not alter this value.
    keys[folders]["Desktop"] = {"REG_SZ", default_desktop};
  }

  // The log without the opens and closes: what was changed, in order.
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    // Failed creates and writes stay in, as do refresh and notify.
    for (const std::string& entry : log)
      if (entry != "close" && entry.rfind("open ", 0) != 0) out.push_back(entry);
    return out;
  }
  // Follows desktop_path at the time of the call.
  std::string link() const { return desktop_path + "\\Quorvex.lnk"; }

  // The current places, one verb for each page extension.
  static inline const std::string associations = "HKCU\\Software\\Classes\\SystemFileAssociations";
  static std::string verb(const std::string& extension) {
    return associations + "\\" + extension + "\\shell\\Encrypt HTML File";
  }
  static std::string command(const std::string& extension) { return verb(extension) + "\\command"; }
  static inline const std::string run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static inline const std::string folders =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // Where older builds put them.
  static inline const std::string old_verb = "HKCR\\htmlfile\\shell\\Encrypt HTML File";
  // Built from old_verb, so it has to stay below it to be initialised after it.
  static inline const std::string old_command = old_verb + "\\command";
  static inline const std::string old_run = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
};

}  // namespace quorvex::test
