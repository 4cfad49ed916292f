#include "core/settings/ini.h"

#include <vector>

#include "core/ascii.h"
#include "core/filelist.h"

namespace quorvex {
namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// What the profile functions skip around names and values (Ctrl+Z included).
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_left(s);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

struct Lines {
  std::string_view bom;
  std::vector<std::string_view> lines;  // without their line ends
};

// CR LF, LF and a lone CR all end a line, as the profile functions take them.
Lines split_lines(std::string_view text) {
  Lines out;
  if (text.starts_with(utf8_bom)) {
    out.bom = text.substr(0, utf8_bom.size());
    text.remove_prefix(utf8_bom.size());
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) out.lines.push_back(text.substr(start));
  return out;
}

// The name of a header line ("[name]", blanks allowed around both), or
// nothing for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

struct Entry {
  std::string_view name;
  std::string_view value;
};

// A line without '=' is no entry: the profile functions never find it.
std::optional<Entry> entry_of(std::string_view line) {
  line = trim(line);
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Entry{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

struct Span {
  std::size_t header;  // the section's header line
  std::size_t end;     // the next header, or the end of the text
};

std::optional<Span> find_section(const std::vector<std::string_view>& lines,
                                 std::string_view section) {
  section = trim(section);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = section_name(lines[i]);
    if (!name || !ascii_iequal(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !section_name(lines[end])) ++end;
    return Span{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> find_key(const std::vector<std::string_view>& lines, Span span,
                                    std::string_view key) {
  key = trim(key);
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    auto e = entry_of(lines[i]);
    if (e && ascii_iequal(e->name, key)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ini_read(std::string_view text, std::string_view section,
                                    std::string_view key) {
  Lines l = split_lines(text);
  auto span = find_section(l.lines, section);
  if (!span) return std::nullopt;
  auto at = find_key(l.lines, *span, key);
  if (!at) return std::nullopt;
  return unquote(entry_of(l.lines[*at])->value);
}

std::string ini_write(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  Lines l = split_lines(text);
  std::vector<std::string> out(l.lines.begin(), l.lines.end());
  // Leading blanks would be lost on reading anyway; the platform drops them too.
  value = trim_left(value);
  if (auto span = find_section(l.lines, section)) {
    if (auto at = find_key(l.lines, *span, key)) {
      // The key keeps the spelling the file gave it.
      out[*at] = std::string(entry_of(l.lines[*at])->name) + "=" + std::string(value);
    } else {
      // Blank lines that part this section from the next stay behind the new key.
      std::size_t at_end = span->end;
      while (at_end > span->header + 1 && trim(l.lines[at_end - 1]).empty()) --at_end;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at_end),
                 std::string(key) + "=" + std::string(value));
    }
  } else {
    out.push_back(std::string(1, '[').append(section).append("]"));
    out.push_back(std::string(key) + "=" + std::string(value));
  }
  std::string result(l.bom);
  for (const std::string& line : out) {
    result += line;
    result += "\r\n";
  }
  return result;
}

std::string IniFileStore::read(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& fallback) {
  std::string bytes;
  if (files_.read_file(file, bytes) == 0) {
    if (auto v = ini_read(bytes, section, key)) return *v;
  }
  std::string_view f = fallback;
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return std::string(f);
}

bool IniFileStore::write(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& value) {
  std::string bytes;
  int err = files_.read_file(file, bytes);
  // A file that exists but cannot be read must not be replaced by one key.
  if (err != 0 && err != 2 && err != 3) return false;
  if (err != 0) bytes.clear();
  Files::WriteStep step;
  return files_.write_file(file, ini_write(bytes, section, key, value), step) == 0;
}

}  // namespace quorvex
