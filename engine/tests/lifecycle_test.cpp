// The engine's life cycle through its exported functions. The engine starts
// once per process, so every case runs in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/engine_version.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "testing/test_support.h"

namespace {

using testing_support::PickFreeHostPort;
using testing_support::RunInChild;

using engine_test::WaitUntilRunning;

std::string ResourceRoot() {
    return testing_support::TestDirectory();
}

// A start that is refused never listens: any port but the first one's.
int OtherPort(int port) {
    return port > 49153 ? port - 1 : port + 1;
}

// The engine's own lines: the API server thread prints its listen line
// whenever it gets to it, also between two lines of the engine's stop.
std::string EngineLines(const std::string& out) {
    std::string kept;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        std::string_view line(out.data() + start, end - start);
        if (line != "\n" && line.rfind("API Websocket Server", 0) != 0) kept.append(line);
        start = end;
    }
    return kept;
}

// InitOverlay writes its log under "logs" in the current directory; the
// children inherit this temp folder, so nothing lands in the build tree.
class TempWorkingDirectory : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(::chdir(dir_.path().c_str()), 0); }

  private:
    testing_support::TempDir dir_;
};
const auto* const kWorkingDirectory = ::testing::AddGlobalTestEnvironment(new TempWorkingDirectory);

TEST(LifeCycle, StartThenStopPrintsInOrder) {
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        CHILD_CHECK(!GetShouldExitFlag());
        CHILD_CHECK(InitOverlay(ResourceRoot().c_str(), port) == 0);
        WaitUntilRunning();
        StopOverlay();
        CHILD_CHECK(!GetShouldExitFlag());
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string lines = EngineLines(r.out);
    EXPECT_EQ(lines.substr(std::min(lines.find("quit rendering thread"), lines.size())),
              "quit rendering thread\nStop Tarmin Overlay DLL\n")
        << r.out;
}

TEST(LifeCycle, SecondStartIsRefusedWhileStartingAndRunning) {
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        CHILD_CHECK(InitOverlay(nullptr, port) == 0);
        // Straight after the first call the rendering thread may still be building.
        CHILD_CHECK(InitOverlay(nullptr, OtherPort(port)) == -1);
        WaitUntilRunning();
        CHILD_CHECK(InitOverlay(nullptr, OtherPort(port)) == -1);
        CHILD_CHECK(tarmin::Engine().apiPort == port);
        StopOverlay();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string refusal = "Already running, cannot Init overlay twice\n";
    size_t first = r.out.find(refusal);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(refusal, first + 1), std::string::npos) << r.out;
}

TEST(LifeCycle, StopWithoutRunningEngine) {
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        StopOverlay();  // never started
        CHILD_CHECK(InitOverlay(nullptr, port) == 0);
        WaitUntilRunning();
        StopOverlay();
        StopOverlay();  // twice
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string stopped = "Overlay DLL has already been stopped\n";
    ASSERT_EQ(r.out.find(stopped), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - stopped.size()), stopped) << r.out;
    EXPECT_EQ(r.out.find(stopped, 1), r.out.size() - stopped.size())
        << "stop stayed quiet in between";
}

TEST(LifeCycle, StopWhileStartingWaitsForTheStartThenStops) {
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        CHILD_CHECK(InitOverlay(nullptr, port) == 0);
        StopOverlay();  // no wait: the rendering thread is still building
        CHILD_CHECK(!tarmin::Engine().overlayRunning);
        CHILD_CHECK(!tarmin::Engine().renderThread.joinable());
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(EngineLines(r.out).find("quit rendering thread\nStop Tarmin Overlay DLL\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("already been stopped"), std::string::npos) << r.out;
}

// The first start held up inside InitOverlay, opening its log file while
// another writer holds that file's lock: a second start is refused at once,
// and a stop waits for the start to finish and then stops the engine.
TEST(LifeCycle, WhileTheFirstStartIsUnderWayASecondIsRefusedAndAStopWaits) {
    testing_support::TempDir cwd;
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        CHILD_CHECK(::chdir(cwd.path().c_str()) == 0);
        // The log is named after the second the start begins: every name of
        // the next seconds is taken and locked beforehand.
        testing_support::MakeDirs("logs");
        std::vector<int> held;
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now; t < now + 20; ++t) {
            char name[64];
            std::strftime(name, sizeof name, "logs/Log%Y%m%d_%H%M%S.txt", std::localtime(&t));
            int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
            CHILD_CHECK(fd >= 0 && ::write(fd, "[\n]\n", 4) == 4 && ::flock(fd, LOCK_EX) == 0);
            held.push_back(fd);
        }

        auto& e = tarmin::Engine();
        auto life = [&] {
            std::lock_guard<std::mutex> lock(e.lifeMutex);
            return e.life;
        };
        std::thread first([&] { InitOverlay(ResourceRoot().c_str(), port); });
        // The first start is held at its log file, Starting, until the locks
        // go (the step to Starting is announced to no one: polled).
        const auto deadline = std::chrono::steady_clock::now() +
                              testing_support::StageTime(std::chrono::seconds(30));
        while (life() == tarmin::LifeState::NotStarted &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CHILD_CHECK(life() == tarmin::LifeState::Starting);
        CHILD_CHECK(InitOverlay(ResourceRoot().c_str(), OtherPort(port)) == -1);

        std::atomic<bool> stopReturned{false};
        std::thread stop([&] {
            StopOverlay();
            stopReturned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CHILD_CHECK(!stopReturned && life() == tarmin::LifeState::Starting);

        for (int fd : held) ::flock(fd, LOCK_UN);  // lets the start go on
        first.join();
        stop.join();
        CHILD_CHECK(e.apiPort == port);
        CHILD_CHECK(!e.overlayRunning && life() == tarmin::LifeState::Stopped);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Already running, cannot Init overlay twice\n"), std::string::npos)
        << r.out;
    EXPECT_NE(EngineLines(r.out).find("quit rendering thread\nStop Tarmin Overlay DLL\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("already been stopped"), std::string::npos) << r.out;
}

TEST(LifeCycle, StopsFromTwoThreadsAtOnce) {
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        CHILD_CHECK(InitOverlay(nullptr, port) == 0);
        std::thread other(StopOverlay);
        StopOverlay();
        other.join();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Stop Tarmin Overlay DLL\n"), std::string::npos);
    EXPECT_NE(r.out.find("Overlay DLL has already been stopped\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Stop Tarmin Overlay DLL\n"), r.out.rfind("Stop Tarmin Overlay DLL\n"));
}

TEST(LifeCycle, PauseAndResume) {
    const int port = PickFreeHostPort();
    auto r = RunInChild(
        [&] {
            auto& e = tarmin::Engine();
            StopUpdate();  // before start: nothing
            CHILD_CHECK(InitOverlay(nullptr, port) == 0);
            WaitUntilRunning();
            CHILD_CHECK(e.updateEnabled);
            StopUpdate();
            StopUpdate();
            CHILD_CHECK(!e.updateEnabled);
            StartUpdate();
            StartUpdate();
            CHILD_CHECK(e.updateEnabled);
            StopUpdate();
            StopOverlay();  // the paused thread must end at once
            return 0;
        },
        60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(EngineLines(r.out).find("quit rendering thread\nStop Tarmin Overlay DLL\n"),
              std::string::npos);
}

TEST(LifeCycle, RestartAfterStopIsRefused) {
    const int port = PickFreeHostPort();
    auto r = RunInChild([&] {
        CHILD_CHECK(InitOverlay(nullptr, port) == 0);
        StopOverlay();
        CHILD_CHECK(InitOverlay(nullptr, port) == -1);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Overlay DLL cannot be started again after StopOverlay\n"),
              std::string::npos);
}

TEST(LifeCycle, ReturningFromMainWithoutStopJoinsTheRenderingThread) {
    const int port = PickFreeHostPort();
    auto r = RunInChild(
        [&] {
            CHILD_CHECK(InitOverlay(nullptr, port) == 0);
            WaitUntilRunning();
            return 0;  // exit() with the engine running: no std::terminate, no hang
        },
        60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("quit rendering thread\n"), std::string::npos);
}

// A host whose own exit handler (or static object) stops the engine: that
// stop runs after the engine's exit handler has joined the rendering thread,
// and must still finish the shutdown instead of waiting for ever.
TEST(LifeCycle, StopFromALaterExitHandlerStillShutsDown) {
    const int port = PickFreeHostPort();
    auto r = RunInChild(
        [&] {
            std::atexit(StopOverlay);  // registered first, so it runs last
            CHILD_CHECK(InitOverlay(nullptr, port) == 0);
            WaitUntilRunning();
            return 0;
        },
        60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(EngineLines(r.out).find("quit rendering thread\nStop Tarmin Overlay DLL\n"),
              std::string::npos)
        << r.out;
}

TEST(LifeCycle, ReturningFromMainWhileTheEngineIsStillStartingEndsCleanly) {
    const int port = PickFreeHostPort();
    auto r = RunInChild(
        [&] {
            CHILD_CHECK(InitOverlay(nullptr, port) == 0);
            return 0;  // the rendering thread may still be building
        },
        60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Versions, AreOneZeroOne) {
    EXPECT_EQ(
        tarmin::DllVersionMajor + "." + tarmin::DllVersionMinor + "." + tarmin::DllVersionBuild,
        "1.0.1");
}

}  // namespace
