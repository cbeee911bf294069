/*
 * Tests the platform layer: the single-instance lock, the shared file and named event, the
 * wrapping tick counter, and waiting for a stop request. Runtime tests use the program folders
 * that qortest::ProgramFolders sets up. StopRequest blocks the stop signals once per suite. Each
 * StopRequest test gets a fresh pipe, and its read end is the input that WaitForStopRequest
 * watches on a separate thread. The test then feeds keys, closes the pipe, raises signals or
 * requests a fatal stop, and checks whether the future becomes ready.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>

#include "Exception.h"
#include "TestSupport.h"
#include "uPlatform.h"
#include "uSharedFile.h"
#include "uSignals.h"
#include "uSingleInstance.h"

using namespace std::chrono_literals;

namespace {

class Runtime : public ::testing::Test {
protected:
    qortest::ProgramFolders Folders;
};

TEST_F(Runtime, ALockFileThatCannotBeOpenedIsAnErrorNotAnotherInstance) {
    // A directory with the lock's name in the runtime folder cannot be opened as the lock file, so
    // the constructor must throw instead of reporting Acquired as false.
    std::filesystem::create_directory(Folders.Runtime() / "taken");
    EXPECT_THROW(platform::TSingleInstance("taken"), EOSError);
}

TEST_F(Runtime, OnlyOneHolderOfTheInstanceLockUntilItEnds) {
    {
        platform::TSingleInstance first("instance");
        ASSERT_TRUE(first.Acquired());
        // flock locks belong to the open file: a second open in this process is refused
        // just as one in another process would be.
        platform::TSingleInstance second("instance");
        EXPECT_FALSE(second.Acquired());
    }
    // Both holders have left scope here, so the lock is free again.
    platform::TSingleInstance again("instance");
    EXPECT_TRUE(again.Acquired());
}

TEST_F(Runtime, SharedFileAndNamedEventAreSeenByEveryMapping) {
    int fd = platform::OpenSharedFile("channel", 4096);
    unsigned char state = 4;
    platform::WriteSharedBytes(fd, &state, 1);
    platform::TSharedFile reader("channel", 4096);
    EXPECT_EQ(4, reader.Data()[0]);
    ::close(fd);

    platform::TNamedEvent writer("event");
    platform::TNamedEvent other("event");
    EXPECT_FALSE(other.IsSet());
    writer.Set();
    EXPECT_TRUE(other.IsSet());
}

TEST(Ticks, ElapsedTimeSurvivesTheWrapOfTheCounter) {
    // Start sits 16 ticks before the wrap, and now ends 15 ticks after it, so the unsigned
    // difference is 0x10 + 0x0F = 0x1F.
    uint32_t now = 0xFFFFFFF0u;
    platform::SetTickSource([&] { return now; });
    uint32_t start = platform::GetTickCount();
    now = 0x0000000Fu;
    EXPECT_EQ(0x1Fu, platform::TicksElapsed(start, platform::GetTickCount()));
    // The source captures the local now by reference, so it is cleared before now goes out of
    // scope.
    platform::SetTickSource(nullptr);
}

// The stop signals are blocked in every thread of this process from here on, as the
// service does in main, so that a raised SIGTERM waits for the signal file.
class StopRequest : public ::testing::Test {
protected:
    // Runs once before any test of the suite starts a waiting thread.
    static void SetUpTestSuite() { platform::BlockStopSignals(); }
    StopRequest() {
        if (pipe(Pipe) != 0) throw std::runtime_error("pipe");
    }
    ~StopRequest() override {
        for (int fd : Pipe)
            if (fd >= 0) ::close(fd);
    }
    std::future<platform::TStopRequest> Wait(std::function<void()> onHangup = {}) {
        // The wait runs on its own thread so that the test can poll it with timeouts. The read end
        // is copied in by value.
        return std::async(std::launch::async, [fd = Pipe[0], onHangup] {
            return platform::WaitForStopRequest(fd, onHangup);
        });
    }
    // -1 marks an end already closed, and the destructor skips it.
    int Pipe[2] = {-1, -1};
};

TEST_F(StopRequest, EnterStops) {
    auto done = Wait();
    ASSERT_EQ(1, ::write(Pipe[1], "x", 1));  // other keys do not
    EXPECT_EQ(std::future_status::timeout, done.wait_for(100ms));
    ASSERT_EQ(1, ::write(Pipe[1], "\n", 1));
    EXPECT_EQ(std::future_status::ready, done.wait_for(10s));
}

TEST_F(StopRequest, TheEndOfInputDoesNotStopButSigtermDoes) {
    auto done = Wait();
    ::close(Pipe[1]);
    // The write end is already closed, so the destructor must not close it a second time.
    Pipe[1] = -1;
    EXPECT_EQ(std::future_status::timeout, done.wait_for(200ms));
    ::kill(::getpid(), SIGTERM);
    EXPECT_EQ(std::future_status::ready, done.wait_for(10s));
}

TEST_F(StopRequest, SighupCallsItsHandlerAndDoesNotStop) {
    std::atomic<int> hangups{0};
    auto done = Wait([&] { ++hangups; });
    ::kill(::getpid(), SIGHUP);
    EXPECT_TRUE(qortest::WaitUntil([&] { return hangups == 1; }, 10s));
    EXPECT_EQ(std::future_status::timeout, done.wait_for(100ms));
    ::kill(::getpid(), SIGINT);
    ASSERT_EQ(std::future_status::ready, done.wait_for(10s));
    auto stop = done.get();
    EXPECT_EQ(platform::TStopReason::Signal, stop.Reason);
    EXPECT_EQ(SIGINT, stop.Signal);
}

TEST_F(StopRequest, AFatalStopEndsTheWaitOnce) {
    // The first wait consumes the fatal request, so the second wait ends only on Enter.
    platform::RequestFatalStop();  // before the wait: it is not lost
    auto first = Wait();
    ASSERT_EQ(std::future_status::ready, first.wait_for(10s));
    EXPECT_EQ(platform::TStopReason::Fatal, first.get().Reason);
    auto second = Wait();
    EXPECT_EQ(std::future_status::timeout, second.wait_for(100ms));
    ASSERT_EQ(1, ::write(Pipe[1], "\n", 1));
    ASSERT_EQ(std::future_status::ready, second.wait_for(10s));
    EXPECT_EQ(platform::TStopReason::Enter, second.get().Reason);
}

}  // namespace
