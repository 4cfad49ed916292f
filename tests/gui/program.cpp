/*
 * Drives the program from outside its process: windows are found by enumeration, buttons by their
 * text, and list rows are read through memory allocated in the target. Program starts a copy and
 * owns its handle; wait_for_window has to come before rows(), since it stores the window that
 * rows() reads. For a copy started elsewhere, attach fills the OutsideProgram that the other steps
 * rely on. Waiting is mostly done by polling through pump_until with a time limit.
 */
#include "program.h"

#include <commctrl.h>

#include "support.h"
#include "ui/controls/window.h"

namespace quorvex::gui_test {
namespace {

struct FoundWindow {
  DWORD process;
  HWND hwnd;
};

// Matches the process id as well as the class, so another running copy's window is passed over.
// Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK find_form(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<FoundWindow*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  if (pid == f->process && std::wstring(cls) == L"TForm1" && IsWindowVisible(h)) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK find_any_form(HWND h, LPARAM lp) {
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (std::wstring(cls) != L"TForm1" || !IsWindowVisible(h)) return TRUE;
  *reinterpret_cast<HWND*>(lp) = h;
  return FALSE;
}

struct TextSearch {
  const wchar_t* text;
  HWND found;
};

// Window text of another process's control comes through WM_GETTEXT only.
BOOL CALLBACK find_by_text(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TextSearch*>(lp);
  // Holds 63 characters and the terminator, so a longer caption arrives cut and cannot match.
  wchar_t text[64] = {};
  SendMessageW(h, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  if (std::wstring(text) != s->text || !IsWindowVisible(h)) return TRUE;
  s->found = h;
  return FALSE;
}

BOOL CALLBACK find_list_view(HWND h, LPARAM out) {
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  if (std::wstring(cls) != WC_LISTVIEWW) return TRUE;
  *reinterpret_cast<HWND*>(out) = h;
  return FALSE;
}

}  // namespace

// Lets a failed comparison of rows print them readably.
std::ostream& operator<<(std::ostream& out, const ListRow& row) {
  return out << ui::narrow_to_utf8(row.path) << " @" << row.image;
}

// Turns /build/quorvex.exe into Z:\build\quorvex.exe.
std::filesystem::path built_program() {
  std::string unix_path = QUORVEX_EXE;
  for (char& c : unix_path)
    if (c == '/') c = '\\';
  return std::filesystem::path("Z:" + unix_path);
}

Program::Program(const std::filesystem::path& exe, const std::wstring& arguments) {
  // Quoted so that a path with spaces stays one argument; CreateProcessW may write into this
  // buffer, so it has to be modifiable. If the start fails, process_ stays null and the other
  // methods return early.
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  if (!arguments.empty()) line += L" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring folder = exe.parent_path().wstring();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &si, &pi))
    return;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  id_ = pi.dwProcessId;
}

Program::~Program() {
  if (!process_) return;
  // A zero timeout only asks whether the process still runs. TerminateProcess returns before the
  // process is gone, hence the second wait.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    // Killed, it leaves its guard behind, and every later start would end at once.
    if (ATOM a = GlobalFindAtomA(instance_atom)) GlobalDeleteAtom(a);
  }
  CloseHandle(process_);
}

HWND Program::wait_for_window(int timeout_ms) {
  if (!process_) return nullptr;
  FoundWindow found{id_, nullptr};
  pump_until(
      [&] {
        // Once a window is found, later polls check only its pixel. With its corner at (100, 50),
        // the captured rectangle runs from (105, 55) to (106, 56), a single pixel.
        if (!found.hwnd) EnumWindows(find_form, reinterpret_cast<LPARAM>(&found));
        if (!found.hwnd) return false;
        RECT r;
        GetWindowRect(found.hwnd, &r);
        return capture(RECT{r.left + 5, r.top + 5, r.left + 6, r.top + 6}).at(0, 0) == 0x00D500;
      },
      timeout_ms);
  window_ = found.hwnd;
  return window_;
}

// On a timeout code keeps the caller's value.
bool Program::wait_for_exit(int timeout_ms, DWORD& code) {
  if (!process_) return false;
  bool ended = pump_until([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeout_ms);
  if (ended) GetExitCodeProcess(process_, &code);
  return ended;
}

std::vector<ListRow> Program::rows() { return list_rows(process_, window_); }

// Empty also when there is no window, no list view or no remote memory, so an empty result does
// not prove an empty list.
std::vector<ListRow> list_rows(HANDLE process, HWND window) {
  std::vector<ListRow> out;
  HWND list = nullptr;
  if (window) EnumChildWindows(window, find_list_view, reinterpret_cast<LPARAM>(&list));
  if (!list) return out;
  // The list answers with its own memory, so the item and its text buffer
  // are placed in the program's address space.
  constexpr int text_max = 1024;
  // One block holds the item first and its text right behind it. LVITEMW contains pointers, so
  // both processes need the same bitness.
  const SIZE_T size = sizeof(LVITEMW) + text_max * sizeof(wchar_t);
  auto* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  if (!remote) return out;
  int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    // An address in the other process; it must not be dereferenced here.
    item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
    item.cchTextMax = text_max;
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote));
    std::vector<wchar_t> text(text_max);
    // The item is read back for iImage, which the list filled in on the remote copy.
    ReadProcessMemory(process, remote, &item, sizeof item, nullptr);
    ReadProcessMemory(process, remote + sizeof(LVITEMW), text.data(), text_max * sizeof(wchar_t), nullptr);
    text.back() = L'\0';
    out.push_back({text.data(), item.iImage});
  }
  // MEM_RELEASE demands a size of 0 and frees the whole block.
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return out;
}

std::string attach(OutsideProgram& program) {
  pump_until(
      [&] {
        EnumWindows(find_any_form, reinterpret_cast<LPARAM>(&program.form));
        return program.form != nullptr;
      },
      60000);
  if (!program.form) return "no window of quorvex.exe came up";
  DWORD pid = 0;
  GetWindowThreadProcessId(program.form, &pid);
  // The VM rights serve list_rows; the query right and SYNCHRONIZE let close_window read the exit
  // code and wait. The handle is closed by OutsideProgram's destructor.
  program.process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                    PROCESS_QUERY_INFORMATION | SYNCHRONIZE,
                                FALSE, pid);
  return program.process ? "" : "cannot open the program's process";
}

std::string expect_waiting_page(OutsideProgram& program, const std::wstring& page) {
  std::vector<ListRow> rows;
  // Waits only until some row appears; that first non-empty reading is then judged, so a wrong row
  // fails at once.
  pump_until([&] { return !(rows = list_rows(program.process, program.form)).empty(); }, 10000);
  if (rows == std::vector<ListRow>{{page, 0}}) return "";
  std::string seen;
  for (const ListRow& r : rows) seen += " [" + ui::narrow_to_utf8(r.path) + " @" + std::to_string(r.image) + "]";
  return "rows" + seen + ", not [" + ui::narrow_to_utf8(page) + " @0]";
}

std::string encrypt_the_list(OutsideProgram& program) {
  // This click comes first because child_with_text accepts visible controls only, and the start
  // button is looked up after it.
  HWND operation = child_with_text(program.form, L"操作");
  if (!operation) return "no 操作 button";
  click(operation);
  HWND start = child_with_text(program.form, L"开始加密");
  if (!start) return "no 开始加密 button";
  click(start);
  bool encrypted = pump_until(
      [&] {
        std::vector<ListRow> rows = list_rows(program.process, program.form);
        return rows.size() == 1 && rows[0].image == 1;
      },
      60000);
  return encrypted ? "" : "the row did not turn encrypted";
}

std::string close_window(OutsideProgram& program) {
  // Posted rather than sent, so the call returns at once and the wait below sets the limit.
  PostMessageW(program.form, WM_CLOSE, 0, 0);
  DWORD code = 1;
  bool ended = WaitForSingleObject(program.process, 30000) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(program.process, &code);
  return ended && code == 0 ? "" : "the window did not end with 0 after WM_CLOSE";
}

// Searches nested children too, as EnumChildWindows descends through them. Returns nullptr if no
// visible match turns up in time.
HWND child_with_text(HWND form, const wchar_t* text, int timeout_ms) {
  TextSearch s{text, nullptr};
  pump_until(
      [&] {
        EnumChildWindows(form, find_by_text, reinterpret_cast<LPARAM>(&s));
        return s.found != nullptr;
      },
      timeout_ms);
  return s.found;
}

}  // namespace quorvex::gui_test
