#include "core/transform.h"

#include <cstring>

#include "core/codepage.h"

namespace quorvex {
namespace {

constexpr std::string_view html_head = "<HTML>\r\n";
constexpr std::string_view html_tail = "</HTML>";
constexpr std::size_t wrapper_fixed = wrapper_head.size() + wrapper_tail.size();
static_assert(wrapper_fixed == 84);

// Bytes widened at a time, so a long page never needs a whole UTF-16 copy.
constexpr std::size_t widen_block = 1 << 16;

struct PieceSize {
  std::size_t units = 0;
  std::size_t escaped = 0;
};

template <class F>
void for_each_widened_block(std::string_view piece, const CodePage& cp, F&& f) {
  std::u16string buf;
  while (!piece.empty()) {
    std::size_t n = cp.boundary_before(piece, widen_block);
    if (n == 0) n = std::min(piece.size(), std::size_t{2});  // a lone lead byte at the end
    buf.clear();
    cp.widen(piece.substr(0, n), buf);
    f(std::u16string_view(buf));
    piece.remove_prefix(n);
  }
}

PieceSize measure(std::string_view piece, const CodePage& cp) {
  PieceSize s;
  for_each_widened_block(piece, cp, [&](std::u16string_view w) {
    s.units += w.size();
    s.escaped += escaped_length(w);
  });
  return s;
}

// The escape of the widened piece, with the progress of one escapestr call.
char* escape_piece(char* out, std::string_view piece, std::size_t units, const CodePage& cp,
                   const Progress& progress) {
  if (units && progress.set_max) progress.set_max(units);
  std::size_t step = progress.block ? progress.block : units;
  std::size_t done = 0;
  for_each_widened_block(piece, cp, [&](std::u16string_view w) {
    while (!w.empty()) {
      std::size_t n = std::min(step, w.size());
      if (progress.set_position) progress.set_position(done + n);
      if (progress.pump) progress.pump();
      out = escape_into(out, w.substr(0, n));
      w.remove_prefix(n);
      done += n;
    }
  });
  if (progress.set_position) progress.set_position(0);
  return out;
}

char* put(char* out, std::string_view s) {
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// Appends the wrapper around the escape of piece to out.
void append_wrapper(std::string& out, std::string_view piece, const PieceSize& size,
                    const CodePage& cp, const Progress& progress) {
  std::size_t at = out.size();
  out.resize(at + wrapper_fixed + size.escaped);
  char* p = out.data() + at;
  p = put(p, wrapper_head);
  p = escape_piece(p, piece, size.units, cp, progress);
  put(p, wrapper_tail);
}

// Positions are searched in a copy with ASCII capitals made small.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

Encrypted whole_page(std::string_view page, const CodePage& cp, const Progress& progress) {
  Encrypted r;
  PieceSize size = measure(page, cp);
  r.text.resize(html_head.size() + wrapper_fixed + size.escaped + html_tail.size());
  char* p = r.text.data();
  p = put(p, html_head);
  p = put(p, wrapper_head);
  p = escape_piece(p, page, size.units, cp, progress);
  p = put(p, wrapper_tail);
  put(p, html_tail);
  r.pieces = 1;
  return r;
}

Encrypted body_only(std::string_view page, const CodePage& cp, const Progress& progress) {
  Encrypted r;
  std::string low = lowered(page);
  std::size_t s = low.find("<body");
  // An end tag in front of the start tag is ordinary text: the span ends at
  // the first end tag behind the start.
  std::size_t e = s == std::string::npos ? s : low.find("</body>", s);
  if (s == std::string::npos || e == std::string::npos) {
    r.text.assign(page);
    return r;
  }
  std::string_view span = page.substr(s, e + 7 - s);
  std::string_view tail = page.substr(e + 7);
  PieceSize size = measure(span, cp);
  r.text.reserve(s + 2 + wrapper_fixed + size.escaped + tail.size());
  r.text.append(page.substr(0, s));
  r.text.append("\r\n");
  append_wrapper(r.text, span, size, cp, progress);
  r.text.append(tail);
  r.pieces = 1;
  return r;
}

Encrypted script_only(std::string_view page, const CodePage& cp, const Progress& progress) {
  Encrypted r;
  std::string low = lowered(page);
  std::size_t rest = 0;  // R is page[rest..]
  for (;;) {
    std::size_t s = low.find("<script language=", rest);
    if (s == std::string::npos) break;
    std::size_t e = low.find("</script>", rest);
    std::size_t q = low.find("script language=", rest);
    if (e == std::string::npos) break;  // no end tag left: the rest stays as it is
    if (e > q && e > s) {
      r.text.append(page.substr(rest, s - rest));
      std::string_view block = page.substr(s, e + 9 - s);
      append_wrapper(r.text, block, measure(block, cp), cp, progress);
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

}  // namespace

Mode mode_of(bool script_only, bool body_only) {
  if (body_only) return Mode::body_only;
  return script_only ? Mode::script_only : Mode::whole_page;
}

Encrypted encrypt_page(std::string_view page, Mode mode, const CodePage& cp,
                       const Progress& progress) {
  switch (mode) {
    case Mode::whole_page: return whole_page(page, cp, progress);
    case Mode::body_only: return body_only(page, cp, progress);
    case Mode::script_only: return script_only(page, cp, progress);
  }
  return {};
}

std::string script_wrapper(std::u16string_view text, const Progress& progress) {
  std::string out(wrapper_fixed + escaped_length(text), '\0');
  char* p = put(out.data(), wrapper_head);
  p = escape_with_progress(p, text, progress);
  put(p, wrapper_tail);
  return out;
}

}  // namespace quorvex
