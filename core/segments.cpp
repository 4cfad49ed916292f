// A big whole page made a segment at a time on several threads while the
// output is written.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "core/page_output.h"
#include "core/pagetext.h"
#include "core/transform.h"
#include "core/widening.h"

namespace quorvex {
namespace {

// Bytes that are a character of their own in every code page that
// ascii_transparent takes (never the second byte of a double-byte one) and
// that the page text keeps as they are.
bool own_character(unsigned char b) { return b < 0x40 && b != '\r' && b != 0x1A; }

// Between at - 1 and at the page text is cut between two characters: the
// two bytes in front are characters of their own, the one behind is ASCII.
bool cut_here(const unsigned char* p, std::size_t at) {
  return own_character(p[at - 2]) && own_character(p[at - 1]) && p[at] < 0x80 && p[at] != '\r';
}

// Threads that escape the segments of one page at most. Two start, and as
// many work as keep the writing going (Pace): ASCII needs two, Chinese text
// three. More only slowed the writing: a 48 MB page took a third longer on
// three than on two, each thread's escape waiting longer for its turn and
// going out of its processor's cache meanwhile.
unsigned segment_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n > 1 ? n - 1 : 1u, 1u, 8u);
}
constexpr std::size_t first_threads = 2;

// How long segments take to escape and to write, lately, and from that
// whether a thread more or less would keep the writing going: a thread
// escapes its segment while the others write theirs, so as many threads as
// an escape and a write take writes. A thread more joins once half a
// thread is missing, and one goes once three quarters of one are too many,
// so that a pace between two counts does not start and end threads in turn.
class Pace {
 public:
  using clock = std::chrono::steady_clock;
  // Of a segment of `bytes` bytes: the first is a short one.
  void escaped(clock::duration d, std::size_t bytes) { escape_ = mix(escape_, per_mb(d, bytes)); }
  void written(clock::duration d, std::size_t bytes) { write_ = mix(write_, per_mb(d, bytes)); }
  // +1 for a thread more, -1 for one less, 0 as it is.
  int change(std::size_t threads) const {
    const auto w = write_.count(), both = escape_.count() + w;
    const auto t = static_cast<clock::rep>(threads);
    if (w <= 0) return 0;
    if (2 * both > (2 * t + 1) * w) return 1;
    if (threads > first_threads && 4 * both < (4 * t - 3) * w) return -1;
    return 0;
  }

 private:
  static clock::duration mix(clock::duration avg, clock::duration d) {
    return avg.count() ? (3 * avg + d) / 4 : d;
  }
  static clock::duration per_mb(clock::duration d, std::size_t bytes) {
    return d * static_cast<clock::rep>(1 << 20) / static_cast<clock::rep>(std::max<std::size_t>(bytes, 1));
  }
  clock::duration escape_{0}, write_{0};
};

// Whose turn it is to hand a segment to the sink. Each thread writes the
// segment it escaped itself, while the escape is still in its processor's
// cache: from there the system copies it half again as fast as from memory,
// as a writer thread of its own would have it. The thread next in line
// spins for a while, so that the writing goes on without a wake-up; the
// others sleep until they are next in line, and the thread that finishes a
// write wakes the one behind the next, which has the time of a write to get
// going.
class Turns {
 public:
  explicit Turns(std::size_t threads) : sleeps_(new Sleep[threads]), threads_(threads) {}
  std::size_t written() const { return written_.load(); }
  // Waits until segment k, of thread me, may go to the sink: false once
  // stopped.
  bool wait(std::size_t me, std::size_t k) {
    bool spun = false;
    for (;;) {
      const std::size_t w = written_.load();
      // A stop made before the last write counts: nothing goes behind it.
      if (w == k) return !stopped_.load();
      if (stopped_.load()) return false;
      if (w + 1 == k && !spun) {
        for (int i = 0; i < spins && written_.load(std::memory_order_relaxed) != k && !stopped_.load(); ++i)
          pause();
        spun = true;
        continue;
      }
      // Up again when next in line, or, once spun out, at the turn.
      std::unique_lock<std::mutex> lock(m_);
      Sleep& me_asleep = sleeps_[me];
      me_asleep.until = spun ? k : k - 1;
      ++sleepers_;
      me_asleep.cv.wait(lock, [&] { return stopped_.load() || written_.load() >= me_asleep.until; });
      --sleepers_;
      me_asleep.until = none;
    }
  }
  // Segment k is through the sink.
  void written(std::size_t k) {
    written_.store(k + 1);
    if (sleepers_.load() == 0) return;
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t t = 0; t < threads_; ++t)
      if (sleeps_[t].until <= k + 1) sleeps_[t].cv.notify_one();
  }
  void stop() {
    stopped_.store(true);
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t t = 0; t < threads_; ++t) sleeps_[t].cv.notify_one();
  }

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  // About a write of a segment's escape.
  static constexpr int spins = 4000;
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }
  struct Sleep {
    std::condition_variable cv;
    std::size_t until = none;
  };
  std::atomic<std::size_t> written_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> sleepers_{0};
  std::mutex m_;
  std::unique_ptr<Sleep[]> sleeps_;
  std::size_t threads_;
};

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

constexpr std::size_t no_place = static_cast<std::size_t>(-1);

// Where the segment behind one that ends at `from` ends (the first: from
// 0): a place to cut near a segment on, or the file's end for the last;
// no_place for a long stretch without one. p[i - p_from] is byte i; only
// the bytes from cut_start up to bytes_for are looked at, and none when
// the file ends before cut_start + 2 + segment / 2.
std::size_t cut_start(std::size_t from, std::size_t segment) {
  return (from ? from + segment : segment / 4) - 2;  // the first segment is a short one
}
std::size_t bytes_for(std::size_t size, std::size_t from, std::size_t segment) {
  return std::min(size, cut_start(from, segment) + 2 + segment / 4 + 1);
}
std::size_t next_end(const unsigned char* p, std::size_t p_from, std::size_t size, std::size_t from,
                     std::size_t segment) {
  std::size_t at = cut_start(from, segment) + 2;
  if (at + segment / 2 >= size) return size;
  const std::size_t stop = std::min(size - 1, at + segment / 4);
  while (at < stop && !cut_here(p, at - p_from)) ++at;
  return at == stop ? no_place : at;
}

// The first segment's end, or every end when all the bytes are at p (else
// p holds those in front of bytes_for(size, 0, segment)), and the doctype.
bool cut_first(const unsigned char* p, std::size_t size, std::size_t segment, bool all, FileSegments& out) {
  std::vector<std::size_t> ends;
  do {
    const std::size_t from = ends.empty() ? 0 : ends.back();
    const std::size_t end = next_end(p, 0, size, from, segment);
    if (end == no_place) return false;
    ends.push_back(end);
  } while (all && ends.back() != size);
  // The first segment tells the doctype; one that holds a Ctrl-Z, or whose
  // doctype lies behind it, goes the ordinary way.
  const char* const text = reinterpret_cast<const char*>(p);
  if (std::memchr(text, 0x1A, ends[0]) || (p[ends[0]] == 0x1A && p[ends[0] - 1] == '\n')) return false;
  std::vector<char> scratch(2 * ends[0] + 64);
  std::string_view first = segment_text(true, std::string_view(text, ends[0]), scratch.data(), scratch.size());
  bool needs_more = false;
  std::string_view doctype = leading_doctype(first, &needs_more);
  if (needs_more) return false;
  out.doctype = std::string(doctype);
  out.ends = std::move(ends);
  out.size = size;
  out.segment = segment;
  return true;
}

bool can_cut(std::size_t size, const CodePage& cp, std::size_t segment) {
  return segment >= 16 && size / 4 >= segment && ascii_transparent(cp);
}

}  // namespace

bool cut_into_segments(std::string_view file, const CodePage& cp, FileSegments& out,
                       std::size_t segment, std::function<void(std::size_t)> await) {
  out = FileSegments{};
  if (!can_cut(file.size(), cp, segment)) return false;
  // Arriving bytes: the first segment only, the others as the bytes come.
  if (await) await(bytes_for(file.size(), 0, segment));
  if (!cut_first(bytes_of(file), file.size(), segment, !await, out)) {
    out = FileSegments{};
    return false;
  }
  out.file = file;
  out.await = std::move(await);
  return true;
}

bool cut_into_segments(std::size_t size, std::function<void(std::size_t, std::size_t, char*)> read,
                       const CodePage& cp, FileSegments& out, std::size_t segment) {
  out = FileSegments{};
  if (!can_cut(size, cp, segment)) return false;
  std::string head(bytes_for(size, 0, segment), '\0');
  read(0, head.size(), head.data());
  if (!cut_first(bytes_of(head), size, segment, false, out)) {
    out = FileSegments{};
    return false;
  }
  out.read = std::move(read);
  return true;
}

int encrypt_segments_to(const FileSegments& s, const CodePage& cp, const Progress& progress,
                        std::string_view lead, const TextSink& sink) {
  const std::size_t size = s.size;
  // The segments' ends, those known first; bytes that arrive or are read
  // tell the others as they come, one after another, to the thread that
  // takes the segment. Each is written once, before its segment is taken up.
  const bool later = s.await || s.read;
  const std::size_t most_segments = later ? size / s.segment + 2 : s.ends.size();
  std::unique_ptr<std::size_t[]> ends(new std::size_t[most_segments]);
  std::copy(s.ends.begin(), s.ends.end(), ends.get());
  std::size_t known = s.ends.size();  // under cuts
  std::mutex cuts;
  auto begin_of = [&](std::size_t k) { return k ? ends[k - 1] : std::size_t{0}; };
  std::size_t longest = 0;
  for (std::size_t k = 0; k < s.ends.size(); ++k) longest = std::max(longest, s.ends[k] - begin_of(k));
  // Behind the first, a segment is a segment and a quarter long at most,
  // the last one and a half.
  if (later) longest = std::max(longest, s.segment + s.segment / 2);
  const std::size_t n = later ? most_segments : s.ends.size();
  // Six bytes a byte at most: a line feed's CR LF, a unit from each byte
  // (or two bytes) in its long form; and the first line's CR LF.
  const std::size_t most = 6 * longest + 6 + escape_lines_spare;

  // What comes in front of the first segment and behind the last.
  std::string head;
  {
    PageOutput out(head);
    out.append(whole_page_front(lead, s.doctype, s.declaration));
    out.append(wrapper_head);
  }
  const std::string tail = std::string(wrapper_tail) + std::string(html_tail);
  // The bar counts the page's bytes: its units are known only at the end.
  if (progress.set_max) progress.set_max(size);

  const std::size_t threads = std::min<std::size_t>(segment_threads(), later ? size / s.segment + 1 : n);
  Turns turns(threads);
  std::mutex m;
  std::condition_variable over_cv;
  bool over = false;  // the text is through the sink, or the work stopped
  std::exception_ptr error;
  std::size_t next = 0;        // the segment to claim next
  std::size_t last = n;        // the segment that ends the text, once known
  std::vector<std::thread> workers;
  std::size_t active = 0;  // threads that have not gone
  // The places in turns of threads that may start; the threads started.
  std::vector<std::size_t> free_seats;
  for (std::size_t t = threads; t-- > 0;) free_seats.push_back(t);
  Pace pace;
  bool stopping = false;
  // What a thread works with stays with its seat for the next thread that
  // takes it: fresh memory costs a fault for every page.
  struct Seat {
    std::unique_ptr<PageTextEscaper> escaper;
    std::unique_ptr<char[]> buf;    // a segment's escape
    std::unique_ptr<char[]> bytes;  // a segment's bytes, when they are read
  };
  std::unique_ptr<Seat[]> seats(new Seat[threads]);
  // The bytes a place to cut is looked for in, when they are read; under cuts.
  std::unique_ptr<char[]> cut_room(s.read ? new char[s.segment / 4 + 8] : nullptr);
  std::function<void(std::size_t)> work = [&](std::size_t me) {
    try {
      Seat& seat = seats[me];
      if (!seat.escaper) {
        seat.escaper = std::make_unique<PageTextEscaper>(cp, longest);
        seat.buf.reset(new char[most]);
        if (s.read) seat.bytes.reset(new char[longest + 2]);
      }
      PageTextEscaper& escaper = *seat.escaper;
      char* const buf = seat.buf.get();
      for (;;) {
        std::size_t k;
        {
          std::lock_guard<std::mutex> lock(m);
          if (next >= last || stopping) return;
          k = next++;
        }
        if (later) {
          std::lock_guard<std::mutex> lock(cuts);
          for (; known <= k; ++known) {
            const std::size_t from = ends[known - 1];
            if (from == size) break;  // the segment in front was the last
            if (known == most_segments) throw NoPlaceToCut();
            const std::size_t look = cut_start(from, s.segment), to = bytes_for(size, from, s.segment);
            if (s.read && look < to) s.read(look, to, cut_room.get());
            if (s.await) s.await(to);
            ends[known] = s.read ? next_end(reinterpret_cast<const unsigned char*>(cut_room.get()), look, size, from, s.segment)
                                 : next_end(bytes_of(s.file), 0, size, from, s.segment);
            if (ends[known] == no_place) throw NoPlaceToCut();
          }
          if (known <= k) return;
        }
        const std::size_t begin = begin_of(k);
        std::size_t end = ends[k];
        const Pace::clock::time_point began = Pace::clock::now();
        // The segment's bytes, with the one in front and the one behind.
        const std::size_t from = begin ? begin - 1 : 0, upto = std::min(size, end + 1);
        if (s.read) s.read(from, upto, seat.bytes.get());
        else if (s.await) s.await(upto);
        const char* here = s.read ? seat.bytes.get() : s.file.data() + from;
        auto byte = [&](std::size_t i) { return here[i - from]; };  // i: a place in the file
        // The text ends at the first Ctrl-Z at a line start, or with the
        // file; the line feed in front of that end is none of it.
        bool ends_text = end == size || (byte(end) == 0x1A && byte(end - 1) == '\n');
        for (std::size_t at = begin; at < end;) {
          const void* z = std::memchr(here + (at - from), 0x1A, end - at);
          if (!z) break;
          at = from + static_cast<std::size_t>(static_cast<const char*>(z) - here);
          if (at == 0 || byte(at - 1) == '\n') {
            end = at;
            ends_text = true;
            break;
          }
          ++at;
        }
        if (ends_text && end > begin && byte(end - 1) == '\n') --end;
        if (ends_text) {
          std::lock_guard<std::mutex> lock(m);
          last = std::min(last, k + 1);
        }
        char* at = buf;
        if (k == 0) {
          std::memcpy(at, "%0D%0A", 6);
          at += 6;
        }
        at = escaper.escape(at, std::string_view(here + (begin - from), end - begin));
        // A thread too many goes once its segment is written, if two or
        // more are still to be written in front of it: the writing does
        // not wait for it.
        bool retire = false;
        {
          std::lock_guard<std::mutex> lock(m);
          pace.escaped(Pace::clock::now() - began, end - begin);
          const int change = pace.change(active);
          if (change > 0 && !free_seats.empty() && !stopping && next < last) {
            workers.emplace_back(work, free_seats.back());
            free_seats.pop_back();
            ++active;
          } else if (change < 0 && turns.written() + 1 < k) {
            retire = true;  // once its segment is written
            --active;
          }
        }
        if (!turns.wait(me, k)) return;
        const Pace::clock::time_point writing = Pace::clock::now();
        if (k == 0) sink(head);
        sink(std::string_view(buf, static_cast<std::size_t>(at - buf)));
        if (ends_text) {
          sink(tail);
          turns.stop();  // the segments behind it are not wanted
        }
        turns.written(k);
        {
          std::lock_guard<std::mutex> lock(m);
          pace.written(Pace::clock::now() - writing, end - begin);
        }
        if (retire && !ends_text) {
          std::lock_guard<std::mutex> lock(m);
          free_seats.push_back(me);
          return;
        }
        if (ends_text) {
          std::lock_guard<std::mutex> lock(m);
          over = true;
          over_cv.notify_one();
          return;
        }
      }
    } catch (...) {
      turns.stop();
      std::lock_guard<std::mutex> lock(m);
      if (!error) error = std::current_exception();
      over = true;
      over_cv.notify_one();
    }
  };
  struct Join {
    Turns& turns;
    std::mutex& m;
    bool& stopping;
    std::vector<std::thread>& threads;
    ~Join() {
      turns.stop();
      std::unique_lock<std::mutex> lock(m);
      stopping = true;  // no more threads start
      lock.unlock();
      // Threads are only added before stopping, so the list no longer grows.
      for (std::thread& t : threads) t.join();
    }
  } join{turns, m, stopping, workers};
  {
    std::lock_guard<std::mutex> lock(m);
    for (; active < std::min(threads, first_threads); ++active) {
      workers.emplace_back(work, free_seats.back());
      free_seats.pop_back();
    }
  }

  // The bar moves and the window's messages run as the segments go out; with
  // no pump to turn, this thread looks in now and then.
  const auto look = progress.pump ? std::chrono::milliseconds(1) : std::chrono::milliseconds(10);
  std::size_t shown = 0;
  std::exception_ptr failed;
  for (;;) {
    std::unique_lock<std::mutex> lock(m);
    over_cv.wait_for(lock, look, [&] { return over; });
    const bool finished = over;
    failed = error;
    lock.unlock();
    for (const std::size_t now = turns.written(); shown < now; ++shown) {
      if (progress.set_position) progress.set_position(ends[shown]);
      if (progress.pump) progress.pump();
    }
    if (finished) break;
    if (progress.pump) progress.pump();
  }
  if (failed) std::rethrow_exception(failed);
  if (progress.set_position) progress.set_position(0);
  return 1;
}

}  // namespace quorvex
