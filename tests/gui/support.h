#pragma once
// Driving the real window as a user would: the pointer and the keys go in
// through SendInput, so the system routes them (capture, focus, activation)
// exactly as it routes a user's; what shows is read back from the screen.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvex::gui_test {

// Lets the window work for a while, through the program's own pump.
void pump_for(int ms);
// Pumps until pred holds or timeout_ms passes; the last answer of pred. The
// time is a guard for a broken build, generous for a loaded machine.
bool pump_until(const std::function<bool()>& pred, int timeout_ms = 10000);

// Screen coordinates.
POINT centre_of(HWND hwnd);
POINT at(HWND hwnd, int x, int y);  // a point of hwnd's client area
void move_to(POINT p);
void press(DWORD button_down_flag);    // MOUSEEVENTF_LEFTDOWN, ...
void release(DWORD button_up_flag);    // MOUSEEVENTF_LEFTUP, ...
void click(HWND hwnd);                 // left click in the middle
// A left click in the middle, queued as one piece of input and not pumped:
// from inside a run or a scan, it is taken at their next turn of the pump.
void queue_click(HWND hwnd);
void key(WORD vk);                     // down and up

// From a thread of the test's own while the GUI thread sits in a modal loop
// (a dialog, a menu): input only, nothing pumped.
namespace helper {
bool wait_for(const std::function<bool()>& pred, int timeout_ms = 10000);
// Until a popup menu shows.
bool wait_for_menu();
void click_at(POINT screen);
void key(WORD vk);
void key_with(WORD modifier, WORD vk);  // Shift+..., Ctrl+...
void type(const std::wstring& text);    // as characters, whatever the keyboard
// The first visible standard dialog of the thread's windows, or nullptr.
HWND dialog_of(DWORD thread, int timeout_ms = 5000);
std::wstring text_of(HWND hwnd);
}  // namespace helper

struct Shot {
  RECT area{};
  std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, top-down
  int width() const { return area.right - area.left; }
  int height() const { return area.bottom - area.top; }
  // x, y relative to the area's top-left corner.
  std::uint32_t at(int x, int y) const;
  int count(std::uint32_t colour, RECT part) const;
  int count_other_than(std::uint32_t colour, RECT part) const;
  bool save(const std::string& name) const;  // PNG in the shots folder
};
// What the screen shows, as the X server has it.
Shot capture(RECT screen_area);
Shot capture(HWND hwnd);
// The client-area rectangle of child in the coordinates of the shot of root.
RECT part_of(HWND root, HWND child);

// Where the screenshots go: "shots" beside the test program.
std::filesystem::path shots_folder();

// A fresh folder under the temporary folder, removed with the object.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::filesystem::path path;
  std::string ansi(const std::string& name = {}) const;  // path + name, ANSI, backslashes
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
};

// misuc.dat of a window as built: its designed place, every option off, no
// paths. With an empty filt.dat beside it the load changes nothing and shows
// nothing, and the shell is not touched.
inline constexpr char as_built_settings[] =
    "[form1]\r\ntop=180\r\nleft=403\r\n"
    "[check]\r\nc1=0\r\nc2=0\r\nc3=0\r\nc4=0\r\nc5=0\r\nc6=0\r\nc7=0\r\nc8=0\r\nc9=0\r\n"
    "[txt]\r\ninputpath=\r\noutputpath=\r\n";

// Top-level windows the user could see right now.
std::vector<HWND> visible_top_level_windows();

// Watches, from another thread, for the standard message box of this
// thread's windows; records its caption and text and presses its OK.
class ErrorBoxCatcher {
 public:
  ErrorBoxCatcher();
  ~ErrorBoxCatcher();
  int boxes() const;
  std::wstring caption() const;
  std::wstring text() const;
  bool had_error_icon() const;  // the system's error icon (IDI_ERROR)

 private:
  struct State;
  State* state_;
};

}  // namespace quorvex::gui_test
