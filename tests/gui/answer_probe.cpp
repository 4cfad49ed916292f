/*
 * Measures message delay by carrying the send time in the message itself. The poster thread splits
 * a performance count over WPARAM and LPARAM, and the window procedure, on the thread that built
 * the probe, subtracts it from the count on arrival.
 */
#include "answer_probe.h"

namespace quorvex::gui_test {
namespace {

constexpr UINT stamp_message = WM_APP + 7;
constexpr wchar_t class_name[] = L"QuorvexAnswerProbe";

long long counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

AnswerProbe::AnswerProbe() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  frequency_ = f.QuadPart;
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);  // fails harmlessly for the second probe
  window_ = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Started last, since the thread uses the window made above.
  poster_ = std::thread([this] {
    while (running_) {
      long long now = counter();
      PostMessageW(window_, stamp_message, static_cast<WPARAM>(now >> 32),
                   static_cast<LPARAM>(now & 0xFFFFFFFF));
      Sleep(2);
    }
  });
}

void AnswerProbe::stop() {
  running_ = false;
  if (poster_.joinable()) poster_.join();
}

AnswerProbe::~AnswerProbe() {
  // Joined first, so that nothing posts to a destroyed window.
  stop();
  DestroyWindow(window_);
}

LRESULT CALLBACK AnswerProbe::window_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* probe = reinterpret_cast<AnswerProbe*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // Messages sent during creation come before the user data is set.
  if (m != stamp_message || !probe) return DefWindowProcW(h, m, w, l);
  // The unsigned cast stops a low half such as 0x80000000 from sign-extending over the high one.
  long long sent = (static_cast<long long>(w) << 32) | static_cast<unsigned long>(l);
  // In microseconds: 25,000 ticks at 10,000,000 a second give 2,500.
  long long waited = (counter() - sent) * 1000000 / probe->frequency_;
  if (waited > probe->worst_us_) probe->worst_us_ = waited;
  if (waited > 50000 && probe->on_long_wait) probe->on_long_wait(static_cast<double>(waited) / 1000.0);
  ++probe->answered_;
  return 0;
}

}  // namespace quorvex::gui_test
