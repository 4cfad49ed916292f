// release_probe EXE PAGE [--shell on|off]: the window half of
// release_test.sh, run beside the quorvex.exe that the script started from
// an installed or unpacked copy. It finds the program's window and checks
// that it is EXE's and lists PAGE, waiting; presses Start and waits for the
// row to turn encrypted; with --shell, checks that the three shell options
// applied at start point at EXE, unchecks them on the options page and sees
// them gone, and (for "on") checks them again; ticks "创建备份文件" so that
// the save at close has a change to write; closes the window.
//
// release_probe --uninstall-all: answers the uninstaller started without
// /S as a user who wants everything gone: 卸载, then 是 to the question
// about the settings, then 关闭.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "program.h"
#include "support.h"
#include "ui/controls/window.h"

using namespace quorvex;
using namespace quorvex::gui_test;

namespace {

const wchar_t* const associations = L"Software\\Classes\\SystemFileAssociations";
const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

int fail(const std::string& what) {
  std::printf("release_probe: %s\n", what.c_str());
  return 1;
}

std::wstring lower(std::wstring s) {
  CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// A string value, or "<none>".
std::wstring value_of(const std::wstring& key, const wchar_t* name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return L"<none>";
  return data;
}

bool key_there(const wchar_t* key) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

std::wstring link_file() {
  wchar_t desktop[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
  return std::wstring(desktop) + L"\\Quorvex.lnk";
}

// The shortcut's target, or "<none>".
std::wstring link_target() {
  std::wstring target = L"<none>";
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(link_file().c_str(), STGM_READ))) {
      wchar_t path[MAX_PATH] = {};
      link->GetPath(path, MAX_PATH, nullptr, 0);
      target = path;
    }
    file->Release();
  }
  link->Release();
  return target;
}

// The three items as the shell options leave them, as one line to compare
// and to show.
std::wstring shell_items() {
  std::wstring verb = L"\\shell\\Encrypt HTML File\\command";
  return L"htm=" + value_of(std::wstring(associations) + L"\\.htm" + verb, nullptr) +
         L" html=" + value_of(std::wstring(associations) + L"\\.html" + verb, nullptr) +
         L" run=" + value_of(run_key, L"Quorvex Encryptor") + L" link=" + link_target() +
         L" associations=" + (key_there(associations) ? L"there" : L"gone");
}

std::wstring items_pointing_at(const std::wstring& exe) {
  std::wstring quoted = L"\"" + exe + L"\"";
  return L"htm=" + quoted + L" \"%1\" html=" + quoted + L" \"%1\" run=" + quoted + L" link=" + exe +
         L" associations=there";
}

const std::wstring no_items = L"htm=<none> html=<none> run=<none> link=<none> associations=gone";

// Waits for the items to read as expected, for the options change the
// program makes at a click.
bool items_become(const std::wstring& expected, std::wstring& seen) {
  bool ok = pump_until([&] { return lower(seen = shell_items()) == lower(expected); }, 20000);
  return ok;
}

std::string utf8(const std::wstring& w) { return ui::narrow_to_utf8(w); }

struct ButtonSearch {
  int id;
  const wchar_t* text;  // nullptr: any
  HWND found;
};

// An enabled button of a visible top-level dialog, by its id and caption.
BOOL CALLBACK find_dialog_button(HWND top, LPARAM lp) {
  auto* s = reinterpret_cast<ButtonSearch*>(lp);
  wchar_t cls[16] = {};
  GetClassNameW(top, cls, 16);
  HWND button = GetDlgItem(top, s->id);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(top) || !button || !IsWindowEnabled(button))
    return TRUE;
  wchar_t text[64] = {};
  SendMessageW(button, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  if (s->text && std::wstring(text) != s->text) return TRUE;
  s->found = button;
  return FALSE;
}

bool press_when_shown(int id, const wchar_t* text) {
  ButtonSearch s{id, text, nullptr};
  if (!pump_until([&] { return EnumWindows(find_dialog_button, reinterpret_cast<LPARAM>(&s)), s.found; }, 60000))
    return false;
  PostMessageW(s.found, BM_CLICK, 0, 0);
  return true;
}

int answer_uninstaller() {
  if (!press_when_shown(IDOK, L"卸载(&U)")) return fail("the uninstaller showed no 卸载 button");
  if (!press_when_shown(IDYES, nullptr)) return fail("the uninstaller asked nothing about the settings");
  if (!press_when_shown(IDOK, L"关闭(&L)")) return fail("the uninstaller showed no 关闭 button");
  std::printf("release_probe: the uninstaller was told to remove the settings too\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--uninstall-all") return answer_uninstaller();
  if (argc != 3 && argc != 5) return fail("usage: release_probe EXE PAGE [--shell on|off] | --uninstall-all");
  const std::wstring exe = ui::widen_utf8(argv[1]);
  const std::wstring page = ui::widen_utf8(argv[2]);
  const bool shell = argc == 5;
  const bool leave_on = shell && std::string(argv[4]) == "on";
  CoInitialize(nullptr);

  OutsideProgram program;
  std::string error = attach(program);
  if (!error.empty()) return fail(error);
  HWND form = program.form;
  wchar_t image[MAX_PATH] = {};
  DWORD image_size = MAX_PATH;
  QueryFullProcessImageNameW(program.process, 0, image, &image_size);
  if (lower(image) != lower(exe)) return fail("the window is " + utf8(image) + "'s, not " + utf8(exe) + "'s");
  if (!(error = expect_waiting_page(program, page)).empty()) return fail(error);

  std::wstring seen;
  if (shell && !items_become(items_pointing_at(exe), seen))
    return fail("at start the shell items are " + utf8(seen));
  if (!(error = encrypt_the_list(program)).empty()) return fail(error);

  HWND options = child_with_text(form, L"选项");
  if (!options) return fail("no 选项 button");
  click(options);
  const wchar_t* const shell_boxes[] = {L"添加到右键快捷菜单", L"在桌面添加图标", L"系统启动时自动运行"};
  if (shell) {
    for (const wchar_t* caption : shell_boxes) {
      HWND box = child_with_text(form, caption);
      if (!box) return fail("no box " + utf8(caption));
      click(box);
    }
    if (!items_become(no_items, seen)) return fail("unchecked, the shell items are " + utf8(seen));
    if (leave_on) {
      for (const wchar_t* caption : shell_boxes) click(child_with_text(form, caption));
      if (!items_become(items_pointing_at(exe), seen)) return fail("checked again, they are " + utf8(seen));
    }
  }
  HWND backup = child_with_text(form, L"创建备份文件");
  if (!backup) return fail("no box 创建备份文件");
  click(backup);

  if (!(error = close_window(program)).empty()) return fail(error);
  std::printf("release_probe: %s listed and encrypted %s%s\n", utf8(exe).c_str(), utf8(page).c_str(),
              shell ? (leave_on ? "; shell options cleared and set again" : "; shell options cleared") : "");
  CoUninitialize();
  return 0;
}
