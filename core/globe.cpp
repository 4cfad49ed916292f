#include "core/globe.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/charset.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/files.h"
#include "core/own_output.h"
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

namespace {

// Marks a file as taken up by some run for as long as it is being processed.
class InProgress {
 public:
  InProgress(Globe& g, const FileKey& key) : g_(g), it_(g.in_progress.insert(key)) {}
  ~InProgress() { g_.in_progress.erase(it_); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  Globe& g_;
  std::multiset<FileKey>::iterator it_;
};

void set_caption(RunContext& ctx, StartCaption c) {
  if (ctx.hooks.set_caption) ctx.hooks.set_caption(c);
}

// A row that names a file already done shares its outcome.
void mark(RunContext& ctx, RowId row, int image, bool own_output) {
  std::size_t pos = ctx.list.position_of(row);
  if (pos == FileList::npos) return;
  ctx.list.set_image(pos, image);
  if (own_output && ctx.hooks.found_encrypted) ctx.hooks.found_encrypted(ctx.list.at(pos));
  if (ctx.hooks.row_done) ctx.hooks.row_done(ctx.list.at(pos));
}

const CodePage& names_of(const RunContext& ctx) {
  return ctx.file_names ? *ctx.file_names : ctx.ansi;
}

Target target_of(RunContext& ctx, const Row& row, const RunOptions& opt) {
  return quorvex::target_of(row, opt, names_of(ctx), ctx.hooks.output_sub_folder);
}

// The row's file was done by a run, and the file it would write is the one
// written then: the row has its outcome already. A page written in place
// is a new file; another hard link of the old one still holds the page as
// it was, and is no alias of the result.
const DoneFile* already_done(RunContext& ctx, RowId id, const FileKey& key, const FileIdentity& there) {
  auto it = ctx.globe.done.find(key);
  if (it == ctx.globe.done.end() || id > it->second.listed_through) return nullptr;
  if (!there.known || there.volume != it->second.output.volume || there.index != it->second.output.index)
    return nullptr;
  return &it->second;
}

void in_step(const WaitFor& wait_for, const std::function<void()>& f) {
  if (wait_for)
    wait_for(f);
  else
    f();
}

// Both operations end here: the output folder made, then what fill hands
// its sink written. names: how the paths are spelt.
void write_output(Files& files, const CodePage& names, const std::string& target,
                  const std::function<void(const TextSink&)>& fill, const WaitFor& wait_for,
                  const FileIdentity& unchanged, bool say_read_only) {
  const std::string folder(folder_part(target, names));
  if (folder.empty()) throw Error(std::string(msg::cannot_create_folder));
  if (!files.make_folders(folder))
    throw Error(format_message(msg::cannot_create_file, shown_path(files, names, target)));
  write_replacing(files, target, fill, names, wait_for, unchanged, say_read_only);
}

// The page as it was read, kept at source.bak through a file of its own
// that replaces the old backup only once it is whole: a full disk leaves
// the old backup as it was.
void make_backup(Files& files, const CodePage& names, const std::string& source,
                 const std::string& target, std::string_view bytes, const WaitFor& wait_for) {
  const std::string to(trim_controls(source + ".bak"));
  try {
    in_step(wait_for, [&] {
      write_replacing(files, to, [&](const TextSink& sink) { sink(bytes); }, names);
    });
  } catch (const Error&) {
    // Without a backup the source must not be overwritten.
    if (ascii_iequal(target, source)) throw;
  }
}

// What a row's work came to.
struct RowWork {
  int pieces = 0;
  bool own_output = false;  // passed over, already an output of ours
};

std::string read_page(RunContext& ctx, const std::string& source) {
  std::string bytes;
  int read_error = 0;
  in_step(ctx.hooks.wait_for, [&] { read_error = ctx.files.read_file(source, bytes); });
  if (read_error) throw_file_error(read_error);
  return bytes;
}

// A whole page this big is read on a thread of its own, and made from the
// bytes in while the rest comes; its head tells whether it can be.
constexpr std::uint64_t arriving_page = std::uint64_t{4} << 20;
constexpr std::size_t arriving_head = std::size_t{1} << 20;

// The segments of a page still being read, when its head tells all that
// its bytes are looked at for before the escape: its charset and
// declaration, its doctype, and that it is no output of ours.
bool cut_arriving(FileRead& read, std::string_view head, const RunOptions& opt, const CodePage& ansi,
                  const CodePageSource& code_page_for, PageCodePage& charset, FileSegments& segments) {
  if (opt.pass_own_outputs && may_restore_as_whole_page(head, code_page_for)) return false;
  charset = choose_code_page(head, ansi, code_page_for);
  if (charset.utf16) return false;
  bool needs_more = false;
  std::string declaration = charset_declaration(head, &needs_more);
  if (needs_more) return false;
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

RowWork encrypt_file(RunContext& ctx, const RunOptions& opt, const std::string& source,
                     const std::string& target, const FileIdentity& unchanged, std::uint64_t size) {
  const CodePage& ansi = ctx.ansi;
  const Mode mode = mode_of(opt.script_only, opt.body_only, opt.all_scripts);
  std::string file;
  int read_error = 0;
  bool own_output = false;
  PageCodePage charset;
  const CodePage* cp = &ansi;
  FileSegments segments;
  std::string page;
  bool in_segments = false;
  std::string declaration;
  std::unique_ptr<FileRead> arriving;
  if (mode == Mode::whole_page && size >= arriving_page) arriving = std::make_unique<FileRead>(ctx.files, source);
  bool backup_later = false;  // from the bytes once all are in
  // The page text of bytes of the page, and its bytes gone.
  auto to_page_text = [&](std::string_view bytes) {
    page = page_text(bytes);
    std::string().swap(file);
    if (arriving) std::string().swap(arriving->whole());
  };
  in_step(ctx.hooks.wait_for, [&] {
    // The backup and the encryption are made from the same bytes, whatever
    // another program does to the file meanwhile.
    if (arriving) {
      std::size_t in = 0;
      read_error = arriving->wait_for(arriving_head, in);
      if (read_error) return;
      if (in < arriving->size() &&
          cut_arriving(*arriving, std::string_view(arriving->data(), in), opt, ansi, ctx.code_page_for, charset,
                       segments)) {
        cp = charset.cp;
        in_segments = true;
        backup_later = opt.backup;
        return;
      }
      read_error = arriving->wait_whole();
      if (read_error) return;
      file.swap(arriving->whole());
    } else {
      read_error = ctx.files.read_file(source, file);
      if (read_error) return;
    }
    own_output = opt.pass_own_outputs && is_own_output(file, mode, ansi, ctx.code_page_for);
    if (own_output) return;
    if (opt.backup) make_backup(ctx.files, names_of(ctx), source, target, file, {});
    // A page is widened with the charset the browser will read it in.
    charset = choose_code_page(file, ansi, ctx.code_page_for);
    if (charset.utf16) return;
    cp = charset.cp;
    // A big whole page is made from its bytes on several threads; any other
    // gets its page text first, and its bytes go.
    const std::string_view bytes = std::string_view(file).substr(charset.bom);
    if (mode == Mode::whole_page) declaration = charset_declaration(file);
    in_segments = mode == Mode::whole_page && cut_into_segments(bytes, *cp, segments);
    segments.declaration = declaration;
    if (in_segments) return;
    to_page_text(bytes);
  });
  if (read_error) throw_file_error(read_error);
  if (own_output) return RowWork{0, true};
  if (charset.utf16) throw Error(std::string(msg::utf16_page));
  // The output goes to the file as it is made; the mark stays in front of
  // everything, so the plain parts keep their charset.
  const std::string_view lead = utf8_mark.substr(0, charset.bom);
  // Made while the page is read, the output still replaces nothing before
  // the whole page is in and its backup made.
  auto read_whole = [&] {
    int err = 0;
    in_step(ctx.hooks.wait_for, [&] { err = arriving->wait_whole(); });
    if (err) throw_file_error(err);
    if (std::exchange(backup_later, false))
      make_backup(ctx.files, names_of(ctx), source, target, arriving->whole(), ctx.hooks.wait_for);
  };
  RowWork work;
  for (;;) {
    try {
      write_output(
          ctx.files, names_of(ctx), target,
          [&](const TextSink& sink) {
            if (!in_segments) {
              work.pieces = encrypt_page_to(page, mode, *cp, ctx.hooks.progress, lead, sink, declaration);
              return;
            }
            work.pieces = encrypt_segments_to(segments, *cp, ctx.hooks.progress, lead, sink);
            if (arriving) read_whole();
          },
          ctx.hooks.wait_for, unchanged, opt.say_read_only);
      break;
    } catch (const NoPlaceToCut&) {
      // Seldom: a long stretch of the page without a place to cut.
      read_whole();
      in_step(ctx.hooks.wait_for, [&] {
        in_segments = false;
        to_page_text(std::string_view(arriving->whole()).substr(charset.bom));
      });
      declaration = segments.declaration;
    }
  }
  // Giving back the memory of a big page takes a while too.
  if (page.size() >= (std::size_t{16} << 20) || file.size() >= (std::size_t{16} << 20) || arriving)
    in_step(ctx.hooks.wait_for, [&] {
      std::string().swap(page);
      std::string().swap(file);
      arriving.reset();
    });
  return work;
}

// The encrypted source read and turned back (restore_page), a copy of it
// made at source.bak when backup is asked, then the page written to target.
// A file that is not ours throws Error before anything is copied or written.
// Returns the number of wrappers undone: 0 for a file without any, which is
// left as it was, and written unchanged to a target elsewhere.
int restore_file(RunContext& ctx, const RunOptions& opt, const std::string& source,
                 const std::string& target, const FileIdentity& unchanged) {
  std::string bytes = read_page(ctx, source);
  Restored page;
  try {
    page = restore_page(bytes, ctx.ansi, ctx.code_page_for, ctx.hooks.progress);
  } catch (const NothingToRestore&) {
    // Left as it was; into an output folder it goes unchanged, so that
    // the tree there is whole.
    if (target != source && !ctx.files.identify(source).same_file(ctx.files.identify(target)))
      in_step(ctx.hooks.wait_for, [&] {
        write_output(ctx.files, names_of(ctx), target, [&](const TextSink& sink) { sink(bytes); }, {}, {},
                     opt.say_read_only);
      });
    return 0;
  }
  // Only once the file is known to be ours: a failed restore touches nothing.
  if (opt.backup) make_backup(ctx.files, names_of(ctx), source, target, bytes, ctx.hooks.wait_for);
  std::string().swap(bytes);
  in_step(ctx.hooks.wait_for, [&] {
    write_output(ctx.files, names_of(ctx), target, [&](const TextSink& sink) { sink(page.text); }, {},
                 unchanged, opt.say_read_only);
  });
  return page.pieces;
}

void encrypt_row(RunContext& ctx, RowId id, const FileIdentity& who, const FileKey& key,
                 RowId listed_through, const std::string& source) {
  FileList& list = ctx.list;
  InProgress taken(ctx.globe, key);
  list.set_image(list.position_of(id), being_encrypted);

  const RunOptions opt = ctx.hooks.options ? ctx.hooks.options() : RunOptions{};

  const Target where = target_of(ctx, list.at(list.position_of(id)), opt);
  const std::string& target = where.file;
  // What stands at the target, looked at before anything is copied or
  // written: a page that may not replace it touches nothing.
  // A bare name is looked up where the process stands, as the file list
  // does; with no folder nothing is written there.
  const FileIdentity at_target = ctx.files.identify(target);
  // Before the backup: it must not be replaced by the encrypted text.
  if (const DoneFile* done = already_done(ctx, id, key, at_target)) {
    mark(ctx, id, done->image, done->own_output);
    return;
  }
  const FileIdentity there = where.folder.empty() ? FileIdentity{} : at_target;

  const bool replaces_source = there.known && key_of(there, target) == key;
  if (opt.keep_first_output && there.known) {
    auto it = ctx.globe.done.find(key_of(there, target));
    if (it != ctx.globe.done.end() && it->second.written)
      throw Error(format_message(msg::output_written_before, shown_path(ctx.files, names_of(ctx), target)));
  }

  // A page replaced in place is replaced only while it is the one read.
  const FileIdentity unchanged = replaces_source ? who : FileIdentity{};
  const Mode mode = mode_of(opt.script_only, opt.body_only, opt.all_scripts);
  RowWork work;
  try {
    if (opt.operation == Operation::restore) work.pieces = restore_file(ctx, opt, source, target, unchanged);
    else work = encrypt_file(ctx, opt, source, target, unchanged, who.facts.size);
  } catch (const Error&) {
    // Another run encrypted the page while this one was at it: it is done.
    if (!opt.pass_own_outputs || opt.operation != Operation::encrypt || !replaces_source ||
        who.same_version(ctx.files.identify(source)) ||
        !now_own_output(ctx.files, source, mode, ctx.ansi, ctx.code_page_for))
      throw;
    work = RowWork{0, true};
  }

  // Aliases of the source give the same output while the source is as it
  // was; the output itself is done for any row that names it.
  const int image = work.pieces ? encrypted : nothing_to_encrypt;
  FileIdentity written = ctx.files.identify(target);
  if (written.known) {
    const FileKey out = key_of(written, target);
    ctx.globe.done[out] = DoneFile{listed_through, image, !work.own_output, out, work.own_output};
    if (!replaces_source) ctx.globe.done[key] = DoneFile{listed_through, image, false, out, work.own_output};
  }
  mark(ctx, id, image, work.own_output);
  // Rows that a run started from inside this one passed over for this file.
  auto waiting_rows = ctx.globe.waiting_on.equal_range(key);
  std::vector<RowId> rows;
  for (auto it = waiting_rows.first; it != waiting_rows.second; ++it) rows.push_back(it->second);
  ctx.globe.waiting_on.erase(waiting_rows.first, waiting_rows.second);
  for (RowId row : rows) {
    std::size_t pos = list.position_of(row);
    if (pos == FileList::npos || list.at(pos).image != waiting) continue;
    const Row& r = list.at(pos);
    const FileKey its = key_of(ctx.files.identify(r.path), r.path);
    if (const DoneFile* done = already_done(ctx, row, its, ctx.files.identify(target_of(ctx, r, opt).file)))
      mark(ctx, row, done->image, done->own_output);
  }
}

void process_row(RunContext& ctx, RowId id, const FileIdentity& who, const FileKey& key,
                 RowId listed_through) {
  const std::string source = ctx.list.at(ctx.list.position_of(id)).path;
  try {
    encrypt_row(ctx, id, who, key, listed_through, source);
  } catch (const std::bad_alloc& e) {
    // Anywhere in the row's work, as in the escape: the row fails with the
    // program's message and the run goes on as after any file error.
    throw Error(row_error_text(e, ctx.files, names_of(ctx), source));
  }
}

}  // namespace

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

Target target_of(const Row& row, const RunOptions& opt, const CodePage& names,
                 const std::function<std::string(const Row&)>& sub_folder) {
  Target t;
  t.folder = opt.to_output_folder ? getpath(opt.output_path, names)
                                  : std::string(folder_part(row.path, names));
  if (opt.to_output_folder && !t.folder.empty() && sub_folder) t.folder += sub_folder(row);
  t.file = t.folder + std::string(name_part(row.path, names));
  return t;
}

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

void write_replacing(Files& files, const std::string& target,
                     const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                     const WaitFor& wait, const FileIdentity& unchanged, bool say_read_only) {
  const std::string folder(folder_part(target, cp));
  auto cannot_create = [&] {
    return Error(format_message(msg::cannot_create_file, shown_path(files, cp, target)));
  };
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
    if (failed == Files::WriteStep::create) throw cannot_create();
    files.remove_file(temp);
    throw Error(std::string(msg::stream_write_error));
  }
  int replaced = 0;
  auto replace = [&] { replaced = files.replace_file(Files::Move{temp, target, unchanged}); };
  wait ? wait(replace) : replace();
  if (replaced != 0) {
    files.remove_file(temp);
    throw Error(replace_error_text(replaced, files, cp, target, say_read_only));
  }
}

void encryptall(RunContext& ctx) {
  FileList& list = ctx.list;
  // Rows are followed by identity: removals during the run move positions.
  std::vector<RowId> ids;
  ids.reserve(list.size());
  for (const Row& r : list.rows()) ids.push_back(r.id);
  const RowId listed_through = ids.empty() ? 0 : ids.back();

  for (RowId id : ids) {
    if (!ctx.globe.encrypting || (ctx.hooks.go_on && !ctx.hooks.go_on())) return;
    std::size_t pos = list.position_of(id);
    if (pos == FileList::npos) continue;
    const Row& row = list.at(pos);
    if (row.image != waiting) continue;
    // One look at the file tells whether it is there and which file it is,
    // however the row spells it.
    FileIdentity who;
    try {
      who = ctx.files.identify(row.path);
    } catch (const std::bad_alloc& e) {
      const std::string path = row.path;
      list.set_image(pos, being_encrypted);  // failed, as a page that ran out
      throw Error(row_error_text(e, ctx.files, names_of(ctx), path));
    }
    if (who.kind != FileIdentity::Kind::file) continue;
    const FileKey key = key_of(who, row.path);
    // A run started from inside another leaves the outer run's file to it.
    if (ctx.globe.in_progress.count(key)) {
      ctx.globe.waiting_on.emplace(key, id);
      continue;
    }
    process_row(ctx, id, who, key, listed_through);
  }
  if (ctx.hooks.progress.set_position) ctx.hooks.progress.set_position(0);
  ctx.globe.encrypting = false;
  set_caption(ctx, StartCaption::start);
}

void FlatButton6Click(RunContext& ctx) {
  ctx.globe.encrypting = !ctx.globe.encrypting;
  if (!ctx.globe.encrypting) {
    set_caption(ctx, StartCaption::start);
    return;
  }
  set_caption(ctx, StartCaption::stop);
  encryptall(ctx);
}

}  // namespace quorvex
