#pragma once
// The three options that reach outside the program: the Explorer verb for
// HTML pages, the desktop shortcut and start with Windows. Each click handler
// flips its flag and acts on the new value: true adds the item, false removes
// it. The operating system is reached only through ShellSystem, so this file
// and shell.cpp include no Windows header.
#include <memory>
#include <string>
#include <string_view>

namespace quorvex {
class CodePage;
}

namespace quorvex::shell {

enum class RegRoot { classes_root, current_user, local_machine };

// The places are the current user's: a standard user may write them, and
// they serve administrators too. The verb sits under SystemFileAssociations
// so that it shows whichever program (a browser, usually) owns the pages.
inline constexpr std::string_view associations_key = "\\Software\\Classes\\SystemFileAssociations";
inline constexpr std::string_view page_extensions[] = {".htm", ".html"};
inline constexpr std::string_view verb_name = "Encrypt HTML File";
inline constexpr std::string_view run_key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view autorun_value = "Quorvex Encryptor";
inline constexpr std::string_view shell_folders_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr std::string_view desktop_value = "Desktop";
inline constexpr std::string_view shortcut_name = "\\Quorvex.lnk";

// Where older builds put the verb (HKEY_CLASSES_ROOT) and the autorun value
// (the machine's Run key): a standard user's write there is refused, so they
// are only cleared now, where the user may.
inline constexpr std::string_view old_shell_key = "\\htmlfile\\shell";
inline constexpr std::string_view old_verb_key = "\\htmlfile\\shell\\Encrypt HTML File";
inline constexpr std::string_view old_command_key = "\\htmlfile\\shell\\Encrypt HTML File\\command";

// The verb's keys for one extension, under HKEY_CURRENT_USER.
std::string verb_key(std::string_view extension);     // ...\.htm\shell\Encrypt HTML File
std::string command_key(std::string_view extension);  // that, then \command

struct ReadResult {
  enum Status { ok, absent, failed, wrong_type } status = absent;
  std::string text;  // ok only
};

struct ShortcutResult {
  enum Status { saved, not_created, no_interface } status = saved;
  std::string system_text;  // not_created: the system's text for the failure, UTF-8
};

// The registry as one object holding a current key, and the shell calls the
// shortcut needs. Paths are 8-bit strings in the ANSI code page; key paths are
// taken from the root, one leading backslash allowed. Calls report; the
// handlers choose the message.
class ShellSystem {
 public:
  virtual ~ShellSystem() = default;

  // Opens for full access, never creating; on success the key becomes the
  // current one, on failure the current key stays as it was.
  virtual bool open_key(RegRoot root, const std::string& path) = 0;
  // Opened for reading only, then closed again.
  virtual bool key_exists(RegRoot root, const std::string& path) = 0;
  // Creates every missing key on the path, for full access, and makes the
  // key the current one; on failure the current key stays as it was.
  virtual bool create_key(RegRoot root, const std::string& path) = 0;
  // Deletes every subkey, deepest first, then the key. Not examined.
  virtual void delete_key(RegRoot root, const std::string& path) = 0;
  // Deletes the key when it holds neither subkeys nor values. Not examined.
  virtual void delete_empty_key(RegRoot root, const std::string& path) = 0;

  // The current key's values; "" names the default value. REG_SZ with its
  // terminating zero counted.
  virtual bool write_string(const std::string& name, const std::string& data) = 0;
  virtual bool value_exists(const std::string& name) = 0;
  virtual void delete_value(const std::string& name) = 0;
  // REG_SZ or REG_EXPAND_SZ (taken unexpanded); absent when there is no such
  // value or no current key.
  virtual ReadResult read_string(const std::string& name) = 0;
  virtual void close_key() = 0;

  // The desktop folder as the shell's special-folder look-up gives it, empty
  // when it cannot be told.
  virtual std::string desktop_folder() = 0;
  // Writes a shell link at link_file (replacing one there) to target, with
  // working_folder as its working directory.
  virtual ShortcutResult save_shortcut(const std::string& target, const std::string& working_folder,
                                       const std::string& link_file) = 0;
  // Asks the desktop's list to reload (F5), without waiting for it.
  virtual void refresh_desktop() = 0;
  // Tells the shell that file associations changed, so that menus show the
  // verb's coming or going.
  virtual void notify_associations_changed() = 0;
  // Not examined.
  virtual void delete_file(const std::string& path) = 0;
};

// The text stored for each item.
std::string verb_command(std::string_view executable);    // "<exe>" "%1"
std::string autorun_command(std::string_view executable); // "<exe>"

// The click handlers of cBox5 (verb), cBox6 (shortcut) and cBox8 (autorun).
// executable is the program's full path in the ANSI code page; ansi is the
// code page it is written in. Adding writes the current user's places and
// throws quorvex::Error, after the flag has flipped, where that fails.
// Removing takes away what adding made (the keys it had to create on the way
// included, once empty) and what older builds left in the old places, where
// the user may; it reports nothing.
void cBox5Click(bool& menuflag, ShellSystem& system, const std::string& executable);
void cBox6Click(bool& desktopflag, ShellSystem& system, const std::string& executable,
                const CodePage& ansi);
void cBox8Click(bool& autorunflag, ShellSystem& system, const std::string& executable);

#ifdef _WIN32
// The real registry, shell link object and desktop. COM must be initialised
// on the calling thread for the shortcut.
std::unique_ptr<ShellSystem> native_shell_system();
#endif

}  // namespace quorvex::shell
