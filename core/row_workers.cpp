/*
 * Runs jobs for numbered slots on a pool of threads in three stages: workers run the queued jobs,
 * one thread readies put-off file moves in batches, and movers make or drop them. A job reports
 * through its Lane, which marks the slot done, passes it on to the movers or puts it off for the
 * disk waiter. With hold_readied set, a readied slot stays put until commit releases it. The mutex
 * m_ guards the queues and slot states, while the lanes' progress is read without it. After close
 * the stages end in the same order, each once its work has run dry.
 */
#include "core/row_workers.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorvex {

unsigned processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

Progress RowWorkers::Lane::progress(std::size_t slot) {
  // The counts are zeroed before the slot is set, so a reader that finds the new slot does not
  // pair it with the last job's numbers.
  share_.max = 0;
  share_.position = 0;
  share_.slot = slot;
  Progress p;
  p.set_max = [&s = share_](std::size_t m) { s.max = m; };
  p.set_position = [&s = share_](std::size_t pos) { s.position = pos; };
  return p;
}

void RowWorkers::Lane::done(std::size_t slot) {
  std::lock_guard<std::mutex> lock(pool_.m_);
  pool_.set_state(slot, State::done);
}

void RowWorkers::Lane::readied(std::size_t slot) {
  std::lock_guard<std::mutex> lock(pool_.m_);
  if (pool_.opt_.hold_readied) {
    pool_.set_state(slot, State::readied);
  } else {
    pool_.slots_[slot].state = State::moving;
    pool_.to_move_.push_back(slot);
    pool_.more_to_move_.notify_one();
  }
}

void RowWorkers::Lane::put_off(std::size_t slot, std::vector<Files::Move> moves) {
  std::lock_guard<std::mutex> lock(pool_.m_);
  Slot& s = pool_.slots_[slot];
  s.state = State::waiting_for_disk;
  pool_.put_off_moves_ += moves.size();
  s.moves = std::move(moves);
  // The disk waiter gathers by itself; a wake-up for each of thousands of
  // small pages would cost more than the pages.
  const bool first = pool_.put_off_.empty();
  pool_.put_off_.push_back(slot);
  if (first || pool_.put_off_moves_ >= 256) pool_.more_put_off_.notify_one();
}

RowWorkers::RowWorkers(Options options, std::size_t slots) : opt_(std::move(options)), slots_(slots) {
  const unsigned workers = std::max(1u, opt_.workers);
  // All shares exist before the first thread starts, since each worker keeps a reference to its
  // own and set_state walks the whole list.
  for (unsigned w = 0; w < workers; ++w) shares_.emplace_back();
  for (Share& s : shares_) threads_.emplace_back([this, &s] { work(s); });
  threads_.emplace_back([this] { wait_for_disk(); });
  // Several movers: a rename that replaces a page frees the old one, which
  // costs the file system more than the rename and on some disks waits for
  // the device; and under Wine each waits its turn at the server.
  for (unsigned b = 0; b < std::min(workers, 16u); ++b) threads_.emplace_back([this] { make_moves(); });
}

RowWorkers::~RowWorkers() {
  // Held slots must have been committed by now: the movers stay while held_ is above zero, and the
  // joins would not return.
  close();
  for (std::thread& t : threads_) t.join();
}

std::size_t RowWorkers::add_slot() {
  std::lock_guard<std::mutex> lock(m_);
  slots_.emplace_back();
  return slots_.size() - 1;
}

void RowWorkers::add(Job job) {
  {
    std::lock_guard<std::mutex> lock(m_);
    jobs_.push_back(std::move(job));
  }
  more_jobs_.notify_one();
}

void RowWorkers::close() {
  {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
  }
  more_jobs_.notify_all();
  more_put_off_.notify_all();
}

// Call with m_ held. The wake callback runs under that lock too, so it must not call back into the
// pool.
void RowWorkers::set_state(std::size_t slot, State s) {
  if (s == State::readied) ++held_;
  slots_[slot].state = s;
  if (s == State::done) ++done_count_;
  // A slot that is no longer open leaves its lane's share, so report does not count it both as
  // finished and as under way.
  for (Share& share : shares_)
    if (share.slot == slot && s != State::open) share.slot = no_slot;
  if (slot == wanted_ && (s == State::readied || s == State::done) && opt_.wake) {
    wanted_ = no_slot;
    opt_.wake();
  }
  if (s == State::done && done_count_ == slots_.size()) changed_.notify_all();
}

bool RowWorkers::finished(std::size_t slot, Readied* readied) {
  std::lock_guard<std::mutex> lock(m_);
  const Slot& s = slots_[slot];
  if (readied && s.state == State::readied) *readied = s.readied;
  return s.state == State::readied || s.state == State::done;
}

bool RowWorkers::done(std::size_t slot) {
  std::lock_guard<std::mutex> lock(m_);
  return slots_[slot].state == State::done;
}

// Does nothing unless the slot is readied, so a second call for the same slot is harmless. With
// keep false the mover calls drop_moves instead of making the moves.
void RowWorkers::commit(std::size_t slot, bool keep) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    Slot& s = slots_[slot];
    if (s.state != State::readied) return;
    last = --held_ == 0;
    s.state = State::moving;
    s.keep = keep;
    to_move_.push_back(slot);
  }
  // The last one held: the movers may end once it is made.
  if (last) more_to_move_.notify_all();
  else more_to_move_.notify_one();
}

// One slot at a time is waited for: a new call replaces the last, and no_slot cancels it. A slot
// already finished wakes at once, as no later state change might do so.
void RowWorkers::wait_for_slot(std::size_t slot) {
  std::lock_guard<std::mutex> lock(m_);
  wanted_ = no_slot;
  if (slot == no_slot) return;
  const State s = slots_[slot].state;
  if (s == State::readied || s == State::done) {
    if (opt_.wake) opt_.wake();
    return;
  }
  wanted_ = slot;
}

bool RowWorkers::progress_of(std::size_t slot, std::size_t& max, std::size_t& position) {
  for (Share& s : shares_)
    if (s.slot == slot) {
      max = s.max;
      position = std::min<std::size_t>(s.position, max);
      // Reads without the lock, so the slot is compared again: if the lane went on to another
      // meanwhile, the numbers may be that one's.
      return s.slot == slot;
    }
  return false;
}

void RowWorkers::work(Share& share) {
  Lane lane(*this, share);
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    more_jobs_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    // Runs unlocked, as the Lane's calls take m_ themselves. An exception leaving the job would
    // end the program.
    job(lane);
    // Frees what the job captured before the lock is taken again.
    job = nullptr;
    lock.lock();
    --running_;
    share.slot = no_slot;
    // Nothing more is coming for the disk waiter for now: it need not
    // gather any longer.
    if (idle()) more_put_off_.notify_one();
  }
}

// One thread waits for the disk for whatever was put off while it last
// waited; the moves it readied go to the movers (or the run's thread).
void RowWorkers::wait_for_disk() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    more_put_off_.wait(lock, [&] { return !put_off_.empty() || (closed_ && idle()); });
    if (put_off_.empty()) break;
    // A wait costs about as much for one page as for hundreds: while the
    // workers are at it, a few more milliseconds gather more.
    more_put_off_.wait_for(lock, std::chrono::milliseconds(20), [&] { return put_off_moves_ >= 256 || idle(); });
    std::vector<std::size_t> batch;
    batch.swap(put_off_);
    put_off_moves_ = 0;
    std::vector<Files::Move> moves;
    for (std::size_t slot : batch)
      for (const Files::Move& m : slots_[slot].moves) moves.push_back(m);
    lock.unlock();
    std::vector<int> errors;
    ready_moves(opt_.files, moves, errors);
    lock.lock();
    std::size_t i = 0;
    for (std::size_t slot : batch) {
      Slot& s = slots_[slot];
      s.readied.prepared = true;
      // Errors come back in batch order, so each slot takes its own stretch: with two moves and
      // then three, the first gets errors 0 to 1, the second 2 to 4.
      s.readied.errors.assign(errors.begin() + static_cast<std::ptrdiff_t>(i),
                              errors.begin() + static_cast<std::ptrdiff_t>(i + s.moves.size()));
      i += s.moves.size();
      if (opt_.hold_readied) {
        set_state(slot, State::readied);
      } else {
        s.state = State::moving;
        to_move_.push_back(slot);
      }
    }
    more_to_move_.notify_all();
  }
  disk_waits_over_ = true;
  more_to_move_.notify_all();
}

void RowWorkers::make_moves() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    // Slots held for the run's word may still come.
    more_to_move_.wait(lock, [&] { return !to_move_.empty() || (disk_waits_over_ && held_ == 0); });
    if (to_move_.empty()) return;
    // Takes the newest slot first, so moves are not made in slot order; report restores the order
    // for its caller.
    const std::size_t slot = to_move_.back();
    to_move_.pop_back();
    Slot& s = slots_[slot];
    s.moves.clear();
    const Readied readied = std::move(s.readied);
    const bool keep = s.keep;
    lock.unlock();
    if (!keep) {
      opt_.drop_moves(slot);
    } else {
      std::size_t k = 0;
      opt_.make_moves(slot, [&](const Files::Move& m) {
        // Errors are matched by call count, so the make_moves callback must go through the moves
        // in the order they were put off.
        const std::size_t i = k++;
        if (!readied.prepared) return opt_.files.replace_file(m);
        // A move that failed while being readied returns that error and is not attempted.
        return i < readied.errors.size() && readied.errors[i] ? readied.errors[i] : make_move(opt_.files, m);
      });
    }
    lock.lock();
    set_state(slot, State::done);
  }
}

void RowWorkers::report(const std::function<void(std::size_t)>& in_order,
                        const std::function<void(double)>& now_and_then) {
  std::size_t reported = 0;
  std::unique_lock<std::mutex> lock(m_);
  const std::size_t n = slots_.size();
  while (reported < n) {
    changed_.wait_for(lock, std::chrono::milliseconds(20));
    // Stops at the first slot not done: with 0, 1 and 3 done, 0 and 1 are reported and 3 waits for
    // 2.
    std::size_t ready = reported;
    while (ready < n && slots_[ready].state == State::done) ++ready;
    const std::size_t finished = done_count_;
    lock.unlock();
    for (; reported < ready; ++reported) in_order(reported);
    if (now_and_then && n) {
      double under_way = 0;
      for (Share& s : shares_) {
        std::size_t max = s.max, pos = s.position;
        if (s.slot != no_slot && max) under_way += static_cast<double>(std::min(pos, max)) / static_cast<double>(max);
      }
      // With 4 of 10 slots done and one lane at 50 of 200, this gives (4 + 0.25) / 10 = 0.425.
      now_and_then(std::min(1.0, (static_cast<double>(finished) + under_way) / static_cast<double>(n)));
    }
    lock.lock();
  }
}

}  // namespace quorvex
