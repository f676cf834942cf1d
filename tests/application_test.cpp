// The application object over the in-memory window system: creation order and placement,
// the main window and the close rule, mouse routing, disabled windows, and stacking while
// another program is active.
#include <algorithm>

#include "tests/fixture.h"

namespace {

using namespace ui;

class ApplicationTest : public ProgramTest {
  protected:
    Event Mouse(EventType type, TForm* form, TPoint local, TMouseButton button = mbRight) {
        Event e;
        e.Type = type;
        e.Window = form->Handle();
        e.Button = button;
        e.Local = local;
        e.Root = {form->Left() + local.X, form->Top() + local.Y};
        return e;
    }
    void Send(const Event& e) { app.Dispatch(e); }
    void Send(EventType type, WindowHandle window = 0) {
        Event e;
        e.Type = type;
        e.Window = window;
        app.Dispatch(e);
    }
};

TEST_F(ApplicationTest, CreatesShowsAndPlacesInOrderWithTheMirrorRingAsMain) {
    EXPECT_EQ(app.MainForm(), Form4);
    EXPECT_EQ(backend.ShowOrder, (std::vector<WindowHandle>{Form4->Handle(), Form3->Handle(),
                                                            Form2->Handle(), Form1->Handle()}));
    EXPECT_EQ(app.Title(), "rings");
    EXPECT_EQ(backend.App.Instance, "rings");
    EXPECT_EQ(backend.App.Class, "Rings");
    ASSERT_EQ(backend.App.Icons.size(), 3u);
    for (const auto& [size, pixels] : backend.App.Icons)
        EXPECT_EQ(pixels.size(), static_cast<size_t>(size * size));
    // The board is placed by the window system; its size counts the frame.
    EXPECT_EQ(Window(Form1).Position, (TPoint{100, 80}));
    EXPECT_EQ(Form1->Width(), 625 + 2);
    EXPECT_EQ(Form1->Height(), 622 + 25);
    // The drag ring is put over the board while the board is shown; the others stay put.
    EXPECT_EQ(Window(Form2).Position, (TPoint{224, 204}));
    EXPECT_EQ(Window(Form3).Position, (TPoint{0, 0}));
    EXPECT_EQ(Window(Form4).Position, (TPoint{0, 0}));
}

TEST_F(ApplicationTest, TheDragRingIsMovedOverTheBoardBeforeTheBoardIsMapped) {
    ASSERT_NE(Window(Form2).MovedAt, 0u);
    EXPECT_LT(Window(Form2).MovedAt, Window(Form1).ShownAt);
    // The rings are shown before the board, the drag ring still at the origin.
    EXPECT_LT(Window(Form2).ShownAt, Window(Form1).ShownAt);
}

TEST(ApplicationTitleTest, IsTheFileNameCutAtItsFirstDotInLowerCase) {
    EXPECT_EQ(ApplicationTitle("/usr/local/bin/rings"), "rings");
    EXPECT_EQ(ApplicationTitle("Rings.Old.bin"), "Rings");
    EXPECT_EQ(ApplicationTitle("./RINGS"), "Rings");
    EXPECT_EQ(ApplicationTitle("bin/.hidden"), "");
}

TEST_F(ApplicationTest, ClosingTheBoardClosesTheRingsAndEndsTheProgram) {
    Send(EventType::CloseRequest, Form1->Handle());
    EXPECT_FALSE(Window(Form2).Mapped);
    EXPECT_FALSE(Window(Form3).Mapped);
    EXPECT_FALSE(Window(Form1).Mapped);
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(Window(Form4).Mapped) << "the main window stays until the program ends";
}

TEST_F(ApplicationTest, ClosingTheTaskBarEntryEndsWithoutTheBoardsCloseQuery) {
    bool queried = false;
    Form1->OnCloseQuery = [&](TObject*, bool&) { queried = true; };
    Send(EventType::AppClose);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(queried);
    EXPECT_TRUE(Window(Form1).Mapped);
}

TEST_F(ApplicationTest, ALogOffRunsTheBoardsCloseQuery) {
    Send(EventType::SessionEnd);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(Window(Form1).Mapped);
    EXPECT_FALSE(Window(Form2).Mapped);
}

TEST_F(ApplicationTest, ClosingTheDragRingHidesItForGood) {
    Send(EventType::CloseRequest, Form2->Handle());
    EXPECT_FALSE(app.Terminated());
    EXPECT_FALSE(Window(Form2).Mapped);
    Send(EventType::AppMinimize);
    Send(EventType::AppRestore);
    EXPECT_FALSE(Window(Form2).Mapped);
    EXPECT_TRUE(Window(Form1).Mapped);
}

TEST_F(ApplicationTest, RunFinishesTheQueuedEventsAfterTermination) {
    Event close;
    close.Type = EventType::CloseRequest;
    close.Window = Form1->Handle();
    const Event moved = backend.StaleConfigure(Form1->Handle(), {5, 6}, backend.LastSequence());
    backend.Queue = {close, moved};
    app.Run();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(Form1->Left(), 5);
    EXPECT_TRUE(backend.Queue.empty());
}

TEST_F(ApplicationTest, MinimizingHidesAllAndRestoringShowsThemWhereTheyWereWithoutShowHandlers) {
    Form2->SetLeft(300);
    Settle();
    int shows = 0;
    Form1->OnShow = [&](TObject*) { ++shows; };
    Send(EventType::AppMinimize);
    for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                     static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_FALSE(Window(f).Mapped);
    Send(EventType::AppRestore);
    for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                     static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_TRUE(Window(f).Mapped);
    EXPECT_EQ(shows, 0);
    EXPECT_EQ(Window(Form2).Position.X, 300);
}

TEST_F(ApplicationTest, TheTaskBarEntryBringsTheBoardToTheFrontRestoredAndFocused) {
    // The drag ring was the last active window.
    Send(Mouse(EventType::ButtonPress, Form2, {176, 40}));
    ASSERT_EQ(backend.Activations.back(), Form2->Handle());
    Send(EventType::AppActivate);
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());
    // Minimised as a whole, a click on the entry restores all four, the board focused.
    Send(EventType::AppMinimize);
    ASSERT_FALSE(Window(Form1).Mapped);
    Send(EventType::AppActivate);
    for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                     static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_TRUE(Window(f).Mapped);
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());
}

// A task bar's click on the entry while a window of ours is the active one minimises the
// program as a whole, entry included, as task bars do with any window; the next click
// brings everything back, the entry too, with the board focused.
TEST_F(ApplicationTest, AClickOnTheEntryOfTheActiveProgramMinimisesItAndTheNextRestoresIt) {
    Event click;
    click.Type = EventType::AppActivate;
    click.Active = true;
    Send(click);
    for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                     static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_FALSE(Window(f).Mapped) << f->Name;
    EXPECT_TRUE(backend.EntryMinimized);
    EXPECT_TRUE(app.ProgramMinimized());
    // Whatever the window system said was active before, a minimised program is restored.
    backend.Activations.clear();
    Send(click);
    for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                     static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_TRUE(Window(f).Mapped) << f->Name;
    EXPECT_FALSE(backend.EntryMinimized);
    ASSERT_FALSE(backend.Activations.empty());
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());
}

// The entry takes the focus only to hand it on to the board. A window manager may give it
// the entry when another window loses it (the board minimised on its own): the board stays
// minimised then, as it does while the whole program is.
TEST_F(ApplicationTest, TheFocusGivenToTheEntryGoesToTheBoardUnlessItIsMinimised) {
    Send(Mouse(EventType::ButtonPress, Form2, {176, 40}));
    Send(EventType::EntryFocused);
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());

    Event minimized;
    minimized.Type = EventType::WindowMinimized;
    minimized.Window = Form1->Handle();
    Send(minimized);
    backend.Activations.clear();
    Send(EventType::EntryFocused);
    EXPECT_TRUE(backend.Activations.empty()) << "the board minimised alone came back";
    // A click on the entry brings it back.
    Event click;
    click.Type = EventType::AppActivate;
    click.Active = true;  // a ring is still the active window
    Send(click);
    ASSERT_FALSE(backend.Activations.empty());
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());
    EXPECT_FALSE(backend.EntryMinimized);
    EXPECT_TRUE(Window(Form2).Mapped);

    Send(EventType::AppMinimize);
    backend.Activations.clear();
    Send(EventType::EntryFocused);
    EXPECT_TRUE(backend.Activations.empty());
    EXPECT_FALSE(Window(Form1).Mapped);
}

// A manager that minimises the board with its own button focuses the entry next, and may say
// so first (jwm): the board stays minimised, whichever comes first in what was received.
TEST_F(ApplicationTest, TheEntryFocusedAsTheBoardIsMinimisedLeavesTheBoardMinimised) {
    Event focused;
    focused.Type = EventType::EntryFocused;
    Event minimized;
    minimized.Type = EventType::WindowMinimized;
    minimized.Window = Form1->Handle();
    backend.Activations.clear();
    app.DispatchBatch({focused, minimized});
    EXPECT_TRUE(backend.Activations.empty()) << "the board minimised came straight back";
    EXPECT_TRUE(backend.EntryMinimized);
}

// The board has no task-bar entry of its own: minimised with its own button, it takes the
// program's entry with it, so that the entry brings it back; the rings stay where they are.
TEST_F(ApplicationTest, ABoardMinimisedOnItsOwnComesBackThroughTheEntry) {
    Event minimized;
    minimized.Type = EventType::WindowMinimized;
    minimized.Window = Form1->Handle();
    app.DispatchBatch({minimized});
    EXPECT_TRUE(backend.EntryMinimized);
    Settle();  // the rings stay
    for (TForm* f :
         {static_cast<TForm*>(Form2), static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_TRUE(Window(f).Mapped);
    // The user restores the entry: the board is activated, which brings it back.
    Send(EventType::AppRestore);
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());
    // Minimised again and restored from a window list this time: the entry follows.
    app.DispatchBatch({minimized});
    Settle();
    ASSERT_TRUE(backend.EntryMinimized);
    Event restored = minimized;
    restored.Type = EventType::WindowRestored;
    app.DispatchBatch({restored});
    EXPECT_FALSE(backend.EntryMinimized);
    Settle();
    EXPECT_TRUE(Window(Form2).Mapped);
}

// A dock or a pager that restores one window of the program minimised as a whole restores
// the whole; one that restores a window of the program shown changes nothing.
TEST_F(ApplicationTest, AWindowRestoredByAnotherClientRestoresTheWholeMinimisedProgram) {
    for (TForm* restored :
         {static_cast<TForm*>(Form2), static_cast<TForm*>(Form4), static_cast<TForm*>(Form1)}) {
        SCOPED_TRACE(restored->Name);
        Send(EventType::AppMinimize);
        ASSERT_TRUE(app.ProgramMinimized());
        backend.EntryMinimized = true;
        Event e;
        e.Type = EventType::WindowRestored;
        e.Window = restored->Handle();
        app.DispatchBatch({e});
        EXPECT_FALSE(app.ProgramMinimized());
        for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                         static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
            EXPECT_TRUE(Window(f).Mapped) << f->Name;
        EXPECT_FALSE(backend.EntryMinimized);
        EXPECT_EQ(backend.Activations.back(), Form1->Handle());
        Settle();
    }
    backend.Activations.clear();
    Event again;
    again.Type = EventType::WindowRestored;
    again.Window = Form2->Handle();
    app.DispatchBatch({again});
    EXPECT_TRUE(backend.Activations.empty());
    EXPECT_FALSE(app.ProgramMinimized());
}

TEST_F(ApplicationTest, ARightPressDropsTheGrabAndDragsThroughTheRouting) {
    const TPoint start{Form2->Left(), Form2->Top()};
    Send(Mouse(EventType::ButtonPress, Form2, {176, 40}));
    EXPECT_TRUE(DragActive);
    EXPECT_EQ(backend.PointerReleases, 1);
    EXPECT_EQ(backend.Activations.back(), Form2->Handle()) << "a press activates the ring";
    const int reads = backend.CursorReads;
    Send(Mouse(EventType::Motion, Form2, {186, 45}));
    EXPECT_EQ(Form2->Left(), start.X + 10);
    EXPECT_EQ(Form2->Top(), start.Y + 5);
    EXPECT_EQ(backend.CursorReads, reads) << "the pointer comes from the event";
    // A release off the ring reaches no handler: the drag goes on.
    Send(Mouse(EventType::ButtonRelease, Form2, {176, 176}));
    EXPECT_TRUE(DragActive);
    Send(Mouse(EventType::ButtonRelease, Form2, {176, 40}));
    EXPECT_FALSE(DragActive);
}

TEST_F(ApplicationTest, TheHolesBoxAndSeeThroughPixelsTakeNoEvents) {
    Send(Mouse(EventType::ButtonPress, Form2, {140, 140}));  // drawn, but the hole's box
    EXPECT_FALSE(DragActive);
    Send(Mouse(EventType::ButtonPress, Form2, {3, 3}));  // see-through corner
    EXPECT_FALSE(DragActive);
    Send(Mouse(EventType::ButtonPress, Form2, {400, 40}));  // outside, under a grab
    EXPECT_FALSE(DragActive);
}

TEST_F(ApplicationTest, ALeftPressCapturesUntilItsRelease) {
    Send(Mouse(EventType::ButtonPress, Form2, {176, 40}, mbLeft));
    EXPECT_EQ(backend.PointerReleases, 0);
    EXPECT_EQ(DragOffsetX, -176);
    // Captured: a release over the hole still reaches the ring's handler, and ends nothing.
    DragActive = true;
    Send(Mouse(EventType::ButtonRelease, Form2, {180, 180}, mbLeft));
    EXPECT_TRUE(DragActive);
    // The capture is over: a right release over the hole is lost.
    Send(Mouse(EventType::ButtonRelease, Form2, {180, 180}, mbRight));
    EXPECT_TRUE(DragActive);
}

TEST_F(ApplicationTest, ADisabledRingSwallowsPressesWithTheBell) {
    Send(Mouse(EventType::ButtonPress, Form4, {176, 40}, mbRight));
    EXPECT_EQ(backend.Bells, 1);
    EXPECT_TRUE(backend.Activations.empty() || backend.Activations.back() == Form1->Handle());
    const size_t before = backend.Activations.size();
    Send(Mouse(EventType::ButtonPress, Form3, {152, 20}, mbLeft));
    EXPECT_EQ(backend.Bells, 2);
    ASSERT_EQ(backend.Activations.size(), before + 1);
    EXPECT_EQ(backend.Activations.back(), Form1->Handle()) << "the program comes to the front";
    EXPECT_FALSE(DragActive);
}

TEST_F(ApplicationTest, StayOnTopRingsLeaveTheirLayerWhileAnotherProgramIsActive) {
    const auto stack = [&] { return backend.Stacking(); };
    EXPECT_EQ(stack(), (std::vector<WindowHandle>{Form2->Handle(), Form3->Handle(), Form4->Handle(),
                                                  Form1->Handle()}));
    Event other;
    other.Type = EventType::ActiveChanged;
    other.Active = false;
    Send(other);
    EXPECT_FALSE(Window(Form2).StayOnTop);
    EXPECT_FALSE(Window(Form3).StayOnTop);
    EXPECT_TRUE(Window(Form4).StayOnTop);
    EXPECT_EQ(stack(), (std::vector<WindowHandle>{Form4->Handle(), Form2->Handle(), Form3->Handle(),
                                                  Form1->Handle()}));
    Event back = other;
    back.Active = true;
    back.Window = Form1->Handle();
    Send(back);
    EXPECT_TRUE(Window(Form2).StayOnTop);
    EXPECT_TRUE(Window(Form3).StayOnTop);
    EXPECT_EQ(stack(), (std::vector<WindowHandle>{Form2->Handle(), Form3->Handle(), Form4->Handle(),
                                                  Form1->Handle()}));
}

// Another program active is in front: the two rings that leave the top layer go right under
// its window, never over it, even where it lay under the board; nothing active, or a window
// the window system cannot see (a Wayland one), counts as another program in front too, and
// the rings then go right over the board.
TEST_F(ApplicationTest, ARingThatLeavesTheTopLayerGoesUnderTheWindowThatBecameActive) {
    struct ActiveCase {
        const char* Name;
        bool OtherActive, OtherBelowBoard;
    };
    const ActiveCase cases[] = {
        {"another program's window, clicked", true, false},
        {"nothing active: the desktop clicked, or a Wayland window", false, false},
        {"another program's window below the board", true, true},
        {"nothing active, another program's window below the board", false, true},
    };
    for (const ActiveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const WindowHandle other = backend.CreateOtherWindow();  // raised as it is clicked
        if (c.OtherBelowBoard) backend.Raise({Form1->Handle()});
        backend.OtherActive = c.OtherActive ? other : 0;
        Event away;
        away.Type = EventType::ActiveChanged;
        away.Active = false;
        app.DispatchBatch({away});
        Settle();
        const WindowHandle drag = Form2->Handle(), fixed = Form3->Handle(),
                           mirror = Form4->Handle(), board = Form1->Handle();
        const std::vector<WindowHandle> wanted =
            c.OtherActive || !c.OtherBelowBoard
                ? std::vector<WindowHandle>{mirror, other, drag, fixed, board}
                : std::vector<WindowHandle>{mirror, drag, fixed, board, other};
        EXPECT_EQ(backend.WholeStacking(), wanted) << "the rings are over the window in front";

        // A window manager raises the fixed ring over the drag ring meanwhile: both are put
        // back in order under the other window, not over it.
        backend.Raise({fixed});
        Event restacked;
        restacked.Type = EventType::StackingChanged;
        app.DispatchBatch({restacked});
        Settle();
        EXPECT_EQ(backend.WholeStacking(), wanted);

        // The program is active again: all three on top, in their order.
        Event back;
        back.Type = EventType::ActiveChanged;
        back.Active = true;
        back.Window = board;
        app.DispatchBatch({back});
        Settle();
        EXPECT_EQ(backend.Stacking(), (std::vector<WindowHandle>{drag, fixed, mirror, board}));
        backend.Hide(other);
    }
}

TEST_F(ApplicationTest, ARaiseThatBreaksTheOrderIsUndone) {
    backend.Raise({Form4->Handle()});  // the window manager raised a clicked ring
    Event restacked;
    restacked.Type = EventType::StackingChanged;
    backend.Queue = {restacked};
    // The order is checked once the batch is handled; then the fake runs dry.
    EXPECT_THROW(app.Run(), WindowSystemError);
    EXPECT_EQ(backend.Stacking(), (std::vector<WindowHandle>{Form2->Handle(), Form3->Handle(),
                                                             Form4->Handle(), Form1->Handle()}));
}

// One restack at a time: while the window manager has not answered the last, activation
// changes move the rings between layers but raise nothing, no order is judged, and syncs
// wait; its answer has the order judged again, and put right with one raise.
TEST_F(ApplicationTest, ARestackWaitsForTheAnswerToTheLastBeforeTheOrderIsJudgedAgain) {
    backend.AnswersRestacks = false;
    Event active;
    active.Type = EventType::ActiveChanged;
    active.Active = false;
    app.DispatchBatch({active});
    EXPECT_FALSE(Window(Form2).StayOnTop);
    backend.Raise({Form4->Handle()});  // the manager raises a clicked ring meanwhile
    const int raises = backend.Raises;
    // A burst of activations, and restacks by others in between.
    std::vector<Event> burst;
    Event restacked;
    restacked.Type = EventType::StackingChanged;
    Event sync;
    sync.Type = EventType::SyncRequest;
    sync.Token[0] = 9;
    for (int i = 0; i < 10; ++i) {
        active.Active = i % 2 == 1;
        active.Window = active.Active ? Form1->Handle() : 0;
        burst.push_back(active);
        burst.push_back(restacked);
    }
    burst.push_back(sync);
    app.DispatchBatch(burst);
    EXPECT_EQ(backend.Raises, raises) << "raised while the last restack was unanswered";
    EXPECT_TRUE(Window(Form2).StayOnTop) << "the last activation change is the program's";
    EXPECT_TRUE(backend.SyncsAnswered.empty()) << "answered with a restack out";

    backend.AnswersRestacks = true;
    Event answered;
    answered.Type = EventType::RestacksAnswered;
    app.DispatchBatch({answered});
    Settle();
    EXPECT_EQ(backend.Raises, raises + 1);
    EXPECT_EQ(backend.Stacking(), (std::vector<WindowHandle>{Form2->Handle(), Form3->Handle(),
                                                             Form4->Handle(), Form1->Handle()}));
    EXPECT_EQ(backend.SyncsAnswered, std::vector<uint32_t>{9});
}

// A stacking order that never reads right (another client writes a list of its own) gets a
// few raises, each after the answer to the last, and then none until the user acts.
TEST_F(ApplicationTest, AnOrderThatNeverReadsRightGetsAFewRaisesUntilThePressAfter) {
    backend.StackingSaid = [&] {
        return std::vector<WindowHandle>{Form1->Handle(), Form2->Handle(), Form3->Handle(),
                                         Form4->Handle()};
    };
    const int raises = backend.Raises;
    Event restacked;
    restacked.Type = EventType::StackingChanged;
    // Batch after batch: the window system's answers, or else that client's next change.
    const auto run = [&](std::vector<Event> first) {
        for (int i = 0; i < 40; ++i) {
            std::vector<Event> batch = std::move(first);
            batch.insert(batch.end(), backend.Queue.begin(), backend.Queue.end());
            backend.Queue.clear();
            if (batch.empty()) batch.push_back(restacked);
            app.DispatchBatch(batch);
            first.clear();
        }
    };
    run({});
    EXPECT_EQ(backend.Raises, raises + 3);
    run({Mouse(EventType::ButtonPress, Form3, {152, 20}, ui::mbRight)});
    EXPECT_EQ(backend.Raises, raises + 6);
}

// Raised again and again, a ring that stays under the board while the program is in front
// means a manager that does not keep the layer it says: the program takes it over, once for
// each manager (a way of taking it over, in place, is told as a manager changed). An order
// wrong only among the rings, or a ring under the board while another program is in front,
// is no such sign.
TEST_F(ApplicationTest, ARingKeptUnderTheBoardMakesTheProgramKeepTheLayerOncePerManager) {
    const struct {
        const char* Name;
        std::vector<TForm*> Order;  // top down, as the window system keeps saying
        bool Active;
        bool ManagerChanges;  // once the layer was taken over, then as many batches again
        int TakenOver;
    } cases[] = {
        {"the drag ring under the board", {Form4, Form3, Form1, Form2}, true, false, 1},
        {"the drag ring under the board, after a change of manager too",
         {Form4, Form3, Form1, Form2},
         true,
         true,
         2},
        {"the rings out of their order", {Form2, Form4, Form3, Form1}, true, true, 0},
        {"another program in front", {Form4, Form1, Form3, Form2}, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::FakeBackend fresh;
        ui::TApplication program(fresh, EmbeddedDescriptions());
        program.Initialize({"/usr/bin/rings"}, {}, ui::ShowCommand::Normal);
        CreateForms(program);
        std::vector<WindowHandle> order;
        for (TForm* f : c.Order) order.push_back(f->Handle());
        fresh.StackingSaid = [&] { return order; };
        if (!c.Active) {
            Event other;
            other.Type = EventType::ActiveChanged;
            other.Active = false;
            fresh.Queue.push_back(other);
        }
        Event restacked;
        restacked.Type = EventType::StackingChanged;
        const auto run = [&] {
            for (int i = 0; i < 40; ++i) {
                std::vector<Event> batch(fresh.Queue.begin(), fresh.Queue.end());
                fresh.Queue.clear();
                if (batch.empty()) batch.push_back(restacked);
                program.DispatchBatch(batch);
            }
        };
        run();
        if (c.ManagerChanges) {
            Event changed;
            changed.Type = EventType::WindowManagerChanged;
            fresh.Queue.push_back(changed);
            run();
        }
        EXPECT_EQ(fresh.LayerTakenOver, c.TakenOver);
        if (c.TakenOver > 0) {
            EXPECT_EQ(fresh.LayerFloor, Form1->Handle());
        }
    }
}

// Started minimised (--iconic), the program is minimised from the start: nothing is shown
// until the entry is restored, by the window manager's restore or a click on it, and then
// everything is where the start put it, the drag ring over the board.
class StartedMinimizedTest : public ApplicationTest,
                             public ::testing::WithParamInterface<EventType> {
  protected:
    ShowCommand StartShow() const override { return ShowCommand::Minimized; }
    std::vector<TForm*> All() { return {Form1, Form2, Form3, Form4}; }
};

TEST_P(StartedMinimizedTest, ShowsNothingUntilTheEntryIsRestoredThenAllWhereTheStartPutThem) {
    EXPECT_TRUE(backend.App.StartMinimized) << "the entry is shown minimised";
    EXPECT_TRUE(backend.ShowOrder.empty());
    EXPECT_TRUE(backend.Activations.empty()) << "nothing to focus";
    // The window manager reports the entry minimised, as it was mapped: nothing changes.
    Send(EventType::AppMinimize);
    Settle();
    EXPECT_TRUE(backend.ShowOrder.empty());

    Send(GetParam());
    for (TForm* f : All()) EXPECT_TRUE(Window(f).Mapped) << f->Name;
    // Shown as a start shows them: the rings before the board, which then has the focus.
    for (TForm* ring : std::vector<TForm*>{Form2, Form3, Form4})
        EXPECT_LT(Window(ring).ShownAt, Window(Form1).ShownAt) << ring->Name;
    EXPECT_EQ(Window(Form1).Position, (TPoint{100, 80}));
    EXPECT_EQ(Window(Form2).Position, (TPoint{224, 204})) << "the drag ring is over the board";
    EXPECT_EQ(Window(Form3).Position, (TPoint{0, 0}));
    EXPECT_EQ(Window(Form4).Position, (TPoint{0, 0}));
    EXPECT_EQ(backend.Stacking(), (std::vector<WindowHandle>{Form2->Handle(), Form3->Handle(),
                                                             Form4->Handle(), Form1->Handle()}));
    EXPECT_EQ(backend.Activations.back(), Form1->Handle());
    EXPECT_FALSE(app.ProgramMinimized());
    // From here on it minimises and restores as any start does.
    Send(EventType::AppMinimize);
    for (TForm* f : All()) EXPECT_FALSE(Window(f).Mapped) << f->Name;
    Send(EventType::AppRestore);
    for (TForm* f : All()) EXPECT_TRUE(Window(f).Mapped) << f->Name;
}

INSTANTIATE_TEST_SUITE_P(ByRestoreAndByClick, StartedMinimizedTest,
                         ::testing::Values(EventType::AppRestore, EventType::AppActivate));

// A log-off before the first restore still runs the board's close query, and ends.
TEST_F(StartedMinimizedTest, ALogOffBeforeTheRestoreClosesWithNothingShown) {
    bool queried = false;
    Form1->OnCloseQuery = [&](TObject*, bool&) { queried = true; };
    Send(EventType::SessionEnd);
    EXPECT_TRUE(queried);
    EXPECT_TRUE(app.Terminated());
    EXPECT_TRUE(backend.ShowOrder.empty());
}

class StartedMaximizedTest : public ApplicationTest {
  protected:
    ShowCommand StartShow() const override { return ShowCommand::Maximized; }
};

TEST_F(StartedMaximizedTest, MaximisesTheMainWindowTheMirrorRingNotTheBoard) {
    EXPECT_TRUE(Window(Form4).Params.Maximized);
    EXPECT_EQ(Form4->WindowState, wsMaximized);
    for (TForm* f :
         {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2), static_cast<TForm*>(Form3)})
        EXPECT_FALSE(Window(f).Params.Maximized) << f->Name;
    // Shown at once, in the usual order.
    EXPECT_EQ(backend.ShowOrder, (std::vector<WindowHandle>{Form4->Handle(), Form3->Handle(),
                                                            Form2->Handle(), Form1->Handle()}));
}

TEST_F(ApplicationTest, AStartAsFromAMenuMaximisesNothing) {
    EXPECT_FALSE(backend.App.StartMinimized);
    for (TForm* f : {static_cast<TForm*>(Form1), static_cast<TForm*>(Form2),
                     static_cast<TForm*>(Form3), static_cast<TForm*>(Form4)})
        EXPECT_FALSE(Window(f).Params.Maximized) << f->Name;
}

}  // namespace
