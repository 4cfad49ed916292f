// The file calls of the run on POSIX, with the errors Windows would give.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvex::platform {
namespace {

// Windows refuses to replace or truncate a read-only file, even for an
// administrator; keep that here, where root may write anything.
bool read_only_mode(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

bool read_only_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && read_only_mode(st);
}

// Windows paths use backslashes; on POSIX they name the same places with '/'.
std::string native(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

int windows_code(int err) {
  switch (err) {
    case ENOENT: return 2;   // file not found
    case ENOTDIR: return 3;  // path not found
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case ENOSPC: return 112;  // disk full
    case EEXIST: return file_exists_code;
    case ENAMETOOLONG: return 206;  // file name too long
    default: return 29;       // write fault
  }
}

// A file opened to be read; a folder or a device is refused as Windows
// refuses to read one as a file.
int open_for_reading(const std::string& path, int& fd, struct stat& st) {
  fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return windows_code(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return 5;
  }
  return 0;
}

// Reads the file open at fd whole, and closes it.
int read_all(int fd, const struct stat& st, std::string& bytes) {
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_it{fd};
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return windows_code(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return 0;
}

class PosixFiles final : public Files {
 public:
  bool is_file(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  FileIdentity identify(const std::string& path) override { return platform::identify(path); }

  int copy_file(const std::string& from, const std::string& to) override {
    std::string bytes;
    if (int err = read_file(from, bytes)) return err;
    WriteStep step;
    return write_file(to, bytes, step);
  }

  int read_file(const std::string& path, std::string& bytes) override {
    int fd = -1;
    struct stat st;
    if (int err = open_for_reading(path, fd, st)) return err;
    return read_all(fd, st, bytes);
  }

  // A page of some size is mapped: reading it into fresh memory would
  // fault in and fill as much memory as the page text needs after it.
  int open_page(const std::string& path, std::unique_ptr<const PageBytes>& page) override {
    auto read = std::make_unique<ReadPage>();
    int fd = -1;
    struct stat st;
    if (int err = open_for_reading(path, fd, st)) return err;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = size >= (1u << 20) ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (map == MAP_FAILED) {
      if (int err = read_all(fd, st, read->bytes_)) return err;
      page = std::move(read);
      return 0;
    }
    ::madvise(map, size, MADV_SEQUENTIAL);
    struct Mapped final : PageBytes {
      void* map;
      std::size_t size;
      int fd;
      Mapped(void* m, std::size_t n, int f) : map(m), size(n), fd(f) {}
      ~Mapped() override {
        ::munmap(map, size);
        ::close(fd);
      }
      std::string_view bytes() const override { return std::string_view(static_cast<const char*>(map), size); }
      int read_at(std::size_t at, char* out, std::size_t n, std::size_t& got) const override {
        got = 0;
        while (got < n) {
          ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + got));
          if (r < 0 && errno == EINTR) continue;
          if (r < 0) return windows_code(errno);
          if (r == 0) break;
          got += static_cast<std::size_t>(r);
        }
        return 0;
      }
    };
    try {
      page = std::make_unique<Mapped>(map, size, fd);
    } catch (...) {
      ::munmap(map, size);
      ::close(fd);
      throw;
    }
    return 0;
  }

  bool make_folders(const std::string& folder) override {
    std::string p = native(folder);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // A folder that is there is only looked at: mkdir locks each parent,
    // and the workers of a run all ask for the same few folders.
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    for (std::size_t at = 1; at <= p.size(); ++at) {
      if (at != p.size() && p[at] != '/') continue;
      std::string part = p.substr(0, at);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  int write_file(const std::string& path, std::string_view bytes, WriteStep& failed) override {
    std::string p = native(path);
    if (read_only_file(p)) {
      failed = WriteStep::create;
      return 5;
    }
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      failed = WriteStep::create;
      return windows_code(errno);
    }
    return fill_and_close(fd, [&](FileWriter& w) { w.write(bytes); }, failed);
  }

  int write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override {
    int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      failed = WriteStep::create;
      return windows_code(errno);
    }
    return fill_and_close(fd, fill, failed);
  }

  int replace_file(const std::string& from, const std::string& to) override {
    // A file that is replaced is gone once the rename is on disk, so the new
    // bytes must be there first; a new file has nothing to lose, and a sync
    // for each of a site's pages would cost many times the work itself.
    int fd = -1;
    dev_t device = 0;
    if (int err = prepare_replace(from, to, fd, device)) return err;
    if (fd >= 0) {
      int err = ::fsync(fd) != 0 && errno != EINVAL ? windows_code(errno) : 0;
      ::close(fd);
      if (err) return err;
    }
    if (::rename(native(from).c_str(), native(to).c_str()) != 0) return windows_code(errno);
    return 0;
  }

  // The new bytes of every replaced page go to the disk in one wait: on
  // Linux one sync of each file system the pages are on, where a sync of
  // each file would wait for a journal commit of its own.
  void wait_for_moves(const std::vector<Move>& moves, std::vector<int>& errors) override {
    errors.assign(moves.size(), 0);
    std::vector<char> replaces(moves.size(), 0), synced(moves.size(), 0);
    std::vector<dev_t> device(moves.size());  // a rename never leaves it
    // No descriptor is kept: a batch may hold thousands of pages.
    for (std::size_t i = 0; i < moves.size(); ++i) {
      int fd = -1;
      errors[i] = prepare_replace(moves[i].from, moves[i].to, fd, device[i]);
      if (fd < 0) continue;
      ::close(fd);
      replaces[i] = 1;
    }
#ifdef __linux__
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (!replaces[i] || synced[i]) continue;
      int fd = ::open(native(moves[i].from).c_str(), O_RDONLY | O_CLOEXEC);
      const bool done = fd >= 0 && ::syncfs(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (done)
        for (std::size_t j = i; j < moves.size(); ++j) synced[j] |= replaces[j] && device[j] == device[i];
    }
#endif
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (!replaces[i] || synced[i]) continue;
      int fd = ::open(native(moves[i].from).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL)) errors[i] = windows_code(errno);
      if (fd >= 0) ::close(fd);
    }
  }

  void start_writing(const std::string& path) override {
#ifdef __linux__
    int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
#else
    (void)path;
#endif
  }

  int make_move(const Move& move) override {
    return ::rename(native(move.from).c_str(), native(move.to).c_str()) != 0 ? windows_code(errno) : 0;
  }

  void remove_file(const std::string& path) override { ::unlink(native(path).c_str()); }

  int file_facts(const std::string& path, FileFacts& facts) override {
    struct stat st;
    if (::stat(native(path).c_str(), &st) != 0) return windows_code(errno);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    facts.read_only = read_only_mode(st);
    return 0;
  }

  int set_modified(const std::string& path, std::int64_t modified_ns) override {
    // Floor division: a time before 1970 keeps its nanoseconds non-negative.
    std::int64_t sec = modified_ns / 1000000000, nsec = modified_ns % 1000000000;
    if (nsec < 0) {
      nsec += 1000000000;
      --sec;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the last access stays
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(nsec);
    return ::utimensat(AT_FDCWD, native(path).c_str(), times, 0) != 0 ? windows_code(errno) : 0;
  }

 private:
  // Before a replace: a read-only target is refused; an existing one gives
  // its permissions to the new file, as a write into it would have kept
  // them, and fd is left open on the new file for the sync (-1: a new name);
  // device is the target's file system.
  static int prepare_replace(const std::string& from, const std::string& to, int& fd, dev_t& device) {
    fd = -1;
    struct stat st;
    if (::stat(native(to).c_str(), &st) != 0) return 0;
    device = st.st_dev;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return 5;  // as read_only_file
    fd = ::open(native(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return windows_code(errno);
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
      int err = windows_code(errno);
      ::close(fd);
      fd = -1;
      return err;
    }
    return 0;
  }

  static int fill_and_close(int fd, const std::function<void(FileWriter&)>& fill, WriteStep& failed) {
    struct Writer final : FileWriter {
      int fd;
      int error = 0;
      explicit Writer(int f) : fd(f) {}
      ~Writer() override {
        if (fd >= 0) ::close(fd);
      }
      int write(std::string_view bytes) override {
        while (!error && !bytes.empty()) {
          ssize_t n = ::write(fd, bytes.data(), bytes.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) error = n < 0 ? windows_code(errno) : 112;
          else bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return error;
      }
    } w(fd);
    fill(w);
    int closed = ::close(w.fd);
    w.fd = -1;
    if (!w.error && closed != 0) w.error = windows_code(errno);
    failed = w.error ? WriteStep::write : WriteStep::none;
    return w.error;
  }
};

}  // namespace

FileIdentity identify(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (path.empty() || ::stat(native(path).c_str(), &st) != 0) return id;
  if (S_ISREG(st.st_mode)) id.kind = FileIdentity::Kind::file;
  else if (S_ISDIR(st.st_mode)) id.kind = FileIdentity::Kind::folder;
  else return id;
  id.known = true;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

std::string full_path(const std::string& path) {
  std::string p = path;
  if (p.empty() || p[0] != '/') {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return path;
    p = std::string(buf) + "/" + p;
  }
  // "." and doubled slashes go; ".." stays, for a link before it leads
  // elsewhere than the text says.
  std::string out;
  std::size_t at = 0;
  while (at < p.size()) {
    std::size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    std::string_view part(p.data() + at, end - at);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    at = end + 1;
  }
  if (out.empty()) out.push_back('/');
  // A folder named with a trailing slash keeps it.
  if (out != "/" && (p.back() == '/' || (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0)))
    out += '/';
  return out;
}

std::unique_ptr<Files> native_files() { return std::make_unique<PosixFiles>(); }

std::string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace quorvex::platform
