#pragma once
// The files of a dry run: every look and every read goes to the real files;
// nothing is created, written, copied, moved or removed. What the run would
// have made, moved or removed is kept here by name, so that every later call
// answers as the real one would after it: a name taken, a folder there, a
// second page with the same output. The run itself is the real run's, so
// its lines are the real run's.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/files.h"

namespace quorvex {

class CodePage;

class DryRunFiles final : public ForwardingFiles {
 public:
  // names: how paths are spelt; fold_case: names that differ only in the
  // case of ASCII letters are one (Windows).
  DryRunFiles(Files& real, const CodePage& names, bool fold_case)
      : ForwardingFiles(real), names_(names), fold_case_(fold_case) {}

  bool is_file(const std::string& path) override;
  FileIdentity identify(const std::string& path) override;
  bool make_folders(const std::string& folder) override;
  int write_file(const std::string& path, std::string_view bytes, WriteStep& failed) override;
  // fill runs, into nothing, so that the run does all its work.
  int write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                     WriteStep& failed) override;
  // The steps of a replace: its refusals, nothing to flush, the rename as
  // names made and gone.
  int prepare_replace(const std::string& from, const std::string& to, bool& replaces) override;
  int flush_file(const std::string&) override { return 0; }
  int flush_volume(const std::string&) override { return 0; }
  void start_writing(const std::string&) override {}
  int rename_over(const std::string& from, const std::string& to) override;
  int remove_file(const std::string& path) override;
  int set_modified(const std::string& path, std::int64_t modified_ns) override;
  // Reads stay the real ones: a file the run would have written still
  // gives the bytes it has on the disk.

 private:
  // A name as the run would have left it; kind none: removed or moved away.
  struct Made {
    FileIdentity::Kind kind = FileIdentity::Kind::none;
    std::uint64_t index = 0;
    FileFacts facts;
  };
  std::string key(const std::string& path) const;
  std::optional<Made> made(const std::string& path);
  // What stands at path now, made or real; false when nothing does.
  bool look(const std::string& path, FileIdentity& id, FileFacts* facts);
  // The refusals of a replace, before anything would move.
  int refused_target(const std::string& to);
  // The folder a new file would go into is there.
  bool folder_there(const std::string& path);
  void make(const std::string& path, FileIdentity::Kind kind, const FileFacts& facts);

  const CodePage& names_;
  const bool fold_case_;
  std::mutex m_;
  std::map<std::string, Made> made_;
  std::uint64_t next_index_ = 1;
};

}  // namespace quorvex
