#include "core/files.h"

#include <algorithm>
#include <map>

namespace quorvex {

int Files::file_facts(const std::string& path, FileFacts& facts) {
  const FileIdentity id = identify(path);
  if (!id.known) return id.error ? id.error : 2;
  facts = id.facts;
  return 0;
}

std::string Files::stored_name(const std::string&) { return {}; }

int Files::replace_file(const Move& move) {
  bool replaces = false;
  if (int err = prepare_replace(move.from, move.to, replaces)) return err;
  // The page that is replaced is gone once the rename is on the disk, so the
  // new bytes must be there first; a new name has nothing to lose, and a
  // wait for each of a site's new pages would cost many times the work.
  if (replaces)
    if (int err = flush_file(move.from)) return err;
  return make_move(*this, move);
}

int make_move(Files& files, const Files::Move& move) {
  // Another program (or another run) changed the page since it was read:
  // its work is not overwritten with an encryption of the old bytes.
  if (move.unchanged.known && !move.unchanged.same_version(files.identify(move.to))) return changed_code;
  return files.rename_over(move.from, move.to);
}

void ready_moves(Files& files, const std::vector<Files::Move>& moves, std::vector<int>& errors) {
  errors.assign(moves.size(), 0);
  // One flush of each file system: a flush of each file would wait for a
  // journal commit of its own. No file stays open: a batch may hold
  // thousands of pages.
  std::map<std::uint64_t, std::vector<std::size_t>> by_volume;
  std::vector<std::size_t> alone;  // no volume known: flushed one by one
  for (std::size_t i = 0; i < moves.size(); ++i) {
    bool replaces = false;
    errors[i] = files.prepare_replace(moves[i].from, moves[i].to, replaces);
    if (errors[i] || !replaces) continue;
    const FileIdentity id = files.identify(moves[i].from);
    if (id.known) by_volume[id.volume].push_back(i);
    else alone.push_back(i);
  }
  for (auto& [volume, on_it] : by_volume)
    if (files.flush_volume(moves[on_it.front()].from) != 0) alone.insert(alone.end(), on_it.begin(), on_it.end());
  for (std::size_t i : alone) errors[i] = files.flush_file(moves[i].from);
}

FileRead::FileRead(Files& files, const std::string& path) {
  reader_ = std::thread([this, &files, path] {
    int err = 0;
    std::exception_ptr thrown;
    try {
      err = files.read_file(path, bytes_, [this](std::size_t in, std::size_t size) {
        std::lock_guard<std::mutex> lock(m_);
        if (!open_) {
          size_ = size;
          data_ = bytes_.data();
        }
        open_ = true;
        in_ = in;
        changed_.notify_all();
      });
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m_);
    over_ = true;
    error_ = err;
    thrown_ = thrown;
    if (!err && !thrown) {
      size_ = bytes_.size();
      in_ = size_;
    }
    changed_.notify_all();
  });
}

FileRead::~FileRead() { reader_.join(); }

int FileRead::wait_for(std::size_t n, std::size_t& in) {
  std::unique_lock<std::mutex> lock(m_);
  changed_.wait(lock, [&] { return over_ || (open_ && in_ >= std::min(n, size_)); });
  if (thrown_) std::rethrow_exception(thrown_);
  in = in_;
  return over_ ? error_ : 0;
}

int FileRead::wait_whole() {
  std::unique_lock<std::mutex> lock(m_);
  changed_.wait(lock, [&] { return over_; });
  if (thrown_) std::rethrow_exception(thrown_);
  return error_;
}

}  // namespace quorvex
