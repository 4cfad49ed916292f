#pragma once
// The flat speed button: the flat button's looks and click, but it never
// takes the focus.
#include "ui/controls/flat_button.h"

namespace quorvex::ui {

class FlatSpeedButton : public FlatButton {
 public:
  FlatSpeedButton() : FlatButton(false) {}
};

}  // namespace quorvex::ui
