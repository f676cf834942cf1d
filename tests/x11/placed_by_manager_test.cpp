// What a new user checks first under a window manager as the distribution ships it: the drag
// ring starts over the board the manager placed, right drags move it and the mirror ring,
// closing the board ends the program, and the task bar has one entry for it.
#include <cstdlib>
#include <optional>
#include <sstream>

#include "tests/x11/program_fixture.h"

namespace xt {

inline void PrintTo(const WmInfo& wm, std::ostream* os) {
    *os << wm.Name;
}

namespace {

enum class Check { StartPlace, Drags, Close, TaskBar };

// What the program does wrong under a manager yet, by check: those checks are skipped with
// the fault as the reason. RINGS_RUN_KNOWN_FAULTS=1 runs them all the same.
struct KnownFault {
    Wm Manager;
    Check What;
    const char* Fault;
};
constexpr KnownFault kKnownFaults[] = {
    {Wm::Herbstluftwm, Check::TaskBar,
     "the manager keeps no skip-task-bar state (it lists none in _NET_SUPPORTED): it drops it "
     "from the board's states and takes no request for it, so a task bar lists the board"},
    {Wm::Matchbox, Check::TaskBar,
     "the manager keeps no skip-task-bar state (it lists none in _NET_SUPPORTED): it rewrites "
     "the board's states without it, so its title bar's window menu, and a task bar, list the "
     "board"},
    {Wm::Ctwm, Check::TaskBar,
     "the manager keeps no skip-task-bar state (it lists none in _NET_SUPPORTED): it rewrites "
     "the board's states without it, so its icon manager and workspace map, and a task bar, "
     "list the board"},
    {Wm::Evilwm, Check::TaskBar,
     "the manager keeps no skip-task-bar state (it lists none in _NET_SUPPORTED): it rewrites "
     "the board's states without it, so a task bar of the user's lists the board"},
    {Wm::Notion, Check::TaskBar,
     "the manager keeps no skip-task-bar state (it lists none in _NET_SUPPORTED): it rewrites "
     "the board's states without it, so its frame's tabs, and a task bar, list the board"},
};

class NewManagerTest : public ProgramOnX, public ::testing::WithParamInterface<WmInfo> {
  protected:
    // Started by each test once it knows it runs: a skipped one costs no desktop.
    void SetUp() override {}

    // The known fault of this check under this manager, if any.
    static std::optional<std::string> Known(Check what) {
        const char* run = std::getenv("RINGS_RUN_KNOWN_FAULTS");
        if (run != nullptr && std::string(run) == "1") return std::nullopt;
        for (const KnownFault& f : kKnownFaults)
            if (f.Manager == GetParam().Id && f.What == what) return f.Fault;
        return std::nullopt;
    }

    // The desktop under the manager and the program on it, once the manager has placed the
    // board: shown, and where it stays across a round trip with the manager.
    void Start() {
        desktop = std::make_unique<Desktop>(Desktop::Options{.Manager = GetParam().Id});
        x = std::make_unique<Client>(desktop->Display());
        program = std::make_unique<Program>(desktop->Display(), desktop->Folder() + "/rings.log");
        // The rings are looked for whether the manager shows them or not: that is checked.
        auto one = [&](const char* title) {
            xcb_window_t found = 0;
            WaitUntil([&] {
                const auto all = x->FindAll(title);
                if (all.size() == 1) found = all[0];
                return found != 0;
            });
            if (found == 0) Fail(std::string("no window titled ") + title);
            return found;
        };
        mirror = one("Form4");
        fixed = one("Form3");
        drag = one("Form2");
        board = one("Form1");
        entry = one("rings");
        ASSERT_TRUE(WaitUntil([&] {
            if (!x->Viewable(board)) return false;
            const Corner before = At(board);
            x->SyncWindowManager();
            return At(board) == before;
        })) << "the board is not shown, or not placed";
        ASSERT_TRUE(Settled()) << "the program did not answer a sync";
    }

    // The board's outer rectangle. A manager that keeps its frames in a virtual root (notion)
    // says the board has no frame before it takes it into a tabbed one, and says nothing
    // after: there the frame that holds it is the outer one.
    Rect BoardOuter() {
        if (x->Cardinals(x->Root(), "_NET_VIRTUAL_ROOTS").empty()) return x->Outer(board);
        return x->FrameRect(board);
    }

    // What a user would look at when a check fails: each window's place, frame and state,
    // and the root's children from the bottom up.
    std::string Describe() {
        std::ostringstream out;
        for (xcb_window_t w : {board, drag, fixed, mirror, entry}) {
            const Rect c = x->ClientRect(w), o = x->Outer(w);
            out << "\n  " << x->Title(w) << ": client " << c.W << "x" << c.H << "+" << c.X << "+"
                << c.Y << ", outer " << o.W << "x" << o.H << "+" << o.X << "+" << o.Y
                << (x->Viewable(w) ? ", viewable" : ", not viewable") << ", frame extents";
            for (uint32_t e : x->Cardinals(w, "_NET_FRAME_EXTENTS")) out << " " << e;
            const xcb_window_t top = x->TopLevelOf(w);
            if (top != w) {
                const Rect f = x->ClientRect(top);
                out << ", framed by 0x" << std::hex << top << std::dec << " " << f.W << "x" << f.H
                    << "+" << f.X << "+" << f.Y;
            }
            out << ", states " << StateNames(w);
        }
        const Corner d = At(drag);
        const xcb_window_t under = x->TopLevelAt(d.X + kOnRingX, d.Y + kOnRingY);
        out << "\n  at the drag ring's fill point: ";
        for (xcb_window_t w : {board, drag, fixed, mirror, entry})
            if (x->TopLevelOf(w) == under) out << x->Title(w);
        out << " (0x" << std::hex << under << std::dec << ")";
        out << "\n  root's children, bottom up:";
        for (xcb_window_t top : x->RootChildren()) {
            for (xcb_window_t w : {board, drag, fixed, mirror, entry})
                if (x->TopLevelOf(w) == top) out << " " << x->Title(w);
        }
        return out.str();
    }

    // The mirror ring mirrors the drag ring's corner about (300, 300); a manager that keeps
    // windows on the screen may hold it at 0 where that would lie left of or above it.
    bool Mirrored(Corner d) {
        const Corner want{600 - d.X, 600 - d.Y}, m = At(mirror);
        return (m.X == want.X || (want.X < 0 && m.X == 0)) &&
               (m.Y == want.Y || (want.Y < 0 && m.Y == 0));
    }

    void Picture(const std::string& what) {
        x->Screenshot().SavePng(ArtefactFolder() + "/placed-" + GetParam().Name + "-" + what +
                                ".png");
    }
};

#define SKIP_IF_KNOWN(check) \
    if (const auto fault = Known(check)) GTEST_SKIP() << *fault

TEST_P(NewManagerTest, TheDragRingStartsAtTheBoardsOuterCornerPlus124) {
    SKIP_IF_KNOWN(Check::StartPlace);
    ASSERT_NO_FATAL_FAILURE(Start());
    Picture("start");
    const Rect b = BoardOuter();
    const Corner d = At(drag);
    EXPECT_TRUE(d.X == b.X + 124 && d.Y == b.Y + 124)
        << "the drag ring is at " << d.X << ", " << d.Y << "; the board's outer corner at " << b.X
        << ", " << b.Y << Describe();
    EXPECT_TRUE(x->Viewable(drag) && x->Viewable(fixed) && x->Viewable(mirror)) << Describe();
}

TEST_P(NewManagerTest, ThreeRightDragsMoveTheDragRingAndTheMirrorRingFollows) {
    SKIP_IF_KNOWN(Check::Drags);
    ASSERT_NO_FATAL_FAILURE(Start());
    // Steps short enough that the pointer stays over the ring, all inside the band.
    for (const auto& [dx, dy] : {std::pair{20, 10}, std::pair{-15, 20}, std::pair{10, -20}}) {
        ASSERT_NO_FATAL_FAILURE(RightDrag(dx, dy));
        EXPECT_TRUE(Mirrored(At(drag))) << "after (" << dx << ", " << dy << ")" << Describe();
    }
    Picture("drags");
}

TEST_P(NewManagerTest, ClosingTheBoardEndsTheProgramWithStatus0) {
    SKIP_IF_KNOWN(Check::Close);
    ASSERT_NO_FATAL_FAILURE(Start());
    CloseBoardAndExpectStatus0();
}

// A task bar lists the clients without _NET_WM_STATE_SKIP_TASKBAR: the entry alone of ours.
TEST_P(NewManagerTest, TheEntryAloneOfOurWindowsIsForTheTaskBar) {
    SKIP_IF_KNOWN(Check::TaskBar);
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto supported = x->Atoms(x->Root(), "_NET_SUPPORTED");
    if (std::find(supported.begin(), supported.end(), x->Atom("_NET_CLIENT_LIST")) ==
        supported.end())
        GTEST_SKIP() << "the manager keeps no client list: there is no task bar to list us";
    Picture("task-bar");
    const auto list = x->ClientList();
    for (xcb_window_t w : {board, drag, fixed, mirror, entry}) {
        const bool listed = std::find(list.begin(), list.end(), w) != list.end();
        const bool for_task_bar = listed && !x->HasState(w, "_NET_WM_STATE_SKIP_TASKBAR");
        EXPECT_EQ(for_task_bar, w == entry)
            << x->Title(w) << (listed ? " listed" : " not listed") << ", states " << StateNames(w);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, NewManagerTest, ::testing::ValuesIn(NewManagers()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace xt
