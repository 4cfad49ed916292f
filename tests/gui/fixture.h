#pragma once
// A fresh main window for each test, shown at its designed place and active,
// with its executable folder in a temporary folder of its own and its shell
// options reaching only an in-memory registry.
#include <gtest/gtest.h>

#include <memory>

#include "core/codepage.h"
#include "core/files.h"
#include "held_writes.h"
#include "tests/support/fake_shell.h"
#include "platform/platform.h"
#include "support.h"
#include "ui/main.h"

namespace quorvex::gui_test {

using test::FakeShell;

// Colours as the screen shows them (0xRRGGBB).
inline constexpr std::uint32_t ground = 0x79B8D0;

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    move_to({2, 2});  // away from the window, so nothing starts hovered
    files = platform::native_files();
    ansi = platform::ansi_code_page();
    home.write("misuc.dat", as_built_settings);
    home.write("filt.dat", "");
    held = std::make_unique<HeldWrites>(*files);
    form = std::make_unique<ui::TForm1>(*held, *ansi, home.ansi("quorvex.exe"), shell);
    form->show();
    SetForegroundWindow(form->hwnd());
    pump_for(100);
  }
  void TearDown() override {
    held->hold_until({});
    form.reset();
    pump_for(20);
  }
  HWND hwnd() const { return form->hwnd(); }
  RECT window_rect() const {
    RECT r;
    GetWindowRect(hwnd(), &r);
    return r;
  }
  // A control's client rectangle within a shot of the whole window.
  RECT part(const ui::Window& control) const { return part_of(hwnd(), control.hwnd()); }

  TempFolder home;
  std::unique_ptr<Files> files;
  std::unique_ptr<HeldWrites> held;  // what the window writes through
  std::unique_ptr<CodePage> ansi;
  FakeShell shell;
  std::unique_ptr<ui::TForm1> form;
};

}  // namespace quorvex::gui_test
