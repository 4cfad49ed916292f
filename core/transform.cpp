#include "core/transform.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "core/codepage.h"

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

// Length of the run at the front of s, which begins with a byte from 0x80 up:
// whole characters, with the short ASCII gaps between them, up to the first
// longer ASCII run. A run without such a gap is cut where a block would be.
std::size_t non_ascii_run(std::string_view s, const CodePage& cp) {
  const unsigned char* p = bytes_of(s);
  std::size_t i = 0;
  for (;;) {
    while (i < s.size() && p[i] >= 0x80) {
      if (i >= widen_block) {
        std::size_t cut = cp.boundary_before(s, i);
        return cut ? cut : i;
      }
      i += cp.is_lead_byte(p[i]) ? 2 : 1;
    }
    if (i >= s.size()) return s.size();
    std::size_t gap = ascii_prefix(p + i, std::min(s.size() - i, merge_gap));
    if (gap == merge_gap || i + gap == s.size()) return i;
    i += gap;
  }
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
    std::size_t n = transparent ? non_ascii_run(piece, cp) : widen_block_size(piece, cp);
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
      : rest_(piece), cp_(cp), transparent_(transparent) {}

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
      std::size_t len = transparent_ ? non_ascii_run(rest_, cp_) : widen_block_size(rest_, cp_);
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
  bool transparent_;
  std::u16string converted_;
  std::size_t at_ = 0;
};

// Appends the escape of the widened piece, with the progress of one escapestr
// call. out has room reserved for it: the output is written once, as it is
// made, so no pass over fresh memory comes before the first turn of the pump.
void append_escaped(std::string& out, std::string_view piece, std::size_t units, const CodePage& cp,
                    bool transparent, const Progress& progress) {
  if (units && progress.set_max) progress.set_max(units);
  std::size_t step = progress.block ? progress.block : units;
  WideUnits source(piece, cp, transparent);
  // The buffers belong to this call: a run started from inside the pump
  // escapes with its own.
  std::u16string chunk(chunk_units, u'\0');
  std::string escaped(chunk_units * 6, '\0');
  for (std::size_t done = 0; done < units;) {
    std::size_t n = std::min(step, units - done);
    if (progress.set_position) progress.set_position(done + n);
    if (progress.pump) progress.pump();
    for (std::size_t left = n; left;) {
      std::size_t k = source.take(chunk.data(), std::min(left, chunk_units));
      if (k == 0) break;
      char* end = escape_into(escaped.data(), std::u16string_view(chunk.data(), k));
      out.append(escaped.data(), static_cast<std::size_t>(end - escaped.data()));
      left -= k;
    }
    done += n;
  }
  if (progress.set_position) progress.set_position(0);
}

// Appends the wrapper around the escape of piece to out.
void append_wrapper(std::string& out, std::string_view piece, const PieceSize& size,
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

Encrypted whole_page(std::string_view page, const CodePage& cp, const Progress& progress,
                     std::string_view lead) {
  Encrypted r;
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(page, cp, transparent, progress);
  std::string_view doctype = leading_doctype(page);
  std::size_t before = doctype.empty() ? 0 : doctype.size() + 2;
  r.text.reserve(lead.size() + before + html_head.size() + wrapper_fixed + size.escaped +
                 html_tail.size());
  r.text.append(lead);
  if (!doctype.empty()) {
    r.text.append(doctype);
    r.text.append("\r\n");
  }
  r.text.append(html_head);
  append_wrapper(r.text, page, size, cp, transparent, progress);
  r.text.append(html_tail);
  r.pieces = 1;
  return r;
}

Encrypted body_only(std::string_view page, const CodePage& cp, const Progress& progress,
                    std::string_view lead) {
  Encrypted r;
  std::size_t s = find_lowered(page, "<body", 0);
  // An end tag in front of the start tag is ordinary text: the span ends at
  // the first end tag behind the start.
  std::size_t e = s == std::string_view::npos ? s : find_lowered(page, "</body>", s);
  if (s == std::string_view::npos || e == std::string_view::npos) {
    r.text.reserve(lead.size() + page.size());
    r.text.append(lead);
    r.text.append(page);
    return r;
  }
  std::string_view span = page.substr(s, e + 7 - s);
  std::string_view tail = page.substr(e + 7);
  bool transparent = ascii_transparent(cp);
  PieceSize size = measure(span, cp, transparent, progress);
  r.text.reserve(lead.size() + s + 2 + wrapper_fixed + size.escaped + tail.size());
  r.text.append(lead);
  r.text.append(page.substr(0, s));
  r.text.append("\r\n");
  append_wrapper(r.text, span, size, cp, transparent, progress);
  r.text.append(tail);
  r.pieces = 1;
  return r;
}

Encrypted script_only(std::string_view page, const CodePage& cp, const Progress& progress,
                      std::string_view lead) {
  Encrypted r;
  r.text.append(lead);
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
      r.text.append(page.substr(rest, s - rest));
      std::string_view block = page.substr(s, e + 9 - s);
      PieceSize size = measure(block, cp, transparent, progress);
      r.text.reserve(r.text.size() + wrapper_fixed + size.escaped + (page.size() - e - 9));
      append_wrapper(r.text, block, size, cp, transparent, progress);
      ++r.pieces;
    } else {
      // The first end tag closes something else: keep everything through it.
      r.text.append(page.substr(rest, e + 9 - rest));
    }
    rest = e + 9;
  }
  r.text.append(page.substr(rest));
  return r;
}

bool html_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_lowered(std::string_view text, std::size_t at, std::string_view pattern) {
  return text.size() - at >= pattern.size() &&
         find_lowered(text.substr(at, pattern.size()), pattern, 0) == 0;
}

}  // namespace

std::string_view leading_doctype(std::string_view page) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t at = 0;
  for (;;) {
    while (at < page.size() && html_blank(page[at])) ++at;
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
      return end == npos ? std::string_view{} : page.substr(at, end + 1 - at);
    }
    if (end == npos) return {};
    at = end;
  }
}

Mode mode_of(bool script_only, bool body_only) {
  if (body_only) return Mode::body_only;
  return script_only ? Mode::script_only : Mode::whole_page;
}

Encrypted encrypt_page(std::string_view page, Mode mode, const CodePage& cp,
                       const Progress& progress, std::string_view lead) {
  switch (mode) {
    case Mode::whole_page: return whole_page(page, cp, progress, lead);
    case Mode::body_only: return body_only(page, cp, progress, lead);
    case Mode::script_only: return script_only(page, cp, progress, lead);
  }
  return {};
}

}  // namespace quorvex
