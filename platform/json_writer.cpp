#include "platform/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace platform {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

void Write(std::string& out, const nlohmann::json& v) {
    using value_t = nlohmann::json::value_t;
    switch (v.type()) {
        case value_t::null:
        case value_t::discarded:
        case value_t::binary:
            out += "null";
            break;
        case value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case value_t::number_integer:
            out += std::to_string(v.get<nlohmann::json::number_integer_t>());
            break;
        case value_t::number_unsigned:
            out += std::to_string(v.get<nlohmann::json::number_unsigned_t>());
            break;
        case value_t::number_float:
            out += FormatJsonFloat(v.get<double>());
            break;
        case value_t::string:
            AppendJsonString(out, v.get_ref<const std::string&>());
            break;
        case value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out.push_back(',');
                first = false;
                Write(out, item);
            }
            out.push_back(']');
            break;
        }
        case value_t::object: {
            // The library's map already orders keys, but by its comparator;
            // order by bytes explicitly so the form never depends on it.
            std::vector<std::pair<const std::string*, const nlohmann::json*>> items;
            items.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it)
                items.emplace_back(&it.key(), &it.value());
            std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                return std::string_view(*a.first) < std::string_view(*b.first);
            });
            out.push_back('{');
            bool first = true;
            for (const auto& [key, value] : items) {
                if (!first) out.push_back(',');
                first = false;
                AppendJsonString(out, *key);
                out.push_back(':');
                Write(out, *value);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

// to_chars formats as printf would in the "C" locale, whatever locale the
// process has set: a host with a comma-decimal locale must not make the files
// unreadable.
std::string FormatJsonFloat(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc()) return "null";
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string FormatFixed(double value, int decimals) {
    char buf[400];  // the largest double has 309 integral digits
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

size_t Utf8PrefixLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t n = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

void AppendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        // Characters that need nothing go out in one run.
        size_t plain = i;
        while (plain < text.size()) {
            unsigned char p = static_cast<unsigned char>(text[plain]);
            if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(text.data() + i, plain - i);
            i = plain;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t len = Utf8SequenceLength(text, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";  // U+FFFD for each byte that starts no valid sequence
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

std::string QuoteJsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendJsonString(out, text);
    return out;
}

std::string WriteCompactJson(const nlohmann::json& value) {
    std::string out;
    out.reserve(256);
    Write(out, value);
    return out;
}

}  // namespace platform
