// "/setOverlayParams" through Dispatch: each position mode with its required
// and optional keys, requests that change nothing, and the overlay placed
// again on the simulated runtime after a change.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "vr_api_fixture.h"

namespace {

using namespace api_testing;
using tarmin::OverlayParams;

// Puts the whole record into one string, so a single comparison covers each value and a mismatch
// prints both records in full.
std::string Text(const OverlayParams& p) {
    std::ostringstream out;
    // Nine significant digits tell any two different floats apart, so equal text means equal
    // values; the stream's default of six would hide small rounding differences.
    out.precision(9);
    out << p.posMode << " pos " << p.pos[0] << "," << p.pos[1] << "," << p.pos[2] << " rot "
        << p.rot[0] << "," << p.rot[1] << "," << p.rot[2] << " width " << p.width << " pixel "
        << p.pixelSize << " stp " << p.secondsToPhotons;
    return out.str();
}

// The fixture's file: posMode 1, pos (0.5, -0.25, 2), rot (10, 0, -90),
// width 0.75, pixelSize 0.01, secondsToPhotons 0.25.
OverlayParams Loaded() {
    // Has to match what UserSettingsText() writes in the fixture: the cases apply their changes on
    // top of this record, and refused requests are compared with it as it is.
    OverlayParams p;
    p.posMode = 1;
    p.pos[0] = 0.5f, p.pos[1] = -0.25f, p.pos[2] = 2;
    p.rot[0] = 10, p.rot[1] = 0, p.rot[2] = -90;
    p.width = 0.75f;
    p.pixelSize = 0.01f;
    p.secondsToPhotons = 0.25f;
    return p;
}

// Returns a copy, so a caller has to ask again after a request to see new counts. A wrong number
// of overlays fails the test without stopping it, and the empty record keeps front() from being
// called on an empty list.
sim::OverlayRecord TheOverlay() {
    std::vector<sim::OverlayRecord> records = sim::Overlays();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? sim::OverlayRecord{} : records.front();
}

// The change function edits the expected record, not the engine's; the test then compares the two.
struct Case {
    const char* name;
    const char* request;
    std::string reply;
    void (*change)(OverlayParams&);  // null: nothing changes
};

// The replies are copied from the fixture header's strings during static initialisation, which
// works because that header is included above this table.
const Case kCases[] = {
    // Camera placement: "pixelSize" required and added; the fixed placement's
    // keys are not read.
    {"CameraMode", R"({"posMode":0,"pixelSize":0.005})", kOk,
     [](OverlayParams& p) {
         p.posMode = 0;
         // Written as a float sum because the comparison is exact: 0.015f could round to a
         // neighbouring value.
         p.pixelSize = 0.01f + 0.005f;
     }},
    {"CameraModeIgnoresFixedKeys", R"({"posMode":0,"pixelSize":true,"pos":[1,1,1],"width":"x"})",
     kOk,
     [](OverlayParams& p) {
         p.posMode = 0;
         // JSON true converts to the number 1, giving 1.01, while the "width" of the wrong kind
         // does not get the request refused.
         p.pixelSize = 0.01f + 1.0f;
     }},
    {"CameraModeWithoutPixelSize", R"({"posMode":0})", kSix, nullptr},
    {"CameraModePixelSizeNull", R"({"posMode":0,"pixelSize":null})", kSix, nullptr},
    // Fixed placement: every key optional and added; posMode itself is set.
    {"FixedModeAlone", R"({"posMode":1})", kOk, [](OverlayParams&) {}},
    {"FixedModeAllKeys",
     R"({"posMode":1,"pos":[0.1,0.2,-0.5],"rot":[5,1,2,99],"width":0.25,"pixelSize":9})", kOk,
     [](OverlayParams& p) {
         // Gives pos (0.6, -0.05, 1.5), rot (15, 1, -88) and width 1. The fourth "rot" element,
         // 99, is ignored, and "pixelSize" 9 leaves the loaded 0.01 alone in this mode.
         p.pos[0] += 0.1f, p.pos[1] += 0.2f, p.pos[2] += -0.5f;
         p.rot[0] += 5, p.rot[1] += 1, p.rot[2] += 2;
         p.width += 0.25f;
     }},
    {"FixedModeRotOnly", R"({"posMode":1,"rot":[-10,0,0]})", kOk,
     [](OverlayParams& p) { p.rot[0] = 0; }},
    {"FractionalModeTruncates", R"({"posMode":2.9,"secondsToPhotons":0})", kOk,
     [](OverlayParams& p) {
         // 2.9 becomes 2, not 3. The zero shows that the seconds are replaced: added, they would
         // have stayed at 0.25.
         p.posMode = 2;
         p.secondsToPhotons = 0;
     }},
    {"OtherModeReadsNothingMore", R"({"posMode":2,"pos":[1,2],"pixelSize":"x","width":1})", kOk,
     [](OverlayParams& p) { p.posMode = 2; }},
    {"NegativeMode", R"({"posMode":-1,"width":1})", kOk, [](OverlayParams& p) { p.posMode = -1; }},
    {"SecondsToPhotonsAloneIsSet", R"({"secondsToPhotons":0.02,"width":1,"pixelSize":1})", kOk,
     [](OverlayParams& p) { p.secondsToPhotons = 0.02f; }},
    // Refused whole: an earlier valid value is not applied either.
    {"ShortPos", R"({"posMode":1,"pos":[1,2]})", kSix, nullptr},
    {"BadRotAfterGoodPos", R"({"posMode":1,"pos":[1,2,3],"rot":[1,"x",0]})", kSix, nullptr},
    {"BadWidthAfterGoodPos", R"({"posMode":1,"pos":[1,2,3],"width":null})", kSix, nullptr},
    {"PosNotAnArray", R"({"posMode":1,"pos":5})", kSix, nullptr},
    {"ModeOfWrongKindBesideSeconds", R"({"posMode":"0","secondsToPhotons":0.1})", kSix, nullptr},
    {"BadSecondsAfterGoodMode", R"({"posMode":1,"width":1,"secondsToPhotons":"0"})", kSix, nullptr},
    {"NotJson", R"({"posMode":1)", kSix, nullptr},
    {"NeitherKey", R"({"width":0.5})", kTwo, nullptr},
    {"ModeNotANumber", R"({"posMode":"1"})", kTwo, nullptr},
    {"SecondsNotANumber", R"({"secondsToPhotons":true})", kTwo, nullptr},
    {"NotAnObject", R"([{"posMode":1}])", kTwo, nullptr},
    {"ModeBeyondInt", R"({"posMode":1e10})", kTwo, nullptr},
    {"WidthBeyondFloat", R"({"posMode":1,"pos":[1,1,1],"width":1e39})", kTwo, nullptr},
    {"SecondsBeyondFloat", R"({"posMode":1,"secondsToPhotons":-1e39})", kTwo, nullptr},
};

// The table's tests are registered under "Requests/OverlayParamsRoute", so the plain tests further
// down can share the name without sharing this class.
class OverlayParamsRoute : public testing::TestWithParam<Case> {};

TEST_P(OverlayParamsRoute, ChangesTheValuesAndPlacesTheOverlay) {
    const Case& c = GetParam();
    sim::Scenario s = HeadsetStationAndTracker();
    VrApi api(&s);
    // Read once the fixture is up, so that placements made during its setup are not counted as the
    // request's.
    const uint64_t calls = TheOverlay().transformCalls;

    EXPECT_EQ(api.Call("/setOverlayParams", c.request), c.reply);
    OverlayParams expected = Loaded();
    if (c.change) c.change(expected);
    OverlayParams now = api.userSettings->GetOverlay();
    EXPECT_EQ(Text(now), Text(expected));

    // Placed again after a change only, from the new values.
    sim::OverlayRecord overlay = TheOverlay();
    // Success decides the count, not a difference in values: FixedModeAlone leaves the record as
    // it was and still places the overlay once.
    EXPECT_EQ(overlay.transformCalls, calls + (c.reply == kOk ? 1 : 0));
    // Stops the test here if there is no transform, since the lines below dereference it. Refused
    // requests need one too, left from the setup.
    ASSERT_TRUE(overlay.transform.has_value());
    EXPECT_EQ(overlay.transform->m[0][3], api.overlay->OverlayTransform().m[0][3]);
    // Modes other than 0, such as 2 and -1 in the table, are placed from the stored position as
    // well. It reaches the matrix's last column unchanged, so the comparison can be exact.
    if (c.reply == kOk && now.posMode != 0) {
        EXPECT_EQ(overlay.transform->m[0][3], now.pos[0]);
        EXPECT_EQ(overlay.transform->m[2][3], now.pos[2]);
        EXPECT_EQ(overlay.width, now.width);
    }
    if (c.reply == kOk && now.posMode == 0) {
        // The width follows from the summed pixel size: CameraMode's 0.015 gives about 9.18. The
        // product is rounded, hence the comparison with a tolerance.
        EXPECT_FLOAT_EQ(overlay.width, now.pixelSize * 612);
    }
    // The route sends no event and saves nothing.
    EXPECT_TRUE(api.Events().empty());
    EXPECT_EQ(testing_support::ReadFileOrEmpty(api.dir / "Resources/user_settings.json"),
              UserSettingsText());
}

INSTANTIATE_TEST_SUITE_P(Requests, OverlayParamsRoute, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // The name becomes part of the test's name, so GoogleTest needs each
                             // one to be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(OverlayParamsRoute, AddedValuesGrowWithEachRequest) {
    sim::Scenario s = HeadsetStationAndTracker();
    VrApi api(&s);
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"posMode":1,"width":0.1})"), kOk);
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"posMode":1,"width":0.1})"), kOk);
    // Added in two float steps, as the two requests do, because each step rounds and 0.95f need
    // not be the same value.
    float width = 0.75f + 0.1f + 0.1f;
    EXPECT_EQ(api.userSettings->GetOverlay().width, width);
    // A sum past the float range is refused, and the value stays.
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"posMode":1,"width":3e38})"), kOk);
    // The first 3e38 still fits a float, whose limit is about 3.4e38; a second would make 6e38.
    // The number itself is in range, so it is the sum that gets refused.
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"posMode":1,"width":3e38})"), kTwo);
    EXPECT_EQ(api.userSettings->GetOverlay().width, width + 3e38f);
    // What "/getKeyboardStatus" reports is the changed record.
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"posMode":0,"pixelSize":-0.005})"), kOk);
    nlohmann::json status = nlohmann::json::parse(api.Call("/getKeyboardStatus", ""));
    const nlohmann::json& reported = status["status"]["overlay_parameters"];
    EXPECT_EQ(reported["overlay_positioning_mode"], 0);
    // A negative amount shrinks the value, here from 0.01 to 0.005. The reported number is turned
    // back into a float before the exact comparison, as it has been through JSON text.
    EXPECT_EQ(reported["overlay_pixel_size"].get<float>(), 0.01f - 0.005f);
}

TEST(OverlayParamsRoute, WithoutRuntimeOnlyTheValuesChange) {
    VrApi api(nullptr);
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"posMode":1,"pos":[1,0,0]})"), kOk);
    // 0.5 + 1 is exact in a float, so the literal can be compared directly.
    EXPECT_EQ(api.userSettings->GetOverlay().pos[0], 1.5f);
    api.slots.vrOverlay.store(nullptr);  // as after StopOverlay
    EXPECT_EQ(api.Call("/setOverlayParams", R"({"secondsToPhotons":0.5})"), kOk);
    EXPECT_EQ(api.userSettings->GetOverlay().secondsToPhotons, 0.5f);
    // Neither request made a connection to the simulated runtime or created an overlay there.
    EXPECT_EQ(sim::GetStats().connects, 0);
    EXPECT_TRUE(sim::Overlays().empty());
}

}  // namespace
