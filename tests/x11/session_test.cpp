// The desktop's session, through the tests' own XSMP session manager (libSM's manager side):
// a log-off closes the board as its close query does and ends the program with status 0
// while the X server is still there; a manager that goes away or never answers leaves the
// program running without a session.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include "tests/x11/program_fixture.h"
#include "tests/x11/session_manager.h"

namespace xt {
namespace {

// Listens to the structure events of some windows from another connection: the order in
// which the program unmapped them.
class UnmapWatcher {
  public:
    UnmapWatcher(const std::string& display, const std::vector<xcb_window_t>& windows) {
        Conn = xcb_connect(display.c_str(), nullptr);
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (xcb_window_t w : windows)
            xcb_change_window_attributes(Conn, w, XCB_CW_EVENT_MASK, &events);
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }
    ~UnmapWatcher() { xcb_disconnect(Conn); }
    UnmapWatcher(const UnmapWatcher&) = delete;
    UnmapWatcher& operator=(const UnmapWatcher&) = delete;

    // Each window once, in the order of its first unmap (a destroyed mapped window is
    // unmapped first), after a round trip.
    std::vector<xcb_window_t> Unmapped() {
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
        while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
            if ((ev->response_type & 0x7F) == XCB_UNMAP_NOTIFY) {
                auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
                if (u->event == u->window &&
                    std::find(Order.begin(), Order.end(), u->window) == Order.end())
                    Order.push_back(u->window);
            }
            std::free(ev);
        }
        return Order;
    }

  private:
    xcb_connection_t* Conn = nullptr;
    std::vector<xcb_window_t> Order;
};

class SessionTest : public ProgramOnX {
  protected:
    std::vector<std::string> ProgramEnvironment() const override {
        return {"SESSION_MANAGER=" + manager.Address()};
    }
    // The program's line on stderr, or all of them.
    std::string Log() { return program->Proc().Log(); }

    SessionManager manager;
};

TEST_F(SessionTest, ALogOffSavesNothingThenClosesTheBoardAndEndsWithStatusZero) {
    ASSERT_TRUE(manager.WaitUntil([&] { return manager.Registered(); })) << Log();
    UnmapWatcher watcher(desktop->Display(), {board, drag, fixed, mirror});

    manager.SaveYourselfForShutdown();
    ASSERT_TRUE(manager.WaitUntil([&] { return manager.SavesDone() == 1; })) << Log();
    // A session that restores programs starts it again as it was started.
    EXPECT_EQ(manager.Property("RestartCommand"), std::vector<std::string>{RingsPath()});
    EXPECT_EQ(manager.Property("CloneCommand"), std::vector<std::string>{RingsPath()});
    EXPECT_EQ(manager.Property("Program"), std::vector<std::string>{RingsPath()});
    EXPECT_EQ(manager.Property("UserID").size(), 1u);
    // The log-off may still be cancelled: a save closes nothing.
    ASSERT_TRUE(Settled());
    for (xcb_window_t w : {board, drag, fixed, mirror}) EXPECT_TRUE(x->Viewable(w)) << x->Title(w);

    manager.Die();
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value()) << "the program goes on after the log-off";
    EXPECT_EQ(*status, 0) << Log();
    // The board's close query hid the drag ring and the fixed ring, then the board hid; the
    // main window went last, with the program.
    EXPECT_EQ(watcher.Unmapped(), (std::vector<xcb_window_t>{drag, fixed, board, mirror}));
    EXPECT_EQ(Log(), "");
}

TEST_F(SessionTest, ASessionManagerThatGoesAwayLeavesTheProgramRunningWithOneLine) {
    ASSERT_TRUE(manager.WaitUntil([&] { return manager.Registered(); })) << Log();
    manager.Vanish();
    ASSERT_TRUE(WaitUntil([&] { return !Log().empty(); })) << "no word of the lost session";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Log(), "rings: the session manager went away; going on without a session\n");
    RightDrag(20, 10);
    CloseBoardAndExpectStatus0();
}

// A socket that takes the connection and never says a word: the program does not wait for
// it, and ends as usual.
class SilentSessionTest : public ProgramOnX {
  protected:
    void BeforeProgram() override {
        Path = desktop->Folder() + "/silent-session";
        Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(Listener, 4), 0);
    }
    std::vector<std::string> ProgramEnvironment() const override {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return {"SESSION_MANAGER=local/" + std::string(host) + ":" + Path};
    }
    void TearDown() override {
        if (Listener >= 0) close(Listener);
        ProgramOnX::TearDown();
    }

    std::string Path;
    int Listener = -1;
};

TEST_F(SilentSessionTest, AManagerThatNeverAnswersHoldsNothingUp) {
    RightDrag(20, 10);
    x->DeleteWindow(board);
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value()) << "the program waits for the session manager";
    EXPECT_EQ(*status, 0) << program->Proc().Log();
}

// SESSION_MANAGER names a place where nobody listens: one line, and the program runs alone.
class UnreachableSessionTest : public ProgramOnX {
  protected:
    std::vector<std::string> ProgramEnvironment() const override {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return {"SESSION_MANAGER=local/" + std::string(host) + ":/nonexistent/session-manager"};
    }
};

TEST_F(UnreachableSessionTest, SaysSoOnceAndRunsWithoutASession) {
    ASSERT_TRUE(WaitUntil([&] { return !program->Proc().Log().empty(); }))
        << "no word of the session it could not join";
    RightDrag(20, 10);
    const std::string log = program->Proc().Log();
    EXPECT_EQ(log.rfind("rings: cannot join the session: ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    CloseBoardAndExpectStatus0();
}

// SESSION_MANAGER holds junk that libICE would complain of piece by piece: one line, and
// the program runs alone.
class JunkSessionTest : public ProgramOnX {
  protected:
    std::vector<std::string> ProgramEnvironment() const override {
        return {"SESSION_MANAGER=" + std::string(65536, ',')};
    }
};

TEST_F(JunkSessionTest, SaysSoInOneLineAndRunsWithoutASession) {
    RightDrag(20, 10);
    EXPECT_EQ(program->Proc().Log(),
              "rings: SESSION_MANAGER is no list of session manager addresses; going on without "
              "a session\n");
    CloseBoardAndExpectStatus0();
}

}  // namespace
}  // namespace xt
