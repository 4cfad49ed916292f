#pragma once
// The batch run's module: the options it reads, the state of the module
// (`encrypting`, the files runs have taken up and done) and the per-row call
// that the window's run and the console's workers both make: a row taken up
// (take_up), its page made (encrypt_row, on any thread), its moves made by
// the caller (make_moves) and its outcome noted (settle).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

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
  std::string output_path{};       // FlatEdit2
  // The console's: a page whose output file another page of the process has
  // already written fails instead of replacing it.
  bool keep_first_output = false;
  // Restore reads the mode from each file; the two mode options do not apply.
  Operation operation = Operation::encrypt;
  // The console's: a file that is already an output of ours in the mode
  // asked for is not encrypted again (RowOutcome::own_output).
  bool pass_own_outputs = false;
  // The console's: a read-only page that is not replaced says so, where the
  // window shows the platform's "不能创建文件".
  bool say_read_only = false;
  // Script-only mode also takes every inline classic script (the console's
  // --all-scripts, misuc.dat's check/allscripts).
  bool all_scripts = false;

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// The mode of the transform the options ask for.
inline Mode mode_of(const RunOptions& o) { return mode_of(o.script_only, o.body_only, o.all_scripts); }

enum class StartCaption { first, stop, start };  // "开始加密", "停止", "开始"
std::string_view caption_text(StartCaption c);   // UTF-8

// A folder under the output folder for a row's result, ending in a
// backslash (the console mirrors the folders it was given). Empty: none.
using SubFolder = std::function<std::string(const Row&)>;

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

// State of the module: the run flag, the files of the rows that runs under
// way show being encrypted, so that a run started from inside another never
// takes up the same file, and the files done, so that no other row naming
// one of them, and writing the same output, encrypts it again (a row added
// after the file was done is a new request).
struct Globe {
  bool encrypting = false;
  std::multiset<FileKey> in_progress;
  std::map<FileKey, DoneFile> done;
  // Rows passed over because another run had their file; they share its
  // outcome when it is done.
  std::multimap<FileKey, RowId> waiting_on;
  // Counts the starts of runs: a run under way whose count is behind learns
  // that another run started inside it, and what it did ahead of its rows
  // is no longer its to keep.
  std::uint64_t runs_started = 0;
};

// Where a row's result goes: the output folder (with the row's sub-folder
// from sub_folder, when given) or the source's own folder, then its name.
// names: how the paths are spelt.
struct Target {
  std::string folder, file;
};
Target target_of(const Row& row, const RunOptions& opt, const CodePage& names, const SubFolder& sub_folder);
// The backup of source: its name and ".bak", without the blanks around.
std::string backup_name(const std::string& source);

// What became of one row.
struct RowOutcome {
  int image = waiting;  // waiting: its file was not there
  std::string error;    // the failure's text (UTF-8); the image is then being_encrypted
  bool own_output = false;    // nothing_to_encrypt: already an output of ours
  bool not_taken_up = false;  // waiting: the run was stopped before it
};

// A row taken up: everything its work needs to know of it, fixed then.
struct RowTask {
  RowId id = 0;
  std::string source;        // the row's path
  FileIdentity who;          // the source as it was looked at
  FileKey key;               // of the source
  RunOptions options;        // as they stood
  Target target;
  bool replaces_source = false;  // the result goes over the source
  RowId listed_through = 0;  // the last row of the run's list
};

// A file written under a temporary name beside the name it is for; the move
// gives it that name, replacing what is there.
struct PendingMove {
  Files::Move move;     // from the temporary file to the target
  bool backup = false;  // the page's backup: beside a result written
                        // elsewhere the row goes on without it
};

// What the work of a row came to: its outcome once its moves are made, in
// order (the backup's first). Moves that are not made must be dropped
// (drop_moves), or their temporary files stay.
struct RowResult {
  RowOutcome outcome;
  std::vector<PendingMove> moves;
};

// What a row's work needs besides the row; every part may be used by
// several threads at once.
struct RowEnv {
  Files& files;
  const CodePage& ansi;
  CodePageSource code_page_for{};  // empty: every page is widened as ANSI
  // How file names are spelt, for cutting and showing paths: the ANSI code
  // page when null. POSIX names are UTF-8, whatever the pages hold.
  const CodePage* file_names = nullptr;
  // The page's escape, on the thread that makes it.
  Progress progress{};
  // Once set, the work ends at its next piece of output and keeps nothing.
  const std::atomic<bool>* cancel = nullptr;
};
const CodePage& names_of(const RowEnv& env);
// A row's environment from its run's (the console's or the window's): the
// files, the code pages and how file names are spelt.
template <class Run>
RowEnv row_env(const Run& run, const Progress& progress, const std::atomic<bool>* cancel = nullptr) {
  return RowEnv{.files = run.files,
                .ansi = run.ansi,
                .code_page_for = run.code_page_for,
                .file_names = run.file_names,
                .progress = progress,
                .cancel = cancel};
}

// What looking at a row finds: whether its file is there, and the work it
// would be; nothing of the module's state is read, so any thread may look.
struct Looked {
  bool file = false;       // the row's file is there
  RowTask task;            // its work, as far as looking tells
  FileIdentity at_target;  // what stood at the target
  std::string error;       // looking failed (memory): the row's failure
};
Looked look_at(Files& files, const CodePage& names, const Row& row, const RunOptions& opt,
               const SubFolder& sub_folder, RowId listed_through);

// What the run makes of a row looked at, from the module's state; nothing
// is changed.
struct TakeUp {
  enum class Kind {
    pass_over,  // its file is not there: the row stays waiting
    other_run,  // its file is being encrypted by another run under way
    outcome,    // known without work: the outcome of its file done before,
                // or a failure
    work,       // task tells what to do
  } kind = Kind::pass_over;
  RowOutcome outcome;
  RowTask task;
  FileIdentity at_target;  // what stood at the target (work)
};
TakeUp decide(const Globe& globe, Files& files, const CodePage& names, const Looked& looked);
// Both at once.
TakeUp take_up(const Globe& globe, Files& files, const CodePage& names, const Row& row, RowId listed_through,
               const RunOptions& opt, const SubFolder& sub_folder);

// The per-row call: the page read, transformed and written beside its
// target (and its backup beside the source), the moves onto their names
// left to the caller. Failures are the outcome's error; nothing is thrown.
// Any thread.
RowResult encrypt_row(const RowTask& task, const RowEnv& env);

// The moves of a row in order, each made by move (Files::replace_file, or
// make_move once ready_moves has readied it; an error it returns is that
// move's). A failed move ends the row there with its error, unless it is a
// backup the row can do without; the moves behind a failure are dropped.
void make_moves(RowResult& result, const RowTask& task, const RowEnv& env,
                const std::function<int(const Files::Move&)>& move);
// The temporary files of moves that will not be made, removed.
void drop_moves(Files& files, RowResult& result);
// Whether a move of the result replaces a file that is there.
bool replaces_a_file(Files& files, const RowResult& result);
// The result's moves for the disk waiter, each file let start for the disk
// now, so that the wait for it is a shorter one.
std::vector<Files::Move> moves_to_put_off(Files& files, const RowResult& result);

// The run's note of a row taken up (its file under way) and of its outcome
// (its file done, and the file written for it, as identified: so that other
// rows of the same file share the outcome).
void start_row(Globe& globe, const RowTask& task);
void settle(Globe& globe, const RowTask& task, const RowOutcome& outcome, const FileIdentity& written);
// The outcome a row shares with its file done by a run before, when the
// file at its target is the one written then.
const DoneFile* already_done(const Globe& globe, RowId id, const FileKey& key, const FileIdentity& at_target);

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

// Writes what fill hands its sink to a temporary file in target's folder;
// the move that gives it target's name, once the target is still
// `unchanged` (when that is known), is the caller's. fill runs in place; an
// error of its sink or of the write is thrown as Error, with nothing left.
// about: the bytes fill is expected to write, when known (FileWriter::reserve).
// Safe to call from several threads at once.
PendingMove write_beside(Files& files, const std::string& target,
                         const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                         const FileIdentity& unchanged = {}, std::uint64_t about = 0);
// write_beside and the replace at once: a failed write, or a process
// killed in the middle, leaves the target as it was.
void write_replacing(Files& files, const std::string& target,
                     const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                     const FileIdentity& unchanged = {}, bool say_read_only = false);

// A short file name of our own for the next temporary file: never the same
// twice in one process, and without an extension, so that no page filter
// takes a leftover one for a page.
std::string temporary_name();
// A name temporary_name gives.
bool is_temporary_name(std::string_view name);

}  // namespace quorvex
