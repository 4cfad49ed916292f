// The shell options against the real registry, shell link object and desktop
// of the test's own Wine prefix. Every test removes what it created.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/codepage.h"
#include "core/error.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tests/support/error_of.h"

namespace quorvex::shell {
namespace {

// COM is initialised once, for the thread that runs the tests, and released after the last one.
// Initialisation counts per thread, which the test of a link object that cannot be created relies
// on.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};
// googletest takes ownership of the object. The variable exists only so that the registration runs
// during static initialisation, before the tests start.
const auto* const com_environment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// HKEY_CURRENT_USER's, where the program writes.
const char* const associations_path = "Software\\Classes\\SystemFileAssociations";
// These paths have no leading backslash, as the raw registry calls need. The paths given to
// ShellSystem and those in the error messages do have one.
const std::string htm_verb = std::string(associations_path) + "\\.htm\\shell\\Encrypt HTML File";
const std::string html_verb = std::string(associations_path) + "\\.html\\shell\\Encrypt HTML File";
const std::string htm_command = htm_verb + "\\command";
const std::string html_command = html_verb + "\\command";
// Used under both HKEY_CURRENT_USER, where the program writes, and HKEY_LOCAL_MACHINE, where only
// old values are looked for.
const char* const run_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// HKEY_CLASSES_ROOT's, where older builds wrote (and HKEY_LOCAL_MACHINE's run_path).
const char* const old_verb_path = "htmlfile\\shell\\Encrypt HTML File";
const char* const old_command_path = "htmlfile\\shell\\Encrypt HTML File\\command";
const char* const folders_path = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Two sizes are kept because they count different units. For a stored "abc" with its terminator,
// size is 4 and stored_size is 8.
struct Stored {
  bool found = false;
  DWORD type = 0;
  DWORD size = 0;
  std::string data;  // as the ANSI call gives it, a terminating zero included
  DWORD stored_size = 0;  // as the registry holds it (UTF-16), in bytes
};

// A missing key, a missing value and a value longer than the buffer all come back with found
// false. Tests therefore check found, or compare data, before relying on the rest.
Stored read_value(HKEY root, const char* path, const char* name) {
  Stored s;
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return s;
  char buf[1024];
  // In: the room in the buffer. Out: the bytes written, which is why data is cut to this length
  // just below.
  s.size = sizeof buf;
  s.found = RegQueryValueExA(key, name, nullptr, &s.type, reinterpret_cast<BYTE*>(buf), &s.size) ==
            ERROR_SUCCESS;
  if (s.found) s.data.assign(buf, s.size);
  // The ANSI call adds a missing terminating zero on the way out; the wide
  // one shows whether it was stored (on Windows: Wine's ANSI write adds it).
  RegQueryValueExW(key, std::wstring(name, name + std::strlen(name)).c_str(), nullptr, nullptr,
                   nullptr, &s.stored_size);
  RegCloseKey(key);
  return s;
}

// A key that exists but refuses to be read also counts as not there, so this must not be asked
// while a DeniedKey covers the path.
bool key_there(HKEY root, const char* path) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Gives 0 for a missing key as well as for an empty one. Pair it with key_there where the
// difference matters.
DWORD value_count(HKEY root, const char* path) {
  HKEY key;
  DWORD values = 0;
  if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return values;
}

// Creates missing parent keys too. size is in bytes and is stored as given, which lets a test
// write a string without its terminator. A failed ASSERT leaves only this helper; the calling test
// carries on.
void set_value(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void set_string(HKEY root, const char* path, const char* name, const std::string& s) {
  // The extra byte is the terminating zero, which belongs to the stored size of a REG_SZ value.
  set_value(root, path, name, REG_SZ, s.c_str(), static_cast<DWORD>(s.size() + 1));
}

// A key or value that does not exist is passed over in silence, so cleanup can call this at any
// time.
void delete_value_raw(HKEY root, const char* path, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// Appends a real zero character, so the result can be compared with Stored::data, which includes
// the terminator.
std::string sz(const std::string& s) { return s + '\0'; }

std::wstring wide(const std::string& s) {
  // Length -1 makes the count include the terminating zero: "abc" gives n = 4, and the string is
  // cut back to 3 after the conversion.
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

std::string desktop_dir() {
  // Zero-filled, so a failed lookup gives an empty string rather than stray bytes.
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path);
  return path;
}

bool file_there(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct LinkReadBack {
  bool loaded = false;
  std::string path, working_folder;
};

// Loads the link file through the shell's own object rather than parsing it. loaded stays false
// when the object cannot be made or the file is not a valid link. The calling thread needs COM.
LinkReadBack read_link(const std::string& file) {
  LinkReadBack r;
  IShellLinkA* link = nullptr;
  IPersistFile* persist = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return r;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    // IPersistFile takes wide paths only, while the link object here is the ANSI one, so only the
    // file name is converted.
    if (SUCCEEDED(persist->Load(wide(file).c_str(), STGM_READ))) {
      char buf[MAX_PATH] = {};
      r.loaded = true;
      link->GetPath(buf, MAX_PATH, nullptr, 0);
      r.path = buf;
      // Cleared so that a failing GetWorkingDirectory cannot leave the target path behind as the
      // folder.
      buf[0] = '\0';
      link->GetWorkingDirectory(buf, MAX_PATH);
      r.working_folder = buf;
    }
    persist->Release();
  }
  // The object and the interface queried from it each hold a reference, so both are released on
  // the way out.
  link->Release();
  return r;
}

// Denies every access to a key by emptying its access list, and puts the
// access list back at the end.
class DeniedKey {
 public:
  DeniedKey(HKEY root, const char* path) {
    // The handle is opened before access is taken away. Rights are checked when a key is opened,
    // so this one can still write the access list afterwards. If the open fails, nothing is
    // applied and denied() stays false.
    if (RegOpenKeyExA(root, path, 0, READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) return;
    DWORD size = 0;
    // The first call fails on purpose and only reports the size needed; the second fills the
    // buffer.
    RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
    saved_.resize(size);
    if (RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data(), &size) != ERROR_SUCCESS) return;
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&empty_, sizeof empty_, ACL_REVISION);
    // A list that is present but empty grants nothing. Passing a null list here would do the
    // opposite and grant access to everyone.
    SetSecurityDescriptorDacl(&sd, TRUE, &empty_, FALSE);
    applied_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
    // Setting the list does not prove that it is enforced, so the key is opened once more.
    // denied() is true only if the list was set and this open failed, and tests assert it before
    // they rely on the refusal.
    HKEY probe;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &probe) == ERROR_SUCCESS) {
      RegCloseKey(probe);
    } else {
      denied_ = applied_;
    }
  }
  ~DeniedKey() {
    // Restores only what was really replaced. A test must let this object go before it reads the
    // key again or the fixture cleans up, hence the inner blocks around it.
    if (applied_) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data());
    if (key_) RegCloseKey(key_);
  }
  // A copy would restore the access list and close the handle a second time.
  DeniedKey(const DeniedKey&) = delete;
  DeniedKey& operator=(const DeniedKey&) = delete;
  bool denied() const { return denied_; }

 private:
  HKEY key_ = nullptr;
  std::vector<BYTE> saved_;
  ACL empty_;
  bool applied_ = false, denied_ = false;
};

using test::error_of;

// Hears the shell's association-changed notice, as Explorer does.
class AssociationWatch {
 public:
  AssociationWatch() {
    WNDCLASSA c{};
    c.lpfnWndProc = proc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "QuorvexAssociationWatch";
    // A second watch finds the class already registered. That failure is ignored, and the window
    // is created from the existing class.
    RegisterClassA(&c);
    // A message-only window: it is not shown and takes no part in searches for top-level windows,
    // but it can receive the posted notice.
    window_ = CreateWindowA(c.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    // The window holds a pointer to heard_, so the object must stay at its address. This is also
    // why copying is deleted.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&heard_));
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop_);
    // The desktop is the root of the shell's namespace, and TRUE includes everything below it, so
    // the notice is heard wherever it is raised.
    SHChangeNotifyEntry entry{desktop_, TRUE};
    id_ = SHChangeNotifyRegister(window_, SHCNRF_ShellLevel | SHCNRF_InterruptLevel, SHCNE_ASSOCCHANGED,
                                 notice, 1, &entry);
  }
  ~AssociationWatch() {
    // Deregistered first, so that the shell no longer has a window to notify when it is destroyed.
    if (id_) SHChangeNotifyDeregister(id_);
    if (desktop_) CoTaskMemFree(desktop_);
    DestroyWindow(window_);
  }
  AssociationWatch(const AssociationWatch&) = delete;
  AssociationWatch& operator=(const AssociationWatch&) = delete;

  // Waits for the notice; the guard is only against one that never comes.
  bool heard() {
    EXPECT_NE(id_, 0u) << "SHChangeNotifyRegister failed";
    // The difference of two unsigned tick counts stays right when the counter wraps, so the 20
    // second limit holds then too.
    for (DWORD start = GetTickCount(); !heard_ && GetTickCount() - start < 20000;) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      // Sleeps until a message arrives or 50 ms pass, which avoids a busy loop while still
      // rechecking the limit.
      if (!heard_) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return heard_;
  }

 private:
  static constexpr UINT notice = WM_APP + 7;
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == notice) {
      // The user data is zero until the constructor has set it, so the pointer is tested before
      // use.
      if (auto* flag = reinterpret_cast<bool*>(GetWindowLongPtrA(w, GWLP_USERDATA))) *flag = true;
      return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
  }
  HWND window_ = nullptr;
  LPITEMIDLIST desktop_ = nullptr;
  ULONG id_ = 0;
  bool heard_ = false;
};

// A program file in a folder with blanks, and clean registry and desktop.
class RealShell : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so none is added here.
    base = std::string(temp) + "quorvex shell test";
    folder = base + "\\Quorvex Tool\\";
    exe = folder + "quorvex.exe";
    // CreateDirectoryA makes one level per call, so the outer folder comes first.
    CreateDirectoryA(base.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    make_file(exe);
    link = desktop_dir() + "\\Quorvex.lnk";
    remove_items();
  }
  void TearDown() override {
    remove_items();
    // RemoveDirectoryA takes only empty folders, so the order is file, inner folder, outer folder.
    // A test that adds files here must delete them itself.
    DeleteFileA(exe.c_str());
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(base.c_str());
  }
  // Two bytes are enough, since the file is never run. An existing file is overwritten.
  static void make_file(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n;
    WriteFile(h, "MZ", 2, &n, nullptr);
    CloseHandle(h);
  }
  // Takes the user's whole SystemFileAssociations branch, not just the two verbs, so these tests
  // belong in a throwaway prefix only. Results are ignored because the items need not exist.
  // Neighbour keys and values that a test adds elsewhere are not covered.
  void remove_items() {
    RegDeleteTreeA(HKEY_CURRENT_USER, associations_path);
    RegDeleteKeyA(HKEY_CURRENT_USER, associations_path);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, old_verb_path);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, old_verb_path);
    delete_value_raw(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor");
    delete_value_raw(HKEY_LOCAL_MACHINE, run_path, "Quorvex Encryptor");
    DeleteFileA(link.c_str());
  }

  std::unique_ptr<ShellSystem> sys = native_shell_system();
  // Paths here come from ANSI calls, so the shortcut handler gets the system's own code page
  // rather than a fixed one.
  std::unique_ptr<CodePage> ansi = platform::ansi_code_page();
  std::string base, folder, exe, link;
  bool menuflag = false, desktopflag = false, autorunflag = false;
  // The program path is a parameter so that a test can click again as if the program had moved.
  void verb_click(const std::string& program) { cBox5Click(menuflag, *sys, program); }
  void shortcut_click(const std::string& program) { cBox6Click(desktopflag, *sys, program, *ansi); }
  void autorun_click(const std::string& program) { cBox8Click(autorunflag, *sys, program); }
};

TEST_F(RealShell, VerbIsWrittenExactlyForBothExtensionsAndRemovedWithTheKeysItMade) {
  ASSERT_FALSE(key_there(HKEY_CURRENT_USER, associations_path)) << "a fresh user has none";
  // The user's classes as Windows has them, never empty.
  const char* neighbour = "Software\\Classes\\Quorvex Shell Test Neighbour";
  // Keeps the user's Classes key from being empty, so the removal has to stop at a key that still
  // holds something.
  set_string(HKEY_CURRENT_USER, neighbour, "", "x");
  AssociationWatch watch;
  verb_click(exe);
  EXPECT_TRUE(menuflag);
  EXPECT_TRUE(watch.heard()) << "the shell was told";
  for (const std::string& verb : {htm_verb, html_verb}) {
    SCOPED_TRACE(verb);
    ASSERT_TRUE(key_there(HKEY_CURRENT_USER, verb.c_str()));
    EXPECT_EQ(value_count(HKEY_CURRENT_USER, verb.c_str()), 0u) << "Explorer shows the key's name";
    const std::string command = verb + "\\command";
    Stored cmd = read_value(HKEY_CURRENT_USER, command.c_str(), "");
    ASSERT_TRUE(cmd.found);
    EXPECT_EQ(cmd.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(cmd.data, sz("\"" + exe + "\" \"%1\""));
    // Two bytes are stored per character. The comparison with the ANSI length holds while each
    // character of the path is a single byte in the code page.
    EXPECT_EQ(cmd.stored_size, cmd.data.size() * sizeof(wchar_t)) << "the terminating zero is counted";
    EXPECT_EQ(value_count(HKEY_CURRENT_USER, command.c_str()), 1u);
  }
  EXPECT_FALSE(key_there(HKEY_CLASSES_ROOT, old_verb_path)) << "nothing in the machine's classes";

  // The shell splits the command as a program start would: a page path with
  // blanks stays one argument after the program's own path.
  std::string line = read_value(HKEY_CURRENT_USER, htm_command.c_str(), "").data.c_str();
  // Does what the shell does with the placeholder. The quotes around %1 are part of the stored
  // command, so the blanks in the page path do not split it.
  line.replace(line.find("%1"), 2, "C:\\My Pages\\a b.htm");
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(wide(line).c_str(), &argc);
  ASSERT_EQ(argc, 2);
  EXPECT_EQ(std::wstring(argv[0]), wide(exe));
  EXPECT_EQ(std::wstring(argv[1]), L"C:\\My Pages\\a b.htm");
  // The pointers and the strings share one block, so a single call frees them all.
  LocalFree(argv);

  // The first watch has already heard its notice and would answer true at once.
  AssociationWatch removal;
  verb_click(exe);
  EXPECT_FALSE(menuflag);
  EXPECT_TRUE(removal.heard());
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, associations_path)) << "the keys made on the way went too";
  EXPECT_TRUE(key_there(HKEY_CURRENT_USER, neighbour));
  RegDeleteKeyA(HKEY_CURRENT_USER, neighbour);
}

// Removal climbs from the verb only through keys that have become empty. Under .htm it stops at
// shell, which still holds Edit; under .html it takes shell and stops at the extension's key,
// which has a value.
TEST_F(RealShell, VerbRemovalSparesWhatOthersKeepBesideIt) {
  const std::string other_verb = std::string(associations_path) + "\\.htm\\shell\\Edit\\command";
  set_string(HKEY_CURRENT_USER, other_verb.c_str(), "", "notepad.exe \"%1\"");
  set_string(HKEY_CURRENT_USER, (std::string(associations_path) + "\\.html").c_str(), "PerceivedType", "text");
  verb_click(exe);
  verb_click(exe);
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, htm_verb.c_str()));
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, html_verb.c_str()));
  EXPECT_TRUE(read_value(HKEY_CURRENT_USER, other_verb.c_str(), "").found);
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, (std::string(associations_path) + "\\.html\\shell").c_str()))
      << "empty, so ours";
  EXPECT_TRUE(read_value(HKEY_CURRENT_USER, (std::string(associations_path) + "\\.html").c_str(), "PerceivedType").found);
}

// The same rule as in the handler tests, on the real registry: an existing command is not
// overwritten, but unchecking deletes the verb whatever program it names.
TEST_F(RealShell, VerbOfAnotherCopyIsKeptWhenCheckedAndDeletedWhenUnchecked) {
  const std::string other = "\"D:\\elsewhere\\quorvex.exe\" \"%1\"";
  set_string(HKEY_CURRENT_USER, htm_command.c_str(), "", other);
  verb_click(exe);
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, htm_command.c_str(), "").data, sz(other));
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, html_command.c_str(), "").data, sz("\"" + exe + "\" \"%1\""));
  verb_click(exe);
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, htm_verb.c_str()));
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, html_verb.c_str()));
}

TEST_F(RealShell, AutorunIsTheUsersQuotedPathAndOnlyItIsRemoved) {
  // The older value must be replaced, while the neighbour next to it must survive the replacement
  // and the removal.
  set_string(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor", "\"D:\\old\\quorvex.exe\"");
  set_string(HKEY_CURRENT_USER, run_path, "Quorvex Test Neighbour", "n.exe");
  autorun_click(exe);
  Stored v = read_value(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor");
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v.data, sz("\"" + exe + "\""));
  EXPECT_EQ(v.stored_size, v.data.size() * sizeof(wchar_t));
  EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, run_path, "Quorvex Encryptor").found);

  autorun_click(exe);
  EXPECT_FALSE(autorunflag);
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor").found);
  EXPECT_TRUE(read_value(HKEY_CURRENT_USER, run_path, "Quorvex Test Neighbour").found);
  // Not among the items the fixture removes, so the test takes it away itself.
  delete_value_raw(HKEY_CURRENT_USER, run_path, "Quorvex Test Neighbour");
}

TEST_F(RealShell, ClearingRemovesWhatAnOlderBuildLeftMachineWide) {
  set_string(HKEY_CLASSES_ROOT, old_command_path, "", "\"D:\\old\\quorvex.exe\" %1");
  set_string(HKEY_LOCAL_MACHINE, run_path, "Quorvex Encryptor", "\"D:\\old\\quorvex.exe\"");
  // Set to on, so that the clicks below clear. With the flags off they would add the user's items
  // and leave the old ones alone.
  menuflag = autorunflag = true;
  AssociationWatch watch;
  verb_click(exe);
  autorun_click(exe);
  EXPECT_TRUE(watch.heard());
  EXPECT_FALSE(key_there(HKEY_CLASSES_ROOT, old_verb_path));
  // Under the old root only the verb's own key goes. Its parent is kept, as other programs rely on
  // it.
  EXPECT_TRUE(key_there(HKEY_CLASSES_ROOT, "htmlfile\\shell"));
  EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, run_path, "Quorvex Encryptor").found);
}

TEST_F(RealShell, ShortcutReadsBackAndIsRemovedThroughShellFolders) {
  // Creation asks the shell for the desktop, while removal reads the Shell Folders value. If the
  // two differed, the link would be left behind, so this is settled before anything else.
  ASSERT_EQ(read_value(HKEY_CURRENT_USER, folders_path, "Desktop").data.c_str(), desktop_dir())
      << "removal finds the desktop where creation put the link";
  make_file(link);  // not a link: it is replaced
  shortcut_click(exe);
  LinkReadBack r = read_link(link);
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.path, exe);
  EXPECT_EQ(r.working_folder, folder) << "the folder keeps its trailing backslash";

  shortcut_click(exe);
  EXPECT_FALSE(desktopflag);
  EXPECT_FALSE(file_there(link));
  // Again with no shortcut there: nothing to see, nothing to report.
  desktopflag = true;
  // The delete finds no file this time, and that must not surface as an error.
  EXPECT_EQ(error_of([&] { shortcut_click(exe); }), "<none>");
}

TEST_F(RealShell, EachStartReappliesTheOptionsOnWithTheProgramsNewPath) {
  // Two starts with every option stored as on; between them the program moved.
  // The flags start false each time, as the settings load finds them.
  const std::string moved = base + "\\moved quorvex.exe";
  make_file(moved);
  for (const std::string& program : {exe, moved}) {
    // Each click flips its flag, so it has to start at false for the click to apply the option.
    // Left at true, the second start would remove everything.
    menuflag = desktopflag = autorunflag = false;
    verb_click(program);
    shortcut_click(program);
    autorun_click(program);
  }
  // After the move the autorun value and the link follow the new path, because both are rewritten
  // each time. The verb keeps the first path, because an existing command is left alone.
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor").data, sz("\"" + moved + "\""));
  EXPECT_EQ(read_link(link).path, moved);
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, htm_command.c_str(), "").data, sz("\"" + exe + "\" \"%1\""))
      << "an existing verb keeps its command";
  // Outside the program folder, so the fixture would not delete it, and the base folder could then
  // not be removed.
  DeleteFileA(moved.c_str());
}

// Windows named as the desktop's, made by this process.
class FakeDesktop {
 public:
  explicit FakeDesktop(bool with_progman) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // The handler finds windows by class name, so the class names must match the desktop's. The
    // default procedure is enough, as the tests read the messages from the queue.
    for (const char* cls : {"Progman", "SHELLDLL_DefView", "SysListView32"}) {
      WNDCLASSA c{};
      c.lpfnWndProc = DefWindowProcA;
      c.hInstance = inst;
      c.lpszClassName = cls;
      RegisterClassA(&c);
    }
    if (with_progman) {
      progman = CreateWindowA("Progman", "Program Manager", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr);
      view = CreateWindowA("SHELLDLL_DefView", "", WS_CHILD, 0, 0, 10, 10, progman, nullptr, inst, nullptr);
      list = CreateWindowA("SysListView32", "", WS_CHILD, 0, 0, 10, 10, view, nullptr, inst, nullptr);
    } else {
      // Stray top-level windows of the two inner classes, as other programs may have.
      view = CreateWindowA("SHELLDLL_DefView", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr);
      list = CreateWindowA("SysListView32", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, inst, nullptr);
    }
  }
  ~FakeDesktop() {
    // From the inside out: destroying progman first would take its children along and leave two
    // dead handles for the loop.
    for (HWND w : {list, view, progman})
      if (w) DestroyWindow(w);
    // A class can be unregistered only once its windows are gone, so this follows the loop above.
    for (const char* cls : {"Progman", "SHELLDLL_DefView", "SysListView32"})
      UnregisterClassA(cls, GetModuleHandleA(nullptr));
  }
  HWND progman = nullptr, view = nullptr, list = nullptr;
};

struct Key {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  // Lets EXPECT_EQ compare whole vectors, so the order and the number of messages are checked too.
  bool operator==(const Key&) const = default;
};

// Posted key messages for w; (HWND)-1 takes those posted to the thread itself.
std::vector<Key> posted_keys(HWND w) {
  // Removes what it reads, so a second call shows only keys posted since. It works because the
  // windows belong to the calling thread, and it never dispatches, so no window handles the keys
  // first.
  std::vector<Key> keys;
  MSG m;
  while (PeekMessageA(&m, w, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
    keys.push_back({m.hwnd, m.message, m.wParam, m.lParam});
  return keys;
}

TEST_F(RealShell, ShortcutPostsF5DownAndUpToTheDesktopList) {
  if (FindWindowA("Progman", "Program Manager")) GTEST_SKIP() << "a desktop of Wine's own is running";
  FakeDesktop desk(true);
  // The windows cannot be created without a display. Stopping here keeps a null handle out of
  // posted_keys, where it would match messages for any window of the thread.
  ASSERT_TRUE(desk.list) << "needs an X display: run through ctest";
  // Makes sure that the search used for the desktop arrives at this window and not at another of
  // the same name.
  ASSERT_EQ(FindWindowA("Progman", "Program Manager"), desk.progman);
  shortcut_click(exe);
  // Bit 31 of lParam marks a key being released, hence 0x80000000 on the key up and 0 on the key
  // down. The constant is unsigned so that it is not sign-extended where LPARAM has 64 bits.
  EXPECT_EQ(posted_keys(desk.list), (std::vector<Key>{{desk.list, WM_KEYDOWN, VK_F5, 0},
                                                      {desk.list, WM_KEYUP, VK_F5, static_cast<LPARAM>(0x80000000u)}}));
  // Unchecking posts nothing.
  shortcut_click(exe);
  // The call above emptied the queue, so any key found here would come from the unchecking click.
  EXPECT_TRUE(posted_keys(desk.list).empty());
}

TEST_F(RealShell, WithoutTheDesktopWindowNoKeyGoesAnywhere) {
  if (FindWindowA("Progman", "Program Manager")) GTEST_SKIP() << "a desktop of Wine's own is running";
  // If the search for Progman fails and null is passed on as the parent, FindWindowExA searches
  // the top-level windows and would find these strays. The handler has to stop at the first window
  // that is missing.
  FakeDesktop strays(false);
  ASSERT_TRUE(strays.list) << "needs an X display: run through ctest";
  shortcut_click(exe);
  EXPECT_TRUE(read_link(link).loaded);
  EXPECT_TRUE(posted_keys(strays.view).empty());
  EXPECT_TRUE(posted_keys(strays.list).empty());
  // PostMessage to a null window puts the message in the calling thread's own queue, which the two
  // checks before would not see.
  EXPECT_TRUE(posted_keys(reinterpret_cast<HWND>(-1)).empty()) << "nothing posted to our own thread";
}

// A refused write of the user's own place is said; a refused old place is
// left as it is, in silence, while the user's own items still go.
TEST_F(RealShell, RefusedKeys) {
  {
    // The block limits the refusal: access is back at its end, so the check after it reads the
    // real state of the key.
    DeniedKey run_key(HKEY_CURRENT_USER, run_path);
    ASSERT_TRUE(run_key.denied()) << "Wine did not refuse the emptied access list";
    EXPECT_EQ(error_of([&] { autorun_click(exe); }),
              "创建键失败 \\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_TRUE(autorunflag);
  }
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor").found);

  set_string(HKEY_CLASSES_ROOT, old_command_path, "", "\"D:\\old\\quorvex.exe\" %1");
  set_string(HKEY_LOCAL_MACHINE, run_path, "Quorvex Encryptor", "\"D:\\old\\quorvex.exe\"");
  // The failed click left the flag on. It goes back to off so that the autorun click below adds
  // the value, which is then there to be cleared.
  autorunflag = false;
  verb_click(exe);
  autorun_click(exe);
  shortcut_click(exe);
  // Confirms that the items exist, so that their absence later is the work of the clearing clicks
  // and not of a failed setup.
  ASSERT_TRUE(key_there(HKEY_CURRENT_USER, htm_command.c_str()));
  ASSERT_TRUE(read_value(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor").found);
  {
    // The verb's parent is refused rather than the verb itself, which stops the handler on its way
    // to the old key.
    DeniedKey shell_key(HKEY_CLASSES_ROOT, "htmlfile\\shell");
    DeniedKey machine_run(HKEY_LOCAL_MACHINE, run_path);
    ASSERT_TRUE(shell_key.denied() && machine_run.denied());
    EXPECT_EQ(error_of([&] { verb_click(exe); }), "<none>");
    EXPECT_EQ(error_of([&] { autorun_click(exe); }), "<none>");
  }
  EXPECT_FALSE(key_there(HKEY_CURRENT_USER, htm_verb.c_str()));
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, run_path, "Quorvex Encryptor").found);
  // Read only after both refusals have ended, since key_there would report a refused key as
  // absent.
  EXPECT_TRUE(key_there(HKEY_CLASSES_ROOT, old_command_path));
  EXPECT_TRUE(read_value(HKEY_LOCAL_MACHINE, run_path, "Quorvex Encryptor").found);

  // The shortcut's removal behind a refused Shell Folders key leaves it.
  {
    DeniedKey folders(HKEY_CURRENT_USER, folders_path);
    ASSERT_TRUE(folders.denied());
    // A Shell Folders key that cannot be opened is treated like a missing one: without a folder
    // nothing is deleted and nothing is reported.
    EXPECT_EQ(error_of([&] { shortcut_click(exe); }), "<none>");
  }
  EXPECT_TRUE(file_there(link));
}

TEST_F(RealShell, LinkObjectThatCannotBeCreatedShowsTheSystemsText) {
  // A thread without COM: the object cannot be created there.
  std::string message;
  // error_of catches the exception inside the thread, where it would otherwise end the process.
  // The join comes before message is read, so the two threads never touch it together.
  std::thread([&] { message = error_of([&] { shortcut_click(exe); }); }).join();
  EXPECT_TRUE(desktopflag);
  // The exact text depends on the system and its language, so only its shape is checked: present,
  // and without a period, line break or blank at the end.
  EXPECT_NE(message, "<none>");
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(message.back() != '.' && message.back() != '\n' && message.back() != ' ')
      << "the error box adds the period: '" << message << "'";
  EXPECT_FALSE(file_there(link));
  std::printf("CoCreateInstance without COM: %s\n", message.c_str());
}

// The seam's own rules where the registry's answers decide them.
class RealRegistry : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, path); RegDeleteKeyA(HKEY_CURRENT_USER, path); }
  void TearDown() override { SetUp(); }
  // Without a leading backslash for the raw calls; the tests put one in front when they go through
  // sys.
  static constexpr const char* path = "Software\\Quorvex Shell Test";
  std::unique_ptr<ShellSystem> sys = native_shell_system();
};

TEST_F(RealRegistry, ReadsOnlyStringValuesUnexpanded) {
  const DWORD number = 7;
  // The last argument counts bytes with the terminator, so "abc" is 4 and %TEMP%\x is 9. The
  // unterminated row passes 3 to store the text without its zero, and it must still read back as
  // abc.
  set_value(HKEY_CURRENT_USER, path, "sz", REG_SZ, "abc", 4);
  set_value(HKEY_CURRENT_USER, path, "expand", REG_EXPAND_SZ, "%TEMP%\\x", 9);
  set_value(HKEY_CURRENT_USER, path, "unterminated", REG_SZ, "abc", 3);
  set_value(HKEY_CURRENT_USER, path, "empty", REG_SZ, "", 1);
  set_value(HKEY_CURRENT_USER, path, "dword", REG_DWORD, &number, sizeof number);
  set_value(HKEY_CURRENT_USER, path, "binary", REG_BINARY, "ab", 2);
  struct Case {
    const char* name;
    ReadResult::Status status;
    std::string text;
  };
  const Case cases[] = {
      {"sz", ReadResult::ok, "abc"},           {"expand", ReadResult::ok, "%TEMP%\\x"},
      {"unterminated", ReadResult::ok, "abc"}, {"empty", ReadResult::ok, ""},
      {"dword", ReadResult::wrong_type, ""},   {"binary", ReadResult::wrong_type, ""},
      {"missing", ReadResult::absent, ""},
  };
  ASSERT_TRUE(sys->open_key(RegRoot::current_user, std::string("\\") + path));
  for (const Case& c : cases) {
    ReadResult r = sys->read_string(c.name);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
  sys->close_key();
  // With the key closed, a read answers absent and a write answers false. Neither falls back to
  // the key that was open before.
  EXPECT_EQ(sys->read_string("sz").status, ReadResult::absent) << "no key open";
  EXPECT_FALSE(sys->write_string("sz", "x")) << "no key open";
}

TEST_F(RealRegistry, CreatesWithParentsDeletesTheWholeTreeAndOnlyEmptyKeys) {
  const std::string root = std::string("\\") + path;
  ASSERT_TRUE(sys->create_key(RegRoot::current_user, root + "\\a\\b\\c"));
  ASSERT_TRUE(sys->create_key(RegRoot::current_user, root + "\\a\\d"));
  EXPECT_TRUE(sys->key_exists(RegRoot::current_user, root + "\\a\\b\\c"));
  // Takes the key with everything below it, though the key created last, a\d, is inside that tree.
  // The parent has to stay.
  sys->delete_key(RegRoot::current_user, root + "\\a");
  EXPECT_FALSE(sys->key_exists(RegRoot::current_user, root + "\\a"));
  EXPECT_TRUE(sys->key_exists(RegRoot::current_user, root));

  // Only a key with neither subkeys nor values goes.
  ASSERT_TRUE(sys->create_key(RegRoot::current_user, root + "\\full\\sub"));
  ASSERT_TRUE(sys->create_key(RegRoot::current_user, root + "\\valued"));
  // Goes into the key created just before, because create_key leaves its key open as the current
  // one. The order of these two lines decides where the value lands.
  ASSERT_TRUE(sys->write_string("v", "1"));
  ASSERT_TRUE(sys->create_key(RegRoot::current_user, root + "\\empty"));
  // The key created last is the one about to be deleted as empty, so it is closed first.
  sys->close_key();
  for (const char* name : {"\\full", "\\valued", "\\empty"}) sys->delete_empty_key(RegRoot::current_user, root + name);
  EXPECT_TRUE(sys->key_exists(RegRoot::current_user, root + "\\full"));
  EXPECT_TRUE(sys->key_exists(RegRoot::current_user, root + "\\valued"));
  EXPECT_FALSE(sys->key_exists(RegRoot::current_user, root + "\\empty"));

  ASSERT_TRUE(sys->create_key(RegRoot::current_user, root + "\\locked"));
  // Opens the key through the raw call, so the path has no leading backslash here. The access list
  // is restored when the test body ends, before TearDown deletes the tree.
  DeniedKey locked(HKEY_CURRENT_USER, (std::string(path) + "\\locked").c_str());
  ASSERT_TRUE(locked.denied());
  // (Wine still lets a subkey be created below it, so a refused creation is
  // left to the handler tests.)
  EXPECT_FALSE(sys->open_key(RegRoot::current_user, root + "\\locked"));
}

}  // namespace
}  // namespace quorvex::shell
