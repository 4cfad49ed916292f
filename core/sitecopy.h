#pragma once
// The files of a folder that are not pages, copied unchanged to their places
// below the output folder, so that it holds the whole site.
#include <map>
#include <set>
#include <string>

#include "core/files.h"
#include "core/globe.h"

namespace quorvex {

class CodePage;

// What the copies of a run must not write over or into.
struct CopyGuard {
  std::set<FileKey> source_folders;  // every folder the run's scans listed
  std::set<FileKey> written;         // every file the run wrote: page outputs, copies
  std::map<FileKey, FileKey> copied;  // each copy made: its source, its target
};

enum class CopyResult { copied, up_to_date, failed };

struct CopyOutcome {
  CopyResult result = CopyResult::failed;
  std::string error;  // the failure's text (UTF-8)
};

// source to target, links followed, through a temporary file in the
// target's folder (made with its parents), then given the source's
// modification time. A target of the same size and modification time (the
// source itself among them) is up to date and left alone; a source
// copied to that target before in the run is copied. Refused: another
// target the run wrote, and a target in one of its source folders. A copy
// made is added to guard. names: how the paths are spelt.
CopyOutcome copy_site_file(Files& files, const CodePage& names, const std::string& source,
                           const std::string& target, CopyGuard& guard);

}  // namespace quorvex
