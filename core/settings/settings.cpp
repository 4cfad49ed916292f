/*
 * Moves the window's settings between a form, reached through hooks, and two files, with a record
 * deciding what a save may overwrite. A load resets the record, marks each item once the form has
 * it, and snapshots the controls even when a step throws. A save compares the controls with that
 * snapshot and writes the items that are marked or differ, so it needs the record its load filled.
 */
#include "core/settings/settings.h"

#include "core/error.h"
#include "core/settings/filterfile.h"

namespace quorvex {
namespace {

constexpr int box_count = 9;

// Takes 1 to 9: box 1 is item 2 and box 9 is item 10; a 10 would land on item_input_path.
std::size_t box_item(int box) { return item_box1 + static_cast<std::size_t>(box - 1); }
std::string box_key(int box) { return std::string(1, 'c').append(std::to_string(box)); }
// c1 to c4 default to off, c5 to c9 to on.
bool box_default(int box) { return box >= 5; }

const char* const default_output_path = "c:\\encrypt\\";

// A short write means a full disk, which text files report as their own code.
int io_code(int system_code) {
  // Both 39 and 112 become 101; other codes, such as 5, pass through unchanged.
  constexpr int error_handle_disk_full = 39, error_disk_full = 112, disk_full = 101;
  return system_code == error_disk_full || system_code == error_handle_disk_full ? disk_full
                                                                                 : system_code;
}

// A settings file that is missing starts as one empty line, in a folder made
// for it if need be (the user's own, at the first start).
void create_fresh_file(Files& files, const SettingsFiles& paths) {
  if (!files.make_folders(paths.folder)) throw Error(std::string(msg::cannot_create_folder));
  Files::WriteStep step;
  if (int err = files.write_file(paths.misuc, "\r\n", step)) throw_file_error(io_code(err));
}

// The items stored in misuc.dat.
std::bitset<item_count> misuc_items() {
  // Relies on the enum order: items 0 to 13 are set, and item_filters, after item_all_scripts,
  // stays clear.
  std::bitset<item_count> items;
  for (std::size_t i = item_top; i <= item_all_scripts; ++i) items.set(i);
  return items;
}

// Order counts: the same entries in another order are a change.
bool same_filters(const std::vector<FilterEntry>& a, const std::vector<FilterEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].text != b[i].text || a[i].checked != b[i].checked) return false;
  return true;
}

// Each mark follows its setter, so a throw leaves the items not yet reached unmarked.
void load_steps(const SettingsEnv& env, const SettingsForm& form, SettingsRecord& record) {
  const std::string& ini = env.paths.misuc_source;
  if (!env.files.is_file(ini)) {
    create_fresh_file(env.files, env.paths);
    record.in_sync |= misuc_items();  // a new file holds nothing to spare
  }

  form.set_top(read_integer(env.profile, ini, "form1", "top", env.default_position.top));
  record.in_sync.set(item_top);
  form.set_left(read_integer(env.profile, ini, "form1", "left", env.default_position.left));
  record.in_sync.set(item_left);

  for (int i = 1; i <= box_count; ++i) {
    bool on = read_boolean(env.profile, ini, "check", box_key(i), box_default(i));
    try {
      form.set_box(i, on);
    } catch (...) {
      // The box took its stored state before its handler failed.
      if (form.box(i) == on) record.in_sync.set(box_item(i));
      throw;
    }
    record.in_sync.set(box_item(i));
  }

  form.set_input_path(env.profile.read(ini, "txt", "inputpath", ""));
  record.in_sync.set(item_input_path);
  form.set_output_path(env.profile.read(ini, "txt", "outputpath", default_output_path));
  record.in_sync.set(item_output_path);
  form.set_all_scripts(read_boolean(env.profile, ini, "check", "allscripts", false));
  record.in_sync.set(item_all_scripts);

  // Read back from the form once all nine boxes are set, so the flags match what the boxes show
  // even where that differs from the file.
  form.set_flags(ToggleFlags{form.box(4), form.box(5), form.box(8), form.box(6)});

  std::string bytes;
  // Errors other than 2 leave the list unmarked, so a later save spares an unreadable filt.dat
  // unless the list changes or the file is gone.
  if (int err = env.files.read_file(env.paths.filt_source, bytes)) {
    // No filt.dat holds nothing to spare: the save may write the list.
    if (err == 2) record.in_sync.set(item_filters);
    throw_file_error(err);
  }
  // Nothing here empties the list first: entries already in the form stay ahead of these.
  for (const FilterEntry& e : parse_filter_file(bytes)) form.append_filter(e);
  record.in_sync.set(item_filters);
}

}  // namespace

SettingsFiles settings_in(const std::string& folder) {
  SettingsFiles f{folder, folder + "misuc.dat", folder + "filt.dat", {}, {}};
  f.misuc_source = f.misuc;
  f.filt_source = f.filt;
  return f;
}

SettingsFiles settings_files(const SettingsFolders& folders, Files& files) {
  // With no per-user folder the program's own is used, writable or not.
  const bool beside = folders.beside_writable || folders.per_user.empty();
  SettingsFiles f = settings_in(beside ? folders.beside : folders.per_user);
  if (beside) return f;
  // Until the first save, the user's folder may still be empty.
  auto source = [&](const std::string& written, const char* name) {
    // Decided for each file alone, so misuc.dat may come from the user's folder while filt.dat
    // still comes from beside the program. With neither present the written path is returned, and
    // the load creates misuc.dat there.
    if (files.is_file(written)) return written;
    std::string there = folders.beside + name;
    return files.is_file(there) ? there : written;
  };
  f.misuc_source = source(f.misuc, "misuc.dat");
  f.filt_source = source(f.filt, "filt.dat");
  return f;
}

FormState form_state(const SettingsForm& form) {
  FormState s;
  s.top = form.top();
  s.left = form.left();
  for (int i = 1; i <= box_count; ++i) s.boxes[i - 1] = form.box(i);
  s.input_path = form.input_path();
  s.output_path = form.output_path();
  s.all_scripts = form.all_scripts();
  s.filters = form.filters();
  return s;
}

void loadconfig(const SettingsEnv& env, const SettingsForm& form, SettingsRecord& record) {
  record = SettingsRecord{};
  try {
    load_steps(env, form, record);
  } catch (...) {
    // Controls the load never reached must compare as unchanged. If it stops at c3 while the file
    // holds c7=0 and box 7 shows on, the snapshot also says on, and the save leaves c7=0 alone.
    record.as_loaded = form_state(form);
    throw;
  }
  record.as_loaded = form_state(form);
}

void saveconfig(const SettingsEnv& env, const SettingsForm& form, SettingsRecord& record) {
  const FormState now = form_state(form);
  const FormState& was = record.as_loaded;
  const std::string& ini = env.paths.misuc;

  if (!env.files.is_file(ini)) {
    create_fresh_file(env.files, env.paths);
    // The new file is to hold every key, not just those read or changed.
    record.in_sync |= misuc_items();
  }

  auto put = [&](std::size_t item, bool changed, const char* section, const std::string& key,
                 const std::string& value) {
    if (!record.in_sync[item] && !changed) return;
    if (!env.profile.write(ini, section, key, value))
      throw Error(format_message(msg::cannot_write_ini, utf16_to_utf8(widen_all(env.cp, ini))));
    // The snapshot is not renewed by a save, so the mark carries the change: left loaded as 10,
    // saved as 20 and moved back to 10 equals the snapshot, yet is written again.
    record.in_sync.set(item);
  };

  try {
    put(item_top, now.top != was.top, "form1", "top", integer_text(now.top));
    put(item_left, now.left != was.left, "form1", "left", integer_text(now.left));
    for (int i = 1; i <= box_count; ++i) {
      bool on = now.boxes[i - 1];
      put(box_item(i), on != was.boxes[i - 1], "check", box_key(i), boolean_text(on));
    }
    put(item_input_path, now.input_path != was.input_path, "txt", "inputpath", now.input_path);
    put(item_output_path, now.output_path != was.output_path, "txt", "outputpath", now.output_path);
    put(item_all_scripts, now.all_scripts != was.all_scripts, "check", "allscripts",
        boolean_text(now.all_scripts));
  } catch (...) {
    // Keys put before the failure are flushed too; the rethrow then keeps filt.dat from being
    // written.
    env.profile.flush(ini);
    throw;
  }
  env.profile.flush(ini);

  const std::string& filt = env.paths.filt;
  // Checks the folder being written, not filt_source, so the first save to the user's folder
  // writes the list even when it was read from beside the program.
  if (!env.files.is_file(filt)) record.in_sync.set(item_filters);
  if (record.in_sync[item_filters] || !same_filters(now.filters, was.filters)) {
    Files::WriteStep step;
    if (int err = env.files.write_file(filt, filter_file_bytes(now.filters), step))
      throw_file_error(io_code(err));
    record.in_sync.set(item_filters);
  }
}

}  // namespace quorvex
