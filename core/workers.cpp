#include "core/workers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/files.h"

namespace quorvex {
namespace {

// Union-find over the rows, joined through the files they touch.
class Groups {
 public:
  // A row touches two or three files: room for their keys up front.
  explicit Groups(std::size_t rows) : parent_(rows) {
    for (std::size_t i = 0; i < rows; ++i) parent_[i] = i;
    first_.reserve(2 * rows);
  }
  void touch(std::size_t row, std::string key) {
    auto [it, fresh] = first_.try_emplace(std::move(key), row);
    if (!fresh) join(row, it->second);
  }
  std::size_t root(std::size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }

 private:
  void join(std::size_t a, std::size_t b) {
    a = root(a);
    b = root(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }
  std::vector<std::size_t> parent_;
  std::unordered_map<std::string, std::size_t> first_;
};

// f(i) for every i below n, on up to `threads` threads at once, each
// taking a stretch of them; the first error comes out once all are done.
template <class F>
void in_stretches(std::size_t n, unsigned threads, F f) {
  const std::size_t count = std::clamp<std::size_t>(n / 512, 1, std::clamp(threads, 1u, 8u));
  if (count == 1) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  std::vector<std::exception_ptr> errors(count);
  std::vector<std::thread> started;
  for (std::size_t t = 1; t < count; ++t)
    started.emplace_back([&, t] {
      try {
        for (std::size_t i = n * t / count; i < n * (t + 1) / count; ++i) f(i);
      } catch (...) {
        errors[t] = std::current_exception();
      }
    });
  try {
    for (std::size_t i = 0; i < n / count; ++i) f(i);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& t : started) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

const CodePage& names_of(const WorkerRun& run) { return run.file_names ? *run.file_names : run.ansi; }

std::string identity_key(const FileIdentity& id) {
  return '#' + std::to_string(id.volume) + ':' + std::to_string(id.index);
}

// The console's run: groups of rows handed to the workers a stretch at a
// time, each row made by the per-row call.
class ConsoleRun {
 public:
  explicit ConsoleRun(const WorkerRun& run)
      : run_(run),
        names_(names_of(run)),
        groups_(independent_groups(run)),
        outcomes_(run.list.size()),
        pool_(RowWorkers::Options{
                  .files = run.files,
                  .workers = static_cast<unsigned>(
                      std::max<std::size_t>(1, std::min<std::size_t>(run.jobs ? run.jobs : 1, groups_.size()))),
                  .hold_readied = false,
                  .make_moves = [this](std::size_t slot, const std::function<int(const Files::Move&)>& move) {
                    moved(slot, move);
                  },
                  .drop_moves = {},
                  .wake = {}},
              run.list.size()) {}

  std::vector<RowOutcome> run();

 private:
  bool stopping() const { return run_.stop && run_.stop->load(); }
  void run_group(RowWorkers::Lane& lane, const std::vector<std::size_t>& rows);
  // A mover's part: the row's moves put off, made.
  void moved(std::size_t slot, const std::function<int(const Files::Move&)>& move);

  const WorkerRun& run_;
  const CodePage& names_;
  const std::vector<std::vector<std::size_t>> groups_;
  std::vector<RowOutcome> outcomes_;
  // The work of rows whose moves were put off, until they are made.
  std::unordered_map<std::size_t, std::pair<RowTask, RowResult>> put_off_;
  std::mutex put_off_lock_;
  RowWorkers pool_;
};

// One group in list order, with a globe of its own: a failure is the row's,
// and the next row goes on.
void ConsoleRun::run_group(RowWorkers::Lane& lane, const std::vector<std::size_t>& rows) {
  Globe globe;
  const RowId listed_through = run_.list.at(rows.back()).id;
  for (std::size_t pos : rows) {
    const Row& row = run_.list.at(pos);
    RowOutcome& out = outcomes_[pos];
    if (stopping()) {
      // A row the stop came before, unless its file was missing anyway.
      out.not_taken_up = run_.files.identify(row.path).kind != FileIdentity::Kind::none;
      lane.done(pos);
      continue;
    }
    TakeUp t = take_up(globe, run_.files, names_, row, listed_through, run_.options, run_.output_sub_folder);
    if (t.kind != TakeUp::Kind::work) {
      out = t.outcome;
      lane.done(pos);
      continue;
    }
    start_row(globe, t.task);
    const RowEnv e = row_env(run_, lane.progress(pos));
    RowResult r = encrypt_row(t.task, e);
    // Alone in its group, a row that replaces a page is left to the disk
    // waiter, and the worker goes on with its next page: the waits of many
    // pages for the disk are made together. A new file waits for nothing;
    // a row of a group keeps its replaces in order with the reads after it.
    if (rows.size() == 1 && replaces_a_file(run_.files, r)) {
      // The disk gets on with it while the next pages are made.
      std::vector<Files::Move> moves = moves_to_put_off(run_.files, r);
      {
        std::lock_guard<std::mutex> lock(put_off_lock_);
        put_off_.emplace(pos, std::pair{std::move(t.task), std::move(r)});
      }
      lane.put_off(pos, std::move(moves));
      continue;
    }
    make_moves(r, t.task, e, [&](const Files::Move& m) { return run_.files.replace_file(m); });
    out = r.outcome;
    if (rows.size() > 1) settle(globe, t.task, out, run_.files.identify(t.task.target.file));
    lane.done(pos);
  }
}

void ConsoleRun::moved(std::size_t slot, const std::function<int(const Files::Move&)>& move) {
  std::pair<RowTask, RowResult> work;
  {
    std::lock_guard<std::mutex> lock(put_off_lock_);
    auto it = put_off_.find(slot);
    work = std::move(it->second);
    put_off_.erase(it);
  }
  make_moves(work.second, work.first, row_env(run_, {}), move);
  outcomes_[slot] = work.second.outcome;
}

std::vector<RowOutcome> ConsoleRun::run() {
  const std::size_t workers = pool_.workers();
  // Each worker takes a stretch of groups at a time, so that the workers are
  // in different folders: creating and renaming files in one folder takes
  // its lock, and a site's neighbouring pages share their folder.
  const std::size_t stretch = std::clamp<std::size_t>(groups_.size() / (workers * 4), 1, 256);
  for (std::size_t first = 0; first < groups_.size(); first += stretch)
    pool_.add([this, first, stretch](RowWorkers::Lane& lane) {
      for (std::size_t g = first; g < std::min(first + stretch, groups_.size()); ++g) run_group(lane, groups_[g]);
    });
  pool_.close();
  pool_.report([&](std::size_t pos) { if (run_.row_done) run_.row_done(pos, outcomes_[pos]); },
               run_.progress);
  return outcomes_;
}

}  // namespace

void TouchedFiles::add(std::vector<std::string>& keys, const std::string& path, const FileIdentity* id) {
  const FileIdentity looked = id ? *id : files_.identify(path);
  if (looked.known) keys.push_back(identity_key(looked));
  const std::string folder(folder_part(path, names_));
  std::string folder_key;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (auto it = folder_keys_.find(folder); it != folder_keys_.end()) folder_key = it->second;
  }
  if (folder_key.empty()) {
    const FileIdentity fid = folder.empty() ? FileIdentity{} : files_.identify(folder);
    std::lock_guard<std::mutex> lock(m_);
    // The first look kept: every row sees one key for a folder's spelling.
    folder_key = folder_keys_.emplace(folder, fid.known ? identity_key(fid) : ascii_upper(folder)).first->second;
  }
  keys.push_back(folder_key + '\\' + ascii_upper(std::string_view(path).substr(folder.size())));
}

std::vector<std::string> TouchedFiles::of_row(const std::string& source, const FileIdentity& who,
                                              const std::string& target, const FileIdentity* at_target,
                                              bool backup) {
  std::vector<std::string> keys;
  add(keys, source, &who);
  const FileIdentity same;  // the source's name again: its identity is in already
  add(keys, target, target == source ? &same : at_target);
  if (backup) add(keys, backup_name(source));
  return keys;
}

std::vector<std::string> TouchedFiles::spelt(const std::string& source, const std::string& target, bool backup) {
  std::vector<std::string> keys{ascii_upper(source), ascii_upper(target)};
  if (backup) keys.push_back(ascii_upper(backup_name(source)));
  return keys;
}

std::vector<std::vector<std::size_t>> independent_groups(const WorkerRun& run) {
  const std::size_t n = run.list.size();
  Groups groups(n);
  const RunOptions& opt = run.options;
  const CodePage& names = names_of(run);
  TouchedFiles touched(run.files, names);
  // The rows' own look-ups and keys go side by side on the run's threads:
  // for a site of many small pages they took a third of the run, one after
  // another; only the grouping is left in row order.
  std::vector<std::vector<std::string>> keys(n);
  in_stretches(n, run.jobs, [&](std::size_t i) {
    const std::string& source = run.list.at(i).path;
    const std::string target = target_of(run.list.at(i), opt, names, run.output_sub_folder).file;
    const FileIdentity source_id = run.files.identify(source);
    const FileIdentity target_id = target != source ? run.files.identify(target) : FileIdentity{};
    touched.add(keys[i], source, &source_id);
    touched.add(keys[i], target, &target_id);
    if (opt.backup) touched.add(keys[i], backup_name(source));
  });
  for (std::size_t i = 0; i < n; ++i)
    for (std::string& key : keys[i]) groups.touch(i, std::move(key));
  std::vector<std::vector<std::size_t>> out;
  std::vector<std::size_t> index_of_root(n, static_cast<std::size_t>(-1));
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = groups.root(i);
    if (index_of_root[r] == static_cast<std::size_t>(-1)) {
      index_of_root[r] = out.size();
      out.emplace_back();
    }
    out[index_of_root[r]].push_back(i);
  }
  return out;  // in the order of each group's first row
}

std::vector<RowOutcome> encrypt_on_workers(const WorkerRun& run) {
  ConsoleRun console(run);
  return console.run();
}

}  // namespace quorvex
