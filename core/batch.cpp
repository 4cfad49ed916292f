#include "core/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>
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

// Rows whose pages are made already are given their names together, at
// most this many at once, and shown one after another when all have them:
// one at a time, each rename would wait its turn behind the workers'.
constexpr std::size_t together = 32;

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
// Its worker looks at it and makes its page as if nothing stood before it;
// in its turn the run decides from what the worker found.
struct Entry {
  Row row;                        // as it was listed
  RunOptions options;             // as they stood when it was taken up
  std::string options_error;      // the options could not be read
  std::uint64_t taken_after = 0;  // the rows done before it was taken up
  std::size_t slot = RowWorkers::no_slot;
  std::vector<std::string> spelt;  // the names it touches as spelt, while busy
  // The worker's: what it found, once looked_at is set; what it made, once
  // the pool says the slot is finished.
  Looked looked;
  std::vector<std::string> keys;  // the files it touches
  std::atomic<bool> looked_at{false};
  RowResult result;
  FileIdentity written;  // the page's new file, for the globe
  std::atomic<bool> cancel{false};
  // The run's, in the row's turn.
  bool decided = false;
  bool work = false;   // its result is kept; else outcome is known without it
  RowOutcome outcome;  // !work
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
  bool going() const { return ctx_.globe.encrypting && !failed_; }
  // The options as they stand now, or why they cannot be used.
  void read_options(RunOptions& options, std::string& error) const;
  RowWorkers& pool();
  Entry& entry_of(std::size_t slot);
  // The row at position p taken up ahead, with the options as they stand;
  // false when it must wait for a row before it that touches a name of it.
  bool take_up_at(std::size_t p, const RunOptions& options, const std::string& options_error);
  // Its names free for the rows behind it.
  void release(Entry& e);
  // Whether the entry may go in its turn as it was made: its row still
  // there and waiting, the options as they were. Else its work is dropped.
  bool still_wanted(const Entry& e, const RunOptions& options, const std::string& options_error) const;
  // In the row's turn: what its worker found, decided; false when what the
  // worker made must be made again (a row before it, or one going with it,
  // changed a file it touches since it was taken up).
  bool decide_in_turn(Entry& e, const std::vector<Entry*>& going_with);
  void show_taken_up(Entry& e, std::size_t pos);
  // The rows from the one the list waits on that are made already, given
  // their names together, then shown done in list order.
  void finish_rows();
  void show_outcome(Entry& e);
  // Rows that another run's row of this file left waiting share its outcome.
  void share_with_waiting(const RowTask& task);
  void drop(std::unique_ptr<Entry>& e);
  void drop_ahead();
  void drop_finished();
  // How long a wait may be before the bar is drawn again.
  int frame_ms() const;
  void update_bar(bool now);

  RunContext& ctx_;
  const CodePage& names_;
  TouchedFiles touched_;
  std::unique_ptr<Waiter> waiter_;
  std::vector<RowId> ids_;
  std::vector<std::unique_ptr<Entry>> entries_;  // by position in ids_
  std::vector<std::unique_ptr<Entry>> dropped_;  // until their work is done
  // Names of the rows taken up and not yet done (dropped ones until their
  // worker is done): Windows gives no new file a name that a worker has
  // open, so a row that shares one with a row before it is not made ahead.
  // Other spellings of one file are told in the row's turn, by identity.
  std::multiset<std::string> busy_;
  // The entry of each slot, for the movers.
  std::mutex slots_lock_;
  std::deque<Entry*> slot_entries_;
  // The rows done, and when each file was last touched by one.
  std::uint64_t rows_done_ = 0;
  std::unordered_map<std::string, std::uint64_t> touched_at_;
  std::size_t head_ = 0;  // the position the list waits on
  std::size_t next_ = 0;  // the next position to take up
  bool failed_ = false;
  std::string error_;
  std::uint64_t started_ = 0;
  std::atomic<Entry*> awaited_{nullptr};  // the entry whose look the run waits for
  clock_type::time_point last_frame_{};
  std::unique_ptr<RowWorkers> pool_;  // last: its threads end before the entries go
};

ListRun::~ListRun() {
  // Nothing made ahead outlives the run, nor work held for a row shown
  // (a run left by an exception).
  for (std::size_t p = head_; p < next_; ++p) drop(entries_[p]);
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
        RowWorkers::Options{
            .files = ctx_.files,
            .workers = ctx_.jobs ? ctx_.jobs : processor_count(),
            .hold_readied = true,
            .make_moves =
                [this](std::size_t slot, const std::function<int(const Files::Move&)>& move) {
                  Entry& e = entry_of(slot);
                  make_moves(e.result, e.looked.task, row_env(ctx_, {}), move);
                },
            .drop_moves = [this](std::size_t slot) { drop_moves(ctx_.files, entry_of(slot).result); },
            .wake = [w = waiter_.get()] { w->wake(); }},
        0);
  return *pool_;
}

Entry& ListRun::entry_of(std::size_t slot) {
  std::lock_guard<std::mutex> lock(slots_lock_);
  return *slot_entries_[slot];
}

void ListRun::read_options(RunOptions& options, std::string& error) const {
  error.clear();
  try {
    options = ctx_.hooks.options ? ctx_.hooks.options() : RunOptions{};
  } catch (const std::exception& e) {
    error = e.what();
  }
}

bool ListRun::take_up_at(std::size_t p, const RunOptions& options, const std::string& options_error) {
  const std::size_t pos = ctx_.list.position_of(ids_[p]);
  if (pos == FileList::npos || ctx_.list.at(pos).image != waiting) return true;
  const Row& row = ctx_.list.at(pos);
  std::vector<std::string> spelt = TouchedFiles::spelt(row.path, target_of(row, options, names_, {}).file, options.backup);
  for (const std::string& k : spelt)
    if (busy_.count(k)) return false;
  busy_.insert(spelt.begin(), spelt.end());
  auto e = std::make_unique<Entry>();
  e->row = row;
  e->spelt = std::move(spelt);
  e->options = options;
  e->options_error = options_error;
  e->taken_after = rows_done_;
  Entry* raw = e.get();
  e->slot = pool().add_slot();
  {
    std::lock_guard<std::mutex> lock(slots_lock_);
    slot_entries_.push_back(raw);
  }
  const RowId listed_through = ids_.back();
  pool().add([this, raw, listed_through](RowWorkers::Lane& lane) {
    Looked& l = raw->looked;
    l = look_at(ctx_.files, names_, raw->row, raw->options, {}, listed_through);
    if (l.file && l.error.empty() && !raw->options_error.empty()) l.error = raw->options_error;
    raw->keys = touched_.of_row(raw->row.path, l.task.who, l.task.target.file, &l.at_target, raw->options.backup);
    raw->looked_at = true;
    if (awaited_ == raw) waiter_->wake();
    if (!l.file || !l.error.empty() || raw->cancel) {
      lane.done(raw->slot);
      return;
    }
    raw->result = encrypt_row(l.task, row_env(ctx_, lane.progress(raw->slot), &raw->cancel));
    for (const PendingMove& m : raw->result.moves)
      if (!m.backup) raw->written = ctx_.files.identify(m.move.from);
    if (raw->cancel) drop_moves(ctx_.files, raw->result);
    if (raw->result.moves.empty()) {
      lane.done(raw->slot);
    } else if (replaces_a_file(ctx_.files, raw->result)) {
      lane.put_off(raw->slot, moves_to_put_off(ctx_.files, raw->result));
    } else {
      lane.readied(raw->slot);
    }
  });
  entries_[p] = std::move(e);
  return true;
}

void ListRun::release(Entry& e) {
  for (const std::string& k : e.spelt) busy_.erase(busy_.find(k));
  e.spelt.clear();
}

bool ListRun::still_wanted(const Entry& e, const RunOptions& options, const std::string& options_error) const {
  const std::size_t pos = ctx_.list.position_of(e.row.id);
  return pos != FileList::npos && ctx_.list.at(pos).image == waiting && options == e.options &&
         options_error == e.options_error;
}

bool ListRun::decide_in_turn(Entry& e, const std::vector<Entry*>& going_with) {
  // Rows that touch a common file are made in list order: a page made
  // while a row before it still had to change one of its files is made
  // again.
  for (const std::string& k : e.keys) {
    if (auto it = touched_at_.find(k); it != touched_at_.end() && it->second > e.taken_after) return false;
    for (const Entry* other : going_with)
      if (std::find(other->keys.begin(), other->keys.end(), k) != other->keys.end()) return false;
  }
  e.decided = true;
  const TakeUp t = decide(ctx_.globe, ctx_.files, names_, e.looked);
  switch (t.kind) {
    case TakeUp::Kind::pass_over:
      break;
    case TakeUp::Kind::other_run:
      ctx_.globe.waiting_on.emplace(t.task.key, e.row.id);
      break;
    case TakeUp::Kind::outcome:
      e.outcome = t.outcome;
      break;
    case TakeUp::Kind::work:
      e.work = true;
      break;
  }
  return true;
}

void ListRun::show_taken_up(Entry& e, std::size_t pos) {
  e.shown = true;
  if (e.work) start_row(ctx_.globe, e.looked.task);
  ctx_.list.set_image(pos, being_encrypted);
}

void ListRun::finish_rows() {
  // The row the list waits on, and behind it rows made already that may go
  // as they were made. No message runs until all are shown: to the window
  // they go one after another.
  struct Going {
    Entry* e;
    std::size_t position;
  };
  std::vector<Going> rows{{entries_[head_].get(), head_}};
  std::vector<Entry*> entries{rows[0].e};
  auto fails = [&](Entry& e, const RowWorkers::Readied& readied) {
    return !e.looked.error.empty() || (e.work ? !e.result.outcome.error.empty() : !e.outcome.error.empty()) ||
           std::any_of(readied.errors.begin(), readied.errors.end(), [](int err) { return err != 0; });
  };
  RowWorkers::Readied readied;
  if (rows[0].e->work) pool_->finished(rows[0].e->slot, &readied);
  // A row that fails goes alone: the rows behind it are not touched.
  if (!fails(*rows[0].e, readied)) {
    RunOptions options;
    std::string options_error;
    read_options(options, options_error);
    for (std::size_t p = head_ + 1; p < next_ && rows.size() < together && going(); ++p) {
      Entry* e = entries_[p].get();
      if (!e) continue;
      if (!e->looked_at || !pool_->finished(e->slot, &readied) || fails(*e, readied)) break;
      if (!still_wanted(*e, options, options_error)) break;
      if (!decide_in_turn(*e, entries)) {
        e->decided = false;
        break;
      }
      if (!e->work) {
        // Passed over, or an outcome of its own: in its own turn.
        e->decided = false;
        break;
      }
      rows.push_back({e, p});
      entries.push_back(e);
    }
  }
  // The rows' files are in progress from here: a run started from a
  // message meanwhile leaves them to this one.
  for (const Going& g : rows) {
    if (!g.e->work) continue;
    if (!g.e->shown) start_row(ctx_.globe, g.e->looked.task);
    pool_->commit(g.e->slot, true);
  }
  // The window's messages go on while the names are given.
  for (const Going& g : rows) {
    if (!g.e->work) continue;
    while (!pool_->done(g.e->slot)) {
      pool_->wait_for_slot(g.e->slot);
      waiter_->wait(frame_ms());
      update_bar(false);
    }
  }
  for (const Going& g : rows) {
    Entry& e = *g.e;
    if (!e.shown) {
      e.shown = true;
      const std::size_t pos = ctx_.list.position_of(e.row.id);
      if (pos != FileList::npos) ctx_.list.set_image(pos, being_encrypted);
    }
    show_outcome(e);
    if (e.work) {
      release(e);
      entries_[g.position].reset();
    }
    else drop(entries_[g.position]);
  }
  head_ = rows.back().position + 1;
  // The escape of the rows is over.
  if (ctx_.hooks.progress.set_position) ctx_.hooks.progress.set_position(0);
}

void ListRun::show_outcome(Entry& e) {
  if (e.work) {
    const RowTask& task = e.looked.task;
    e.outcome = e.result.outcome;
    settle(ctx_.globe, task, e.outcome, e.written);
    ++rows_done_;
    for (const std::string& k : e.keys) touched_at_[k] = rows_done_;
    share_with_waiting(task);
  }
  const std::size_t pos = ctx_.list.position_of(e.row.id);
  if (pos != FileList::npos && ctx_.list.at(pos).image != e.outcome.image) ctx_.list.set_image(pos, e.outcome.image);
  if (!e.outcome.error.empty() && !failed_) {
    failed_ = true;
    error_ = e.outcome.error;
  }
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
  e->cancel = true;
  dropped_.push_back(std::move(e));
}

void ListRun::drop_ahead() {
  for (std::size_t p = head_; p < next_; ++p)
    if (entries_[p] && !entries_[p]->shown) drop(entries_[p]);
  next_ = head_ + (head_ < next_ && entries_[head_] ? 1 : 0);
}

// Work dropped goes once its worker is done with it: its temporary files
// are removed by the movers.
void ListRun::drop_finished() {
  if (!pool_) return;
  for (std::size_t i = 0; i < dropped_.size();) {
    Entry& e = *dropped_[i];
    if (!pool_->done(e.slot)) {
      if (pool_->finished(e.slot)) pool_->commit(e.slot, false);
      ++i;
      continue;
    }
    release(e);
    dropped_[i] = std::move(dropped_.back());
    dropped_.pop_back();
  }
}

int ListRun::frame_ms() const {
  const auto since = clock_type::now() - last_frame_;
  if (since >= frame) return 1;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(frame - since).count()) + 1;
}

void ListRun::update_bar(bool now) {
  const auto t = clock_type::now();
  if (!now && t - last_frame_ < frame) return;
  last_frame_ = t;
  if (head_ >= next_ || !entries_[head_] || !entries_[head_]->shown) return;
  std::size_t max = 0, position = 0;
  if (!pool_ || !pool_->progress_of(entries_[head_]->slot, max, position) || !max) return;
  if (ctx_.hooks.progress.set_max) ctx_.hooks.progress.set_max(max);
  if (ctx_.hooks.progress.set_position) ctx_.hooks.progress.set_position(position);
}

RunEnd ListRun::run() {
  started_ = ++ctx_.globe.runs_started;
  const std::size_t n = ids_.size();
  RunOptions options;
  std::string options_error;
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
    bool wait_for_look = false;
    if (head_ < next_) {
      std::unique_ptr<Entry>& e = entries_[head_];
      if (!e) {
        ++head_;
        continue;
      }
      if (!e->shown) {
        if (!going()) break;
        if (!e->looked_at) {
          wait_for_look = true;
        } else {
          // Options changed since it was taken up apply from this row on.
          read_options(options, options_error);
          if (!still_wanted(*e, options, options_error)) {
            const std::size_t pos = ctx_.list.position_of(e->row.id);
            const bool gone = pos == FileList::npos || ctx_.list.at(pos).image != waiting;
            drop_ahead();
            if (gone) ++head_, ++next_;
            continue;
          }
          if (!e->decided && !decide_in_turn(*e, {})) {
            // Made again, once no worker has its files open.
            drop_ahead();
            continue;
          }
          if (!e->work && e->outcome.image == waiting && e->outcome.error.empty()) {
            drop(e);  // passed over
            ++head_;
            continue;
          }
          show_taken_up(*e, ctx_.list.position_of(e->row.id));
          update_bar(true);
          // A turn of the window's messages for each row taken up: a Stop
          // pressed now takes effect before the next row.
          if (ctx_.hooks.progress.pump) ctx_.hooks.progress.pump();
          continue;
        }
      } else if (!e->work || pool_->finished(e->slot)) {
        finish_rows();
        continue;
      }
    }
    if (head_ == n) break;
    // More rows taken up ahead, while the run goes on.
    bool blocked = false;
    if (going() && next_ < n && next_ - head_ < ahead) {
      read_options(options, options_error);
      const std::size_t from = next_;
      while (next_ < n && next_ - head_ < ahead && take_up_at(next_, options, options_error)) ++next_;
      blocked = next_ < n && next_ - head_ < ahead;
      if (next_ > from) continue;
    }
    if (head_ == next_) {
      // Work dropped still has the row's files open.
      if (blocked) {
        waiter_->wait(1);
        continue;
      }
      if (next_ == n) continue;
      break;  // stopped, or failed, with nothing under way
    }
    // The workers are at it: wait for the row the list waits on, drawing
    // the bar meanwhile.
    Entry& e = *entries_[head_];
    if (wait_for_look) {
      awaited_ = &e;
      if (e.looked_at) {
        awaited_ = nullptr;
        continue;
      }
    } else {
      pool_->wait_for_slot(e.slot);
    }
    waiter_->wait(frame_ms());
    awaited_ = nullptr;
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
