#include "core/globe.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/codepage.h"
#include "core/error.h"
#include "core/files.h"
#include "core/pagetext.h"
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

  if (opt.backup) {
    std::string from(trim_controls(source));
    std::string to(trim_controls(source + ".bak"));
    int err = ctx.files.copy_file(from, to);
    // Without a backup the source must not be overwritten.
    if (err != 0 && ascii_iequal(target, source)) throw_file_error(err);
  }

  auto step = [&](const std::function<void()>& f) { ctx.hooks.wait_for ? ctx.hooks.wait_for(f) : f(); };

  int pieces = 0;
  try {
    std::string page;
    PageCharset charset;
    int read_error = 0;
    step([&] {
      read_error = ctx.files.read_page(source, [&](std::string_view bytes) {
        if (ctx.code_page_for) charset = detect_page_charset(bytes);
        if (!charset.utf16) page = page_text(bytes.substr(charset.bom));
      });
    });
    if (read_error) throw_file_error(read_error);
    if (charset.utf16) throw Error(std::string(msg::utf16_page));
    // A page is widened with the charset the browser will read it in.
    const CodePage* cp = &ansi;
    if (charset.code_page && charset.code_page != ansi.id())
      if (const CodePage* own = ctx.code_page_for(charset.code_page)) cp = own;

    if (folder.empty()) throw Error(std::string(msg::cannot_create_folder));
    if (!ctx.files.make_folders(folder))
      throw Error(format_message(msg::cannot_create_file, path_text(ansi, target)));
    // The output goes to the file as it is made; the mark stays in front of
    // everything, so the plain parts keep their charset.
    write_replacing(
        ctx.files, target,
        [&](const TextSink& sink) {
          pieces = encrypt_page_to(page, mode_of(opt.script_only, opt.body_only), *cp,
                                   ctx.hooks.progress, charset.bom ? "\xEF\xBB\xBF" : "", sink);
        },
        ansi, ctx.hooks.wait_for);
    // Giving back the memory of a big page takes a while too.
    if (page.size() >= (std::size_t{16} << 20)) step([&] { std::string().swap(page); });
  } catch (const std::bad_alloc&) {
    throw Error(format_message(msg::out_of_memory, path_text(ansi, source)));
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

void write_replacing(Files& files, const std::string& target,
                     const std::function<void(const TextSink&)>& fill, const CodePage& cp,
                     const WaitFor& wait) {
  const std::string temp = target + ".~qvx";
  auto cannot_create = [&] { return Error(format_message(msg::cannot_create_file, path_text(cp, target))); };
  Files::WriteStep failed = Files::WriteStep::none;
  int err = 0;
  try {
    for (int attempt = 0; attempt < 2; ++attempt) {
      err = files.write_new_file(
          temp,
          [&](FileWriter& w) {
            fill([&](std::string_view piece) {
              if (w.write(piece) != 0) throw Error(std::string(msg::stream_write_error));
            });
          },
          failed);
      if (err == 0 || failed != Files::WriteStep::create) break;
      files.remove_file(temp);  // left by a run that was killed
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
  auto replace = [&] { replaced = files.replace_file(temp, target); };
  wait ? wait(replace) : replace();
  if (replaced != 0) {
    files.remove_file(temp);
    throw cannot_create();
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
