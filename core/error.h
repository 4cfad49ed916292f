#pragma once
// Every failure the user can meet is one exception type carrying the text the
// error box shows. Texts are UTF-8 here; the window turns them into UTF-16.
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

class Error : public std::runtime_error {
 public:
  explicit Error(std::string utf8_message) : std::runtime_error(std::move(utf8_message)) {}
};

// The platform's own texts, by situation.
namespace msg {
inline constexpr std::string_view file_not_found = "文件没找到";          // code 2
inline constexpr std::string_view invalid_file_name = "无效文件名";       // code 3
inline constexpr std::string_view too_many_open_files = "打开文件太多";   // code 4
inline constexpr std::string_view access_denied = "文件拒绝访问";         // code 5
inline constexpr std::string_view read_past_end = "读取在文件末尾处";     // code 100
inline constexpr std::string_view disk_full = "磁盘满";                   // code 101
inline constexpr std::string_view invalid_numeric_input = "输入数字无效"; // code 106
inline constexpr std::string_view io_error = "I/O 错误 %d";               // any other code
inline constexpr std::string_view cannot_create_folder = "无法创建目录";
inline constexpr std::string_view cannot_create_file = "不能创建文件 %s";
inline constexpr std::string_view stream_write_error = "流体写入错误";
inline constexpr std::string_view cannot_write_ini = "无法写入 %s";
inline constexpr std::string_view cannot_create_key = "创建键失败 %s";
inline constexpr std::string_view cannot_set_value = "失败设置数据给 '%s'";
inline constexpr std::string_view cannot_get_value = "失败获取数据给 '%s'";
inline constexpr std::string_view invalid_data_type = "无效数据类型 '%s'";
inline constexpr std::string_view interface_not_supported = "接口不被支持";
// Ours: a page too big for the memory left; the run goes on without it.
inline constexpr std::string_view out_of_memory = "内存不足，无法加密 %s";
// Ours: the console keeps the first of two pages that would write one file.
inline constexpr std::string_view output_written_before = "输出文件 %s 已由本次运行的另一个网页写入，未覆盖";
// Ours: the console's copies of a site's other files.
inline constexpr std::string_view copy_written_before = "输出文件 %s 已由本次运行写入，未覆盖";
inline constexpr std::string_view copy_into_source_folder = "输出文件 %s 在本次运行读取的文件夹中，未复制";
inline constexpr std::string_view copy_out_of_memory = "内存不足，无法复制 %s";
// Ours: a path typed into an edit that the ANSI code page cannot hold.
inline constexpr std::string_view path_not_in_code_page = "路径 %s 含有系统代码页无法表示的字符";
// Ours: a page the browser would read as UTF-16 cannot be carried as 8-bit text.
inline constexpr std::string_view utf16_page = "不支持 UTF-16 编码的网页，请另存为 UTF-8";
// Ours: restoring. A file without any script wrapper of ours is the only
// one called not encrypted; every other text names what is wrong with ours.
inline constexpr std::string_view not_encrypted = "不是本程序加密的网页";
inline constexpr std::string_view escaped_string_cut = "加密字符串不完整";
inline constexpr std::string_view bad_escape = "加密字符串中有无效的转义 %s";
inline constexpr std::string_view two_wrappers = "整页加密的网页中有不止一段加密脚本";
inline constexpr std::string_view text_outside_wrapper = "整页加密的网页在加密脚本之外还有别的内容";
inline constexpr std::string_view not_as_encrypted = "加密脚本周围的内容与本程序加密后的网页不符";
inline constexpr std::string_view front_differs = "整页加密的网页前面保留的 %s 与加密字符串中的不同";
inline constexpr std::string_view two_body_strings = "不止一段加密字符串可能是网页的 Body 部分，无法确定是哪一段";
inline constexpr std::string_view not_body_span = "加密字符串写回后，不是网页从第一个 <body 到其后第一个 </body> 的那一段";
inline constexpr std::string_view not_script_blocks = "加密字符串写回后，既不是网页中以 <script language= 开头、到 </script> 为止的那些段落，也不是网页中的全部内嵌脚本";
inline constexpr std::string_view not_in_code_page = "字符 %s 无法用代码页 %d 写回";
inline constexpr std::string_view not_page_text = "写回的网页再次读入时会变样（单独的回车或换行、以 Ctrl-Z 开头的行，或开头的字节顺序标记）";
inline constexpr std::string_view charset_uncertain = "无法确定加密时所用的字符集，可能是代码页 %s";
inline constexpr std::string_view charset_not_kept = "写回的网页每行以 CR LF 结尾，字符集声明会因此移出文件的前 1024 字节，再次加密时将改用别的字符集";
// Ours: a page that is not replaced, and why, where the console says more
// than "不能创建文件".
inline constexpr std::string_view read_only_page = "%s 是只读文件，未改动";
inline constexpr std::string_view changed_meanwhile = "%s 在本程序读取后被另一个程序改动，未覆盖";
inline constexpr std::string_view backup_of_other_page = "备份文件 %s 已是名字只差大小写的另一个网页的备份，未改动";
// Ours, the console's: a name that is there but is no file to read.
inline constexpr std::string_view not_a_file = "不是普通文件";
inline constexpr std::string_view cannot_open = "无法打开：%s";
// Ours: on POSIX, an error without a Windows code, in the system's words.
inline constexpr std::string_view system_io_error = "I/O 错误：%s";
}  // namespace msg

// Replaces the one "%s" or "%d" of a template.
std::string format_message(std::string_view templ, std::string_view arg);
std::string format_message(std::string_view templ, long arg);

// The text of a file error with a system error code (the table of the
// platform's input/output errors).
std::string file_error_text(int code);
[[noreturn]] void throw_file_error(int code);

// The error box appends a period when the last character sorts after '.'.
std::string with_final_period(std::string_view utf8);

}  // namespace quorvex
