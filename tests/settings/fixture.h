#pragma once
// A real temporary folder, and a stand-in for the main window that records
// what the settings load did to it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings/settings.h"

namespace quorvex::testing {

#ifdef _WIN32
inline constexpr char sep = '\\';
#else
inline constexpr char sep = '/';
#endif

class TempFolder {
 public:
  TempFolder() {
    // Random, not the time: the code page variants run at once, the same
    // tests in the same order, and under Wine the clock ticks in microseconds.
    static std::mt19937_64 rng(std::random_device{}());
    root_ = std::filesystem::temp_directory_path() / ("quorvex-settings-" + std::to_string(rng()));
    std::filesystem::create_directories(root_);
  }
  ~TempFolder() {
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path as the program spells it on this platform.
  std::string path(const std::string& name) const { return root_.string() + sep + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(root_ / name); }
  std::string read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  void set_read_only(const std::string& name, bool read_only) const {
    namespace fs = std::filesystem;
    auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(root_ / name, w, read_only ? fs::perm_options::remove : fs::perm_options::add);
  }

 private:
  std::filesystem::path root_;
};

// Boxes fire their click when their state changes, as check boxes do; the
// handlers of cBox4, 5, 6 and 8 only record that they ran.
struct FakeWindow {
  int top = 11;  // the designed position, until the load sets one
  int left = 22;
  bool boxes[10] = {};
  std::string input_path, output_path;
  bool all_scripts = false;
  std::vector<FilterEntry> filters;
  std::optional<ToggleFlags> flags;
  std::vector<std::string> events;
  int failing_box = 0;  // its handler throws

  SettingsForm hooks() {
    SettingsForm f;
    f.set_top = [this](int v) {
      top = v;
      events.push_back("top " + std::to_string(v));
    };
    f.set_left = [this](int v) {
      left = v;
      events.push_back("left " + std::to_string(v));
    };
    f.top = [this] { return top; };
    f.left = [this] { return left; };
    f.set_box = [this](int i, bool on) {
      if (boxes[i] == on) return;
      boxes[i] = on;
      events.push_back("c" + std::to_string(i) + (on ? " on" : " off"));
      if (i == 4 || i == 5 || i == 6 || i == 8) {
        events.push_back("click " + std::to_string(i) + (i == 4 ? " [" + input_path + "]" : ""));
        if (i == failing_box) throw Error("registry failed");
      }
    };
    f.box = [this](int i) { return boxes[i]; };
    f.set_input_path = [this](const std::string& s) {
      input_path = s;
      events.push_back("in " + s);
    };
    f.set_output_path = [this](const std::string& s) {
      output_path = s;
      events.push_back("out " + s);
    };
    f.input_path = [this] { return input_path; };
    f.output_path = [this] { return output_path; };
    f.set_all_scripts = [this](bool on) { all_scripts = on; };
    f.all_scripts = [this] { return all_scripts; };
    f.set_flags = [this](const ToggleFlags& t) {
      flags = t;
      events.push_back(std::string("flags ") + (t.input ? '1' : '0') + (t.menu ? '1' : '0') +
                       (t.autorun ? '1' : '0') + (t.desktop ? '1' : '0'));
    };
    f.append_filter = [this](const FilterEntry& e) {
      filters.push_back(e);
      events.push_back("filter " + std::string(e.checked ? "1" : "0") + e.text);
    };
    f.filters = [this] { return filters; };
    return f;
  }

  std::string box_pattern() const {
    std::string s;
    for (int i = 1; i <= 9; ++i) s += boxes[i] ? '1' : '0';
    return s;
  }
};

}  // namespace quorvex::testing
