/*
 * Passes usage events to whatever analytics logger the engine currently holds: both overloads move
 * their strings into it inside a WithCurrent callback, and without a logger the event is dropped.
 */
#include "engine/usage_events.h"

#include "analytics/analytics_logger.h"
#include "engine/engine_state.h"

namespace tarmin {

void SendUsageEvent(std::string evcat, std::string evname) {
    WithCurrent(Engine().analytics, [&](AnalyticsLogger& logger) {
        logger.WriteEvent(std::move(evcat), std::move(evname), "", "", "", "");
    });
}

void SendUsageEvent(std::string evcat, std::string evname, std::string evdata) {
    WithCurrent(Engine().analytics, [&](AnalyticsLogger& logger) {
        logger.SendEvent(std::move(evcat), std::move(evname), std::move(evdata));
    });
}

}  // namespace tarmin
