/*
 * Drives windows through real mouse and keyboard input and reads back what they show, as pixels,
 * text or files. Functions outside the helper namespace pump the calling thread's messages while
 * they wait, so they belong on the thread that owns the window. Those in helper only sleep, which
 * suits a second thread acting while the first sits in a menu or dialog. Input is aimed at screen
 * positions, so a target has to be visible and uncovered. ErrorBoxCatcher runs a thread of its own
 * and shares its findings with the test under a lock.
 */
#include "support.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "png.h"
#include "ui/controls/window.h"

namespace quorvex::gui_test {

void pump_for(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    ui::pump_messages();
    Sleep(2);
  }
  // Handles what arrived during the last sleep. With ms at 0 this is the only pumping done.
  ui::pump_messages();
}

bool pump_until(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    ui::pump_messages();
    if (pred()) return true;
    // A last try at the deadline. The predicate can thus run twice in a row and has to bear being
    // repeated.
    if (std::chrono::steady_clock::now() >= end) return pred();
    Sleep(2);
  }
}

POINT centre_of(HWND hwnd) {
  // A client rectangle starts at 0,0, so half of right and bottom is its centre.
  RECT r;
  GetClientRect(hwnd, &r);
  return at(hwnd, r.right / 2, r.bottom / 2);
}

POINT at(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return p;
}

namespace {
void send_mouse(DWORD flags, POINT p = {}) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  // Button events act wherever the pointer is, so p matters only for moves.
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    // Absolute input scales the primary screen to 65536 steps. On a width of 1024, x = 2 gives
    // (131072 + 32768) / 1024 = 160, which maps back to 2.5, inside pixel 2. Without the half
    // pixel, rounding could land on the neighbour. The 64-bit factor keeps the product from
    // overflowing.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // The middle of the pixel in the 0..65535 scale.
    in.mi.dx = static_cast<LONG>((p.x * 65536LL + 32768) / w);
    in.mi.dy = static_cast<LONG>((p.y * 65536LL + 32768) / h);
  }
  SendInput(1, &in, sizeof in);
}
}  // namespace

void move_to(POINT p) {
  send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p);
  pump_for(15);
}

// Leaves the button down, so a drag can move in between. The caller has to pair it with release().
void press(DWORD flag) {
  send_mouse(flag);
  pump_for(15);
}

void release(DWORD flag) {
  send_mouse(flag);
  pump_for(15);
}

void click(HWND hwnd) {
  move_to(centre_of(hwnd));
  press(MOUSEEVENTF_LEFTDOWN);
  release(MOUSEEVENTF_LEFTUP);
}

// Unlike click(), pumps nothing: the events wait until the caller next handles messages. A single
// SendInput call keeps other input from getting in between. The position is fixed now, so the
// window must not move before then.
void queue_click(HWND hwnd) {
  POINT p = centre_of(hwnd);
  INPUT in[3]{};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  in[0].mi.dx = static_cast<LONG>((p.x * 65536LL + 32768) / w);
  in[0].mi.dy = static_cast<LONG>((p.y * 65536LL + 32768) / h);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof in[0]);
}

void key(WORD vk) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof in[0]);
  pump_for(20);
}

namespace helper {

// Tests before it looks at the clock, so a condition that already holds succeeds even with a
// timeout of 0. It handles no messages and would stall a window owned by the calling thread.
bool wait_for(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(10);
  }
  return true;
}

bool wait_for_menu() {
  return wait_for([] {
    // #32768 is the system's window class for popup menus. The search covers the whole desktop,
    // not just this program.
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu);
  });
}

void click_at(POINT p) {
  send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p);
  // The pauses let the window's own thread handle each event before the next one comes.
  Sleep(30);
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  Sleep(30);
  send_mouse(MOUSEEVENTF_LEFTUP);
  Sleep(50);
}

namespace {
INPUT key_input(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}
}  // namespace

void key(WORD vk) {
  INPUT in[2] = {key_input(vk, false), key_input(vk, true)};
  SendInput(2, in, sizeof in[0]);
  Sleep(50);
}

void key_with(WORD modifier, WORD vk) {
  // The modifier goes down first and up last, so that the key is pressed and released while it is
  // held.
  INPUT in[4] = {key_input(modifier, false), key_input(vk, false), key_input(vk, true),
                 key_input(modifier, true)};
  SendInput(4, in, sizeof in[0]);
  Sleep(50);
}

void type(const std::wstring& text) {
  for (wchar_t c : text) {
    INPUT in[2]{};
    for (int i = 0; i < 2; ++i) {
      in[i].type = INPUT_KEYBOARD;
      // With KEYEVENTF_UNICODE the scan code carries the UTF-16 unit itself, so the text does not
      // depend on the keyboard layout. A character outside the basic plane goes out as its two
      // halves in turn.
      in[i].ki.wScan = c;
      in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, in, sizeof in[0]);
    Sleep(5);
  }
  Sleep(50);
}

namespace {
BOOL CALLBACK first_dialog(HWND h, LPARAM found) {
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  // #32770 is the system's dialog class. Returning TRUE goes on to the next window, and the FALSE
  // below ends the search at the first match.
  if (!IsWindowVisible(h) || std::wstring(cls) != L"#32770") return TRUE;
  *reinterpret_cast<HWND*>(found) = h;
  return FALSE;
}
}  // namespace

// Returns null when no visible dialog of that thread appears in time.
HWND dialog_of(DWORD thread, int timeout_ms) {
  HWND found = nullptr;
  wait_for([&] {
    EnumThreadWindows(thread, first_dialog, reinterpret_cast<LPARAM>(&found));
    return found != nullptr;
  }, timeout_ms);
  return found;
}

std::wstring text_of(HWND hwnd) {
  wchar_t buf[1024] = {};
  // The call waits for the window's thread to answer, so that thread has to be handling messages.
  // Longer text is cut to 1023 characters.
  SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  return buf;
}

}  // namespace helper

std::uint32_t Shot::at(int x, int y) const {
  // The set top byte cannot occur in a captured pixel, since capture() masks it off, so a point
  // outside equals no real colour.
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0xFF000000;
  return rgb[static_cast<std::size_t>(y) * width() + x];
}

int Shot::count(std::uint32_t colour, RECT part) const {
  int n = 0;
  for (int y = part.top; y < part.bottom; ++y)
    for (int x = part.left; x < part.right; ++x)
      if (at(x, y) == colour) ++n;
  return n;
}

int Shot::count_other_than(std::uint32_t colour, RECT part) const {
  // Points of the part outside the shot count as other than the colour, because at() gives them a
  // value of their own.
  return (part.right - part.left) * (part.bottom - part.top) - count(colour, part);
}

bool Shot::save(const std::string& name) const {
  std::filesystem::create_directories(shots_folder());
  return write_png((shots_folder() / (name + ".png")).string(), width(), height(), rgb);
}

Shot capture(RECT area) {
  Shot s;
  s.area = area;
  int w = s.width(), h = s.height();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height stores the top row first, which lets at() index with y * width + x. At 32
  // bits per pixel the rows have no padding.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
  // GDI may batch its drawing, so the copy has to be finished before the bits are read directly.
  GdiFlush();
  s.rgb.resize(static_cast<std::size_t>(w) * h);
  const auto* px = static_cast<const std::uint32_t*>(bits);
  // The fourth byte of a pixel carries no colour. Clearing it makes values comparable as 0xRRGGBB.
  for (std::size_t i = 0; i < s.rgb.size(); ++i) s.rgb[i] = px[i] & 0xFFFFFF;
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

Shot capture(HWND hwnd) {
  // What is still to be painted is painted first.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  pump_for(30);
  RECT r;
  // The picture is taken from the screen, so it includes the window's frame and anything that
  // covers the window.
  GetWindowRect(hwnd, &r);
  return capture(r);
}

RECT part_of(HWND root, HWND child) {
  RECT r;
  GetClientRect(child, &r);
  MapWindowPoints(child, nullptr, reinterpret_cast<POINT*>(&r), 2);
  RECT w;
  GetWindowRect(root, &w);
  // Relative to the window's outer corner, as in a shot made by capture(root). A child at screen x
  // 130 in a root whose left edge is at 100 starts at 30.
  OffsetRect(&r, -w.left, -w.top);
  return r;
}

std::filesystem::path shots_folder() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::filesystem::path(exe).parent_path() / "shots";
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static int serial = 0;
  // The process id separates test programs running at once, and the serial separates folders
  // within one. As ids are reused, leftovers under the same name are removed first.
  path = std::filesystem::path(base) /
         ("quorvex-gui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error code overload reports a failure instead of throwing, which a destructor must not do.
  // A file still in use then just stays behind.
  std::filesystem::remove_all(path, ec);
}

// An empty name gives the folder itself with a closing backslash.
std::string TempFolder::ansi(const std::string& name) const {
  std::string p = ui::narrow_to_ansi(path.wstring());
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p + name;
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps CR LF and lone LF as given. An existing file is replaced.
  std::ofstream f(path / name, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::read(const std::string& name) const {
  // A missing file reads as an empty string, so exists() is needed to tell the two apart.
  std::ifstream f(path / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool TempFolder::exists(const std::string& name) const { return std::filesystem::exists(path / name); }

namespace {
BOOL CALLBACK collect_visible(HWND h, LPARAM list) {
  if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
  return TRUE;
}
}  // namespace

std::vector<HWND> visible_top_level_windows() {
  std::vector<HWND> found;
  EnumWindows(collect_visible, reinterpret_cast<LPARAM>(&found));
  return found;
}

struct ErrorBoxCatcher::State {
  // Taken when the State is built, on the test's thread, since the watcher looks for dialogs of
  // that thread and not of its own.
  DWORD thread = GetCurrentThreadId();
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  int boxes = 0;
  std::wstring caption, text;
  bool icon = false;
  // Dialogs already dealt with. A box can still be on screen in the next round and must not be
  // counted twice.
  std::set<HWND> seen;
  std::thread watcher;
};

namespace {
std::wstring text_of(HWND h) {
  wchar_t buf[1024] = {};
  GetWindowTextW(h, buf, 1024);
  return buf;
}
std::wstring class_of(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return buf;
}
}  // namespace

ErrorBoxCatcher::ErrorBoxCatcher() : state_(new State) {
  // The thread gets its own copy of the state pointer and works on that alone, so the State must
  // live until the thread has been joined.
  state_->watcher = std::thread([s = state_] {
    while (!s->stop) {
      std::vector<HWND> windows, dialogs;
      EnumThreadWindows(s->thread, collect_visible, reinterpret_cast<LPARAM>(&windows));
      for (HWND h : windows)
        if (class_of(h) == L"#32770") dialogs.push_back(h);
      for (HWND d : dialogs) {
        {
          std::lock_guard<std::mutex> g(s->lock);
          if (!s->seen.insert(d).second) continue;
        }
        std::wstring caption = text_of(d), text;
        bool icon = false;
        for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
          if (class_of(c) != L"Static") continue;
          // A message box holds its icon and its text in Static controls, told apart by style.
          // System icons are shared, so loading the error icon again yields the same handle and
          // the handles can be compared.
          if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) ==
                   LoadIconW(nullptr, IDI_ERROR);
          else if (text.empty())
            text = text_of(c);
        }
        {
          // The four fields change together, before the box is answered, so a test that sees the
          // count rise also finds the matching text.
          std::lock_guard<std::mutex> g(s->lock);
          ++s->boxes;
          s->caption = caption;
          s->text = text;
          s->icon = icon;
        }
        PostMessageW(d, WM_COMMAND, IDOK, 0);
      }
      Sleep(20);
    }
  });
}

ErrorBoxCatcher::~ErrorBoxCatcher() {
  // The order matters: the flag ends the loop, the join waits for the current round, and only then
  // may the state go.
  state_->stop = true;
  state_->watcher.join();
  delete state_;
}

int ErrorBoxCatcher::boxes() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->boxes;
}
std::wstring ErrorBoxCatcher::caption() const {
  // Describes the latest box if there were several, and is empty if there was none.
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->caption;
}
std::wstring ErrorBoxCatcher::text() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->text;
}
bool ErrorBoxCatcher::had_error_icon() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->icon;
}

}  // namespace quorvex::gui_test
