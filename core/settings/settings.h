#pragma once
// loadconfig and the save at close, with the window reached through hooks so
// that both run without one.
#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/filelist.h"
#include "core/files.h"
#include "core/settings/store.h"
#include "core/settings/values.h"

namespace quorvex {

// The folders the two files may lie in.
struct SettingsFolders {
  std::string beside;            // the executable's folder, trailing separator kept
  bool beside_writable = true;   // a file can be made there
  std::string per_user;          // the user's own (%APPDATA%\Quorvex\); empty where there is none
};

struct SettingsFiles {
  std::string folder;  // where the save writes both, made when missing
  std::string misuc;   // misuc.dat there: position, options, paths
  std::string filt;    // filt.dat there: the filter list
  // Where the load reads each: the file the save writes or, while the user's
  // folder has none, the one beside the program.
  std::string misuc_source;
  std::string filt_source;
};

// Both files read and written in one folder (its path ends in a separator).
SettingsFiles settings_in(const std::string& folder);

// Beside the program when its folder can be written (a per-user install, a
// portable folder), else in the user's own folder; read from wherever they
// are.
SettingsFiles settings_files(const SettingsFolders& folders, Files& files);

struct ToggleFlags {
  bool input = false;    // inputflag, from cBox4
  bool menu = false;     // menuflag, from cBox5
  bool autorun = false;  // autorunflag, from cBox8
  bool desktop = false;  // desktopflag, from cBox6
};

// The main window as the settings see it. Boxes are numbered 1 to 9, for
// cBox1 to cBox9.
struct SettingsForm {
  std::function<void(int)> set_top;
  std::function<void(int)> set_left;
  std::function<int()> top;
  std::function<int()> left;
  // A box whose state changes runs its click handler before this returns; a
  // handler may throw quorvex::Error, which ends the load there.
  std::function<void(int box, bool on)> set_box;
  std::function<bool(int box)> box;
  std::function<void(const std::string&)> set_input_path;   // FlatEdit1
  std::function<void(const std::string&)> set_output_path;  // FlatEdit2
  std::function<std::string()> input_path;
  std::function<std::string()> output_path;
  // check/allscripts, which no control shows: script-only mode takes every
  // inline script too.
  std::function<void(bool)> set_all_scripts;
  std::function<bool()> all_scripts;
  std::function<void(const ToggleFlags&)> set_flags;
  std::function<void(const FilterEntry&)> append_filter;  // a new last entry of clbox
  std::function<std::vector<FilterEntry>()> filters;
};

struct SettingsEnv {
  Files& files;
  ProfileStore& profile;
  const CodePage& cp;  // the paths' code page, for messages that name them
  SettingsFiles paths;
  WindowPosition default_position;
};

// Everything the two files hold, one item per key plus the filter list.
enum SettingsItem : std::size_t {
  item_top,
  item_left,
  item_box1,  // item_box1 + 8 is c9
  item_input_path = item_box1 + 9,
  item_output_path,
  item_all_scripts,
  item_filters,
  item_count
};

struct FormState {
  int top = 0;
  int left = 0;
  bool boxes[9] = {};
  std::string input_path;
  std::string output_path;
  bool all_scripts = false;
  std::vector<FilterEntry> filters;
};

FormState form_state(const SettingsForm& form);

// A load that ends early (a failing click handler, a missing file) leaves
// settings unread, and their controls then hold no stored value. So a save
// writes an item only when it is in sync (the load read it, an earlier save
// wrote it, or its file was missing and so holds nothing to spare) or when
// its control has changed since the load.
struct SettingsRecord {
  FormState as_loaded;              // the controls as the load left them
  std::bitset<item_count> in_sync;  // read by the load or written by a save
};

// Position, the nine boxes in key order, the two paths, allscripts, the
// toggle flags, then filt.dat. Throws quorvex::Error where a step fails; the steps before
// it stay done and the record says what was read.
void loadconfig(const SettingsEnv& env, const SettingsForm& form, SettingsRecord& record);

// The save of FormClose: misuc.dat key by key (position, c1 to c9, paths,
// allscripts), then filt.dat. A failing write throws "无法写入 <path>" and writes nothing
// after it; calling again retries the whole save.
void saveconfig(const SettingsEnv& env, const SettingsForm& form, SettingsRecord& record);

}  // namespace quorvex
