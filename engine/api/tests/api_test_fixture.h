// A test fixture for the API routes: the engine's real keyboard manager,
// user settings, settings and analytics channel on a temporary resource tree,
// in the fixture's own slots, and a router built with them to dispatch to.
#pragma once

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analytics/analytics_logger.h"
#include "analytics/tests/analytics_test_support.h"
#include "api/api_router.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"
#include "testing/test_support.h"

namespace api_testing {

using nlohmann::json;
using tarmin::ApiRouter;
using tarmin::KeyboardManager;
using testing_support::TempDir;

// The test programs' fresh copy of the shipped Resources (never the one a
// user runs with, whose user settings hold what the user saved).
inline std::string ShippedResources() {
    return testing_support::TestDirectory() + "/Resources";
}

// The shipped user settings with an overlay placement whose values show in
// the status reply.
inline std::string UserSettingsText() {
    json j =
        json::parse(testing_support::ReadFileOrEmpty(ShippedResources() + "/user_settings.json"));
    j["overlay"] = {{"posMode", 1},  {"pos", {0.5, -0.25, 2}}, {"rot", {10, 0, -90}},
                    {"width", 0.75}, {"pixelSize", 0.01},      {"secondsToPhotons", 0.25}};
    return j.dump();
}

// The engine's objects on a temporary copy of the shipped Resources, in slots
// like the engine's, with the analytics client stand-in writing what it receives
// to a file.
struct Api {
    Api() : router(Objects()) {
        testing_support::CopyTree(ShippedResources(), dir / "Resources");
        dir.Write("Resources/user_settings.json", UserSettingsText());
        resources = std::make_shared<tarmin::ResourceContext>();
        resources->SetBaseDirectory(dir.path().c_str());
        auto settings = std::make_shared<tarmin::Settings>();
        tarmin::StoreNameField(settings->trackerId, "LHR-1234");
        slots.resources.store(resources);
        slots.settings.store(settings);
        userSettings = std::make_shared<tarmin::UserSettings>(resources.get());
        slots.userSettings.store(userSettings);
        manager = NewManager();
        slots.keyboardManager.store(manager);
        std::shared_ptr<tarmin::AnalyticsLogger> analytics =
            tarmin::CreateAnalyticsLogger(analytics_test::StandInCommand(eventsFile));
        analytics->SetAppInfo("SoltraSDK", "1", "0", "1");
        slots.analytics.store(analytics);
    }
    ~Api() {
        slots.analytics.store(nullptr);
        slots.keyboardManager.store(nullptr);
        slots.userSettings.store(nullptr);
        slots.settings.store(nullptr);
        slots.resources.store(nullptr);
    }

    tarmin::ApiObjects Objects() { return tarmin::ObjectsOf(slots); }

    std::shared_ptr<KeyboardManager> NewManager() {
        return std::make_shared<KeyboardManager>(resources.get(), userSettings.get(),
                                                 &slots.settings);
    }

    std::string Call(const std::string& url, const std::string& request) {
        char reply[ApiRouter::kReplySize];
        std::memset(reply, 'x', sizeof reply);
        tarmin::ApiEvents events;
        router.Dispatch(url, request.c_str(), reply, events);
        router.WriteEvents(events);
        return reply;
    }

    // Closes the channel and returns its events as "evcat/evname/evdata".
    std::vector<std::string> Events() {
        slots.analytics.store(nullptr);
        std::string text = analytics_test::WaitForEof(eventsFile);
        std::vector<std::string> events;
        for (const std::string& line : analytics_test::Lines(text)) {
            if (line == ".EOF") continue;
            json e = json::parse(line);
            std::string event =
                e["evcat"].get<std::string>() + "/" + e["evname"].get<std::string>();
            if (e.contains("evdata")) event += "/" + e["evdata"].get<std::string>();
            events.push_back(event);
        }
        return events;
    }
    std::string EventsText() {
        Events();
        return testing_support::ReadFileOrEmpty(eventsFile);
    }

    // What the router serves. A test clears or replaces an object here, as
    // StopUpdate and StopOverlay do in the engine's.
    tarmin::ApiSlots slots;
    TempDir dir;
    std::string eventsFile = dir / "events.txt";
    std::shared_ptr<tarmin::ResourceContext> resources;
    std::shared_ptr<tarmin::UserSettings> userSettings;
    std::shared_ptr<KeyboardManager> manager;
    ApiRouter router;
};

// Replies every route shares.
inline const std::string kOk = R"({"error_code":0})";
inline const std::string kTwo = R"({"error_code":2})";
inline const std::string kSix = R"({"error_code":6})";
inline const std::string kSixMessage =
    R"({"error_code":6,"message":"[Error] Invalid JSON message"})";
inline const std::string kUnknown = R"({"error_code":1,"message":"[Error] Unknown URL."})";
inline const std::string kNoManager =
    R"({"error_code":3,"message":"[Error] Keyboard Manager was null."})";

}  // namespace api_testing
