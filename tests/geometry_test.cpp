// Window geometry as the window system reports it: frames that change under a window,
// configures that arrive late, moves a window manager puts elsewhere, and how moves and
// pointer motion are batched so that a drag cannot fall behind the window manager.
#include <functional>
#include <optional>

#include "tests/fixture.h"

using ui::Event;
using ui::EventType;
using ui::FrameExtents;
using ui::TPoint;

namespace {

class GeometryTest : public ProgramTest {
  protected:
    // A right drag of the ring from its corner to where its corner would be at new_left.
    bool RingAcceptsLeft(int32_t new_left) {
        const TPoint start{Form2->Left(), Form2->Top()};
        backend.Pointer = start;
        Form2->Shape1MouseDown(Form2->Shape1, ui::mbRight, 0, 0, 0);
        backend.Pointer = {new_left, start.Y};
        Form2->Shape1MouseMove(Form2->Shape1, 0, 0, 0);
        Form2->Shape1MouseUp(Form2->Shape1, ui::mbRight, 0, 0, 0);
        Settle();
        return Form2->Left() == new_left;
    }
    Event Motion(TPoint root) const {
        Event e;
        e.Type = EventType::Motion;
        e.Window = Form2->Handle();
        e.Root = root;
        e.Local = {root.X - Form2->Left(), root.Y - Form2->Top()};
        return e;
    }
};

struct FrameCase {
    const char* Name;
    std::function<void(ui::FakeBackend&, ui::WindowHandle board)> WindowManager;
    TPoint Board;  // Form1's outer corner afterwards
};

// The board starts at (100, 80) with the frame 1, 1, 24, 1.
const FrameCase kFrameCases[] = {
    {"MaximisingDropsTheBorder",
     [](ui::FakeBackend& b, ui::WindowHandle w) {
         b.ChangeFrame(w, {0, 0, 19, 0}, {0, 0});
     },
     {0, 0}},
    {"RestoringBringsItBack",
     [](ui::FakeBackend& b, ui::WindowHandle w) {
         b.ChangeFrame(w, {0, 0, 19, 0}, {0, 0});
         b.ChangeFrame(w, {1, 1, 24, 1}, {100, 80});
     },
     {100, 80}},
    {"AThemeGrowsTheFrameAroundTheClient",
     [](ui::FakeBackend& b, ui::WindowHandle w) {
         b.ChangeFrame(w, {4, 4, 30, 4});
     },
     {97, 74}},
    {"AThemeShrinksIt",
     [](ui::FakeBackend& b, ui::WindowHandle w) {
         b.ChangeFrame(w, {0, 0, 18, 0});
     },
     {101, 86}},
};

class FrameChangeTest : public GeometryTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameChangeTest, TheBoardsCornerAndTheBandFollowTheFrame) {
    const FrameCase& c = GetParam();
    ASSERT_EQ(Form1->Left(), 100);
    c.WindowManager(backend, Form1->Handle());
    Settle();
    EXPECT_EQ(Form1->Left(), c.Board.X);
    EXPECT_EQ(Form1->Top(), c.Board.Y);
    // The band's left bound is the board's corner + 5, exclusive, to the pixel.
    EXPECT_FALSE(RingAcceptsLeft(c.Board.X + 5));
    EXPECT_TRUE(RingAcceptsLeft(c.Board.X + 6));
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameChangeTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A window manager slow under load says the board's frame only after the board was placed
// without it, so centred as if it had none: it is centred again with its frame, and the drag
// ring, which the board's show handler placed by it, follows; unless the user has begun.
class LateFrameTest : public GeometryTest {
  protected:
    void SetUp() override {
        backend.FrameSize = {};
        GeometryTest::SetUp();
    }
};

TEST_F(LateFrameTest, CentresTheBoardAgainAndTheDragRingFollows) {
    ASSERT_EQ(Window(Form1).Position, (TPoint{101, 92})) << "centred without a frame";
    backend.ChangeFrameLate(Form1->Handle(), {1, 1, 24, 1});
    Settle();
    EXPECT_EQ((TPoint{Form1->Left(), Form1->Top()}), (TPoint{100, 80}));
    EXPECT_EQ(Window(Form1).Position, (TPoint{100, 80}));
    EXPECT_EQ(Window(Form2).Position, (TPoint{224, 204}));
    // Only once: a later frame change keeps the client where it is.
    backend.ChangeFrameLate(Form1->Handle(), {4, 4, 30, 4});
    Settle();
    EXPECT_EQ(Window(Form1).Position, (TPoint{100, 80}));
}

TEST_F(LateFrameTest, LeavesTheWindowsWhereTheyAreOnceTheUserHasPressed) {
    const TPoint ring = Window(Form2).Position;
    Event press;
    press.Type = EventType::ButtonPress;
    press.Window = Form1->Handle();
    press.Button = ui::mbLeft;
    press.Local = {5, 5};
    backend.Queue.push_back(press);
    Settle();
    backend.ChangeFrameLate(Form1->Handle(), {1, 1, 24, 1});
    Settle();
    EXPECT_EQ(Window(Form1).Position, (TPoint{101, 92}));
    EXPECT_EQ(Window(Form2).Position, ring);
}

// A manager that places or tiles the board itself puts it elsewhere than asked, after the
// show handler placed the drag ring by the corner asked for: the drag ring is placed again
// over each place the board gets, until the user begins.
class PlacedByManagerTest : public GeometryTest {
  protected:
    void SetUp() override {
        backend.PlaceOnMap = [this](ui::WindowHandle w) -> std::optional<TPoint> {
            if (!backend.At(w).Params.Framed) return std::nullopt;
            if (press_first) backend.Queue.push_back(PressOnBoard(w));
            return board_place;
        };
        GeometryTest::SetUp();
    }
    static Event PressOnBoard(ui::WindowHandle board) {
        Event press;
        press.Type = EventType::ButtonPress;
        press.Window = board;
        press.Button = ui::mbLeft;
        press.Local = {5, 5};
        return press;
    }
    std::optional<TPoint> board_place = TPoint{6, 6};
    bool press_first = false;
};

TEST_F(PlacedByManagerTest, TheDragRingFollowsEveryPlaceOfTheBoardUntilAPress) {
    EXPECT_EQ((TPoint{Form1->Left(), Form1->Top()}), (TPoint{6, 6}));
    EXPECT_EQ(Window(Form2).Position, (TPoint{130, 130}));
    // A tiler lays the board out again later, and a frame comes after that.
    backend.MoveByWindowManager(Form1->Handle(), {300, 200});
    Settle();
    EXPECT_EQ(Window(Form2).Position, (TPoint{424, 324}));
    backend.ChangeFrame(Form1->Handle(), {4, 4, 30, 4});
    Settle();
    EXPECT_EQ(Form1->Left(), 297);
    EXPECT_EQ(Window(Form2).Position, (TPoint{421, 318}));
    // The band is the real board's too.
    EXPECT_FALSE(RingAcceptsLeft(297 + 5));
    EXPECT_TRUE(RingAcceptsLeft(297 + 6));
    // Once the user has pressed, a move of the board (a drag of its frame) moves no ring,
    backend.Queue.push_back(PressOnBoard(Form1->Handle()));
    Settle();
    const TPoint ring = Window(Form2).Position;
    backend.MoveByWindowManager(Form1->Handle(), {100, 90});
    Settle();
    EXPECT_EQ(Form1->Left(), 100);
    EXPECT_EQ(Window(Form2).Position, ring);
    // nor does its next map, after a minimise.
    backend.Queue.push_back([&] {
        Event e;
        e.Type = EventType::AppMinimize;
        return e;
    }());
    Settle();
    backend.Queue.push_back([&] {
        Event e;
        e.Type = EventType::AppRestore;
        return e;
    }());
    Settle();
    EXPECT_EQ(Window(Form2).Position, ring);
}

class PlacedWhereAskedTest : public PlacedByManagerTest {
  protected:
    void SetUp() override {
        board_place = TPoint{100, 80};
        PlacedByManagerTest::SetUp();
    }
};

TEST_F(PlacedWhereAskedTest, TheDragRingIsMovedOnceBeforeTheBoardIsMapped) {
    EXPECT_EQ(Window(Form2).Position, (TPoint{224, 204}));
    EXPECT_LT(Window(Form2).MovedAt, Window(Form1).ShownAt) << "the drag ring was moved again";
}

class PressedBeforePlacedTest : public PlacedByManagerTest {
  protected:
    void SetUp() override {
        press_first = true;
        PlacedByManagerTest::SetUp();
    }
};

TEST_F(PressedBeforePlacedTest, TheDragRingStaysWhereTheShowHandlerPutIt) {
    EXPECT_EQ(Form1->Left(), 6) << "the board's model follows where it really is";
    EXPECT_EQ(Window(Form2).Position, (TPoint{224, 204}));
}

TEST_F(GeometryTest, AConfigureOlderThanTheLastMoveIsIgnored) {
    Form2->SetLeft(300);
    Settle();
    const uint32_t before = backend.LastSequence();
    Form2->SetLeft(320);
    app.SendMoves();
    // The window system reports the old place as of before the new move; then answers.
    backend.Queue.push_front(backend.StaleConfigure(Form2->Handle(), {300, Form2->Top()}, before));
    Settle();
    EXPECT_EQ(Form2->Left(), 320);
    EXPECT_EQ(Window(Form2).Position.X, 320);
}

TEST_F(GeometryTest, AMoveTheWindowManagerConstrainsBecomesTheModel) {
    // Like managers that keep windows on the screen.
    backend.Constrain = [](ui::WindowHandle, TPoint p) {
        return TPoint{std::max(p.X, 0), std::max(p.Y, 0)};
    };
    Form4->SetLeft(-52);
    Settle();
    EXPECT_EQ(Form4->Left(), 0) << "the model follows where the window really is";
    EXPECT_EQ(Window(Form4).Position.X, 0);
    // Later moves still go out: no move waits for ever.
    Form4->SetLeft(40);
    Settle();
    EXPECT_EQ(Form4->Left(), 40);
}

TEST_F(GeometryTest, OneMovePerWindowPerBatchAndNoneWhileOneIsUnanswered) {
    const int moves = backend.Moves;
    Form2->SetLeft(300);
    Form2->SetTop(250);
    Form2->SetLeft(310);
    app.SendMoves();
    EXPECT_EQ(backend.Moves, moves + 1) << "the batch's last place, in one request";
    // Handlers read the model back at once.
    EXPECT_EQ(Form2->Left(), 310);
    // The answer has not been handled yet: the next place waits for it.
    Form2->SetLeft(320);
    app.SendMoves();
    EXPECT_EQ(backend.Moves, moves + 1);
    EXPECT_EQ(Form2->Left(), 320);
    Settle();
    EXPECT_EQ(backend.Moves, moves + 2);
    EXPECT_EQ(Window(Form2).Position, (TPoint{320, 250}));
    // A place equal to where the window is sends nothing.
    Form2->SetLeft(320);
    Settle();
    EXPECT_EQ(backend.Moves, moves + 2);
}

TEST_F(GeometryTest, OnlyTheNewestMotionOfABatchReachesTheHandlersAcrossEchoes) {
    int handled = 0;
    auto handler = Form2->Shape1->OnMouseMove;
    Form2->Shape1->OnMouseMove = [&](ui::TObject* s, ui::TShiftState sh, int32_t x, int32_t y) {
        ++handled;
        handler(s, sh, x, y);
    };
    const TPoint start{Form2->Left(), Form2->Top()};
    const TPoint on_ring{start.X + 176, start.Y + 40};
    Event press = Motion(on_ring);
    press.Type = EventType::ButtonPress;
    press.Button = ui::mbRight;
    app.DispatchBatch({press});
    // Moves interleaved with the echoes of earlier moves, as a busy window manager sends them.
    std::vector<Event> batch;
    for (int i = 1; i <= 5; ++i) {
        batch.push_back(Motion({on_ring.X + i, on_ring.Y + i}));
        batch.push_back(backend.StaleConfigure(Form2->Handle(), start, backend.LastSequence()));
    }
    const int moves = backend.Moves;
    app.DispatchBatch(batch);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(CursorPos, (TPoint{on_ring.X + 5, on_ring.Y + 5}));
    EXPECT_EQ(backend.Moves, moves + 2) << "one move each for the drag and the mirror ring";
    // A button event between two moves keeps both, in order.
    Settle();
    Event left_press = Motion({on_ring.X + 20, on_ring.Y + 5});
    left_press.Type = EventType::ButtonPress;
    left_press.Button = ui::mbLeft;
    app.DispatchBatch({Motion({on_ring.X + 10, on_ring.Y + 5}), left_press,
                       Motion({on_ring.X + 30, on_ring.Y + 5})});
    EXPECT_EQ(handled, 3);
}

TEST_F(GeometryTest, ASyncIsAnsweredOnceEveryMoveHasBeenAnswered) {
    Event sync;
    sync.Type = EventType::SyncRequest;
    sync.Token[0] = 77;
    Form2->SetLeft(300);
    app.DispatchBatch({sync});
    EXPECT_TRUE(backend.SyncsAnswered.empty()) << "the move is still out";
    Settle();
    EXPECT_EQ(backend.SyncsAnswered, std::vector<uint32_t>{77});
}

// A window manager that never answers a move (it ignores it, or keeps the window where it is
// without a word): the window system says so, or the user presses a button; either way the
// newest place goes out, and the sync is answered with its answer.
struct UnansweredCase {
    const char* Name;
    bool ByPress;  // the user presses a button, before the window system has said anything
};

class UnansweredMoveTest : public GeometryTest,
                           public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredMoveTest, IsGivenUpAndTheNextPlaceGoesOut) {
    const TPoint was{Form2->Left(), Form2->Top()};
    backend.AnswersMoves = false;
    Event sync;
    sync.Type = EventType::SyncRequest;
    sync.Token[0] = 5;
    Form2->SetLeft(was.X + 30);
    app.DispatchBatch({sync});
    const uint32_t move = backend.At(Form2->Handle()).MovedAt;
    Form2->SetLeft(was.X + 40);  // waits for the answer to the first
    app.DispatchBatch({});
    EXPECT_TRUE(backend.SyncsAnswered.empty()) << "the move is still out";
    EXPECT_EQ(backend.At(Form2->Handle()).MovedAt, move) << "a second move went out";

    Event said;
    if (GetParam().ByPress) {
        said.Type = EventType::ButtonPress;
        said.Window = Form1->Handle();
        said.Button = ui::mbLeft;
    } else {
        said.Type = EventType::MovesUnanswered;
        said.Window = Form2->Handle();
        said.Sequence = move;
    }
    backend.AnswersMoves = true;
    app.DispatchBatch({said});
    EXPECT_GT(backend.At(Form2->Handle()).MovedAt, move) << "the newest place waits still";
    Settle();
    EXPECT_EQ(backend.SyncsAnswered, std::vector<uint32_t>{5});
    EXPECT_EQ(Form2->Left(), was.X + 40);
    EXPECT_EQ(backend.At(Form2->Handle()).Position.X, was.X + 40);
}

INSTANTIATE_TEST_SUITE_P(Said, UnansweredMoveTest,
                         ::testing::Values(UnansweredCase{"ByTheWindowSystem", false},
                                           UnansweredCase{"ByAPress", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Given up with nothing newer wanted, the model is where the window was last reported; a
// configure older than the move still says nothing, and an unanswered move older than the
// one out gives up nothing.
TEST_F(GeometryTest, AnUnansweredMoveLeavesTheModelWhereTheWindowIs) {
    const TPoint was{Form2->Left(), Form2->Top()};
    backend.AnswersMoves = false;
    const uint32_t before = backend.LastSequence();
    Form2->SetLeft(was.X + 30);
    app.DispatchBatch({});
    const uint32_t move = backend.At(Form2->Handle()).MovedAt;
    Event older;
    older.Type = EventType::MovesUnanswered;
    older.Window = Form2->Handle();
    older.Sequence = move - 1;
    app.DispatchBatch({older});
    EXPECT_FALSE(Form2->MoveSettled()) << "an older move's news gave up the one out";
    Event unanswered = older;
    unanswered.Sequence = move;
    app.DispatchBatch({unanswered, backend.StaleConfigure(Form2->Handle(), {5, 6}, before)});
    EXPECT_TRUE(Form2->MoveSettled());
    EXPECT_EQ(Form2->Left(), was.X);
    EXPECT_EQ(Form2->Top(), was.Y);
}

}  // namespace
