#pragma once
// Ctrl-C and SIGTERM (on Windows Ctrl-C and Ctrl-Break) while the console
// runs: the first stops the run as the window's Stop does, the second ends
// the program at once, taking away the temporary files of the pages it was
// writing first. No page is ever half written either way: a page's name
// gets its new bytes in one rename.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/files.h"

namespace quorvex::cli {

class Interruptions {
 public:
  // listen: the signals come here for as long as this lives (the program's
  // main; one at a time). Without, only request_stop stops.
  explicit Interruptions(bool listen);
  ~Interruptions();
  Interruptions(const Interruptions&) = delete;
  Interruptions& operator=(const Interruptions&) = delete;

  void request_stop() { stop_ = true; }
  const std::atomic<bool>& stop_requested() const { return stop_; }

  // files, with every temporary file noted from its creation until it has
  // a page's name or is removed, for the second signal to take away.
  std::unique_ptr<Files> tracking(Files& files);

  // What the second signal does before the program ends.
  void remove_temporaries();

 private:
  class Tracking;
  friend class Tracking;
  struct Listener;

  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::set<std::string> temporaries_;
  Files* files_ = nullptr;  // the real ones, for the removal
  bool ending_ = false;     // no new temporary file from now on
  std::unique_ptr<Listener> listener_;
};

}  // namespace quorvex::cli
