// A session manager that stops in the middle of a message, sends one a byte at a time, or
// sends many at once and reads none of the answers: the program's drag, drawing and syncs
// never wait on it, the manager is dropped with one line once a message takes too long, and
// SIGTERM ends the program at once with status 0.
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "tests/x11/program_fixture.h"
#include "tests/x11/session_manager.h"

namespace xt {
namespace {

// The first bytes of an ICE message's header: a major opcode and a minor one; the rest of
// its 8 bytes, and the message, never come whole.
constexpr uint8_t kHalfAHeader[] = {1, 7, 0, 0};
const std::string kStalledLine =
    "rings: the session manager stalled in the middle of a message; going on without a "
    "session\n";

// Writes a message's header, then a body it says is long, to the socket a byte at a time,
// one every Pace, until the program closes the connection or the test ends.
class Trickle {
  public:
    static constexpr auto Pace = std::chrono::milliseconds(300);
    explicit Trickle(int socket) : Socket(socket) {
        Send(0);  // the first byte is there before the test goes on
        Writer = std::thread([this] {
            std::unique_lock<std::mutex> lock(Lock);
            for (size_t at = 1; !Stopped; ++at) {
                if (Stopping.wait_for(lock, Pace, [&] { return Stopped; })) break;
                if (!Send(at)) break;
            }
        });
    }
    ~Trickle() {
        {
            const std::lock_guard<std::mutex> lock(Lock);
            Stopped = true;
        }
        Stopping.notify_all();
        Writer.join();
    }
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

  private:
    // The header of a message 0x7FFF units of 8 bytes long, then zeros.
    bool Send(size_t at) {
        const uint8_t header[8] = {1, 7, 0, 0, 0xFF, 0x7F, 0, 0};
        const uint8_t byte = at < 8 ? header[at] : 0;
        return send(Socket, &byte, 1, MSG_NOSIGNAL) == 1;
    }

    int Socket;
    std::mutex Lock;
    std::condition_variable Stopping;
    bool Stopped = false;
    std::thread Writer;
};

class StalledSessionTest : public ProgramOnX {
  protected:
    std::vector<std::string> ProgramEnvironment() const override {
        return {"SESSION_MANAGER=" + manager.Address()};
    }
    void BeforeWindowsShown() override {
        ASSERT_TRUE(manager.WaitUntil([&] { return manager.Registered(); }))
            << program->Proc().Log();
    }
    std::string Log() { return program->Proc().Log(); }
    // SIGTERM, and the time until the program has ended; its status is 0.
    void TerminateAndMeasure(const char* what) {
        const auto start = Clock::now();
        program->Proc().Signal(SIGTERM);
        const auto status = program->Proc().Wait(kNever);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::cout << "[ measured ] SIGTERM " << what << ": ended after " << took.count() << " ms\n";
        ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
        EXPECT_EQ(*status, 0) << Log();
    }

    SessionManager manager;
};

TEST_F(StalledSessionTest, HalfAMessageIsDroppedWithOneLineAndTheDragGoesOn) {
    ASSERT_EQ(write(manager.ClientSocket(), kHalfAHeader, sizeof kHalfAHeader),
              static_cast<ssize_t>(sizeof kHalfAHeader));
    ASSERT_TRUE(Settled());
    RightDrag(20, 10);
    ASSERT_TRUE(WaitUntil([&] { return !Log().empty(); })) << "the stalled manager is kept";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Log(), kStalledLine);
    RightDrag(-10, 15);
    CloseBoardAndExpectStatus0();
}

TEST_F(StalledSessionTest, SigtermInTheMiddleOfAMessageEndsTheProgramWithStatusZero) {
    ASSERT_EQ(write(manager.ClientSocket(), kHalfAHeader, sizeof kHalfAHeader),
              static_cast<ssize_t>(sizeof kHalfAHeader));
    ASSERT_TRUE(Settled());
    TerminateAndMeasure("with half a message read");
}

TEST_F(StalledSessionTest, AManagerThatTricklesBytesHoldsNothingUpAndIsDropped) {
    const Trickle trickle(manager.ClientSocket());
    ASSERT_TRUE(Settled()) << "the program waits on the trickle";
    RightDrag(20, 10);
    ASSERT_TRUE(WaitUntil([&] { return !Log().empty(); })) << "the trickling manager is kept";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Log(), kStalledLine);
    RightDrag(-10, 15);
    CloseBoardAndExpectStatus0();
}

TEST_F(StalledSessionTest, SigtermWhileAManagerTricklesEndsTheProgramWithStatusZero) {
    const Trickle trickle(manager.ClientSocket());
    ASSERT_TRUE(Settled()) << "the program waits on the trickle";
    TerminateAndMeasure("while the manager trickles");
}

// The manager reads none of the answers meanwhile: the program's writes fill the
// connection, and a message it cannot answer in time drops the manager.
TEST_F(StalledSessionTest, TenThousandSavesAtOnceHoldNothingUp) {
    manager.SaveYourselfMany(10000);
    const auto start = Clock::now();
    ASSERT_TRUE(Settled());
    std::cout << "[ measured ] 10000 saves sent, then the program settled after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
              << " ms\n";
    RightDrag(20, 10);
    const std::string log = Log();
    EXPECT_TRUE(log.empty() || log == kStalledLine) << log;
    TerminateAndMeasure("after 10000 saves");
}

}  // namespace
}  // namespace xt
