// What the control API server calls for every message: the route table
// behind one small interface, so the server knows nothing of the engine.
//
// Thread rules: the server calls Dispatch and WriteEvents on its own thread,
// one message at a time; an implementation says what else it allows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarmin {

// A usage event a request raised, in the analytics channel's fields.
struct ApiEvent {
    std::string evcat, evname, evdata, evstatus, evgroup, extra;
};
using ApiEvents = std::vector<ApiEvent>;

class ApiDispatcher {
  public:
    virtual ~ApiDispatcher() = default;

    // Size in bytes of the reply buffer Dispatch fills.
    virtual std::size_t ReplySize() const = 0;

    // Answers one request (NUL-terminated) that arrived on a connection opened
    // with url. Leaves a NUL-terminated reply of at most ReplySize() - 1
    // characters in reply and appends the events the request raised to
    // events. Throws nothing.
    virtual void Dispatch(std::string url, const char* request, char* reply, ApiEvents& events) = 0;

    // Called with the events of a Dispatch once its reply is on its way to the
    // client, so the reply never waits for them; leaves events empty. Throws
    // nothing.
    virtual void WriteEvents(ApiEvents& events) { events.clear(); }
};

}  // namespace tarmin
