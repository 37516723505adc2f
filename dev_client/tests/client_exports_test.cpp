// The eight calls against a scripted server: the exact request each sends,
// its result for each kind of reply, the checks made before connecting, the
// initialised flag and the status records.
#include "dev_client/client_exports.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "scripted_server.h"

namespace {

using dev_client::ClientInitialized;
using dev_client::ExchangeOptions;
using dev_client_testing::Reply;
using dev_client_testing::ScriptedServer;

// Runs the eight calls over real connections to a scripted server and compares four things: the
// result, the printed text, the traffic the server recorded and the caller's record. The fixture
// gives each test its own server and clears the initialised flag, the one state the calls share,
// so tests set the flag themselves when they need it. Tables of named calls let one loop cover
// calls with different signatures. Calls made one after another are recorded in that order, so
// tests match recorded connections to calls by index.
constexpr const char* kUnreadableLine = "Error: server response could not be read.\n";

// A successful reply that both status readers can read: the engine's
// keyboard status and hands status members side by side, the hands modes in
// the engine's order (ghost, blue, seethru).
std::string StatusReply(int handsRepresentation = 1, const std::string& modes = "") {
    // An empty modes selects the three-entry list. Its colours start at 10, 20 and 30, so the
    // colour that ends up in a record tells which entry was read.
    const std::string modesParams =
        modes.empty()
            ? R"([{"color":[10,11,12],"name":"ghost","opacity_level":1.0,"segmentation_threshold":0.5},)"
              R"({"color":[20,21,22],"name":"blue","opacity_level":0.5,"segmentation_threshold":0.5},)"
              R"({"color":[30,31,32],"name":"seethru","opacity_level":0.25,"segmentation_threshold":0.5}])"
            : modes;
    // Both arguments go into the text unchecked: -1 or 3 gives a position outside the list, and
    // modes has to be JSON text itself. Members that no reader looks up, such as
    // overlay_parameters, must not disturb the reading.
    return R"({"error_code":0,"status":{"hands_representation":)" +
           std::to_string(handsRepresentation) + R"(,"modes_params":)" + modesParams +
           R"(,"overlay_parameters":{"overlay_orientation":[0.0,0.0,0.0],"overlay_pixel_size":1.0,)"
           R"("overlay_position":[0.0,0.0,0.0],"overlay_positioning_mode":0,)"
           R"("overlay_seconds_to_photons":0.0,"overlay_width":0.5},)"
           R"("paired_tracker_id":"LHR-0001","visible":true}})";
}

class ClientCalls : public testing::Test {
  protected:
    // The flag is global to the process, so a value left by one test would decide whether the
    // calls of the next one connect.
    void SetUp() override { ClientInitialized = false; }
    void TearDown() override { ClientInitialized = false; }

    // The port is the one this test's server listens on. The limits are half a second each, so a
    // call that gets no answer fails soon instead of after the library's defaults.
    ExchangeOptions Options() const {
        return ExchangeOptions{server_.port(), std::chrono::milliseconds(500),
                               std::chrono::milliseconds(500)};
    }

    // Result of call against a server answering reply, and what it printed.
    std::pair<int32_t, std::string> Answer(const std::string& reply,
                                           const std::function<int32_t()>& call) {
        // The script has to be in place before the call connects. It stays in force for later
        // calls until it is replaced.
        server_.SetScript(Reply(reply));
        testing::internal::CaptureStdout();
        // The call has a statement of its own so that it has finished printing before the captured
        // text is fetched.
        const int32_t result = call();
        return {result, testing::internal::GetCapturedStdout()};
    }

    // Built anew for each test, so the record of connections starts empty. Tests that set no
    // script still expect 0 from their calls, so they rely on the server's default reply being a
    // successful one.
    ScriptedServer server_;
};

using Call = std::function<int32_t(const ExchangeOptions&)>;

// A call with its arguments already bound and only the options left open; the name labels failures
// in the table tests.
struct NamedCall {
    const char* name;
    Call call;
};

// The two status calls below are bound at namespace scope and need records that outlive any one
// test. Their contents carry over between calls, so tests that go through these calls check
// results only.
KeyboardStatus keyboardRecord;
HandsStatus handsRecord;

const NamedCall kInit{"Init", [](const auto& o) { return dev_client::Init(o); }};
const NamedCall kShutdown{"Shutdown", [](const auto& o) { return dev_client::Shutdown(o); }};
const NamedCall kKeyboardVisibility{"SetKeyboardVisibility", [](const auto& o) {
                                        return dev_client::SetKeyboardVisibility(o, true);
                                    }};
const NamedCall kHandsVisibility{
    "SetHandsVisibility", [](const auto& o) { return dev_client::SetHandsVisibility(o, false); }};
const NamedCall kHandsMode{"SetHandsRepresentationMode", [](const auto& o) {
                               // 2 is blue in the library's numbering but the position of seethru
                               // in the list of StatusReply, so a mix-up of the two numberings
                               // would change the request.
                               return dev_client::SetHandsRepresentationMode(o, 2);
                           }};
const NamedCall kHandsColor{
    "SetHandsColor", [](const auto& o) { return dev_client::SetHandsColor(o, 1, 255, 0, 0); }};
const NamedCall kKeyboardStatus{"GetKeyboardStatus", [](const auto& o) {
                                    return dev_client::GetKeyboardStatus(o, &keyboardRecord);
                                }};
const NamedCall kHandsStatus{
    "GetHandsStatus", [](const auto& o) { return dev_client::GetHandsStatus(o, &handsRecord); }};

TEST_F(ClientCalls, EachSendsItsRequestOnItsRoute) {
    struct Case {
        NamedCall call;
        const char* route;
        const char* request;
    };
    const Case cases[] = {
        {kInit, "/initClient", R"({"client_version":"1.0.0"})"},
        {kShutdown, "/shutdownClient", "null"},
        {kKeyboardVisibility, "/setKeyboardVisibility", R"({"visible":true})"},
        {kHandsVisibility, "/setHandsVisibility", R"({"visible":false})"},
        {kHandsMode, "/setHandsRepresentationMode", R"({"hands_mode":"blue"})"},
        {kHandsColor, "/setHandsColor", R"({"color":[255,0,0],"hands_mode":"seethru"})"},
        {kKeyboardStatus, "/getKeyboardStatus", "null"},
        {kHandsStatus, "/getHandsStatus", "null"},
    };
    // One reply serves all eight calls: the session and setting readers look only at error_code,
    // and each status reader finds its own members under status.
    server_.SetScript(Reply(StatusReply()));
    for (const auto& c : cases) {
        // Set again on every pass because the second case, Shutdown, clears the flag when it
        // succeeds; the six calls after it would otherwise return 1 without connecting.
        ClientInitialized = true;
        EXPECT_EQ(c.call.call(Options()), 0) << c.call.name;
    }
    const auto connections = server_.WaitForConnections(std::size(cases));
    // Stops the test here on a mismatch, since the loop below indexes the connections by case.
    ASSERT_EQ(connections.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].call.name);
        EXPECT_EQ(connections[i].target, cases[i].route);
        EXPECT_EQ(connections[i].request, cases[i].request);
        EXPECT_TRUE(connections[i].requestWasText);
        EXPECT_EQ(connections[i].closeCode, 1000);
    }
}

TEST_F(ClientCalls, OtherModesAndColoursAreSentByName) {
    ClientInitialized = true;
    // Modes 0 and 1 here and 2 in kHandsMode cover all three names; for the colour call it is 0
    // and 2 here and 1 in kHandsColor.
    ASSERT_EQ(dev_client::SetHandsRepresentationMode(Options(), 0), 0);
    ASSERT_EQ(dev_client::SetHandsRepresentationMode(Options(), 1), 0);
    // 0 and 255 are the two ends of the accepted range and must go through unchanged.
    ASSERT_EQ(dev_client::SetHandsColor(Options(), 0, 0, 128, 255), 0);
    ASSERT_EQ(dev_client::SetHandsColor(Options(), 2, 1, 2, 3), 0);
    const auto connections = server_.WaitForConnections(4);
    ASSERT_EQ(connections.size(), 4u);
    EXPECT_EQ(connections[0].request, R"({"hands_mode":"ghost"})");
    EXPECT_EQ(connections[1].request, R"({"hands_mode":"seethru"})");
    // The whole text is compared, so key order and the absence of spaces count as well as the
    // values.
    EXPECT_EQ(connections[2].request, R"({"color":[0,128,255],"hands_mode":"ghost"})");
    EXPECT_EQ(connections[3].request, R"({"color":[1,2,3],"hands_mode":"blue"})");
}

TEST_F(ClientCalls, ResultOfEachReplyByKindOfCall) {
    // The four numbers are the results expected from the four kinds of reply reader. The flag
    // unreadable says whether the error line must be printed as well.
    struct Row {
        const char* name;
        std::string reply;
        int32_t session, visibility, handsSetting, status;
        bool unreadable;
    };
    // Code 2 is class 2, which gives 3, 4, 5 and 5; code 6 is class 4, which gives 1, 4, 5 and 5.
    // Code 5 has no class and gives the fallbacks 3, 3, 4 and 3 without printing, because the
    // reply itself was readable. The last three rows give the same fallbacks but do print: a
    // boolean is not taken as a number, an array has no members and the last text does not parse.
    const Row rows[] = {
        {"done", StatusReply(), 0, 0, 0, 0, false},
        {"unknown path", R"({"error_code":1,"message":"[Error] Unknown URL."})", 3, 3, 4, 3, false},
        {"bad parameter", R"({"error_code":2})", 3, 4, 5, 5, false},
        {"no keyboard manager", R"({"error_code":3,"message":"x"})", 3, 3, 4, 3, false},
        {"code without class", R"({"error_code":5})", 3, 3, 4, 3, false},
        {"invalid JSON", R"({"error_code":6,"message":"[Error] Invalid JSON message"})", 1, 4, 5, 5,
         false},
        {"boolean code", R"({"error_code":false})", 3, 3, 4, 3, true},
        {"array", R"([0])", 3, 3, 4, 3, true},
        {"not JSON", "error_code: 0", 3, 3, 4, 3, true},
    };
    struct Column {
        NamedCall call;
        // Points at the field of Row that holds this call's result: for "bad parameter",
        // &Row::status selects 5 and &Row::session selects 3.
        int32_t Row::*expected;
    };
    const Column columns[] = {
        {kInit, &Row::session},
        {kShutdown, &Row::session},
        {kKeyboardVisibility, &Row::visibility},
        {kHandsVisibility, &Row::visibility},
        {kHandsMode, &Row::handsSetting},
        {kHandsColor, &Row::handsSetting},
        {kKeyboardStatus, &Row::status},
        {kHandsStatus, &Row::status},
    };
    size_t exchanges = 0;
    for (const auto& row : rows) {
        for (const auto& column : columns) {
            // Shutdown succeeds in the "done" row and clears the flag. Without this line the next
            // six calls would return 1 and make no exchange.
            ClientInitialized = true;
            auto [result, out] = Answer(row.reply, [&] { return column.call.call(Options()); });
            // Reaches 9 rows times 8 calls, 72, which is the number of connections the server must
            // have seen.
            ++exchanges;
            EXPECT_EQ(result, row.*column.expected) << column.call.name << ", " << row.name;
            EXPECT_EQ(out, row.unreadable ? kUnreadableLine : "")
                << column.call.name << ", " << row.name;
        }
    }
    // Each reply was read once and the connection closed with 1000.
    const auto connections = server_.WaitForConnections(exchanges);
    ASSERT_EQ(connections.size(), exchanges);
    // Holds for the unreadable replies too: the client still ends those connections normally.
    for (const auto& c : connections) EXPECT_EQ(c.closeCode, 1000) << c.target;
}

TEST_F(ClientCalls, BeforeInitEveryCallButInitAndShutdownRefusesFirst) {
    KeyboardStatus keyboard;
    HandsStatus hands{};
    EXPECT_EQ(dev_client::SetKeyboardVisibility(Options(), true), 1);
    EXPECT_EQ(dev_client::SetHandsVisibility(Options(), true), 1);
    EXPECT_EQ(dev_client::SetHandsRepresentationMode(Options(), 0), 1);
    // Mode 7 gives 1 here rather than 3, because the flag is checked before the arguments; the
    // colour 300 and the null records below show the same order.
    EXPECT_EQ(dev_client::SetHandsRepresentationMode(Options(), 7), 1);
    EXPECT_EQ(dev_client::SetHandsColor(Options(), 1, 300, 0, 0), 1);
    EXPECT_EQ(dev_client::GetKeyboardStatus(Options(), &keyboard), 1);
    EXPECT_EQ(dev_client::GetKeyboardStatus(Options(), nullptr), 1);
    EXPECT_EQ(dev_client::GetHandsStatus(Options(), &hands), 1);
    EXPECT_EQ(dev_client::GetHandsStatus(Options(), nullptr), 1);
    // Connections are served in order, so one made above would come first.
    EXPECT_EQ(dev_client::Shutdown(Options()), 0);
    const auto connections = server_.WaitForConnections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].target, "/shutdownClient");
}

TEST_F(ClientCalls, BadArgumentsAreRefusedWithoutConnecting) {
    ClientInitialized = true;
    EXPECT_EQ(dev_client::SetHandsRepresentationMode(Options(), 3), 3);
    EXPECT_EQ(dev_client::SetHandsRepresentationMode(Options(), -1), 3);
    // Each row is mode, red, green, blue. The first six push one colour value just past an end of
    // 0..255, the next two pair a bad mode with a good colour, and the last tries the lowest
    // 32-bit value.
    const int32_t badColors[][4] = {
        {1, 256, 0, 0}, {1, 0, 256, 0}, {1, 0, 0, 256}, {1, -1, 0, 0},        {1, 0, -1, 0},
        {1, 0, 0, -1},  {3, 0, 0, 0},   {-1, 0, 0, 0},  {1, INT32_MIN, 0, 0},
    };
    for (const auto& c : badColors)
        EXPECT_EQ(dev_client::SetHandsColor(Options(), c[0], c[1], c[2], c[3]), 3)
            << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    // With the flag set, a null record gives its own code, 4; before Init the same call gives 1.
    EXPECT_EQ(dev_client::GetKeyboardStatus(Options(), nullptr), 4);
    EXPECT_EQ(dev_client::GetHandsStatus(Options(), nullptr), 4);
    // A valid call closes the sequence: its request must be the first one recorded, which shows
    // that no refused call connected.
    EXPECT_EQ(dev_client::SetHandsColor(Options(), 1, 0, 0, 255), 0);
    const auto connections = server_.WaitForConnections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].request, R"({"color":[0,0,255],"hands_mode":"seethru"})");
}

TEST_F(ClientCalls, InitAndShutdownSetTheFlagOnlyWhenTheyReturnZero) {
    // Error code 6 becomes 1 for Init, meaning that the server could not read the request. It is a
    // failure, so the flag must stay false.
    server_.SetScript(Reply(R"({"error_code":6})"));
    EXPECT_EQ(dev_client::Init(Options()), 1);
    EXPECT_FALSE(ClientInitialized);

    server_.SetScript(Reply(R"({"error_code":0})"));
    EXPECT_EQ(dev_client::Init(Options()), 0);
    EXPECT_TRUE(ClientInitialized);

    // A later Init without an answer leaves the earlier one in force.
    ExchangeOptions nobody = Options();
    // Nothing listens on this port, so the two calls that use it give 2 and do not appear in the
    // server's record.
    nobody.port = dev_client_testing::UnusedPort();
    EXPECT_EQ(dev_client::Init(nobody), 2);
    EXPECT_TRUE(ClientInitialized);
    EXPECT_EQ(dev_client::Shutdown(nobody), 2);
    EXPECT_TRUE(ClientInitialized);

    server_.SetScript(Reply(R"({"error_code":2})"));
    // For the session calls a rejected request and any other failure both give 3. A Shutdown that
    // fails either way leaves the client initialised.
    EXPECT_EQ(dev_client::Shutdown(Options()), 3);
    EXPECT_TRUE(ClientInitialized);

    server_.SetScript(Reply(R"({"error_code":0})"));
    EXPECT_EQ(dev_client::Shutdown(Options()), 0);
    EXPECT_FALSE(ClientInitialized);
    // Refused before connecting, so this call is not among the five connections counted below.
    EXPECT_EQ(dev_client::SetKeyboardVisibility(Options(), true), 1);

    // Shutdown needs no Init and still asks the server.
    EXPECT_EQ(dev_client::Shutdown(Options()), 0);
    EXPECT_FALSE(ClientInitialized);
    // The five are Init with 1, Init with 0, Shutdown with 3 and two Shutdowns with 0, so index 4
    // is the Shutdown made without an Init in force.
    const auto connections = server_.WaitForConnections(5);
    ASSERT_EQ(connections.size(), 5u);
    EXPECT_EQ(connections[4].target, "/shutdownClient");
    EXPECT_EQ(connections[4].request, "null");
}

TEST_F(ClientCalls, KeyboardStatusFillsTheRecord) {
    ClientInitialized = true;
    // The old serial is longer than the new one, so a remainder left behind would make the
    // comparison fail.
    KeyboardStatus status{false, "former serial, longer than the new one"};
    auto [result, out] =
        Answer(StatusReply(), [&] { return dev_client::GetKeyboardStatus(Options(), &status); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(status.visible);
    EXPECT_EQ(status.paired_tracker_id, "LHR-0001");

    // Only the two members the reader needs are present. An empty serial is a valid value and must
    // replace the earlier one.
    auto again = Answer(R"({"error_code":0,"status":{"paired_tracker_id":"","visible":false}})",
                        [&] { return dev_client::GetKeyboardStatus(Options(), &status); });
    EXPECT_EQ(again.first, 0);
    EXPECT_FALSE(status.visible);
    EXPECT_EQ(status.paired_tracker_id, "");
}

TEST_F(ClientCalls, KeyboardStatusWithAMissingOrWrongMemberIsUnreadable) {
    ClientInitialized = true;
    struct Case {
        const char* reply;
        // The record starts with visible false, so true afterwards can only come from the reply.
        bool visibleWritten;
    };
    const Case cases[] = {
        // Fields are written as they are read: visible before the failure.
        {R"({"error_code":0,"status":{"visible":true}})", true},
        {R"({"error_code":0,"status":{"paired_tracker_id":7,"visible":true}})", true},
        {R"({"error_code":0,"status":{"paired_tracker_id":"A","visible":1}})", false},
        {R"({"error_code":0,"status":{"paired_tracker_id":"A"}})", false},
        {R"({"error_code":0,"status":[]})", false},
        {R"({"error_code":0})", false},
    };
    for (const auto& c : cases) {
        KeyboardStatus status{false, "kept"};
        auto [result, out] =
            Answer(c.reply, [&] { return dev_client::GetKeyboardStatus(Options(), &status); });
        EXPECT_EQ(result, 3) << c.reply;
        EXPECT_EQ(out, kUnreadableLine) << c.reply;
        EXPECT_EQ(status.visible, c.visibleWritten) << c.reply;
        // The serial is read last, and every case fails at it or before it, so the old text must
        // survive. In the third case visible is the number 1, so the reader stops before it
        // reaches the good serial "A".
        EXPECT_EQ(status.paired_tracker_id, "kept") << c.reply;
    }
}

TEST_F(ClientCalls, ARejectedStatusRequestLeavesTheRecordAlone) {
    ClientInitialized = true;
    KeyboardStatus keyboard{false, "kept"};
    HandsStatus hands{false, 2, {1, 2, 3}};
    // The reply carries a complete, readable status that differs from the record. It would show up
    // if the reader filled the record for any code but 0.
    EXPECT_EQ(Answer(R"({"error_code":2,"status":{"paired_tracker_id":"B","visible":true}})",
                     [&] { return dev_client::GetKeyboardStatus(Options(), &keyboard); })
                  .first,
              5);
    EXPECT_EQ(
        Answer(R"({"error_code":6})", [&] { return dev_client::GetHandsStatus(Options(), &hands); })
            .first,
        5);
    EXPECT_FALSE(keyboard.visible);
    EXPECT_EQ(keyboard.paired_tracker_id, "kept");
    EXPECT_EQ(hands.mode, 2);
    EXPECT_EQ(hands.color[0], 1);
}

// The engine reports its current mode as a position in its own list of the
// modes; the record carries the library's number for that mode's name.
TEST_F(ClientCalls, HandsStatusGivesTheCurrentModeInTheLibrarysNumbering) {
    ClientInitialized = true;
    struct Case {
        int position;
        int32_t mode;
        int32_t red;
    };
    // Position 1 is blue, which the library numbers 2, and position 2 is seethru, which it numbers
    // 1. A reader that copied the position would pass the first case and fail the other two.
    const Case cases[] = {
        {0, HANDS_REPRESENTATION_GHOST, 10},
        {1, HANDS_REPRESENTATION_BLUE, 20},
        {2, HANDS_REPRESENTATION_SEETHRU, 30},
    };
    for (const auto& c : cases) {
        // No case expects false or -1, so a field the reader failed to write shows up.
        HandsStatus status{false, -1, {-1, -1, -1}};
        auto [result, out] = Answer(StatusReply(c.position),
                                    [&] { return dev_client::GetHandsStatus(Options(), &status); });
        EXPECT_EQ(result, 0) << c.position;
        EXPECT_EQ(out, "");
        EXPECT_TRUE(status.visible);
        EXPECT_EQ(status.mode, c.mode) << c.position;
        EXPECT_EQ(status.color[0], c.red);
        // Each mode's three values rise by one, so swapped colour channels would be noticed.
        EXPECT_EQ(status.color[1], c.red + 1);
        EXPECT_EQ(status.color[2], c.red + 2);
    }
}

TEST_F(ClientCalls, HandsStatusWithAnUnknownModeNameGivesGhost) {
    ClientInitialized = true;
    // Starts as blue, so ghost in the end proves that the reader wrote the mode.
    HandsStatus status{false, 2, {0, 0, 0}};
    // The lookup is case-sensitive: "Ghost" is not "ghost" and counts as unknown. That is no
    // error, so the result is 0 and the entry's colour is still taken.
    auto [result, out] = Answer(StatusReply(0, R"([{"color":[255,0,1],"name":"Ghost"}])"),
                                [&] { return dev_client::GetHandsStatus(Options(), &status); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status.mode, HANDS_REPRESENTATION_GHOST);
    EXPECT_EQ(status.color[0], 255);
    EXPECT_EQ(status.color[2], 1);
}

// A colour loaded from a hand-edited user-settings file can lie outside
// 0..255; the engine reports it so, and the record carries it unchanged.
TEST_F(ClientCalls, HandsStatusTakesColoursOutsideTheByteRangeAsReported) {
    ClientInitialized = true;
    HandsStatus status{false, 0, {0, 0, 0}};
    // Any whole number that fits 32 bits is accepted as a colour value. The setter is stricter and
    // refuses 256 and -1.
    auto [result, out] = Answer(StatusReply(0, R"([{"color":[382,-1,256],"name":"seethru"}])"),
                                [&] { return dev_client::GetHandsStatus(Options(), &status); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(status.mode, HANDS_REPRESENTATION_SEETHRU);
    EXPECT_EQ(status.color[0], 382);
    EXPECT_EQ(status.color[1], -1);
    EXPECT_EQ(status.color[2], 256);
}

TEST_F(ClientCalls, HandsStatusOutsideItsListOrOfTheWrongKindIsUnreadable) {
    ClientInitialized = true;
    const std::string oneMode = R"([{"color":[1,2,3],"name":"blue"}])";
    // The list has three entries, so position 3 is one past its end. 4294967296 is 2 to the power
    // 32, which would wrap to 0, and 0.5 would truncate to 0; both would then pick the only entry,
    // so they must be refused instead. The remaining cases leave out a needed member, give one of
    // the wrong kind or shorten the colour, and the last one lacks visible.
    const std::string cases[] = {
        StatusReply(3),
        StatusReply(-1),
        R"({"error_code":0,"status":{"hands_representation":4294967296,"modes_params":)" + oneMode +
            R"(,"visible":true}})",
        R"({"error_code":0,"status":{"hands_representation":0.5,"modes_params":)" + oneMode +
            R"(,"visible":true}})",
        R"({"error_code":0,"status":{"hands_representation":true,"modes_params":)" + oneMode +
            R"(,"visible":true}})",
        R"({"error_code":0,"status":{"hands_representation":0,"modes_params":{},"visible":true}})",
        R"({"error_code":0,"status":{"hands_representation":0,"visible":true}})",
        StatusReply(0, R"([{"color":[1,2,3]}])"),
        StatusReply(0, R"([{"color":[1,2,3],"name":2}])"),
        StatusReply(0, R"([{"color":[1,2],"name":"blue"}])"),
        StatusReply(0, R"([{"color":[1,2,"3"],"name":"blue"}])"),
        StatusReply(0, R"([{"color":[1,2,4294967296],"name":"blue"}])"),
        StatusReply(0, R"([{"color":[1,2,0.5],"name":"blue"}])"),
        StatusReply(0, R"([{"name":"blue"}])"),
        R"({"error_code":0,"status":{"hands_representation":0,"modes_params":)" + oneMode + "}}",
    };
    for (const auto& reply : cases) {
        // Its contents are not checked afterwards: when the colour is at fault, for example,
        // visible and mode have already been written.
        HandsStatus status{};
        auto [result, out] =
            Answer(reply, [&] { return dev_client::GetHandsStatus(Options(), &status); });
        EXPECT_EQ(result, 3) << reply;
        EXPECT_EQ(out, kUnreadableLine) << reply;
    }
}

TEST_F(ClientCalls, CallsOnSeveralThreadsAreIndependent) {
    // Script and flag are both set before the first thread starts and not changed while the
    // threads run.
    server_.SetScript(Reply(StatusReply()));
    ClientInitialized = true;
    constexpr int kThreads = 4, kCallsEach = 10;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the main thread reads the
    // counts only after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                HandsStatus status{};
                // The default reply names position 1, which is blue; each thread fills a record of
                // its own.
                if (dev_client::GetHandsStatus(Options(), &status) != 0 ||
                    status.mode != HANDS_REPRESENTATION_BLUE)
                    ++failures[t];
                // The arguments stay valid for every thread: t % 3 gives modes 0, 1, 2 and 0, red
                // is at most 3 and green at most 9.
                if (dev_client::SetHandsColor(Options(), t % 3, t, i, 0) != 0) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Two calls, four threads and ten rounds make 80 connections, one for each call, so none was
    // shared or lost.
    EXPECT_EQ(server_.WaitForConnections(2 * kThreads * kCallsEach).size(),
              size_t{2 * kThreads * kCallsEach});
}

}  // namespace
