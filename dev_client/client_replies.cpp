#include "dev_client/client_replies.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/trace.h"

namespace dev_client {

const std::map<std::string, HandsRepresentationMode, std::less<>> ClientHandsModeTable = {
    {"ghost", HANDS_REPRESENTATION_GHOST},
    {"seethru", HANDS_REPRESENTATION_SEETHRU},
    {"blue", HANDS_REPRESENTATION_BLUE},
};

const std::map<int32_t, int32_t> ServerErrorTable = {{0, 0}, {1, 1}, {2, 2},
                                                     {3, 3}, {6, 4}, {7, 5}};

namespace {

using nlohmann::json;

// A reply that lacks a member the reader needs, or has one of the wrong kind.
struct UnreadableReply {};

const json& Member(const json& object, const char* key) {
    if (!object.is_object()) throw UnreadableReply{};
    auto it = object.find(key);
    if (it == object.end()) throw UnreadableReply{};
    return *it;
}

bool ReadBool(const json& value) {
    if (!value.is_boolean()) throw UnreadableReply{};
    return value.get<bool>();
}

const std::string& ReadString(const json& value) {
    if (!value.is_string()) throw UnreadableReply{};
    return value.get_ref<const std::string&>();
}

// Any JSON number that is a whole value of 32 bits; a fraction or a value out
// of range is refused rather than truncated or wrapped.
int32_t ReadInt32(const json& value) {
    constexpr auto kMin = std::numeric_limits<int32_t>::min();
    constexpr auto kMax = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        auto v = value.get<json::number_unsigned_t>();
        if (v > static_cast<json::number_unsigned_t>(kMax)) throw UnreadableReply{};
        return static_cast<int32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<json::number_integer_t>();
        if (v < kMin || v > kMax) throw UnreadableReply{};
        return static_cast<int32_t>(v);
    }
    if (value.is_number_float()) {
        double v = value.get<double>();
        if (!(v >= kMin && v <= kMax) || std::trunc(v) != v) throw UnreadableReply{};
        return static_cast<int32_t>(v);
    }
    throw UnreadableReply{};
}

void ReportUnreadable() {
    platform::Trace("Error: server response could not be read.\n");
}

// What one kind of export returns for each reply class; classes 1, 3 and 5
// (an error on the server) and codes without a class give the fallback, as
// does an unreadable reply.
struct ReplyResults {
    int32_t done;
    int32_t rejected;     // class 2: a parameter missing or invalid
    int32_t invalidJson;  // class 4: the server could not read the request
    int32_t fallback;
};

constexpr ReplyResults kSessionResults{0, 3, 1, 3};
constexpr ReplyResults kVisibilityResults{0, 4, 4, 3};
constexpr ReplyResults kHandsSettingResults{0, 5, 5, 4};
constexpr ReplyResults kStatusResults{0, 5, 5, 3};

template <typename OnDone>
int32_t ReadReply(std::string_view text, const ReplyResults& results, OnDone onDone) {
    try {
        const json reply = json::parse(text.begin(), text.end());
        auto entry = ServerErrorTable.find(ReadInt32(Member(reply, "error_code")));
        if (entry == ServerErrorTable.end()) return results.fallback;
        switch (entry->second) {
            case 0:
                onDone(reply);
                return results.done;
            case 2:
                return results.rejected;
            case 4:
                return results.invalidJson;
            default:
                return results.fallback;
        }
    } catch (const UnreadableReply&) {
    } catch (const json::exception&) {
    }
    ReportUnreadable();
    return results.fallback;
}

}  // namespace

int32_t ReadSessionReply(std::string_view reply) {
    return ReadReply(reply, kSessionResults, [](const json&) {});
}

int32_t ReadVisibilityReply(std::string_view reply) {
    return ReadReply(reply, kVisibilityResults, [](const json&) {});
}

int32_t ReadHandsSettingReply(std::string_view reply) {
    return ReadReply(reply, kHandsSettingResults, [](const json&) {});
}

int32_t ReadKeyboardStatusReply(std::string_view reply, KeyboardStatus& status) {
    return ReadReply(reply, kStatusResults, [&](const json& r) {
        const json& s = Member(r, "status");
        status.visible = ReadBool(Member(s, "visible"));
        status.paired_tracker_id = ReadString(Member(s, "paired_tracker_id"));
    });
}

int32_t ReadHandsStatusReply(std::string_view reply, HandsStatus& status) {
    return ReadReply(reply, kStatusResults, [&](const json& r) {
        const json& s = Member(r, "status");
        status.visible = ReadBool(Member(s, "visible"));
        // The engine's number of its current mode: only a position in its
        // own list of the modes, which it orders differently from ours.
        const int32_t position = ReadInt32(Member(s, "hands_representation"));
        const json& modes = Member(s, "modes_params");
        if (!modes.is_array() || position < 0 || static_cast<size_t>(position) >= modes.size())
            throw UnreadableReply{};
        const json& entry = modes[static_cast<size_t>(position)];
        auto mode = ClientHandsModeTable.find(ReadString(Member(entry, "name")));
        status.mode =
            mode == ClientHandsModeTable.end() ? HANDS_REPRESENTATION_GHOST : mode->second;
        const json& color = Member(entry, "color");
        if (!color.is_array() || color.size() < 3) throw UnreadableReply{};
        // Taken as reported: a colour loaded from a hand-edited settings file
        // may lie outside 0..255, and the status is still the status.
        for (size_t i = 0; i < 3; ++i) status.color[i] = ReadInt32(color[i]);
    });
}

}  // namespace dev_client
