#pragma once
// The base of every control of our layer: one object owns one window, and
// every message of every such window passes through one shared procedure,
// which is also the one place where an exception becomes the error box.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex {
class Waiter;
}

namespace quorvex::ui {

// #RRGGBB as GDI wants it.
constexpr COLORREF colour(std::uint32_t rrggbb) {
  return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

// Shown in the caption of the error box.
inline constexpr wchar_t application_title[] = L"Quorvex";

// The standard error box for a UTF-8 message, with the period rule.
void show_error(std::string_view utf8_message);

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND hwnd() const { return hwnd_; }
  // The object behind a window of our layer, or nullptr.
  static Window* from(HWND hwnd);

  void set_font(HFONT font);
  HFONT font() const;

 protected:
  // A window of a class of our own, registered on first use.
  void create(const wchar_t* class_name, DWORD style, DWORD ex_style, int x, int y, int w, int h,
              HWND parent, const wchar_t* text = L"", UINT class_style = 0);
  // A system control (button, edit, list box, list view) whose messages pass
  // through on_message before the control's own procedure.
  void create_system(const wchar_t* system_class, DWORD style, DWORD ex_style, int x, int y, int w,
                     int h, HWND parent, const wchar_t* text = L"");

  virtual LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);
  // What the window would do without us.
  LRESULT default_message(UINT msg, WPARAM wp, LPARAM lp);
  // WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR* and WM_DRAWITEM that the parent
  // received about this control. True when handled, with the result.
  virtual bool on_reflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

 private:
  static LRESULT CALLBACK shared_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT dispatch(UINT msg, WPARAM wp, LPARAM lp);
  void attach(HWND hwnd);
  void detach();

  HWND hwnd_ = nullptr;
  WNDPROC system_procedure_ = nullptr;
  HFONT font_ = nullptr;
};

// Sees every message our loops take from the queue before it is dispatched
// (the hint window watches the pointer this way). One at a time.
using MessageWatcher = void (*)(const MSG& m, void* context);
void set_message_watcher(MessageWatcher watcher, void* context);

// Runs every message waiting in this thread's queue, as the main loop would.
// A WM_QUIT found there is put back for the main loop: true then.
bool pump_messages();
// The main loop: returns the exit code of WM_QUIT.
int run_message_loop();
// A loop of a modal window: runs messages while running holds. A WM_QUIT
// ends it too and is put back for the loop outside.
void run_modal_loop(const bool& running);
// pump_messages for long work that offers the pump often: it runs at most
// once a millisecond. Under Wine every look at the queue is a call to the
// server (15 to 20 us), which a pump every few thousand units of a run or
// before each entry of a scan multiplies into seconds; a millisecond is far
// below what a user can see.
std::function<void()> paced_pump();
// Where a run waits for its workers on this thread: the thread's messages
// go on meanwhile.
std::unique_ptr<Waiter> message_waiter();

// A rectangle filled, or framed one pixel wide, in a solid colour.
void fill_solid(HDC dc, const RECT& r, COLORREF c);
void frame_solid(HDC dc, const RECT& r, COLORREF c);

// Text of our controls: UI strings are UTF-8 in the source.
std::wstring widen_utf8(std::string_view utf8);
std::string narrow_to_utf8(std::wstring_view wide);
// Paths and page text are in the ANSI code page.
std::wstring widen_ansi(std::string_view ansi);
std::string narrow_to_ansi(std::wstring_view wide);
// The same, false when a character has no exact form in the code page (it
// would come out as "?" or a look-alike and name another file).
bool narrow_to_ansi_exactly(std::wstring_view wide, std::string& ansi);

}  // namespace quorvex::ui
