#pragma once
// A run's rows on threads of their own, in four parts: workers make the
// rows' pages from the jobs they are given; a disk waiter readies the
// moves that replace files that are there (ready_moves), the waits of many
// pages made together; movers make the moves readied, unless the run's own
// thread makes them; and the run's thread hears of the rows done, and
// reports them in list order.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/escape.h"
#include "core/files.h"

namespace quorvex {

class RowWorkers {
 public:
  static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);

  struct Options {
    Files& files;
    unsigned workers = 1;
    // Slots readied wait for the run's word (commit) before the movers
    // take them; without it they go at once.
    bool hold_readied = false;
    // A slot's moves made by a mover, in order, each through move: the last
    // step of its replace, or the error its earlier steps came to.
    std::function<void(std::size_t slot, const std::function<int(const Files::Move&)>& move)> make_moves{};
    // A slot's moves not made: its temporary files go, on a mover.
    std::function<void(std::size_t slot)> drop_moves{};
    // From any thread: the slot asked for (wait_for_slot) is readied or done.
    std::function<void()> wake{};
  };

  // The progress of the page a worker has under way.
  struct Share {
    std::atomic<std::size_t> slot{no_slot}, max{0}, position{0};
  };

  // What a job works with: its worker's share, and the calls that hand its
  // rows on. Each slot is handed on once.
  class Lane {
   public:
    // Hooks of the escape that keep the share of slot.
    Progress progress(std::size_t slot);
    // Nothing left to move: the slot is done.
    void done(std::size_t slot);
    // Moves that replace files that are there: they wait for the disk
    // waiter. Others are readied as they are (prepared false).
    void put_off(std::size_t slot, std::vector<Files::Move> moves);
    void readied(std::size_t slot);

   private:
    friend class RowWorkers;
    Lane(RowWorkers& pool, Share& share) : pool_(pool), share_(share) {}
    RowWorkers& pool_;
    Share& share_;
  };
  using Job = std::function<void(Lane&)>;

  // slots: how many there are at first (add_slot gives more).
  RowWorkers(Options options, std::size_t slots);
  // Waits for every job and every move.
  ~RowWorkers();
  RowWorkers(const RowWorkers&) = delete;
  RowWorkers& operator=(const RowWorkers&) = delete;

  std::size_t workers() const { return shares_.size(); }
  std::size_t add_slot();
  void add(Job job);
  // No more jobs: the threads end once everything given them is done.
  void close();

  // A slot whose moves wait for the run's word (hold_readied).
  struct Readied {
    bool prepared = false;    // ready_moves has prepared them: make_move is left
    std::vector<int> errors;  // by move, what ready_moves came to
  };
  // Whether the slot is readied or done; for a readied one, how.
  bool finished(std::size_t slot, Readied* readied = nullptr);
  bool done(std::size_t slot);
  // A readied slot's moves made (keep) or dropped, by the movers; nothing
  // for a slot done already.
  void commit(std::size_t slot, bool keep);
  // wake is called once slot is readied or done (no_slot: never).
  void wait_for_slot(std::size_t slot);
  // The progress of a slot under way: false when no worker is on it.
  bool progress_of(std::size_t slot, std::size_t& max, std::size_t& position);

  // The reporter: on the calling thread, every slot once, in order, as soon
  // as it and every one before it are done; now_and_then between turns.
  // For runs whose slots are all given at the start.
  void report(const std::function<void(std::size_t slot)>& in_order, const std::function<void(double)>& now_and_then);

 private:
  enum class State { open, waiting_for_disk, readied, moving, done };
  struct Slot {
    State state = State::open;
    bool keep = true;
    std::vector<Files::Move> moves;
    Readied readied;
  };

  void work(Share& share);
  void wait_for_disk();
  void make_moves();
  void set_state(std::size_t slot, State s);  // under the lock
  bool idle() const { return jobs_.empty() && running_ == 0; }  // under the lock

  Options opt_;
  std::mutex m_;
  std::condition_variable more_jobs_, more_put_off_, more_to_move_, changed_;
  std::deque<Slot> slots_;
  std::deque<Job> jobs_;
  std::size_t running_ = 0;
  bool closed_ = false;
  std::vector<std::size_t> put_off_;  // slots waiting for the disk waiter
  std::size_t put_off_moves_ = 0;
  bool disk_waits_over_ = false;
  std::vector<std::size_t> to_move_;
  std::size_t held_ = 0;  // slots readied that wait for commit
  std::size_t done_count_ = 0;
  std::size_t wanted_ = no_slot;
  std::deque<Share> shares_;
  std::vector<std::thread> threads_;
};

// The number of processors, at least 1.
unsigned processor_count();

}  // namespace quorvex
