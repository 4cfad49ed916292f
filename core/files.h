#pragma once
// What the batch run asks of the file system. Each call reports failure by
// the system's error code (0 is success) so that the run decides the message.
// Nothing here keeps state between calls: any thread may make them.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// Who a file is, whatever the spelling of its path: the volume and the
// file's number on it (st_dev and st_ino; the volume serial number and the
// file index). Two paths with equal identities name one file.
struct FileIdentity {
  enum class Kind { none, file, folder };
  Kind kind = Kind::none;  // none: nothing there, or it cannot be looked at
  bool known = false;      // volume and index were read
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool same_file(const FileIdentity& o) const {
    return known && o.known && volume == o.volume && index == o.index;
  }
};

// The error code of a create that finds the name taken (ERROR_FILE_EXISTS).
inline constexpr int file_exists_code = 80;

class Files {
 public:
  virtual ~Files() = default;
  // An existing file; a folder does not count.
  virtual bool is_file(const std::string& path) = 0;
  // What the path names, following links; one look at the file.
  virtual FileIdentity identify(const std::string& path) = 0;
  // Copies over an existing copy.
  virtual int copy_file(const std::string& from, const std::string& to) = 0;
  // The whole file, opened for reading with others allowed to read.
  virtual int read_file(const std::string& path, std::string& bytes) = 0;
  // Creates a folder with every missing parent; success when it exists after.
  virtual bool make_folders(const std::string& folder) = 0;
  // Creates or truncates a file and writes the bytes in one write, flushed to
  // the disk. Reports which step failed.
  enum class WriteStep { none, create, write };
  virtual int write_file(const std::string& path, std::string_view bytes, WriteStep& failed) = 0;
  // The same for a file that must not exist yet: file_exists_code when the
  // name is taken, and nothing is touched.
  virtual int write_new_file(const std::string& path, std::string_view bytes, WriteStep& failed) = 0;
  // Moves from over to in one step, waiting for the disk. An existing target
  // keeps what the file system knows of it beside its bytes: its attributes,
  // security and short name on Windows, its mode bits on POSIX. A read-only
  // target is refused.
  virtual int replace_file(const std::string& from, const std::string& to) = 0;
  virtual void remove_file(const std::string& path) = 0;
};

}  // namespace quorvex
