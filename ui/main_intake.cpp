// Filling and emptying the file list from the window: the open dialog, a
// folder and everything under it, dropped files, the input path, delete and
// clear; and the folder browser that the options page shares.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>

#include "core/error.h"
#include "core/scan.h"
#include "platform/platform.h"
#include "ui/main.h"

namespace quorvex::ui {
namespace {

// Label and patterns by pairs, as the dialog shows them.
constexpr char open_filter[] = "HTML|*.HTML;*.HTM|GHTML,DHTML|*.GHTML;*.DHTML|所有文件|*.*";

std::vector<std::string> show_open_dialog(HWND owner) {
  std::wstring filter = widen_utf8(open_filter);
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.push_back(L'\0');
  // Room for thousands of names at once: with too many the dialog fails,
  // and the choice is lost as if cancelled.
  std::vector<wchar_t> buffer(1 << 20, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  // No OFN_NOCHANGEDIR: the dialog may move the current folder.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_ENABLESIZING;
  if (!GetOpenFileNameW(&ofn)) return {};

  // One name: the full path. Several: the folder, then each bare name.
  std::vector<std::string> chosen;
  const wchar_t* first = buffer.data();
  std::wstring folder = first;
  const wchar_t* name = first + folder.size() + 1;
  if (!*name) {
    chosen.push_back(narrow_to_ansi(folder));
    return chosen;
  }
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  for (; *name; name += std::wcslen(name) + 1) chosen.push_back(narrow_to_ansi(folder + name));
  return chosen;
}

std::string show_folder_browser(HWND owner) {
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  bi.lpszTitle = L"选择文件夹";
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi);
  if (!item) return {};
  char path[MAX_PATH] = {};
  BOOL has_path = SHGetPathFromIDListA(item, path);
  CoTaskMemFree(item);
  return has_path ? std::string(path) : std::string();
}

}  // namespace

SystemDialogs system_dialogs() { return {show_open_dialog, show_folder_browser}; }

std::string TForm1::selectdir() {
  return dialogs.browse_folder ? dialogs.browse_folder(hwnd()) : "";
}

void TForm1::searchnews(bool subfolders, const std::string& folder) {
  ScanHooks hooks;
  hooks.list_folder = platform::list_folder;
  hooks.identify = platform::identify;
  hooks.accept = [this](std::string_view name) { return ism(name); };
  hooks.append = [this](std::string path) { rows.append(std::move(path)); };
  hooks.pump = paced_pump();
  struct Under {
    TForm1& form;
    explicit Under(TForm1& f) : form(f) { ++form.scans_; }
    ~Under() {
      --form.scans_;
      form.leave_long_work();
    }
  } under(*this);
  quorvex::searchnews(subfolders, folder, hooks);
}

void TForm1::FlatButton2Click() {
  if (!dialogs.open_files) return;
  for (const std::string& path : dialogs.open_files(hwnd()))
    if (ism(path)) rows.append(path);
}

void TForm1::FlatButton3Click() {
  std::string folder = selectdir();
  if (folder.empty()) return;
  searchnews(cBox7.checked(), getpath(folder, ansi_));
}

void TForm1::WMDROPFILES(HDROP drop) {
  struct Release {
    HDROP drop;
    ~Release() { DragFinish(drop); }
  } release{drop};
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    char buffer[256];
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    std::string name;
    if (length < sizeof buffer) {
      name.assign(buffer, DragQueryFileA(drop, i, buffer, sizeof buffer));
    } else {
      // A name cut to the buffer could name another file; read it whole.
      name.resize(length + 1);
      name.resize(DragQueryFileA(drop, i, name.data(), length + 1));
    }
    if (ism(name)) rows.append(name);
  }
}

void TForm1::FlatButton4Click() {
  if (rows.selected_count() == 0) return;
  // One pass keeps the order of the rest, as removing from the last
  // selected row to the first would, without moving the rows once each.
  rows.remove_selected();
}

void TForm1::FlatButton5Click() { rows.clear(); }

void TForm1::cBox4Click() {
  inputflag = !inputflag;
  if (!inputflag) return;
  std::string path = path_in(FlatEdit1);
  if (path.empty()) return;
  path = getpath(path, ansi_);
  rows.clear();
  searchnews(cBox7.checked(), path);
}

std::string TForm1::path_in(const FlatEdit& edit) const {
  std::wstring typed = edit.wide_text();
  std::string path;
  if (!narrow_to_ansi_exactly(typed, path))
    throw Error(format_message(msg::path_not_in_code_page, narrow_to_utf8(typed)));
  return path;
}

void TForm1::FlatButton7Click() {
  std::string folder = selectdir();
  if (!folder.empty()) FlatEdit1.set_text(folder);
}

void TForm1::FlatButton8Click() {
  std::string folder = selectdir();
  if (!folder.empty()) FlatEdit2.set_text(folder);
}

}  // namespace quorvex::ui
