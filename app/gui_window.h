// gui_window.h: the window's state, in one room: its widgets and their
// layout, which widget has the focus, the texts they show, and draw_all, the
// one full redraw. The set-up (gui_main.cpp) makes them once; the events, the
// actions and live mode read and change them through here.
#pragma once

#include <string>

#include "gtk_widget.h"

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

// Focus, owned here and nowhere else: the entry keys go to first. Only it
// shows a focus ring and a caret; it acts on keys once a press has given it
// has_focus. Read it here; change it through the functions below.
extern GtkEntry* const& g_focused_entry;
// A press at (x, y), whatever the button: keys follow it into an entry's band.
void focus_follow_press(int x, int y);
// Tab and Shift+Tab, when no widget took them: keys and focus to the other
// entry. False for any other key.
bool focus_next_entry(KeySym keysym);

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
