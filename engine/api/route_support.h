// The common handler pattern of the API routes, as helpers for handlers.
//
// A route that reads a request object runs its body through RunRequestRoute:
// the request is parsed, the body tests its keys (HasKey) and reads its values
// (ReadFloat, ReadInt), applies the change and sends its success event; a
// BadParameter outcome becomes {"error_code":2} and an exception of the JSON
// library {"error_code":6}, each with the route's error event where the route
// has one. Numbers that would not fit their target (non-finite, outside float
// or int) are bad parameters: saved, they would come back as null and lose
// the user's settings at the next start.
//
// Thread rules: pure helpers; RunRequestRoute runs on the caller's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "api/api_router.h"

namespace tarmin {

class KeyboardManager;

inline constexpr const char kInvalidJsonMessage[] = "[Error] Invalid JSON message";

// Deepest nesting of arrays and objects a request may have. No route reads
// more than two levels; a deeper request is invalid JSON (code 6) for every
// route, found while it is parsed, so no handler holds a deep document.
inline constexpr std::size_t kMaxRequestDepth = 256;

// Parses the whole text as one JSON value, stopping as soon as it nests past
// kMaxRequestDepth. False for text that is not JSON or nests too deep; out
// then holds nothing a caller may use.
bool ParseRequest(const char* text, nlohmann::json* out);

// Whether text nests past kMaxRequestDepth before it ends or stops being
// JSON, without building a document: the test for routes that read no
// request, to which any other text is acceptable.
bool NestsTooDeep(const char* text);

// The reply's form: compact, keys sorted by bytes, floats with 15 digits.
std::string SerializeReply(const nlohmann::json& reply);
// {"error_code":code}
std::string CodeReply(ApiErrorCode code);

enum class JsonKind { Boolean, Number, String, Array };

// The key test: request is an object holding key with a value of that kind
// (Number takes integers, unsigned integers and floats; not booleans).
bool HasKey(const nlohmann::json& request, const char* key, JsonKind kind);

// Conversions of a number or boolean (true is 1). A value of another kind
// raises the JSON library's type error (the route's code 6); false when the
// value does not fit the target (code 2).
bool ReadFloat(const nlohmann::json& value, float* out);
bool ReadInt(const nlohmann::json& value, int* out);  // a fraction is truncated toward zero

enum class RouteOutcome {
    Ok,
    BadParameter,       // code 2 with the route's error event
    BadParameterQuiet,  // code 2 without an event
    SaveFailed,         // code 7: applied, but its file was not written
};

// The error paths of one route.
struct RouteErrors {
    const char* eventName;      // evname of the route's "API_Error" events
    bool eventOnBadParameter;   // code 2 sends the event
    bool eventOnInvalidJson;    // code 6 sends the event
    bool messageOnInvalidJson;  // code 6 adds "message": kInvalidJsonMessage
};

// The body of a route: tests and reads every value before it changes
// anything, may add keys to reply, and sends its own success event.
using RouteBody = std::function<RouteOutcome(const nlohmann::json& request,
                                             KeyboardManager& manager, nlohmann::json& reply)>;

// The common pattern around body, with the engine's current keyboard manager
// (absent: the dispatcher's code 3 reply). Never throws.
std::string RunRequestRoute(ApiCall* call, const char* request, const RouteErrors& errors,
                            const RouteBody& body);

}  // namespace tarmin
