// The pictures as the window gets them: compiled into the executable by
// windres and loaded through the real Win32 calls under Wine.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "assets/resource_ids.h"
#include "bitmap_file.h"
#include "fixtures.h"
#include "ui/image/jpeg.h"

namespace {

using quorvex_test::fixture;

// Loads the banner, bitmaps and icon linked into the running test program and checks them against
// fixture files or expected sizes and depths. The tests share no state; each finds its resources
// by id in the module self() returns. The image list test goes furthest, comparing drawn pixels
// with what read_bmp gets from the fixture strips.
HINSTANCE self() { return GetModuleHandleW(nullptr); }

TEST(Resources, BannerIsTheCommittedJpegAndDecodes) {
  HRSRC found = FindResourceW(self(), MAKEINTRESOURCEW(IDR_BANNER), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(self(), found)));
  const DWORD size = SizeofResource(self(), found);
  ASSERT_NE(data, nullptr);
  const auto file = fixture("banner.jpg");
  // Sizes must match first, since std::equal reads as many bytes from the resource as the file
  // has.
  ASSERT_EQ(size, file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), data));

  const quorvex::Picture p = quorvex::decode_jpeg({data, size});
  EXPECT_EQ(p.width, 462);
  EXPECT_EQ(p.height, 67);
  EXPECT_EQ(p.bgra.size(), 462u * 67u * 4u);
}

TEST(Resources, BitmapsLoadWithTheirSizesAndDepths) {
  const struct {
    int id;
    const char* name;
    int width, height, bits;
  } cases[] = {
      {IDB_LISTIMAGES, "list images", 64, 16, 24}, {IDB_LISTMASK, "list mask", 64, 16, 1},
      {IDB_GLYPH_OPERATE, "operate", 64, 32, 24},  {IDB_GLYPH_OPTIONS, "options", 48, 48, 8},
      {IDB_GLYPH_HELP, "help", 32, 32, 8},         {IDB_GLYPH_FOLDER, "folder", 16, 16, 24},
  };
  for (const auto& c : cases) {
    // LR_CREATEDIBSECTION keeps the depth stored in the resource; without it the bitmap would be
    // converted to suit the display. Sizes of 0 take the resource's own.
    HANDLE h = LoadImageW(self(), MAKEINTRESOURCEW(c.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(h, nullptr) << c.name;
    DIBSECTION dib{};
    // Only a DIB section fills a whole DIBSECTION; for a plain bitmap GetObjectW returns the
    // smaller size of BITMAP.
    ASSERT_EQ(GetObjectW(h, sizeof dib, &dib), static_cast<int>(sizeof dib)) << c.name;
    EXPECT_EQ(dib.dsBm.bmWidth, c.width) << c.name;
    EXPECT_EQ(dib.dsBm.bmHeight, c.height) << c.name;
    EXPECT_EQ(dib.dsBm.bmBitsPixel, c.bits) << c.name;
    DeleteObject(h);
  }
}

// ImageList_Add with the two strips, then each image drawn onto white: the
// masked part keeps the white ground, the figure shows its own colours.
TEST(Resources, ListImagesDrawThroughTheirMasksInAnImageList) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 0);
  ASSERT_NE(list, nullptr);
  HBITMAP images = LoadBitmapW(self(), MAKEINTRESOURCEW(IDB_LISTIMAGES));
  HBITMAP mask = LoadBitmapW(self(), MAKEINTRESOURCEW(IDB_LISTMASK));
  ASSERT_NE(images, nullptr);
  ASSERT_NE(mask, nullptr);
  BITMAP m{};
  GetObjectW(mask, sizeof m, &m);
  EXPECT_EQ(m.bmBitsPixel, 1) << "the mask loads as a monochrome bitmap";
  // The 64-pixel strips are cut into 16-pixel images, 64 / 16 = 4. The result is the index of the
  // first one, or -1 on failure.
  ASSERT_EQ(ImageList_Add(list, images, mask), 0);
  ASSERT_EQ(ImageList_GetImageCount(list), 4);

  const auto strip = quorvex_test::read_bmp(fixture("listimages.bmp"));
  const auto bits = quorvex_test::read_bmp(fixture("listmask.bmp"));

  BITMAPINFO info{};
  // Height -16 makes the rows top-down, so pixel (x, y) is at y * 16 + x, matching the row order
  // of Dib.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  ASSERT_NE(target, nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  for (int i = 0; i < 4; ++i) {
    std::fill_n(static_cast<std::uint32_t*>(pixels), 16 * 16, 0x00FFFFFFu);
    ASSERT_TRUE(ImageList_Draw(list, i, dc, 0, 0, ILD_NORMAL));
    // GDI may batch its drawing, so it must be flushed before the pixels are read straight from
    // memory.
    GdiFlush();
    int differ = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t got = static_cast<std::uint32_t*>(pixels)[y * 16 + x] & 0xFFFFFF;
        // Image i starts at column i * 16 of the strip: for i = 2, x = 3, y = 5 that is column 35
        // and mask entry 5 * 64 + 35 = 355. A mask index of 1 means the white ground must remain.
        const auto c = strip.at(i * 16 + x, y);
        const std::uint32_t want =
            bits.index[y * 64 + i * 16 + x] ? 0xFFFFFFu : (c.r << 16 | c.g << 8 | c.b);
        if (got != want) ++differ;
      }
    EXPECT_EQ(differ, 0) << "image " << i << " drawn on white";
  }
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ImageList_Destroy(list);
  // The image list holds its own copies, so the two source bitmaps are still the test's to delete.
  DeleteObject(images);
  DeleteObject(mask);
}

TEST(Resources, ProgramIconIsTheExecutablesFirstIcon) {
  HICON icon = static_cast<HICON>(LoadImageW(self(), MAKEINTRESOURCEW(IDI_QUORVEX), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  BITMAP colour{};
  GetObjectW(ii.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  DestroyIcon(icon);

  // What Explorer shows for the file: icon index 0 of the executable.
  wchar_t exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  HICON large = nullptr;
  // Index -1 with no arrays asks for the number of icons and extracts none.
  EXPECT_EQ(ExtractIconExW(exe, -1, nullptr, nullptr, 0), 1u) << "one icon in the executable";
  ASSERT_EQ(ExtractIconExW(exe, 0, &large, nullptr, 1), 1u);
  ASSERT_NE(large, nullptr);
  DestroyIcon(large);
}

}  // namespace
