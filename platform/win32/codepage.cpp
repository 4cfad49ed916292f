// Code pages on Windows: the system's own conversion and lead-byte test.
#include <windows.h>

#include "platform/platform.h"

namespace quorvex::platform {
namespace {

class Win32CodePage final : public CodePage {
 public:
  // code is what MultiByteToWideChar gets (CP_ACP for the ANSI code page);
  // id is the number it stands for.
  Win32CodePage(UINT code, unsigned id) : code_(code), id_(id) {
    CPINFO info{};
    if (GetCPInfo(code, &info) && info.MaxCharSize == 2) {
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead_[b] = true;
    }
  }
  unsigned id() const override { return id_; }
  bool is_lead_byte(unsigned char b) const override { return lead_[b]; }

  void widen(std::string_view bytes, std::u16string& out) const override {
    // Plain ASCII needs no call; most page markup is plain ASCII.
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    std::size_t at = out.size();
    if (ascii == bytes.size()) {
      out.resize(at + ascii);
      for (std::size_t i = 0; i < ascii; ++i) out[at + i] = static_cast<unsigned char>(bytes[i]);
      return;
    }
    int n = MultiByteToWideChar(code_, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return;
    out.resize(at + static_cast<std::size_t>(n));
    MultiByteToWideChar(code_, 0, bytes.data(), static_cast<int>(bytes.size()),
                        reinterpret_cast<wchar_t*>(out.data() + at), n);
  }

 private:
  UINT code_;
  unsigned id_;
  bool lead_[256] = {};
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
