#pragma once
// The ordered list of files of the next run, the filter entries, and the
// name tests that every intake path shares.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class CodePage;

// Row states, by image index of the list's pictures.
enum Image : int { waiting = 0, encrypted = 1, nothing_to_encrypt = 2, being_encrypted = 3 };

using RowId = std::uint64_t;

struct Row {
  RowId id;          // stable while the row lives; grows with every append
  std::string path;  // ANSI code page, exactly as the intake path produced it
  int image = waiting;
  bool selected = false;
};

// Rows keep intake order and their ids grow with it, so a row is found by id
// with a binary search even after others were removed around it.
class FileList {
 public:
  enum class Change { appended, image, removed, cleared, selection };
  using Listener = std::function<void(Change, std::size_t first, std::size_t count)>;

  RowId append(std::string path);
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Row& at(std::size_t pos) const { return rows_.at(pos); }
  const std::vector<Row>& rows() const { return rows_; }

  // Position of a live row, or npos once it has been removed.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t position_of(RowId id) const;

  void set_image(std::size_t pos, int image);
  void set_selected(std::size_t pos, bool selected);
  std::size_t selected_count() const;
  void remove_at(std::size_t pos);
  // Removes every selected row in one pass, keeping the order of the rest.
  void remove_selected();
  void clear();

  void set_listener(Listener listener) { listener_ = std::move(listener); }

 private:
  void notify(Change c, std::size_t first, std::size_t count) {
    if (listener_) listener_(c, first, count);
  }
  std::vector<Row> rows_;
  RowId next_id_ = 1;
  Listener listener_;
};

struct FilterEntry {
  std::string text;  // extension without its dot
  bool checked = false;
};

// The bytes from the last dot to the end, or empty when a backslash or colon
// (or nothing) comes last. Trail bytes of double-byte characters never count.
std::string_view extension_of(std::string_view name, const CodePage& cp);
// Bytes through the last backslash or colon; empty when there is neither.
std::string_view folder_part(std::string_view path, const CodePage& cp);
std::string_view name_part(std::string_view path, const CodePage& cp);

// True when the name's extension equals a checked entry, regardless of the
// case of ASCII letters.
bool ism(std::string_view name, const std::vector<FilterEntry>& filters, const CodePage& cp);

// One trailing backslash dropped, one appended; empty stays empty. A
// trail byte 0x5C of a double-byte character is no backslash.
std::string getpath(std::string_view path, const CodePage& cp);

// Leading and trailing bytes of code 32 or less removed.
std::string_view trim_controls(std::string_view text);

}  // namespace quorvex
