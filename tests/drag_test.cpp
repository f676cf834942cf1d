// The right-button drag of the drag ring inside the band over the board, and the mirror
// ring's reflected move, driven through the handlers against in-memory windows.
#include <optional>
#include <string>
#include <tuple>

#include "tests/fixture.h"

using ui::mbLeft;
using ui::mbMiddle;
using ui::mbRight;
using ui::TPoint;

namespace {

class DragTest : public ProgramTest {
  protected:
    using ProgramTest::ProgramTest;

    // Puts the board, the panel and the drag ring where a case wants them.
    void Arrange(TPoint board, int32_t W, int32_t H, int32_t w, int32_t h, TPoint ring) {
        Form1->SetLeft(board.X);
        Form1->SetTop(board.Y);
        Form1->Panel1->SetWidth(W);
        Form1->Panel1->SetHeight(H);
        Form2->ClientWidth = w;
        Form2->ClientHeight = h;
        Form2->SetLeft(ring.X);
        Form2->SetTop(ring.Y);
        Settle();
    }
    void Press(ui::TMouseButton button, TPoint at) {
        backend.Pointer = Device(at);
        Form2->Shape1MouseDown(Form2->Shape1, button, 0, 0, 0);
    }
    // The same, as the window system reports it: the program sees that the user has begun.
    void PressOnTheRing(ui::TMouseButton button, TPoint at) {
        backend.Pointer = Device(at);
        ui::Event e;
        e.Type = ui::EventType::ButtonPress;
        e.Window = Form2->Handle();
        e.Button = button;
        e.Local = {176, 40};  // on the drawn ring
        e.Root = at;
        app.Dispatch(e);
    }
    void MoveTo(TPoint at) {
        backend.Pointer = Device(at);
        Form2->Shape1MouseMove(Form2->Shape1, 0, 0, 0);
    }
    void Release(ui::TMouseButton button, TPoint at) {
        backend.Pointer = Device(at);
        Form2->Shape1MouseUp(Form2->Shape1, button, 0, 0, 0);
    }
    TPoint Ring() const { return {Form2->Left(), Form2->Top()}; }
    TPoint Mirror() const { return {Form4->Left(), Form4->Top()}; }
};

TEST_F(DragTest, StartsInactiveWithTheMirrorAtItsStart) {
    EXPECT_FALSE(DragActive);
    EXPECT_EQ(Mirror(), (TPoint{0, 0}));
}

struct MoveCase {
    const char* Name;
    TPoint Board;
    int32_t W, H, w, h;  // panel and drag ring sizes
    int32_t NewLeft, NewTop;
    std::optional<int32_t> RingLeft, RingTop;      // nullopt: refused, stays
    std::optional<int32_t> MirrorLeft, MirrorTop;  // nullopt: stays where it was
};

// With the program's own sizes at board (100, 50): Left accepted 106 ... 352, Top 96 ... 342.
// With panel 401 x 301 and ring 201 x 101 at board (10, 20): Left 16 ... 214, Top 66 ... 264,
// mirror 400 - Left and 300 - Top (the odd 401 halves to 200).
const MoveCase kMoveCases[] = {
    {"InsideOnBothAxes", {100, 50}, 601, 601, 353, 353, 300, 250, 300, 250, 300, 350},
    {"LeftBoundIsRefused", {100, 50}, 601, 601, 353, 353, 105, 250, {}, 250, {}, 350},
    {"OneInsideTheLeftBound", {100, 50}, 601, 601, 353, 353, 106, 250, 106, 250, 494, 350},
    {"RightBoundIsRefused", {100, 50}, 601, 601, 353, 353, 353, 250, {}, 250, {}, 350},
    {"OneInsideTheRightBound", {100, 50}, 601, 601, 353, 353, 352, 250, 352, 250, 248, 350},
    {"TopBoundIsRefused", {100, 50}, 601, 601, 353, 353, 300, 95, 300, {}, 300, {}},
    {"OneInsideTheTopBound", {100, 50}, 601, 601, 353, 353, 300, 96, 300, 96, 300, 504},
    {"BottomBoundIsRefused", {100, 50}, 601, 601, 353, 353, 300, 343, 300, {}, 300, {}},
    {"OneInsideTheBottomBound", {100, 50}, 601, 601, 353, 353, 300, 342, 300, 342, 300, 258},
    {"BothRefused", {100, 50}, 601, 601, 353, 353, 40, 400, {}, {}, {}, {}},
    {"FarOutsideIsDroppedNotClamped", {100, 50}, 601, 601, 353, 353, -5000, 9000, {}, {}, {}, {}},
    {"MirrorGoesNegative", {400, 50}, 601, 601, 353, 353, 652, 250, 652, 250, -52, 350},
    {"OtherSizesLeftEdge", {10, 20}, 401, 301, 201, 101, 15, 100, {}, 100, {}, 200},
    {"OtherSizesOneInsideLeft", {10, 20}, 401, 301, 201, 101, 16, 100, 16, 100, 384, 200},
    {"OtherSizesRightEdge", {10, 20}, 401, 301, 201, 101, 215, 100, {}, 100, {}, 200},
    {"OtherSizesOneInsideRight", {10, 20}, 401, 301, 201, 101, 214, 100, 214, 100, 186, 200},
    {"OtherSizesTopEdge", {10, 20}, 401, 301, 201, 101, 100, 65, 100, {}, 300, {}},
    {"OtherSizesOneInsideTop", {10, 20}, 401, 301, 201, 101, 100, 66, 100, 66, 300, 234},
    {"OtherSizesBottomEdge", {10, 20}, 401, 301, 201, 101, 100, 265, 100, {}, 300, {}},
    {"OtherSizesOneInsideBottom", {10, 20}, 401, 301, 201, 101, 100, 264, 100, 264, 300, 36},
};

// Each case at scale 1 and at scale 2, where the window system counts two pixels to each of
// the program's: the handlers' numbers are the same, and the windows go to twice them.
class DragMoveTest : public DragTest,
                     public ::testing::WithParamInterface<std::tuple<MoveCase, int32_t>> {
  protected:
    DragMoveTest() : DragTest(std::get<1>(GetParam())) {}
};

TEST_P(DragMoveTest, MovesEachAxisOnItsOwnAndMirrorsIt) {
    const MoveCase& c = std::get<0>(GetParam());
    const TPoint start{c.Board.X + 100, c.Board.Y + 100};
    Arrange(c.Board, c.W, c.H, c.w, c.h, start);
    const TPoint mirror_before = Mirror();
    // The press is 30 right of and 40 below the ring's corner, so NewLeft = pointer - 30.
    Press(mbRight, {start.X + 30, start.Y + 40});
    ASSERT_TRUE(DragActive);
    ASSERT_EQ(DragOffsetX, -30);
    ASSERT_EQ(DragOffsetY, -40);

    MoveTo({c.NewLeft + 30, c.NewTop + 40});

    EXPECT_EQ(CursorPos, (TPoint{c.NewLeft + 30, c.NewTop + 40}));
    EXPECT_EQ(Form2->Left(), c.RingLeft.value_or(start.X));
    EXPECT_EQ(Form2->Top(), c.RingTop.value_or(start.Y));
    EXPECT_EQ(Form4->Left(), c.MirrorLeft.value_or(mirror_before.X));
    EXPECT_EQ(Form4->Top(), c.MirrorTop.value_or(mirror_before.Y));
    // What the model says is what the window system was told, once the batch is done.
    Settle();
    EXPECT_EQ(Window(Form2).Position, Device(Ring()));
    EXPECT_EQ(Window(Form4).Position, Device(Mirror()));
}

INSTANTIATE_TEST_SUITE_P(Band, DragMoveTest,
                         ::testing::Combine(::testing::ValuesIn(kMoveCases),
                                            ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "AtScale" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A window manager that keeps the drag ring elsewhere than the drag puts it (on the screen,
// or where it was): the mirror ring is the mirror of where the ring really is, on each axis
// the drag moved; a ring the manager places before any drag moves no mirror.
TEST_F(DragTest, TheMirrorFollowsWhereTheManagerReallyKeepsTheRing) {
    Arrange({100, 50}, 601, 601, 353, 353, {200, 150});
    // Before any drag the manager moves the ring: the mirror keeps its start.
    Form2->SetLeft(210);
    backend.Constrain = [&](ui::WindowHandle w, TPoint p) {
        return w == Form2->Handle() ? TPoint{std::min(p.X, 320 * scale), p.Y} : p;
    };
    Form2->SetLeft(330);
    Settle();
    ASSERT_EQ(Form2->Left(), 320);
    EXPECT_EQ(Mirror(), (TPoint{0, 0}));

    Form2->SetLeft(200);
    Settle();
    Press(ui::mbRight, {220, 170});
    MoveTo({350, 190});  // the ring to (330, 170); the manager keeps it at x = 320
    Settle();
    EXPECT_EQ(Ring(), (TPoint{320, 170}));
    EXPECT_EQ(Mirror(), (TPoint{300 - (320 - 300), 300 - (170 - 300)}))
        << "the mirror of the place asked for, not of the ring's";
    // Ignored outright: the ring stays where it was, and so does its mirror.
    backend.AnswersMoves = false;
    MoveTo({300, 200});
    app.SendMoves();
    ui::Event unanswered;
    unanswered.Type = ui::EventType::MovesUnanswered;
    unanswered.Window = Form2->Handle();
    unanswered.Sequence = backend.LastSequence();
    app.DispatchBatch({unanswered});
    EXPECT_EQ(Ring(), (TPoint{320, 170}));
    EXPECT_EQ(Mirror(), (TPoint{280, 430}));
}

TEST_F(DragTest, MoveWithoutADragReadsAndWritesNothing) {
    Arrange({100, 50}, 601, 601, 353, 353, {200, 200});
    CursorPos = {7, 9};
    const int reads = backend.CursorReads;
    const int moves = backend.Moves;
    MoveTo({300, 300});
    EXPECT_EQ(CursorPos, (TPoint{7, 9}));
    EXPECT_EQ(backend.CursorReads, reads);
    EXPECT_EQ(backend.Moves, moves);
    EXPECT_EQ(Ring(), (TPoint{200, 200}));
}

TEST_F(DragTest, LeftAndMiddlePressesTakeOffsetsButStartNoDrag) {
    Arrange({100, 50}, 601, 601, 353, 353, {200, 200});
    for (ui::TMouseButton button : {mbLeft, mbMiddle}) {
        Press(button, {250, 260});
        EXPECT_FALSE(DragActive);
        EXPECT_EQ(CursorPos, (TPoint{250, 260}));
        EXPECT_EQ(DragOffsetX, -50);
        EXPECT_EQ(DragOffsetY, -60);
        MoveTo({300, 300});
        EXPECT_EQ(Ring(), (TPoint{200, 200}));
    }
}

TEST_F(DragTest, LeftPressDuringADragRebasesTheOffsetsAndTheDragGoesOn) {
    Arrange({100, 50}, 601, 601, 353, 353, {200, 200});
    Press(mbRight, {210, 210});
    Press(mbLeft, {250, 270});  // offsets now -50, -70
    Release(mbLeft, {250, 270});
    EXPECT_TRUE(DragActive);
    MoveTo({300, 320});
    EXPECT_EQ(Ring(), (TPoint{250, 250}));
    Release(mbMiddle, {300, 320});
    EXPECT_TRUE(DragActive);
    Release(mbRight, {300, 320});
    EXPECT_FALSE(DragActive);
    MoveTo({350, 350});
    EXPECT_EQ(Ring(), (TPoint{250, 250}));
}

TEST_F(DragTest, PressAndReleaseWithoutAMoveMoveNothing) {
    Arrange({100, 50}, 601, 601, 353, 353, {200, 200});
    const int moves = backend.Moves;
    Press(mbRight, {220, 230});
    Release(mbRight, {220, 230});
    EXPECT_EQ(backend.Moves, moves);
    EXPECT_EQ(Ring(), (TPoint{200, 200}));
    EXPECT_EQ(Mirror(), (TPoint{0, 0}));
    // The release keeps what the press read.
    EXPECT_EQ(CursorPos, (TPoint{220, 230}));
    EXPECT_EQ(DragOffsetX, -20);
}

TEST_F(DragTest, TheBandFollowsTheBoardBetweenMoves) {
    Arrange({100, 50}, 601, 601, 353, 353, {200, 200});
    PressOnTheRing(mbRight, {200, 200});  // offsets 0, 0
    MoveTo({360, 300});                   // 360 is beyond 352: refused with the board at 100
    EXPECT_EQ(Ring(), (TPoint{200, 300}));
    // The window system moved the board once the user had begun; moving it moves no ring.
    backend.MoveByWindowManager(Form1->Handle(), {300, 50});
    Settle();
    EXPECT_EQ(Form1->Left(), 300);
    EXPECT_EQ(Ring(), (TPoint{200, 300}));
    MoveTo({360, 300});  // now inside 306 ... 552
    EXPECT_EQ(Form2->Left(), 360);
    EXPECT_EQ(Form4->Left(), 240);
    MoveTo({305, 300});  // the new left bound
    EXPECT_EQ(Form2->Left(), 360);
}

}  // namespace
