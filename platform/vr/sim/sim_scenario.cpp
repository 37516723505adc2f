// Scenario files of the simulated runtime.
//
// {
//   "devices": [{"index": 0, "trackingSystemName": "...", "model": "...", "serial": "...",
//                "renderModel": "...", "cameraFirmware": "...", "properties": {"1000": "..."},
//                "position": [x, y, z], "rotation": [[3], [3], [3]], "velocity": [3],
//                "angularVelocity": [3], "poseValid": true, "connected": true}],
//   "camera": {"width": 612, "height": 460, "frameBufferSize": 0, "framesPerSecond": 30,
//              "hasCameraError": 0, "frameSizeError": 0, "streamError": 0},
//   "errors": {"overlayInitError": 0, "backgroundInitError": 0, "withheldInterfaces": [],
//              "createOverlayError": 0, "overlayHidden": false, "textureError": 0},
//   "snapshot": "overlay.png", "captureImages": false
// }
// Every key is optional; "camera" absent or null means the headset has none.
// A relative "snapshot" is relative to the current directory.
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "platform/files.h"
#include "platform/vr/sim/sim_runtime.h"

namespace platform::vr::sim {
namespace {

using nlohmann::json;

// Thrown by the readers below for a value of the wrong kind or range. ParseScenario catches it
// together with the JSON library's own exceptions and hands on its text, so the readers can return
// plain values and need no error results.
struct BadScenario : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Refuses the first key that is not in allowed and names it together with where it stands. It also
// establishes that the value is an object, which the contains and j["key"] lookups after it rely
// on; indexing a const json with a missing key is undefined, so the readers ask contains first.
void CheckKeys(const json& object, const std::string& where, std::set<std::string> allowed) {
    if (!object.is_object()) throw BadScenario(where + " must be an object");
    for (const auto& item : object.items()) {
        if (!allowed.count(item.key())) {
            throw BadScenario("unknown key \"" + item.key() + "\" in " + where);
        }
    }
}

template <class T>
T Number(const json& value, const std::string& what) {
    if (!value.is_number()) throw BadScenario(what + " must be a number");
    double d = value.get<double>();
    if (!std::isfinite(d)) throw BadScenario(what + " must be finite");
    if constexpr (std::is_integral_v<T>) {
        if (d != std::floor(d) || d < double(std::numeric_limits<T>::min()) ||
            d > double(std::numeric_limits<T>::max())) {
            throw BadScenario(what + " must be an integer in range");
        }
    } else if constexpr (std::is_same_v<T, float>) {
        // Converting a double beyond float's range is undefined, not inf.
        if (std::fabs(d) > double(std::numeric_limits<float>::max())) {
            throw BadScenario(what + " must fit a float");
        }
    }
    return static_cast<T>(d);
}

bool Bool(const json& value, const std::string& what) {
    if (!value.is_boolean()) throw BadScenario(what + " must be true or false");
    return value.get<bool>();
}

std::string String(const json& value, const std::string& what) {
    if (!value.is_string()) throw BadScenario(what + " must be a string");
    return value.get<std::string>();
}

// Exactly three elements. Each goes through Number<float>, so a string or a value such as 1e39
// inside the array refuses the scenario too; the message names the array, not the element.
Vector3 Vec(const json& value, const std::string& what) {
    if (!value.is_array() || value.size() != 3) throw BadScenario(what + " must be 3 numbers");
    Vector3 v{};
    for (int i = 0; i < 3; ++i) v.v[i] = Number<float>(value[i], what);
    return v;
}

// Starts from the defaults of Device (identity pose, valid, connected, at rest) and overwrites
// only what the object names. position is the place in the list and serves the messages only; the
// device's identity is its "index".
Device ReadDevice(const json& j, size_t position) {
    std::string where = "devices[" + std::to_string(position) + "]";
    CheckKeys(j, where,
              {"index", "class", "trackingSystemName", "model", "serial", "renderModel",
               "cameraFirmware", "properties", "position", "rotation", "velocity",
               "angularVelocity", "poseValid", "connected"});
    Device d;
    // Required although Device::index has a default: a forgotten index would otherwise quietly
    // describe device 0, the headset.
    if (!j.contains("index")) throw BadScenario(where + " needs an \"index\"");
    d.index = Number<uint32_t>(j["index"], where + ".index");
    // The message spells out the upper bound, so it must change along with kMaxTrackedDevices.
    if (d.index >= kMaxTrackedDevices) throw BadScenario(where + ".index must be 0 to 15");
    static const std::pair<const char*, int32_t> kNamed[] = {
        {"trackingSystemName", prop::kTrackingSystemName},
        {"model", prop::kModelNumber},
        {"serial", prop::kSerialNumber},
        {"renderModel", prop::kRenderModelName},
        {"cameraFirmware", prop::kCameraFirmwareDescription},
    };
    // The named keys are shorthand for entries of the same map. They are stored before
    // "properties" is read, so a number given there wins: with "serial": "A" and "properties":
    // {"1002": "B"} the serial number becomes B.
    for (const auto& [key, number] : kNamed) {
        if (j.contains(key)) d.properties[number] = String(j[key], where + "." + key);
    }
    if (j.contains("properties")) {
        const json& props = j["properties"];
        if (!props.is_object()) throw BadScenario(where + ".properties must be an object");
        for (const auto& item : props.items()) {
            // Digits only: no sign, blanks or exponent, and within int32.
            const std::string& key = item.key();
            int32_t number = 0;
            auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
            // Each condition catches something the others let through. from_chars accepts a minus
            // sign, so the first character must be a digit ("-5"); it stops quietly at the first
            // other character, so the end must be reached ("1e3" stops at the e); ec reports
            // overflow ("99999999999"). The test for an empty key stands first, before key[0] is
            // looked at.
            if (key.empty() || key[0] < '0' || key[0] > '9' || ec != std::errc() ||
                end != key.data() + key.size()) {
                throw BadScenario(where + ".properties keys must be property numbers");
            }
            d.properties[number] = String(item.value(), where + ".properties");
        }
    }
    if (j.contains("position")) {
        Vector3 p = Vec(j["position"], where + ".position");
        // The translation is the fourth column: [1, 2, 3] sets m[0][3], m[1][3] and m[2][3]. The
        // rotation below fills columns 0 to 2 only, so neither key disturbs the other.
        for (int i = 0; i < 3; ++i) d.pose.m[i][3] = p.v[i];
    }
    if (j.contains("rotation")) {
        const json& rows = j["rotation"];
        if (!rows.is_array() || rows.size() != 3) {
            throw BadScenario(where + ".rotation must be 3 rows of 3 numbers");
        }
        // Row r of the file becomes row r of the matrix, with the numbers taken as given and not
        // normalised.
        for (int r = 0; r < 3; ++r) {
            Vector3 row = Vec(rows[r], where + ".rotation");
            for (int c = 0; c < 3; ++c) d.pose.m[r][c] = row.v[c];
        }
    }
    if (j.contains("velocity")) d.velocity = Vec(j["velocity"], where + ".velocity");
    if (j.contains("angularVelocity")) {
        d.angularVelocity = Vec(j["angularVelocity"], where + ".angularVelocity");
    }
    if (j.contains("poseValid")) d.poseValid = Bool(j["poseValid"], where + ".poseValid");
    if (j.contains("connected")) d.connected = Bool(j["connected"], where + ".connected");
    return d;
}

Camera ReadCamera(const json& j) {
    CheckKeys(j, "camera",
              {"width", "height", "frameBufferSize", "framesPerSecond", "hasCameraError",
               "frameSizeError", "streamError"});
    Camera c;
    if (j.contains("width")) c.width = Number<uint32_t>(j["width"], "camera.width");
    if (j.contains("height")) c.height = Number<uint32_t>(j["height"], "camera.height");
    // Checked after both keys, so a file that gives only one is judged together with the other's
    // default. The upper bound also keeps width x height x 4 within 32 bits: 8192 x 8192 x 4 is
    // 268435456.
    if (c.width == 0 || c.height == 0 || c.width > 8192 || c.height > 8192) {
        throw BadScenario("camera size must be 1 to 8192 pixels each way");
    }
    // Not compared with the image size, so a scenario can report a buffer that does not match: 24
    // bytes for a 4x2 image, which needs 32, is accepted.
    if (j.contains("frameBufferSize")) {
        c.frameBufferSize = Number<uint32_t>(j["frameBufferSize"], "camera.frameBufferSize");
    }
    if (j.contains("framesPerSecond")) {
        c.framesPerSecond = Number<double>(j["framesPerSecond"], "camera.framesPerSecond");
        if (c.framesPerSecond < 0) throw BadScenario("camera.framesPerSecond must not be negative");
    }
    if (j.contains("hasCameraError")) {
        c.hasCameraError = Number<int32_t>(j["hasCameraError"], "camera.hasCameraError");
    }
    if (j.contains("frameSizeError")) {
        c.frameSizeError = Number<int32_t>(j["frameSizeError"], "camera.frameSizeError");
    }
    if (j.contains("streamError")) {
        c.streamError = Number<int32_t>(j["streamError"], "camera.streamError");
    }
    return c;
}

// Keys left out keep 0, false or an empty list, which inject nothing. The codes are not compared
// with the known ones; any value that fits an int32_t is taken over.
Errors ReadErrors(const json& j) {
    CheckKeys(j, "errors",
              {"overlayInitError", "backgroundInitError", "withheldInterfaces",
               "createOverlayError", "overlayHidden", "textureError"});
    Errors e;
    if (j.contains("overlayInitError")) {
        e.overlayInitError = Number<int32_t>(j["overlayInitError"], "errors.overlayInitError");
    }
    if (j.contains("backgroundInitError")) {
        e.backgroundInitError =
            Number<int32_t>(j["backgroundInitError"], "errors.backgroundInitError");
    }
    if (j.contains("withheldInterfaces")) {
        const json& list = j["withheldInterfaces"];
        if (!list.is_array()) throw BadScenario("errors.withheldInterfaces must be a list");
        for (const auto& v : list) {
            e.withheldInterfaces.push_back(String(v, "errors.withheldInterfaces"));
        }
    }
    if (j.contains("createOverlayError")) {
        e.createOverlayError =
            Number<int32_t>(j["createOverlayError"], "errors.createOverlayError");
    }
    if (j.contains("overlayHidden"))
        e.overlayHidden = Bool(j["overlayHidden"], "errors.overlayHidden");
    if (j.contains("textureError")) {
        e.textureError = Number<int32_t>(j["textureError"], "errors.textureError");
    }
    return e;
}

}  // namespace

// Fills a local Scenario and moves it to *out as the last step, so a refused text leaves *out
// untouched. error may be null and is written only on failure.
bool ParseScenario(std::string_view text, Scenario* out, std::string* error) {
    try {
        json j = json::parse(text.begin(), text.end());
        CheckKeys(j, "the scenario", {"devices", "camera", "errors", "snapshot", "captureImages"});
        Scenario s;
        if (j.contains("devices")) {
            const json& list = j["devices"];
            if (!list.is_array()) throw BadScenario("devices must be a list");
            // Only duplicates are refused. The devices keep the order of the file, so devices[0]
            // need not be the headset.
            std::set<uint32_t> seen;
            for (size_t i = 0; i < list.size(); ++i) {
                Device d = ReadDevice(list[i], i);
                if (!seen.insert(d.index).second) {
                    throw BadScenario("device index " + std::to_string(d.index) + " appears twice");
                }
                s.devices.push_back(std::move(d));
            }
        }
        // Null is accepted for the camera alone; "errors": null, for example, fails in CheckKeys
        // because it is not an object.
        if (j.contains("camera") && !j["camera"].is_null()) s.camera = ReadCamera(j["camera"]);
        if (j.contains("errors")) s.errors = ReadErrors(j["errors"]);
        if (j.contains("snapshot")) s.snapshotPath = String(j["snapshot"], "snapshot");
        if (j.contains("captureImages"))
            s.captureImages = Bool(j["captureImages"], "captureImages");
        *out = std::move(s);
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

// Reads at most kMaxTextFileBytes, then parses. The two prefixes tell a file that could not be
// read from one whose contents were refused; as in ParseScenario, *out changes only on success and
// error may be null.
bool LoadScenarioFile(const std::string& path, Scenario* out, std::string* error) {
    std::string text;
    std::string why;
    if (!ReadWholeFile(path, &text, kMaxTextFileBytes, &why)) {
        if (error != nullptr) *error = "cannot read scenario file " + why;
        return false;
    }
    if (!ParseScenario(text, out, &why)) {
        if (error != nullptr) *error = "scenario file " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace platform::vr::sim
