// When the desktop misbehaves: our windows destroyed by another client, windows raised over
// the rings with no window manager to keep the layers, and a pointer faster than any hand.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <xcb/xtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

long VmRssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct DestroyCase {
    const char* Name;
    const char* Title;   // the window another client destroys
    bool ProgramGoesOn;  // otherwise it ends, with status 0
};

const DestroyCase kDestroyCases[] = {
    {"TheBoardEndsTheProgramAsClosingItDoes", "Form1", false},
    {"TheDragRingIsGoneAndTheProgramGoesOn", "Form2", true},
    {"TheMainWindowEndsTheProgram", "Form4", false},
    {"TheTaskBarEntryEndsTheProgram", "rings", false},
};

class DestroyedWindowTest : public ProgramOnX, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyedWindowTest, IsGoneForGoodWithOneLine) {
    const DestroyCase& c = GetParam();
    xcb_destroy_window(x->Connection(), x->Find(c.Title));
    x->Sync();
    if (c.ProgramGoesOn) {
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(program->Proc().Running());
        EXPECT_TRUE(x->Viewable(board));
        // The rest still works: closing the board ends the program.
        x->DeleteWindow(board);
    }
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value()) << "the program goes on";
    EXPECT_EQ(*status, 0);
    const std::string log = program->Proc().Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(c.Title), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Destroyed, DestroyedWindowTest, ::testing::ValuesIn(kDestroyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class BareServerRestackTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
    std::vector<xcb_window_t> TopDown() {
        std::vector<xcb_window_t> ours;
        const auto all = x->ClientList();  // the root's children, bottom up
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it == board || *it == drag || *it == fixed || *it == mirror) ours.push_back(*it);
        return ours;
    }
};

// Nobody keeps the layers without a window manager: whichever window is raised over the
// rings, ours included, they are put back on top in their order.
TEST_F(BareServerRestackTest, ARaisedBoardGoesBackUnderTheRings) {
    const std::vector<xcb_window_t> wanted{drag, fixed, mirror, board};
    ASSERT_EQ(TopDown(), wanted);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x->Connection(), board, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TopDown(), wanted);
    xcb_configure_window(x->Connection(), mirror, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TopDown(), wanted);
}

using LoadTest = ProgramOnX;

// A burst of 20,000 moves sent as fast as XTEST takes them while the right button is held,
// around a loop 60 pixels wide with a drift: the program catches up, the ring then exactly
// where the last pointer position puts it, and its memory stays flat. How far behind it falls
// meanwhile is measured in bench/.
TEST_F(LoadTest, ABurstOfMovesLeavesTheRingWhereThePointerSaysWithMemoryFlat) {
    const Corner d = At(drag);
    x->MovePointer(d.X + kOnRingX, d.Y + kOnRingY);
    x->Press(3);
    ASSERT_TRUE(Settled());
    const long rss_before = VmRssKiB(program->Proc().Pid());
    constexpr int kMoves = 20000;
    int32_t dx = 0, dy = 0;
    for (int i = 0; i < kMoves; ++i) {
        const int phase = i % 60;  // a diamond: 15 steps each way, 2 pixels a step
        const int sx = phase < 30 ? 2 : -2, sy = (phase / 15) % 2 == 0 ? 2 : -2;
        dx += sx;
        dy += sy;
        const int32_t drift_x = 37 * i / kMoves, drift_y = 23 * i / kMoves;
        xcb_test_fake_input(x->Connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->Root(),
                            static_cast<int16_t>(d.X + kOnRingX + dx + drift_x),
                            static_cast<int16_t>(d.Y + kOnRingY + dy + drift_y), 0);
    }
    const int32_t last_x = dx + 37 * (kMoves - 1) / kMoves,
                  last_y = dy + 23 * (kMoves - 1) / kMoves;
    x->Sync();
    x->SyncWindowManager();
    ASSERT_TRUE(x->SyncProgram(entry)) << "the program never caught up";
    EXPECT_EQ(At(drag), (Corner{d.X + last_x, d.Y + last_y}));
    EXPECT_EQ(At(mirror), (Corner{600 - (d.X + last_x), 600 - (d.Y + last_y)}));
#ifndef RINGS_SANITIZED
    const long rss_after = VmRssKiB(program->Proc().Pid());
    EXPECT_LE(rss_after - rss_before, 256) << "VmRSS grew from " << rss_before << " KiB";
#else
    (void)rss_before;
#endif
    x->Release(3);
    ASSERT_TRUE(Settled());
}

// The drag ring destroyed by another client in the middle of a burst of moves: the moves
// the program had under way hit a window that is gone, which is no error to print; stderr
// has the one line for the window.
TEST_F(LoadTest, ARingDestroyedUnderABurstFloodsNothing) {
    const Corner d = At(drag);
    x->MovePointer(d.X + kOnRingX, d.Y + kOnRingY);
    x->Press(3);
    ASSERT_TRUE(Settled());
    auto burst = [&](int moves) {
        for (int i = 0; i < moves; ++i)
            xcb_test_fake_input(x->Connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->Root(),
                                static_cast<int16_t>(d.X + kOnRingX + i % 40),
                                static_cast<int16_t>(d.Y + kOnRingY + i % 30), 0);
    };
    burst(5000);
    xcb_destroy_window(x->Connection(), drag);
    burst(5000);
    x->Sync();
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(program->Proc().Running());
    x->DeleteWindow(board);
    ASSERT_TRUE(program->Proc().Wait(kNever).has_value());
    const std::string log = program->Proc().Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace xt

namespace xt {
namespace {

// Terminating signals at the moments that used to kill the program: while its windows are
// being made, two in quick succession, and one it was started to ignore (nohup).
struct SignalCase {
    const char* Name;
    bool Nohup;                // started under nohup
    bool EarlyDuringStartUp;   // sent as soon as the first window exists
    std::vector<int> Signals;  // sent back to back
    bool Ends;                 // the program closes, with status 0
};

const SignalCase kSignalCases[] = {
    {"OneDuringStartUpClosesOnceTheWindowsExist", false, true, {SIGTERM}, true},
    {"AQuickPairClosesOnce", false, false, {SIGTERM, SIGINT}, true},
    {"APairDuringStartUpClosesOnce", false, true, {SIGINT, SIGHUP}, true},
    {"AnIgnoredHangUpStaysIgnored", true, false, {SIGHUP}, false},
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, NeverKillsTheProgramUnclosed) {
    const SignalCase& c = GetParam();
    Desktop desktop;
    Client x(desktop.Display());
    std::vector<std::string> argv{RingsPath()};
    if (c.Nohup) argv.insert(argv.begin(), "nohup");
    Process p(argv, {"DISPLAY=" + desktop.Display()}, desktop.Folder() + "/rings.log");
    if (c.EarlyDuringStartUp) {
        // The mirror ring is made first; the board, last, is not there yet.
        ASSERT_TRUE(WaitUntil([&] { return !x.FindAll("Form4").empty(); }));
    } else {
        ASSERT_TRUE(x.SyncProgram(x.Find("rings")));
    }
    for (int sig : c.Signals) p.Signal(sig);
    if (c.Ends) {
        const auto status = p.Wait(kNever);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, 0) << p.Log();
    } else {
        ASSERT_TRUE(x.SyncProgram(x.Find("rings")));
        EXPECT_TRUE(p.Running());
        p.Signal(SIGTERM);
        const auto status = p.Wait(kNever);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The X server stopped (a debugger, a suspended session): a terminating signal still ends
// the program, which waits on the server only so long; its windows go with the connection.
TEST(StoppedServerTest, ASignalEndsTheProgramWhileTheServerIsStopped) {
    Desktop desktop;
    Client x(desktop.Display());
    Process p({RingsPath()}, {"DISPLAY=" + desktop.Display()}, desktop.Folder() + "/rings.log");
    ASSERT_TRUE(x.SyncProgram(x.Find("rings")));
    desktop.PauseServer();
    p.Signal(SIGTERM);
    const auto status = p.Wait(kNever);
    desktop.ResumeServer();
    ASSERT_TRUE(status.has_value()) << "still running while the server is stopped";
    EXPECT_EQ(*status, 0) << p.Log();
    EXPECT_TRUE(WaitUntil([&] { return x.FindAll("Form1").empty(); })) << "the board stays";
}

}  // namespace
}  // namespace xt

namespace xt {
namespace {

// The window manager dies mid-run and another comes: without one the program keeps the
// rings over the board itself; with the new one the board has its frame again, the rings
// their states, and the drag and the band work on the new frame.
class WindowManagerChangeTest : public ProgramOnX {
  protected:
    // Our windows from the top of the stack down, frames standing for what they hold.
    std::vector<xcb_window_t> TopDown() {
        std::vector<xcb_window_t> ours;
        const auto all = x->RootChildren();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            for (xcb_window_t mine : {drag, fixed, mirror, board})
                if (*it == mine || *it == x->TopLevelOf(mine)) ours.push_back(mine);
        return ours;
    }
};

TEST_F(WindowManagerChangeTest, TheRingsStayOnTopAndWorkWhenTheManagerDiesAndComesBack) {
    const std::vector<xcb_window_t> wanted{drag, fixed, mirror, board};
    desktop->KillManager();
    ASSERT_TRUE(Settled());
    // Nobody keeps the layers now; someone raises the board.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x->Connection(), board, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TopDown(), wanted) << "the rings are over the board without a manager";
    RightDrag(20, 10);

    desktop->StartManager(Wm::Openbox);
    ASSERT_TRUE(Settled());
    EXPECT_GT(x->Outer(board).H, x->ClientRect(board).H) << "the board has its frame again";
    for (xcb_window_t w : {drag, fixed, mirror}) {
        EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_ABOVE")) << x->Title(w);
        EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_SKIP_TASKBAR")) << x->Title(w);
    }
    EXPECT_EQ(TopDown(), wanted);
    RightDrag(-15, 25);
}

// Started again at once after an earlier copy ended, the program may get that copy's window
// ids, and a manager still withdrawing the old windows deletes the states the new ones were
// mapped with: every window must still end with its states, whatever the manager lost.
class RestartTest : public ProgramOnX {
  protected:
    void StartAgain() {
        program = std::make_unique<Program>(desktop->Display(), desktop->Folder() + "/rings.log");
    }
    // The new copy's windows found, and everything settled.
    void FindAndSettle() {
        FindWindows();
        ASSERT_TRUE(Settled());
        // What the program asked for after the map has reached the manager.
        x->SyncWindowManager();
    }
    void ExpectStates() {
        for (xcb_window_t w : {board, drag, fixed, mirror}) {
            EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_SKIP_TASKBAR"))
                << x->Title(w) << ": " << StateNames(w);
            EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_SKIP_PAGER")) << x->Title(w);
        }
        for (xcb_window_t w : {drag, fixed, mirror})
            EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_ABOVE")) << x->Title(w);
        // The entry stands for the program in task bars, pagers and window switchers alike.
        EXPECT_FALSE(x->HasState(entry, "_NET_WM_STATE_SKIP_PAGER")) << StateNames(entry);
        EXPECT_FALSE(x->HasState(entry, "_NET_WM_STATE_SKIP_TASKBAR")) << StateNames(entry);
    }
    bool Exists(xcb_window_t w) {
        xcb_connection_t* c = x->Connection();
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        return a != nullptr;
    }
};

// Each way of ending, twice, each start checked.
TEST_F(RestartTest, EveryStartRightAfterAnEarlierCopyEndedHasItsStates) {
    ExpectStates();
    for (int round = 0; round < 2; ++round)
        for (const char* ending : {"closed", "SIGTERM", "SIGKILL"}) {
            SCOPED_TRACE(std::string("after a copy ended by ") + ending);
            if (ending[0] == 'c')
                x->DeleteWindow(board);
            else
                program->Proc().Signal(ending[3] == 'T' ? SIGTERM : SIGKILL);
            ASSERT_TRUE(program->Proc().Wait(kNever).has_value());
            StartAgain();
            FindAndSettle();
            ExpectStates();
        }
}

// The race made certain: the manager is stopped while the earlier copy ends and the new one
// maps its windows with the same ids, and goes on only then, withdrawing the old windows
// first and so deleting the new ones' states before it takes them on.
TEST_F(RestartTest, StatesAManagerDeletesWhileWithdrawingAnEarlierCopyAreAskedForAgain) {
    const xcb_window_t old_board = board;
    desktop->PauseManager(true);
    program->Proc().Signal(SIGKILL);
    ASSERT_TRUE(program->Proc().Wait(kNever).has_value());
    ASSERT_TRUE(WaitUntil([&] { return !Exists(old_board); }));
    StartAgain();
    // The new board, with the old one's id, stamped with its user time: it is being mapped.
    const bool mapping = WaitUntil(
        [&] { return Exists(old_board) && !x->Cardinals(old_board, "_NET_WM_USER_TIME").empty(); });
    desktop->PauseManager(false);
    ASSERT_TRUE(mapping) << "the new copy did not get the earlier copy's window ids";
    FindAndSettle();
    ExpectStates();
}

// A manager killed leaves its check property on the root (openbox does even on SIGTERM); a
// program started afterwards must not believe in it.
TEST(WindowManagerGoneTest, AStaleCheckPropertyIsNoManager) {
    Desktop desktop;
    Client x(desktop.Display());
    const auto check = x.Cardinals(x.Root(), "_NET_SUPPORTING_WM_CHECK");
    desktop.KillManager();
    // As openbox leaves it.
    xcb_change_property(x.Connection(), XCB_PROP_MODE_REPLACE, x.Root(),
                        x.Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, check.data());
    x.Sync();
    Program program(desktop.Display(), desktop.Folder() + "/rings.log");
    const xcb_window_t board = x.Find("Form1"), drag = x.Find("Form2");
    ASSERT_TRUE(x.SyncProgram(x.Find("rings")));
    // The rings are raised over the board by the program itself.
    EXPECT_TRUE(WaitUntil([&] {
        const auto all = x.ClientList();
        return std::find(all.begin(), all.end(), drag) > std::find(all.begin(), all.end(), board);
    }));
    x.DeleteWindow(board);
    const auto status = program.Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace xt

namespace xt {
namespace {

// twm (with its own configuration) asks the user to place a window that gives no place of
// its own, with the server grabbed until a click: a window of ours without one would freeze
// the whole desktop at start-up.
TEST(TwmTest, StartsWithoutAskingTheUserToPlaceAnyWindow) {
    Desktop desktop(Desktop::Bare());
    Client x(desktop.Display());
    Process twm({"twm"}, {"DISPLAY=" + desktop.Display(), "HOME=" + desktop.Folder()},
                desktop.Folder() + "/twm.log");
    // twm manages windows once it frames one: a window of the tests' own, placed by itself.
    const xcb_window_t probe = x.CreateOtherWindow("Probe", {10, 10, 50, 50}, 0x808080);
    ASSERT_TRUE(WaitUntil([&] { return x.TopLevelOf(probe) != probe || !twm.Running(); }))
        << "twm does not frame windows: " << twm.Log();
    ASSERT_TRUE(twm.Running()) << twm.Log();
    xcb_destroy_window(x.Connection(), probe);
    x.Sync();
    Process program({RingsPath()}, {"DISPLAY=" + desktop.Display()},
                    desktop.Folder() + "/rings.log");
    // While twm waits for a click the server serves nobody else: the test's own requests
    // would wait too. A helper thread bounds them.
    std::atomic<bool> answered = false;
    std::atomic<const char*> stage = "connecting";
    std::thread watch([&] {
        try {
            Client y(desktop.Display());
            stage = "looking for the entry";
            // twm speaks no EWMH and frames what it likes: the entry is looked for anywhere.
            xcb_window_t entry = 0;
            std::function<void(xcb_window_t)> search = [&](xcb_window_t w) {
                if (y.Title(w) == "rings") entry = w;
                xcb_connection_t* c = y.Connection();
                Reply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
                if (!tree) return;
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                for (int i = 0; i < xcb_query_tree_children_length(tree.get()) && !entry; ++i)
                    search(children[i]);
            };
            WaitUntil([&] {
                search(y.Root());
                return entry != 0;
            });
            stage = "waiting for the program's answer";
            answered = y.SyncProgram(entry);
        } catch (const std::exception&) {
            // The server was stopped under it: no answer.
        }
    });
    WaitUntil([&] { return answered || !program.Running(); });
    if (!answered) {
        // Let go of the server: the desktop is stopped, and with it twm's grab.
        program.Signal(SIGKILL);
        twm.Signal(SIGKILL);
        desktop.KillServer();
    }
    watch.join();
    ASSERT_TRUE(answered) << "no answer while " << stage.load() << ": " << program.Log();
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.Wait(kNever).has_value());
}

}  // namespace
}  // namespace xt

namespace xt {
namespace {

// A manager of the test's own, without EWMH, that frames each window twice over: the window
// goes into an inner frame, itself a child of the outer one, which has a border of its own.
// What a user sees of the frame is the outer one, border and all.
class NestingManager {
  public:
    static constexpr int kBorder = 3, kInnerX = 5, kInnerY = 25, kExtra = 10, kExtraY = 30;

    explicit NestingManager(const std::string& display) {
        Conn = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(Conn)) Fail("the nesting manager cannot connect");
        Root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
        const uint32_t redirect =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (xcb_generic_error_t* e = xcb_request_check(
                Conn,
                xcb_change_window_attributes_checked(Conn, Root, XCB_CW_EVENT_MASK, &redirect))) {
            std::free(e);
            Fail("another manager runs");
        }
        WmState = Atom("WM_STATE");
        if (pipe(Stop) != 0) Fail("pipe");
        Loop = std::thread([this] { Run(); });
    }
    ~NestingManager() {
        const char c = 0;
        (void)!write(Stop[1], &c, 1);
        Loop.join();
        close(Stop[0]);
        close(Stop[1]);
        xcb_disconnect(Conn);
    }

  private:
    xcb_atom_t Atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            Conn, xcb_intern_atom(Conn, 0, std::strlen(name), name), nullptr));
        return r ? r->atom : 0;
    }
    void Run() {
        while (true) {
            xcb_flush(Conn);
            pollfd fds[2] = {{xcb_get_file_descriptor(Conn), POLLIN, 0}, {Stop[0], POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents) return;
            while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
                Handle(ev);
                std::free(ev);
            }
            if (xcb_connection_has_error(Conn)) return;
        }
    }
    void Handle(xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_MAP_REQUEST) {
            Manage(reinterpret_cast<xcb_map_request_event_t*>(ev)->window);
        } else if (type == XCB_CONFIGURE_REQUEST) {
            Configure(reinterpret_cast<xcb_configure_request_event_t*>(ev));
        }
    }
    void Manage(xcb_window_t w) {
        if (Frames.count(w)) return;
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, w), nullptr));
        if (!g) return;
        const xcb_window_t outer = xcb_generate_id(Conn), inner = xcb_generate_id(Conn);
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, outer, Root, g->x, g->y, g->width + kExtra,
                          g->height + kExtraY, kBorder, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The window's own configure requests come here, as they did from the root.
        const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, inner, outer, kInnerX, kInnerY, g->width,
                          g->height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &redirect);
        xcb_reparent_window(Conn, w, inner, 0, 0);
        const uint32_t state[] = {1, 0};  // normal, no icon
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, WmState, WmState, 32, 2, state);
        xcb_map_window(Conn, w);
        xcb_map_window(Conn, inner);
        xcb_map_window(Conn, outer);
        Frames[w] = outer;
    }
    // ICCCM: the frame's outer corner goes where the window asks (north-west gravity), and a
    // synthetic ConfigureNotify tells the window its place on the root.
    void Configure(const xcb_configure_request_event_t* r) {
        const auto it = Frames.find(r->window);
        if (it == Frames.end()) {
            // Not ours: as asked.
            std::vector<uint32_t> values;
            const uint16_t mask = r->value_mask & ~XCB_CONFIG_WINDOW_SIBLING;
            if (mask & XCB_CONFIG_WINDOW_X) values.push_back(static_cast<uint32_t>(r->x));
            if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<uint32_t>(r->y));
            if (mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(r->width);
            if (mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(r->height);
            if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values.push_back(r->border_width);
            if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values.push_back(r->stack_mode);
            xcb_configure_window(Conn, r->window, mask, values.data());
            return;
        }
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, it->second), nullptr));
        Reply<xcb_get_geometry_reply_t> client(
            xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, r->window), nullptr));
        if (!g || !client) return;
        const int32_t x = r->value_mask & XCB_CONFIG_WINDOW_X ? r->x : g->x;
        const int32_t y = r->value_mask & XCB_CONFIG_WINDOW_Y ? r->y : g->y;
        const int32_t xy[] = {x, y};
        xcb_configure_window(Conn, it->second, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        xcb_configure_notify_event_t ev{};
        ev.response_type = XCB_CONFIGURE_NOTIFY;
        ev.event = ev.window = r->window;
        ev.x = static_cast<int16_t>(x + kBorder + kInnerX);
        ev.y = static_cast<int16_t>(y + kBorder + kInnerY);
        ev.width = client->width;
        ev.height = client->height;
        xcb_send_event(Conn, 0, r->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }

    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t WmState = 0;
    int Stop[2] = {-1, -1};
    std::map<xcb_window_t, xcb_window_t> Frames;  // window, its outer frame
    std::thread Loop;
};

// A manager that says nothing of its frames: the frame is the root's child that holds the
// board, border included, however deep the board sits in it.
class NestedFrameTest : public ProgramOnX {
  protected:
    Desktop::Options DesktopOptions() const override { return Desktop::Bare(); }
    void BeforeProgram() override {
        manager = std::make_unique<NestingManager>(desktop->Display());
    }
    void TearDown() override {
        ProgramOnX::TearDown();
        program.reset();
        manager.reset();
    }
    std::unique_ptr<NestingManager> manager;
};

// SetUp has found the drag ring at the board's outer corner + 124. The band is counted from
// the outer frame too: with the board moved so that the drag ring is 7 and 47 pixels from
// its outer corner, a drag of one pixel up and left is one pixel inside the band's ends.
TEST_F(NestedFrameTest, TheBandCountsFromTheOutermostFrameAndItsBorder) {
    ASSERT_NE(x->TopLevelOf(board), board) << "the board is not framed";
    const Corner d = At(drag);
    const Corner b{d.X - 7, d.Y - 47};
    // As a user's move of the frame would, once the user has begun: the manager moves it and
    // tells the board.
    ClickTheBoard();
    const int32_t xy[] = {b.X, b.Y};
    xcb_configure_window(x->Connection(), board, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
    ASSERT_TRUE(SettledAt(board, b));
    ASSERT_EQ(x->ClientRect(board).X, b.X + NestingManager::kBorder + NestingManager::kInnerX);
    RightDrag(-1, -1);
    EXPECT_TRUE(SettledAt(mirror, {600 - (d.X - 1), 600 - (d.Y - 1)}));
    CloseBoardAndExpectStatus0();
}

}  // namespace
}  // namespace xt
