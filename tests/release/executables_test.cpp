// What the two shipped executables carry: the build's version in their
// version resource, and the manifest Windows reads when they start.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvex_version.h"
#include "tests/support/common_controls.h"

namespace {

// Inspects both executables by path, without starting them. One test copies the version resource
// into a buffer and queries fields inside it; the other maps each file as data, reads its manifest
// text, then has the system build an activation context from the same resource. Both walk the
// executables table, whose paths are turned from Unix form into Wine's.
struct Executable {
  const char* name;
  std::wstring path;
};

// Wine maps Z: to the Unix root, so /out/a.exe becomes Z:\out\a.exe. Bytes are widened one at a
// time, which requires an ASCII path.
std::wstring wine_path(const char* unix_path) {
  std::wstring p = L"Z:";
  for (const char* c = unix_path; *c; ++c) p += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return p;
}

const Executable executables[] = {
    {"quorvex.exe", wine_path(QUORVEX_EXE)},
    {"quorvex-cli.exe", wine_path(QUORVEX_CLI)},
};

// Length -1 makes the count include the terminator: "abc" gives n = 4, and the last resize to 3
// drops it so that comparisons with other strings hold.
std::wstring wide(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

// The block name is the language and code page in hex: 0804 and 04b0, which is 1200, the pair the
// test also checks under Translation. The value points into info and is copied on return.
std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  wchar_t* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
    return L"<missing>";
  return value;
}

TEST(Executables, CarryTheVersionOfTheBuild) {
  std::wstring descriptions[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const Executable& e = executables[i];
    SCOPED_TRACE(e.name);
    DWORD size = GetFileVersionInfoSizeW(e.path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(e.path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // MAKELONG takes the low word first: version 2.5.1 gives ms = 0x00020005 and ls = 0x00010000.
    const DWORD ms = MAKELONG(QUORVEX_VERSION_MINOR, QUORVEX_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, QUORVEX_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation[0], 0x0804) << "Chinese (Simplified)";
    EXPECT_EQ(translation[1], 1200) << "UTF-16";

    EXPECT_EQ(version_string(info, L"FileVersion"), wide(QUORVEX_VERSION_TEXT));
    EXPECT_EQ(version_string(info, L"ProductVersion"), wide(QUORVEX_VERSION_TEXT));
    EXPECT_EQ(version_string(info, L"ProductName"), L"Quorvex");
    EXPECT_EQ(version_string(info, L"CompanyName"), wide(QUORVEX_PUBLISHER));
    EXPECT_EQ(version_string(info, L"LegalCopyright"), wide(QUORVEX_COPYRIGHT));
    EXPECT_EQ(version_string(info, L"OriginalFilename"), wide(e.name));
    descriptions[i] = version_string(info, L"FileDescription");
    EXPECT_NE(descriptions[i].find(L"Quorvex"), std::wstring::npos);
  }
  EXPECT_NE(descriptions[0], descriptions[1]) << "the console program says it is one";
}

// Copies the text, so it outlives FreeLibrary; the length comes from the resource because the data
// need not end in a zero. Without a manifest the result is empty and the searches for required
// text fail.
std::string manifest_of(HMODULE module) {
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (!res) return {};
  HGLOBAL data = LoadResource(module, res);
  return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module, res));
}

// For a resource with a numeric id, the name pointer is the number itself, so it is stored as an
// integer and not read through. Returning TRUE continues the enumeration.
BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

TEST(Executables, CarryTheirManifestAsResource24Id1) {
  const char* required[] = {
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
      ">false</dpiAware>",
      ">true</gdiScaling>",
  };
  for (const Executable& e : executables) {
    SCOPED_TRACE(e.name);
    // Mapped as data only, so none of the executable's code runs.
    HMODULE module = LoadLibraryExW(e.path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    std::vector<ULONG_PTR> ids;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(24), collect_name, reinterpret_cast<LONG_PTR>(&ids));
    EXPECT_EQ(ids, std::vector<ULONG_PTR>{1}) << "one manifest, the one a process start reads";
    const std::string manifest = manifest_of(module);
    FreeLibrary(module);
    for (const char* r : required) EXPECT_NE(manifest.find(r), std::string::npos) << r;
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << "the data stay in the ANSI code page";
    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);

    // The system's own reading of it: the context forms, and Common
    // Controls come from their side-by-side version 6 inside it.
    ACTCTXW ctx{};
    ctx.cbSize = sizeof ctx;
    ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.lpSource = e.path.c_str();
    ctx.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&ctx);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context, &cookie));
    // Must come after activation: the active context decides which version a bare comctl32.dll
    // resolves to.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    std::string path;
    EXPECT_TRUE(quorvex::test::is_common_controls_6(comctl, path)) << path;
    FreeLibrary(comctl);
    // The context is deactivated before it is released, so it does not carry over to the next
    // executable's round.
    DeactivateActCtx(0, cookie);
    ReleaseActCtx(context);
  }
}

}  // namespace
