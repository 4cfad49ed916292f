// The file calls of the run on POSIX, with the errors Windows would give.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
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
    default: return posix_errno_base + err;  // told in the system's words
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

// Reads the file open at fd whole, and closes it. Into memory, not through a
// mapping: another program that cuts the file short would end the program at
// a look into the part that is gone, where a read only comes up short. A
// read takes a piece of 2 MB at most: the bytes in front can be looked at
// while the next piece is read, and a piece is in the cache when the next
// step looks at it.
int read_all(int fd, const struct stat& st, std::string& bytes, const Files::Arrived& arrived) {
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_it{fd};
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  bytes.clear();
  bytes.reserve(size);
#ifdef __linux__
  // A big page takes memory in large pieces where the system can: fresh
  // memory in small ones costs a fault each, which took longer than the
  // read itself (36 ms of a 48 MB page against 6 ms for its bytes).
  if (size >= (std::size_t{8} << 20)) {
    const std::uintptr_t huge = std::uintptr_t{2} << 20;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(bytes.data()) + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(bytes.data()) + size) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
  if (arrived) arrived(0, size);
  // The string grows a piece at a time inside what was reserved, so that
  // its memory is filled as it is read, not all of it up front.
  constexpr std::size_t piece = std::size_t{2} << 20;
  while (bytes.size() < size) {
    const std::size_t got = bytes.size();
    bytes.resize(got + std::min(size - got, piece));
    std::size_t at = got;
    while (at < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return windows_code(errno);
      if (n == 0) return cut_short_code;
      at += static_cast<std::size_t>(n);
    }
    if (arrived) arrived(bytes.size(), size);
  }
  return 0;
}

class PosixReading final : public FileReading {
 public:
  PosixReading(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReading() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  int read_at(std::uint64_t offset, char* into, std::size_t n) override {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return windows_code(errno);
      if (got == 0) return cut_short_code;
      into += got;
      offset += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return 0;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

int sync_code() { return errno == EINVAL ? 0 : windows_code(errno); }  // EINVAL: nothing to sync

class PosixFiles final : public Files {
 public:
  bool is_file(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  FileIdentity identify(const std::string& path) override { return platform::identify(path); }

  int read_file(const std::string& path, std::string& bytes, const Arrived& arrived) override {
    int fd = -1;
    struct stat st;
    if (int err = open_for_reading(path, fd, st)) return err;
    return read_all(fd, st, bytes, arrived);
  }

  int open_reading(const std::string& path, std::unique_ptr<FileReading>& reading) override {
    int fd = -1;
    struct stat st;
    if (int err = open_for_reading(path, fd, st)) return err;
    try {
      reading = std::make_unique<PosixReading>(fd, static_cast<std::uint64_t>(st.st_size));
    } catch (...) {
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

  int remove_file(const std::string& path) override {
    return ::unlink(native(path).c_str()) == 0 ? 0 : windows_code(errno);
  }

  std::string shown(const std::string& path) override { return native(path); }

  // A read-only target is refused; an existing one gives its permissions to
  // the new file, as a write into it would have kept them.
  int prepare_replace(const std::string& from, const std::string& to, bool& replaces) override {
    replaces = false;
    struct stat st;
    if (::stat(native(to).c_str(), &st) != 0) return errno == ENOENT ? 0 : windows_code(errno);
    replaces = true;
    if (read_only_mode(st)) return read_only_code;
    if (::chmod(native(from).c_str(), st.st_mode & 07777) != 0) return windows_code(errno);
    return 0;
  }

  int flush_file(const std::string& path) override {
    int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return windows_code(errno);
    int err = ::fsync(fd) != 0 ? sync_code() : 0;
    ::close(fd);
    return err;
  }

  // On Linux one sync of the file system, where a sync of each file would
  // wait for a journal commit of its own.
  int flush_volume(const std::string& path) override {
#ifdef __linux__
    int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return windows_code(errno);
    int err = ::syncfs(fd) != 0 ? windows_code(errno) : 0;
    ::close(fd);
    return err;
#else
    (void)path;
    return not_supported_code;
#endif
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

  int rename_over(const std::string& from, const std::string& to) override {
    return ::rename(native(from).c_str(), native(to).c_str()) != 0 ? windows_code(errno) : 0;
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
  static int fill_and_close(int fd, const std::function<void(FileWriter&)>& fill, WriteStep& failed) {
    struct Writer final : FileWriter {
      int fd;
      int error = 0;
      off_t written = 0;
      off_t expected = 0;  // told by reserve: room is taken ahead of the writes up to here
      off_t room_to = 0;   // blocks taken up to here; beyond written, given back at the close
      explicit Writer(int f) : fd(f) {}
      ~Writer() override {
        if (fd >= 0) ::close(fd);
      }
      int write(std::string_view bytes) override {
        make_room(bytes.size());
        while (!error && !bytes.empty()) {
          ssize_t n = ::write(fd, bytes.data(), bytes.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            error = windows_code(n < 0 ? errno : ENOSPC);
          } else {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            written += n;
          }
        }
        return error;
      }
      void reserve(std::uint64_t bytes) override {
        expected = static_cast<off_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<off_t>::max()));
      }
      // Blocks taken a step ahead of the writes: ext4 wrote 147 MB in two
      // thirds of the time, and a step of 8 MB did as well as all at once.
      // A step, not the whole file: the room held and not yet written is
      // what other pages and programs writing to that disk go without, and
      // what a killed run leaves behind. The size stays that of the bytes
      // written; a disk without the room just goes without, and the part a
      // failed fallocate found goes back at once.
      void make_room(std::size_t n) {
#ifdef __linux__
        constexpr off_t step = off_t{8} << 20;
        const off_t need = written + static_cast<off_t>(n);
        if (need <= room_to || room_to >= expected) return;
        const off_t to = std::min(std::max(need, room_to + step), expected);
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, room_to, to - room_to) != 0) {
          (void)::ftruncate(fd, written);
          room_to = written;
          expected = 0;
          return;
        }
        room_to = to;
#else
        (void)n;
#endif
      }
    } w(fd);
    fill(w);
    // The room beyond the bytes written goes back.
    if (w.room_to > w.written && !w.error && ::ftruncate(w.fd, w.written) != 0) w.error = windows_code(errno);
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
  if (path.empty()) return id;
  if (::stat(native(path).c_str(), &st) != 0) {
    // A name that is there but cannot be looked at is not a missing one.
    id.error = windows_code(errno);
    if (errno != ENOENT && errno != ENOTDIR) id.kind = FileIdentity::Kind::other;
    return id;
  }
  if (S_ISREG(st.st_mode)) id.kind = FileIdentity::Kind::file;
  else if (S_ISDIR(st.st_mode)) id.kind = FileIdentity::Kind::folder;
  else id.kind = FileIdentity::Kind::other;
  id.known = true;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.facts.size = static_cast<std::uint64_t>(st.st_size);
  id.facts.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.facts.read_only = read_only_mode(st);
  return id;
}

std::string full_path(const std::string& path) {
  std::string p = path;
  if (p.empty() || p[0] != '/') {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return path;
    p = std::string(buf) + "/" + p;
  }
  // "." and doubled slashes go, and ".." with the part in front of it, as
  // the system goes there: behind a link, from where the link leads.
  std::string out;
  std::size_t at = 0;
  while (at < p.size()) {
    std::size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    std::string_view part(p.data() + at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      out += '/';
      out += part;
      continue;
    }
    struct stat st;
    if (!out.empty() && ::lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      if (!::realpath(out.c_str(), real)) {
        out += "/..";  // a link that leads nowhere: left to the system
        continue;
      }
      out = real;
    }
    out.resize(out.rfind('/') == std::string::npos ? 0 : out.rfind('/'));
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
