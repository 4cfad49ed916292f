#pragma once
// What the batch run asks of the file system. Each call reports failure by
// the system's error code (0 is success) so that the run decides the message.
#include <string>
#include <string_view>

namespace quorvex {

class Files {
 public:
  virtual ~Files() = default;
  // An existing file; a folder does not count.
  virtual bool is_file(const std::string& path) = 0;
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
  // Moves from over to, replacing it in one step and waiting for the disk.
  virtual int replace_file(const std::string& from, const std::string& to) = 0;
  virtual void remove_file(const std::string& path) = 0;
};

}  // namespace quorvex
