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

// Threads that escape the segments of one page at most. As many start as
// there are segments to begin with, and those that get ahead of the writer
// wait for a buffer it gives back: how many are at work follows what the
// writer takes.
unsigned segment_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n > 1 ? n - 1 : 1u, 1u, 8u);
}

// Buffers free before a thread waiting for one is woken.
constexpr std::size_t wake_at = 3;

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

}  // namespace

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
  // Six bytes a byte at most: a line feed's CR LF, a unit from each byte
  // (or two bytes) in its long form; and the first line's CR LF.
  const std::size_t most = 6 * longest + 6 + escape_lines_spare;

  PageOutput out(sink, progress);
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
  auto pool = std::make_shared<BufferPool>(2 * threads + 2, most, wake_at);
  struct Escaped {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool ready = false;
    bool ends_text = false;  // no text comes behind it
  };
  std::vector<Escaped> escaped(n);
  // The thread that escapes the segment next in line hands it and those
  // ready behind it to the writer: no thread waits for another to do it.
  std::mutex m;
  std::condition_variable over;
  std::size_t handed = 0;
  bool done = false;  // every segment of the text handed, or it is stopped
  std::exception_ptr error;
  std::mutex claims;
  std::size_t next = 0;
  auto work = [&] {
    try {
      PageTextEscaper escaper(cp, longest);
      // A segment's bytes with the one in front and the one behind.
      std::unique_ptr<char[]> bytes(new char[longest + 2]);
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
        char* at = buf.get();
        if (k == 0) {
          std::memcpy(at, "%0D%0A", 6);
          at += 6;
        }
        at = escaper.escape(at, std::string_view(bytes.get() + (begin - from), end - begin));
        const std::size_t size = static_cast<std::size_t>(at - buf.get());
        std::lock_guard<std::mutex> lock(m);
        escaped[k] = Escaped{std::move(buf), size, true, ends_text};
        while (!done && handed < n && escaped[handed].ready) {
          Escaped e = std::move(escaped[handed++]);
          out.hand(std::move(e.bytes), e.size, pool);
          if (e.ends_text) done = true;
        }
        if (done) over.notify_one();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      if (!error) error = std::current_exception();
      done = true;
      over.notify_one();
    }
  };
  std::vector<std::thread> workers;
  struct Join {
    std::vector<std::thread>& threads;
    BufferPool& pool;
    std::mutex& m;
    bool& done;
    ~Join() {
      {
        std::lock_guard<std::mutex> lock(m);
        done = true;  // nothing more is handed
      }
      pool.close();
      for (std::thread& t : threads) t.join();
    }
  } join{workers, *pool, m, done};
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);

  // The bar moves and the window's messages run as the segments go out; with
  // no pump to turn, this thread looks in now and then.
  const auto look = progress.pump ? std::chrono::milliseconds(1) : std::chrono::milliseconds(10);
  std::size_t shown = 0;
  std::exception_ptr failed;
  for (;;) {
    std::unique_lock<std::mutex> lock(m);
    over.wait_for(lock, look, [&] { return done; });
    const std::size_t now = handed;
    const bool finished = done;
    failed = error;
    lock.unlock();
    for (; shown < now; ++shown) {
      if (progress.set_position) progress.set_position(s.ends[shown]);
      if (progress.pump) progress.pump();
    }
    if (finished) break;
    if (progress.pump) progress.pump();
  }
  if (failed) std::rethrow_exception(failed);
  out.append(wrapper_tail);
  out.append(html_tail);
  if (progress.set_position) progress.set_position(0);
  out.flush();
  return 1;
}

}  // namespace quorvex
