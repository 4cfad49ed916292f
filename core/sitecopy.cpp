#include "core/sitecopy.h"

#include <memory>
#include <new>

#include "core/codepage.h"
#include "core/error.h"
#include "core/filelist.h"

namespace quorvex {
namespace {

CopyResult copy(Files& files, const CodePage& names, const std::string& source,
                const std::string& target, CopyGuard& guard) {
  const FileIdentity from = files.identify(source);
  const FileIdentity to = files.identify(target);
  if (to.known) {
    // A file found through two of the paths given is copied once.
    auto it = guard.copied.find(key_of(from, source));
    if (it != guard.copied.end() && it->second == key_of(to, target)) return CopyResult::copied;
    if (guard.written.count(key_of(to, target)))
      throw Error(format_message(msg::copy_written_before, shown_path(files, names, target)));
  }
  FileFacts have;
  if (int err = files.file_facts(source, have)) throw_file_error(err);
  // A pipe or a device would be waited on, or read without end, as the
  // page reader refuses them.
  if (from.kind != FileIdentity::Kind::file) throw_file_error(5);
  FileFacts there;
  if (to.kind == FileIdentity::Kind::file && files.file_facts(target, there) == 0 &&
      there.size == have.size && there.modified_ns == have.modified_ns)
    return CopyResult::up_to_date;

  const std::string folder(folder_part(target, names));
  const FileIdentity in = files.identify(folder);
  if (in.kind == FileIdentity::Kind::folder && guard.source_folders.count(key_of(in, folder)))
    throw Error(format_message(msg::copy_into_source_folder, shown_path(files, names, target)));
  std::string bytes;
  if (int err = files.read_file(source, bytes)) throw_file_error(err);
  if (folder.empty() || !files.make_folders(folder))
    throw Error(format_message(msg::cannot_create_file, shown_path(files, names, target)));
  write_replacing(files, target, [&](const TextSink& sink) { sink(bytes); }, names);
  std::string().swap(bytes);
  // Set on the copy in its place: a run killed before this leaves a copy
  // that the next run finds changed and makes again.
  if (int err = files.set_modified(target, have.modified_ns)) throw_file_error(err);
  const FileIdentity made = files.identify(target);
  if (made.known) {
    guard.written.insert(key_of(made, target));
    guard.copied[key_of(from, source)] = key_of(made, target);
  }
  return CopyResult::copied;
}

}  // namespace

CopyOutcome copy_site_file(Files& files, const CodePage& names, const std::string& source,
                           const std::string& target, CopyGuard& guard) {
  try {
    return {copy(files, names, source, target, guard), {}};
  } catch (const Error& e) {
    return {CopyResult::failed, e.what()};
  } catch (const std::bad_alloc& e) {
    try {
      return {CopyResult::failed, format_message(msg::copy_out_of_memory, shown_path(files, names, source))};
    } catch (const std::bad_alloc&) {
      return {CopyResult::failed, e.what()};
    }
  }
}

}  // namespace quorvex
