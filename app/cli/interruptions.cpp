/*
 * Turns a first interrupt into a stop flag and a second into removal of the noted temporary files
 * and the end of the process. Tracking notes each temporary path before the file is made and drops
 * it once the file is renamed or removed. Listener, with one form for Windows and one for POSIX
 * systems, receives the interrupts and calls the owner. The set of paths and ending_ are shared
 * between the writing threads and the listener's thread under m_.
 */
#include "app/cli/interruptions.h"

#include <cerrno>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace quorvex::cli {

class Interruptions::Tracking final : public ForwardingFiles {
 public:
  Tracking(Files& real, Interruptions& owner) : ForwardingFiles(real), owner_(owner) {}

  int write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override {
    {
      std::lock_guard<std::mutex> lock(owner_.m_);
      // Once the removal has begun, a new file would escape it, so creation is refused with a
      // nonzero code and reported as failed at the create step.
      if (owner_.ending_) {
        failed = WriteStep::create;
        return 5;
      }
      owner_.temporaries_.insert(path);
    }
    // Runs without the lock, so pages can be written side by side. After an error other than a
    // taken name the path stays noted until remove_file is called for it.
    int err = real_.write_new_file(path, fill, failed);
    // A name that was taken is not ours to remove.
    if (err == file_exists_code) forget(path);
    return err;
  }
  int rename_over(const std::string& from, const std::string& to) override {
    int err = real_.rename_over(from, to);
    // A failed rename leaves the temporary file in place, so its note stays.
    if (!err) forget(from);
    return err;
  }
  int remove_file(const std::string& path) override {
    // Forgotten before the removal: afterwards, another thread might already have noted a new file
    // under the freed name, and that note would be lost.
    forget(path);
    return real_.remove_file(path);
  }

 private:
  void forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(owner_.m_);
    owner_.temporaries_.erase(path);
  }
  Interruptions& owner_;
};

std::unique_ptr<Files> Interruptions::tracking(Files& files) {
  files_ = &files;
  return std::make_unique<Tracking>(files, *this);
}

void Interruptions::remove_temporaries() {
  std::lock_guard<std::mutex> lock(m_);
  ending_ = true;
  // Uses the real files, not Tracking, whose remove_file would lock m_ a second time and change
  // the set during the loop.
  if (files_)
    for (const std::string& t : temporaries_) files_->remove_file(t);
  temporaries_.clear();
}

#ifdef _WIN32

// The handler runs on a thread of its own that the system starts for it.
struct Interruptions::Listener {
  static inline Interruptions* current = nullptr;
  static inline std::atomic<int> seen{0};

  static BOOL WINAPI on_control(DWORD type) noexcept {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (!current) return FALSE;
    try {
      // Atomic, because the system may run the handler on several threads at once.
      if (seen++ == 0) {
        current->request_stop();
      } else {
        current->remove_temporaries();
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      }
    } catch (...) {
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
    return TRUE;
  }

  explicit Listener(Interruptions& owner) {
    // Set before the handler is registered, and cleared after it is taken off, so the handler
    // finds an owner.
    current = &owner;
    SetConsoleCtrlHandler(on_control, TRUE);
  }
  ~Listener() {
    SetConsoleCtrlHandler(on_control, FALSE);
    current = nullptr;
  }
};

#else

// The signal only writes its number into a pipe; a thread of ours reads it
// and does the rest, where locks and files may be touched.
struct Interruptions::Listener {
  static inline int wake = -1;  // the pipe's end the handler writes to

  static void on_signal(int signal_number) {
    const unsigned char c = static_cast<unsigned char>(signal_number);
    (void)!::write(wake, &c, 1);
  }

  Interruptions& owner;
  int pipe_fds[2] = {-1, -1};
  struct sigaction old_int {}, old_term {};
  bool took_int = false, took_term = false;
  std::thread reader;

  explicit Listener(Interruptions& o) : owner(o) {
    // Without a pipe no handler is installed and the signals keep their usual effect; the
    // destructor copes with the unset members.
    if (::pipe(pipe_fds) != 0) return;
    ::fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
    wake = pipe_fds[1];
    reader = std::thread([this] { read_signals(); });
    struct sigaction act {};
    act.sa_handler = on_signal;
    sigemptyset(&act.sa_mask);
    // System calls interrupted by the signal are restarted where possible instead of failing with
    // EINTR.
    act.sa_flags = SA_RESTART;
    took_int = take(SIGINT, act, old_int);
    took_term = take(SIGTERM, act, old_term);
  }
  ~Listener() {
    // The old handlers come back first, then the reader is ended and joined, and the pipe is
    // closed last, when nobody uses it any more.
    if (took_int) ::sigaction(SIGINT, &old_int, nullptr);
    if (took_term) ::sigaction(SIGTERM, &old_term, nullptr);
    if (reader.joinable()) {
      // No signal has the number 0, so read_signals can take it as the order to quit.
      const unsigned char quit = 0;
      (void)!::write(pipe_fds[1], &quit, 1);
      reader.join();
    }
    wake = -1;
    for (int fd : pipe_fds)
      if (fd >= 0) ::close(fd);
  }

  // A signal ignored when the program started (a background job, nohup)
  // stays ignored.
  static bool take(int signal_number, const struct sigaction& act, struct sigaction& old) {
    if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return false;
    return ::sigaction(signal_number, &act, nullptr) == 0;
  }

  void read_signals() {
    int seen = 0;
    for (;;) {
      unsigned char c = 0;
      ssize_t n = ::read(pipe_fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == 0) return;
      // Both signals share the count: a SIGTERM after a SIGINT is the second.
      if (seen++ == 0) {
        owner.request_stop();
        continue;
      }
      owner.remove_temporaries();
      // Ended by the signal itself, as the shell expects of an interrupted program.
      ::signal(c, SIG_DFL);
      ::raise(c);
      ::_exit(128 + c);
    }
  }
};

#endif

Interruptions::Interruptions(bool listen) {
  if (listen) listener_ = std::make_unique<Listener>(*this);
}

// Defined here, where Listener is complete. listener_ is the last member and so is destroyed
// first, while the mutex and set its thread uses still exist.
Interruptions::~Interruptions() = default;

}  // namespace quorvex::cli
