#pragma once
// What the flat button and the flat speed button share: their colours, the
// three looks of the face, the glyph beside the caption, and the pointer
// states that decide the look and the click.
#include <windows.h>

#include <string>

#include "ui/controls/window.h"

namespace quorvex::ui {

// The pack's defaults; Color itself is always set by the form.
struct FaceColours {
  COLORREF color = colour(0xEBEAE1);
  COLORREF focused = colour(0xEBEAE1);
  COLORREF down = colour(0xD9D6C5);
  COLORREF border = colour(0xA09683);
  COLORREF highlight = colour(0xFFFFFF);
  COLORREF shadow = colour(0x000000);
};

enum class FaceLook { rest, hover, down };

// A glyph strip of one or more images side by side; the colour of its
// bottom-left pixel is transparent.
struct Glyph {
  HBITMAP bitmap = nullptr;
  int images = 1;
};

void draw_face(HDC dc, const RECT& r, const FaceColours& c, FaceLook look);
// Glyph and caption centred together, the glyph left, 4 pixels between.
void draw_glyph_and_caption(HDC dc, const RECT& r, const Glyph& glyph, const std::wstring& caption,
                            HFONT font, bool pushed);

// Hover and press of one button window. on_message answers the mouse
// messages; it returns true when a click is due (released over the button).
class PointerStates {
 public:
  FaceLook look() const;
  bool on_message(HWND hwnd, UINT msg, LPARAM lp);

 private:
  bool over_ = false;     // the pointer is over the button
  bool pressed_ = false;  // the left button went down on it and is held
};

}  // namespace quorvex::ui
