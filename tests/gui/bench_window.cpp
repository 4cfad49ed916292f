// Figures for the window, not a test: nothing here passes or fails.
//   gui_bench [MB]
// 1. start-up of quorvex.exe to its first painted window, and the time a
//    second copy takes to end while the first runs;
// 2. a run over one page of MB megabytes (50 by default) in the window, with a
//    thread posting a message every 2 ms: the worst time one waited for the
//    window to take it, and the run's time;
// 3. quorvex-cli on the same page, for comparison;
// 4. a tree of PAGES small pages (2000 by default; GBK, 1 to 8 KB, in FOLDERS
//    folders, 50 by default), added with the window's folder scan and sub-folders on, then
//    Start, against quorvex-cli --recursive over the same tree, into an
//    output folder and in place, alternating, ROUNDS times (2 by default):
//    the times, the ratio, the processor time per page of each process and
//    the worst wait of a posted message in the window.
//    With one folder the console's output folder is as flat as the window's.
//   gui_bench [MB] [PAGES] [ROUNDS] [FOLDERS]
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
    read_us += static_cast<long long>(ms_since(t) * 1000);
    return r;
  }
  int write_file(const std::string& p, std::string_view bytes, WriteStep& failed) override {
    auto t = clock_type::now();
    int r = real_.write_file(p, bytes, failed);
    write_us += static_cast<long long>(ms_since(t) * 1000);
    return r;
  }
  // The pieces are written as the escape makes them; the time is the whole
  // of it, escape included.
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override {
    auto t = clock_type::now();
    int r = real_.write_new_file(p, fill, failed);
    write_us += static_cast<long long>(ms_since(t) * 1000);
    return r;
  }
  // The whole replace, its steps made through this object as the run makes them.
  int replace_file(const Move& move) override {
    auto t = clock_type::now();
    int r = Files::replace_file(move);
    replace_us += static_cast<long long>(ms_since(t) * 1000);
    return r;
  }
  // In microseconds: the run calls from several threads at once.
  std::atomic<long long> read_us{0}, write_us{0}, replace_us{0};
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

double ticks_ms(const FILETIME& kernel, const FILETIME& user) {
  auto ticks = [](const FILETIME& f) {
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 10000.0;
}

// Processor time of a process so far, kernel and user, in ms.
double cpu_ms(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return -1;
  return ticks_ms(kernel, user);
}

// The same of the calling thread alone: the window's own work.
double thread_cpu_ms() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return -1;
  return ticks_ms(kernel, user);
}

// The tree of small pages: GBK text of 1 to 8 KB, in folders d00 to d49.
void write_tree(const std::filesystem::path& root, std::size_t pages, std::size_t folders) {
  std::filesystem::remove_all(root);
  for (std::size_t f = 0; f < folders; ++f) std::filesystem::create_directories(root / ("d" + std::to_string(10 + f)));
  for (std::size_t i = 0; i < pages; ++i) {
    std::string page = "<html><head><title>\xD6\xD0\xCE\xC4 " + std::to_string(i) +
                       "</title></head>\r\n<body>\r\n<h1>\xB1\xEA\xCC\xE2</h1>\r\n";
    const std::size_t size = 1024 + (i * 7919) % (7 * 1024);
    while (page.size() < size)
      page += "<p class=\"t\">\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xCD\xF8\xD2\xB3, some text <a href=\"x.htm\">link</a></p>\r\n";
    page += "</body></html>\r\n";
    const std::filesystem::path file =
        root / ("d" + std::to_string(10 + i % folders)) / ("p" + std::to_string(10000 + i) + ".htm");
    std::ofstream(file, std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));
  }
}

struct Timed {
  double ms = 0, cpu = 0;
};

// quorvex-cli with args, its output thrown away.
Timed run_console(const std::filesystem::path& cli, const std::wstring& args, const std::filesystem::path& folder) {
  std::wstring cmd = L"\"" + cli.wstring() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  Timed t{-1, -1};
  auto start = clock_type::now();
  if (CreateProcessW(cli.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    t.ms = ms_since(start);
    t.cpu = cpu_ms(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(nul);
  return t;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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
  std::printf("  file calls in the run (ms): read %.0f, write %.0f, replace %.0f\n", timed.read_us / 1000.0,
              timed.write_us / 1000.0, timed.replace_us / 1000.0);
  bool written = home.exists("out\\big.htm");

  // 3. The console front end on the same page, in the same Wine.
  const std::filesystem::path cli = from_build_tree(QUORVEX_CLI);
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

  // 4. The tree of small pages, in the window and in the console, alternating.
  const std::size_t pages = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 2000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  const std::size_t folders = argc > 4 ? std::max(1, std::atoi(argv[4])) : 50;
  if (pages == 0) return 0;
  std::filesystem::remove_all(home.path / "out");
  std::filesystem::remove_all(home.path / "out-cli");
  form.cBox7.set_checked(true);  // sub-folders
  form.clbox.add({"htm", true});
  struct Way {
    const char* name;
    bool in_place;
  };
  for (const Way& way : {Way{"into an output folder", false}, Way{"in place", true}}) {
    std::vector<double> window_times, console_times, window_cpu, gui_cpu, console_cpu, waits;
    bool outputs_same = true;
    for (int r = 0; r < rounds; ++r) {
      const std::filesystem::path tree_w = home.path / "tree-w", tree_c = home.path / "tree-c";
      write_tree(tree_w, pages, folders);
      write_tree(tree_c, pages, folders);
      std::filesystem::remove_all(home.path / "out-w");
      std::filesystem::remove_all(home.path / "out-c");
      // The window: the folder scan with sub-folders, then Start.
      form.rows.clear();
      form.cBox9.set_checked(!way.in_place);
      form.FlatEdit2.set_text(home.ansi("out-w"));
      form.searchnews(true, home.ansi("tree-w\\"));
      pump_for(100);
      const std::size_t rows = form.rows.size();
      AnswerProbe tree_probe;
      const double cpu_before = cpu_ms(GetCurrentProcess()), gui_before = thread_cpu_ms();
      const auto started = clock_type::now();
      form.FlatButton6Click();
      window_times.push_back(ms_since(started));
      window_cpu.push_back(cpu_ms(GetCurrentProcess()) - cpu_before);
      gui_cpu.push_back(thread_cpu_ms() - gui_before);
      tree_probe.stop();
      pump_for(20);
      waits.push_back(tree_probe.worst_ms());
      std::size_t done = 0;
      for (const Row& row : form.rows.rows()) done += row.image == 1;
      if (done != pages || rows != pages) std::printf("  the window did %zu of %zu rows (%zu listed)\n", done, pages, rows);
      // The console over its own copy of the same tree.
      const std::wstring args = L"--quiet --recursive --ext htm " +
                                (way.in_place ? std::wstring() : L"--out \"" + (home.path / "out-c").wstring() + L"\" ") +
                                L"\"" + tree_c.wstring() + L"\"";
      const Timed c = run_console(cli, args, home.path);
      console_times.push_back(c.ms);
      console_cpu.push_back(c.cpu);
      // Same bytes, page for page: the window's flat folder against the
      // console's mirrored one, or the two trees in place.
      for (std::size_t i = 0; i < pages && outputs_same; i += 37) {
        const std::string folder = "d" + std::to_string(10 + i % folders), name = "p" + std::to_string(10000 + i) + ".htm";
        const std::filesystem::path w = way.in_place ? tree_w / folder / name : home.path / "out-w" / name;
        const std::filesystem::path k = way.in_place ? tree_c / folder / name : home.path / "out-c" / folder / name;
        outputs_same = same_bytes(w, k);
      }
      std::printf("  round %d %s: window %.0f ms (processor %.0f ms, of it the window's thread %.0f ms; worst wait "
                  "%.1f ms), console %.0f ms (processor %.0f ms)\n",
                  r + 1, way.name, window_times.back(), window_cpu.back(), gui_cpu.back(), waits.back(),
                  console_times.back(), console_cpu.back());
    }
    const double w = median(window_times), c = median(console_times);
    const double per_page = static_cast<double>(pages);
    std::printf("tree of %zu pages in %zu folders %s: window %.0f ms, console %.0f ms (window / console: %.2f); processor per page: "
                "window %.2f ms (its thread %.2f ms), console %.2f ms; worst wait in the window %.1f ms; outputs %s\n",
                pages, folders, way.name, w, c, c > 0 ? w / c : 0.0, median(window_cpu) / per_page, median(gui_cpu) / per_page,
                median(console_cpu) / per_page, *std::max_element(waits.begin(), waits.end()),
                outputs_same ? "identical" : "DIFFER");
  }
  return 0;
}
