// Compact JSON writer shared by everything the system writes: settings files,
// API replies, log records, analytics lines, the devices text.
//
// The form: no spaces and no line breaks, object keys in ascending byte order,
// floating-point numbers as printf "%.15g" with ".0" after an integral value
// (non-finite ones as null), integers as they are, strings escaped as JSON
// requires with invalid UTF-8 replaced by U+FFFD. The JSON library's own dump
// prints shortest round-trip floats, which is not this form.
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

}  // namespace platform
