// Figures for the folder scan in the window, not a test: nothing here
// passes or fails.
//   gui_bench_scan [FILES]
// Makes FILES pages (100,000 by default) in 100 sub-folders, then side by
// side in one run:
// 1. the bare enumeration of the tree, as the scan lists it (the file
//    system's own time);
// 2. the scan through the window ("添加路径" with sub-folders), with a thread
//    posting a message every 2 ms: the scan's time and the worst wait of a
//    posted message;
// 2b. the same scan pumping before every entry, into a list not shown;
// 3. a run over the list so made: the time until its first row is taken up.
// QUORVEX_BENCH_PARTS=1 adds the cost of an empty pump and of an append with
// a pump; QUORVEX_BENCH_HIDDEN_LIST=1 scans with the options page in front.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/files.h"
#include "core/scan.h"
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

std::size_t enumerate(const std::string& folder) {
  std::size_t n = 0;
  platform::list_folder(folder, [&](const FolderEntry& e) {
    if (e.is_folder) {
      if (e.name != "." && e.name != "..") n += enumerate(folder + std::string(e.name) + "\\");
      return;
    }
    ++n;
  });
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  TempFolder home;
  TempFolder site;

  auto t = clock_type::now();
  for (int d = 0; d < 100; ++d)
    CreateDirectoryA(site.ansi("d" + std::to_string(d)).c_str(), nullptr);
  for (int i = 0; i < count; ++i) {
    std::string name =
        site.ansi("d" + std::to_string(i % 100) + "\\page" + std::to_string(i) + ".htm");
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, "<p>x</p>", 8, &n, nullptr);
    CloseHandle(h);
  }
  std::printf("made %d pages in %.0f ms\n", count, ms_since(t));

  // 1. The file system alone, twice: the first warms the caches as the scan
  //    below will find them.
  double fs_ms = 0;
  std::size_t listed = 0;
  for (int round = 0; round < 2; ++round) {
    t = clock_type::now();
    listed = enumerate(site.ansi());
    fs_ms = ms_since(t);
  }
  std::printf("1. bare enumeration: %zu files, %.0f ms\n", listed, fs_ms);

  // 2. The scan in the window.
  auto files = platform::native_files();
  auto ansi = platform::ansi_code_page();
  home.write("misuc.dat", as_built_settings);
  home.write("filt.dat", "");
  FakeShell shell;
  ui::TForm1 form(*files, *ansi, home.ansi("quorvex.exe"), shell);
  form.show();
  form.clbox.add({"htm", true});
  form.cBox7.set_checked(true);
  std::string chosen = site.ansi();
  chosen.pop_back();
  form.dialogs.browse_folder = [&](HWND) { return chosen; };
  if (!std::getenv("QUORVEX_BENCH_HIDDEN_LIST")) form.FlatSpeedButton1Click();
  pump_for(200);
  if (std::getenv("QUORVEX_BENCH_PARTS")) {
    t = clock_type::now();
    for (int i = 0; i < count; ++i) ui::pump_messages();
    std::printf("   %d empty pumps: %.0f ms\n", count, ms_since(t));
    t = clock_type::now();
    for (int i = 0; i < count; ++i) form.rows.append("C:\\x.htm");
    std::printf("   %d appends: %.0f ms\n", count, ms_since(t));
    form.rows.clear();
    t = clock_type::now();
    for (int i = 0; i < count; ++i) {
      form.rows.append("C:\\x.htm");
      ui::pump_messages();
    }
    std::printf("   %d appends with a pump each: %.0f ms\n", count, ms_since(t));
    t = clock_type::now();
    for (int i = 0; i < count; ++i) form.ism("page.htm");
    std::printf("   %d ism: %.0f ms\n", count, ms_since(t));
    form.rows.clear();
  }
  double scan_ms = 0;
  AnswerProbe probe;
  t = clock_type::now();
  form.FlatButton3Click();
  scan_ms = ms_since(t);
  probe.stop();
  pump_for(50);
  std::printf(
      "2. scan in the window: %zu rows, %.0f ms; over the bare enumeration %.0f ms (ratio %.2f); "
      "posted messages answered %lld, worst wait %.1f ms\n",
      form.rows.size(), scan_ms, scan_ms - fs_ms, fs_ms > 0 ? scan_ms / fs_ms : 0.0,
      probe.answered(), probe.worst_ms());

  // 2b. The same scan letting messages run before every single entry, for
  //     comparison with the window's once-a-millisecond.
  {
    FileList every;
    ScanHooks hooks;
    hooks.list_folder = platform::list_folder;
    hooks.identify = platform::identify;
    hooks.accept = [&](std::string_view name) { return form.ism(name); };
    hooks.append = [&](std::string path) { every.append(std::move(path)); };
    hooks.pump = [] { ui::pump_messages(); };
    AnswerProbe every_probe;
    t = clock_type::now();
    quorvex::searchnews(true, site.ansi(), hooks);
    double every_ms = ms_since(t);
    every_probe.stop();
    pump_for(50);
    std::printf(
        "2b. the same scan pumping before every entry (rows not shown): %zu rows, %.0f ms; "
        "over the bare enumeration %.0f ms; against the window's scan %.2f; worst wait %.1f ms\n",
        every.size(), every_ms, every_ms - fs_ms, scan_ms > 0 ? every_ms / scan_ms : 0.0,
        every_probe.worst_ms());
  }

  // 3. A run over that list: the time to its first row; then it is stopped.
  form.cBox9.set_checked(true);
  form.FlatEdit2.set_text(home.ansi("out"));
  double first_row_ms = -1;
  form.lv1.on_rows_changed = [&](FileList::Change c, std::size_t, std::size_t) {
    if (c != FileList::Change::image || first_row_ms >= 0) return;
    first_row_ms = ms_since(t);
    form.globe.encrypting = false;  // as "停止" would
  };
  AnswerProbe run_probe;
  t = clock_type::now();
  form.FlatButton6Click();
  run_probe.stop();
  pump_for(50);
  std::printf("3. run over %zu rows: first row taken up after %.1f ms; worst wait %.1f ms\n",
              form.rows.size(), first_row_ms, run_probe.worst_ms());
  return 0;
}
