// The file calls of the run on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "platform/platform.h"

namespace quorvex::platform {
namespace {

// The second byte of a double-byte character may be 0x5C: no separator.
std::size_t last_backslash(const std::string& p) {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(p[i])) && i + 1 < p.size()) ++i;
    else if (p[i] == '\\') found = i;
  }
  return found;
}

// 1970-01-01 in file-time ticks of 100 ns since 1601.
constexpr std::int64_t unix_epoch_ticks = 116444736000000000;

// A file opened to be read, others allowed to read it too, and its size.
int open_to_read(const std::string& path, HANDLE& h, LARGE_INTEGER& size) {
  h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                  nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  if (GetFileSizeEx(h, &size)) return 0;
  const int err = static_cast<int>(GetLastError());
  CloseHandle(h);
  return err;
}

// Reads at a place through one handle: a read that names its offset
// leaves the others' alone, and the system takes them one at a time.
class Win32Reading final : public FileReading {
 public:
  Win32Reading(HANDLE h, std::uint64_t size) : h_(h), size_(size) {}
  ~Win32Reading() override { CloseHandle(h_); }
  std::uint64_t size() const override { return size_; }
  int read_at(std::uint64_t offset, char* into, std::size_t n) override {
    while (n > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
      if (!ReadFile(h_, into, ask, &got, &at)) {
        const DWORD err = GetLastError();
        return err == ERROR_HANDLE_EOF ? cut_short_code : static_cast<int>(err);
      }
      if (got == 0) return cut_short_code;
      into += got;
      offset += got;
      n -= got;
    }
    return 0;
  }

 private:
  HANDLE h_;
  std::uint64_t size_;
};

class Win32Files final : public Files {
 public:
  std::string stored_name(const std::string& path) override {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(path.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return {};
    FindClose(h);
    return found.cFileName;
  }
  bool is_file(const std::string& path) override {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }

  FileIdentity identify(const std::string& path) override { return platform::identify(path); }

  int read_file(const std::string& path, std::string& bytes, const Arrived& arrived) override {
    HANDLE h;
    LARGE_INTEGER size;
    if (int err = open_to_read(path, h, size)) return err;
    int err = 0;
    try {
      // A file beyond the address space is no page we can hold; cut to
      // size_t it would be read short.
      if (static_cast<unsigned long long>(size.QuadPart) > bytes.max_size()) throw std::bad_alloc();
      bytes.clear();
      bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    } catch (...) {
      CloseHandle(h);
      throw;
    }
    const std::size_t total = static_cast<std::size_t>(size.QuadPart);
    if (arrived) arrived(0, total);
    // A piece at a time, grown inside what was reserved: the bytes in
    // front can be looked at while the next piece is read.
    constexpr std::size_t piece = std::size_t{2} << 20;
    while (!err && bytes.size() < total) {
      std::size_t got = bytes.size();
      bytes.resize(got + std::min(total - got, piece));
      while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(h, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
          err = static_cast<int>(GetLastError());
          break;
        }
        if (n == 0) {
          err = cut_short_code;
          break;
        }
        got += n;
      }
      if (!err && arrived) arrived(bytes.size(), total);
    }
    CloseHandle(h);
    return err;
  }

  int open_reading(const std::string& path, std::unique_ptr<FileReading>& reading) override {
    HANDLE h;
    LARGE_INTEGER size;
    if (int err = open_to_read(path, h, size)) return err;
    try {
      reading = std::make_unique<Win32Reading>(h, static_cast<std::uint64_t>(size.QuadPart));
    } catch (...) {
      CloseHandle(h);
      throw;
    }
    return 0;
  }

  bool make_folders(const std::string& folder) override {
    std::string p = folder;
    while (p.size() > 3 && last_backslash(p) == p.size() - 1) p.pop_back();
    DWORD a = GetFileAttributesA(p.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::size_t cut = last_backslash(p);
    bool doubled = cut != std::string::npos && cut > 0 && last_backslash(p.substr(0, cut)) == cut - 1;
    if (cut != std::string::npos && cut > 0 && p[cut - 1] != ':' && !doubled) {
      if (!make_folders(p.substr(0, cut))) return false;
    } else if (cut != std::string::npos && cut > 0 && p[cut - 1] == ':') {
      // A drive root exists or it does not; it cannot be made.
      if (GetFileAttributesA(p.substr(0, cut + 1).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    }
    return CreateDirectoryA(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  }

  int write_file(const std::string& path, std::string_view bytes, WriteStep& failed) override {
    return write(path, bytes, CREATE_ALWAYS, failed);
  }

  int write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override {
    // No write-through: the pieces go to the cache as they come; the
    // replace waits for the disk. Shared for delete: a second Ctrl-C takes
    // the file away while a worker still writes it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      failed = WriteStep::create;
      return static_cast<int>(GetLastError());
    }
    struct Writer final : FileWriter {
      HANDLE h;
      int error = 0;
      explicit Writer(HANDLE handle) : h(handle) {}
      ~Writer() override { CloseHandle(h); }
      int write(std::string_view bytes) override {
        while (!error && !bytes.empty()) {
          DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
          DWORD n = 0;
          if (!WriteFile(h, bytes.data(), chunk, &n, nullptr)) error = static_cast<int>(GetLastError());
          else if (n == 0) error = ERROR_DISK_FULL;
          else bytes.remove_prefix(n);
        }
        return error;
      }
    } w(h);
    fill(w);
    failed = w.error ? WriteStep::write : WriteStep::none;
    return w.error;
  }

  int remove_file(const std::string& path) override {
    return DeleteFileA(path.c_str()) ? 0 : static_cast<int>(GetLastError());
  }

  // The new file takes the page's attributes, as a write into the page
  // would have kept them; the archive bit is left as the write set it. Its
  // security is what the folder gives every new file: Wine turns a copied
  // one into other Unix permissions (a page of 0640 became 0770).
  int prepare_replace(const std::string& from, const std::string& to, bool& replaces) override {
    replaces = false;
    const DWORD a = GetFileAttributesA(to.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      const DWORD err = GetLastError();
      return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : static_cast<int>(err);
    }
    replaces = true;
    // Windows refuses to replace a read-only file; Wine would not, so ask.
    if (a & FILE_ATTRIBUTE_READONLY) return read_only_code;
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD now = GetFileAttributesA(from.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
    if ((now & kept) != (a & kept) && !SetFileAttributesA(from.c_str(), (now & ~kept) | (a & kept)))
      return static_cast<int>(GetLastError());
    return 0;
  }

  int flush_file(const std::string& path) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    int err = FlushFileBuffers(h) ? 0 : static_cast<int>(GetLastError());
    CloseHandle(h);
    return err;
  }

  // One rename that replaces: the page's name never goes. ReplaceFileA lets
  // the page go before the new file has its name, and under Wine, in a
  // folder that also holds the name in another case (A.htm beside a.htm),
  // that name then finds the other file: the move fails and the page's name
  // is gone, with no way back by name.
  int rename_over(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : static_cast<int>(GetLastError());
  }

  int set_modified(const std::string& path, std::int64_t modified_ns) override {
    // Floor division: the file time is in whole 100 ns ticks.
    std::int64_t ticks = modified_ns / 100;
    if (modified_ns % 100 < 0) --ticks;
    ticks += unix_epoch_ticks;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    const int err = SetFileTime(h, nullptr, nullptr, &ft) ? 0 : static_cast<int>(GetLastError());
    CloseHandle(h);
    return err;
  }

 private:
  static int write(const std::string& path, std::string_view bytes, DWORD how, WriteStep& failed) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, how,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      failed = WriteStep::create;
      return static_cast<int>(GetLastError());
    }
    int err = 0;
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) {
      err = static_cast<int>(GetLastError());
    } else if (n != bytes.size()) {
      err = ERROR_DISK_FULL;
    } else if (!FlushFileBuffers(h)) {
      err = static_cast<int>(GetLastError());
    }
    CloseHandle(h);
    failed = err ? WriteStep::write : WriteStep::none;
    return err;
  }
};

}  // namespace

FileIdentity identify(const std::string& path) {
  FileIdentity id;
  if (path.empty()) return id;
  // No access asked: the file's facts can be read even while another
  // program holds it open for itself. Backup semantics open folders too.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    id.error = ok ? 0 : static_cast<int>(GetLastError());
    CloseHandle(h);
    if (ok) {
      bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      id.kind = folder ? FileIdentity::Kind::folder : FileIdentity::Kind::file;
      id.known = true;
      id.volume = info.dwVolumeSerialNumber;
      id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
      id.facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
      const std::int64_t ticks = static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
      id.facts.modified_ns = (ticks - unix_epoch_ticks) * 100;
      id.facts.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
      return id;
    }
  } else {
    id.error = static_cast<int>(GetLastError());
  }
  // Its facts cannot be read, for the reason kept in error.
  DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    id.kind = (a & FILE_ATTRIBUTE_DIRECTORY) ? FileIdentity::Kind::folder : FileIdentity::Kind::file;
    return id;
  }
  // A name that is there but that the system will not take is not a
  // missing one.
  const DWORD err = GetLastError();
  id.error = static_cast<int>(err);
  if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) id.kind = FileIdentity::Kind::other;
  return id;
}

std::string full_path(const std::string& path) {
  if (path.empty()) return path;
  DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::string out(n, '\0');
  n = GetFullPathNameA(path.c_str(), n, out.data(), nullptr);
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  return out;
}

std::unique_ptr<Files> native_files() { return std::make_unique<Win32Files>(); }

std::string executable_path() {
  char buf[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  return std::string(buf, n);
}

}  // namespace quorvex::platform
