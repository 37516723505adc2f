/*
 * Turns request text into JSON and route outcomes into reply text. RunRequestRoute drives the
 * rest: it fetches the keyboard manager, has ParseRequest build a depth-bounded document, runs the
 * route's body and maps its outcome, or an exception of the JSON library, to a code and an
 * optional error event. Bodies use the key test and the two number readers to sort bad values into
 * code 2 or code 6. No state is kept between calls.
 */
#include "api/route_support.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "keyboard/keyboard_manager.h"
#include "platform/json_writer.h"

namespace tarmin {

std::string SerializeReply(const nlohmann::json& reply) {
    return platform::WriteCompactJson(reply);
}

std::string CodeReply(ApiErrorCode code) {
    return "{\"error_code\":" + std::to_string(static_cast<int>(code)) + "}";
}

bool HasKey(const nlohmann::json& request, const char* key, JsonKind kind) {
    // A request such as [true] or a bare true counts as lacking the key, so its route can answer
    // code 2 without an exception.
    if (!request.is_object()) return false;
    auto it = request.find(key);
    if (it == request.end()) return false;
    switch (kind) {
        case JsonKind::Boolean:
            return it->is_boolean();
        case JsonKind::Number:
            return it->is_number();
        case JsonKind::String:
            return it->is_string();
        case JsonKind::Array:
            return it->is_array();
    }
    return false;
}

namespace {

using nlohmann::json;

// The library's document builder, refusing to open a level past the bound:
// a false return ends the parse at once.
class BoundedDocumentParser : public nlohmann::detail::json_sax_dom_parser<json> {
    using Base = nlohmann::detail::json_sax_dom_parser<json>;

  public:
    // The false turns off the base class's exceptions for malformed text; the parse then just
    // returns false.
    explicit BoundedDocumentParser(json& root) : Base(root, false) {}

    // These hide the base's methods rather than override them; the bound holds because sax_parse
    // calls through the handler's own type. Level 256 still opens, level 257 ends the parse.
    bool start_object(std::size_t n) { return Open() && Base::start_object(n); }
    bool start_array(std::size_t n) { return Open() && Base::start_array(n); }
    bool end_object() { return Close() && Base::end_object(); }
    bool end_array() { return Close() && Base::end_array(); }

  private:
    bool Open() { return ++depth_ <= kMaxRequestDepth; }
    bool Close() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

// Counts levels only; stops at the first error or past the bound.
struct DepthProbe {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool key(json::string_t&) { return true; }
    bool start_object(std::size_t) { return Open(); }
    bool start_array(std::size_t) { return Open(); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // Malformed text ends the walk with tooDeep still false, so only depth is reported.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool Open() {
        tooDeep = ++depth > kMaxRequestDepth;
        return !tooDeep;
    }
    bool Close() {
        --depth;
        return true;
    }
    std::size_t depth = 0;
    bool tooDeep = false;
};

// A number or boolean as a double; the library's type error for other kinds.
double NumberOrBoolean(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    return value.get<double>();
}

}  // namespace

bool ReadFloat(const nlohmann::json& value, float* out) {
    double d = NumberOrBoolean(value);
    // Tested while still a double, since converting a value outside float's range is undefined:
    // 1e39 is refused here and *out stays untouched.
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
    *out = static_cast<float>(d);
    return true;
}

bool ReadInt(const nlohmann::json& value, int* out) {
    // Read first for its type check: a string or null raises here, before any branch below.
    double d = NumberOrBoolean(value);
    // Integers exactly (a double would round the largest ones).
    if (value.is_number_unsigned()) {
        auto u = value.get<nlohmann::json::number_unsigned_t>();
        if (u > static_cast<nlohmann::json::number_unsigned_t>(INT_MAX)) return false;
        *out = static_cast<int>(u);
        return true;
    }
    // The library counts unsigned values as integers too, so they must be handled above: read as
    // signed, 18446744073709551615 would turn into -1 and pass the range test.
    if (value.is_number_integer()) {
        auto i = value.get<nlohmann::json::number_integer_t>();
        if (i < INT_MIN || i > INT_MAX) return false;
        *out = static_cast<int>(i);
        return true;
    }
    if (!std::isfinite(d)) return false;
    // Truncating before the range test lets 2147483647.5 through as 2147483647, while 2147483648.0
    // is refused.
    d = std::trunc(d);
    if (d < INT_MIN || d > INT_MAX) return false;
    *out = static_cast<int>(d);
    return true;
}

bool ParseRequest(const char* text, json* out) {
    BoundedDocumentParser parser(*out);
    return json::sax_parse(text, &parser);
}

bool NestsTooDeep(const char* text) {
    DepthProbe probe;
    json::sax_parse(text, &probe);
    return probe.tooDeep;
}

std::string RunRequestRoute(ApiCall* call, const char* request, const RouteErrors& errors,
                            const RouteBody& body) {
    // The local shared pointer keeps this manager alive until the body is done, even if the engine
    // swaps in another one meanwhile.
    std::shared_ptr<KeyboardManager> manager = call->keyboardManager();
    if (!manager) return call->NoKeyboardManagerReply();
    nlohmann::json reply;
    try {
        nlohmann::json parsed;
        // Text that is not JSON, or nests too deep, takes the code 6 path.
        if (ParseRequest(request, &parsed)) {
            switch (body(parsed, *manager, reply)) {
                case RouteOutcome::Ok:
                    // A body that added no keys leaves reply null and gets the bare code.
                    if (reply.is_null()) return CodeReply(ApiErrorCode::Ok);
                    reply["error_code"] = static_cast<int>(ApiErrorCode::Ok);
                    return SerializeReply(reply);
                case RouteOutcome::BadParameter:
                    if (errors.eventOnBadParameter)
                        call->SendEvent("API_Error", errors.eventName, "2");
                    return CodeReply(ApiErrorCode::BadParameter);
                case RouteOutcome::BadParameterQuiet:
                    return CodeReply(ApiErrorCode::BadParameter);
                case RouteOutcome::SaveFailed:
                    return CodeReply(ApiErrorCode::SaveFailed);
            }
        }
    } catch (const nlohmann::detail::exception&) {
    }
    // Reached when the parse returns false and when a JSON exception was caught, such as ReadFloat
    // meeting a string.
    nlohmann::json failed;
    failed["error_code"] = static_cast<int>(ApiErrorCode::InvalidJson);
    if (errors.messageOnInvalidJson) failed["message"] = kInvalidJsonMessage;
    std::string text = SerializeReply(failed);
    if (errors.eventOnInvalidJson) call->SendEvent("API_Error", errors.eventName, "6");
    return text;
}

}  // namespace tarmin
