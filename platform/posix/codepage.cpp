// Code pages on POSIX, where there is no ANSI code page: tables built once
// from iconv, then corrected where MultiByteToWideChar gives other units
// (bytes Windows maps to C1 controls or private use, its default
// characters), so that both builds widen every byte alike. The corrections
// come from tools/codepages/regenerate.sh.
#include <iconv.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "platform/platform.h"


namespace quorvex::platform {
namespace {

constexpr char16_t substitute = u'?';

// first..last widen to unit, unit + step, unit + 2 * step, ...
struct Correction {
  unsigned id;
  bool pair;  // inputs are lead << 8 | trail; else single bytes
  unsigned first, last;
  char16_t unit;
  unsigned step;
};

constexpr Correction corrections[] = {
#ifndef QUORVEX_ICONV_ONLY
#include "codepage_wine.inc"
#endif
    {0, false, 0, 0, 0, 0},
};

const char* iconv_name(unsigned id) {
  switch (id) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 28591: return "ISO-8859-1";
    case 54936: return "GB18030";
    default: return nullptr;
  }
}

bool dbcs_lead(unsigned id, unsigned char b) {
  switch (id) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

// One character's bytes to one UTF-16 unit, or 0 when iconv has none.
char16_t convert_one(iconv_t cd, const char* bytes, std::size_t n) {
  char16_t out[4];
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = n;
  char* o = reinterpret_cast<char*>(out);
  std::size_t out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
    return 0;
  if (sizeof out - out_left != 2) return 0;  // none, or outside the BMP
  return out[0];
}

class TableCodePage final : public CodePage {
 public:
  explicit TableCodePage(unsigned id) : id_(id) {
    iconv_t cd = iconv_open("UTF-16LE", iconv_name(id));
    for (unsigned b = 0; b < 256; ++b) {
      lead_[b] = dbcs_lead(id, static_cast<unsigned char>(b));
      char c = static_cast<char>(b);
      char16_t u = b < 0x80 ? static_cast<char16_t>(b) : convert_one(cd, &c, 1);
      single_[b] = u ? u : (b == 0 ? u'\0' : substitute);
    }
    bool any_lead = false;
    for (bool l : lead_) any_lead |= l;
    if (any_lead) {
      pair_.assign(65536, substitute);
      for (unsigned l = 0; l < 256; ++l)
        if (lead_[l]) convert_row(cd, l);
    }
    iconv_close(cd);
    for (const Correction& c : corrections) {
      if (c.id != id) continue;
      for (unsigned k = c.first; k <= c.last; ++k) {
        char16_t u = static_cast<char16_t>(c.unit + (k - c.first) * c.step);
        if (c.pair) pair_[k] = u;
        else single_[k] = u;
      }
    }
  }

  unsigned id() const override { return id_; }
  bool is_lead_byte(unsigned char b) const override { return lead_[b]; }

  void widen(std::string_view bytes, std::u16string& out) const override {
    std::size_t at = out.size();
    out.resize(at + bytes.size());
    char16_t* o = out.data() + at;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
      unsigned char b = *p;
      if (b < 0x80) {
        std::size_t n = widen_ascii(o, p, static_cast<std::size_t>(end - p));
        o += n;
        p += n;
      } else if (!lead_[b]) {
        *o++ = single_[b];
        ++p;
      } else if (p + 1 < end && p[1] != 0) {
        *o++ = pair_[(b << 8) | p[1]];
        p += 2;
      } else {
        *o++ = single_[b];  // a lead byte with nothing behind it, or a NUL
        ++p;
      }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
  }

 private:
  // Every pair of one lead byte in one call, each pair behind a NUL that
  // ends its units: a call for each pair made a start take milliseconds.
  // A pair that gives anything but one unit keeps the substitute, as
  // convert_one would give it.
  void convert_row(iconv_t cd, unsigned lead) {
    constexpr unsigned first = 0x30, count = 256 - first;
    char in[3 * count];
    for (unsigned t = 0; t < count; ++t) {
      in[3 * t] = static_cast<char>(lead);
      in[3 * t + 1] = static_cast<char>(first + t);
      in[3 * t + 2] = '\0';
    }
    char16_t out[4 * count];
    for (unsigned t = 0; t < count;) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* from = in + 3 * t;
      std::size_t from_left = 3 * (count - t);
      char* to = reinterpret_cast<char*>(out);
      std::size_t to_left = sizeof out;
      const bool failed = iconv(cd, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1);
      const std::size_t units = (sizeof out - to_left) / 2;
      // Units up to each NUL are one pair's; what follows the last NUL is
      // the failed pair's, which keeps the substitute.
      std::size_t begin = 0;
      for (std::size_t i = 0; i < units; ++i) {
        if (out[i] != 0) continue;
        if (i - begin == 1) pair_[(lead << 8) | (first + t)] = out[begin];
        begin = i + 1;
        ++t;
      }
      if (!failed) break;
      ++t;  // the pair it stopped at
    }
  }

  unsigned id_;
  std::array<bool, 256> lead_{};
  std::array<char16_t, 256> single_{};
  std::vector<char16_t> pair_;
};

class Utf8CodePage final : public CodePage {
 public:
  unsigned id() const override { return cp_utf8; }
  bool is_lead_byte(unsigned char) const override { return false; }
  void widen(std::string_view bytes, std::u16string& out) const override {
    out += utf8_to_utf16(bytes);
  }
};

// GB18030 has four-byte characters: no table, iconv on every run of bytes.
class IconvCodePage final : public CodePage {
 public:
  explicit IconvCodePage(unsigned id) : id_(id) {}
  unsigned id() const override { return id_; }
  bool is_lead_byte(unsigned char b) const override { return b >= 0x81 && b <= 0xFE; }
  void widen(std::string_view bytes, std::u16string& out) const override {
    iconv_t cd = iconv_open("UTF-16LE", iconv_name(id_));
    std::vector<char16_t> buf(bytes.size() + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left) {
      char* o = reinterpret_cast<char*>(buf.data());
      std::size_t out_left = buf.size() * 2;
      std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
      out.append(buf.data(), (buf.size() * 2 - out_left) / 2);
      if (r == static_cast<std::size_t>(-1)) {
        out += substitute;
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    iconv_close(cd);
  }

 private:
  unsigned id_;
};

}  // namespace

std::unique_ptr<CodePage> code_page(unsigned id) {
  if (id == cp_utf8) return std::make_unique<Utf8CodePage>();
  const char* name = iconv_name(id);
  if (!name) return nullptr;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_close(cd);
  if (id == 54936) return std::make_unique<IconvCodePage>(id);
  return std::make_unique<TableCodePage>(id);
}

std::unique_ptr<CodePage> ansi_code_page(unsigned fallback_id) { return code_page(fallback_id); }

}  // namespace quorvex::platform
