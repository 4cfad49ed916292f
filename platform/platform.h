#pragma once
// The operating system as the core sees it: one implementation for Win32, one
// for POSIX. Nothing here includes a Windows header.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/codepage.h"
#include "core/files.h"

namespace quorvex::platform {

std::unique_ptr<Files> native_files();

// What a path names, by the file system (Files::identify, for callers
// without a Files object, such as the folder scan).
FileIdentity identify(const std::string& path);

// The path made full against the current folder, as the user meant it:
// GetFullPathNameA on Windows; on POSIX absolute, without "." parts.
std::string full_path(const std::string& path);

// The ANSI code page. On Windows it is the system's (CP_ACP) and fallback_id is
// ignored; on POSIX there is none, so fallback_id chooses it.
std::unique_ptr<CodePage> ansi_code_page(unsigned fallback_id = 936);
// A code page by number (936, 1252, 65001, ...); nullptr when unsupported.
std::unique_ptr<CodePage> code_page(unsigned id);

// The same, made once per process and kept: code pages never change. The
// workers of a run ask from several threads.
inline const CodePage* shared_code_page(unsigned id) {
  static std::mutex guard;
  static std::map<unsigned, std::unique_ptr<CodePage>> made;
  std::lock_guard<std::mutex> lock(guard);
  auto it = made.find(id);
  if (it == made.end()) it = made.emplace(id, code_page(id)).first;
  return it->second.get();
}

// Full path of the running executable, in the ANSI code page.
std::string executable_path();

}  // namespace quorvex::platform

#include "core/scan.h"

namespace quorvex::platform {
// The folder enumeration of the scan ("*.*", every attribute).
bool list_folder(const std::string& folder, const std::function<void(const FolderEntry&)>& f);
}  // namespace quorvex::platform
