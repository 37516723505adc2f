/*
 * Converts the user settings between their fields and one line of JSON, and keeps the current
 * values behind a mutex. The parser reads the keys in a fixed order and stores each value as soon
 * as it is valid; the first bad one throws, and the exception is turned into a result code and an
 * error text before it can leave the parser. Load fetches the text from the ResourceContext and
 * parses it into the shared fields under the lock. Reading methods return copies, so writing the
 * JSON needs no lock.
 */
#include "config/user_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/json_number.h"
#include "config/resource_context.h"
#include "platform/json_writer.h"

namespace tarmin {
namespace {

using nlohmann::json;

// Holds only the reason. The name of the key is added where it is caught, so the small readers
// below need not know which key they are reading.
struct Invalid : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown for a key that is missing; any other Invalid is about its value.
constexpr const char* kMissing = "missing";

// The result refers into "object" and is valid only as long as that document lives. The type is
// checked first, so a document such as [] or null ends as Invalid.
const json& Required(const json& object, const char* key) {
    if (!object.is_object()) throw Invalid("its object is not an object");
    auto it = object.find(key);
    if (it == object.end()) throw Invalid(kMissing);
    return *it;
}

// "why" is a std::string, so the comparison is by characters and works on the text from what().
// Results look like: "video_tz" is missing, or: "kbd_rz" is not a number.
std::string Described(const std::string& key, const std::string& why) {
    return why == kMissing ? key + " is missing" : key + " is " + why;
}

bool ReadBool(const json& v) {
    if (!v.is_boolean()) throw Invalid("not a boolean");
    return v.get<bool>();
}

// A number of any kind, a fraction truncated toward zero; booleans refused.
int ReadInt(const json& v) {
    int n = 0;
    if (!JsonNumberToInt(v, &n)) throw Invalid("not a number that fits an int");
    return n;
}

// Halfway between the largest float and the next power of two: every value
// below it rounds to a finite float. The writer's 15 digits put the largest
// float itself a little above it, so the file's own text must still be read.
constexpr double kFloatRoundingLimit = 0x1.ffffffp+127;

float ToFloat(double d) {
    // Written as a negated "less than" so that NaN, for which each comparison is false, is refused
    // too.
    if (!(std::fabs(d) < kFloatRoundingLimit)) throw Invalid("out of range");
    // Values between the largest float and the limit are pulled back before the cast, as
    // converting a double outside the float range is undefined. The writer's 3.40282346638529e+38
    // becomes the largest float again.
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(d, -kMax, kMax));
}

float ReadNumberAsFloat(const json& v) {
    // Integers count as numbers, so 3 is read as 3.0f; booleans, strings and null are refused.
    if (!v.is_number()) throw Invalid("not a number");
    return ToFloat(v.get<double>());
}

// A single value also takes true and false as 1 and 0.
float ReadFloat(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0f : 0.0f;
    return ReadNumberAsFloat(v);
}

// Elements 0..2 must be numbers; further ones are ignored. The target is
// written only once all three are read.
void ReadTriple(const json& v, float (&target)[3]) {
    if (!v.is_array() || v.size() < 3) throw Invalid("not an array of three");
    float values[3];
    for (int i = 0; i < 3; ++i) values[i] = ReadNumberAsFloat(v[i]);
    for (int i = 0; i < 3; ++i) target[i] = values[i];
}

json Triple(const float (&v)[3]) {
    return json::array(
        {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])});
}

json Float(float f) {
    return static_cast<double>(f);
}

}  // namespace

// On kUserSettingsInvalid the fields read before the bad key keep their new values and the rest
// keep their old ones, so the order of the reads below decides what a damaged file changes.
// Unknown keys are ignored. "error" may be null and is set only for kUserSettingsInvalid.
int ParseUserSettingsText(const std::string& text, UserSettingsFields* f, std::string* error) {
    if (text.empty()) return kUserSettingsNoText;
    std::string key;  // the one being read, as the error names it
    try {
        json doc = json::parse(text);
        // The key is noted before the lookup, so that the error names it even when it is missing.
        const auto at = [&](const char* name) -> const json& {
            key = std::string("\"") + name + "\"";
            return Required(doc, name);
        };
        const auto inOverlay = [&](const json& overlay, const char* name) -> const json& {
            key = std::string("\"") + name + "\" in \"overlay\"";
            return Required(overlay, name);
        };
        f->show_keyboard = ReadBool(at("show_keyboard"));
        f->show_hands_feedback = ReadBool(at("show_hands_feedback"));
        f->hands_rendering_mode = ReadInt(at("hands_rendering_mode"));
        f->hands_opacity_level = ReadFloat(at("hands_opacity_level"));
        ReadTriple(at("hands_color"), f->hands_color);
        f->hands_segmentation_threshold = ReadFloat(at("hands_segmentation_threshold"));
        f->ghost_hands_opacity_level = ReadFloat(at("ghost_hands_opacity_level"));
        ReadTriple(at("ghost_hands_color"), f->ghost_hands_color);
        f->ghost_hands_segmentation_threshold = ReadFloat(at("ghost_hands_segmentation_threshold"));
        f->blue_hands_opacity_level = ReadFloat(at("blue_hands_opacity_level"));
        ReadTriple(at("blue_hands_color"), f->blue_hands_color);
        f->blue_hands_segmentation_threshold = ReadFloat(at("blue_hands_segmentation_threshold"));
        f->seethru_hands_opacity_level = ReadFloat(at("seethru_hands_opacity_level"));
        ReadTriple(at("seethru_hands_color"), f->seethru_hands_color);
        f->seethru_hands_segmentation_threshold =
            ReadFloat(at("seethru_hands_segmentation_threshold"));
        f->video_tx = ReadFloat(at("video_tx"));
        f->video_ty = ReadFloat(at("video_ty"));
        f->video_tz = ReadFloat(at("video_tz"));
        f->kbd_rx = ReadFloat(at("kbd_rx"));
        f->kbd_ry = ReadFloat(at("kbd_ry"));
        f->kbd_rz = ReadFloat(at("kbd_rz"));
        // Refers into "doc" without a copy. Whether it is an object is checked by Required at the
        // first inOverlay call, so "overlay":5 fails before any overlay field is stored.
        const json& overlay = at("overlay");
        OverlayParams& o = f->overlay;
        o.posMode = ReadInt(inOverlay(overlay, "posMode"));
        ReadTriple(inOverlay(overlay, "pos"), o.pos);
        ReadTriple(inOverlay(overlay, "rot"), o.rot);
        o.width = ReadFloat(inOverlay(overlay, "width"));
        o.pixelSize = ReadFloat(inOverlay(overlay, "pixelSize"));
        o.secondsToPhotons = ReadFloat(inOverlay(overlay, "secondsToPhotons"));
    } catch (const Invalid& e) {
        if (error) *error = Described(key, e.what());
        return kUserSettingsInvalid;
    } catch (const json::exception& e) {
        // An empty key means that no lookup had started, so the exception came from json::parse
        // itself.
        if (error) *error = key.empty() ? std::string("not valid JSON: ") + e.what()
                                        : Described(key, e.what());
        return kUserSettingsInvalid;
    }
    return kUserSettingsLoaded;
}

// The json type keeps its keys sorted, so the order of the entries here does not decide their
// order in the text. A key that the parser requires must be written here too, or the program's own
// file would be refused at the next load.
std::string UserSettingsToJson(const UserSettingsFields& f) {
    const OverlayParams& o = f.overlay;
    json overlay = {{"pixelSize", Float(o.pixelSize)},
                    {"pos", Triple(o.pos)},
                    {"posMode", o.posMode},
                    {"rot", Triple(o.rot)},
                    {"secondsToPhotons", Float(o.secondsToPhotons)},
                    {"width", Float(o.width)}};
    json doc = {
        {"blue_hands_color", Triple(f.blue_hands_color)},
        {"blue_hands_opacity_level", Float(f.blue_hands_opacity_level)},
        {"blue_hands_segmentation_threshold", Float(f.blue_hands_segmentation_threshold)},
        {"ghost_hands_color", Triple(f.ghost_hands_color)},
        {"ghost_hands_opacity_level", Float(f.ghost_hands_opacity_level)},
        {"ghost_hands_segmentation_threshold", Float(f.ghost_hands_segmentation_threshold)},
        {"hands_color", Triple(f.hands_color)},
        {"hands_opacity_level", Float(f.hands_opacity_level)},
        {"hands_rendering_mode", f.hands_rendering_mode},
        {"hands_segmentation_threshold", Float(f.hands_segmentation_threshold)},
        {"kbd_rx", Float(f.kbd_rx)},
        {"kbd_ry", Float(f.kbd_ry)},
        {"kbd_rz", Float(f.kbd_rz)},
        {"overlay", overlay},
        {"seethru_hands_color", Triple(f.seethru_hands_color)},
        {"seethru_hands_opacity_level", Float(f.seethru_hands_opacity_level)},
        {"seethru_hands_segmentation_threshold", Float(f.seethru_hands_segmentation_threshold)},
        {"show_hands_feedback", f.show_hands_feedback},
        {"show_keyboard", f.show_keyboard},
        {"video_tx", Float(f.video_tx)},
        {"video_ty", Float(f.video_ty)},
        {"video_tz", Float(f.video_tz)},
    };
    return platform::WriteCompactJson(doc);
}

// The pointer may be null: Load then works with empty text and returns kUserSettingsNoText.
UserSettings::UserSettings(ResourceContext* resources) : resourceContext_(resources) {}

int UserSettings::Load(std::string* error) {
    // The file is read before the lock is taken, so other threads do not wait for the disk to get
    // their settings.
    std::string text = resourceContext_ ? resourceContext_->ReadUserSettingsText() : std::string();
    int result;
    {
        // Held for the whole parse, because the fields are filled one by one and Get must not copy
        // a half-read set.
        std::lock_guard<std::mutex> lock(mutex_);
        result = ParseUserSettingsText(text, &fields_, error);
    }
    // The parser returns early on empty text without setting an error, so the message is supplied
    // here.
    if (result == kUserSettingsNoText && error) *error = "no settings on its first line";
    // The defaults will be saved in its place: what the user wrote is kept first.
    if (result != kUserSettingsLoaded && resourceContext_) {
        resourceContext_->KeepUserSettingsFileBeforeNextWrite();
    }
    return result;
}

std::string UserSettings::ToJson() const {
    // Get releases the lock when it returns, so the text is built from a private copy.
    return UserSettingsToJson(Get());
}

// Returns a copy, so changing it has no effect on the record. The lock is not recursive: calling
// this while the same thread holds it would hang.
UserSettingsFields UserSettings::Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_;
}

// Takes the lock itself instead of calling Get, and so copies only the overlay part.
OverlayParams UserSettings::GetOverlay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.overlay;
}

}  // namespace tarmin
