// The shell integration's system calls on Windows: the registry through one
// current key, the shell link object, the desktop folder and its refresh.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "shell/shell.h"

namespace quorvex::shell {
namespace {

// The switch names each RegRoot value, so the return after it serves only a number cast into the
// enum from outside.
HKEY root_key(RegRoot root) {
  switch (root) {
    case RegRoot::classes_root: return HKEY_CLASSES_ROOT;
    case RegRoot::current_user: return HKEY_CURRENT_USER;
    case RegRoot::local_machine: return HKEY_LOCAL_MACHINE;
  }
  return HKEY_CURRENT_USER;
}

// The registry calls want a subkey path without a leading backslash. Just one is taken off:
// "\Software\Classes" becomes "Software\Classes", while shell_folders_key, which starts without
// one, passes unchanged.
std::string from_root(const std::string& path) {
  return !path.empty() && path[0] == '\\' ? path.substr(1) : path;
}

// The first call measures, the second fills. The length is passed explicitly, so no terminating
// zero is counted in the result. Empty input returns early because MultiByteToWideChar treats a
// length of 0 as an error; a failed measurement gives an empty string.
std::wstring ansi_to_wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The system's own wording for an HRESULT, as the error box shows it.
std::string system_error_text(HRESULT hr) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in the variable,
  // hence the cast of a pointer to a pointer. The buffer must go back through LocalFree.
  // IGNORE_INSERTS keeps it from looking for arguments that are not passed here.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0,
                           nullptr);
  std::wstring w(text ? text : L"", n);
  if (text) LocalFree(text);
  // The error box adds its own period.
  while (!w.empty() && (w.back() <= L' ' || w.back() == L'.')) w.pop_back();
  // A code without a system message, or one whose text was only blanks and periods, is shown as a
  // number such as 0x80004002. That takes 10 characters and a zero of the 16 available.
  if (w.empty()) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
    return code;
  }
  // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps surrogate pairs intact.
  return utf16_to_utf8(std::u16string(w.begin(), w.end()));
}

// Owns one COM reference and releases it at the end of the scope, so the early returns of
// save_shortcut leak nothing. Copying is deleted because two owners would release the same
// reference twice.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return p_; }
  // For calls that hand back a pointer with its reference already counted. Nothing held before is
  // released, so use it once per object, while the pointer is still null.
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

std::vector<std::string> subkey_names(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];  // the longest key name the registry allows, plus its zero
    // In and out: the call reads the buffer size here and writes back the name's length without
    // its zero. It has to be set again on each pass, or a short name would leave too little room
    // for the next.
    DWORD len = sizeof name;
    LONG r = RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

// RegDeleteKeyA refuses a key that still has subkeys, so the children go first by recursion. Each
// path stays relative to the same parent: for a verb key, its "\command" child is deleted before
// the verb itself.
void delete_tree(HKEY parent, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &key) ==
      ERROR_SUCCESS) {
    // Names first, deletions after: deleting while enumerating shifts the indexes.
    std::vector<std::string> names = subkey_names(key);
    // Closed before the recursion: only one key is open at a time, and a deleted key does not
    // linger because of our own handle.
    RegCloseKey(key);
    for (const std::string& name : names) delete_tree(parent, path + "\\" + name);
  }
  RegDeleteKeyA(parent, path.c_str());
}

// Holds at most one open key. open_key and create_key replace it, the value methods work on it,
// and key_exists and both key deletions use handles of their own without moving it.
class Win32ShellSystem final : public ShellSystem {
 public:
  ~Win32ShellSystem() override { close_key(); }

  bool open_key(RegRoot root, const std::string& path) override {
    HKEY key;
    if (RegOpenKeyExA(root_key(root), from_root(path).c_str(), 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
      return false;
    // The old key is closed only once the new one is open; that order is what preserves the
    // current key on failure.
    close_key();
    current_ = key;
    return true;
  }

  // Asks for read rights only, so a key the user may not change still counts as there. False also
  // covers a key that may not be read.
  bool key_exists(RegRoot root, const std::string& path) override {
    HKEY key;
    if (RegOpenKeyExA(root_key(root), from_root(path).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  bool create_key(RegRoot root, const std::string& path) override {
    HKEY key;
    // Opens the key if it exists already, and does not tell the caller which of the two happened.
    if (RegCreateKeyExA(root_key(root), from_root(path).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    close_key();
    current_ = key;
    return true;
  }

  void delete_key(RegRoot root, const std::string& path) override {
    std::string rel = from_root(path);
    // An empty path would make delete_tree open the root itself and work through everything below
    // it.
    if (!rel.empty()) delete_tree(root_key(root), rel);
  }

  void delete_empty_key(RegRoot root, const std::string& path) override {
    HKEY key;
    std::string rel = from_root(path);
    if (rel.empty() || RegOpenKeyExA(root_key(root), rel.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return;
    // Starting at 1 means a count that was not filled in reads as "not empty". The count of values
    // matters most: RegDeleteKeyA refuses a key with subkeys, but not one that still holds values.
    DWORD subkeys = 1, values = 1;
    LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (r == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyA(root_key(root), rel.c_str());
  }

  bool write_string(const std::string& name, const std::string& data) override {
    if (!current_) return false;
    return RegSetValueExA(current_, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
  }

  bool value_exists(const std::string& name) override {
    return current_ &&
           RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }

  void delete_value(const std::string& name) override {
    if (current_) RegDeleteValueA(current_, name.c_str());
  }

  ReadResult read_string(const std::string& name) override {
    ReadResult r;
    if (!current_) return r;
    DWORD type = 0, size = 0;
    // Asks for the size alone. Any failure here is reported as absent; only a failure of the later
    // read becomes failed.
    if (RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return r;
    std::vector<char> data;
    LONG got = ERROR_MORE_DATA;
    // The value may grow between the two calls.
    while (got == ERROR_MORE_DATA) {
      // One byte more than reported, so the buffer is not empty even for a value of size 0. If 10
      // bytes grow to 20, the 11-byte buffer is too small, the call reports 20 in room, and the
      // next pass allocates 21.
      data.assign(size + 1, '\0');
      DWORD room = static_cast<DWORD>(data.size());
      got = RegQueryValueExA(current_, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &room);
      size = room;
    }
    if (got != ERROR_SUCCESS) {
      r.status = ReadResult::failed;
      return r;
    }
    // Judged by the type the last read returned, since the value may have been replaced since the
    // size was asked.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      r.status = ReadResult::wrong_type;
      return r;
    }
    // Cut to the bytes really read, then closed with a zero, because the registry does not
    // guarantee that stored strings end in one.
    data.resize(size);
    data.push_back('\0');
    r.status = ReadResult::ok;
    r.text = data.data();  // up to the first zero
    return r;
  }

  void close_key() override {
    // Clearing the handle afterwards makes a second call harmless: CurrentKeyCloser and the
    // destructor may both come here.
    if (current_) RegCloseKey(current_);
    current_ = nullptr;
  }

  std::string desktop_folder() override {
    LPITEMIDLIST items = nullptr;
    // The directory on disk, not the virtual desktop at the root of the shell's namespace, since a
    // link file needs a real path. The item list belongs to the caller and is freed whether or not
    // the conversion succeeds.
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &items)) || !items)
      return {};
    char path[MAX_PATH + 1] = {};
    BOOL ok = SHGetPathFromIDListA(items, path);
    CoTaskMemFree(items);
    return ok ? std::string(path) : std::string();
  }

  ShortcutResult save_shortcut(const std::string& target, const std::string& working_folder,
                               const std::string& link_file) override {
    ShortcutResult r;
    // Created as plain IUnknown first, so that a class that cannot be created is told apart from
    // an object lacking an interface.
    ComRef<IUnknown> object;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IID_IUnknown, object.out());
    if (FAILED(hr)) {
      r.status = ShortcutResult::not_created;
      r.system_text = system_error_text(hr);
      return r;
    }
    ComRef<IShellLinkA> link;
    ComRef<IPersistFile> file;
    if (FAILED(object->QueryInterface(IID_IShellLinkA, link.out())) ||
        FAILED(object->QueryInterface(IID_IPersistFile, file.out()))) {
      r.status = ShortcutResult::no_interface;
      return r;
    }
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(working_folder.c_str());
    // IPersistFile takes wide names even beside the ANSI IShellLinkA, hence the conversion.
    file->Save(ansi_to_wide(link_file).c_str(), FALSE);
    return r;
  }

  void refresh_desktop() override {
    // A null parent would widen each search to every top-level window, and a
    // null target would post the keys into our own queue: stop at the first miss.
    HWND w = FindWindowA("Progman", "Program Manager");
    if (w) w = FindWindowExA(w, nullptr, "SHELLDLL_DefView", "");
    if (w) w = FindWindowExA(w, nullptr, "SysListView32", "");
    if (!w) return;
    PostMessageA(w, WM_KEYDOWN, VK_F5, 0);
    // Bit 31 marks the key as being released.
    PostMessageA(w, WM_KEYUP, VK_F5, static_cast<LPARAM>(0x80000000u));
  }

  void notify_associations_changed() override {
    // This event requires SHCNF_IDLIST with both items null.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  }

  void delete_file(const std::string& path) override { DeleteFileA(path.c_str()); }

 private:
  HKEY current_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellSystem> native_shell_system() { return std::make_unique<Win32ShellSystem>(); }

}  // namespace quorvex::shell
