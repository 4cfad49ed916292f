// The file calls of the run on POSIX, with the errors Windows would give.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace quorvex::platform {
namespace {

// Windows refuses to replace or truncate a read-only file, even for an
// administrator; keep that here, where root may write anything.
bool read_only_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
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
    int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return windows_code(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return 5;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = windows_code(errno);
        ::close(fd);
        return err;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    ::close(fd);
    return 0;
  }

  bool make_folders(const std::string& folder) override {
    std::string p = native(folder);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (std::size_t at = 1; at <= p.size(); ++at) {
      if (at != p.size() && p[at] != '/') continue;
      std::string part = p.substr(0, at);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  int write_file(const std::string& path, std::string_view bytes, WriteStep& failed) override {
    return write(path, bytes, O_TRUNC, failed);
  }

  int write_new_file(const std::string& path, std::string_view bytes, WriteStep& failed) override {
    return write(path, bytes, O_EXCL, failed);
  }

  int replace_file(const std::string& from, const std::string& to) override {
    std::string f = native(from), t = native(to);
    if (read_only_file(t)) return 5;
    // A file that is replaced is gone once the rename is on disk, so the new
    // bytes must be there first; a new file has nothing to lose, and a sync
    // for each of a site's pages would cost many times the work itself.
    struct stat st;
    if (::stat(t.c_str(), &st) == 0) {
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return windows_code(errno);
      // The page keeps its permissions, as a write into it would have.
      int err = ::fchmod(fd, st.st_mode & 07777) != 0 ? windows_code(errno) : 0;
      if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = windows_code(errno);
      ::close(fd);
      if (err) return err;
    }
    if (::rename(f.c_str(), t.c_str()) != 0) return windows_code(errno);
    return 0;
  }

  void remove_file(const std::string& path) override { ::unlink(native(path).c_str()); }

 private:
  static int write(const std::string& path, std::string_view bytes, int mode, WriteStep& failed) {
    std::string p = native(path);
    if (mode == O_TRUNC && read_only_file(p)) {
      failed = WriteStep::create;
      return 5;
    }
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0666);
    if (fd < 0) {
      failed = WriteStep::create;
      return windows_code(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = n < 0 ? windows_code(errno) : 112;
        ::close(fd);
        failed = WriteStep::write;
        return err;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      failed = WriteStep::write;
      return windows_code(errno);
    }
    failed = WriteStep::none;
    return 0;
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
