#pragma once
// The batch run of the console on several threads: every page is encrypted
// as a run over the list in order would encrypt it, and the rows' outcomes
// come back in list order.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "globe.h"
#include "row_workers.h"

namespace quorvex {

struct WorkerRun {
  const FileList& list;  // read only: each worker runs over rows of its own
  Files& files;          // called from every worker at once
  const CodePage& ansi;
  CodePageSource code_page_for{};  // thread-safe
  RunOptions options{};
  unsigned jobs = 1;
  // On the calling thread, in list order, as soon as a row and every row
  // before it are done.
  std::function<void(std::size_t position, const RowOutcome&)> row_done{};
  // On the calling thread now and then: the share of the run done, 0 to 1,
  // counting pages and the escaped part of the pages under way.
  std::function<void(double)> progress{};
  // As the run's hook of that name, for a row of list; thread-safe.
  SubFolder output_sub_folder{};
  // How file names are spelt; the ANSI code page when null.
  const CodePage* file_names = nullptr;
  // Set from any thread: no row is taken up after it, the rows under way
  // are finished, and the rest come back not_taken_up.
  const std::atomic<bool>* stop = nullptr;
};

// The keys of the files a row touches (its source, its target, its backup),
// by which rows that touch a common file are told: a file by its identity
// where it has one, every name also by its folder's identity and its own
// spelling without case, so that two spellings that may be one file (or an
// output not made yet) go together. The folders' keys are kept; any thread
// may ask.
class TouchedFiles {
 public:
  TouchedFiles(Files& files, const CodePage& names) : files_(files), names_(names) {}
  // path's keys added to keys; id: the file's identity when looked at
  // already (null: it is looked up).
  void add(std::vector<std::string>& keys, const std::string& path, const FileIdentity* id = nullptr);
  // A row's keys: source (as looked at: who), target, and the backup when made.
  std::vector<std::string> of_row(const std::string& source, const FileIdentity& who, const std::string& target,
                                  const FileIdentity* at_target, bool backup);
  // The same names as spelt, without case, with no look-up: what a thread
  // that must not wait for the disk can tell of them.
  static std::vector<std::string> spelt(const std::string& source, const std::string& target, bool backup);

 private:
  Files& files_;
  const CodePage& names_;
  std::mutex m_;
  std::unordered_map<std::string, std::string> folder_keys_;  // by the folder's spelling
};

// Rows that touch a common file (the same source, the same output, one's
// output the other's source) form one group, done in list order by one
// worker; groups share nothing, so they run at once.
std::vector<std::vector<std::size_t>> independent_groups(const WorkerRun& run);

std::vector<RowOutcome> encrypt_on_workers(const WorkerRun& run);

}  // namespace quorvex
