#pragma once
// A long page's output can be held, once part of it is made, until what a
// test waits for has happened in the run's own message pump: however fast
// the machine makes the page, the run is still on it then.
#include <windows.h>

#include <atomic>
#include <functional>

#include "core/files.h"

namespace quorvex::gui_test {

class HeldWrites : public ForwardingFiles {
 public:
  explicit HeldWrites(Files& real) : ForwardingFiles(real), gui_thread_(GetCurrentThreadId()) {}
  ~HeldWrites() override { hold_until({}); }

  // seen is asked on the window's thread, from a timer, until it holds; the
  // output of a page waits there once after_bytes of it are made.
  void hold_until(std::function<bool()> seen, std::size_t after_bytes = 8u << 20) {
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    seen_ = std::move(seen);
    after_bytes_ = after_bytes;
    seen_in_time_ = false;
    open_ = !seen_;
    current_ = seen_ ? this : nullptr;
    if (seen_) timer_ = SetTimer(nullptr, 0, 5, look);
  }
  // What the test waited for was seen while the page was still written.
  bool seen_in_time() const { return seen_in_time_; }

  int write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override {
    return real_.write_new_file(path, [&](FileWriter& w) {
      Holding h{w, *this};
      fill(h);
    }, failed);
  }

 private:
  struct Holding : FileWriter {
    Holding(FileWriter& w, HeldWrites& f) : real(w), files(f) {}
    int write(std::string_view bytes) override {
      written += bytes.size();
      if (!held && written >= files.after_bytes_) {
        held = true;
        // The window's thread cannot wait here: the timer needs its pump.
        // Bounded, so that a broken build fails its test and does not hang.
        if (GetCurrentThreadId() != files.gui_thread_)
          for (int i = 0; i < 10000 && !files.open_; ++i) Sleep(1);
        if (files.open_) files.seen_in_time_ = true;
      }
      return real.write(bytes);
    }
    FileWriter& real;
    HeldWrites& files;
    std::size_t written = 0;
    bool held = false;
  };

  static void CALLBACK look(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ && current_->seen_ && !current_->open_ && current_->seen_()) current_->open_ = true;
  }

  static inline HeldWrites* current_ = nullptr;
  DWORD gui_thread_;
  UINT_PTR timer_ = 0;
  std::function<bool()> seen_;
  std::size_t after_bytes_ = 0;
  std::atomic<bool> open_{true};
  std::atomic<bool> seen_in_time_{false};
};

}  // namespace quorvex::gui_test
