// The server with the real router behind it: routes chosen by each
// connection's URL, answered to real clients.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "api/api_router.h"
#include "api/websocket_server.h"
#include "api_test_fixture.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using namespace api_testing;
using testing_support::WsClient;

struct ApiServer {
    ApiServer()
        : port(testing_support::PickFreeHostPort()),
          router(std::make_shared<ApiRouter>(api.Objects())),
          server(port, router) {
        EXPECT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    }
    Api api;
    int port;
    std::shared_ptr<ApiRouter> router;
    tarmin::TarminWebsocketServer server;
};

TEST(ApiServer, ConnectionsAreRoutedByTheirOwnUrl) {
    ApiServer s;
    WsClient status(s.port, "/getKeyboardStatus");
    WsClient visibility(s.port, "/setKeyboardVisibility");
    EXPECT_EQ(visibility.Call(R"({"visible":false})"), kOk);
    EXPECT_NE(status.Call(R"({"visible":true})").find(R"("visible":false)"), std::string::npos);
    EXPECT_EQ(visibility.Call(R"({"visible":1})"), kTwo);

    // The whole target is the route: a query string or a trailing slash is another URL.
    for (const char* url : {"/getKeyboardStatus?a=1", "/getKeyboardStatus/"}) {
        WsClient other(s.port, url);
        EXPECT_EQ(other.Call(""), kUnknown) << url;
        EXPECT_EQ(other.Call("{}"), kUnknown) << url;
    }
    // A NUL ends the request.
    WsClient hands(s.port, "/setHandsVisibility");
    EXPECT_EQ(hands.Call(std::string("{\"visible\":false}\0junk", 22)), kOk);
    EXPECT_FALSE(s.api.manager->Get().handsVisible);
    // The server writes a request's events after its reply; one more round
    // trip has them all written.
    WsClient barrier(s.port, "/getHandsStatus");
    barrier.Call("");
    EXPECT_EQ(s.api.Events(),
              (std::vector<std::string>{
                  "API/SetKeyboardVisibility/0", "API_Error/SetKeyboardVisibility/2",
                  "API_Error/ApiCallback/1", "API_Error/ApiCallback/1", "API_Error/ApiCallback/1",
                  "API_Error/ApiCallback/1", "API/SetHansdVisibility/0"}));
}

// Clients on several routes at once while another thread reads the state as
// the rendering thread does and the analytics channel is closed midway. Run
// under ThreadSanitizer as well.
TEST(ApiServer, ConcurrentClientsAndAClosingChannel) {
    ApiServer s;
    const std::pair<const char*, const char*> routes[] = {
        {"/setHandsColor", R"({"hands_mode":"ghost","color":[1,2,3]})"},
        {"/setKeyboardPositionOffset", R"({"offset":[0.001,0,0]})"},
        {"/getHandsStatus", ""},
        {"/setHandsRepresentationMode", R"({"hands_mode":"blue"})"},
    };
    std::atomic<bool> failed{false};
    std::vector<std::thread> clients;
    for (const auto& [url, request] : routes) {
        clients.emplace_back([&, url = url, request = request] {
            try {
                WsClient c(s.port, url);
                for (int i = 0; i < 200; ++i) {
                    if (c.Call(request).rfind(R"({"error_code":0)", 0) != 0) failed = true;
                }
            } catch (const std::exception&) {
                failed = true;
            }
        });
    }
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        while (!done) {
            tarmin::KeyboardState state = s.api.manager->Get();
            if (state.currentHandsParams.opacity < 0) failed = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.api.slots.analytics.store(nullptr);
    for (auto& t : clients) t.join();
    done = true;
    renderer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(s.api.manager->Get().handsMode, 1);
}

TEST(ApiServer, OutsideClient) {
    ApiServer s;
    const char* script = R"(
import asyncio, json, sys, websockets
async def main(port):
    base = f"ws://127.0.0.1:{port}"
    async with websockets.connect(base + "/setHandsColor") as color, \
               websockets.connect(base + "/getHandsStatus") as status:
        await color.send(json.dumps({"hands_mode": "blue", "color": [10, 20, 30]}))
        print(await color.recv())
        await status.send(b"null")
        reply = json.loads(await status.recv())
        print(reply["status"]["modes_params"][1]["color"])
asyncio.run(main(int(sys.argv[1])))
)";
    auto r =
        testing_support::RunProcess({"/usr/bin/python3", "-c", script, std::to_string(s.port)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"error_code\":0}\n[10, 20, 30]\n");
}

}  // namespace
