// gui_window.h: the window's state, in one room: its widgets and their
// layout, which widget has the focus, the texts they show, and draw_all, the
// one full redraw. The set-up (gui_main.cpp) makes them once; the events, the
// actions and live mode read and change them through here.
#pragma once

#include <string>

#include "gtk_widget.h"

// The fixed layout's extent: the window's default size, the smallest one it
// asks a window manager for.
constexpr int kLayoutWidth = 760, kLayoutHeight = 560;

struct GtkButton;
struct GtkEntry;
struct GtkLabel;
struct GtkTextView;

// The widgets, made by make_widgets once g_display, g_window, g_gc
// (gtk_widget.h) and g_styles are set.
extern GtkLabel* g_interval_label;
extern GtkLabel* g_frames_label;
extern GtkEntry* g_interval_entry;
extern GtkEntry* g_frames_entry;
extern GtkButton* g_draw_button;
extern GtkButton* g_selftest_button;
extern GtkButton* g_mock_button;
extern GtkLabel* g_status_label;
extern GtkLabel* g_summary_label;
extern GtkTextView* g_view;

// "default" (the theme's colours, or grey without one) and "dark", with
// "default" as the current style.
void register_styles(SStyle_Manager& styles, const TmTheme* theme);
// The widgets of the fixed layout, in its order; keys go to the interval entry.
void make_widgets();

// Focus, owned here and nowhere else: one of the two entries, the three
// buttons and the view owns it, and only the owner may have has_focus, so it
// alone shows a ring (and a caret) and acts on keys. At start the interval
// entry owns it without has_focus: keys do nothing until a click or Tab.
// The owner when it is an entry, else null: keys go to it first.
extern GtkEntry* const& g_focused_entry;
// A press at (x, y), whatever the button: one in an entry's band makes that
// entry the owner (with has_focus only when its own press gives it). True
// when a ring went away with it.
bool focus_follow_press(int x, int y);
// After `widget` took a press: when the press gave it has_focus, it owns the focus.
void focus_take_press(TmWidget* widget);
// Tab and Shift+Tab, when no widget took them: the focus, shown, to the next
// (previous) of the entries, the buttons and the view. False for other keys.
bool focus_cycle(KeySym keysym);

// A label's text (its selection cleared); the view's text, cut to its
// max_length, with caret and scroll back at the start; the summary line for
// a text (its last line with content).
void set_label_text(GtkLabel* label, const std::string& text);
void set_view_text(std::string text);
void set_summary(const std::string& s);

// Repaints the whole window and keeps the retained copy of it.
void draw_all();
// What draw_all paints over the view right after drawing it, before the
// summary line (live mode's grid); null for nothing.
void set_view_overlay(void (*overlay)());
