/*
 * Lays a map of names over the real disk, so that a later call sees what earlier ones would have
 * changed. Lookups try the map first and ask real_ only about a name without an entry; new, moved
 * and removed names are recorded through make. Refusals come back as system error codes such as 2,
 * 3 and 5. m_ guards the map and the index counter, and is held for one map access at a time. A
 * replace calls prepare_replace before rename_over, which does not check the target again.
 */
#include "core/dryrun.h"

#include <vector>

#include "core/ascii.h"
#include "core/filelist.h"

namespace quorvex {
namespace {

// No real volume has this serial: a file the run would have made is a new
// file, never the same as one on the disk.
constexpr std::uint64_t made_volume = ~std::uint64_t{0};

// The path without the backslash it may end in; a root keeps its own.
std::string without_end_separator(std::string_view p, const CodePage& names) {
  // A last byte equal to a backslash may be the second half of a double-byte character, so
  // folder_part must agree that it is a separator. "C:\out\" becomes "C:\out", while "C:\" and "\"
  // stay whole.
  if (p.size() > 1 && p.back() == '\\' && folder_part(p, names).size() == p.size() &&
      p[p.size() - 2] != ':')
    p.remove_suffix(1);
  return std::string(p);
}

}  // namespace

std::string DryRunFiles::key(const std::string& path) const {
  std::string k = without_end_separator(path, names_);
  return fold_case_ ? ascii_upper(k) : k;
}

// Returns a copy, so the caller needs no lock to read it. nullopt means the run never touched the
// name; an entry of kind none means it is gone, and the real file must not be asked.
std::optional<DryRunFiles::Made> DryRunFiles::made(const std::string& path) {
  const std::string k = key(path);
  std::lock_guard<std::mutex> lock(m_);
  auto it = made_.find(k);
  if (it == made_.end()) return std::nullopt;
  return it->second;
}

void DryRunFiles::make(const std::string& path, FileIdentity::Kind kind, const FileFacts& facts) {
  const std::string k = key(path);
  std::lock_guard<std::mutex> lock(m_);
  // Replaces any earlier entry and takes a fresh index, so a file written twice counts as a
  // different file the second time.
  made_[k] = Made{kind, next_index_++, facts};
}

bool DryRunFiles::look(const std::string& path, FileIdentity& id, FileFacts* facts) {
  id = identify(path);
  if (id.kind == FileIdentity::Kind::none) return false;
  if (facts && file_facts(path, *facts) != 0) *facts = FileFacts{};
  return true;
}

bool DryRunFiles::is_file(const std::string& path) {
  if (std::optional<Made> m = made(path)) return m->kind == FileIdentity::Kind::file;
  return real_.is_file(path);
}

FileIdentity DryRunFiles::identify(const std::string& path) {
  std::optional<Made> m = made(path);
  if (!m) return real_.identify(path);
  FileIdentity id;
  // The default identity hides a real file that still stands on the disk under this name.
  if (m->kind == FileIdentity::Kind::none) return id;
  id.kind = m->kind;
  id.known = true;
  id.volume = made_volume;
  id.index = m->index;
  id.facts = m->facts;
  return id;
}

int DryRunFiles::set_modified(const std::string& path, std::int64_t modified_ns) {
  const std::string k = key(path);
  {
    // The lock ends with this block, before the real files are asked.
    std::lock_guard<std::mutex> lock(m_);
    auto it = made_.find(k);
    if (it != made_.end()) {
      if (it->second.kind == FileIdentity::Kind::none) return 2;
      it->second.facts.modified_ns = modified_ns;
      return 0;
    }
  }
  return real_.identify(path).kind == FileIdentity::Kind::none ? 2 : 0;
}

int DryRunFiles::refused_target(const std::string& to) {
  FileIdentity id;
  FileFacts facts;
  if (!look(to, id, &facts)) return 0;
  // As the real replace refuses them: a folder, a read-only file.
  if (id.kind == FileIdentity::Kind::folder) return 5;
  return facts.read_only ? read_only_code : 0;
}

bool DryRunFiles::folder_there(const std::string& path) {
  FileIdentity id;
  return look(std::string(folder_part(path, names_)), id, nullptr) && id.kind == FileIdentity::Kind::folder;
}

bool DryRunFiles::make_folders(const std::string& folder) {
  std::vector<std::string> missing;
  std::string p = without_end_separator(folder, names_);
  for (;;) {
    FileIdentity id;
    if (look(p, id, nullptr)) {
      if (id.kind != FileIdentity::Kind::folder) return false;
      break;
    }
    missing.push_back(p);
    // p has no end separator here, so folder_part gives the parent: "C:\a\b" leads to "C:\a". At a
    // root the result equals p, which ends the climb.
    std::string up = without_end_separator(folder_part(p, names_), names_);
    // Nothing of the path is there, not even its drive.
    if (up.empty() || up == p) return false;
    p = std::move(up);
  }
  // Recorded only once an existing folder is found above, so a failed climb leaves no entries.
  for (const std::string& m : missing) make(m, FileIdentity::Kind::folder, {});
  return true;
}

int DryRunFiles::write_file(const std::string& path, std::string_view bytes, WriteStep& failed) {
  failed = WriteStep::create;
  if (int err = refused_target(path)) return err;
  if (!folder_there(path)) return 3;
  FileFacts facts;
  facts.size = bytes.size();
  make(path, FileIdentity::Kind::file, facts);
  failed = WriteStep::none;
  return 0;
}

int DryRunFiles::write_new_file(const std::string& path, const std::function<void(FileWriter&)>& fill,
                                WriteStep& failed) {
  failed = WriteStep::create;
  FileIdentity id;
  if (look(path, id, nullptr)) return file_exists_code;
  if (!folder_there(path)) return 3;
  // Made before fill runs, so the name is already taken for calls made meanwhile. m_ is free
  // during fill, which may thus call back into this object.
  make(path, FileIdentity::Kind::file, {});
  struct Counter final : FileWriter {
    std::uint64_t bytes = 0;
    int write(std::string_view b) override {
      bytes += b.size();
      return 0;
    }
  } counter;
  // An exception leaves the name made, as a real file is left for the
  // caller to remove.
  fill(counter);
  {
    std::lock_guard<std::mutex> lock(m_);
    // Changes the entry in place; make would give the file a second index.
    made_[key(path)].facts.size = counter.bytes;
  }
  failed = WriteStep::none;
  return 0;
}

int DryRunFiles::prepare_replace(const std::string& from, const std::string& to, bool& replaces) {
  FileIdentity id;
  // Set ahead of the checks, so the caller has it even when a refusal is returned.
  replaces = look(to, id, nullptr);
  if (!look(from, id, nullptr) || id.kind != FileIdentity::Kind::file) return 2;
  return refused_target(to);
}

int DryRunFiles::rename_over(const std::string& from, const std::string& to) {
  FileIdentity id;
  FileFacts facts;
  if (!look(from, id, &facts) || id.kind != FileIdentity::Kind::file) return 2;
  facts.read_only = false;
  make(to, FileIdentity::Kind::file, facts);
  make(from, FileIdentity::Kind::none, {});
  return 0;
}

int DryRunFiles::remove_file(const std::string& path) {
  // As a removal of a file: a folder stays, and nothing is not there.
  const FileIdentity::Kind kind = identify(path).kind;
  if (kind == FileIdentity::Kind::none) return 2;
  if (kind == FileIdentity::Kind::folder) return 5;
  // Erasing the entry instead would bring the real file back into view.
  make(path, FileIdentity::Kind::none, {});
  return 0;
}

}  // namespace quorvex
