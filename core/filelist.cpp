/*
 * Holds the rows in a vector and cuts paths into folder, name and extension. Each change to the
 * rows is made first and then passed to notify, so a listener that reads the list sees its new
 * state. The path functions share one scan for separators that steps over double-byte characters;
 * those that return a view point into the caller's bytes.
 */
#include "core/filelist.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/codepage.h"

namespace quorvex {

RowId FileList::append(std::string path) {
  // Ids are not reused, even after clear(), so adding at the back keeps rows_ sorted for
  // position_of.
  RowId id = next_id_++;
  rows_.push_back(Row{id, std::move(path), waiting, false});
  notify(Change::appended, rows_.size() - 1, 1);
  return id;
}

std::size_t FileList::position_of(RowId id) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                             [](const Row& r, RowId v) { return r.id < v; });
  // With ids 1 and 3 left, a search for 2 lands on 3, hence the second test.
  if (it == rows_.end() || it->id != id) return npos;
  return static_cast<std::size_t>(it - rows_.begin());
}

void FileList::set_image(std::size_t pos, int image) {
  rows_.at(pos).image = image;
  notify(Change::image, pos, 1);
}

void FileList::set_selected(std::size_t pos, bool selected) {
  rows_.at(pos).selected = selected;
  notify(Change::selection, pos, 1);
}

std::size_t FileList::selected_count() const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; }));
}

void FileList::remove_at(std::size_t pos) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos));
  notify(Change::removed, pos, 1);
}

void FileList::remove_selected() {
  auto first = std::find_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; });
  if (first == rows_.end()) return;
  std::size_t from = static_cast<std::size_t>(first - rows_.begin());
  // Stable, because position_of needs the ids still ascending.
  auto keep_end = std::stable_partition(first, rows_.end(), [](const Row& r) { return !r.selected; });
  std::size_t removed = static_cast<std::size_t>(rows_.end() - keep_end);
  rows_.erase(keep_end, rows_.end());
  // The removed rows need not have been adjacent: with 1 and 3 of five selected, this reports 2
  // rows from position 1.
  notify(Change::removed, from, removed);
}

void FileList::clear() {
  rows_.clear();
  notify(Change::cleared, 0, 0);
}

namespace {

// Position of the last byte among seps that is not the trail byte of a
// double-byte character, or npos.
std::size_t last_separator(std::string_view s, std::string_view seps, const CodePage& cp) {
  std::size_t found = std::string_view::npos;
  // Runs from the front, since a byte seen from the back cannot be told from a trail byte.
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (cp.is_lead_byte(b) && i + 1 < s.size()) {
      ++i;  // the trail byte never counts
      continue;
    }
    if (seps.find(static_cast<char>(b)) != std::string_view::npos) found = i;
  }
  return found;
}

}  // namespace

std::string_view extension_of(std::string_view name, const CodePage& cp) {
  std::size_t at = last_separator(name, ".\\:", cp);
  // The other separators end the search too: "a.b\c" stops at the backslash and has no extension.
  if (at == std::string_view::npos || name[at] != '.') return {};
  return name.substr(at);
}

std::string_view folder_part(std::string_view path, const CodePage& cp) {
  std::size_t at = last_separator(path, "\\:", cp);
  return at == std::string_view::npos ? std::string_view{} : path.substr(0, at + 1);
}

std::string_view name_part(std::string_view path, const CodePage& cp) {
  return path.substr(folder_part(path, cp).size());
}

bool ism(std::string_view name, const std::vector<FilterEntry>& filters, const CodePage& cp) {
  std::string_view ext = extension_of(name, cp);
  if (!ext.empty()) ext.remove_prefix(1);  // the dot
  bool result = false;
  for (const FilterEntry& f : filters)
    if (f.checked && ascii_iequal(f.text, ext)) result = true;
  return result;
}

std::string getpath(std::string_view path, const CodePage& cp) {
  if (path.empty()) return {};
  std::string out(path);
  // out is not empty here, so size() - 1 cannot wrap round to npos.
  if (last_separator(out, "\\", cp) == out.size() - 1) out.pop_back();
  out += '\\';
  return out;
}

// Without the unsigned casts, bytes from 0x80 up could compare as negative and be trimmed.
std::string_view trim_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

}  // namespace quorvex
