/*
 * Drives loadconfig and saveconfig with real files in a temporary folder and a FakeWindow in place
 * of the form. A load sets the position, then boxes, paths and flags from misuc.dat, and reads
 * filt.dat last, so an error leaves a known part done; a save writes misuc.dat before filt.dat.
 * The fixture hands the same SettingsRecord to both, which lets a save spare what a failed load
 * left unread. Its load and save return the text of a thrown Error, or "" on success.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/error.h"
#include "core/settings/ini.h"
#include "fixture.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace quorvex {
namespace {

using testing::FakeWindow;
using testing::TempFolder;

// Loaded, these boxes give the pattern 101000100, one digit each from c1 to c9, against 000011111
// for the defaults. allscripts is not among the keys.
const char* const all_keys =
    "[form1]\r\ntop=-20\r\nleft=3000\r\n"
    "[check]\r\nc1=1\r\nc2=0\r\nc3=1\r\nc4=0\r\nc5=0\r\nc6=0\r\nc7=1\r\nc8=0\r\nc9=0\r\n"
    "[txt]\r\ninputpath=D:\\site\\\r\noutputpath=E:\\out\\\r\n";

class Settings : public ::testing::Test {
 protected:
  TempFolder dir;
  std::unique_ptr<Files> files = platform::native_files();
  std::unique_ptr<ProfileStore> profile = platform::native_profile();
  std::unique_ptr<CodePage> cp = platform::ansi_code_page();
  // Built from dir, so dir must be declared before it. Tests replace paths to move the files, and
  // the next load or save uses the new ones.
  SettingsFiles paths = settings_in(dir.path(""));
  // Lives as long as the test, so a save sees what earlier loads and saves noted here. A test that
  // needs this memory must keep using the same fixture.
  SettingsRecord record;

  // Made anew for each call, so it picks up paths as they stand then. A null store means the real
  // profile. The 1024 by 768 screen gives the default position the tests expect, top 159 and left
  // 272.
  SettingsEnv env(ProfileStore* store = nullptr) {
    return SettingsEnv{*files, store ? *store : *profile, *cp, paths, default_position(1024, 768)};
  }
  // The error text, or empty when the call went through.
  std::string load(FakeWindow& w) {
    // Other exceptions pass through and fail the test, so a returned text always comes from an
    // Error.
    try {
      loadconfig(env(), w.hooks(), record);
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  }
  std::string save(FakeWindow& w, ProfileStore* store = nullptr) {
    try {
      saveconfig(env(store), w.hooks(), record);
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  }
  // Reads the file without going through a window, so a test can tell what was saved from what a
  // load would make of it.
  std::string stored(const char* section, const char* key) {
    return profile->read(paths.misuc, section, key, "<missing>");
  }
};

// Where each file is read and written, by which folder can be written and
// which files are there already.
TEST_F(Settings, PlaceOfTheFiles) {
  const std::string beside = dir.path("program") + testing::sep;
  const std::string user = dir.path("user") + testing::sep;
  struct Case {
    const char* name;
    bool writable;
    std::string per_user;
    std::vector<std::string> present;  // "program/misuc.dat", ...
    // folder is where saves go; the sources are where loads read, and each file finds its own.
    // With only misuc.dat saved in the user folder, it is read from there while filt.dat still
    // comes from beside the program.
    std::string folder, misuc_source, filt_source;
  };
  const std::string b = "program/", u = "user/";
  const Case cases[] = {
      {"writable program folder", true, user, {b + "misuc.dat", u + "misuc.dat", u + "filt.dat"}, beside,
       beside + "misuc.dat", beside + "filt.dat"},
      {"unwritable, nothing anywhere", false, user, {}, user, user + "misuc.dat", user + "filt.dat"},
      {"unwritable, both beside the program", false, user, {b + "misuc.dat", b + "filt.dat"}, user,
       beside + "misuc.dat", beside + "filt.dat"},
      {"unwritable, one saved already", false, user, {b + "misuc.dat", b + "filt.dat", u + "misuc.dat"}, user,
       user + "misuc.dat", beside + "filt.dat"},
      {"unwritable without a user folder", false, "", {b + "filt.dat"}, beside, beside + "misuc.dat",
       beside + "filt.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The files present decide the sources, so a user/misuc.dat left from one case would change
    // the next.
    std::filesystem::remove_all(dir.path("program"));
    std::filesystem::remove_all(dir.path("user"));
    // Both folders are made even for cases without files, because dir.write does not create
    // folders.
    std::filesystem::create_directories(dir.path("program"));
    std::filesystem::create_directories(dir.path("user"));
    for (std::string f : c.present) {
      // Swaps the slash for the platform's separator in a copy, so "program/misuc.dat" becomes
      // "program\misuc.dat" on Windows.
      f.replace(f.find('/'), 1, 1, testing::sep);
      dir.write(f, "x");
    }
    // Whether the program folder can be written is passed in as a flag, so no real permissions are
    // needed.
    SettingsFiles f = settings_files(SettingsFolders{beside, c.writable, c.per_user}, *files);
    EXPECT_EQ(f.folder, c.folder);
    EXPECT_EQ(f.misuc, c.folder + "misuc.dat");
    EXPECT_EQ(f.filt, c.folder + "filt.dat");
    EXPECT_EQ(f.misuc_source, c.misuc_source);
    EXPECT_EQ(f.filt_source, c.filt_source);
  }
}

// A program in a folder that cannot be written reads the settings beside
// it, saves them into the user's folder (made at the first save) and reads
// them from there next time; nothing beside the program changes.
TEST_F(Settings, UnwritableProgramFolderKeepsItsSettingsInTheUsersFolder) {
  const std::string beside = dir.path("program") + testing::sep;
  // Neither roaming nor Quorvex exists yet, so the save has to make two levels.
  const std::string user = dir.path(std::string("roaming") + testing::sep + "Quorvex") + testing::sep;
  std::filesystem::create_directories(dir.path("program"));
  const std::string program_misuc = std::string("program") + testing::sep + "misuc.dat";
  const std::string program_filt = std::string("program") + testing::sep + "filt.dat";
  dir.write(program_misuc, all_keys);
  dir.write(program_filt, "1htm\r\n");
  // The program folder can in fact be written; the false flag alone must keep the save out of it,
  // which the byte checks further down prove.
  const SettingsFolders folders{beside, false, user};

  paths = settings_files(folders, *files);
  FakeWindow w;
  ASSERT_EQ(load(w), "");
  EXPECT_EQ(w.top, -20);
  EXPECT_EQ(w.box_pattern(), "101000100");
  ASSERT_EQ(w.filters.size(), 1u);
  EXPECT_FALSE(dir.exists("roaming")) << "the load writes nothing where it found the files";
  // Changes just the top and the filter list, so the other keys in the new file can come only from
  // what was loaded.
  w.top = 5;
  w.filters.push_back({"asp", false});
  ASSERT_EQ(save(w), "");
  EXPECT_EQ(stored("form1", "top"), "5");
  EXPECT_EQ(stored("txt", "outputpath"), "E:\\out\\") << "every key, not only the changed ones";
  EXPECT_EQ(dir.read(std::string("roaming") + testing::sep + "Quorvex" + testing::sep + "filt.dat"),
            "1htm\r\n0asp\r\n");
  EXPECT_EQ(dir.read(program_misuc), all_keys);
  EXPECT_EQ(dir.read(program_filt), "1htm\r\n");

  // Asked again as at the next start: misuc.dat now exists in the user's folder and takes
  // precedence over the one beside the program.
  paths = settings_files(folders, *files);
  EXPECT_EQ(paths.misuc_source, user + "misuc.dat");
  FakeWindow again;
  ASSERT_EQ(load(again), "");
  EXPECT_EQ(again.top, 5);
  EXPECT_EQ(again.filters.size(), 2u);
}

// At the first start the user's folder is made for the fresh misuc.dat.
TEST_F(Settings, FirstStartMakesTheUsersFolder) {
  std::filesystem::create_directories(dir.path("program"));
  const std::string user = dir.path(std::string("roaming") + testing::sep + "Quorvex") + testing::sep;
  paths = settings_files(SettingsFolders{dir.path("program") + testing::sep, false, user}, *files);
  FakeWindow w;
  // The error comes from filt.dat, after misuc.dat was made, so the new folder and file are there
  // although the load failed.
  EXPECT_EQ(load(w), msg::file_not_found) << "no filt.dat yet";
  EXPECT_EQ(dir.read(std::string("roaming") + testing::sep + "Quorvex" + testing::sep + "misuc.dat"), "\r\n");
}

TEST_F(Settings, FirstStartWithNeitherFile) {
  FakeWindow w;
  EXPECT_EQ(load(w), msg::file_not_found);
  EXPECT_EQ(dir.read("misuc.dat"), "\r\n");
  // FakeWindow reports changes only, and c1 to c4 start off and default to off, so they leave no
  // event. c7 and c9 change without a recorded click. The digits after "flags" are input, menu,
  // autorun and desktop: input is off along with c4, the other three are on.
  EXPECT_EQ(w.events, (std::vector<std::string>{"top 159", "left 272", "c5 on", "click 5", "c6 on",
                                                "click 6", "c7 on", "c8 on", "click 8", "c9 on",
                                                "in ", "out c:\\encrypt\\", "flags 0111"}));
  EXPECT_FALSE(dir.exists("filt.dat"));

  // The load failed only at filt.dat, so the save goes through and creates that file, empty.
  ASSERT_EQ(save(w), "");
  EXPECT_EQ(dir.read("filt.dat"), "");
  const std::string body =
      "[form1]\r\ntop=159\r\nleft=272\r\n"
      "[check]\r\nc1=0\r\nc2=0\r\nc3=0\r\nc4=0\r\nc5=1\r\nc6=1\r\nc7=1\r\nc8=1\r\nc9=1\r\n"
      "allscripts=0\r\n"
      "[txt]\r\ninputpath=\r\noutputpath=c:\\encrypt\\\r\n";
  std::string misuc = dir.read("misuc.dat");
  // The blank line the fresh file began with may stay or go, depending on the store.
  EXPECT_TRUE(misuc == body || misuc == "\r\n" + body) << misuc;

  // With both files saved, the same defaults now load without an error.
  FakeWindow again;
  EXPECT_EQ(load(again), "");
  EXPECT_EQ(again.box_pattern(), "000011111");
  EXPECT_FALSE(again.all_scripts);
  EXPECT_TRUE(again.filters.empty());
}

// Handlers run in key order while the input path is still empty; the flags
// follow the paths.
TEST_F(Settings, ClickChainAtLoad) {
  dir.write("misuc.dat",
            "[check]\r\nc4=1\r\nc5=1\r\nc6=0\r\nc8=1\r\n[txt]\r\ninputpath=D:\\site\\\r\n");
  dir.write("filt.dat", "1htm\r\n");
  FakeWindow w;
  EXPECT_EQ(load(w), "");
  // "click 4 []" records the input path at the moment the handler runs: still empty, although the
  // file holds one. c6=0 leaves no event because the box is off already, and c7 and c9 come on by
  // default. c6 being off also gives the last flag digit its 0.
  EXPECT_EQ(w.events, (std::vector<std::string>{"top 159", "left 272", "c4 on", "click 4 []",
                                                "c5 on", "click 5", "c7 on", "c8 on", "click 8",
                                                "c9 on", "in D:\\site\\", "out c:\\encrypt\\",
                                                "flags 1110", "filter 1htm"}));
}

TEST_F(Settings, StoredValueForms) {
  struct Case {
    const char* name;
    std::string misuc;
    // 159 and 272 are the defaults, so they stand wherever a value is missing or refused.
    // 2147483648 is one more than a 32-bit int can hold and falls back to 159, while $FFFFFFFF is
    // taken as the bit pattern of -1.
    int top, left;
    // These two are watched because their defaults differ, off for c1 and on for c5. That tells
    // "takes the default" from "reads as off": "yes" leaves c5 on, "0" turns it off.
    bool c1, c5;
  } cases[] = {
      {"missing keys", "", 159, 272, false, true},
      {"negative", "[form1]\r\ntop=-20\r\n", -20, 272, false, true},
      {"0x hex", "[form1]\r\ntop=0x10\r\n", 16, 272, false, true},
      {"$ hex", "[form1]\r\nleft=$10\r\n", 159, 16, false, true},
      {"$FFFFFFFF", "[form1]\r\nleft=$FFFFFFFF\r\n", 159, -1, false, true},
      {"quoted blank kept for the parser", "[form1]\r\ntop=\" 7\"\r\n", 7, 272, false, true},
      {"blanks around", "[form1]\r\ntop=  7  \r\n", 7, 272, false, true},
      {"exponent is no integer", "[form1]\r\ntop=1e3\r\n", 159, 272, false, true},
      {"out of range", "[form1]\r\ntop=2147483648\r\n", 159, 272, false, true},
      {"off-screen kept", "[form1]\r\ntop=-5000\r\nleft=99999\r\n", -5000, 99999, false, true},
      {"yes takes each key's default", "[check]\r\nc1=yes\r\nc5=yes\r\n", 159, 272, false, true},
      {"any non-zero is on", "[check]\r\nc1=2\r\nc5=-1\r\n", 159, 272, true, true},
      {"zero is off", "[check]\r\nc1=0\r\nc5=0\r\n", 159, 272, false, false},
      {"hex zero is off", "[check]\r\nc5=$0\r\n", 159, 272, false, false},
      {"empty takes the default", "[check]\r\nc1=\r\nc5=\r\n", 159, 272, false, true},
      {"names ignore case", "[FORM1]\r\nTop=5\r\n[Check]\r\nC1=1\r\n", 5, 272, true, true},
  };
  for (const Case& c : cases) {
    dir.write("misuc.dat", c.misuc);
    // An empty list file is enough for the load to succeed; without one each case would end in
    // file_not_found.
    dir.write("filt.dat", "");
    FakeWindow w;
    EXPECT_EQ(load(w), "") << c.name;
    EXPECT_EQ(w.top, c.top) << c.name;
    EXPECT_EQ(w.left, c.left) << c.name;
    EXPECT_EQ(w.boxes[1], c.c1) << c.name;
    EXPECT_EQ(w.boxes[5], c.c5) << c.name;
  }
}

TEST_F(Settings, MissingFiltDatAfterEverythingElse) {
  dir.write("misuc.dat", all_keys);
  FakeWindow w;
  EXPECT_EQ(load(w), msg::file_not_found);
  EXPECT_EQ(w.top, -20);
  EXPECT_EQ(w.left, 3000);
  EXPECT_EQ(w.box_pattern(), "101000100");
  EXPECT_EQ(w.input_path, "D:\\site\\");
  EXPECT_EQ(w.output_path, "E:\\out\\");
  ASSERT_TRUE(w.flags);
  // c4, c5, c6 and c8 are 0 in all_keys, hence four zeros. As the last event it shows that the
  // load got past both paths before it failed.
  EXPECT_EQ(w.events.back(), "flags 0000");
  EXPECT_TRUE(w.filters.empty());
}

TEST_F(Settings, FiltDatLinesAsWrittenByHand) {
  dir.write("misuc.dat", "");
  dir.write("filt.dat", "1htm\n2asp\n1");  // LF only, no end on the last line
  FakeWindow w;
  EXPECT_EQ(load(w), "");
  ASSERT_EQ(w.filters.size(), 3u);
  // The third line is a flag with no text, so the event ends right after the 1.
  EXPECT_EQ(w.events.back(), "filter 1");
  ASSERT_EQ(save(w), "");
  // Saving tidies the file: flag 2 was read as unchecked and comes back as 0, and the lines now
  // end in CR LF.
  EXPECT_EQ(dir.read("filt.dat"), "1htm\r\n0asp\r\n1\r\n");
}

TEST_F(Settings, RoundTripKeepsForeignSections) {
  dir.write("misuc.dat", "[Other]\r\nx=1\r\n[FORM1]\r\nextra=keep\r\n");
  dir.write("filt.dat", "");
  FakeWindow first;
  ASSERT_EQ(load(first), "");
  first.top = -20;
  first.left = 3000;
  // After the load c5 to c9 are on by default. Turning on 1, 3 and 7 and turning off 5, 6, 8 and 9
  // gives the 101000100 expected below.
  for (int i : {1, 3, 7}) first.boxes[i] = true;
  for (int i : {5, 6, 8, 9}) first.boxes[i] = false;
  first.input_path = "D:\\site\\";
  first.output_path = "";
  first.all_scripts = true;
  first.filters = {{"htm", true}, {"asp", false}};
  ASSERT_EQ(save(first), "");

  EXPECT_EQ(dir.read("filt.dat"), "1htm\r\n0asp\r\n");
  // Foreign sections and keys must outlast the save, though the window knows nothing of them.
  EXPECT_EQ(stored("other", "x"), "1");
  EXPECT_EQ(stored("form1", "extra"), "keep");
  EXPECT_EQ(stored("form1", "top"), "-20");
  EXPECT_EQ(stored("check", "c9"), "0");
  EXPECT_EQ(stored("check", "allscripts"), "1");

  FakeWindow second;
  ASSERT_EQ(load(second), "");
  EXPECT_EQ(second.top, -20);
  EXPECT_EQ(second.left, 3000);
  EXPECT_EQ(second.box_pattern(), "101000100");
  EXPECT_EQ(second.input_path, "D:\\site\\");
  EXPECT_EQ(second.output_path, "");
  EXPECT_TRUE(second.all_scripts);
  ASSERT_EQ(second.filters.size(), 2u);
  EXPECT_EQ(second.events.back(), "filter 0asp");
}

TEST_F(Settings, EmptyFilterListSavesZeroBytes) {
  dir.write("misuc.dat", "");
  dir.write("filt.dat", "1htm\r\n");
  FakeWindow w;
  ASSERT_EQ(load(w), "");
  w.filters.clear();
  ASSERT_EQ(save(w), "");
  // The file must be there with no bytes in it: if the save removed it, the next load would report
  // file_not_found.
  EXPECT_EQ(dir.read("filt.dat"), "");
  FakeWindow again;
  EXPECT_EQ(load(again), "");
  EXPECT_TRUE(again.filters.empty());
}

TEST_F(Settings, MisucDatThatCannotBeCreated) {
  // A file where the folder should be: neither the folder nor the file can be made.
  dir.write("taken", "x");
  // Treats the file "taken" as a folder, so anything below it is out of reach.
  paths = settings_in(dir.path("taken") + testing::sep);
  FakeWindow w;
  EXPECT_EQ(load(w), msg::cannot_create_folder);
  EXPECT_TRUE(w.events.empty());
  // 11 is where FakeWindow starts, so the load gave up before it set a position.
  EXPECT_EQ(w.top, 11);

  // Gives the save something to write; it must still fail and leave "taken" as it was.
  w.filters = {{"htm", true}};
  EXPECT_EQ(save(w), msg::cannot_create_folder);
  EXPECT_EQ(dir.read("taken"), "x");

  // A folder where the file should be: the file error.
  std::filesystem::create_directories(dir.path("misuc.dat"));
  paths = settings_in(dir.path(""));
  FakeWindow v;
  // The folder exists this time, so the error must be a different one. The test leaves its wording
  // open.
  std::string error = load(v);
  EXPECT_NE(error, "");
  EXPECT_NE(error, msg::cannot_create_folder);
  EXPECT_TRUE(v.events.empty());
}

TEST_F(Settings, ReadOnlyMisucDatAtClose) {
  dir.write("misuc.dat", all_keys);
  dir.write("filt.dat", "1old\r\n");
  FakeWindow w;
  ASSERT_EQ(load(w), "");
  w.top = 1;
  w.filters = {{"new", true}};
  // Set after the load, so the refusal meets the save alone.
  dir.set_read_only("misuc.dat", true);

  std::string want =
      format_message(msg::cannot_write_ini, utf16_to_utf8(widen_all(*cp, paths.misuc)));
  EXPECT_EQ(save(w), want);
  EXPECT_EQ(dir.read("misuc.dat"), all_keys);
  // The save stops at misuc.dat and never reaches filt.dat, so the two files still belong
  // together.
  EXPECT_EQ(dir.read("filt.dat"), "1old\r\n");

  // The next close tries the whole save again.
  dir.set_read_only("misuc.dat", false);
  // Same window and same record: the failed save must not have noted the new top as written, or
  // this one could skip it.
  EXPECT_EQ(save(w), "");
  EXPECT_EQ(stored("form1", "top"), "1");
  EXPECT_EQ(dir.read("filt.dat"), "1new\r\n");
}

// The real store, refusing from one key on.
class RefusingStore final : public ProfileStore {
 public:
  RefusingStore(ProfileStore& real, std::string from_key)
      : real_(real), from_(std::move(from_key)) {}
  std::string read(const std::string& f, const std::string& s, const std::string& k,
                   const std::string& d) override {
    return real_.read(f, s, k, d);
  }
  bool write(const std::string& f, const std::string& s, const std::string& k,
             const std::string& v) override {
    // Once the key from_ comes by, the refusal stays on for later keys too. With "c3", top, left,
    // c1 and c2 get through, and c3 and what follows do not.
    refusing_ = refusing_ || k == from_;
    return !refusing_ && real_.write(f, s, k, v);
  }
  void flush(const std::string& f) override { real_.flush(f); }

 private:
  // Not owned: the store passed in must outlive this one, as the fixture's profile does.
  ProfileStore& real_;
  std::string from_;
  bool refusing_ = false;
};

TEST_F(Settings, FailingWriteStopsTheSave) {
  dir.write("misuc.dat", "");
  dir.write("filt.dat", "");
  FakeWindow w;
  ASSERT_EQ(load(w), "");
  w.filters = {{"htm", true}};
  RefusingStore refusing(*profile, "c3");
  EXPECT_EQ(save(w, &refusing),
            format_message(msg::cannot_write_ini, utf16_to_utf8(widen_all(*cp, paths.misuc))));
  // Keys written before the refusal stay in the file; nothing is rolled back. c3 and the later
  // keys are missing, and filt.dat is still empty.
  EXPECT_EQ(stored("check", "c2"), "0");
  EXPECT_EQ(stored("check", "c3"), "<missing>");
  EXPECT_EQ(stored("txt", "outputpath"), "<missing>");
  EXPECT_EQ(dir.read("filt.dat"), "");

  // The real store is back, and the keys the first try left out are written now along with the
  // filter list.
  EXPECT_EQ(save(w), "");
  EXPECT_EQ(stored("check", "c3"), "0");
  EXPECT_EQ(stored("txt", "outputpath"), "c:\\encrypt\\");
  EXPECT_EQ(dir.read("filt.dat"), "1htm\r\n");
}

#ifdef __linux__
TEST_F(Settings, FullDiskWritingFiltDat) {
  dir.write("misuc.dat", "");
  dir.write("filt.dat", "");
  FakeWindow w;
  ASSERT_EQ(load(w), "");
  // /dev/full can be opened but refuses written bytes for lack of space, so the failure comes from
  // the writing and not the opening. misuc.dat keeps its own path and is saved as usual.
  paths.filt = "/dev/full";
  w.filters = {{"htm", true}};
  EXPECT_EQ(save(w), msg::disk_full);
}
#endif

// A load that a click handler ends leaves c6 on, both paths and the filter
// list unread; closing without touching them must not overwrite them.
TEST_F(Settings, SaveSparesWhatAFailedLoadNeverRead) {
  const std::string misuc =
      "[check]\r\nc5=1\r\nc6=1\r\nc7=0\r\nc9=0\r\nallscripts=1\r\n[txt]\r\ninputpath=D:\\site\\\r\n";
  dir.write("misuc.dat", misuc);
  dir.write("filt.dat", "1htm\r\n0asp\r\n");
  FakeWindow w;
  // FakeWindow turns the box on before its handler throws. So c5 shows as on in the pattern below,
  // and what comes after it keeps the window's starting state.
  w.failing_box = 5;
  EXPECT_EQ(load(w), "registry failed");
  EXPECT_EQ(w.box_pattern(), "000010000");
  EXPECT_EQ(w.input_path, "");
  EXPECT_FALSE(w.flags);
  EXPECT_TRUE(w.filters.empty());

  ASSERT_EQ(save(w), "");
  EXPECT_EQ(stored("check", "c5"), "1");
  EXPECT_EQ(stored("check", "c1"), "0");  // read at the load, so saved
  EXPECT_EQ(stored("form1", "top"), "159");
  // The window has c6 off and the file has it on; since the load never got to c6, the file's value
  // wins.
  EXPECT_EQ(stored("check", "c6"), "1");
  EXPECT_EQ(stored("check", "c7"), "0");
  // A key that was neither read nor in the file is not added either.
  EXPECT_EQ(stored("check", "c8"), "<missing>");
  EXPECT_EQ(stored("check", "c9"), "0");
  EXPECT_EQ(stored("txt", "inputpath"), "D:\\site\\");
  EXPECT_EQ(stored("txt", "outputpath"), "<missing>");
  // allscripts is off in the window but was not read, so the stored 1 stays.
  EXPECT_EQ(stored("check", "allscripts"), "1");
  EXPECT_EQ(dir.read("filt.dat"), "1htm\r\n0asp\r\n");

  // What the user changes afterwards is saved, and stays saved once written.
  w.boxes[7] = true;
  w.output_path = "E:\\out\\";
  ASSERT_EQ(save(w), "");
  EXPECT_EQ(stored("check", "c7"), "1");
  EXPECT_EQ(stored("txt", "outputpath"), "E:\\out\\");
  // Still untouched in the window, so it is spared by this save as well, although another path was
  // written.
  EXPECT_EQ(stored("txt", "inputpath"), "D:\\site\\");
  // False is also what the window held after the failed load. A save that compared with that state
  // alone would take c7 for untouched and leave the 1 in the file; once written, the key has to be
  // followed from then on.
  w.boxes[7] = false;
  ASSERT_EQ(save(w), "");
  EXPECT_EQ(stored("check", "c7"), "0");

  // Once the list differs from the empty one left by the failed load, it replaces the file as a
  // whole: htm and asp are gone.
  w.filters = {{"php", true}};
  ASSERT_EQ(save(w), "");
  EXPECT_EQ(dir.read("filt.dat"), "1php\r\n");
}

// With no file left to spare, the save writes everything, and goes on doing
// so after a save that failed half way.
TEST_F(Settings, FilesGoneAfterAFailedLoadAreWrittenWhole) {
  dir.write("misuc.dat", "[check]\r\nc5=1\r\n");
  dir.write("filt.dat", "1htm\r\n");
  FakeWindow w;
  w.failing_box = 5;
  EXPECT_NE(load(w), "");
  // Takes away both files after the load, so there are no unread values left to protect.
  std::remove(paths.misuc.c_str());
  std::remove(paths.filt.c_str());
  ASSERT_FALSE(dir.exists("misuc.dat"));

  // This save fails at c3 but has already made misuc.dat again. The next one must not take that
  // partial file for one with unread values to spare, or c9 and the paths would stay missing.
  RefusingStore refusing(*profile, "c3");
  EXPECT_NE(save(w, &refusing), "");
  ASSERT_EQ(save(w), "");
  EXPECT_EQ(stored("check", "c9"), "0");
  // The window's empty path is written as it is, not replaced by the default.
  EXPECT_EQ(stored("txt", "outputpath"), "");
  EXPECT_EQ(dir.read("filt.dat"), "");
}

// A first start whose handler fails has read only defaults: the save writes
// the window as it stands.
TEST_F(Settings, NewFileAtAFailedLoadIsWrittenWhole) {
  FakeWindow w;
  w.failing_box = 5;
  // No misuc.dat exists, so c5 comes on by its default, and that change runs the failing handler.
  EXPECT_EQ(load(w), "registry failed");
  ASSERT_EQ(save(w), "");
  // c6 would be on by default, but the window has it off, and with no stored value to spare the
  // window's state is saved.
  EXPECT_EQ(stored("check", "c6"), "0");
  EXPECT_EQ(stored("check", "c9"), "0");
  EXPECT_EQ(stored("txt", "inputpath"), "");
  EXPECT_EQ(dir.read("filt.dat"), "");
}

}  // namespace
}  // namespace quorvex
