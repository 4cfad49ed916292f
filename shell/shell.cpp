#include "shell/shell.h"

#include "core/error.h"
#include "core/filelist.h"

namespace quorvex::shell {
namespace {

// Every handler leaves no key open, also when it stops on an error.
class CurrentKeyCloser {
 public:
  explicit CurrentKeyCloser(ShellSystem& system) : system_(system) {}
  ~CurrentKeyCloser() { system_.close_key(); }
  CurrentKeyCloser(const CurrentKeyCloser&) = delete;
  CurrentKeyCloser& operator=(const CurrentKeyCloser&) = delete;

 private:
  ShellSystem& system_;
};

bool flip(bool& flag) {
  flag = !flag;
  return flag;
}

void write_or_throw(ShellSystem& system, const std::string& name, const std::string& data) {
  if (!system.write_string(name, data)) throw Error(format_message(msg::cannot_set_value, name));
}

std::string read_or_throw(ShellSystem& system, const std::string& name) {
  ReadResult r = system.read_string(name);
  switch (r.status) {
    case ReadResult::ok: return r.text;
    case ReadResult::absent: return {};
    case ReadResult::failed: throw Error(format_message(msg::cannot_get_value, name));
    case ReadResult::wrong_type: throw Error(format_message(msg::invalid_data_type, name));
  }
  return {};
}

std::string extension_key(std::string_view extension) {
  std::string key(associations_key);
  key += '\\';
  key += extension;
  return key;
}

void add_verb(ShellSystem& system, const std::string& executable) {
  CurrentKeyCloser closer(system);
  bool added = false;
  for (std::string_view extension : page_extensions) {
    // A verb that is there already, perhaps from a copy elsewhere, keeps its command.
    if (system.key_exists(RegRoot::current_user, verb_key(extension))) continue;
    const std::string command = command_key(extension);
    if (!system.create_key(RegRoot::current_user, command))
      throw Error(format_message(msg::cannot_create_key, command));
    added = true;
    write_or_throw(system, "", verb_command(executable));
  }
  if (added) system.notify_associations_changed();
}

// The keys an older build made; a standard user cannot open them, which
// leaves them as they are.
bool remove_old_verb(ShellSystem& system) {
  CurrentKeyCloser closer(system);
  const std::string verb(old_verb_key);
  if (!system.open_key(RegRoot::classes_root, std::string(old_shell_key))) return false;
  if (!system.key_exists(RegRoot::classes_root, verb)) return false;
  system.open_key(RegRoot::classes_root, verb);
  system.delete_key(RegRoot::classes_root, std::string(old_command_key));
  system.delete_key(RegRoot::classes_root, verb);
  return true;
}

void remove_verb(ShellSystem& system) {
  bool removed = false;
  for (std::string_view extension : page_extensions) {
    std::string key = verb_key(extension);
    if (!system.key_exists(RegRoot::current_user, key)) continue;
    system.delete_key(RegRoot::current_user, key);
    // The keys the verb needed on its way, up to Software\Classes itself
    // (which a new user of Wine has not), unless something else lives there.
    for (key.resize(key.rfind('\\')); key != "\\Software"; key.resize(key.rfind('\\')))
      system.delete_empty_key(RegRoot::current_user, key);
    removed = true;
  }
  if (remove_old_verb(system)) removed = true;
  if (removed) system.notify_associations_changed();
}

void add_shortcut(ShellSystem& system, const std::string& executable, const CodePage& ansi) {
  // Without a desktop folder the link would land in the root of the current drive.
  std::string desktop = system.desktop_folder();
  if (desktop.empty()) return;
  ShortcutResult r = system.save_shortcut(executable, std::string(folder_part(executable, ansi)),
                                          desktop + std::string(shortcut_name));
  if (r.status == ShortcutResult::not_created) throw Error(r.system_text);
  if (r.status == ShortcutResult::no_interface) throw Error(std::string(msg::interface_not_supported));
  system.refresh_desktop();
}

void remove_shortcut(ShellSystem& system) {
  CurrentKeyCloser closer(system);
  system.open_key(RegRoot::current_user, std::string(shell_folders_key));
  std::string desktop = read_or_throw(system, std::string(desktop_value));
  // An unknown desktop must not become "\Quorvex.lnk" on the current drive.
  if (desktop.empty()) return;
  system.delete_file(desktop + std::string(shortcut_name));
}

}  // namespace

std::string verb_key(std::string_view extension) {
  std::string key = extension_key(extension);
  key += "\\shell\\";
  key += verb_name;
  return key;
}

std::string command_key(std::string_view extension) { return verb_key(extension) + "\\command"; }

std::string verb_command(std::string_view executable) {
  // The placeholder is quoted too: a page path with blanks must arrive as one
  // argument, not as pieces that could name other files.
  // Appended, not "\"" + std::string(...): GCC 12's -Wrestrict takes the
  // insert at the front of that for an overlapping copy.
  std::string command = "\"";
  command += executable;
  command += "\" \"%1\"";
  return command;
}

std::string autorun_command(std::string_view executable) {
  std::string command = "\"";
  command += executable;
  command += '"';
  return command;
}

void cBox5Click(bool& menuflag, ShellSystem& system, const std::string& executable) {
  if (flip(menuflag))
    add_verb(system, executable);
  else
    remove_verb(system);
}

void cBox6Click(bool& desktopflag, ShellSystem& system, const std::string& executable,
                const CodePage& ansi) {
  if (flip(desktopflag))
    add_shortcut(system, executable, ansi);
  else
    remove_shortcut(system);
}

void cBox8Click(bool& autorunflag, ShellSystem& system, const std::string& executable) {
  const bool add = flip(autorunflag);
  const std::string key(run_key), name(autorun_value);
  CurrentKeyCloser closer(system);
  if (add) {
    if (!system.create_key(RegRoot::current_user, key))
      throw Error(format_message(msg::cannot_create_key, key));
    write_or_throw(system, name, autorun_command(executable));
    return;
  }
  for (RegRoot root : {RegRoot::current_user, RegRoot::local_machine})
    if (system.open_key(root, key) && system.value_exists(name)) system.delete_value(name);
}

}  // namespace quorvex::shell
