#pragma once
// How soon the GUI thread answers, for the benchmarks: while a probe lives, a
// thread posts a time-stamped message every 2 ms to a window of this thread,
// which keeps the worst wait. The GUI thread must go on taking its messages.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quorvex::gui_test {

inline double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

class AnswerProbe {
 public:
  AnswerProbe();
  ~AnswerProbe();
  AnswerProbe(const AnswerProbe&) = delete;
  AnswerProbe& operator=(const AnswerProbe&) = delete;

  // Posts no more; the stamps already queued still count once the thread
  // takes its messages.
  void stop();
  double worst_ms() const { return static_cast<double>(worst_us_) / 1000.0; }
  long long answered() const { return answered_; }
  // Told on the GUI thread of every wait over 50 ms, in ms.
  std::function<void(double)> on_long_wait;

 private:
  static LRESULT CALLBACK window_proc(HWND h, UINT m, WPARAM w, LPARAM l);
  HWND window_ = nullptr;
  long long frequency_ = 1;
  std::atomic<long long> worst_us_{0};
  std::atomic<long long> answered_{0};
  std::atomic<bool> running_{true};
  std::thread poster_;
};

}  // namespace quorvex::gui_test
