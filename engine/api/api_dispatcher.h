// What the control API server calls for every message: the route table
// behind one small interface, so the server knows nothing of the engine.
//
// Thread rules: the server calls Dispatch on its own thread, one message at a
// time; an implementation says what else it allows.
#pragma once

#include <cstddef>
#include <string>

namespace tarmin {

class ApiDispatcher {
  public:
    virtual ~ApiDispatcher() = default;

    // Size in bytes of the reply buffer Dispatch fills.
    virtual std::size_t ReplySize() const = 0;

    // Answers one request (NUL-terminated) that arrived on a connection opened
    // with url. Leaves a NUL-terminated reply of at most ReplySize() - 1
    // characters in reply. Throws nothing.
    virtual void Dispatch(std::string url, const char* request, char* reply) = 0;

    // Called on the thread of Dispatch once its reply is on its way to the
    // client: work the client need not wait for. Throws nothing.
    virtual void AfterReply() {}
};

}  // namespace tarmin
