/*
 * Turns error codes and message templates into the text an Error carries. Codes with a text of
 * their own are matched first; the others are formatted into a general I/O message.
 */
#include "core/error.h"

#include <string>
#include <system_error>

#include "core/files.h"

namespace quorvex {

// Fills one mark a call, "%s" before "%d", so a template with both takes two calls: the first
// fills "%s", the second "%d". Without a mark the template comes back unchanged.
std::string format_message(std::string_view templ, std::string_view arg) {
  std::string out(templ);
  for (std::string_view mark : {"%s", "%d"}) {
    if (auto at = out.find(mark); at != std::string::npos) {
      out.replace(at, mark.size(), arg);
      break;
    }
  }
  return out;
}

std::string format_message(std::string_view templ, long arg) {
  return format_message(templ, std::to_string(arg));
}

std::string file_error_text(int code) {
  switch (code) {
    case 2: return std::string(msg::file_not_found);
    case 3: return std::string(msg::invalid_file_name);
    case 4: return std::string(msg::too_many_open_files);
    case 5: return std::string(msg::access_denied);
    case 100: return std::string(msg::read_past_end);
    case 101: return std::string(msg::disk_full);
    case 106: return std::string(msg::invalid_numeric_input);
    default:
      // Codes from posix_errno_base up are errno values shifted by that base; subtracting it gives
      // the number the system's message is looked up by.
      if (code >= posix_errno_base)
        return format_message(msg::system_io_error, std::generic_category().message(code - posix_errno_base));
      return format_message(msg::io_error, static_cast<long>(code));
  }
}

void throw_file_error(int code) { throw Error(file_error_text(code)); }

std::string with_final_period(std::string_view utf8) {
  std::string out(utf8);
  if (out.empty()) return out;
  // The last character, not its last byte: step back over UTF-8 continuations.
  std::size_t last = out.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
  // Compared unsigned, as a UTF-8 lead byte could be negative as a char. Letters and Chinese text
  // get a period; "!" (0x21) and "." (0x2E) do not.
  if (static_cast<unsigned char>(out[last]) > static_cast<unsigned char>('.')) out += '.';
  return out;
}

}  // namespace quorvex
