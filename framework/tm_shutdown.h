// tm_shutdown.h: what must still happen when the program is ended from
// inside a writer or a handler rather than by returning (a log's "shutdown"
// row), and the end through a signal's default action that shells expect.
#pragma once

// Adds an action to run at such an end. Actions may run more than once (each
// must do nothing the second time) and on any thread; the latest added runs
// first, as exit handlers do.
void tm_at_shutdown(void (*action)());

// Runs every action added so far.
void tm_run_shutdown_actions();

// Runs the actions, then ends the process through `sig` with its default
// action, so the exit status says it was that signal (128 + sig in a shell).
[[noreturn]] void tm_end_by_signal(int sig);
