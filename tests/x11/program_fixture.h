// The program started on a private desktop, with its five windows found: the board, the
// three rings and the task-bar entry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "tests/x11/harness.h"
#include "tests/x11/window_managers.h"

namespace xt {

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.W << "x" << r.H << "+" << r.X << "+" << r.Y;
}

// Points of the drag ring in its own coordinates.
constexpr int32_t kOnRingX = 176, kOnRingY = 40;             // on the light-blue fill
constexpr int32_t kInHoleX = 180, kInHoleY = 180;            // in the see-through hole
constexpr int32_t kInnerCornerX = 139, kInnerCornerY = 139;  // the hole's square box, drawn

class ProgramOnX : public ::testing::Test {
  protected:
    virtual Desktop::Options DesktopOptions() const { return {}; }
    virtual std::vector<std::string> ProgramEnvironment() const { return {}; }
    virtual std::vector<std::string> ProgramArguments() const { return {}; }
    // The desktop's scale the program is to find: its places and sizes are then this many
    // screen pixels to each of its own.
    virtual int32_t Scale() const { return 1; }
    // Runs once the desktop is up, before the program starts.
    virtual void BeforeProgram() {}
    // Runs once the program is started, before its windows are looked for.
    virtual void BeforeWindowsShown() {}

    void SetUp() override {
        desktop = std::make_unique<Desktop>(DesktopOptions());
        x = std::make_unique<Client>(desktop->Display());
        BeforeProgram();
        program = std::make_unique<Program>(desktop->Display(), desktop->Folder() + "/rings.log",
                                            ProgramEnvironment(), ProgramArguments());
        BeforeWindowsShown();
        if (HasFatalFailure()) return;
        FindWindows();
        ASSERT_TRUE(Settled());
        // A manager that names itself and lists _NET_ACTIVE_WINDOW says which window is
        // active (twm names itself not; the tests' own small managers list it not).
        const auto supported = x->Atoms(x->Root(), "_NET_SUPPORTED");
        if (WmReady(*x) && std::find(supported.begin(), supported.end(),
                                     x->Atom("_NET_ACTIVE_WINDOW")) != supported.end()) {
            ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }))
                << "the board is not active: " << x->Title(x->Active())
                << " is; the board's states: " << StateNames(board);
        }
        const Rect b = x->Outer(board), d = x->Outer(drag);
        ASSERT_EQ(d.X, b.X + 124 * Scale()) << "the drag ring is not over the board";
        ASSERT_EQ(d.Y, b.Y + 124 * Scale()) << "the drag ring is not over the board";
    }

    void TearDown() override {
        // SetUp may have failed before the program started (no X server): its reason is
        // reported already.
        if (!HasFailure() || !program) return;
        std::cerr << "program log:\n" << program->Proc().Log() << "\n";
        if (RunningWm* wm = desktop->Session())
            std::cerr << "the manager's log, its end:\n" << LastLines(wm->Log(), 40) << "\n";
        // What the user would have seen: a screen the manager never drew is all black.
        const Picture shot = x->Screenshot();
        const auto black = std::count(shot.Pixels.begin(), shot.Pixels.end(), 0u);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        const std::string path = ArtefactFolder() + "/failed-" + name + ".png";
        shot.SavePng(path);
        std::cerr << "the screen: " << 100 * black / std::max<size_t>(shot.Pixels.size(), 1)
                  << "% black, saved in " << path << "\n";
    }

    // The program's five windows, once each is there and shown.
    void FindWindows() {
        mirror = x->Find("Form4");
        fixed = x->Find("Form3");
        drag = x->Find("Form2");
        board = x->Find("Form1");
        entry = x->Find("rings");
    }

    // Closing the board, as its close box does, ends the program with status 0.
    void CloseBoardAndExpectStatus0() {
        x->DeleteWindow(board);
        const auto status = program->Proc().Wait(kNever);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, 0) << program->Proc().Log();
    }

    // The window's _NET_WM_STATE, by name, for a failure's message.
    std::string StateNames(xcb_window_t w) {
        std::string names;
        for (xcb_atom_t a : x->Atoms(w, "_NET_WM_STATE")) {
            xcb_connection_t* c = x->Connection();
            std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> r(
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr), &std::free);
            if (r)
                names += std::string(xcb_get_atom_name_name(r.get()),
                                     xcb_get_atom_name_name_length(r.get())) +
                         " ";
        }
        return names;
    }

    struct Corner {
        int32_t X, Y;
        friend bool operator==(const Corner&, const Corner&) = default;
    };
    Corner At(xcb_window_t w) {
        const Rect r = x->Outer(w);
        return {r.X, r.Y};
    }
    // Everything sent so far has been handled: by the window manager, then by the program,
    // whose moves have all been answered. Twice: in the second round the manager handles what
    // the program asked of it in the first (an activation, which fvwm3 runs with the pointer
    // grabbed), and the program what the manager did. False when the program did not answer.
    bool Settled() {
        for (int round = 0; round < 2; ++round) {
            x->SyncWindowManager();
            if (!x->SyncProgram(entry)) return false;
        }
        return true;
    }
    // The four windows are all shown, or all hidden.
    bool AllViewable(bool viewable) {
        for (xcb_window_t w : {board, drag, fixed, mirror})
            if (x->Viewable(w) != viewable) return false;
        return true;
    }
    // Where the rings start: the fixed and mirror rings at the screen's corner, the drag
    // ring at the board's corner +124, +124, and all three over the board in their order.
    void ExpectRingsInTheirStartPlaces() {
        const Corner b = At(board);
        EXPECT_TRUE(SettledAt(fixed, {0, 0}));
        EXPECT_TRUE(SettledAt(mirror, {0, 0}));
        EXPECT_TRUE(SettledAt(drag, {b.X + 124, b.Y + 124}));
        EXPECT_TRUE(WaitUntil([&] {
            return StackedAs({board, mirror, fixed, drag});
        })) << Seen({board, mirror, fixed, drag});
    }
    // The task-bar entry's WM_STATE says it is minimised (IconicState).
    bool EntryIconic() {
        const std::vector<uint32_t> state = x->Cardinals(entry, "WM_STATE");
        return !state.empty() && state[0] == 3;
    }
    // Once everything is handled, the window is at c.
    bool SettledAt(xcb_window_t w, Corner c) {
        if (!Settled()) {
            ADD_FAILURE() << "the program did not answer a sync";
            return false;
        }
        const Corner at = At(w);
        if (at == c) return true;
        ADD_FAILURE() << x->Title(w) << " is at " << at.X << ", " << at.Y << " instead of " << c.X
                      << ", " << c.Y;
        return false;
    }
    // The user begins: a left click on the board's panel, clear of the rings. Until then the
    // drag ring follows wherever the manager puts the board.
    void ClickTheBoard() {
        const Rect r = x->ClientRect(board);
        x->MovePointer(r.X + r.W - 10 * Scale(), r.Y + r.H - 10 * Scale());
        x->Click(1);
        ASSERT_TRUE(Settled());
    }
    // A right-button press on the drag ring's fill, the pointer moved by (dx, dy) screen
    // pixels.
    void RightDrag(int32_t dx, int32_t dy) {
        const Corner d = At(drag);
        x->MovePointer(d.X + kOnRingX * Scale(), d.Y + kOnRingY * Scale());
        x->Press(3);
        ASSERT_TRUE(Settled());  // the program has the press
        x->MovePointer(d.X + kOnRingX * Scale() + dx, d.Y + kOnRingY * Scale() + dy);
        EXPECT_TRUE(SettledAt(drag, {d.X + dx, d.Y + dy}));
        x->Release(3);
        ASSERT_TRUE(Settled());
    }

    // The given windows as the server stacks their top-level windows (frames, under a
    // manager), bottom up: what the user sees, whatever the manager lists.
    std::vector<xcb_window_t> ServerOrder(const std::vector<xcb_window_t>& clients) {
        std::map<xcb_window_t, xcb_window_t> client_of;
        for (xcb_window_t c : clients) client_of[x->TopLevelOf(c)] = c;
        xcb_connection_t* c = x->Connection();
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, x->Root()), nullptr), &std::free);
        std::vector<xcb_window_t> order;
        if (!tree) return order;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (auto it = client_of.find(children[i]);
                it != client_of.end() && x->Viewable(it->second))
                order.push_back(it->second);
        return order;
    }
    bool StackedAs(const std::vector<xcb_window_t>& bottom_up) {
        return ServerOrder(bottom_up) == bottom_up;
    }
    std::string Names(const std::vector<xcb_window_t>& windows) {
        std::string s;
        for (xcb_window_t w : windows) s += (s.empty() ? "" : " ") + x->Title(w);
        return s;
    }
    // Both orders, bottom up, for a failure's message.
    std::string Seen(const std::vector<xcb_window_t>& windows) {
        std::vector<xcb_window_t> listed;
        for (xcb_window_t w : x->Stacking())
            if (std::find(windows.begin(), windows.end(), w) != windows.end()) listed.push_back(w);
        return "stacked " + Names(ServerOrder(windows)) + "; listed " + Names(listed);
    }
    // The program's windows shown now, for a failure's message.
    std::string Shown() {
        std::vector<xcb_window_t> shown;
        for (xcb_window_t w : {board, drag, fixed, mirror})
            if (x->Viewable(w)) shown.push_back(w);
        return Names(shown);
    }

    // A point well inside the window's client area and well clear of the other windows'
    // rectangles (a frame may reach past its window with borders that take the mouse but show
    // nothing).
    std::optional<std::pair<int32_t, int32_t>> ClearPoint(xcb_window_t w,
                                                          const std::vector<xcb_window_t>& all) {
        constexpr int32_t kClear = 40;
        const Rect r = x->ClientRect(w);
        for (int32_t py = r.Y + kClear; py < r.Y + r.H - kClear; py += 10)
            for (int32_t px = r.X + kClear; px < r.X + r.W - kClear; px += 10)
                if (std::none_of(all.begin(), all.end(), [&](xcb_window_t o) {
                        const Rect c = x->Outer(o);
                        return o != w &&
                               Rect{c.X - kClear, c.Y - kClear, c.W + 2 * kClear, c.H + 2 * kClear}
                                   .Contains(px, py);
                    }))
                    return std::make_pair(px, py);
        return std::nullopt;
    }
    // A left click at such a point, as a user makes it.
    void ClickOn(xcb_window_t w, const std::vector<xcb_window_t>& all) {
        const auto p = ClearPoint(w, all);
        ASSERT_TRUE(p) << "no point of " << x->Title(w) << " is clear: " << Seen(all);
        x->MovePointer(p->first, p->second);
        x->Click(1);
    }
    // The states every ring asks for: out of task bars and pagers, and on top.
    std::string RingStatesMissing() {
        std::string missing;
        for (xcb_window_t w : {drag, fixed, mirror})
            for (const char* state :
                 {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
                if (!x->HasState(w, state)) missing += x->Title(w) + " lacks " + state + "; ";
        return missing;
    }
    std::string Flagged() {
        std::string flagged;
        for (xcb_window_t w : {board, drag, fixed, mirror, entry})
            if (x->HasState(w, "_NET_WM_STATE_DEMANDS_ATTENTION")) flagged += x->Title(w) + " ";
        return flagged;
    }
    // A click on another program's window makes it active and puts it right over the drag
    // and fixed rings, which leave the top layer: the windows of all then stand in_front,
    // bottom up, and stay so once the program and the manager have done all they had to.
    void ClickAnotherProgramInFront(xcb_window_t other, const std::vector<xcb_window_t>& all,
                                    const std::vector<xcb_window_t>& in_front) {
        ClickOn(other, all);
        ASSERT_TRUE(WaitUntil([&] { return x->Active() == other; }))
            << "active: " << x->Title(x->Active());
        EXPECT_TRUE(WaitUntil([&] {
            return !x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
                   !x->HasState(fixed, "_NET_WM_STATE_ABOVE") && StackedAs(in_front);
        })) << Seen(all);
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(StackedAs(in_front)) << Seen(all);
    }
    // What a user does: one click on another program's window (a new one, over the drag ring
    // and part of the board, and clear of both in part) puts it in front, right over the drag
    // and fixed rings (the mirror ring, the main window, stays over it), and one click on the
    // board brings all three back on top. Where a click raises nothing (cwm), the two rings
    // go right under the clicked window wherever it is.
    void OneClickOnAnotherProgramThenOneOnTheBoard(bool click_raises_nothing = false) {
        // Over the drag ring and part of the board, and clear of both in part.
        const xcb_window_t other = x->CreateOtherWindow("Other", {300, 300, 700, 300}, 0x336699);
        ASSERT_TRUE(WaitUntil([&] { return x->Viewable(other); }));
        ASSERT_TRUE(Settled());
        const std::vector<xcb_window_t> all{board, other, fixed, drag, mirror};
        const auto click_on = [&](xcb_window_t w) { ClickOn(w, all); };
        const auto rings_on_top = [&] {
            return x->HasState(drag, "_NET_WM_STATE_ABOVE") &&
                   x->HasState(fixed, "_NET_WM_STATE_ABOVE") &&
                   StackedAs({other, mirror, fixed, drag}) && StackedAs({board, mirror});
        };

        click_on(board);
        ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        ASSERT_TRUE(WaitUntil(rings_on_top)) << Seen(all);
        ASSERT_TRUE(Settled());

        // Right under the other window, wherever the manager left it.
        ClickAnotherProgramInFront(
            other, all,
            click_raises_nothing ? std::vector<xcb_window_t>{fixed, drag, other, board, mirror}
                                 : std::vector<xcb_window_t>{board, fixed, drag, other, mirror});
        EXPECT_TRUE(x->HasState(mirror, "_NET_WM_STATE_ABOVE"));

        click_on(board);
        EXPECT_TRUE(WaitUntil([&] { return x->Active() == board; }))
            << "active: " << x->Title(x->Active());
        EXPECT_TRUE(WaitUntil(rings_on_top)) << Seen(all);
    }
    // The first button of a task bar of the tests' own configuration (window_managers.h) on a
    // screen this high: the panel drawn (its far end in its own colour) with a button at the
    // first place, the task bar having taken the entry on; how it looks; a click on it.
    bool TaskBarButtonShown(int32_t screen_height) {
        const Picture shot = x->Screenshot();
        const int32_t y = screen_height - kTaskBarHeight / 2;
        if (shot.At(shot.Width - 1, y) != kTaskBarColour) return false;
        for (int32_t at = 0; at < kFirstButtonWidth; ++at)
            if (shot.At(at, y) != kTaskBarColour) return true;
        return false;
    }
    std::vector<uint32_t> TaskBarButtonLook(int32_t screen_height) {
        const Picture shot = x->Screenshot();
        std::vector<uint32_t> look;
        for (int32_t y = screen_height - kTaskBarHeight; y < screen_height; ++y)
            for (int32_t at = 0; at < kFirstButtonWidth; ++at) look.push_back(shot.At(at, y));
        return look;
    }
    void ClickTaskBarButton(int32_t screen_height) {
        x->MovePointer(kFirstButtonWidth / 2, screen_height - kTaskBarHeight / 2);
        x->Click(1);
    }
    // The program minimised from its task-bar button, which looked so (in_front) with the
    // program in front: every window hidden and the entry minimised, and the bar (named so in
    // the messages) has drawn the program minimised, so that its next click goes by that.
    void ExpectMinimisedFromTheButton(const std::vector<uint32_t>& in_front, int32_t screen_height,
                                      const char* bar) {
        EXPECT_TRUE(WaitUntil([&] { return AllViewable(false) && EntryIconic(); }))
            << "shown: " << Shown() << "; the entry minimised: " << EntryIconic();
        ASSERT_TRUE(Settled());
        ASSERT_TRUE(WaitUntil([&] { return TaskBarButtonLook(screen_height) != in_front; }))
            << "the " << bar << " does not show the program minimised";
    }
    // Minimised, a click on the button restores the program, active.
    void ClickTheButtonAndExpectRestored(int32_t screen_height) {
        ClickTaskBarButton(screen_height);
        EXPECT_TRUE(WaitUntil([&] { return AllViewable(true) && x->Active() == board; }))
            << "shown: " << Shown() << "; active: " << x->Title(x->Active());
        EXPECT_FALSE(EntryIconic());
    }

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Client> x;
    std::unique_ptr<Program> program;
    xcb_window_t board = 0, drag = 0, fixed = 0, mirror = 0, entry = 0;
};

}  // namespace xt
