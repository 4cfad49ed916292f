#pragma once
// Where the transform writes a page: one string, or buffers that a thread of
// their own hands to the sink while the next part is escaped.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/escape.h"
#include "core/transform.h"

namespace quorvex {

// Waits on cv until done(), letting the window's messages run meanwhile.
template <class Done>
inline void wait_pumping(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  const std::function<void()>& pump, Done done) {
  while (!done()) {
    if (!pump) {
      cv.wait(lock);
      continue;
    }
    lock.unlock();
    pump();
    lock.lock();
    if (!done()) cv.wait_for(lock, std::chrono::milliseconds(1));
  }
}

// Where the transform writes: one string reserved at its final size, or
// buffers of at most sink_buffer bytes that go to the sink as they fill.
// Once a buffer is full, a thread of its own hands the buffers to the sink
// while the next one is escaped, so writing a big page costs little beside
// escaping it; a page whose output fits one buffer goes out in one call on
// the caller's thread. The escape is written straight into the buffer.
class PageOutput {
 public:
  explicit PageOutput(std::string& text) : text_(&text) {}
  PageOutput(const TextSink& sink, const Progress& progress) : sink_(&sink), pump_(progress.pump) {}
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;
  ~PageOutput();

  // The expected size of the output, so a small page gets a small buffer.
  void reserve(std::size_t n) {
    if (text_) text_->reserve(n);
    else hint_ = std::max(hint_, n);
  }
  void append(std::string_view s) {
    if (text_) {
      text_->append(s);
      return;
    }
    if (s.size() >= sink_buffer) {
      if (used_) queue(take_buffer());
      queue(Piece{nullptr, 0, s});  // a plain part of the page, which outlives this
      return;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  // Room for up to n bytes (n at most sink_buffer) at the end of the text;
  // commit says how many were written there.
  char* room(std::size_t n);
  void commit(std::size_t n) {
    if (text_) text_->append(scratch_.data(), n);
    else used_ += n;
  }
  // Everything to the sink; rethrows the sink's error.
  void flush();

 private:
  struct Piece {
    std::unique_ptr<char[]> owned;
    std::size_t size = 0;
    std::string_view view;  // when nothing is owned
    std::string_view bytes() const { return owned ? std::string_view(owned.get(), size) : view; }
  };

  Piece take_buffer();
  void queue(Piece p);

  // The piece being written is the writer's own, so that clearing the
  // queue never frees bytes under a write.
  void write_pieces();

  std::string* text_ = nullptr;
  std::string scratch_;  // the escape's room when the text is one string
  const TextSink* sink_ = nullptr;
  std::function<void()> pump_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0, cap_ = 0, hint_ = 0;
  bool started_ = false;  // a buffer has gone out: the rest come full size
  std::thread writer_;
  std::mutex m_;
  std::condition_variable changed_, room_;
  std::deque<Piece> queue_;
  bool writing_ = false;  // the writer has a piece of its own under way
  bool closing_ = false;
  std::exception_ptr error_;
};

}  // namespace quorvex
