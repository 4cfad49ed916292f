#include "core/page_output.h"

namespace quorvex {

PageOutput::~PageOutput() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    closing_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  writer_.join();
}

void PageOutput::flush() {
  if (!sink_) return;
  if (!writer_.joinable()) {
    if (used_) (*sink_)(std::string_view(buf_.get(), used_));
    used_ = 0;
    return;
  }
  if (used_) queue(take_buffer());
  {
    std::unique_lock<std::mutex> lock(m_);
    // The window's messages go on while the writer finishes.
    wait_pumping(lock, room_, pump_, [&] { return (queue_.empty() && !writing_) || error_; });
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (error_) std::rethrow_exception(error_);
}

PageOutput::Piece PageOutput::take_buffer() {
  Piece p{std::move(buf_), used_, {}};
  used_ = cap_ = 0;
  started_ = true;
  return p;
}

void PageOutput::queue(Piece p) {
  started_ = true;
  if (!writer_.joinable()) writer_ = std::thread([this] { write_pieces(); });
  {
    std::unique_lock<std::mutex> lock(m_);
    // Two pieces waiting at most: the memory stays a few buffers.
    wait_pumping(lock, room_, pump_, [&] { return queue_.size() + writing_ < 2 || error_; });
    if (error_) std::rethrow_exception(error_);
    queue_.push_back(std::move(p));
  }
  changed_.notify_all();
}

void PageOutput::write_pieces() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock<std::mutex> lock(m_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
    }
    std::exception_ptr failed;
    try {
      (*sink_)(piece.bytes());
    } catch (...) {
      failed = std::current_exception();
    }
    // Nothing here may allocate: the memory running out on this thread
    // would end the program.
    {
      std::lock_guard<std::mutex> lock(m_);
      writing_ = false;
      if (failed) {
        error_ = failed;
        queue_.clear();
      }
    }
    room_.notify_all();
    if (failed) return;
  }
}

char* PageOutput::room(std::size_t n) {
  if (text_) {
    if (scratch_.size() < n) scratch_.resize(n);
    return scratch_.data();
  }
  if (used_ + n > cap_ && buf_) {
    if (started_ || cap_ == sink_buffer) {
      queue(take_buffer());
    } else {
      // The first buffer is as big as the output promised to be; the
      // room asked for the escape's longest form may pass that.
      std::size_t grown = std::min(sink_buffer, std::max(2 * cap_, used_ + n));
      std::unique_ptr<char[]> more(new char[grown]);
      std::memcpy(more.get(), buf_.get(), used_);
      buf_ = std::move(more);
      cap_ = grown;
    }
  }
  if (!buf_) {
    cap_ = started_ ? sink_buffer : std::clamp(hint_, std::max(n, std::size_t{1} << 12), sink_buffer);
    buf_.reset(new char[cap_]);
  }
  return buf_.get() + used_;
}

}  // namespace quorvex
