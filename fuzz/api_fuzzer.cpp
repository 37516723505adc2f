// The control API's dispatcher, as the websocket server calls it: a
// connection's URL and one text message at a time. An input holds one or more
// requests, each "<url>\n<message>", separated by the byte 0x1E, so that a
// change and a status query can meet in one input.
//
// The router serves the fixture's own slots, filled as at run time: settings, user
// settings and keyboard manager on a resource tree of their own (made fresh
// for every input, so an input's result does not depend on those before it),
// a VR overlay on the simulated runtime with a headset and a tracker, and the
// analytics channel to a client that discards what it reads. No scene: the
// routes treat it as absent.
//
// Besides not crashing, every reply must fit the reply buffer with its NUL
// and be a JSON object with one of the API's error codes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analytics_logger.h"
#include "api/api_router.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "fuzz_check.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim/sim_runtime.h"
#include "vr/vr_overlay.h"

namespace {

using fuzzing::Expect;
namespace sim = platform::vr::sim;

constexpr char kRequestSeparator = '\x1e';

const char kUserSettingsText[] =
    R"({"blue_hands_color":[0.0,0.6,0.8],"blue_hands_opacity_level":1.0,)"
    R"("blue_hands_segmentation_threshold":0.4,"ghost_hands_color":[0.0,0.6,0.8],)"
    R"("ghost_hands_opacity_level":1.0,"ghost_hands_segmentation_threshold":0.4,)"
    R"("hands_color":[0.0,0.6,0.8],"hands_opacity_level":1.0,"hands_rendering_mode":0,)"
    R"("hands_segmentation_threshold":0.4,"kbd_rx":0.6,"kbd_ry":-2.2,"kbd_rz":0.0,)"
    R"("overlay":{"pixelSize":0.001,"pos":[0.0,0.0,0.0],"posMode":0,"rot":[0.0,0.0,0.0],)"
    R"("secondsToPhotons":0.011,"width":0.6},"seethru_hands_color":[0.0,0.6,0.8],)"
    R"("seethru_hands_opacity_level":1.0,"seethru_hands_segmentation_threshold":0.4,)"
    R"("show_hands_feedback":true,"show_keyboard":true,"video_tx":0.01,"video_ty":-0.03,)"
    R"("video_tz":-0.91})";

sim::Device Device(std::uint32_t index, const std::string& serial) {
    sim::Device d;
    d.index = index;
    d.properties[platform::vr::prop::kTrackingSystemName] = "tarmin_sim";
    d.properties[platform::vr::prop::kModelNumber] = "Model " + std::to_string(index);
    d.properties[platform::vr::prop::kSerialNumber] = serial;
    return d;
}

// A folder on tmpfs when there is one: the save routes write and sync files.
std::string MakeResourceRoot() {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/tarmin-api-fuzz-XXXXXX";
    Expect(mkdtemp(pattern.data()) != nullptr, "a temporary resource root");
    std::filesystem::create_directories(pattern + "/Resources");
    return pattern;
}

struct Fixture {
    Fixture() : router(tarmin::ObjectsOf(slots)) {
        root = MakeResourceRoot();
        resources = std::make_shared<tarmin::ResourceContext>();
        resources->SetBaseDirectory(root.c_str());
        slots.resources.store(resources);
        userSettings = std::make_shared<tarmin::UserSettings>(resources.get());
        slots.userSettings.store(userSettings);

        sim::Scenario scenario;
        scenario.devices.push_back(Device(0, "HMD-0001"));
        scenario.devices.push_back(Device(3, "LHR-1234ABCD"));
        sim::SetScenario(scenario);
        overlay = std::make_shared<tarmin::VrOverlay>(userSettings.get(), nullptr);
        slots.vrOverlay.store(overlay);

        std::shared_ptr<tarmin::AnalyticsLogger> analytics =
            tarmin::CreateAnalyticsLogger("/usr/bin/dd of=/dev/null status=none");
        analytics->SetAppInfo("SoltraSDK", "1", "0", "1");
        slots.analytics.store(analytics);
    }

    // The state every input starts from.
    void Reset() {
        std::ofstream(root + "/Resources/user_settings.json", std::ios::trunc) << kUserSettingsText;
        std::filesystem::remove(root + "/Resources/settings.json");
        auto settings = std::make_shared<tarmin::Settings>();
        tarmin::StoreNameField(settings->trackerId, "LHR-1234ABCD");
        slots.settings.store(settings);
        // Loads the user settings file into userSettings as it starts.
        slots.keyboardManager.store(std::make_shared<tarmin::KeyboardManager>(
            resources.get(), userSettings.get(), &slots.settings));
    }

    tarmin::ApiSlots slots;  // no scene: the routes that need one answer as without it
    std::string root;
    std::shared_ptr<tarmin::ResourceContext> resources;
    std::shared_ptr<tarmin::UserSettings> userSettings;
    std::shared_ptr<tarmin::VrOverlay> overlay;
    tarmin::ApiRouter router;
};

Fixture& State() {
    // Never destroyed: an input's objects stay in the slots until the next.
    static Fixture* state = [] {
        auto* s = new Fixture;
        std::atexit([] { std::filesystem::remove_all(State().root); });
        return s;
    }();
    return *state;
}

void CheckReply(const std::vector<char>& reply) {
    std::string_view text(reply.data(), reply.size());
    std::size_t end = text.find('\0');
    Expect(end != std::string_view::npos, "the reply ends inside its buffer");
    nlohmann::json parsed = nlohmann::json::parse(text.substr(0, end), nullptr, false);
    Expect(parsed.is_object(), "the reply is a JSON object");
    auto code = parsed.find("error_code");
    Expect(code != parsed.end() && code->is_number_integer(), "the reply has an error code");
    int value = code->get<int>();
    Expect(value == 0 || value == 1 || value == 2 || value == 3 || value == 6 || value == 7,
           "the error code is one of the API's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& state = State();
    state.Reset();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (true) {
        std::size_t end = input.find(kRequestSeparator);
        std::string_view request = input.substr(0, end);
        std::size_t newline = request.find('\n');
        std::string url(request.substr(0, newline));
        // The server hands the message on as a C string.
        std::string message(newline == std::string_view::npos ? std::string_view()
                                                              : request.substr(newline + 1));
        std::vector<char> reply(state.router.ReplySize(), 'x');
        tarmin::ApiEvents events;
        state.router.Dispatch(url, message.c_str(), reply.data(), events);
        state.router.WriteEvents(events);
        CheckReply(reply);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
