#include "core/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/ascii.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/files.h"
#include "core/own_output.h"

namespace quorvex {
namespace {

// Union-find over the rows, joined through the files they touch.
class Groups {
 public:
  explicit Groups(std::size_t rows) : parent_(rows) {
    for (std::size_t i = 0; i < rows; ++i) parent_[i] = i;
  }
  void touch(std::size_t row, std::string key) {
    auto [it, fresh] = first_.emplace(std::move(key), row);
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

// The progress of the page a worker has under way.
struct Share {
  std::atomic<std::size_t> max{0}, position{0};
};

// The files of a group of one row, whose replace of an existing file is
// put off: the worker goes on with its next page, and the replaces of many
// pages wait for the disk together.
class PuttingOff final : public ForwardingFiles {
 public:
  explicit PuttingOff(Files& real) : ForwardingFiles(real) {}
  std::vector<Move> put_off;

  int replace_file(const Move& move) override {
    // A new file waits for nothing.
    if (!real_.is_file(move.to)) return Files::replace_file(move);
    // The disk gets on with it while the next pages are made.
    real_.start_writing(move.from);
    put_off.push_back(move);
    return 0;
  }
};

const CodePage& names_of(const WorkerRun& run) { return run.file_names ? *run.file_names : run.ansi; }

bool stopping(const WorkerRun& run) { return run.stop && run.stop->load(); }

// One group as its own run over its own list, failures passed over as the
// console always did: the failing row keeps its error, the next press goes
// on with the rows still waiting.
void run_group(const WorkerRun& run, Files& files, const std::vector<std::size_t>& rows,
               std::vector<RowOutcome>& outcomes, Share& share) {
  FileList list;
  for (std::size_t pos : rows) list.append(run.list.at(pos).path);
  Globe globe;
  RunHooks hooks;
  hooks.options = [&] { return run.options; };
  if (run.output_sub_folder)
    hooks.output_sub_folder = [&](const Row& r) {
      return run.output_sub_folder(run.list.at(rows[list.position_of(r.id)]));
    };
  hooks.go_on = [&] { return !stopping(run); };
  hooks.found_encrypted = [&](const Row& r) { outcomes[rows[list.position_of(r.id)]].own_output = true; };
  hooks.progress.set_max = [&](std::size_t m) { share.max = m; };
  hooks.progress.set_position = [&](std::size_t p) { share.position = p; };
  RunContext ctx{globe, list, files, run.ansi, std::move(hooks), run.code_page_for, run.file_names};
  const CodePage& names = names_of(run);
  for (;;) {
    try {
      FlatButton6Click(ctx);
      break;
    } catch (const std::exception& e) {
      bool charged = false;
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list.at(i).image == being_encrypted && outcomes[rows[i]].error.empty()) {
          outcomes[rows[i]].error = row_error_text(e, files, names, list.at(i).path);
          charged = true;
        }
      // A failure before its row was taken up (memory running out while the
      // row is looked at) is that row's: the next round must not meet it again.
      for (std::size_t i = 0; !charged && i < list.size(); ++i)
        if (list.at(i).image == waiting && outcomes[rows[i]].error.empty()) {
          list.set_image(i, being_encrypted);
          outcomes[rows[i]].error = row_error_text(e, files, names, list.at(i).path);
          charged = true;
        }
      FlatButton6Click(ctx);  // the press after a failure only resets
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    RowOutcome& o = outcomes[rows[i]];
    o.image = list.at(i).image;
    // A row the stop came before, unless its file was missing anyway.
    o.not_taken_up = o.image == waiting && o.error.empty() && stopping(run) &&
                     files.identify(list.at(i).path).kind != FileIdentity::Kind::none;
  }
  share.max = 0;
  share.position = 0;
}

}  // namespace

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<std::vector<std::size_t>> independent_groups(const WorkerRun& run) {
  const std::size_t n = run.list.size();
  Groups groups(n);
  const RunOptions& opt = run.options;
  const CodePage& names = names_of(run);
  // A file by its identity where it has one; every name also by its
  // folder's identity and its own spelling without case, so that two
  // spellings that may be one file (or an output not made yet) go together.
  auto identity_key = [](const FileIdentity& id) {
    return '#' + std::to_string(id.volume) + ':' + std::to_string(id.index);
  };
  std::unordered_map<std::string, std::string> folder_keys;  // by the folder's spelling
  auto touch = [&](std::size_t row, const std::string& path, const FileIdentity& id) {
    if (id.known) groups.touch(row, identity_key(id));
    const std::string folder(folder_part(path, names));
    auto it = folder_keys.find(folder);
    if (it == folder_keys.end()) {
      const FileIdentity folder_id = folder.empty() ? FileIdentity{} : run.files.identify(folder);
      it = folder_keys.emplace(folder, folder_id.known ? identity_key(folder_id) : ascii_upper(folder)).first;
    }
    groups.touch(row, it->second + '\\' + ascii_upper(std::string_view(path).substr(folder.size())));
  };
  // The rows' own look-ups go side by side on the run's threads: for a site
  // of many small pages they took a third of the run, one after another.
  struct Looked {
    std::string target, backup;
    FileIdentity source, target_id, backup_id;
  };
  std::vector<Looked> looked(n);
  in_stretches(n, run.jobs, [&](std::size_t i) {
    const std::string& source = run.list.at(i).path;
    Looked& l = looked[i];
    l.target = target_of(run.list.at(i), opt, names, run.output_sub_folder).file;
    l.source = run.files.identify(source);
    if (l.target != source) l.target_id = run.files.identify(l.target);
    if (opt.backup) {
      l.backup = std::string(trim_controls(source + ".bak"));
      l.backup_id = run.files.identify(l.backup);
    }
  });
  for (std::size_t i = 0; i < n; ++i) {
    const Looked& l = looked[i];
    touch(i, run.list.at(i).path, l.source);
    touch(i, l.target, l.target_id);
    if (opt.backup) touch(i, l.backup, l.backup_id);
  }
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
  const std::size_t n = run.list.size();
  std::vector<RowOutcome> outcomes(n);
  const std::vector<std::vector<std::size_t>> groups = independent_groups(run);
  const std::size_t workers =
      std::max<std::size_t>(1, std::min<std::size_t>(run.jobs ? run.jobs : 1, groups.size()));

  std::mutex m;
  std::condition_variable changed;
  std::vector<char> done(n, 0);
  std::size_t rows_done = 0;
  std::atomic<std::size_t> next_group{0};
  std::vector<Share> shares(workers);

  // Each worker takes a stretch of groups at a time, so that the workers are
  // in different folders: creating and renaming files in one folder takes
  // its lock, and a site's neighbouring pages share their folder.
  const std::size_t stretch =
      std::clamp<std::size_t>(groups.size() / (workers * 4), 1, 256);
  // Replaces put off by the workers, and the row each belongs to; a row is
  // done once its replace is.
  std::vector<std::pair<Files::Move, std::size_t>> put_off;
  std::size_t workers_left = workers;
  std::condition_variable more_put_off;

  auto finish_rows = [&](const std::vector<std::size_t>& rows) {  // under the lock
    for (std::size_t pos : rows) done[pos] = 1;
    rows_done += rows.size();
    // The reporter looks in by itself every few milliseconds; a wake-up
    // for each of thousands of small pages would cost more than the pages.
    if (rows_done == n) changed.notify_one();
  };
  auto work = [&](Share& share) {
    for (std::size_t first; (first = next_group.fetch_add(stretch)) < groups.size();)
    for (std::size_t g = first; g < std::min(first + stretch, groups.size()); ++g) {
      // A group of several rows keeps its replaces in order with its reads.
      PuttingOff later(run.files);
      Files& files = groups[g].size() == 1 ? static_cast<Files&>(later) : run.files;
      try {
        run_group(run, files, groups[g], outcomes, share);
      } catch (const std::exception& e) {  // the group's own list ran out of memory
        const CodePage& names = names_of(run);
        for (std::size_t pos : groups[g])
          if (outcomes[pos].image == waiting && outcomes[pos].error.empty())
            outcomes[pos] = RowOutcome{being_encrypted, row_error_text(e, run.files, names, run.list.at(pos).path)};
      }
      std::lock_guard<std::mutex> lock(m);
      if (later.put_off.empty()) {
        finish_rows(groups[g]);
      } else {
        const bool first = put_off.empty();
        for (Files::Move& move : later.put_off) put_off.emplace_back(std::move(move), groups[g][0]);
        if (first || put_off.size() >= 256) more_put_off.notify_one();
      }
    }
    std::lock_guard<std::mutex> lock(m);
    if (--workers_left == 0) more_put_off.notify_all();
  };
  auto fail_move = [&](const Files::Move& move, std::size_t row, int err) {  // not under the lock
    run.files.remove_file(move.from);
    const RunOptions& opt = run.options;
    // Another run encrypted the page while this one was at it: it is done.
    if (err == changed_code && opt.pass_own_outputs && opt.operation == Operation::encrypt &&
        now_own_output(run.files, move.to, mode_of(opt), run.ansi,
                       run.code_page_for)) {
      outcomes[row] = RowOutcome{nothing_to_encrypt, {}, true};
      return;
    }
    outcomes[row] = RowOutcome{being_encrypted,
                               replace_error_text(err, run.files, names_of(run), move.to, opt.say_read_only)};
  };
  // One thread waits for the disk for whatever was put off while it last
  // waited; the moves it readied go to several threads, since a rename that
  // replaces a page frees the old one, which costs the file system more
  // than the rename and on some disks waits for the device.
  std::vector<std::pair<Files::Move, std::size_t>> ready;
  bool waits_over = false;
  std::condition_variable more_ready;
  auto wait_for_disk = [&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      more_put_off.wait(lock, [&] { return !put_off.empty() || workers_left == 0; });
      if (put_off.empty()) break;
      // A wait costs about as much for one page as for hundreds: while
      // the workers are at it, a few more milliseconds gather more.
      more_put_off.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return put_off.size() >= 256 || workers_left == 0; });
      std::vector<std::pair<Files::Move, std::size_t>> batch;
      batch.swap(put_off);
      lock.unlock();
      std::vector<Files::Move> moves;
      for (auto& [move, row] : batch) moves.push_back(move);
      std::vector<int> errors;
      ready_moves(run.files, moves, errors);
      std::vector<std::size_t> failed;
      for (std::size_t i = 0; i < batch.size(); ++i)
        if (errors[i]) {
          fail_move(batch[i].first, batch[i].second, errors[i]);
          failed.push_back(batch[i].second);
        }
      lock.lock();
      finish_rows(failed);
      for (std::size_t i = 0; i < batch.size(); ++i)
        if (!errors[i]) ready.push_back(std::move(batch[i]));
      more_ready.notify_all();
    }
    waits_over = true;
    more_ready.notify_all();
  };
  auto make_moves = [&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      more_ready.wait(lock, [&] { return !ready.empty() || waits_over; });
      if (ready.empty()) return;
      auto [move, row] = std::move(ready.back());
      ready.pop_back();
      lock.unlock();
      if (int err = make_move(run.files, move)) fail_move(move, row, err);
      lock.lock();
      finish_rows({row});
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work, std::ref(shares[w]));
  threads.emplace_back(wait_for_disk);
  for (std::size_t b = 0; b < std::min<std::size_t>(workers, 16); ++b) threads.emplace_back(make_moves);

  // Reports in list order; a row's outcome is final once it is marked done.
  std::size_t reported = 0;
  std::unique_lock<std::mutex> lock(m);
  while (reported < n) {
    changed.wait_for(lock, std::chrono::milliseconds(20));
    std::size_t ready = reported;
    while (ready < n && done[ready]) ++ready;
    std::size_t finished = rows_done;
    lock.unlock();
    for (; reported < ready; ++reported)
      if (run.row_done) run.row_done(reported, outcomes[reported]);
    if (run.progress && n) {
      double under_way = 0;
      for (Share& s : shares) {
        std::size_t max = s.max, pos = s.position;
        if (max) under_way += static_cast<double>(std::min(pos, max)) / static_cast<double>(max);
      }
      run.progress(std::min(1.0, (static_cast<double>(finished) + under_way) / static_cast<double>(n)));
    }
    lock.lock();
  }
  lock.unlock();
  for (std::thread& t : threads) t.join();
  return outcomes;
}

}  // namespace quorvex
