#pragma once
// The batch run over the window's list, as encryptall walks it: the rows are
// taken up in list order and their pages made ahead on workers, each row
// shows being encrypted in its turn and its outcome when it is known; a
// row's files change only once it shows being encrypted, so work made ahead
// for a row that is removed, passed by a stop or behind a failure, or made
// with options changed since, is dropped and touches nothing.
#include <functional>
#include <memory>
#include <string>

#include "core/globe.h"

namespace quorvex {

// How the run's thread waits for its workers.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // From any thread: the run has news.
  virtual void wake() = 0;
  // Returns once woken since the last return, or after timeout_ms, with the
  // window's messages run meanwhile where there is a window.
  virtual void wait(int timeout_ms) = 0;
};

struct RunHooks {
  std::function<RunOptions()> options{};
  // The progress bar shows the work of the row the list waits on. pump lets
  // the window's messages run: once for each row taken up, before the next.
  Progress progress{};
  // Where the run's thread waits; empty: a plain wait, then a turn of pump.
  std::function<std::unique_ptr<Waiter>()> waiter{};
};

struct RunContext {
  Globe& globe;
  FileList& list;
  Files& files;  // called from the workers at once
  const CodePage& ansi;
  RunHooks hooks{};
  CodePageSource code_page_for{};  // empty: every page is widened as ANSI
  // How file names are spelt: the ANSI code page when null.
  const CodePage* file_names = nullptr;
  unsigned jobs = 0;  // pages made at once; 0: one for each processor
};

// How a walk ended.
struct RunEnd {
  enum class How {
    finished,  // the last row was passed: the end steps follow
    stopped,   // the flag was cleared: the run returns before its next row
    failed,    // a row failed: it shows being encrypted, and error says why
  } how = How::finished;
  std::string error;
};

// Walks the rows listed when it starts, takes up those waiting whose file
// exists, and returns when the walk is over. Rows removed meanwhile are
// never touched; a row removed while it shows being encrypted is finished.
// The end steps are the caller's.
RunEnd run_list(RunContext& ctx);

}  // namespace quorvex
