#pragma once
// The batch run: walks the file list and encrypts every waiting file, or
// restores it from its encrypted form.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "codepage.h"
#include "escape.h"
#include "files.h"
#include "filelist.h"
#include "transform.h"

namespace quorvex {

// What a run does to each file. The window only encrypts.
enum class Operation { encrypt, restore };

// The options the run reads, as they stand when a file is taken up.
struct RunOptions {
  bool backup = false;             // cBox1
  bool script_only = false;        // cBox2
  bool body_only = false;          // cBox3
  bool to_output_folder = true;    // cBox9
  std::string output_path;         // FlatEdit2
  // The console's: a page whose output file another page of the process has
  // already written fails instead of replacing it.
  bool keep_first_output = false;
  // Restore reads the mode from each file; the two mode options do not apply.
  Operation operation = Operation::encrypt;
  // The console's: a file that is already an output of ours in the mode
  // asked for is not encrypted again (RunHooks::found_encrypted).
  bool pass_own_outputs = false;
  // The console's: a read-only page that is not replaced says so, where the
  // window shows the platform's "不能创建文件".
  bool say_read_only = false;
  // Script-only mode also takes every inline classic script (the console's
  // --all-scripts, misuc.dat's check/allscripts).
  bool all_scripts = false;
};

// The mode of the transform the options ask for.
inline Mode mode_of(const RunOptions& o) { return mode_of(o.script_only, o.body_only, o.all_scripts); }

enum class StartCaption { first, stop, start };  // "开始加密", "停止", "开始"
std::string_view caption_text(StartCaption c);   // UTF-8

struct RunHooks {
  std::function<RunOptions()> options;
  std::function<void(StartCaption)> set_caption;
  Progress progress;
  // Told when a row changes state during the run (the console prints it).
  std::function<void(const Row&)> row_done;
  // Asked before each row besides the flag: false stops the run there as a
  // press of Stop does (the console's Ctrl-C).
  std::function<bool()> go_on;
  // A row passed over as an output of ours already (pass_own_outputs), told
  // before its row_done.
  std::function<void(const Row&)> found_encrypted;
  // Runs a step that gives the progress hooks no turn (reading a page and
  // its line ends, the write) and returns when it is done, rethrowing its
  // error. The window runs it on a thread and keeps its messages going, so a
  // big page never freezes it. Empty: the step runs in place.
  WaitFor wait_for;
  // A folder under the output folder for this row's result, ending in a
  // backslash (the console mirrors the folders it was given). Empty: none.
  std::function<std::string(const Row&)> output_sub_folder;
};

// A file as the run tells files apart: by its identity, or by its path
// while the file system gives none.
struct FileKey {
  std::uint64_t volume = 0, index = 0;
  std::string path;  // empty when the identity is known

  friend bool operator<(const FileKey& a, const FileKey& b) {
    return std::tie(a.volume, a.index, a.path) < std::tie(b.volume, b.index, b.path);
  }
  friend bool operator==(const FileKey& a, const FileKey& b) {
    return std::tie(a.volume, a.index, a.path) == std::tie(b.volume, b.index, b.path);
  }
};
FileKey key_of(const FileIdentity& id, const std::string& path);

// A file a run has encrypted, or the file it wrote.
struct DoneFile {
  RowId listed_through = 0;  // rows up to this id were listed when it was done
  int image = 0;             // the outcome its rows show
  bool written = false;      // this is the file the run wrote
  FileKey output;            // the file written for it
  bool own_output = false;   // passed over, already an output of ours
};

// State of the module: the run flag, the files taken up by runs under way,
// so that a run started from inside another never takes up the same file,
// and the files done, so that no other row naming one of them, and writing
// the same output, encrypts it again (a row added after the file was done is
// a new request).
struct Globe {
  bool encrypting = false;
  std::multiset<FileKey> in_progress;
  std::map<FileKey, DoneFile> done;
  // Rows passed over because another run had their file; they share its
  // outcome when it is done.
  std::multimap<FileKey, RowId> waiting_on;
};

struct RunContext {
  Globe& globe;
  FileList& list;
  Files& files;
  const CodePage& ansi;
  RunHooks hooks;
  CodePageSource code_page_for;  // empty: every page is widened as ANSI
  // How file names are spelt, for cutting and showing paths: the ANSI code
  // page when empty. POSIX names are UTF-8, whatever the pages hold.
  const CodePage* file_names = nullptr;
};

// One press of the Start/Stop button.
void FlatButton6Click(RunContext& ctx);

// Returns when the run is over, stopped or failed; a failure throws Error and
// leaves the flag set and the caption on "停止".
void encryptall(RunContext& ctx);

// How a path is shown in a message: as files shows it, in UTF-8 from the
// code page of names.
std::string shown_path(Files& files, const CodePage& names, std::string_view path);

// What a row's failure says: memory running out anywhere in its work is
// "内存不足，无法加密 <path>", another error its own text.
std::string row_error_text(const std::exception& e, Files& files, const CodePage& names,
                           std::string_view path);

// What a refused replace of target says (the code replace_file gave).
std::string replace_error_text(int code, Files& files, const CodePage& names, const std::string& target,
                               bool say_read_only);

// Where a row's result goes: the output folder (with the row's sub-folder
// from sub_folder, when given) or the source's own folder, then its name.
// names: how the paths are spelt.
struct Target {
  std::string folder, file;
};
Target target_of(const Row& row, const RunOptions& opt, const CodePage& names,
                 const std::function<std::string(const Row&)>& sub_folder);

// Writes what fill hands its sink to target through a temporary file in the
// same folder, so that a failed write, or a process killed in the middle,
// leaves the target as it was; the target is replaced only if it is still
// `unchanged` (when that is known). fill runs in place; the replace, which
// waits for the disk, runs through wait. Safe to call from several threads
// at once.
void write_replacing(Files& files, const std::string& target,
                     const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                     const WaitFor& wait = {}, const FileIdentity& unchanged = {},
                     bool say_read_only = false);

// A short file name of our own for the next temporary file: never the same
// twice in one process, and without an extension, so that no page filter
// takes a leftover one for a page.
std::string temporary_name();
// A name temporary_name gives.
bool is_temporary_name(std::string_view name);

}  // namespace quorvex
