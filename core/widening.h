#pragma once
// A piece of page text widened with its code page and escaped, in blocks, so
// that a long page never needs a whole UTF-16 copy.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/escape.h"
#include "core/page_output.h"

namespace quorvex {

inline constexpr std::size_t wrapper_fixed = wrapper_head.size() + wrapper_tail.size();
static_assert(wrapper_fixed == 84);

// Bytes widened at a time, so a long page never needs a whole UTF-16 copy.
inline constexpr std::size_t widen_block = 1 << 16;
// Units handed to the encoder at a time: small enough to stay in L1.
inline constexpr std::size_t chunk_units = 2048;
// An ASCII gap shorter than this between two non-ASCII characters is widened
// with them: one conversion call instead of two.
inline constexpr std::size_t merge_gap = 16;

struct PieceSize {
  std::size_t units = 0;
  std::size_t escaped = 0;
};

inline const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Code pages whose bytes below 0x80 are characters of their own, widening to
// the same value, and never inside a character except as the second byte of a
// double-byte one. Then ASCII needs no conversion, and a piece may be cut in
// front of any ASCII byte that follows a whole character. GB18030 puts digits
// inside its four-byte characters and is not one of them.
bool ascii_transparent(const CodePage& cp);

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

// The pump gets a turn every widen_block bytes: the count of a big page takes
// as long as a good share of its escape.
PieceSize measure(std::string_view piece, const CodePage& cp, bool transparent,
                  const Progress& progress);

// Hands out the widened text of a piece in order, the same runs as measure.
class WideUnits {
 public:
  WideUnits(std::string_view piece, const CodePage& cp, bool transparent)
      : rest_(piece), cp_(cp), lead_(cp), transparent_(transparent) {}

  // Fills out with up to max units; fewer only at the end of the piece.
  std::size_t take(char16_t* out, std::size_t max);
  // Goes on with another piece, whatever was left of this one.
  void restart(std::string_view piece) {
    rest_ = piece;
    converted_.clear();
    at_ = 0;
  }

 private:
  std::string_view rest_;
  const CodePage& cp_;
  const LeadBytes lead_;
  bool transparent_;
  std::u16string converted_;
  std::size_t at_ = 0;
};

// The escape of the page text of bytes from inside a page (each line feed
// made CR LF, each carriage return dropped; neither the first line's CR LF
// nor the end), widened with a code page that ascii_transparent takes, in
// one pass over the bytes: ASCII is escaped from them, and only the runs of
// other bytes get their page text made and widened.
class PageTextEscaper {
 public:
  // longest: the most bytes escape is given at a time.
  PageTextEscaper(const CodePage& cp, std::size_t longest);
  // out has room for 6 bytes a byte and escape_lines_spare more; returns the
  // end of the escape.
  char* escape(char* out, std::string_view bytes);

 private:
  WideUnits units_;
  std::unique_ptr<char[]> text_;  // the page text of one run
  std::size_t room_;
  std::u16string chunk_;
  bool utf8_;
};

// Appends the escape of the widened piece, with the progress of one escapestr
// call. out has room reserved for it: the output is written once, as it is
// made, so no pass over fresh memory comes before the first turn of the pump.
void append_escaped(PageOutput& out, std::string_view piece, std::size_t units, const CodePage& cp,
                    bool transparent, const Progress& progress);

// Appends the wrapper around the escape of piece to out.
void append_wrapper(PageOutput& out, std::string_view piece, const PieceSize& size,
                    const CodePage& cp, bool transparent, const Progress& progress);

}  // namespace quorvex
