#include "core/globe.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/files.h"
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

std::string path_text(const CodePage& cp, std::string_view path) {
  return utf16_to_utf8(widen_all(cp, path));
}

// Marks a file as taken up by some run for as long as it is being processed.
class InProgress {
 public:
  InProgress(Globe& g, std::string key) : g_(g), it_(g.in_progress.insert(std::move(key))) {}
  ~InProgress() { g_.in_progress.erase(it_); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  Globe& g_;
  std::multiset<std::string>::iterator it_;
};

void set_caption(RunContext& ctx, StartCaption c) {
  if (ctx.hooks.set_caption) ctx.hooks.set_caption(c);
}

// Rows of one run that name the same file (compared without ASCII case).
using Duplicates = std::unordered_map<std::string, std::vector<RowId>>;

std::uint64_t case_blind_hash(std::string_view path) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : path) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 0x20);
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

// The run starts on the window's thread: rows are grouped by a hash and a
// sort first, and only rows whose hashes meet get a key string, so a list of
// 100,000 rows does not stall the window while a map of them is built.
Duplicates duplicate_rows(const FileList& list, std::size_t count) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(count);
  for (std::size_t i = 0; i < count; ++i) keyed[i] = {case_blind_hash(list.at(i).path), i};
  std::sort(keyed.begin(), keyed.end());
  Duplicates dups;
  for (std::size_t first = 0, last = 0; first < count; first = last) {
    for (last = first + 1; last < count && keyed[last].first == keyed[first].first;) ++last;
    if (last - first < 2) continue;
    // Within equal hashes, in list order; a collision makes two groups.
    std::unordered_map<std::string, std::vector<RowId>> by_path;
    for (std::size_t k = first; k < last; ++k) {
      const Row& row = list.at(keyed[k].second);
      by_path[ascii_upper(row.path)].push_back(row.id);
    }
    for (auto& [key, ids] : by_path)
      if (ids.size() > 1) dups.emplace(key, std::move(ids));
  }
  return dups;
}

void in_step(const WaitFor& wait_for, const std::function<void()>& f) {
  if (wait_for)
    wait_for(f);
  else
    f();
}

void make_backup(Files& files, const std::string& source, const std::string& target) {
  std::string from(trim_controls(source));
  std::string to(trim_controls(source + ".bak"));
  int err = files.copy_file(from, to);
  // Without a backup the source must not be overwritten.
  if (err != 0 && ascii_iequal(target, source)) throw_file_error(err);
}

// Both operations end here: the output folder made, the bytes written.
void write_output(Files& files, const CodePage& ansi, const std::string& target,
                  std::string_view bytes, const WaitFor& wait_for) {
  const std::string folder(folder_part(target, ansi));
  if (folder.empty()) throw Error(std::string(msg::cannot_create_folder));
  if (!files.make_folders(folder))
    throw Error(format_message(msg::cannot_create_file, path_text(ansi, target)));
  in_step(wait_for, [&] { write_replacing(files, target, bytes, ansi); });
}

int encrypt_file(RunContext& ctx, const RunOptions& opt, const std::string& source,
                 const std::string& target) {
  const CodePage& ansi = ctx.ansi;
  std::string page;
  PageCharset charset;
  int read_error = 0;
  in_step(ctx.hooks.wait_for, [&] {
    std::string bytes;
    if ((read_error = ctx.files.read_file(source, bytes)) != 0) return;
    if (ctx.code_page_for) charset = detect_page_charset(bytes);
    if (!charset.utf16) page = page_text(std::string_view(bytes).substr(charset.bom));
  });
  if (read_error) throw_file_error(read_error);
  if (charset.utf16) throw Error(std::string(msg::utf16_page));
  // A page is widened with the charset the browser will read it in.
  const CodePage* cp = &ansi;
  if (charset.code_page && charset.code_page != ansi.id())
    if (const CodePage* own = ctx.code_page_for(charset.code_page)) cp = own;
  // The mark stays in front of everything, so the plain parts keep their charset.
  Encrypted result = encrypt_page(page, mode_of(opt.script_only, opt.body_only), *cp,
                                  ctx.hooks.progress, charset.bom ? "\xEF\xBB\xBF" : "");
  std::string().swap(page);
  write_output(ctx.files, ansi, target, result.text, ctx.hooks.wait_for);
  return result.pieces;
}

void process_row(RunContext& ctx, RowId id, const Duplicates& dups) {
  FileList& list = ctx.list;
  const std::string source = list.at(list.position_of(id)).path;
  const std::string key = ascii_upper(source);
  InProgress taken(ctx.globe, key);
  list.set_image(list.position_of(id), being_encrypted);

  const RunOptions opt = ctx.hooks.options ? ctx.hooks.options() : RunOptions{};
  const CodePage& ansi = ctx.ansi;

  std::string folder = opt.to_output_folder ? getpath(opt.output_path, ansi)
                                            : std::string(folder_part(source, ansi));
  const std::string target = folder + std::string(name_part(source, ansi));

  int pieces = 0;
  if (opt.operation == Operation::restore) {
    pieces = restore_file(ctx.files, ansi, ctx.code_page_for, source, target, opt.backup,
                          ctx.hooks.progress, ctx.hooks.wait_for);
  } else {
    if (opt.backup) make_backup(ctx.files, source, target);
    pieces = encrypt_file(ctx, opt, source, target);
  }

  // The file is done: its other waiting rows of this run share the outcome,
  // so it is never encrypted twice over nor its backup overwritten.
  const int image = pieces ? encrypted : nothing_to_encrypt;
  auto mark = [&](RowId row) {
    std::size_t pos = list.position_of(row);
    if (pos == FileList::npos) return;
    if (row != id && list.at(pos).image != waiting) return;
    list.set_image(pos, image);
    if (ctx.hooks.row_done) ctx.hooks.row_done(list.at(pos));
  };
  mark(id);
  if (auto it = dups.find(key); it != dups.end())
    for (RowId other : it->second)
      if (other != id) mark(other);
}

}  // namespace

int restore_file(Files& files, const CodePage& ansi, const CodePageSource& code_page_for,
                 const std::string& source, const std::string& target, bool backup,
                 const Progress& progress, const WaitFor& wait_for) {
  std::string bytes;
  int read_error = 0;
  in_step(wait_for, [&] { read_error = files.read_file(source, bytes); });
  if (read_error) throw_file_error(read_error);
  Restored page = restore_page(bytes, ansi, code_page_for, progress);
  std::string().swap(bytes);
  // Only once the file is known to be ours: a failed restore touches nothing.
  if (backup) make_backup(files, source, target);
  write_output(files, ansi, target, page.text, wait_for);
  return page.pieces;
}

void write_replacing(Files& files, const std::string& target, std::string_view bytes,
                     const CodePage& cp) {
  const std::string temp = target + ".~qvx";
  Files::WriteStep failed = Files::WriteStep::none;
  if (files.write_file(temp, bytes, failed) != 0) {
    files.remove_file(temp);
    if (failed == Files::WriteStep::write) throw Error(std::string(msg::stream_write_error));
    throw Error(format_message(msg::cannot_create_file, path_text(cp, target)));
  }
  if (files.replace_file(temp, target) != 0) {
    files.remove_file(temp);
    throw Error(format_message(msg::cannot_create_file, path_text(cp, target)));
  }
}

void encryptall(RunContext& ctx) {
  FileList& list = ctx.list;
  // Rows are followed by identity: removals during the run move positions.
  std::vector<RowId> ids;
  ids.reserve(list.size());
  for (const Row& r : list.rows()) ids.push_back(r.id);
  const Duplicates dups = duplicate_rows(list, ids.size());

  for (RowId id : ids) {
    if (!ctx.globe.encrypting) return;
    std::size_t pos = list.position_of(id);
    if (pos == FileList::npos) continue;
    const Row& row = list.at(pos);
    if (row.image != waiting || !ctx.files.is_file(row.path)) continue;
    // A run started from inside another leaves the outer run's file to it.
    if (ctx.globe.in_progress.count(ascii_upper(row.path))) continue;
    process_row(ctx, id, dups);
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
