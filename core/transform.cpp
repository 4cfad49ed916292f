#include "core/transform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/pagetext.h"

namespace quorvex {
namespace {

constexpr std::string_view html_head = "<HTML>\r\n";
constexpr std::string_view html_tail = "</HTML>";
constexpr std::size_t wrapper_fixed = wrapper_head.size() + wrapper_tail.size();
static_assert(wrapper_fixed == 84);

// Bytes widened at a time, so a long page never needs a whole UTF-16 copy.
constexpr std::size_t widen_block = 1 << 16;
// Units handed to the encoder at a time: small enough to stay in L1.
constexpr std::size_t chunk_units = 2048;
// An ASCII gap shorter than this between two non-ASCII characters is widened
// with them: one conversion call instead of two.
constexpr std::size_t merge_gap = 16;

struct PieceSize {
  std::size_t units = 0;
  std::size_t escaped = 0;
};

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Waits on cv until done(), letting the window's messages run meanwhile.
template <class Done>
void wait_pumping(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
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

// Buffers that go round between the threads that escape the segments of a
// big page and the writer, so the page touches a fixed amount of memory.
class BufferPool {
 public:
  // Room for every buffer is kept from the start: a buffer given back on
  // the writer's thread must not need memory.
  BufferPool(std::size_t count, std::size_t size) : left_(count), size_(size) { free_.reserve(count); }
  // Waits for a buffer; null once closed.
  std::unique_ptr<char[]> take() {
    std::unique_lock<std::mutex> lock(m_);
    returned_.wait(lock, [&] { return closed_ || !free_.empty() || left_; });
    if (closed_) return nullptr;
    if (free_.empty()) {
      --left_;
      lock.unlock();
      return std::unique_ptr<char[]>(new char[size_]);
    }
    std::unique_ptr<char[]> b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void give(std::unique_ptr<char[]> b) {
    {
      std::lock_guard<std::mutex> lock(m_);
      free_.push_back(std::move(b));
    }
    returned_.notify_one();
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(m_);
      closed_ = true;
    }
    returned_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<char[]>> free_;
  std::size_t left_;  // buffers not made yet
  std::size_t size_;
  bool closed_ = false;
};

// Where the transform writes: one string reserved at its final size, or
// buffers of at most sink_buffer bytes that go to the sink as they fill.
// Once a buffer is full, a thread of its own hands the buffers to the sink
// while the next one is escaped, so writing a big page costs little beside
// escaping it; a page whose output fits one buffer goes out in one call on
// the caller's thread. The escape is written straight into the buffer.
class Out {
 public:
  explicit Out(std::string& text) : text_(&text) {}
  Out(const TextSink& sink, const Progress& progress) : sink_(&sink), pump_(progress.pump) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      closing_ = true;
      queue_.clear();
    }
    changed_.notify_all();
    writer_.join();
  }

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
      queue(Piece{nullptr, 0, s, nullptr});  // a plain part of the page, which outlives this
      return;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  // Room for up to n bytes (n at most sink_buffer) at the end of the text;
  // commit says how many were written there.
  char* room(std::size_t n) {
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
  void commit(std::size_t n) {
    if (text_) text_->append(scratch_.data(), n);
    else used_ += n;
  }
  // A buffer of a big page's escape, written behind what came before and
  // then given back to its pool.
  void hand(std::unique_ptr<char[]> bytes, std::size_t size, std::shared_ptr<BufferPool> pool) {
    if (used_) queue(take_buffer());
    // The pool bounds what waits: the caller need not wait for the writer.
    queue(Piece{std::move(bytes), size, {}, std::move(pool)}, false);
  }

  // Nothing waits to be written: the writer waits for more.
  bool starving() {
    std::lock_guard<std::mutex> lock(m_);
    return queue_.empty() && !writing_;
  }

  // Everything to the sink; rethrows the sink's error.
  void flush() {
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

 private:
  struct Piece {
    std::unique_ptr<char[]> owned;
    std::size_t size = 0;
    std::string_view view;  // when nothing is owned
    std::shared_ptr<BufferPool> pool;  // where owned goes once written
    std::string_view bytes() const { return owned ? std::string_view(owned.get(), size) : view; }
  };

  Piece take_buffer() {
    Piece p{std::move(buf_), used_, {}, nullptr};
    used_ = cap_ = 0;
    started_ = true;
    return p;
  }

  void queue(Piece p, bool wait_for_room = true) {
    started_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { write_pieces(); });
    {
      std::unique_lock<std::mutex> lock(m_);
      // Two pieces waiting at most: the memory stays a few buffers.
      if (wait_for_room) wait_pumping(lock, room_, pump_, [&] { return queue_.size() + writing_ < 2 || error_; });
      if (error_) std::rethrow_exception(error_);
      queue_.push_back(std::move(p));
    }
    changed_.notify_all();
  }


  // The piece being written is the writer's own, so that clearing the
  // queue never frees bytes under a write.
  void write_pieces() {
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
      // would end the program. Buffers go back even unwritten, so that the
      // threads waiting for one get on to the next hand, which reports the
      // error.
      if (piece.pool) piece.pool->give(std::move(piece.owned));
      {
        std::lock_guard<std::mutex> lock(m_);
        writing_ = false;
        if (failed) {
          error_ = failed;
          for (Piece& d : queue_)
            if (d.pool) d.pool->give(std::move(d.owned));
          queue_.clear();
        }
      }
      room_.notify_all();
      if (failed) return;
    }
  }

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

// Code pages whose bytes below 0x80 are characters of their own, widening to
// the same value, and never inside a character except as the second byte of a
// double-byte one. Then ASCII needs no conversion, and a piece may be cut in
// front of any ASCII byte that follows a whole character. GB18030 puts digits
// inside its four-byte characters and is not one of them.
bool ascii_transparent(const CodePage& cp) {
  switch (cp.id()) {
    case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254:
    case 1255: case 1256: case 1257: case 1258:
    case 28591: case cp_utf8: break;
    default: return false;
  }
  char ascii[128];
  for (int b = 0; b < 128; ++b) ascii[b] = static_cast<char>(b);
  std::u16string w;
  cp.widen(std::string_view(ascii, 128), w);
  if (w.size() != 128) return false;
  for (int b = 0; b < 128; ++b)
    if (w[b] != b || cp.is_lead_byte(static_cast<unsigned char>(b))) return false;
  return true;
}

// The lead bytes of a code page as a table: dense double-byte text asks for
// every other byte, and a call each time was a fifth of its escape.
struct LeadBytes {
  explicit LeadBytes(const CodePage& cp) : utf8(cp.id() == cp_utf8) {
    for (int b = 0; b < 256; ++b) lead[b] = cp.is_lead_byte(static_cast<unsigned char>(b));
  }
  bool operator()(unsigned char b) const { return lead[b]; }
  std::array<bool, 256> lead{};
  bool utf8;
};

// Length of the run at the front of s, which begins with a byte from 0x80 up:
// whole characters, with the short ASCII gaps between them, up to the first
// longer ASCII run. A byte below 0x80 is never a lead byte, so a character
// ends with it: the place behind it is a boundary, found without stepping
// through the characters in front. A run without a longer ASCII run goes on
// to such a place behind the block size; only one with none soon after is
// cut by stepping.
std::size_t non_ascii_run(std::string_view s, const CodePage& cp, const LeadBytes& lead) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  // A byte below 0x80 may be the second of a double-byte character: the cut
  // goes behind it. In UTF-8 it is ASCII, and the cut goes in front of it:
  // Windows drops ASCII that follows a sequence cut short at the end of what
  // it converts, but keeps it inside the text.
  const std::size_t behind = lead.utf8 ? 0 : 1;
  std::size_t gap = low_run_start(p, std::min(n, widen_block + merge_gap + 1), merge_gap + 1);
  if (gap == n) return n;
  if (gap < widen_block) return gap + behind;
  const std::size_t reach = std::min(n, 2 * widen_block);
  std::size_t low = widen_block + high_prefix(p + widen_block, reach - widen_block);
  if (low == n) return n;
  if (low < reach) return low + behind;
  if (lead.utf8) {
    std::size_t cut = cp.boundary_before(s, widen_block);
    return cut ? cut : widen_block;  // continuation bytes only: each is a character's error
  }
  std::size_t i = 0;
  while (i < widen_block) i += lead(p[i]) ? 2 : 1;
  return i;
}

// The next block of a piece that goes through the conversion whole.
std::size_t widen_block_size(std::string_view s, const CodePage& cp) {
  std::size_t n = cp.boundary_before(s, widen_block);
  return n ? n : std::min(s.size(), std::size_t{2});  // a lone lead byte at the end
}

// The pump gets a turn every widen_block bytes: the count of a big page takes
// as long as a good share of its escape.
PieceSize measure(std::string_view piece, const CodePage& cp, bool transparent,
                  const Progress& progress) {
  PieceSize s;
  std::u16string buf;
  std::size_t since_pump = 0;
  const LeadBytes lead(cp);
  while (!piece.empty()) {
    if (since_pump >= widen_block && progress.pump) {
      progress.pump();
      since_pump = 0;
    }
    if (transparent) {
      std::size_t a = ascii_prefix(bytes_of(piece), std::min(piece.size(), widen_block));
      s.units += a;
      s.escaped += 3 * a;
      since_pump += a;
      piece.remove_prefix(a);
      if (piece.empty()) break;
      if (a == widen_block) continue;
    }
    std::size_t n = transparent ? non_ascii_run(piece, cp, lead) : widen_block_size(piece, cp);
    buf.clear();
    cp.widen(piece.substr(0, n), buf);
    s.units += buf.size();
    s.escaped += escaped_length(buf);
    since_pump += n;
    piece.remove_prefix(n);
  }
  return s;
}

// Hands out the widened text of a piece in order, the same runs as measure.
class WideUnits {
 public:
  WideUnits(std::string_view piece, const CodePage& cp, bool transparent)
      : rest_(piece), cp_(cp), lead_(cp), transparent_(transparent) {}

  // Fills out with up to max units; fewer only at the end of the piece.
  std::size_t take(char16_t* out, std::size_t max) {
    std::size_t n = 0;
    while (n < max) {
      if (at_ < converted_.size()) {
        std::size_t k = std::min(max - n, converted_.size() - at_);
        std::memcpy(out + n, converted_.data() + at_, k * sizeof(char16_t));
        at_ += k;
        n += k;
        continue;
      }
      if (rest_.empty()) break;
      if (transparent_) {
        std::size_t a = widen_ascii(out + n, bytes_of(rest_), std::min(max - n, rest_.size()));
        rest_.remove_prefix(a);
        n += a;
        if (a || rest_.empty()) continue;
      }
      std::size_t len = transparent_ ? non_ascii_run(rest_, cp_, lead_) : widen_block_size(rest_, cp_);
      converted_.clear();
      at_ = 0;
      cp_.widen(rest_.substr(0, len), converted_);
      rest_.remove_prefix(len);
    }
    return n;
  }

 private:
  std::string_view rest_;
  const CodePage& cp_;
  const LeadBytes lead_;
  bool transparent_;
  std::u16string converted_;
  std::size_t at_ = 0;
};

// Appends the escape of the widened piece, with the progress of one escapestr
// call. out has room reserved for it: the output is written once, as it is
// made, so no pass over fresh memory comes before the first turn of the pump.
void append_escaped(Out& out, std::string_view piece, std::size_t units, const CodePage& cp,
                    bool transparent, const Progress& progress) {
  if (units && progress.set_max) progress.set_max(units);
  std::size_t step = progress.block ? progress.block : units;
  WideUnits source(piece, cp, transparent);
  // The buffers belong to this call: a run started from inside the pump
  // escapes with its own.
  std::u16string chunk(chunk_units, u'\0');
  for (std::size_t done = 0; done < units;) {
    std::size_t n = std::min(step, units - done);
    if (progress.set_position) progress.set_position(done + n);
    if (progress.pump) progress.pump();
    for (std::size_t left = n; left;) {
      std::size_t k = source.take(chunk.data(), std::min(left, chunk_units));
      if (k == 0) break;
      char* at = out.room(6 * k);
      char* end = escape_into(at, std::u16string_view(chunk.data(), k));
      out.commit(static_cast<std::size_t>(end - at));
      left -= k;
    }
    done += n;
  }
  if (progress.set_position) progress.set_position(0);
}

// Appends the wrapper around the escape of piece to out.
void append_wrapper(Out& out, std::string_view piece, const PieceSize& size,
                    const CodePage& cp, bool transparent, const Progress& progress) {
  out.append(wrapper_head);
  append_escaped(out, piece, size.units, cp, transparent, progress);
  out.append(wrapper_tail);
}

// The first position from `from` at which text holds pattern (given in small
// letters) with its ASCII capitals made small, or npos. Goes through a small
// lowered window, so no copy of the page is made.
std::size_t find_lowered(std::string_view text, std::string_view pattern, std::size_t from) {
  constexpr std::size_t window = 1 << 14;
  char low[window + 32];
  const std::size_t overlap = pattern.size() - 1;
  while (from < text.size() && text.size() - from >= pattern.size()) {
    std::size_t n = std::min(text.size() - from, window + overlap);
    for (std::size_t i = 0; i < n; ++i) {
      char c = text[from + i];
      low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    }
    std::size_t hit = std::string_view(low, n).find(pattern);
    if (hit != std::string_view::npos) return from + hit;
    if (n < window + overlap) break;
    from += window;
  }
  return std::string_view::npos;
}

int whole_page(std::string_view page, const CodePage& cp, const Progress& progress,
               std::string_view lead, Out& out) {
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(page, cp, transparent, progress);
  std::string_view doctype = leading_doctype(page);
  std::size_t before = doctype.empty() ? 0 : doctype.size() + 2;
  out.reserve(lead.size() + before + html_head.size() + wrapper_fixed + size.escaped +
              html_tail.size());
  out.append(lead);
  if (!doctype.empty()) {
    out.append(doctype);
    out.append("\r\n");
  }
  out.append(html_head);
  append_wrapper(out, page, size, cp, transparent, progress);
  out.append(html_tail);
  return 1;
}

// A big page cut into segments ----------------------------------------

// Bytes that are a character of their own in every code page that
// ascii_transparent takes (never the second byte of a double-byte one) and
// that the page text keeps as they are.
bool own_character(unsigned char b) { return b < 0x40 && b != '\r' && b != 0x1A; }

// Between at - 1 and at the page text is cut between two characters: the
// two bytes in front are characters of their own, the one behind is ASCII.
bool cut_here(const unsigned char* p, std::size_t at) {
  return own_character(p[at - 2]) && own_character(p[at - 1]) && p[at] < 0x80 && p[at] != '\r';
}

// Threads that escape the segments of one page at most. They start few and
// more join while the writer waits for them: the escape of ASCII keeps up
// with the writer on two, and more only slowed the writer (a 48 MB page took
// a tenth longer on four), while Chinese text needs several.
unsigned segment_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n > 1 ? n - 1 : 1u, 1u, 8u);
}

// The page text of a segment's bytes: the first segment has the CR LF in
// front of the first line.
std::string_view segment_text(bool first, std::string_view bytes, char* scratch, std::size_t room) {
  char* out = scratch;
  if (first) {
    std::memcpy(out, "\r\n", 2);
    out += 2;
  }
  out = page_text_lines(out, bytes, room - static_cast<std::size_t>(out - scratch));
  return std::string_view(scratch, static_cast<std::size_t>(out - scratch));
}

int body_only(std::string_view page, const CodePage& cp, const Progress& progress,
              std::string_view lead, Out& out) {
  std::size_t s = find_lowered(page, "<body", 0);
  // An end tag in front of the start tag is ordinary text: the span ends at
  // the first end tag behind the start.
  std::size_t e = s == std::string_view::npos ? s : find_lowered(page, "</body>", s);
  if (s == std::string_view::npos || e == std::string_view::npos) {
    out.reserve(lead.size() + page.size());
    out.append(lead);
    out.append(page);
    return 0;
  }
  std::string_view span = page.substr(s, e + 7 - s);
  std::string_view tail = page.substr(e + 7);
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(span, cp, transparent, progress);
  out.reserve(lead.size() + s + 2 + wrapper_fixed + size.escaped + tail.size());
  out.append(lead);
  out.append(page.substr(0, s));
  out.append("\r\n");
  append_wrapper(out, span, size, cp, transparent, progress);
  out.append(tail);
  return 1;
}

int script_only(std::string_view page, const CodePage& cp, const Progress& progress,
                std::string_view lead, Out& out, std::size_t& written) {
  int pieces = 0;
  out.append(lead);
  written = lead.size();
  auto put = [&](std::string_view s) {
    out.append(s);
    written += s.size();
  };
  bool transparent = ascii_transparent(cp);
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t rest = 0;  // R is page[rest..]
  // A position found earlier still is the first one while it lies in R.
  std::size_t s = 0, q = 0;
  bool s_known = false, q_known = false;
  for (;;) {
    if (!s_known || s < rest) s = find_lowered(page, "<script language=", rest);
    s_known = true;
    if (s == npos) break;
    std::size_t e = find_lowered(page, "</script>", rest);
    if (e == npos) break;  // no end tag left: the rest stays as it is
    // "script language=" stands at s + 1 at the latest.
    if (!q_known || q < rest) q = find_lowered(page.substr(0, s + 17), "script language=", rest);
    q_known = true;
    if (e > q && e > s) {
      put(page.substr(rest, s - rest));
      std::string_view block = page.substr(s, e + 9 - s);
      PieceSize size = measure(block, cp, transparent, progress);
      out.reserve(written + wrapper_fixed + size.escaped + (page.size() - e - 9));
      put(wrapper_head);
      append_escaped(out, block, size.units, cp, transparent, progress);
      written += size.escaped;
      put(wrapper_tail);
      ++pieces;
    } else {
      // The first end tag closes something else: keep everything through it.
      put(page.substr(rest, e + 9 - rest));
    }
    rest = e + 9;
  }
  put(page.substr(rest));
  return pieces;
}

int transform(std::string_view page, Mode mode, const CodePage& cp, const Progress& progress,
              std::string_view lead, Out& out) {
  std::size_t written = 0;
  switch (mode) {
    case Mode::whole_page: return whole_page(page, cp, progress, lead, out);
    case Mode::body_only: return body_only(page, cp, progress, lead, out);
    case Mode::script_only: return script_only(page, cp, progress, lead, out, written);
  }
  return 0;
}

bool html_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_lowered(std::string_view text, std::size_t at, std::string_view pattern) {
  return text.size() - at >= pattern.size() &&
         find_lowered(text.substr(at, pattern.size()), pattern, 0) == 0;
}

}  // namespace

std::string_view leading_doctype(std::string_view page, bool* needs_more) {
  constexpr std::size_t npos = std::string_view::npos;
  if (needs_more) *needs_more = false;
  auto more = [&] {
    if (needs_more) *needs_more = true;
    return std::string_view{};
  };
  std::size_t at = 0;
  for (;;) {
    while (at < page.size() && html_blank(page[at])) ++at;
    if (at == page.size()) return more();
    // A start cut short by the end of the text may still be one.
    for (std::string_view start : {std::string_view("<!--"), std::string_view("<?xml"),
                                   std::string_view("<!doctype")})
      if (page.size() - at < start.size() && starts_lowered(page, at, start.substr(0, page.size() - at)))
        return more();
    std::size_t end = npos;
    if (starts_lowered(page, at, "<!--")) {
      // "<!-->" and "<!--->" end the comment as a browser reads them.
      end = page.find("-->", at + 2);
      if (end != npos) end += 3;
    } else if (starts_lowered(page, at, "<?xml")) {
      end = page.find('>', at);
      if (end != npos) end += 1;
    } else if (starts_lowered(page, at, "<!doctype")) {
      end = page.find('>', at);
      return end == npos ? more() : page.substr(at, end + 1 - at);
    } else {
      return {};
    }
    if (end == npos) return more();
    at = end;
  }
}

Mode mode_of(bool script_only, bool body_only) {
  if (body_only) return Mode::body_only;
  return script_only ? Mode::script_only : Mode::whole_page;
}

Encrypted encrypt_page(std::string_view page, Mode mode, const CodePage& cp,
                       const Progress& progress, std::string_view lead) {
  Encrypted r;
  Out out(r.text);
  r.pieces = transform(page, mode, cp, progress, lead, out);
  return r;
}

int encrypt_page_to(std::string_view page, Mode mode, const CodePage& cp, const Progress& progress,
                    std::string_view lead, const TextSink& sink) {
  Out out(sink, progress);
  int pieces = transform(page, mode, cp, progress, lead, out);
  out.flush();
  return pieces;
}

bool cut_into_segments(std::string_view file, const CodePage& cp, FileSegments& out,
                       std::size_t segment) {
  out = FileSegments{};
  if (segment < 16 || file.size() / 4 < segment || !ascii_transparent(cp)) return false;
  const unsigned char* p = bytes_of(file);
  std::vector<std::size_t> ends;
  // The first segment is a short one, so that the first write comes soon.
  for (std::size_t at = segment / 4; at + segment / 2 < file.size(); at += segment) {
    const std::size_t stop = std::min(file.size() - 1, at + segment / 4);
    while (at < stop && !cut_here(p, at)) ++at;
    if (at == stop) return false;  // a long stretch without a place to cut
    ends.push_back(at);
  }
  ends.push_back(file.size());
  // The first segment tells the doctype; one that holds a Ctrl-Z, or whose
  // doctype lies behind it, goes the ordinary way.
  if (std::memchr(file.data(), 0x1A, ends[0]) || (p[ends[0]] == 0x1A && p[ends[0] - 1] == '\n')) return false;
  std::vector<char> scratch(2 * ends[0] + 64);
  out.file = file;
  std::string_view first = segment_text(true, file.substr(0, ends[0]), scratch.data(), scratch.size());
  bool needs_more = false;
  std::string_view doctype = leading_doctype(first, &needs_more);
  if (needs_more) return false;
  out.doctype = std::string(doctype);
  out.ends = std::move(ends);
  return true;
}

int encrypt_segments_to(const FileSegments& s, const CodePage& cp, const Progress& progress,
                        std::string_view lead, const TextSink& sink) {
  const std::size_t n = s.ends.size();
  auto begin_of = [&](std::size_t k) { return k ? s.ends[k - 1] : std::size_t{0}; };
  std::size_t longest = 0;
  for (std::size_t k = 0; k < n; ++k) longest = std::max(longest, s.ends[k] - begin_of(k));
  // A segment's text is at most twice its bytes (and the first line's
  // CR LF), each of its units six bytes at most.
  const std::size_t room = 2 * longest + 64;
  const std::size_t most = 6 * room;

  Out out(sink, progress);
  out.append(lead);
  if (!s.doctype.empty()) {
    out.append(s.doctype);
    out.append("\r\n");
  }
  out.append(html_head);
  out.append(wrapper_head);
  // The bar counts the page's bytes: its units are known only at the end.
  if (progress.set_max) progress.set_max(s.file.size());

  const std::size_t threads = std::min<std::size_t>(segment_threads(), n);
  auto pool = std::make_shared<BufferPool>(2 * threads + 2, most);
  constexpr std::size_t first_threads = 2;
  struct Escaped {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool ready = false;
    bool ends_text = false;  // no text comes behind it
  };
  std::vector<Escaped> escaped(n);
  std::mutex m;
  std::condition_variable ready;
  std::mutex claims;
  std::size_t next = 0;
  std::exception_ptr error;
  auto work = [&] {
    try {
      std::unique_ptr<char[]> scratch(new char[room]);
      // A segment's bytes with the one in front and the one behind.
      std::unique_ptr<char[]> bytes(new char[longest + 2]);
      std::u16string chunk(chunk_units, u'\0');
      for (;;) {
        // Buffers go to segments in order, so the segment the writer
        // waits for never waits for a buffer held by a later one.
        std::unique_ptr<char[]> buf;
        std::size_t k;
        {
          std::lock_guard<std::mutex> lock(claims);
          if (next == n) return;
          buf = pool->take();
          if (!buf) return;
          k = next++;
        }
        // The bytes come through read where it is given: a page that
        // another program cuts short meanwhile then fails as a read does,
        // where a look into a mapping of it would end the program.
        const std::size_t begin = begin_of(k);
        const std::size_t from = begin ? begin - 1 : 0;
        const std::size_t to = std::min(s.file.size(), s.ends[k] + 1);
        if (s.read) s.read(from, bytes.get(), to - from);
        else std::memcpy(bytes.get(), s.file.data() + from, to - from);
        auto byte = [&](std::size_t i) { return bytes[i - from]; };  // i: a place in the file
        // The text ends at the first Ctrl-Z at a line start, or with the
        // file; the line feed in front of that end is none of it.
        std::size_t end = s.ends[k];
        bool ends_text = end == s.file.size() || (byte(end) == 0x1A && byte(end - 1) == '\n');
        for (std::size_t at = begin; at < end;) {
          const void* z = std::memchr(bytes.get() + (at - from), 0x1A, end - at);
          if (!z) break;
          at = from + static_cast<std::size_t>(static_cast<const char*>(z) - bytes.get());
          if (at == 0 || byte(at - 1) == '\n') {
            end = at;
            ends_text = true;
            break;
          }
          ++at;
        }
        if (ends_text && end > begin && byte(end - 1) == '\n') --end;
        const std::string_view text(bytes.get() + (begin - from), end - begin);
        WideUnits source(segment_text(k == 0, text, scratch.get(), room), cp, true);
        char* at = buf.get();
        for (;;) {
          std::size_t got = source.take(chunk.data(), chunk_units);
          if (got == 0) break;
          at = escape_into(at, std::u16string_view(chunk.data(), got));
        }
        const std::size_t size = static_cast<std::size_t>(at - buf.get());
        std::lock_guard<std::mutex> lock(m);
        escaped[k] = Escaped{std::move(buf), size, true, ends_text};
        ready.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      if (!error) error = std::current_exception();
      ready.notify_all();
    }
  };
  std::vector<std::thread> workers;
  struct Join {
    std::vector<std::thread>& threads;
    BufferPool& pool;
    ~Join() {
      pool.close();
      for (std::thread& t : threads) t.join();
    }
  } join{workers, *pool};
  for (std::size_t t = 0; t < std::min(threads, first_threads); ++t) workers.emplace_back(work);

  for (std::size_t k = 0; k < n; ++k) {
    std::unique_lock<std::mutex> lock(m);
    // The writer has caught up with the escape: one more thread.
    if (!escaped[k].ready && k >= first_threads && workers.size() < threads && out.starving())
      workers.emplace_back(work);
    wait_pumping(lock, ready, progress.pump, [&] { return escaped[k].ready || error; });
    if (error) std::rethrow_exception(error);
    Escaped e = std::move(escaped[k]);
    lock.unlock();
    out.hand(std::move(e.bytes), e.size, pool);
    if (progress.set_position) progress.set_position(s.ends[k]);
    if (progress.pump) progress.pump();
    if (e.ends_text) break;
  }
  out.append(wrapper_tail);
  out.append(html_tail);
  if (progress.set_position) progress.set_position(0);
  out.flush();
  return 1;
}

}  // namespace quorvex
