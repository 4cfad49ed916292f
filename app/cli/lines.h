#pragma once
// The console's lines: one per file, then the summary, in the words of the
// run or of a dry run, which tells what the run would do.
#include <ostream>
#include <string_view>

namespace quorvex::cli {

enum class Line {
  encrypted,
  restored,
  copied,
  nothing_to_encrypt,
  nothing_to_restore,
  already_encrypted,
  up_to_date,
  failed,
  not_restored,
  not_copied,
  missing,
  not_a_page,
  no_pages,
  leftover,
  leftover_removed,
  leftover_not_removed,
  output_folder,
};

struct LineStyle {
  bool dry_run = false;
  bool quiet = false;  // only failures and the summary
};

// rest: what follows the line's lead, the path and any reason.
void print_line(std::ostream& out, const LineStyle& style, Line kind, std::string_view rest);
void print_summary(std::ostream& out, const LineStyle& style, std::string_view figures);

}  // namespace quorvex::cli
