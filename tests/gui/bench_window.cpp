// Figures for the window, not a test: nothing here passes or fails.
//   gui_bench [MB]
// 1. start-up of quorvex.exe to its first painted window, and the time a
//    second copy takes to end while the first runs;
// 2. a run over one page of MB megabytes (50 by default) in the window, with a
//    thread posting a message every 2 ms: the worst time one waited for the
//    window to take it, and the run's time;
// 3. quorvex-cli on the same page, for comparison.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/files.h"
#include "tests/support/fake_shell.h"
#include "platform/platform.h"
#include "answer_probe.h"
#include "support.h"
#include "ui/main.h"

using namespace quorvex;
using namespace quorvex::gui_test;
using quorvex::test::FakeShell;
using clock_type = std::chrono::steady_clock;

namespace {


std::filesystem::path from_build_tree(const char* unix_path) {
  std::string p = unix_path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

BOOL CALLBACK find_form(HWND h, LPARAM lp) {
  auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (pid != found->first || std::wstring(cls) != L"TForm1" || !IsWindowVisible(h)) return TRUE;
  found->second = h;
  return FALSE;
}

double start_up_ms(const std::filesystem::path& exe, const std::filesystem::path& folder) {
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  auto t = clock_type::now();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
    return -1;
  std::pair<DWORD, HWND> found{pi.dwProcessId, nullptr};
  double result = -1;
  while (ms_since(t) < 20000) {
    if (!found.second) EnumWindows(find_form, reinterpret_cast<LPARAM>(&found));
    if (found.second) {
      RECT r;
      GetWindowRect(found.second, &r);
      if (capture(RECT{r.left + 5, r.top + 5, r.left + 6, r.top + 6}).at(0, 0) == 0x00D500) {
        result = ms_since(t);
        break;
      }
    }
    Sleep(1);
  }
  if (found.second) PostMessageW(found.second, WM_CLOSE, 0, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

// Start to end of each of count second copies while a first one shows its window.
std::vector<double> second_copy_ms(const std::filesystem::path& exe, const std::filesystem::path& folder,
                                   int count) {
  std::vector<double> out;
  std::wstring line = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION first{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                      &first))
    return out;
  std::pair<DWORD, HWND> found{first.dwProcessId, nullptr};
  auto t = clock_type::now();
  while (!found.second && ms_since(t) < 20000) {
    EnumWindows(find_form, reinterpret_cast<LPARAM>(&found));
    Sleep(1);
  }
  for (int i = 0; found.second && i < count; ++i) {
    PROCESS_INFORMATION pi{};
    auto s = clock_type::now();
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
      break;
    WaitForSingleObject(pi.hProcess, 20000);
    out.push_back(ms_since(s));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  if (found.second) PostMessageW(found.second, WM_CLOSE, 0, 0);
  WaitForSingleObject(first.hProcess, 10000);
  CloseHandle(first.hThread);
  CloseHandle(first.hProcess);
  return out;
}

// Where the run was when each of the long waits ended.
struct Wait {
  double ms;
  std::size_t position, max;
};
std::vector<Wait> long_waits;

// The system's files, with the time spent in each kind of call.
class TimedFiles : public ForwardingFiles {
 public:
  explicit TimedFiles(Files& real) : ForwardingFiles(real) {}
  using Files::read_file;
  int read_file(const std::string& p, std::string& bytes, const Arrived& arrived) override {
    auto t = clock_type::now();
    int r = real_.read_file(p, bytes, arrived);
    read_ms += ms_since(t);
    return r;
  }
  int write_file(const std::string& p, std::string_view bytes, WriteStep& failed) override {
    auto t = clock_type::now();
    int r = real_.write_file(p, bytes, failed);
    write_ms += ms_since(t);
    return r;
  }
  // The pieces are written as the escape makes them; the time is the whole
  // of it, escape included.
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override {
    auto t = clock_type::now();
    int r = real_.write_new_file(p, fill, failed);
    write_ms += ms_since(t);
    return r;
  }
  // The whole replace, its steps made through this object as the run makes them.
  int replace_file(const Move& move) override {
    auto t = clock_type::now();
    int r = Files::replace_file(move);
    replace_ms += ms_since(t);
    return r;
  }
  double read_ms = 0, write_ms = 0, replace_ms = 0;
};


// Compared a piece at a time: two outputs of a big page do not fit in a
// 32-bit process at once.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    if (x.gcount() == 0) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  TempFolder home;

  // 1. Start-up to the first paint.
  std::filesystem::path exe = home.path / "quorvex.exe";
  std::filesystem::copy_file(from_build_tree(QUORVEX_EXE), exe);
  // No error box at start, and the prefix's registry and desktop left alone.
  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "");
  std::vector<double> starts;
  for (int i = 0; i < 5; ++i) starts.push_back(start_up_ms(exe, home.path));
  std::printf("start-up to first paint (ms):");
  for (double s : starts) std::printf(" %.0f", s);
  std::sort(starts.begin(), starts.end());
  std::printf("  median %.0f\n", starts[2]);
  std::vector<double> seconds = second_copy_ms(exe, home.path, 5);
  std::printf("second copy while the first runs, start to end (ms):");
  for (double s : seconds) std::printf(" %.0f", s);
  std::sort(seconds.begin(), seconds.end());
  if (!seconds.empty()) std::printf("  median %.0f", seconds[seconds.size() / 2]);
  std::printf("\n");

  // The page: markup lines, all of it escaped in whole-page mode.
  std::string line = "<p class=\"x\">The quick brown fox jumps over the lazy dog 0123456789.</p>\r\n";
  std::string page = "<html>\r\n<body>\r\n";
  page.reserve(static_cast<std::size_t>(megabytes) << 20);
  while (page.size() < (static_cast<std::size_t>(megabytes) << 20)) page += line;
  page += "</body>\r\n</html>\r\n";
  home.write("big.htm", page);
  std::string().swap(page);

  // 2. The run in the window, answering posted messages as it goes.
  auto files = platform::native_files();
  TimedFiles timed(*files);
  auto ansi = platform::ansi_code_page();
  FakeShell shell;
  ui::TForm1 form(timed, *ansi, home.ansi("quorvex.exe"), shell);
  form.show();
  pump_for(200);
  form.cBox9.set_checked(true);
  form.FlatEdit2.set_text(home.ansi("out"));
  form.rows.append(home.ansi("big.htm"));

  AnswerProbe probe;
  probe.on_long_wait = [&](double ms) {
    long_waits.push_back({ms, form.FlatProgressBar1.position(), form.FlatProgressBar1.max()});
  };
  auto t = clock_type::now();
  form.FlatButton6Click();
  double window_ms = ms_since(t);
  probe.stop();
  pump_for(50);
  std::printf("run in the window, %d MB page: %.0f ms; posted messages answered: %lld; worst wait %.1f ms\n",
              megabytes, window_ms, probe.answered(), probe.worst_ms());
  // The longest waits, with where the run was when they ended.
  std::sort(long_waits.begin(), long_waits.end(), [](const Wait& a, const Wait& b) { return a.ms > b.ms; });
  for (std::size_t i = 0; i < long_waits.size() && i < 3; ++i)
    std::printf("  a wait of %.0f ms ended at progress %zu of %zu\n", long_waits[i].ms,
                long_waits[i].position, long_waits[i].max);
  std::printf("  file calls in the run (ms): read %.0f, write %.0f, replace %.0f\n", timed.read_ms,
              timed.write_ms, timed.replace_ms);
  bool written = home.exists("out\\big.htm");

  // 3. The console front end on the same page, in the same Wine.
  std::filesystem::path cli = from_build_tree(QUORVEX_CLI);
  std::wstring cmd = L"\"" + cli.wstring() + L"\" --out \"" + (home.path / "out-cli").wstring() +
                     L"\" \"" + (home.path / "big.htm").wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  (void)sa;
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  t = clock_type::now();
  double cli_ms = -1;
  if (CreateProcessW(cli.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, home.path.c_str(), &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    cli_ms = ms_since(t);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(nul);
  bool same = written && same_bytes(home.path / "out" / "big.htm", home.path / "out-cli" / "big.htm");
  std::printf("quorvex-cli on the same page: %.0f ms (window / console: %.2f); outputs %s\n", cli_ms,
              cli_ms > 0 ? window_ms / cli_ms : 0.0, same ? "identical" : "DIFFER");
  return 0;
}
