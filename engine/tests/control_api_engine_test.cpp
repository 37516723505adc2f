// The control API as the engine starts it: the server status export, a
// client served on the port given to InitOverlay, and a port already taken.
// The engine starts once per process, so each case runs in a child.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "api/websocket_server.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "keyboard/keyboard_manager.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using testing_support::WsClient;
using testing_support::RunInChild;

// Waits until the engine runs and its server has tried to listen; false when
// there is no server by then.
bool WaitForServer() {
    return engine_test::WaitUntilRunning() && tarmin::Engine().server.load();
}

TEST(ControlApiInEngine, ServesClientsOnThePortOfInitOverlay) {
    testing_support::TempDir cwd;  // the engine's "logs" folder goes here
    int port = testing_support::PickFreeHostPort();
    auto r = RunInChild(
        [&] {
            if (::chdir(cwd.path().c_str()) != 0) return 2;
            if (GetWSServerStatus() != 1) return 3;
            if (WaitForWSServerListen(0) != 1) return 12;  // not started: no server is coming
            if (InitOverlay(testing_support::BinaryDirectory().c_str(), port) != 0) return 4;
            if (WaitForWSServerListen(0) != 2) return 13;  // the scene is still being built
            if (WaitForWSServerListen(30000) != 0) return 14;
            if (!WaitForServer()) return 5;
            if (GetWSServerStatus() != 0) return 6;

            WsClient set(port, "/setKeyboardVisibility");
            WsClient get(port, "/getKeyboardStatus");
            if (set.Call(R"({"visible":false})") != R"({"error_code":0})") return 7;
            if (get.Call("").find(R"("visible":false)") == std::string::npos) return 8;
            if (tarmin::Engine().keyboardManager.load()->Get().keyboardVisible) return 9;

            // The server outlives StopOverlay.
            StopOverlay();
            if (GetWSServerStatus() != 0) return 10;
            if (set.Call(R"({"visible":true})") != R"({"error_code":0})") return 11;
            return 0;
        },
        20);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(
        r.out.find("\nAPI Websocket Server Listening on port: " + std::to_string(port) + "\n"),
        std::string::npos)
        << r.out;
}

TEST(ControlApiInEngine, PortInUseKeepsTheStatusAtOne) {
    testing_support::TempDir cwd;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor holder(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    int port = holder.local_endpoint().port();
    auto r = RunInChild(
        [&] {
            if (::chdir(cwd.path().c_str()) != 0) return 2;
            if (InitOverlay(testing_support::BinaryDirectory().c_str(), port) != 0) return 4;
            if (WaitForWSServerListen(30000) != 1) return 7;
            if (!WaitForServer()) return 5;
            if (GetWSServerStatus() != 1) return 6;
            StopOverlay();
            if (WaitForWSServerListen(0) != 1) return 8;
            return 0;
        },
        20);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Listening on port"), std::string::npos) << r.out;
}

}  // namespace
