#pragma once
// What the batch run asks of the file system. Each call reports failure by
// the system's error code (0 is success) so that the run decides the message.
// Nothing here keeps state between calls: any thread may make them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What a copy compares and keeps of a file, links followed.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last write, nanoseconds since 1970 UTC
  bool read_only = false;        // a replace of it is refused
};

// A file being filled by write_new_file, one piece after another.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // The system's error code; after a failure the file is not written further.
  virtual int write(std::string_view bytes) = 0;
};

// A file's bytes, held for as long as this lives.
class PageBytes {
 public:
  virtual ~PageBytes() = default;
  virtual std::string_view bytes() const = 0;
  // n bytes from `at` into out, from the file itself where bytes() maps
  // it: a mapped file that another program cuts short ends the program at
  // a look into the part that is gone, a read only comes up short. The
  // system's error code; got tells how many came.
  virtual int read_at(std::size_t at, char* out, std::size_t n, std::size_t& got) const {
    const std::string_view b = bytes();
    got = at < b.size() ? std::min(n, b.size() - at) : 0;
    if (got) std::memcpy(out, b.data() + at, got);
    return 0;
  }
};

// A file's bytes read into memory.
class ReadPage final : public PageBytes {
 public:
  std::string bytes_;
  std::string_view bytes() const override { return bytes_; }
};

// Runs a step that gives the progress hooks no turn (a read, a write, a
// replace) and returns when it is done, rethrowing its error; see
// RunHooks::wait_for.
using WaitFor = std::function<void(const std::function<void()>&)>;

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
  // The whole file to look at for as long as page lives, opened as
  // read_file opens it; mapped where the system can, so a big page costs no
  // copy.
  virtual int open_page(const std::string& path, std::unique_ptr<const PageBytes>& page) {
    auto read = std::make_unique<ReadPage>();
    if (int err = read_file(path, read->bytes_)) return err;
    page = std::move(read);
    return 0;
  }
  // Creates a folder with every missing parent; success when it exists after.
  virtual bool make_folders(const std::string& folder) = 0;
  // Creates or truncates a file and writes the bytes in one write, flushed to
  // the disk. Reports which step failed.
  enum class WriteStep { none, create, write };
  virtual int write_file(const std::string& path, std::string_view bytes, WriteStep& failed) = 0;
  // Creates a file that must not exist yet (file_exists_code when the name
  // is taken, and nothing is touched), lets fill write it and closes it;
  // replace_file waits for the disk. An exception from fill closes the file
  // and goes on; the caller removes what was made.
  virtual int write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                             WriteStep& failed) = 0;
  // Moves from over to in one step, waiting for the disk. An existing target
  // keeps what the file system knows of it beside its bytes: its attributes,
  // security and short name on Windows, its mode bits on POSIX. A read-only
  // target is refused.
  virtual int replace_file(const std::string& from, const std::string& to) = 0;
  // Several moves as replace_file makes each, in two steps, so that the
  // wait for the disk is shared where the system can: wait_for_moves
  // readies them all and waits once (errors[i] tells of moves[i]); then
  // make_move makes each one that is ready, on any thread.
  struct Move {
    std::string from, to;
  };
  // The file's bytes may start for the disk now, so that a later wait for
  // them is a shorter one.
  virtual void start_writing(const std::string& /*path*/) {}
  virtual void wait_for_moves(const std::vector<Move>& moves, std::vector<int>& errors) {
    errors.assign(moves.size(), 0);
  }
  virtual int make_move(const Move& move) { return replace_file(move.from, move.to); }
  virtual void remove_file(const std::string& path) = 0;
  virtual int file_facts(const std::string& path, FileFacts& facts) = 0;
  // The last-write time of an existing file, to the system's own precision.
  virtual int set_modified(const std::string& path, std::int64_t modified_ns) = 0;
};

// Every call passed on to another Files: the base of those that change a
// few calls and must not lose the others.
class ForwardingFiles : public Files {
 public:
  explicit ForwardingFiles(Files& real) : real_(real) {}
  bool is_file(const std::string& p) override { return real_.is_file(p); }
  FileIdentity identify(const std::string& p) override { return real_.identify(p); }
  int copy_file(const std::string& f, const std::string& t) override { return real_.copy_file(f, t); }
  int read_file(const std::string& p, std::string& b) override { return real_.read_file(p, b); }
  int open_page(const std::string& p, std::unique_ptr<const PageBytes>& page) override {
    return real_.open_page(p, page);
  }
  bool make_folders(const std::string& f) override { return real_.make_folders(f); }
  int write_file(const std::string& p, std::string_view b, WriteStep& s) override {
    return real_.write_file(p, b, s);
  }
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& s) override {
    return real_.write_new_file(p, fill, s);
  }
  int replace_file(const std::string& f, const std::string& t) override { return real_.replace_file(f, t); }
  void start_writing(const std::string& p) override { real_.start_writing(p); }
  void wait_for_moves(const std::vector<Move>& moves, std::vector<int>& errors) override {
    real_.wait_for_moves(moves, errors);
  }
  int make_move(const Move& move) override { return real_.make_move(move); }
  void remove_file(const std::string& p) override { real_.remove_file(p); }
  int file_facts(const std::string& p, FileFacts& f) override { return real_.file_facts(p, f); }
  int set_modified(const std::string& p, std::int64_t ns) override { return real_.set_modified(p, ns); }

 protected:
  Files& real_;
};

}  // namespace quorvex
