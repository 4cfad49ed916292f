#include "core/widening.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/pagetext.h"

namespace quorvex {
namespace {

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

// Where a run at the front of bytes, which begins with a byte from 0x80 up,
// has its end when the page text of bytes is yet to be made: at the first
// run of more than merge_gap bytes below 0x80. The cut goes where
// non_ascii_run puts it in the page text, behind (in UTF-8 in front of) the
// run's first byte that the page text keeps: a carriage return is none, and
// one dropped in front of a second byte would join it to its lead byte.
std::size_t raw_non_ascii_run(std::string_view bytes, bool utf8) {
  const unsigned char* p = bytes_of(bytes);
  const std::size_t n = bytes.size();
  for (std::size_t from = 0;;) {
    std::size_t at = from + low_run_start(p + from, n - from, merge_gap + 1);
    while (at < n && p[at] == '\r') ++at;
    if (at == n) return n;
    if (p[at] < 0x80) return utf8 ? at : at + 1;
    from = at;  // carriage returns alone, in front of more bytes from 0x80 up
  }
}

}  // namespace

PageTextEscaper::PageTextEscaper(const CodePage& cp, std::size_t longest)
    : units_({}, cp, true),
      text_(new char[2 * longest + 64]),
      room_(2 * longest + 64),
      chunk_(chunk_units, u'\0'),
      utf8_(cp.id() == cp_utf8) {}

char* PageTextEscaper::escape(char* out, std::string_view bytes) {
  while (!bytes.empty()) {
    LinesEscaped ascii = escape_ascii_lines(out, bytes);
    out = ascii.end;
    bytes.remove_prefix(ascii.taken);
    if (bytes.empty()) break;
    const std::size_t run = raw_non_ascii_run(bytes, utf8_);
    const char* end = page_text_lines(text_.get(), bytes.substr(0, run), room_);
    units_.restart(std::string_view(text_.get(), static_cast<std::size_t>(end - text_.get())));
    while (std::size_t got = units_.take(chunk_.data(), chunk_units))
      out = escape_into(out, std::u16string_view(chunk_.data(), got));
    bytes.remove_prefix(run);
  }
  return out;
}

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

std::size_t WideUnits::take(char16_t* out, std::size_t max) {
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

// Appends the escape of the widened piece, with the progress of one escapestr
// call. out has room reserved for it: the output is written once, as it is
// made, so no pass over fresh memory comes before the first turn of the pump.
void append_escaped(PageOutput& out, std::string_view piece, std::size_t units, const CodePage& cp,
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
void append_wrapper(PageOutput& out, std::string_view piece, const PieceSize& size,
                    const CodePage& cp, bool transparent, const Progress& progress) {
  out.append(wrapper_head);
  append_escaped(out, piece, size.units, cp, transparent, progress);
  out.append(wrapper_tail);
}

}  // namespace quorvex
