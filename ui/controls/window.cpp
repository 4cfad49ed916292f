/*
 * Ties C++ objects to system windows and runs the thread's message loops. A window property holds
 * the object's address; shared_procedure looks it up and calls dispatch, which offers a child's
 * notifications to the child first and then calls on_message. Own classes are attached during
 * WM_NCCREATE, system controls after creation by replacing their procedure. The loops and the
 * pumps share dispatch_one, so the watcher and keyboard navigation work the same in modal loops
 * and during long work. Drawing helpers and text conversions complete it.
 */
#include "ui/controls/window.h"

#include <chrono>
#include <exception>

#include "core/batch.h"
#include "core/codepage.h"
#include "core/error.h"

namespace quorvex::ui {
namespace {

constexpr wchar_t object_property[] = L"quorvex.window";

void register_class(const wchar_t* name, UINT class_style, WNDPROC procedure) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // A class is registered once per name, so the style and procedure given at the first creation
  // hold for later windows of that name.
  if (GetClassInfoExW(instance, name, &existing)) return;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = class_style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// The control a message to its parent is about, when it is one of ours.
Window* reflected_target(UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
      // For WM_COMMAND a zero lp means a menu or an accelerator, with no control to reflect to.
      return lp ? Window::from(reinterpret_cast<HWND>(lp)) : nullptr;
    case WM_NOTIFY:
      return Window::from(reinterpret_cast<const NMHDR*>(lp)->hwndFrom);
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // For a menu item hwndItem holds a menu handle, not a window, so it must not be looked up.
      return item->CtlType == ODT_MENU ? nullptr : Window::from(item->hwndItem);
    }
    default:
      return nullptr;
  }
}

bool is_tab_navigating(const MSG& m) {
  if (m.message < WM_KEYFIRST || m.message > WM_KEYLAST || !m.hwnd) return false;
  HWND root = GetAncestor(m.hwnd, GA_ROOT);
  // Navigation is limited to top-level windows of this library that have WS_EX_CONTROLPARENT;
  // message boxes and other foreign windows keep their own handling.
  if (!root || !Window::from(root)) return false;
  if (!(GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)) return false;
  return IsDialogMessageW(root, const_cast<MSG*>(&m));
}

MessageWatcher watcher = nullptr;
void* watcher_context = nullptr;

void dispatch_one(MSG& m) {
  if (watcher) watcher(m, watcher_context);
  // IsDialogMessageW has already translated and dispatched what it accepts, so going on would
  // deliver the key twice. The watcher runs before this and sees those keys too.
  if (is_tab_navigating(m)) return;
  TranslateMessage(&m);
  DispatchMessageW(&m);
}

}  // namespace

void show_error(std::string_view utf8_message) {
  std::wstring text = widen_utf8(with_final_period(utf8_message));
  MessageBoxW(GetActiveWindow(), text.c_str(), application_title, MB_OK | MB_ICONERROR);
}

Window::~Window() {
  // Derived parts are already destroyed here, so messages sent during the destruction reach
  // Window's own handlers, not the overrides.
  if (hwnd_) DestroyWindow(hwnd_);
}

Window* Window::from(HWND hwnd) {
  return hwnd ? static_cast<Window*>(GetPropW(hwnd, object_property)) : nullptr;
}

void Window::set_font(HFONT font) { SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

HFONT Window::font() const {
  // A system control keeps its own font and must be asked; for own classes font_ is the record.
  if (!system_procedure_) return font_;
  return reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
}

void Window::create(const wchar_t* class_name, DWORD style, DWORD ex_style, int x, int y, int w,
                    int h, HWND parent, const wchar_t* text, UINT class_style) {
  register_class(class_name, class_style, &Window::shared_procedure);
  // Passing this as the creation parameter lets shared_procedure attach the object at WM_NCCREATE,
  // so hwnd_ is set before WM_CREATE arrives.
  CreateWindowExW(ex_style, class_name, text, style, x, y, w, h, parent, nullptr,
                  GetModuleHandleW(nullptr), this);
}

void Window::create_system(const wchar_t* system_class, DWORD style, DWORD ex_style, int x, int y,
                           int w, int h, HWND parent, const wchar_t* text) {
  HWND hwnd = CreateWindowExW(ex_style, system_class, text, style, x, y, w, h, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return;
  // The property must be in place before the procedure is replaced, or shared_procedure would find
  // no object. Messages sent during creation went to the system's procedure alone.
  attach(hwnd);
  system_procedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::shared_procedure)));
}

void Window::attach(HWND hwnd) {
  hwnd_ = hwnd;
  SetPropW(hwnd, object_property, this);
}

void Window::detach() {
  if (system_procedure_)
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system_procedure_));
  // With the property gone, shared_procedure treats later messages as those of an unknown window;
  // the null handle keeps the destructor from destroying the window twice.
  RemovePropW(hwnd_, object_property);
  hwnd_ = nullptr;
  system_procedure_ = nullptr;
}

LRESULT Window::on_message(UINT msg, WPARAM wp, LPARAM lp) {
  if (!system_procedure_) {
    switch (msg) {
      case WM_SETFONT:
        // DefWindowProc does not store a font, so own classes keep the handle here. It is not
        // copied, and the caller must keep the font alive while the window uses it.
        font_ = reinterpret_cast<HFONT>(wp);
        if (LOWORD(lp)) InvalidateRect(hwnd_, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    }
  }
  return default_message(msg, wp, lp);
}

LRESULT Window::default_message(UINT msg, WPARAM wp, LPARAM lp) {
  if (system_procedure_) return CallWindowProcW(system_procedure_, hwnd_, msg, wp, lp);
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

bool Window::on_reflected(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT Window::dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  // A control that returns false from on_reflected leaves the message to the parent. The test
  // against this stops a window from reflecting a message to itself.
  if (Window* child = reflected_target(msg, wp, lp); child && child != this) {
    LRESULT result = 0;
    if (child->on_reflected(msg, wp, lp, result)) return result;
  }
  if (msg == WM_NCDESTROY) {
    // The last message is handled before detach, because the default handling still needs hwnd_
    // and the saved system procedure.
    LRESULT result = on_message(msg, wp, lp);
    detach();
    return result;
  }
  return on_message(msg, wp, lp);
}

LRESULT CALLBACK Window::shared_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* self = from(hwnd);
  // WM_GETMINMAXINFO can arrive before WM_NCCREATE; with no object attached yet it gets the
  // default handling below.
  if (!self && msg == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (self) self->attach(hwnd);
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // No exception may cross into the system: the handler that failed stops,
  // the error is shown, and the program goes on.
  try {
    return self->dispatch(msg, wp, lp);
  } catch (const std::exception& e) {
    show_error(e.what());
  } catch (...) {
    show_error("Unknown error");
  }
  // After a failed handler the sender receives 0, whatever the message would normally return.
  return 0;
}

void set_message_watcher(MessageWatcher w, void* context) {
  watcher = w;
  watcher_context = context;
}

bool pump_messages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // PeekMessageW has taken WM_QUIT off the queue, so it is posted again with its exit code for
      // the outer loop; true tells the caller to stop pumping.
      PostQuitMessage(static_cast<int>(m.wParam));
      return true;
    }
    dispatch_one(m);
  }
  return false;
}

namespace {

// An event the workers set, waited for together with the thread's input.
class MessageWaiter final : public Waiter {
 public:
  // An auto-reset event: one wait consumes one wake, and a wake that comes before the wait is
  // kept. Several wakes before a wait count as one.
  MessageWaiter() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~MessageWaiter() override { CloseHandle(event_); }
  void wake() override { SetEvent(event_); }
  void wait(int timeout_ms) override {
    // A WM_QUIT is left for the loop that owns it; until then only the
    // workers are waited for.
    if (quitting_) {
      // A reposted WM_QUIT would end a wait for input at once, again and again, so this wait
      // ignores the queue.
      WaitForSingleObject(event_, static_cast<DWORD>(timeout_ms));
      return;
    }
    // MWMO_INPUTAVAILABLE also returns for input already seen but not removed, which would
    // otherwise sleep on in the queue. A timeout of -1 becomes INFINITE. The wait may end without
    // a wake, so the caller must test its condition again.
    MsgWaitForMultipleObjectsEx(1, &event_, static_cast<DWORD>(timeout_ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Also when the workers woke it: an event set for every row would keep
    // the input waiting. At most once a millisecond, as paced_pump.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pump_ < std::chrono::milliseconds(1)) return;
    quitting_ = pump_messages();
    last_pump_ = std::chrono::steady_clock::now();
  }

 private:
  HANDLE event_;
  bool quitting_ = false;
  std::chrono::steady_clock::time_point last_pump_{};
};

}  // namespace

std::unique_ptr<Waiter> message_waiter() { return std::make_unique<MessageWaiter>(); }

void fill_solid(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void frame_solid(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}

std::function<void()> paced_pump() {
  // The time lives in the returned function, so separately made pumps are paced separately. It
  // starts at the clock's epoch, which normally lets the first call pump.
  return [last = std::chrono::steady_clock::time_point{}]() mutable {
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(1)) return;
    pump_messages();
    // Read again after pumping, so a slow handler does not use up the pause before the next pump.
    last = std::chrono::steady_clock::now();
  };
}

int run_message_loop() {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) dispatch_one(m);
  return static_cast<int>(m.wParam);
}

void run_modal_loop(const bool& running) {
  MSG m;
  // Held by reference: a handler run by dispatch_one clears the flag, and the loop ends before
  // fetching another message. The flag must outlive this call.
  while (running) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      // Zero is WM_QUIT, passed on so that the outer loop ends too; -1 is an error and just leaves
      // this loop.
      if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    dispatch_one(m);
  }
}

std::wstring widen_utf8(std::string_view utf8) {
  std::u16string w = utf8_to_utf16(utf8);
  // wchar_t is 16 bits wide on Windows, so the code units carry over one for one, surrogate pairs
  // included.
  return std::wstring(w.begin(), w.end());
}

std::string narrow_to_utf8(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

std::wstring widen_ansi(std::string_view ansi) {
  if (ansi.empty()) return {};
  // The first call measures, the second converts. With an explicit length no terminator is
  // counted, and embedded zeros survive. A failed measurement gives an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(), n);
  return out;
}

std::string narrow_to_ansi(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

bool narrow_to_ansi_exactly(std::wstring_view wide, std::string& ansi) {
  ansi.clear();
  if (wide.empty()) return true;
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a character could turn into a mere lookalike without setting
  // lossy. If this measuring call fails or reports a loss, the result is false and ansi stays
  // empty.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  ansi.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      ansi.data(), n, nullptr, &lossy);
  return !lossy;
}

}  // namespace quorvex::ui
