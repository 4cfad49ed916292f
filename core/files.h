#pragma once
// What the batch run asks of the file system. Each call reports failure by
// the system's error code (0 is success) so that the run decides the message.
// Nothing here keeps state between calls: any thread may make them.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvex {

// What a copy compares and keeps of a file, links followed; with the
// identity, which version of its bytes a file holds.
struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last write, nanoseconds since 1970 UTC
  bool read_only = false;        // a replace of it is refused
};

// Who a file is, whatever the spelling of its path: the volume and the
// file's number on it (st_dev and st_ino; the volume serial number and the
// file index), and its facts, read in the same look.
struct FileIdentity {
  // none: nothing there. other: something that is neither a file nor a
  // folder (a pipe, a device), or a name the system will not look at.
  enum class Kind { none, file, folder, other };
  Kind kind = Kind::none;
  int error = 0;           // for none and other: the system's code, when it gave one
  bool known = false;      // volume and index were read
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  FileFacts facts;  // when known

  bool same_file(const FileIdentity& o) const {
    return known && o.known && volume == o.volume && index == o.index;
  }
  // The same file with the same bytes, as far as size and time can tell.
  bool same_version(const FileIdentity& o) const {
    return same_file(o) && facts.size == o.facts.size && facts.modified_ns == o.facts.modified_ns;
  }
};

// Codes of ours beside the system's. A create that finds the name taken
// (ERROR_FILE_EXISTS); a read that came up short of the size the file had
// when it was opened ("读取在文件末尾处"); a replace refused because the
// target is read-only (ERROR_FILE_READ_ONLY); a replace refused because the
// target is no longer the version the caller read; a call the system cannot
// make (ERROR_NOT_SUPPORTED).
inline constexpr int file_exists_code = 80;
inline constexpr int cut_short_code = 100;
inline constexpr int read_only_code = 6009;
inline constexpr int changed_code = -2;
inline constexpr int not_supported_code = 50;
// From here up a code carries a POSIX errno that has no Windows code: its
// text is the system's own.
inline constexpr int posix_errno_base = 0x20000000;

// A file being filled by write_new_file, one piece after another.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // The system's error code; after a failure the file is not written further.
  virtual int write(std::string_view bytes) = 0;
  // The file will hold about this many bytes: room is set aside a step
  // ahead of the writes, where the system can, as a big file is written
  // faster into room that is there. What is not written is given back when
  // the file is closed.
  virtual void reserve(std::uint64_t /*bytes*/) {}
};

// A file open for reads at any place, others allowed to read it too.
class FileReading {
 public:
  virtual ~FileReading() = default;
  // The file's size when it was opened.
  virtual std::uint64_t size() const = 0;
  // n bytes from offset, all of them: cut_short_code when the file ends
  // first. Any thread may read at once.
  virtual int read_at(std::uint64_t offset, char* into, std::size_t n) = 0;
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
  // The facts of an existing file or folder, by identify; its error code,
  // or file not found, when it has none.
  int file_facts(const std::string& path, FileFacts& facts);
  // The last-write time of an existing file, to the system's own precision.
  virtual int set_modified(const std::string& path, std::int64_t modified_ns) = 0;
  // The whole file, opened for reading with others allowed to read; a file
  // that comes up short of its size meanwhile fails with cut_short_code.
  // arrived, when given, is told of the bytes in as the read goes on, and of
  // the size the file had when it was opened: first with none in, once the
  // room for them is taken (bytes.data() moves no more), then after each
  // piece; from another thread those in front are the only bytes to look at.
  using Arrived = std::function<void(std::size_t in, std::size_t size)>;
  virtual int read_file(const std::string& path, std::string& bytes, const Arrived& arrived) = 0;
  int read_file(const std::string& path, std::string& bytes) { return read_file(path, bytes, {}); }
  // An existing file opened for read_at; the file is closed with reading.
  virtual int open_reading(const std::string& path, std::unique_ptr<FileReading>& reading) = 0;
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
  virtual int remove_file(const std::string& path) = 0;
  // The last part of path as its folder holds it, where the system finds a
  // name that is not there as spelt in another case (Wine): the name of the
  // file it reaches. Empty where nothing is found; the system that holds
  // names only as spelt never finds another.
  virtual std::string stored_name(const std::string& path);
  // A path as the user knows it, for messages: the file list holds Windows
  // paths, which POSIX shows with its own slashes.
  virtual std::string shown(const std::string& path) { return path; }

  // The steps of a replace. prepare_replace refuses a read-only target
  // (read_only_code) and gives the new file what the file system knows of
  // an existing target beside its bytes (its attributes on Windows, its
  // mode bits on POSIX); replaces tells whether there is one.
  virtual int prepare_replace(const std::string& from, const std::string& to, bool& replaces) = 0;
  // The file's bytes on the disk.
  virtual int flush_file(const std::string& path) = 0;
  // Every file of the file system that holds path on the disk, in one wait;
  // not_supported_code where the system cannot.
  virtual int flush_volume(const std::string& /*path*/) { return not_supported_code; }
  // The file's bytes may start for the disk now, so that a later wait for
  // them is a shorter one.
  virtual void start_writing(const std::string& /*path*/) {}
  // Gives from the name to in one step, replacing what is there: the name
  // holds the old file or the new one at every moment.
  virtual int rename_over(const std::string& from, const std::string& to) = 0;

  // A replace: from takes the name to once its bytes are on the disk, if
  // to is still `unchanged` (when that is known). The steps go through this
  // object's own calls, so a wrapper sees each of them.
  struct Move {
    std::string from, to;
    FileIdentity unchanged;  // known: the version of to that the caller read
  };
  virtual int replace_file(const Move& move);
};

// Several replaces as replace_file makes each, in two steps, so that the
// wait for the disk is shared: ready_moves prepares them all and flushes each
// file system they are on once where the system can (errors[i] tells of
// moves[i]); then make_move makes each one that is ready, on any thread.
void ready_moves(Files& files, const std::vector<Files::Move>& moves, std::vector<int>& errors);
// The last step of a replace: the check that the target is unchanged, then
// the rename.
int make_move(Files& files, const Files::Move& move);

// A file read whole on a thread of its own, while its bytes are looked at
// as they come in: a big page is escaped as it is read, instead of after.
class FileRead {
 public:
  FileRead(Files& files, const std::string& path);
  ~FileRead();  // waits for the read to end
  FileRead(const FileRead&) = delete;
  FileRead& operator=(const FileRead&) = delete;
  // Waits until the first n bytes are in, or the read has ended; the
  // read's error code then, 0 while it goes on or when it succeeded. in:
  // the bytes in front that may be looked at.
  int wait_for(std::size_t n, std::size_t& in);
  int wait_whole();
  // The file's size once a wait has come back without an error.
  std::size_t size() const { return size_; }
  // Where the bytes go, at the file's size; only those in may be looked at.
  const char* data() const { return data_; }
  // The bytes, once wait_whole has come back without an error.
  std::string& whole() { return bytes_; }

 private:
  std::string bytes_;
  std::size_t size_ = 0;
  const char* data_ = nullptr;
  std::mutex m_;
  std::condition_variable changed_;
  std::size_t in_ = 0;
  bool open_ = false, over_ = false;
  int error_ = 0;
  std::exception_ptr thrown_;  // memory for the page running out
  std::thread reader_;
};

// Every call passed on to another Files: the base of those that change a
// few calls and must not lose the others. replace_file is not passed on: it
// is made of the calls below, so that each of its steps comes through here.
class ForwardingFiles : public Files {
 public:
  explicit ForwardingFiles(Files& real) : real_(real) {}
  bool is_file(const std::string& p) override { return real_.is_file(p); }
  FileIdentity identify(const std::string& p) override { return real_.identify(p); }
  int set_modified(const std::string& p, std::int64_t ns) override { return real_.set_modified(p, ns); }
  using Files::read_file;
  int read_file(const std::string& p, std::string& b, const Arrived& a) override { return real_.read_file(p, b, a); }
  int open_reading(const std::string& p, std::unique_ptr<FileReading>& r) override {
    return real_.open_reading(p, r);
  }
  bool make_folders(const std::string& f) override { return real_.make_folders(f); }
  int write_file(const std::string& p, std::string_view b, WriteStep& s) override {
    return real_.write_file(p, b, s);
  }
  int write_new_file(const std::string& p, const std::function<void(FileWriter&)>& fill,
                     WriteStep& s) override {
    return real_.write_new_file(p, fill, s);
  }
  int remove_file(const std::string& p) override { return real_.remove_file(p); }
  std::string stored_name(const std::string& p) override { return real_.stored_name(p); }
  std::string shown(const std::string& p) override { return real_.shown(p); }
  int prepare_replace(const std::string& f, const std::string& t, bool& replaces) override {
    return real_.prepare_replace(f, t, replaces);
  }
  int flush_file(const std::string& p) override { return real_.flush_file(p); }
  int flush_volume(const std::string& p) override { return real_.flush_volume(p); }
  void start_writing(const std::string& p) override { real_.start_writing(p); }
  int rename_over(const std::string& f, const std::string& t) override { return real_.rename_over(f, t); }

 protected:
  Files& real_;
};

}  // namespace quorvex
