// console_log.h: the console CSV log, kept by a TmCsvLogger of its own: the
// window log's columns and "load1" (so a file of one mode is refused by the
// other), one "sample" row per run that asks for it, the "shutdown" row at
// exit, and the console's messages for what goes wrong.
#pragma once

#include <string>

#include "result.h"

// "timestamp,app,event", the window log's columns and "load1".
std::string console_log_header();

// Opens `path` as the console log, or keeps it when it is open already, and
// writes a "sample" row. False with the message in `result`: code 2 when the
// file has another header or cannot be opened, 1 when a row could not be
// written. Another log open before gets its "shutdown" row and is closed.
bool console_log_sample(const std::string& path, Result& result);

// The path of the open console log; "" when none is open.
std::string console_log_path();

// Writes the "shutdown" row and closes the console log; again: nothing.
void console_logic_log_close();

// The message of the first row of the console log that could not be written,
// handed out once (a run reports it at once, the end of the run reports a
// failed shutdown row); "" when there is nothing to report.
std::string console_logic_log_take_error();
