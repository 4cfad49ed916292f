#pragma once
// quorvex.exe run as the user runs it: a copy of the built program in a
// folder of its own, started with a command line, its window found and its
// list read from outside the process.
#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quorvex::gui_test {

// The program in the build tree, seen through Wine's drive for the Unix root.
std::filesystem::path built_program();

// The name of the single-instance guard.
inline constexpr char instance_atom[] = "quorvexencrypt";

struct ListRow {
  std::wstring path;
  int image = -1;
  bool operator==(const ListRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ListRow& row);

// The rows of the list in window, a main window of the program process.
std::vector<ListRow> list_rows(HANDLE process, HWND window);

// A copy of the program started by someone else (a script, the shell),
// driven from outside as a user would: the probes of the command-line and
// release tests. Each step waits for what it needs and returns what went
// wrong, or nothing.
struct OutsideProgram {
  HWND form = nullptr;
  HANDLE process = nullptr;
  OutsideProgram() = default;
  ~OutsideProgram() {
    if (process) CloseHandle(process);
  }
  OutsideProgram(const OutsideProgram&) = delete;
  OutsideProgram& operator=(const OutsideProgram&) = delete;
};
// The first visible main window of any copy, and its process.
std::string attach(OutsideProgram& program);
// The list holds page alone, waiting.
std::string expect_waiting_page(OutsideProgram& program, const std::wstring& page);
// "操作", "开始加密", and the one row turns encrypted.
std::string encrypt_the_list(OutsideProgram& program);
// A close request, and the process ends with 0.
std::string close_window(OutsideProgram& program);
// A visible child of the window by its text (a caption), waited for.
HWND child_with_text(HWND form, const wchar_t* text, int timeout_ms = 10000);

class Program {
 public:
  // arguments as they stand on the command line behind the quoted program.
  Program(const std::filesystem::path& exe, const std::wstring& arguments);
  // A process still running is ended, and the guard it could not delete with it.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  // Its visible main window once the title bar has been painted, or nullptr.
  HWND wait_for_window(int timeout_ms = 15000);
  // True when the process ended within the time; code is its exit code.
  bool wait_for_exit(int timeout_ms, DWORD& code);
  // The rows of lv1 as the window holds them.
  std::vector<ListRow> rows();
  HWND window() const { return window_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  HWND window_ = nullptr;
};

}  // namespace quorvex::gui_test
