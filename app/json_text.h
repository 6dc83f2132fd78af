// The pieces of JSON text the sample stream is written with, by hand: strings
// escaped in one place, and numbers with a fixed number of decimals.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string literal: the quote, the backslash and every control
// byte escaped, valid UTF-8 kept as it is, each byte of an invalid sequence
// written as U+FFFD (a JSON text must be Unicode).
void json_append_string(std::string& out, std::string_view text);

// `"key":` for one of the program's own keys: plain ASCII letters, digits
// and underscores, which need no escape.
void json_append_key(std::string& out, std::string_view key);

// `value` with exactly `decimals` decimals (at most 100; never "-0.00"),
// rounded as printf rounds the exact value; null when it is not finite, for
// JSON has no NaN or infinity.
void json_append_fixed(std::string& out, double value, int decimals);

// A whole number of hundredths with exactly two decimals ("-" before a
// negative one): 1429 is "14.29".
void json_append_hundredths(std::string& out, long long hundredths);
