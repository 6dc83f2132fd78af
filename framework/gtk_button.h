// GtkButton: a push button with a click callback, armed by a press of button 1
// and activated by the release inside it, or by Return or space once focused
// (a press focuses it without a ring: shows_focus).
#pragma once

#include <functional>
#include <string>

#include "gtk_widget.h"

struct GtkButton : TmWidget {
  GtkButton() {
    name = "GtkButton";
    text = "Button";
  }

  bool pressed = false;      // armed by a press inside, cleared by the release
  bool inner_frame = false;  // a 1-pixel rectangle just inside the face
  Srgb disabled_fg{140, 140, 140};
  std::function<void()> on_click;

  // Return or space while focused and sensitive; the text is not used.
  bool on_key(unsigned long keysym, const char* text);
  bool on_button_press(int x, int y, unsigned button);
  bool on_button_release(int x, int y, unsigned button);
  void draw();

 private:
  void activate();
};

// A button on the fixed button row (y 94 .. 128) from x to x + width.
GtkButton* make_button(const std::string& label, int x, int width);
