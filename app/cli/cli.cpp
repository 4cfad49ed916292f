/*
 * Carries one console run from arguments to exit code. The arguments are parsed into Options
 * first, and a usage mistake found there ends the run with 2 before a folder is scanned or a page
 * read. The paths then become rows of one FileList, worker threads encrypt or restore the rows,
 * the site's other files are copied, and rows still waiting are looked at last. The scan fills
 * scanned_from, others and guard for the later steps, so it has to be complete before the workers
 * start. Page work, copies and removals share one Files pointer, which is how a dry run follows
 * the same path.
 */
#include "app/cli/cli.h"

#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "app/cli/interruptions.h"
#include "app/cli/lines.h"
#include "core/ascii.h"
#include "core/codepage.h"
#include "core/dryrun.h"
#include "core/error.h"
#include "core/filelist.h"
#include "core/globe.h"
#include "core/scan.h"
#include "core/settings/filterfile.h"
#include "core/sitecopy.h"
#include "core/workers.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "quorvex_version.h"

namespace quorvex::cli {
namespace {

constexpr const char* usage_text = R"(usage: quorvex-cli [options] PATH...
       quorvex-cli --restore [options] PATH...

Encrypts HTML pages: each page is rewritten so that its markup is one
percent-escaped string inside a script that writes it back when the page
loads. PATHs are files or folders; a folder's files are added as the window's
folder scan adds them.

Which files count as pages:
  --ext LIST        extensions, comma separated (for example htm,html)
                    without it: the checked entries of the window's filt.dat
                    (beside this program, or in %APPDATA%\Quorvex\ when
                    the program's folder cannot be written), or htm and html
                    when there is no filt.dat
  --recursive       folder scans include sub-folders

What is written:
  --out DIR         write the results into DIR (made with its parents);
                    without it each page is rewritten in place. A folder's
                    pages keep their places below it, as cp -r copies a
                    tree: FOLDER/sub/a.htm goes to DIR/sub/a.htm; a file
                    given by itself goes to DIR. When two pages would write
                    one output file, the first is kept and the second fails.
                    Every other file the folder scan finds (style sheets,
                    pictures, scripts, fonts) is copied unchanged to its
                    place with its modification time, so that DIR is the
                    whole site; links are followed, never copied as links.
                    A file already in DIR with the same size and time is
                    not copied again. A copy is written to a temporary name
                    and renamed; it never goes into a folder that is read
                    from, nor over a file this run wrote
  --pages-only      with --out, write the pages and copy nothing else
  --backup          copy each page to PAGE.bak before it is rewritten
  --script-only     encrypt only script blocks that begin "<script language="
  --all-scripts     script-only, and also every inline classic script:
                    <script> without src whose type is absent, empty or
                    JavaScript; src, module, JSON, template and other types
                    stay as they are
  --body-only       encrypt only the body, "<body" through "</body>"
                    (with both options, the body)
  --again           encrypt also files that are already an output of this
                    program in the mode asked for; without it they are
                    left as they are, on an "already encrypted" line
  --jobs N          pages encrypted at once, each on a thread of its own
                    (default: the number of processors); the outputs and
                    the lines printed are those of --jobs 1, in list order
  --codepage N      the ANSI code page of the pages, on Linux (default 936;
                    file names there are read as UTF-8); on Windows the
                    system's code page is always used

Getting pages back:
  --restore         write back the page each encrypted file was made from
                    (every mode, --all-scripts too, read from the file;
                    --out, --backup as above, mode options do not apply). The
                    restored file is the page text the encryption read:
                    every line of the original ending in CR LF (a final
                    line break added where it had none), lone CRs dropped
                    and the text from a Ctrl-Z line on gone; so encrypting
                    a restored page gives the same bytes as the first
                    encryption. Bytes the page's charset does not define
                    come back as its substitute character. The charset is
                    the one the encryption chose; where the original's line
                    ends leave that open (a declaration near byte 1024),
                    the file is refused with the charsets that were
                    possible. A file without any script wrapper of ours (a
                    plain page, or one its mode found nothing to encrypt
                    in) has nothing to restore: it is left as it was (with
                    --out, written unchanged to its place) and is no
                    failure. A file whose wrapper is ours but that cannot
                    be given back exactly (cut short, malformed escapes,
                    text we never write between our parts, a character its
                    charset cannot hold, a charset not certain) is left as
                    it was and reported with the reason, and counts as
                    failed. With --out the other files are copied as above.

Seeing what happens:
  --dry-run         print the lines and the summary the run would print,
                    "would encrypt", "would restore", "would copy", "would
                    fail: why" (as far as it can be known without writing:
                    unreadable, read-only, the output of an earlier page, a
                    folder that cannot be made; what it finds, such as
                    "nothing to encrypt", "up to date" or "missing", it says
                    as the run does), and write nothing: no folder, no
                    backup, no temporary file
  --quiet           print only the failures and the summary
  --remove-leftovers
                    remove the temporary files (~qv...) that an interrupted
                    run left in the folders scanned; without it they are
                    only named. They are never taken for pages, nor copied
  --version         the program's version
  --help            this text

Paths are made full against the current folder before use. A file named by
several paths (links, other spellings) is encrypted or restored once, and a
folder that links lead back to is scanned once. One line is printed per file,
then a summary; on a terminal a progress bar is drawn on the error output.
Ctrl-C (or SIGTERM) stops the run as the window's Stop does: no new page is
taken up, the pages under way are finished, each has its line, and the
summary says the run was stopped; a second Ctrl-C ends the program at once.
A page is never left half written: its name gets the new bytes in one step.
Exit status: 0 when every file was encrypted (or had nothing to encrypt),
restored (or had nothing to restore) or copied, 1 when a file failed or was
missing or the run was stopped, 2 on bad usage. A dry run gives the status
the run would give.
)";

// The console's starting choices. --out later turns to_output_folder on and --again turns
// pass_own_outputs off; no option changes keep_first_output or say_read_only.
RunOptions console_run_options() {
  return RunOptions{.to_output_folder = false,
                    .keep_first_output = true,
                    .pass_own_outputs = true,
                    .say_read_only = true};
}

// What the arguments asked for. The defaults stand for options not given, so parsing needs to
// write only what it meets.
struct Options {
  bool recursive = false;
  // Tells filters given by --ext from none given. Without it filters is still empty after parsing
  // and default_filters fills it.
  bool has_ext = false;
  bool remove_leftovers = false;
  std::vector<FilterEntry> filters;
  RunOptions run = console_run_options();
  unsigned codepage = 936;
  unsigned jobs = 0;  // 0: one per processor
  bool pages_only = false;
  bool dry_run = false;
  bool quiet = false;
  std::vector<std::string> paths;
};

// One line: the whole help would push the mistake off the screen.
int usage(std::ostream& err, const std::string& problem) {
  err << "quorvex-cli: " << problem << " (see quorvex-cli --help)\n";
  // Handed back so that a caller can report and leave in one statement, return usage(...).
  return 2;
}

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// Windows paths inside; on Linux the arguments' slashes become backslashes.
std::string to_list_path(std::string p) {
  // On Linux /srv/site/a.htm becomes \srv\site\a.htm. Working byte by byte is enough for UTF-8
  // names, because the bytes of a multi-byte character are all above 0x7F and cannot equal a
  // slash.
  if (!windows)
    for (char& c : p)
      if (c == '/') c = '\\';
  return p;
}

// Used when --ext is absent. Any read error, a missing file included, leads to htm and html; a
// file that can be read is used as it parses, with nothing added to it.
std::vector<FilterEntry> default_filters() {
  auto files = platform::native_files();
  // The window's list, wherever the window keeps it.
  std::string filt = settings_files(platform::settings_folders(platform::executable_path()), *files).filt_source;
  std::string bytes;
  if (files->read_file(filt, bytes) == 0) return parse_filter_file(bytes);
  return {{"htm", true}, {"html", true}};
}

}  // namespace

// Arguments are taken from left to right and the first one that ends the run decides: --help
// before a bad option gives 0, after it 2. Options may stand after paths, since no path is looked
// at until all arguments are read. A null interruptions means that nothing is tracked and nothing
// stops the run.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progress_on_terminal, Interruptions* interruptions) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= args.size()) return nullptr;
      (void)name;
      // Moves i onto the value, so that the loop does not take it for a path or an option of its
      // own. Null means that the arguments ended.
      return &args[++i];
    };
    if (a == "--help" || a == "-h") {
      out << usage_text;
      return 0;
    } else if (a == "--version") {
      out << "quorvex-cli " QUORVEX_VERSION_TEXT "\n";
      return 0;
    } else if (a == "--pages-only") {
      o.pages_only = true;
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--again") {
      o.run.pass_own_outputs = false;
    } else if (a == "--remove-leftovers") {
      o.remove_leftovers = true;
    } else if (a == "--recursive") {
      o.recursive = true;
    } else if (a == "--restore") {
      o.run.operation = Operation::restore;
    } else if (a == "--backup") {
      o.run.backup = true;
    } else if (a == "--script-only") {
      o.run.script_only = true;
    } else if (a == "--all-scripts") {
      // Set together with all_scripts, so a check of script_only, such as the one for --restore
      // below, covers both options.
      o.run.script_only = true;
      o.run.all_scripts = true;
    } else if (a == "--body-only") {
      o.run.body_only = true;
    } else if (a == "--out") {
      const std::string* v = value("--out");
      // An empty value is refused like a missing one, before it could be made into a full path.
      if (!v || v->empty()) return usage(err, "--out needs a folder");
      o.run.to_output_folder = true;
      o.run.output_path = to_list_path(platform::full_path(*v));
    } else if (a == "--ext") {
      const std::string* v = value("--ext");
      if (!v) return usage(err, "--ext needs a list of extensions");
      o.has_ext = true;
      // Cuts the list at commas. For .HTM,,html the first piece loses its dot and is lowered to
      // htm, the empty second piece is dropped and the third gives html. The loop runs while start
      // <= size so that a trailing comma ends in an empty substr at the end, which is valid, and
      // then leaves by the break.
      std::size_t start = 0;
      while (start <= v->size()) {
        std::size_t comma = v->find(',', start);
        std::string e = v->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!e.empty() && e[0] == '.') e.erase(0, 1);
        // Added to what is there, so several --ext options add up.
        if (!e.empty()) o.filters.push_back({ascii_lower(e), true});
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // Catches lists that leave nothing, such as an empty value or a lone comma; with no filter
      // there would be no extension to match.
      if (o.filters.empty()) return usage(err, "--ext needs at least one extension");
    } else if (a == "--jobs") {
      const std::string* v = value("--jobs");
      if (!v) return usage(err, "--jobs needs a number");
      // The whole value must be digits: 4x stops before the end, and a number too large for
      // unsigned sets ec. A 0 is refused because in Options it stands for one job per processor,
      // which is asked for by leaving the option out.
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), o.jobs);
      if (ec != std::errc() || p != v->data() + v->size() || o.jobs == 0)
        return usage(err, "bad number of jobs: " + *v);
    } else if (a == "--codepage") {
      const std::string* v = value("--codepage");
      if (!v) return usage(err, "--codepage needs a number");
      if (windows) return usage(err, "--codepage is for Linux; Windows uses the system's code page");
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), o.codepage);
      if (ec != std::errc() || p != v->data() + v->size()) return usage(err, "bad code page: " + *v);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usage(err, "unknown option " + a);
    } else {
      o.paths.push_back(a);
    }
  }
  const bool restoring = o.run.operation == Operation::restore;
  // Checked after the loop, so the order in which the options were given does not matter.
  if (restoring && (o.run.script_only || o.run.body_only))
    return usage(err, "--restore reads each file's mode from the file; "
                      "--script-only, --all-scripts and --body-only are for encrypting");
  if (o.paths.empty()) return usage(err, "no pages or folders given");

  // A number that parsed may still name a code page the platform has no table for; that comes back
  // as null and counts as bad usage.
  std::unique_ptr<CodePage> cp = platform::ansi_code_page(o.codepage);
  if (!cp) return usage(err, "unsupported code page " + std::to_string(o.codepage));
  std::unique_ptr<Files> real_files = platform::native_files();
  // Done after parsing, so filt.dat is not read when --ext gave the list.
  if (!o.has_ext) o.filters = default_filters();
  // Paths are cut where their own spelling says: Linux names are UTF-8, so a
  // byte that would end a double-byte character of the pages' code page may
  // stand in front of a separator there.
  const CodePage& names = windows ? *cp : *platform::shared_code_page(cp_utf8);
  // A dry run is the run itself over files that look and read but never
  // write, so that one code path decides both.
  // The temporary files of the run are noted for a second Ctrl-C to take away.
  std::unique_ptr<Files> tracked = interruptions ? interruptions->tracking(*real_files) : nullptr;
  // The layers are real files, then tracking, then the dry run outermost. Each wrapper works on
  // the one beneath and is declared after it, so it is destroyed first. Code below should use
  // files: going to real_files directly would write during a dry run and leave temporary files
  // unnoted.
  Files* const written = tracked ? tracked.get() : real_files.get();
  std::unique_ptr<Files> dry;
  if (o.dry_run) dry = std::make_unique<DryRunFiles>(*written, names, windows);
  Files* const files = dry ? dry.get() : written;
  auto shown = [&](const std::string& p) { return shown_path(*files, names, p); };
  const LineStyle style{o.dry_run, o.quiet};
  auto say = [&](Line kind, const std::string& rest) { print_line(out, style, kind, rest); };
  // Decides during the scan whether other files are gathered at all; in-place runs and
  // --pages-only leave others empty.
  const bool copying = o.run.to_output_folder && !o.pages_only;

  FileList list;
  // Rows from a folder argument: how much of their path is that folder, so
  // that the rest is mirrored under the output folder.
  std::unordered_map<RowId, std::size_t> scanned_from;
  struct SiteFile {
    std::string source, target;
  };
  std::vector<SiteFile> others;  // the files to copy, in scan order
  // Filled in two steps: source_folders while scanning, written once the pages are done.
  // copy_site_file needs both, so no copy may start earlier.
  CopyGuard guard;
  // Stays true even when no other file turns up, so the summary then says 0 copied instead of
  // leaving the figure out.
  bool copies_looked_for = false;
  std::size_t refused = 0;
  std::vector<std::string> leftovers;  // temporary files of ours met in a scan
  for (const std::string& arg : o.paths) {
    std::string path = to_list_path(platform::full_path(arg));
    std::string as_folder = getpath(path, names);
    // A folder is what is not a file and can be listed; the callback drops the entries because
    // only success matters here. A path that does not exist fails both tests and goes on to the
    // extension check: a missing a.htm becomes a row and is reported as missing after the pages,
    // while a missing name without a page extension is reported as not a page.
    bool folder = !files->is_file(path) && platform::list_folder(as_folder, [](const FolderEntry&) {});
    if (folder) {
      // Compared after the scan: an unchanged size means that this folder added no row.
      std::size_t before = list.size();
      ScanHooks hooks;
      hooks.list_folder = platform::list_folder;
      hooks.identify = platform::identify;
      hooks.accept = [&](std::string_view name) { return ism(name, o.filters, names); };
      hooks.append = [&](std::string p) { scanned_from[list.append(std::move(p))] = as_folder.size(); };
      // A temporary file of ours is never a file of the site.
      hooks.other = [&](std::string p) {
        if (is_temporary_name(name_part(p, names))) {
          leftovers.push_back(std::move(p));
        } else if (copying) {
          // Built before p is moved into the list on the next line; afterwards p could no longer
          // be cut.
          std::string target = getpath(o.run.output_path, names) + p.substr(as_folder.size());
          others.push_back({std::move(p), std::move(target)});
        }
      };
      if (copying) {
        copies_looked_for = true;
        // Notes every folder the scan enters by its identity, so that a folder reached by another
        // spelling or a link still counts as one that is read from.
        hooks.entered = [&](const std::string& f) {
          guard.source_folders.insert(key_of(files->identify(f), f));
        };
      }
      searchnews(o.recursive, as_folder, hooks);
      if (list.size() == before) say(Line::no_pages, shown(path));
    } else if (ism(path, o.filters, names)) {
      list.append(path);
    } else {
      // Goes into the summary but not into the exit status, unlike a failed or missing file.
      ++refused;
      say(Line::not_a_page, shown(path));
    }
  }
  // Left by a run that was killed, or by one still under way in the same
  // folder: named, and removed only when asked.
  for (const std::string& t : leftovers) {
    if (!o.remove_leftovers)
      say(Line::leftover, shown(t));
    else if (int e = files->remove_file(t))
      say(Line::leftover_not_removed, shown(t) + ": " + with_final_period(file_error_text(e)));
    else
      say(Line::leftover_removed, shown(t));
  }

  std::size_t n_done = 0, n_nothing = 0, n_failed = 0, n_not_taken = 0;
  // The percentage on screen, or -1 when no bar is drawn.
  int bar_shown = -1;
  const bool bar = progress_on_terminal && !o.quiet;
  // share has to lie between 0 and 1, because the blanks are counted as 25 minus the filled cells
  // and converted to an unsigned size.
  auto draw_bar = [&](double share) {
    if (!bar) return;
    int pct = static_cast<int>(share * 100);
    // Many calls round to the same percentage; redrawing for each would only cost output.
    if (pct == bar_shown) return;
    bar_shown = pct;
    // The bar has 25 cells of 4 percent each: a share of 0.5 gives 50, 12 filled cells and 13
    // blanks. The escape at the end erases what a longer earlier text left on the line.
    int filled = pct / 4;
    err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(25 - filled), ' ') << "] " << pct << "% of "
        << list.size() << (list.size() == 1 ? " page" : " pages") << "\x1b[K" << std::flush;
  };
  // Has to come before a line is printed while the bar is up, or the line would start behind it.
  // Resetting bar_shown makes the next progress call draw the bar again even at the same
  // percentage.
  auto clear_bar = [&] {
    if (bar && bar_shown >= 0) err << "\r\x1b[K" << std::flush;
    bar_shown = -1;
  };

  // The lines go out as they come, not when the run ends or a buffer fills.
  auto progress = [&](double share) {
    // Flushed before the bar is drawn: out and err may be the same terminal, and text still held
    // in out would otherwise land on the bar.
    out.flush();
    draw_bar(share);
  };
  // The struct holds references and pointers to locals of this function, so it must not outlive
  // the call. row_done and progress change counters and streams without a lock and rely on not
  // being called at the same time.
  WorkerRun work{.list = list,
                 .files = *files,
                 .ansi = *cp,
                 .code_page_for = platform::shared_code_page,
                 .options = o.run,
                 .jobs = o.jobs ? o.jobs : processor_count(),
                 .row_done = {},
                 .progress = progress,
                 .output_sub_folder =
                     [&](const Row& r) {
                       // A page named by itself gets an empty sub-folder and lands directly in the
                       // output folder; a scanned page keeps the part of its folder below the one
                       // given.
                       auto it = scanned_from.find(r.id);
                       if (it == scanned_from.end()) return std::string();
                       return std::string(folder_part(r.path, names).substr(it->second));
                     },
                 .file_names = &names,
                 .stop = interruptions ? &interruptions->stop_requested() : nullptr};
  const Line failed_line = restoring ? Line::not_restored : Line::failed;
  // Counts each outcome once and prints its line; the order of the tests matters. Rows not taken
  // up and rows still waiting leave first, then an error wins over whatever image the row has.
  work.row_done = [&](std::size_t pos, const RowOutcome& r) {
    if (r.not_taken_up) {
      ++n_not_taken;
      return;
    }
    if (r.image == waiting) return;  // missing, or no file: said after the pages
    const std::string path = shown(list.at(pos).path);
    clear_bar();
    if (!r.error.empty()) {
      ++n_failed;
      say(failed_line, path + ": " + with_final_period(r.error));
    } else if (r.image == nothing_to_encrypt && restoring) {
      ++n_nothing;
      say(Line::nothing_to_restore, path);
    } else if (r.own_output) {
      ++n_nothing;
      say(Line::already_encrypted, path);
    } else if (r.image == nothing_to_encrypt) {
      ++n_nothing;
      // The reason follows the mode in force. body_only is asked first because it wins when both
      // options are given, and all_scripts before the last text because it sets script_only too.
      say(Line::nothing_to_encrypt,
          std::string(o.run.body_only     ? "no <body ...> ... </body> span"
                      : o.run.all_scripts ? "no inline script block with its </script>"
                                          : "no <script language=...> block with its </script>") +
              ": " + path);
    } else {
      ++n_done;
      say(restoring ? Line::restored : Line::encrypted, path);
    }
  };
  // One outcome per row, at the row's position in list; the loops below index both with the same
  // pos.
  const std::vector<RowOutcome> outcomes = encrypt_on_workers(work);
  clear_bar();

  // The other files of the site, once its pages are written: a copy never
  // goes over a page of the run.
  std::size_t n_copied = 0, n_up_to_date = 0;
  // Read once, so that the copying, the summary and the exit status agree on whether the run was
  // stopped.
  const bool stopped = interruptions && interruptions->stop_requested();
  if (copies_looked_for && !stopped && !others.empty()) {
    // Records the outputs of the pages that succeeded, with target_of working out each place from
    // the run's own options and sub-folder function. They are kept by identity, so a copy whose
    // target is the same file under another name is recognised too.
    for (std::size_t pos = 0; pos < list.size(); ++pos) {
      if (!outcomes[pos].error.empty() || outcomes[pos].image == waiting) continue;
      const std::string target = target_of(list.at(pos), o.run, names, work.output_sub_folder).file;
      const FileIdentity id = files->identify(target);
      if (id.known) guard.written.insert(key_of(id, target));
    }
    for (const SiteFile& f : others) {
      // Copies run one after the other in scan order. A refusal or an error is counted with the
      // failed pages and makes the exit status 1, but the remaining files are still tried.
      const CopyOutcome c = copy_site_file(*files, names, f.source, f.target, guard);
      const std::string path = shown(f.source);
      if (c.result == CopyResult::copied) {
        ++n_copied;
        say(Line::copied, path);
      } else if (c.result == CopyResult::up_to_date) {
        ++n_up_to_date;
        say(Line::up_to_date, path);
      } else {
        ++n_failed;
        say(Line::not_copied, path + ": " + with_final_period(c.error));
      }
    }
  }

  // Rows that the workers left waiting without an error get their line here. Rows not taken up
  // because of a stop are skipped, as they are counted separately.
  std::size_t n_missing = 0;
  for (std::size_t pos = 0; pos < list.size(); ++pos) {
    const RowOutcome& r = outcomes[pos];
    if (r.image != waiting || !r.error.empty() || r.not_taken_up) continue;
    const FileIdentity id = files->identify(list.at(pos).path);
    // Nothing under the name counts as missing; something there that is not a file counts as
    // failed, with the system's reason if identify returned one.
    if (id.kind == FileIdentity::Kind::none) {
      ++n_missing;
      say(Line::missing, shown(list.at(pos).path));
    } else if (id.kind == FileIdentity::Kind::other) {
      // There, but no file to read: a pipe, a device, a name the system refuses.
      ++n_failed;
      say(failed_line, shown(list.at(pos).path) + ": " +
                           with_final_period(id.error ? format_message(msg::cannot_open, file_error_text(id.error))
                                                      : std::string(msg::not_a_file)));
    }
  }
  // Three pages done and one failed give "3 encrypted, 0 with nothing to encrypt, 1 failed, 0
  // missing", and the status is then 1. The optional figures follow in a fixed order: copies, not
  // pages, stopped.
  std::string figures = std::to_string(n_done) + (restoring ? " restored, " : " encrypted, ") +
                        std::to_string(n_nothing) +
                        (restoring ? " with nothing to restore, " : " with nothing to encrypt, ") +
                        std::to_string(n_failed) + " failed, " + std::to_string(n_missing) + " missing";
  if (copies_looked_for)
    figures += ", " + std::to_string(n_copied) + " copied, " + std::to_string(n_up_to_date) + " up to date";
  if (refused) figures += ", " + std::to_string(refused) + " not pages";
  if (stopped)
    figures += ", stopped: " + std::to_string(n_not_taken) + (n_not_taken == 1 ? " page" : " pages") + " not taken up";
  print_summary(out, style, figures);
  // Files that were merely up to date do not bring this line: with nothing but those the sum is 0.
  if (o.run.to_output_folder && n_done + n_nothing + n_copied > 0)
    say(Line::output_folder, shown(getpath(o.run.output_path, names)));
  // Missing files and a stop give 1 just as failures do; pages with nothing to do and paths
  // refused as not pages leave it at 0.
  return (n_failed || n_missing || stopped) ? 1 : 0;
}

}  // namespace quorvex::cli
