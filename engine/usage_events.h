// Usage events of the engine's life cycle on the engine's analytics channel.
#pragma once

#include <string>

namespace tarmin {

// AnalyticsLogger::WriteEvent(evcat, evname, "", "", "", "") on the engine's
// logger; nothing while there is none (before InitOverlay, after StopUpdate).
void SendUsageEvent(std::string evcat, std::string evname);
// AnalyticsLogger::SendEvent(evcat, evname, evdata) on the engine's logger.
void SendUsageEvent(std::string evcat, std::string evname, std::string evdata);

}  // namespace tarmin
