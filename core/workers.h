#pragma once
// The batch run of the console on several threads: every page is encrypted
// as a run over the list in order would encrypt it, and the rows' outcomes
// come back in list order.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "globe.h"

namespace quorvex {

// What became of one row.
struct RowOutcome {
  int image = waiting;  // waiting: its file was not there
  std::string error;    // the failure's text (UTF-8); the image is then being_encrypted
  bool own_output = false;  // nothing_to_encrypt: already an output of ours
  bool not_taken_up = false;  // waiting: the run was stopped before it
};

struct WorkerRun {
  const FileList& list;  // read only: each worker runs over rows of its own
  Files& files;          // called from every worker at once
  const CodePage& ansi;
  CodePageSource code_page_for;  // thread-safe
  RunOptions options;
  unsigned jobs = 1;
  // On the calling thread, in list order, as soon as a row and every row
  // before it are done.
  std::function<void(std::size_t position, const RowOutcome&)> row_done;
  // On the calling thread now and then: the share of the run done, 0 to 1,
  // counting pages and the escaped part of the pages under way.
  std::function<void(double)> progress;
  // As the run's hook of that name, for a row of list; thread-safe.
  std::function<std::string(const Row&)> output_sub_folder;
  const CodePage* file_names = nullptr;  // as in RunContext
  // Set from any thread: no row is taken up after it, the rows under way
  // are finished, and the rest come back not_taken_up.
  const std::atomic<bool>* stop = nullptr;
};

// Rows that touch a common file (the same source, the same output, one's
// output the other's source) form one group, done in list order by one
// worker; groups share nothing, so they run at once.
std::vector<std::vector<std::size_t>> independent_groups(const WorkerRun& run);

std::vector<RowOutcome> encrypt_on_workers(const WorkerRun& run);

// The number of processors, at least 1.
unsigned processor_count();

}  // namespace quorvex
