#include "core/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "core/row_workers.h"
#include "core/workers.h"

namespace quorvex {
namespace {

using clock_type = std::chrono::steady_clock;

// The bar is drawn at most about 30 times a second.
constexpr auto frame = std::chrono::milliseconds(33);

// Rows taken up ahead of the one the list waits on, at most: enough for
// the workers and for the disk waiter to wait for many pages at once.
constexpr std::size_t ahead = 256;

class PlainWaiter final : public Waiter {
 public:
  explicit PlainWaiter(std::function<void()> pump) : pump_(std::move(pump)) {}
  void wake() override {
    {
      std::lock_guard<std::mutex> lock(m_);
      woken_ = true;
    }
    cv_.notify_one();
  }
  void wait(int timeout_ms) override {
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return woken_; });
      woken_ = false;
    }
    if (pump_) pump_();
  }

 private:
  std::function<void()> pump_;
  std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// A row taken up, from then until its outcome is shown or its work dropped.
struct Entry {
  RowId id = 0;
  bool work = false;   // made by a worker; else outcome is known already
  RowOutcome outcome;  // !work
  RowTask task;
  std::size_t slot = RowWorkers::no_slot;
  std::vector<std::string> keys;  // the files it touches
  // The worker's, until the pool says the slot is finished.
  RowResult result;
  FileIdentity written;  // the page's new file, for the globe
  std::atomic<bool> cancel{false};
  bool shown = false;  // the row shows being encrypted: its work is kept
};

class ListRun {
 public:
  explicit ListRun(RunContext& ctx)
      : ctx_(ctx),
        names_(ctx.file_names ? *ctx.file_names : ctx.ansi),
        touched_(ctx.files, names_),
        waiter_(ctx.hooks.waiter ? ctx.hooks.waiter() : std::make_unique<PlainWaiter>(ctx.hooks.progress.pump)) {
    ids_.reserve(ctx.list.size());
    for (const Row& r : ctx.list.rows()) ids_.push_back(r.id);
    entries_.resize(ids_.size());
  }
  ~ListRun();

  RunEnd run();

 private:
  RowEnv env(const Progress& progress, const std::atomic<bool>* cancel) const {
    return RowEnv{.files = ctx_.files,
                  .ansi = ctx_.ansi,
                  .code_page_for = ctx_.code_page_for,
                  .file_names = ctx_.file_names,
                  .progress = progress,
                  .cancel = cancel};
  }
  bool going() const { return ctx_.globe.encrypting && !failed_; }
  RowWorkers& pool();
  // The row at position p taken up ahead; false when it must wait for a
  // row before it that touches a common file.
  bool take_up_at(std::size_t p);
  // The row the list waits on shown being encrypted: false when it cannot
  // go (its work is then dropped and the walk goes on, or ends).
  void show_taken_up(Entry& e, std::size_t pos);
  void show_outcome(Entry& e);
  // Rows that another run's row of this file left waiting share its outcome.
  void share_with_waiting(const RowTask& task);
  void drop(std::unique_ptr<Entry>& e);
  void drop_ahead();
  void drop_finished();
  void update_bar(bool now);

  RunContext& ctx_;
  const CodePage& names_;
  TouchedFiles touched_;
  std::unique_ptr<Waiter> waiter_;
  std::vector<RowId> ids_;
  std::vector<std::unique_ptr<Entry>> entries_;  // by position in ids_
  std::vector<std::unique_ptr<Entry>> dropped_;  // until their work is done
  std::multiset<std::string> busy_;              // keys of the entries under way
  std::multiset<FileKey> own_;  // of the globe's files in progress, this run's
  std::size_t head_ = 0;  // the position the list waits on
  std::size_t next_ = 0;  // the next position to take up
  bool failed_ = false;
  std::string error_;
  std::uint64_t started_ = 0;
  clock_type::time_point last_frame_{};
  std::unique_ptr<RowWorkers> pool_;  // last: its threads end before the entries go
};

ListRun::~ListRun() {
  // Nothing made ahead outlives the run.
  drop_ahead();
  if (pool_) {
    pool_->close();
    for (;;) {
      drop_finished();
      if (dropped_.empty()) break;
      waiter_->wait(5);
    }
    pool_.reset();
  }
}

RowWorkers& ListRun::pool() {
  if (!pool_)
    pool_ = std::make_unique<RowWorkers>(
        RowWorkers::Options{.files = ctx_.files,
                            .workers = ctx_.jobs ? ctx_.jobs : processor_count(),
                            .caller_moves = true,
                            .make_moves = {},
                            .wake = [w = waiter_.get()] { w->wake(); }},
        0);
  return *pool_;
}

bool ListRun::take_up_at(std::size_t p) {
  const std::size_t pos = ctx_.list.position_of(ids_[p]);
  if (pos == FileList::npos) return true;
  const Row& row = ctx_.list.at(pos);
  if (row.image != waiting) return true;
  TakeUp t = take_up(ctx_.globe, ctx_.files, names_, row, ids_.empty() ? 0 : ids_.back(), ctx_.hooks.options, {});
  if (t.kind == TakeUp::Kind::pass_over) return true;
  if (t.kind == TakeUp::Kind::other_run) {
    // The row this run shows being encrypted has the same file: after it.
    if (own_.count(t.task.key)) return false;
    ctx_.globe.waiting_on.emplace(t.task.key, row.id);
    return true;
  }
  auto e = std::make_unique<Entry>();
  e->id = row.id;
  if (t.kind == TakeUp::Kind::outcome) {
    e->outcome = t.outcome;
    entries_[p] = std::move(e);
    return true;
  }
  // Rows that touch a common file are made in list order: a later one
  // waits until the earlier one is done.
  e->keys = touched_.of_row(t.task.source, t.task.who, t.task.target.file, &t.at_target, t.task.options.backup);
  for (const std::string& k : e->keys)
    if (busy_.count(k)) return false;
  busy_.insert(e->keys.begin(), e->keys.end());
  e->work = true;
  e->task = std::move(t.task);
  e->slot = pool().add_slot();
  Entry* raw = e.get();
  pool().add([this, raw](RowWorkers::Lane& lane) {
    const RowEnv row_env = env(lane.progress(raw->slot), &raw->cancel);
    raw->result = encrypt_row(raw->task, row_env);
    for (const PendingMove& m : raw->result.moves)
      if (!m.backup) raw->written = ctx_.files.identify(m.move.from);
    if (raw->result.moves.empty()) {
      lane.done(raw->slot);
    } else if (replaces_a_file(ctx_.files, raw->result)) {
      std::vector<Files::Move> moves;
      for (const PendingMove& m : raw->result.moves) {
        ctx_.files.start_writing(m.move.from);
        moves.push_back(m.move);
      }
      lane.put_off(raw->slot, std::move(moves));
    } else {
      lane.readied(raw->slot);
    }
  });
  entries_[p] = std::move(e);
  return true;
}

void ListRun::show_taken_up(Entry& e, std::size_t pos) {
  e.shown = true;
  if (e.work) {
    start_row(ctx_.globe, e.task);
    own_.insert(e.task.key);
  }
  ctx_.list.set_image(pos, being_encrypted);
  update_bar(true);
  // A turn of the window's messages for each row: a Stop pressed now
  // takes effect before the next row.
  if (ctx_.hooks.progress.pump) ctx_.hooks.progress.pump();
}

void ListRun::show_outcome(Entry& e) {
  if (e.work) {
    RowWorkers::Readied readied;
    pool_->finished(e.slot, &readied);
    if (!e.result.moves.empty()) {
      std::size_t k = 0;
      make_moves(e.result, e.task, env({}, nullptr), [&](const Files::Move& m) {
        const std::size_t i = k++;
        if (!readied.prepared) return ctx_.files.replace_file(m);
        return i < readied.errors.size() && readied.errors[i] ? readied.errors[i] : make_move(ctx_.files, m);
      });
      pool_->moved(e.slot);
    }
    e.outcome = e.result.outcome;
    settle(ctx_.globe, e.task, e.outcome, e.written);
    own_.erase(own_.find(e.task.key));
    for (const std::string& k : e.keys) busy_.erase(busy_.find(k));
    e.keys.clear();
    share_with_waiting(e.task);
  }
  const std::size_t pos = ctx_.list.position_of(e.id);
  if (pos != FileList::npos && ctx_.list.at(pos).image != e.outcome.image) ctx_.list.set_image(pos, e.outcome.image);
  if (!e.outcome.error.empty()) {
    failed_ = true;
    error_ = e.outcome.error;
  }
  // The escape of the row is over.
  if (ctx_.hooks.progress.set_position) ctx_.hooks.progress.set_position(0);
}

void ListRun::share_with_waiting(const RowTask& task) {
  Globe& g = ctx_.globe;
  auto range = g.waiting_on.equal_range(task.key);
  std::vector<RowId> rows;
  for (auto it = range.first; it != range.second; ++it) rows.push_back(it->second);
  g.waiting_on.erase(range.first, range.second);
  for (RowId id : rows) {
    const std::size_t pos = ctx_.list.position_of(id);
    if (pos == FileList::npos || ctx_.list.at(pos).image != waiting) continue;
    const Row& r = ctx_.list.at(pos);
    const FileKey its = key_of(ctx_.files.identify(r.path), r.path);
    const FileIdentity at = ctx_.files.identify(target_of(r, task.options, names_, {}).file);
    if (const DoneFile* done = already_done(g, id, its, at)) ctx_.list.set_image(pos, done->image);
  }
}

void ListRun::drop(std::unique_ptr<Entry>& e) {
  if (!e) return;
  if (e->work) {
    e->cancel = true;
    for (const std::string& k : e->keys) busy_.erase(busy_.find(k));
    e->keys.clear();
    dropped_.push_back(std::move(e));
  }
  e.reset();
}

void ListRun::drop_ahead() {
  for (std::size_t p = head_; p < next_; ++p)
    if (entries_[p] && !entries_[p]->shown) drop(entries_[p]);
  next_ = head_ + (head_ < next_ && entries_[head_] ? 1 : 0);
}

void ListRun::drop_finished() {
  if (!pool_) return;
  for (std::size_t i = 0; i < dropped_.size();) {
    Entry& e = *dropped_[i];
    if (!pool_->finished(e.slot)) {
      ++i;
      continue;
    }
    drop_moves(ctx_.files, e.result);
    pool_->moved(e.slot);
    dropped_[i] = std::move(dropped_.back());
    dropped_.pop_back();
  }
}

void ListRun::update_bar(bool now) {
  const auto t = clock_type::now();
  if (!now && t - last_frame_ < frame) return;
  last_frame_ = t;
  if (head_ >= next_ || !entries_[head_] || !entries_[head_]->work) return;
  std::size_t max = 0, position = 0;
  if (!pool_ || !pool_->progress_of(entries_[head_]->slot, max, position) || !max) return;
  if (ctx_.hooks.progress.set_max) ctx_.hooks.progress.set_max(max);
  if (ctx_.hooks.progress.set_position) ctx_.hooks.progress.set_position(position);
}

RunEnd ListRun::run() {
  started_ = ++ctx_.globe.runs_started;
  const std::size_t n = ids_.size();
  for (;;) {
    // A run started from inside this one may have taken up rows this one
    // made ahead: their work is not this run's to keep.
    if (ctx_.globe.runs_started != started_) {
      drop_ahead();
      started_ = ctx_.globe.runs_started;
    }
    drop_finished();
    // The row the list waits on: shown being encrypted in its turn, its
    // outcome once it is known.
    if (head_ < next_) {
      std::unique_ptr<Entry>& e = entries_[head_];
      if (!e) {
        ++head_;
        continue;
      }
      if (!e->shown) {
        if (!going()) break;
        const std::size_t pos = ctx_.list.position_of(e->id);
        if (pos == FileList::npos || ctx_.list.at(pos).image != waiting) {
          drop(e);
          ++head_;
          continue;
        }
        // Options changed since it was taken up apply from this row on.
        if (e->work) {
          bool same = false;
          try {
            same = !ctx_.hooks.options || ctx_.hooks.options() == e->task.options;
          } catch (const std::exception&) {
          }
          if (!same) {
            drop_ahead();
            drop(e);
            next_ = head_;
            continue;
          }
        }
        show_taken_up(*e, pos);
        continue;
      }
      if (!e->work || pool_->finished(e->slot)) {
        show_outcome(*e);
        e.reset();
        ++head_;
        continue;
      }
    }
    if (head_ == n) break;
    // More rows taken up ahead, while the run goes on.
    bool blocked = false;
    while (going() && next_ < n && next_ - head_ < ahead) {
      if (!take_up_at(next_)) {
        blocked = true;
        break;
      }
      ++next_;
    }
    if (head_ < next_ && (!entries_[head_] || !entries_[head_]->shown)) continue;
    if (head_ == next_ && (!going() || next_ == n) && !blocked) {
      if (next_ == n) continue;
      break;
    }
    if (head_ == next_) continue;
    // The workers are at it: wait for the row the list waits on, drawing
    // the bar meanwhile.
    pool_->wait_for_slot(entries_[head_]->slot);
    const auto since = clock_type::now() - last_frame_;
    const int ms = since >= frame ? 1
                                  : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(frame - since).count()) + 1;
    waiter_->wait(ms);
    update_bar(false);
  }
  if (failed_) return RunEnd{RunEnd::How::failed, error_};
  return RunEnd{head_ == n ? RunEnd::How::finished : RunEnd::How::stopped, {}};
}

}  // namespace

RunEnd run_list(RunContext& ctx) {
  ListRun run(ctx);
  return run.run();
}

}  // namespace quorvex
