/*
 * Prints the result lines and the summary, taking each line's wording from a table indexed by its
 * Line value and the choice of run or dry run from the caller's LineStyle.
 */
#include "app/cli/lines.h"

#include <iterator>

namespace quorvex::cli {
namespace {

// failure marks the lines that quiet still prints; the exit status is counted by the caller.
struct LineForm {
  std::string_view run, dry_run;
  bool failure;
};

// By Line. A dry run says what it would do; what it found stays as it is.
constexpr LineForm forms[] = {
    {"encrypted: ", "would encrypt: ", false},
    {"restored: ", "would restore: ", false},
    {"copied: ", "would copy: ", false},
    {"nothing to encrypt: ", "nothing to encrypt: ", false},
    {"nothing to restore: ", "nothing to restore: ", false},
    {"already encrypted: ", "already encrypted: ", false},
    {"up to date: ", "up to date: ", false},
    {"failed: ", "would fail: ", true},
    // A restore that fails, for whatever reason, has written nothing.
    {"not restored, left as it was: ", "would fail: ", true},
    {"not copied: ", "would fail: ", true},
    {"missing: ", "missing: ", true},
    {"not a page by its extension: ", "not a page by its extension: ", false},
    {"no pages in: ", "no pages in: ", false},
    {"leftover temporary file: ", "leftover temporary file: ", false},
    {"removed leftover temporary file: ", "would remove leftover temporary file: ", false},
    {"leftover temporary file not removed: ", "would fail: ", true},
    {"output folder: ", "output folder: ", false},
};
// Catches an entry missing on either side as long as output_folder stays last in Line. Entries in
// the wrong order would pass.
static_assert(std::size(forms) == static_cast<std::size_t>(Line::output_folder) + 1);

}  // namespace

void print_line(std::ostream& out, const LineStyle& style, Line kind, std::string_view rest) {
  const LineForm& form = forms[static_cast<std::size_t>(kind)];
  // With quiet, "copied: " is dropped and "missing: " is printed.
  if (style.quiet && !form.failure) return;
  out << (style.dry_run ? form.dry_run : form.run) << rest << "\n";
}

void print_summary(std::ostream& out, const LineStyle& style, std::string_view figures) {
  // Does not look at quiet, so the summary appears in every style.
  out << (style.dry_run ? "dry run, nothing written: " : "") << figures << "\n";
}

}  // namespace quorvex::cli
