// The pieces of JSON text the sample stream is written with, by hand: strings
// escaped in one place, and numbers with a fixed number of decimals.
#pragma once

#include <string>

// `text` as a JSON string literal: the quote, the backslash and every control
// byte escaped, valid UTF-8 kept as it is, each byte of an invalid sequence
// written as U+FFFD (a JSON text must be Unicode).
void json_append_string(std::string& out, const std::string& text);

// `"key":`, escaped as every string is.
void json_append_key(std::string& out, const std::string& key);

// `value` with exactly `decimals` decimals (never "-0.00"); null when it is
// not finite, for JSON has no NaN or infinity.
void json_append_fixed(std::string& out, double value, int decimals);
