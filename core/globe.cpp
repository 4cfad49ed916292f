#include "core/globe.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/charset.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/files.h"
#include "core/own_output.h"
#include "core/page_format.h"
#include "core/pagetext.h"
#include "core/restore.h"
#include "core/transform.h"

namespace quorvex {

std::string_view caption_text(StartCaption c) {
  switch (c) {
    case StartCaption::first: return "开始加密";
    case StartCaption::stop: return "停止";
    case StartCaption::start: return "开始";
  }
  return {};
}

const CodePage& names_of(const RowEnv& env) { return env.file_names ? *env.file_names : env.ansi; }

namespace {

// Thrown by the sink of a row whose work was called off.
struct CalledOff {};

// The sink of a row's output, which ends the work once it is called off.
TextSink checked(const TextSink& sink, const RowEnv& env) {
  if (!env.cancel) return sink;
  return [&sink, cancel = env.cancel](std::string_view piece) {
    if (cancel->load(std::memory_order_relaxed)) throw CalledOff{};
    sink(piece);
  };
}

// Both operations end here: the output folder made, then what fill hands
// its sink written beside the target.
PendingMove write_output(const RowEnv& env, const std::string& target,
                         const std::function<void(const TextSink&)>& fill, const FileIdentity& unchanged,
                         std::uint64_t about = 0) {
  const CodePage& names = names_of(env);
  const std::string folder(folder_part(target, names));
  if (folder.empty()) throw Error(std::string(msg::cannot_create_folder));
  if (!env.files.make_folders(folder))
    throw Error(format_message(msg::cannot_create_file, shown_path(env.files, names, target)));
  return write_beside(
      env.files, target, [&](const TextSink& sink) { fill(checked(sink, env)); }, names, unchanged, about);
}

// Where names differing in case are two files, a backup name that is not
// there as spelt reaches the backup of the page of the other name (Wine
// finds names in any case): replacing it would lose that page's bytes.
bool backs_up_another_page(Files& files, const CodePage& names, const std::string& source,
                           const std::string& backup) {
  const std::string stored = files.stored_name(backup);
  const std::string spelt(name_part(backup, names));
  if (stored == spelt || stored.size() != spelt.size() || !ascii_iequal(stored, spelt)) return false;
  const std::string twin = backup.substr(0, backup.size() - spelt.size()) + stored.substr(0, stored.size() - 4);
  const FileIdentity other = files.identify(twin);
  return other.kind == FileIdentity::Kind::file && !other.same_file(files.identify(source));
}

// The page as it was read, for source.bak through a file of its own that
// replaces the old backup only once it is whole: a full disk leaves the old
// backup as it was. Without a backup the source must not be overwritten.
void make_backup(const RowEnv& env, const RowTask& task, std::string_view bytes, RowResult& result) {
  const std::string to = backup_name(task.source);
  try {
    if (backs_up_another_page(env.files, names_of(env), task.source, to))
      throw Error(format_message(msg::backup_of_other_page, shown_path(env.files, names_of(env), to)));
    PendingMove m = write_beside(env.files, to, [&](const TextSink& sink) { sink(bytes); }, names_of(env));
    m.backup = true;
    result.moves.push_back(std::move(m));
  } catch (const Error&) {
    if (ascii_iequal(task.target.file, task.source)) throw;
  }
}

// What a row's work came to.
struct RowWork {
  int pieces = 0;
  bool own_output = false;  // passed over, already an output of ours
};

std::string read_page(const RowEnv& env, const std::string& source) {
  std::string bytes;
  if (int err = env.files.read_file(source, bytes)) throw_file_error(err);
  return bytes;
}

// A whole page this big is made a segment at a time from its bytes as they
// are read, and is not held in memory: fresh memory for all of it costs
// more than its escape. Where its backup is made, the page is held whole,
// so that backup and output come from the same bytes, and is escaped while
// the rest arrives. Its head tells whether it can be.
constexpr std::uint64_t arriving_page = std::uint64_t{4} << 20;
constexpr std::size_t arriving_head = std::size_t{1} << 20;
// The output a big whole page is written into room for: three bytes a byte
// (%XX, or %uXXXX for two), about.
std::uint64_t whole_page_output(std::uint64_t page) { return 3 * page; }

// Whether a page's head tells all that its bytes are looked at for before
// the escape: its charset and declaration, its doctype, and that it is no
// output of ours.
bool head_tells_all(std::string_view head, const RunOptions& opt, const CodePage& ansi,
                    const CodePageSource& code_page_for, PageCodePage& charset, std::string& declaration) {
  if (opt.pass_own_outputs && may_restore_as_whole_page(head, code_page_for)) return false;
  charset = choose_code_page(head, ansi, code_page_for);
  if (charset.utf16) return false;
  bool needs_more = false;
  declaration = charset_declaration(head, &needs_more);
  return !needs_more;
}

// The segments of a page still being read.
bool cut_arriving(FileRead& read, std::string_view head, const RunOptions& opt, const CodePage& ansi,
                  const CodePageSource& code_page_for, PageCodePage& charset, FileSegments& segments) {
  std::string declaration;
  if (!head_tells_all(head, opt, ansi, code_page_for, charset, declaration)) return false;
  const std::size_t bom = charset.bom;
  auto await = [&read, bom](std::size_t n) {
    std::size_t in = 0;
    if (int err = read.wait_for(bom + n, in)) throw_file_error(err);
  };
  const std::string_view bytes(read.data() + bom, read.size() - bom);
  if (!cut_into_segments(bytes, *charset.cp, segments, default_segment, await)) return false;
  segments.declaration = std::move(declaration);
  return true;
}

// A big whole page made as its segments are read; nothing when it must get
// its page text after all, and nothing has been written.
std::optional<RowWork> encrypt_as_read(const RowEnv& env, const RowTask& task, const FileIdentity& unchanged,
                                       RowResult& result) {
  std::unique_ptr<FileReading> reading;
  if (int err = env.files.open_reading(task.source, reading)) throw_file_error(err);
  FileReading& file = *reading;
  const std::uint64_t size = file.size();
  if (size < arriving_page || size > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
  // Most heads tell all in far less than the head the rule allows, and
  // fresh memory for a megabyte took as long as a few segments' escape.
  PageCodePage charset;
  std::string declaration;
  std::string head;
  bool told = false;
  for (const std::size_t n : {std::size_t{64} << 10, arriving_head}) {
    head.resize(n);
    if (int err = file.read_at(0, head.data(), n)) throw_file_error(err);
    told = head_tells_all(head, task.options, env.ansi, env.code_page_for, charset, declaration);
    if (told) break;
  }
  if (!told) return std::nullopt;
  const std::size_t bom = charset.bom;
  FileSegments segments;
  auto read = [&file, bom](std::size_t from, std::size_t to, char* room) {
    if (int err = file.read_at(bom + from, room, to - from)) throw_file_error(err);
  };
  if (!cut_into_segments(static_cast<std::size_t>(size) - bom, read, *charset.cp, segments)) return std::nullopt;
  segments.declaration = std::move(declaration);
  const std::string_view lead = utf8_mark.substr(0, bom);
  RowWork work;
  try {
    result.moves.push_back(write_output(
        env, task.target.file,
        [&](const TextSink& sink) {
          work.pieces = encrypt_segments_to(segments, *charset.cp, env.progress, lead, sink);
          // The text may end before the file: a page cut short meanwhile
          // still fails, as a page read whole does.
          char last;
          if (int err = file.read_at(size - 1, &last, 1)) throw_file_error(err);
        },
        unchanged, whole_page_output(size)));
  } catch (const NoPlaceToCut&) {
    return std::nullopt;  // seldom: a long stretch of the page without a place to cut
  }
  return work;
}

RowWork encrypt_file(const RowEnv& env, const RowTask& task, const FileIdentity& unchanged, RowResult& result) {
  const RunOptions& opt = task.options;
  const CodePage& ansi = env.ansi;
  const Mode mode = mode_of(opt);
  std::string file;
  PageCodePage charset;
  FileSegments segments;
  bool in_segments = false;
  std::string page;
  std::unique_ptr<FileRead> arriving;
  if (mode == Mode::whole_page && task.who.facts.size >= arriving_page) {
    if (opt.backup) {
      arriving = std::make_unique<FileRead>(env.files, task.source);
    } else if (std::optional<RowWork> done = encrypt_as_read(env, task, unchanged, result)) {
      return *done;
    }
  }
  bool backup_later = false;  // from the bytes once all are in
  // The backup and the encryption are made from the same bytes, whatever
  // another program does to the file meanwhile.
  if (arriving) {
    std::size_t in = 0;
    if (int err = arriving->wait_for(arriving_head, in)) throw_file_error(err);
    if (in < arriving->size() && cut_arriving(*arriving, std::string_view(arriving->data(), in), opt, ansi,
                                              env.code_page_for, charset, segments)) {
      in_segments = true;
      backup_later = opt.backup;
    } else {
      if (int err = arriving->wait_whole()) throw_file_error(err);
      file.swap(arriving->whole());
    }
  } else {
    file = read_page(env, task.source);
  }
  std::string declaration = segments.declaration;
  if (!in_segments) {
    if (opt.pass_own_outputs && is_own_output(file, mode, ansi, env.code_page_for)) return RowWork{0, true};
    if (opt.backup) make_backup(env, task, file, result);
    // A page is widened with the charset the browser will read it in.
    charset = choose_code_page(file, ansi, env.code_page_for);
    if (charset.utf16) throw Error(std::string(msg::utf16_page));
    // A big whole page is made from its bytes on several threads; any other
    // gets its page text first, and its bytes go.
    const std::string_view bytes = std::string_view(file).substr(charset.bom);
    if (mode == Mode::whole_page) declaration = charset_declaration(file);
    in_segments = mode == Mode::whole_page && cut_into_segments(bytes, *charset.cp, segments);
    segments.declaration = declaration;
    if (!in_segments) {
      page = page_text(bytes);
      std::string().swap(file);
    }
  }
  const CodePage* cp = charset.cp;
  // The output goes to the file as it is made; the mark stays in front of
  // everything, so the plain parts keep their charset.
  const std::string_view lead = utf8_mark.substr(0, charset.bom);
  // Made while the page is read, the output still replaces nothing before
  // the whole page is in and its backup made, whose move comes first.
  auto read_whole = [&] {
    if (int err = arriving->wait_whole()) throw_file_error(err);
    if (std::exchange(backup_later, false)) make_backup(env, task, arriving->whole(), result);
  };
  RowWork work;
  for (;;) {
    try {
      result.moves.push_back(write_output(
          env, task.target.file,
          [&](const TextSink& sink) {
            if (!in_segments) {
              work.pieces = encrypt_page_to(page, mode, *cp, env.progress, lead, sink, declaration);
              return;
            }
            work.pieces = encrypt_segments_to(segments, *cp, env.progress, lead, sink);
            if (arriving) read_whole();
          },
          unchanged, arriving ? whole_page_output(arriving->size()) : 0));
      break;
    } catch (const NoPlaceToCut&) {
      // Seldom: a long stretch of the page without a place to cut.
      read_whole();
      in_segments = false;
      page = page_text(std::string_view(arriving->whole()).substr(charset.bom));
      std::string().swap(arriving->whole());
    }
  }
  return work;
}

// The encrypted source read and turned back (restore_page), a copy of it
// made for source.bak when backup is asked, then the page written for
// target. A file that is not ours throws Error before anything is copied or
// written. Returns the number of wrappers undone: 0 for a file without any,
// which is left as it was, and written unchanged to a target elsewhere.
int restore_file(const RowEnv& env, const RowTask& task, const FileIdentity& unchanged, RowResult& result) {
  const std::string& source = task.source;
  const std::string& target = task.target.file;
  std::string bytes = read_page(env, source);
  Restored page;
  try {
    page = restore_page(bytes, env.ansi, env.code_page_for, env.progress);
  } catch (const NothingToRestore&) {
    // Left as it was; into an output folder it goes unchanged, so that
    // the tree there is whole.
    if (target != source && !env.files.identify(source).same_file(env.files.identify(target)))
      result.moves.push_back(write_output(env, target, [&](const TextSink& sink) { sink(bytes); }, {}));
    return 0;
  }
  // Only once the file is known to be ours: a failed restore touches nothing.
  if (task.options.backup) make_backup(env, task, bytes, result);
  std::string().swap(bytes);
  result.moves.push_back(write_output(env, target, [&](const TextSink& sink) { sink(page.text); }, unchanged));
  return page.pieces;
}

// Another run encrypted the page while this one was at it: the row is done.
bool encrypted_meanwhile(const RowTask& task, const RowEnv& env) {
  const RunOptions& opt = task.options;
  return opt.pass_own_outputs && opt.operation == Operation::encrypt && task.replaces_source &&
         !task.who.same_version(env.files.identify(task.source)) &&
         now_own_output(env.files, task.source, mode_of(opt),
                        env.ansi, env.code_page_for);
}

// A row that fails after its backup was written keeps the backup, as the
// backup is made before the page.
void fail_row(RowResult& result, std::string error, Files& files) {
  result.outcome = RowOutcome{being_encrypted, std::move(error)};
  std::vector<PendingMove> kept;
  for (PendingMove& m : result.moves)
    if (m.backup) kept.push_back(std::move(m));
    else files.remove_file(m.move.from);
  result.moves.swap(kept);
}

}  // namespace

Looked look_at(Files& files, const CodePage& names, const Row& row, const RunOptions& opt,
               const SubFolder& sub_folder, RowId listed_through) {
  Looked l;
  try {
    // One look at the file tells whether it is there and which file it is,
    // however the row spells it.
    const FileIdentity who = files.identify(row.path);
    l.file = who.kind == FileIdentity::Kind::file;
    const Target where = target_of(row, opt, names, sub_folder);
    // What stands at the target, looked at before anything is copied or
    // written: a page that may not replace it touches nothing. A bare name
    // is looked up where the process stands, as the file list does; with no
    // folder nothing is written there.
    if (l.file) l.at_target = files.identify(where.file);
    const FileKey key = key_of(who, row.path);
    const FileIdentity there = where.folder.empty() ? FileIdentity{} : l.at_target;
    l.task = RowTask{.id = row.id,
                     .source = row.path,
                     .who = who,
                     .key = key,
                     .options = opt,
                     .target = where,
                     .replaces_source = there.known && key_of(there, where.file) == key,
                     .listed_through = listed_through};
  } catch (const std::exception& e) {
    // Memory running out while the row is looked at: the row's failure, as
    // a page that ran out.
    l.file = true;
    l.error = row_error_text(e, files, names, row.path);
  }
  return l;
}

TakeUp decide(const Globe& globe, Files& files, const CodePage& names, const Looked& looked) {
  TakeUp t;
  if (!looked.file) return t;
  t.kind = TakeUp::Kind::outcome;
  if (!looked.error.empty()) {
    t.outcome = RowOutcome{being_encrypted, looked.error};
    return t;
  }
  const RowTask& task = looked.task;
  // A run started from inside another leaves the outer run's file to it.
  if (globe.in_progress.count(task.key)) {
    t.kind = TakeUp::Kind::other_run;
    t.task.key = task.key;
    return t;
  }
  // Before the backup: it must not be replaced by the encrypted text.
  if (const DoneFile* done = already_done(globe, task.id, task.key, looked.at_target)) {
    t.outcome = RowOutcome{done->image, {}, done->own_output};
    return t;
  }
  const FileIdentity there = task.target.folder.empty() ? FileIdentity{} : looked.at_target;
  if (task.options.keep_first_output && there.known) {
    auto it = globe.done.find(key_of(there, task.target.file));
    if (it != globe.done.end() && it->second.written) {
      t.outcome = RowOutcome{being_encrypted, format_message(msg::output_written_before,
                                                             shown_path(files, names, task.target.file))};
      return t;
    }
  }
  t.kind = TakeUp::Kind::work;
  t.task = task;
  t.at_target = looked.at_target;
  return t;
}

TakeUp take_up(const Globe& globe, Files& files, const CodePage& names, const Row& row, RowId listed_through,
               const RunOptions& opt, const SubFolder& sub_folder) {
  return decide(globe, files, names, look_at(files, names, row, opt, sub_folder, listed_through));
}

RowResult encrypt_row(const RowTask& task, const RowEnv& env) {
  RowResult result;
  // A page replaced in place is replaced only while it is the one read.
  const FileIdentity unchanged = task.replaces_source ? task.who : FileIdentity{};
  try {
    int pieces = 0;
    bool own_output = false;
    if (task.options.operation == Operation::restore) {
      pieces = restore_file(env, task, unchanged, result);
    } else {
      const RowWork work = encrypt_file(env, task, unchanged, result);
      pieces = work.pieces;
      own_output = work.own_output;
    }
    result.outcome = RowOutcome{pieces ? encrypted : nothing_to_encrypt, {}, own_output};
    return result;
  } catch (const CalledOff&) {
    result.outcome = RowOutcome{};
    drop_moves(env.files, result);
  } catch (const Error& e) {
    if (!encrypted_meanwhile(task, env)) {
      fail_row(result, e.what(), env.files);
    } else {
      result.outcome = RowOutcome{nothing_to_encrypt, {}, true};
      drop_moves(env.files, result);
    }
  } catch (const std::bad_alloc& e) {
    // Anywhere in the row's work, as in the escape: the row fails with the
    // program's message and the run goes on as after any file error.
    fail_row(result, row_error_text(e, env.files, names_of(env), task.source), env.files);
  }
  return result;
}

void make_moves(RowResult& result, const RowTask& task, const RowEnv& env,
                const std::function<int(const Files::Move&)>& move) {
  std::vector<PendingMove> moves;
  moves.swap(result.moves);
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Files::Move& m = moves[i].move;
    const int err = move(m);
    if (!err) continue;
    env.files.remove_file(m.from);
    // A row that failed already keeps its own error.
    if (moves[i].backup && (!result.outcome.error.empty() || !ascii_iequal(task.target.file, task.source)))
      continue;
    if (err == changed_code && !moves[i].backup && encrypted_meanwhile(task, env))
      result.outcome = RowOutcome{nothing_to_encrypt, {}, true};
    else
      result.outcome = RowOutcome{
          being_encrypted, replace_error_text(err, env.files, names_of(env), m.to, task.options.say_read_only)};
    for (std::size_t k = i + 1; k < moves.size(); ++k) env.files.remove_file(moves[k].move.from);
    return;
  }
}

void drop_moves(Files& files, RowResult& result) {
  for (const PendingMove& m : result.moves) files.remove_file(m.move.from);
  result.moves.clear();
}

bool replaces_a_file(Files& files, const RowResult& result) {
  for (const PendingMove& m : result.moves)
    if (files.is_file(m.move.to)) return true;
  return false;
}

std::vector<Files::Move> moves_to_put_off(Files& files, const RowResult& result) {
  std::vector<Files::Move> moves;
  for (const PendingMove& m : result.moves) {
    files.start_writing(m.move.from);
    moves.push_back(m.move);
  }
  return moves;
}

void start_row(Globe& globe, const RowTask& task) { globe.in_progress.insert(task.key); }

void settle(Globe& globe, const RowTask& task, const RowOutcome& outcome, const FileIdentity& written) {
  if (auto it = globe.in_progress.find(task.key); it != globe.in_progress.end()) globe.in_progress.erase(it);
  if (!outcome.error.empty() || outcome.image == waiting || !written.known) return;
  // Aliases of the source give the same output while the source is as it
  // was; the output itself is done for any row that names it.
  const FileKey out = key_of(written, task.target.file);
  globe.done[out] = DoneFile{task.listed_through, outcome.image, !outcome.own_output, out, outcome.own_output};
  if (!task.replaces_source)
    globe.done[task.key] = DoneFile{task.listed_through, outcome.image, false, out, outcome.own_output};
}

// The row's file was done by a run, and the file it would write is the one
// written then: the row has its outcome already. A page written in place
// is a new file; another hard link of the old one still holds the page as
// it was, and is no alias of the result.
const DoneFile* already_done(const Globe& globe, RowId id, const FileKey& key, const FileIdentity& at_target) {
  auto it = globe.done.find(key);
  if (it == globe.done.end() || id > it->second.listed_through) return nullptr;
  if (!at_target.known || at_target.volume != it->second.output.volume ||
      at_target.index != it->second.output.index)
    return nullptr;
  return &it->second;
}

std::string shown_path(Files& files, const CodePage& names, std::string_view path) {
  return utf16_to_utf8(widen_all(names, files.shown(std::string(path))));
}

std::string row_error_text(const std::exception& e, Files& files, const CodePage& names,
                           std::string_view path) {
  if (!dynamic_cast<const std::bad_alloc*>(&e)) return e.what();
  try {
    return format_message(msg::out_of_memory, shown_path(files, names, path));
  } catch (const std::bad_alloc&) {
    return e.what();  // too little even for the message
  }
}

std::string replace_error_text(int code, Files& files, const CodePage& names, const std::string& target,
                               bool say_read_only) {
  const std::string shown = shown_path(files, names, target);
  if (code == changed_code) return format_message(msg::changed_meanwhile, shown);
  if (code == read_only_code && say_read_only) return format_message(msg::read_only_page, shown);
  return format_message(msg::cannot_create_file, shown);
}

Target target_of(const Row& row, const RunOptions& opt, const CodePage& names, const SubFolder& sub_folder) {
  Target t;
  t.folder = opt.to_output_folder ? getpath(opt.output_path, names)
                                  : std::string(folder_part(row.path, names));
  if (opt.to_output_folder && !t.folder.empty() && sub_folder) t.folder += sub_folder(row);
  t.file = t.folder + std::string(name_part(row.path, names));
  return t;
}

std::string backup_name(const std::string& source) { return std::string(trim_controls(source + ".bak")); }

FileKey key_of(const FileIdentity& id, const std::string& path) {
  if (id.known) return FileKey{id.volume, id.index, {}};
  return FileKey{0, 0, path};
}

namespace {
constexpr std::string_view temporary_prefix = "~qv";
constexpr std::string_view temporary_digits = "0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace

std::string temporary_name() {
  static std::atomic<std::uint32_t> next{0};
  std::uint32_t n = next.fetch_add(1, std::memory_order_relaxed);
  std::string digits;
  do {
    digits += temporary_digits[n % 36];
    n /= 36;
  } while (n);
  return std::string(temporary_prefix) + std::string(digits.rbegin(), digits.rend());
}

bool is_temporary_name(std::string_view name) {
  if (name.size() <= temporary_prefix.size() || name.substr(0, temporary_prefix.size()) != temporary_prefix)
    return false;
  return name.find_first_not_of(temporary_digits, temporary_prefix.size()) == std::string_view::npos;
}

PendingMove write_beside(Files& files, const std::string& target,
                         const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                         const FileIdentity& unchanged, std::uint64_t about) {
  const std::string folder(folder_part(target, cp));
  // A name taken by another process or left by a killed run is passed by.
  std::string temp;
  Files::WriteStep failed = Files::WriteStep::none;
  int err = file_exists_code;
  try {
    for (int tries = 0; err == file_exists_code && tries < 1000; ++tries) {
      temp = folder + temporary_name();
      err = files.write_new_file(
          temp,
          [&](FileWriter& w) {
            if (about) w.reserve(about);
            fill([&](std::string_view piece) {
              if (w.write(piece) != 0) throw Error(std::string(msg::stream_write_error));
            });
          },
          failed);
    }
  } catch (...) {
    files.remove_file(temp);
    throw;
  }
  if (err != 0) {
    if (failed == Files::WriteStep::create)
      throw Error(format_message(msg::cannot_create_file, shown_path(files, cp, target)));
    files.remove_file(temp);
    throw Error(std::string(msg::stream_write_error));
  }
  return PendingMove{Files::Move{temp, target, unchanged}};
}

void write_replacing(Files& files, const std::string& target,
                     const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                     const FileIdentity& unchanged, bool say_read_only) {
  const PendingMove m = write_beside(files, target, fill, cp, unchanged);
  if (int err = files.replace_file(m.move)) {
    files.remove_file(m.move.from);
    throw Error(replace_error_text(err, files, cp, target, say_read_only));
  }
}

}  // namespace quorvex
