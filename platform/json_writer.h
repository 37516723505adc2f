// Compact JSON writer shared by everything the system writes: settings files,
// API replies, log records, analytics lines, the devices text.
//
// The form: no spaces and no line breaks, object keys in ascending byte order,
// floating-point numbers with 15 significant digits as printf "%.15g" gives
// them in the "C" locale, with ".0" after an integral value (non-finite ones
// as null), integers as they are, strings escaped as JSON requires with
// invalid UTF-8 replaced by U+FFFD. No number depends on the process's locale.
// The JSON library's own dump prints shortest round-trip floats, which is not
// this form.
//
// Thread rules: pure functions, callable from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform {

std::string WriteCompactJson(const nlohmann::json& value);

// Appends text as a quoted, escaped JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// text as a quoted, escaped JSON string.
std::string QuoteJsonString(std::string_view text);

// One floating-point number in the files' form ("1.0", "0.600000023841858").
std::string FormatJsonFloat(double value);

// value with a point and exactly decimals digits after it (printf "%.*f" in
// the "C" locale); for numbers inside texts that go into JSON.
std::string FormatFixed(double value, int decimals);

// Length of the longest prefix of text that holds at most maxBytes bytes and
// ends on a UTF-8 character boundary; for cutting names into fixed fields.
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);

}  // namespace platform
