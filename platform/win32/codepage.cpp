// Code pages on Windows: the system's own conversion and lead-byte test.
#include <windows.h>

#include "core/ascii.h"
#include "platform/platform.h"

namespace quorvex::platform {
namespace {

class Win32CodePage final : public CodePage {
 public:
  // code is what MultiByteToWideChar gets (CP_ACP for the ANSI code page);
  // id is the number it stands for.
  Win32CodePage(UINT code, unsigned id) : code_(code), id_(id) {
    CPINFO info{};
    if (!GetCPInfo(code, &info)) return;
    if (info.MaxCharSize == 2) {
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead_[b] = true;
    }
    // ASCII may skip the call where it always stands for itself: not in the
    // code pages that shift state with ASCII bytes, nor in EBCDIC.
    if (info.MaxCharSize > 2 && id != 65001 && id != 54936) return;
    char ascii[128];
    wchar_t wide[128];
    for (int b = 0; b < 128; ++b) ascii[b] = static_cast<char>(b);
    if (MultiByteToWideChar(code, 0, ascii, 128, wide, 128) != 128) return;
    for (int b = 0; b < 128; ++b)
      if (wide[b] != b) return;
    ascii_plain_ = true;
  }
  unsigned id() const override { return id_; }
  bool is_lead_byte(unsigned char b) const override { return lead_[b]; }

  void widen(std::string_view bytes, std::u16string& out) const override {
    // The system's UTF-8 conversion drops what follows a sequence cut short
    // at the end of its input (under Wine at least), so a text widened in
    // pieces could differ from the text widened whole; the program's own
    // gives one substitute for it wherever the text is cut, as on POSIX.
    if (id_ == cp_utf8) {
      out += utf8_to_utf16(bytes);
      return;
    }
    // No character widens to more units than it has bytes, so one call with
    // room for every byte does; the ASCII in front needs no call at all.
    std::size_t at = out.size();
    out.resize(at + bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t ascii = ascii_plain_ ? widen_ascii(out.data() + at, p, bytes.size()) : 0;
    at += ascii;
    bytes.remove_prefix(ascii);
    if (bytes.empty()) return;
    int len = static_cast<int>(bytes.size());
    int n = MultiByteToWideChar(code_, 0, bytes.data(), len,
                                reinterpret_cast<wchar_t*>(out.data() + at), len);
    if (n <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      n = MultiByteToWideChar(code_, 0, bytes.data(), len, nullptr, 0);
      if (n > 0) {
        out.resize(at + static_cast<std::size_t>(n));
        n = MultiByteToWideChar(code_, 0, bytes.data(), len,
                                reinterpret_cast<wchar_t*>(out.data() + at), n);
      }
    }
    out.resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
  }

 private:
  UINT code_;
  unsigned id_;
  bool lead_[256] = {};
  bool ascii_plain_ = false;
};

}  // namespace

std::unique_ptr<CodePage> ansi_code_page(unsigned) {
  return std::make_unique<Win32CodePage>(CP_ACP, GetACP());
}

std::unique_ptr<CodePage> code_page(unsigned id) {
  if (!IsValidCodePage(id)) return nullptr;
  return std::make_unique<Win32CodePage>(id, id);
}

}  // namespace quorvex::platform
