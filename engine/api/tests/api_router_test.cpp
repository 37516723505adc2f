// The route table through Dispatch, with the engine's real keyboard manager,
// user settings and analytics channel on a temporary resource tree: exact
// reply bytes, analytics events and the manager's fields.
#include "api/api_router.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_test_fixture.h"
#include "keyboard/keyboard_manager.h"
#include "testing/test_support.h"

namespace {

using namespace api_testing;
using nlohmann::json;
using tarmin::ApiCall;
using tarmin::ApiRouter;
using tarmin::HandsParams;
using tarmin::KeyboardManager;
using tarmin::KeyboardState;
using testing_support::TempDir;

// Joins n values with commas, so {1, 0} gives "1.000000,0.000000". std::to_string prints six
// decimals, so differences smaller than that do not show; tests that need exact values compare the
// floats themselves.
std::string Floats(const float* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(v[i]) + (i + 1 < n ? "," : "");
    return s;
}

// Every field the routes can change.
std::string StateText(const KeyboardState& s) {
    auto params = [](const HandsParams& p) {
        return Floats(p.color, 3) + "," + std::to_string(p.opacity) + "," +
               std::to_string(p.segmentationThreshold);
    };
    // The leading numbers need no separator, as the visibility flags and the mode each print as
    // one digit here. A new field that a route can change has to be added to this text, or the
    // tests that compare states will not notice it changing.
    return std::to_string(s.keyboardVisible) + std::to_string(s.handsVisible) +
           std::to_string(s.handsMode) + "|" + params(s.currentHandsParams) + "|" +
           params(s.ghostParams) + "|" + params(s.blueParams) + "|" + params(s.seethruParams) +
           "|" + Floats(s.videoOffset, 3) + "|" + Floats(s.keyboardRotation, 3);
}

TEST(ApiRouter, DispatcherErrors) {
    Api api;
    // Exact, case-sensitive match of the whole URL.
    for (const char* url : {"/getdllversion", "/gethandsstatus", "/getHandsStatus?x=1",
                            "/getHandsStatus/", "", "/"}) {
        // The request is valid JSON, so the refusal can only come from the URL: a different case,
        // a query string or a trailing slash is enough to miss the route.
        EXPECT_EQ(api.Call(url, "{}"), kUnknown) << url;
    }
    // Without a keyboard manager every route answers 3; an unknown URL still 1.
    api.slots.keyboardManager.store(nullptr);
    // The body would be accepted by the visibility route, so code 3 here comes from the missing
    // manager and not from the request. Read and write routes are both covered.
    for (const char* url : {"/getHandsStatus", "/setKeyboardVisibility", "/getKeyboardStatus"}) {
        EXPECT_EQ(api.Call(url, R"({"visible":true})"), kNoManager) << url;
    }
    // The URL is judged before the manager is looked for, so an unknown one answers 1 even with
    // the slot empty.
    EXPECT_EQ(api.Call("/nothing", ""), kUnknown);

    // One event per refused call, in call order: six unknown URLs, three calls without a manager,
    // then the last unknown URL. All carry the name ApiCallback, since the dispatcher refused them
    // and not a route. Adding a URL to either loop means changing the matching count.
    std::vector<std::string> expected(6, "API_Error/ApiCallback/1");
    expected.insert(expected.end(), 3, "API_Error/ApiCallback/3");
    expected.push_back("API_Error/ApiCallback/1");
    EXPECT_EQ(api.Events(), expected);
}

// A reply of the given length: {"error_code":<code>,"pad":"xxx..."}.
std::string ReplyOfLength(int code, size_t length) {
    std::string head = R"({"error_code":)" + std::to_string(code) + R"(,"pad":")";
    // The 2 stands for the closing quote and brace. With a one-digit code the head is 23
    // characters, so length 4095 takes 4070 x's. A length below 25 would wrap the unsigned
    // subtraction.
    return head + std::string(length - head.size() - 2, 'x') + "\"}";
}

// The dispatcher's own guards, through routes added to this router alone: a
// reply too long for the buffer goes out as its code alone (a cut reply would
// not be JSON), and a handler that throws still gets a reply.
TEST(ApiRouter, OverlongRepliesAndThrowingHandlersStillAnswerJson) {
    Api api;
    struct Case {
        const char* url;
        tarmin::RouteHandler handler;
        std::string reply;
    };
    // Lengths 4095 and 4096 pin the limit from both sides: the first comes back whole, the second
    // as its code alone. The 20000-character refusal shows that the reply's own code survives, and
    // the run of braces that a long text without a readable code becomes code 6. Throwing an int
    // checks that exceptions outside std::exception are caught as well.
    const Case cases[] = {
        {"/longest", [](ApiCall*, const char*) { return ReplyOfLength(0, 4095); },
         ReplyOfLength(0, 4095)},
        {"/oneTooLong", [](ApiCall*, const char*) { return ReplyOfLength(0, 4096); }, kOk},
        {"/longRefusal", [](ApiCall*, const char*) { return ReplyOfLength(2, 20000); }, kTwo},
        {"/longNotJson", [](ApiCall*, const char*) { return std::string(5000, '{'); }, kSix},
        {"/throwsError",
         [](ApiCall*, const char*) -> std::string { throw std::runtime_error("broken"); }, kSix},
        {"/throwsBadAlloc", [](ApiCall*, const char*) -> std::string { throw std::bad_alloc(); },
         kSix},
        {"/throwsInt", [](ApiCall*, const char*) -> std::string { throw 7; }, kSix},
    };
    for (const Case& c : cases) api.router.AddRoute(c.url, c.handler);
    for (const Case& c : cases) {
        std::string reply = api.Call(c.url, "{}");
        EXPECT_EQ(reply, c.reply) << c.url;
        // Holds for each case, including those whose handler returned far more than fits.
        EXPECT_LE(reply.size(), ApiRouter::kMaxReplyLength) << c.url;
    }
    // The routes of the table are still there, and another router has none of these.
    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":true})"), kOk);
    // Built on the same engine objects, so a shared route table would show up here as code 6 from
    // the throwing handler instead of the unknown-URL reply.
    ApiRouter other(api.Objects());
    char reply[ApiRouter::kReplySize];
    tarmin::ApiEvents events;
    // Done by hand because this call must go to the second router: Dispatch fills the caller's
    // buffer and event list, and the events are written in a separate step afterwards.
    other.Dispatch("/throwsInt", "{}", reply, events);
    other.WriteEvents(events);
    EXPECT_EQ(std::string(reply), kUnknown);
}

// Pins the written bytes, not just the parsed events: key order, quoting, the line ends and the
// closing .EOF line. The evname is compared letter for letter, so it has to stay in step with the
// handler. A success carries the new value as evdata ("1" for true), a failure the error code.
TEST(ApiRouter, EventLineBytes) {
    Api api;
    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":true})"), kOk);
    EXPECT_EQ(api.Call("/nothing", ""), kUnknown);
    EXPECT_EQ(api.EventsText(), analytics_test::kPrefix +
                                    R"("evcat":"API","evname":"SetHansdVisibility","evdata":"1"})" +
                                    "\n" + analytics_test::kPrefix +
                                    R"("evcat":"API_Error","evname":"ApiCallback","evdata":"1"})" +
                                    "\n.EOF\n");
}

// Requests that must change nothing, with their reply and error event.
TEST(ApiRouter, RefusedRequestsChangeNothing) {
    Api api;
    // Taken once, before any call, and compared once after the last, so a mismatch says that some
    // case changed the state but not which one.
    const std::string before = StateText(api.manager->Get());
    // Valid JSON with a missing key, a value of the wrong kind or an unknown mode name answers 2.
    // Text that is not JSON, including empty text and trailing characters, answers 6, and so does
    // an array that is too short or holds a string or null where a number belongs.
    struct Case {
        const char* url;
        // The number cases sit on both sides of the parser. 1e39 is a valid double but too large
        // for a float, so it is a bad parameter (2); 1e400 does not even fit a double, so the
        // parse itself fails (6). For colours the limit is int: 3e9, -3e9 and 18446744073709551615
        // all answer 2.
        const char* request;
        // Code 6 comes in two forms: the rotation and segmentation threshold routes send the bare
        // code, the other routes in this table add the message text.
        std::string reply;
        // The name is the event's, which can differ from the URL: /setHandsOpacity reports
        // SetHandsOpacityLevel. An unknown mode given to /setHandsColor is refused silently, and
        // as the two-component "pink" case gives 2 and not 6, the mode is judged before the
        // components are read.
        const char* event;  // "" for none
    } cases[] = {
        {"/setKeyboardVisibility", R"({"visible":1})", kTwo, "SetKeyboardVisibility/2"},
        {"/setKeyboardVisibility", R"({"visible":"true"})", kTwo, "SetKeyboardVisibility/2"},
        {"/setKeyboardVisibility", R"([true])", kTwo, "SetKeyboardVisibility/2"},
        {"/setKeyboardVisibility", R"({})", kTwo, "SetKeyboardVisibility/2"},
        {"/setKeyboardVisibility", R"(true)", kTwo, "SetKeyboardVisibility/2"},
        {"/setKeyboardVisibility", R"({)", kSixMessage, "SetKeyboardVisibility/6"},
        {"/setKeyboardVisibility", R"()", kSixMessage, "SetKeyboardVisibility/6"},
        {"/setKeyboardVisibility", R"({"visible":true} x)", kSixMessage, "SetKeyboardVisibility/6"},
        {"/setKeyboardPositionOffset", R"({"offset":[1,2]})", kSixMessage,
         "SetKeyboardPositionOffset/6"},
        {"/setKeyboardPositionOffset", R"({"offset":[1,"2",3]})", kSixMessage,
         "SetKeyboardPositionOffset/6"},
        {"/setKeyboardPositionOffset", R"({"offset":[null,2,3]})", kSixMessage,
         "SetKeyboardPositionOffset/6"},
        {"/setKeyboardPositionOffset", R"({"offset":"1,2,3"})", kTwo,
         "SetKeyboardPositionOffset/2"},
        {"/setKeyboardPositionOffset", R"({"offset":[1,2,1e39]})", kTwo,
         "SetKeyboardPositionOffset/2"},
        {"/setKeyboardPositionOffset", R"({"offset":[1,2,1e400]})", kSixMessage,
         "SetKeyboardPositionOffset/6"},
        {"/setKeyboardRotationOffset", R"({"offset":[1,2]})", kSix, "SetKeyboardRotationOffset/6"},
        {"/setKeyboardRotationOffset", R"({)", kSix, "SetKeyboardRotationOffset/6"},
        {"/setKeyboardRotationOffset", R"([[1,2,3]])", kTwo, "SetKeyboardRotationOffset/2"},
        {"/setHandsVisibility", R"({"visible":1})", kTwo, "SetHandsVisibility/2"},
        {"/setHandsVisibility", R"({"visible":null})", kTwo, "SetHandsVisibility/2"},
        {"/setHandsVisibility", R"({)", kSixMessage, "SetHandsVisibility/6"},
        {"/setHandsRepresentationMode", R"({"hands_mode":"Ghost"})", kTwo,
         "SetHandsRepresentationMode/2"},
        {"/setHandsRepresentationMode", R"({"hands_mode":0})", kTwo,
         "SetHandsRepresentationMode/2"},
        {"/setHandsRepresentationMode", R"(["ghost"])", kTwo, "SetHandsRepresentationMode/2"},
        {"/setHandsRepresentationMode", R"({)", kSixMessage, "SetHandsRepresentationMode/6"},
        {"/setHandsOpacity", R"({"hands_mode":"blue","opacity_level":"1"})", kTwo,
         "SetHandsOpacityLevel/2"},
        {"/setHandsOpacity", R"({"hands_mode":"blue","opacity_level":true})", kTwo,
         "SetHandsOpacityLevel/2"},
        {"/setHandsOpacity", R"({"hands_mode":"purple","opacity_level":1})", kTwo,
         "SetHandsOpacityLevel/2"},
        {"/setHandsOpacity", R"({"opacity_level":1})", kTwo, "SetHandsOpacityLevel/2"},
        {"/setHandsOpacity", R"({"hands_mode":"blue","opacity_level":-4e38})", kTwo,
         "SetHandsOpacityLevel/2"},
        {"/setHandsOpacity", R"({"hands_mode":"blue"})", kTwo, "SetHandsOpacityLevel/2"},
        {"/setHandsOpacity", R"({)", kSixMessage, "SetHandsOpacityLevel/6"},
        {"/setHandsSegmentationThreshold", R"({"hands_mode":"blue","segmentation_threshold":[]})",
         kTwo, "SetSegmentationThreshold/2"},
        {"/setHandsSegmentationThreshold", R"({"hands_mode":"x","segmentation_threshold":0.5})",
         kTwo, "SetSegmentationThreshold/2"},
        {"/setHandsSegmentationThreshold", R"(not json)", kSix, "SetSegmentationThreshold/6"},
        {"/setHandsColor", R"({"hands_mode":"ghost","color":[1,2]})", kSixMessage,
         "SetHandsColor/6"},
        {"/setHandsColor", R"({"hands_mode":"ghost","color":[1,2,"3"]})", kSixMessage,
         "SetHandsColor/6"},
        {"/setHandsColor", R"({"hands_mode":"pink","color":[1,2,3]})", kTwo, ""},
        {"/setHandsColor", R"({"hands_mode":"pink","color":[1,2]})", kTwo, ""},
        {"/setHandsColor", R"({"hands_mode":"ghost","color":"red"})", kTwo, "SetHandsColor/2"},
        {"/setHandsColor", R"({"color":[1,2,3]})", kTwo, "SetHandsColor/2"},
        {"/setHandsColor", R"({"hands_mode":"ghost","color":[1,2,3e9]})", kTwo, "SetHandsColor/2"},
        {"/setHandsColor", R"({"hands_mode":"ghost","color":[1,2,-3e9]})", kTwo, "SetHandsColor/2"},
        {"/setHandsColor", R"({"hands_mode":"ghost","color":[1,2,18446744073709551615]})", kTwo,
         "SetHandsColor/2"},
        {"/setHandsColor", R"({)", kSixMessage, "SetHandsColor/6"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(api.Call(c.url, c.request), c.reply) << c.url << " " << c.request;
        // An empty event text adds nothing to the list, so the comparison of all events at the end
        // also proves that the silent cases sent none.
        if (*c.event) expected.push_back(std::string("API_Error/") + c.event);
    }
    EXPECT_EQ(StateText(api.manager->Get()), before);
    EXPECT_EQ(api.Events(), expected);
}

TEST(ApiRouter, KeyboardRoutes) {
    Api api;
    EXPECT_EQ(api.Call("/setKeyboardVisibility", R"({"visible":false})"), kOk);
    EXPECT_FALSE(api.manager->Get().keyboardVisible);
    // The request is not JSON, yet this route accepts it because it reads no request. The reply is
    // compared byte for byte: keys sorted, and floats widened to double and printed with 15
    // digits, so a stored 0.01f reads 0.00999999977648258.
    EXPECT_EQ(
        api.Call("/getKeyboardStatus", "not json at all"),
        R"({"error_code":0,"status":{"overlay_parameters":{"overlay_orientation":[10.0,0.0,-90.0],)"
        R"("overlay_pixel_size":0.00999999977648258,"overlay_position":[0.5,-0.25,2.0],)"
        R"("overlay_positioning_mode":1,"overlay_seconds_to_photons":0.25,"overlay_width":0.75},)"
        R"("paired_tracker_id":"LHR-1234","visible":false}})");
    // Keys the route does not know are ignored.
    EXPECT_EQ(api.Call("/setKeyboardVisibility", R"({"visible":true,"other":1})"), kOk);
    EXPECT_TRUE(api.manager->Get().keyboardVisible);

    // Offsets are relative; a boolean counts as 0 or 1.
    KeyboardState start = api.manager->Get();
    // Sent twice on purpose: a route that set the offset instead of adding to it would end up with
    // a single 0.1.
    EXPECT_EQ(api.Call("/setKeyboardPositionOffset", R"({"offset":[0.1,0,0]})"), kOk);
    EXPECT_EQ(api.Call("/setKeyboardPositionOffset", R"({"offset":[0.1,0,0]})"), kOk);
    EXPECT_EQ(api.Call("/setKeyboardPositionOffset", R"({"offset":[true,-2,0.5]})"), kOk);
    // Only the first three elements count; the 99 must leave no trace and cause no refusal.
    EXPECT_EQ(api.Call("/setKeyboardRotationOffset", R"({"offset":[1,2,3,99]})"), kOk);
    KeyboardState s = api.manager->Get();
    // EXPECT_EQ on floats is exact and float addition depends on its order, so the terms are added
    // one by one in the order of the calls. Folding them into 1.2f could give another last bit.
    EXPECT_EQ(s.videoOffset[0], start.videoOffset[0] + 0.1f + 0.1f + 1.0f);
    EXPECT_EQ(s.videoOffset[1], start.videoOffset[1] - 2.0f);
    EXPECT_EQ(s.videoOffset[2], start.videoOffset[2] + 0.5f);
    EXPECT_EQ(s.keyboardRotation[0], start.keyboardRotation[0] + 1.0f);
    EXPECT_EQ(s.keyboardRotation[1], start.keyboardRotation[1] + 2.0f);
    EXPECT_EQ(s.keyboardRotation[2], start.keyboardRotation[2] + 3.0f);

    // A sum past the float range is refused whole.
    EXPECT_EQ(api.Call("/setKeyboardRotationOffset", R"({"offset":[0,3e38,0]})"), kOk);
    KeyboardState high = api.manager->Get();
    // The second component would reach about 6e38, past the float limit of about 3.4e38. The first
    // component, 1, would fit on its own, so the state comparison below shows that it was not
    // applied either.
    EXPECT_EQ(api.Call("/setKeyboardRotationOffset", R"({"offset":[1,3e38,0]})"), kTwo);
    EXPECT_EQ(StateText(api.manager->Get()), StateText(high));

    // Nothing is saved by these routes.
    EXPECT_EQ(testing_support::ReadFileOrEmpty(api.dir / "Resources/user_settings.json"),
              UserSettingsText());
    // Successful offset changes and status reads send no event; only the visibility changes and
    // the refused rotation appear.
    EXPECT_EQ(api.Events(), (std::vector<std::string>{"API/SetKeyboardVisibility/0",
                                                      "API/SetKeyboardVisibility/1",
                                                      "API_Error/SetKeyboardRotationOffset/2"}));
}

TEST(ApiRouter, HandsRoutes) {
    Api api;
    // The calls of this test build on each other: later checks rely on the opacities and colours
    // set earlier, and on ghost being the current mode until seethru is chosen near the end.
    EXPECT_EQ(api.Call("/getAvailableHandsRepresentationModes", ""),
              R"({"available_hands_modes":["ghost","blue","seethru"],"error_code":0})");
    // The %s is replaced by the lambda below, not by a printf call. The threshold is 0.4f widened
    // to double, hence its long form.
    const std::string defaults =
        R"({"color":[0,153,204],"name":"%s","opacity_level":1.0,"segmentation_threshold":0.400000005960464})";
    auto mode = [&](const char* name) {
        // Copied first, because replace edits the string in place and the template is needed for
        // all three modes.
        std::string s = defaults;
        return s.replace(s.find("%s"), 2, name);
    };
    // An unfinished "{" is accepted here too, since the route reads no request.
    EXPECT_EQ(api.Call("/getHandsStatus", "{"),
              R"({"error_code":0,"status":{"hands_representation":0,"modes_params":[)" +
                  mode("ghost") + "," + mode("blue") + "," + mode("seethru") +
                  R"(],"visible":true}})");

    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":false})"), kOk);
    EXPECT_FALSE(api.manager->Get().handsVisible);
    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":true})"), kOk);
    EXPECT_TRUE(api.manager->Get().handsVisible);

    // The opacity of a mode that is not the current one changes its block only.
    EXPECT_EQ(api.Call("/setHandsOpacity", R"({"hands_mode":"seethru","opacity_level":0.25})"),
              kOk);
    KeyboardState s = api.manager->Get();
    // seethru is not current, so neither the current parameters nor ghost's block may follow.
    EXPECT_EQ(s.seethruParams.opacity, 0.25f);
    EXPECT_EQ(s.currentHandsParams.opacity, 1.0f);
    EXPECT_EQ(s.ghostParams.opacity, 1.0f);
    // An integer is a number too.
    EXPECT_EQ(api.Call("/setHandsOpacity", R"({"hands_mode":"ghost","opacity_level":0})"), kOk);
    // ghost is the current mode, so its new opacity must reach the current parameters at once.
    EXPECT_EQ(api.manager->Get().currentHandsParams.opacity, 0.0f);

    EXPECT_EQ(api.Call("/setHandsSegmentationThreshold",
                       R"({"hands_mode":"blue","segmentation_threshold":0.01})"),
              kOk);
    std::string status = api.Call("/getHandsStatus", "");
    // Searches for a fragment, so that the check covers blue's threshold without repeating the
    // whole reply. The fragment also shows that blue's opacity was left at 1.0.
    EXPECT_NE(
        status.find(
            R"("name":"blue","opacity_level":1.0,"segmentation_threshold":0.00999999977648258})"),
        std::string::npos)
        << status;
    EXPECT_NE(status.find(R"("name":"seethru","opacity_level":0.25,)"), std::string::npos)
        << status;

    // Colour components keep their low 8 bits; a fraction is truncated.
    EXPECT_EQ(api.Call("/setHandsColor", R"({"hands_mode":"ghost","color":[300,-1,12.7]})"), kOk);
    s = api.manager->Get();
    // Components are stored as fractions of 255: 300 keeps its low 8 bits, 44; -1 becomes 255,
    // which is 1.0; 12.7 is cut to 12.
    const float expected[3] = {44 / 255.0f, 1.0f, 12 / 255.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.ghostParams.color[i], expected[i]) << i;
        EXPECT_EQ(s.currentHandsParams.color[i], expected[i]) << "ghost is current";
    }
    // Booleans count as 1 and 0. -256.9 is truncated toward zero to -256, whose low 8 bits are 0.
    EXPECT_EQ(api.Call("/setHandsColor", R"({"hands_mode":"blue","color":[true,false,-256.9]})"),
              kOk);
    s = api.manager->Get();
    EXPECT_EQ(Floats(s.blueParams.color, 3),
              Floats(std::array<float, 3>{1 / 255.0f, 0, 0}.data(), 3));
    // blue is not current, so the current colour is still the one given to ghost.
    EXPECT_EQ(s.currentHandsParams.color[0], expected[0]);

    // Choosing a mode makes its block the current parameters.
    EXPECT_EQ(api.Call("/setHandsRepresentationMode", R"({"hands_mode":"seethru"})"), kOk);
    s = api.manager->Get();
    // seethru has index 2 in the list of modes. The 0.25 checked next was set while another mode
    // was current, so it shows that the block is copied in when its mode is chosen.
    EXPECT_EQ(s.handsMode, 2);
    EXPECT_EQ(s.currentHandsParams.opacity, 0.25f);
    EXPECT_NE(api.Call("/getHandsStatus", "").find(R"("hands_representation":2,)"),
              std::string::npos);

    // The colour events carry the integers before they are cut to 8 bits, so 300, -1 and -256
    // appear as sent while 12.7 shows as 12. Opacity, threshold and status calls send nothing when
    // they succeed.
    EXPECT_EQ(api.Events(),
              (std::vector<std::string>{"API/SetHansdVisibility/0", "API/SetHansdVisibility/1",
                                        "API/SetHandsColor/ghost,300,-1,12",
                                        "API/SetHandsColor/blue,1,0,-256",
                                        "API/SetHandsRepresentationMode/seethru"}));
}

TEST(ApiRouter, EveryColourRoundTrips) {
    Api api;
    for (int v = 0; v < 256; ++v) {
        // Each pass covers one rising value, one falling value and one above 255. For v = 10 it
        // sends [10,245,266] and expects [10,245,10] back, as 266 keeps only its low 8 bits.
        std::string request = R"({"hands_mode":"blue","color":[)" + std::to_string(v) + "," +
                              std::to_string(255 - v) + "," + std::to_string(v + 256) + "]}";
        // ASSERT ends the test at the first refusal, as the status read afterwards would only show
        // the colour of an earlier pass.
        ASSERT_EQ(api.Call("/setHandsColor", request), kOk);
        json status = json::parse(api.Call("/getHandsStatus", ""));
        // Index 1 is blue, the mode just set. Each value is stored as a float fraction of 255 and
        // must return as the same integer, so a conversion back that loses one step fails here.
        EXPECT_EQ(status["status"]["modes_params"][1]["color"], json::array({v, 255 - v, v})) << v;
    }
}

TEST(ApiRouter, HandlersUseTheEnginesCurrentObjects) {
    Api api;
    // A new keyboard manager in the engine's slot is the one the routes change.
    std::shared_ptr<KeyboardManager> replacement = api.NewManager();
    // The router was set up before this store, so the call below passes only if the manager is
    // looked up for each request and not remembered.
    api.slots.keyboardManager.store(replacement);
    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":false})"), kOk);
    EXPECT_FALSE(replacement->Get().handsVisible);
    // The first manager is still alive through the fixture, which lets the test show that it was
    // left alone.
    EXPECT_TRUE(api.manager->Get().handsVisible);

    // Without an analytics channel the routes answer the same and send nothing.
    std::vector<std::string> events = api.Events();
    EXPECT_EQ(events, std::vector<std::string>{"API/SetHansdVisibility/0"});
    // One accepted, one refused and one unknown call, so that each kind of reply is checked
    // without the channel.
    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":true})"), kOk);
    EXPECT_EQ(api.Call("/setHandsVisibility", R"({"visible":1})"), kTwo);
    EXPECT_EQ(api.Call("/nothing", ""), kUnknown);

    // Without user settings the keyboard status cannot be built.
    api.slots.userSettings.store(nullptr);
    // The keyboard manager is still in its slot; missing user settings give the same code 3 reply.
    EXPECT_EQ(api.Call("/getKeyboardStatus", ""), kNoManager);
}

}  // namespace
