// The pacing of a drag's moves to the display's frames, over the in-memory window system with
// its clock in the test's hands; and the frame a RandR mode gives.
#include <chrono>
#include <vector>

#include "tests/fixture.h"
#include "ui/x11/frame_rate.h"

using namespace std::chrono_literals;
using ui::Event;
using ui::EventType;
using ui::TPoint;

namespace {

constexpr std::chrono::nanoseconds kFrame = 10ms;

class PacingTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        backend.FrameAt = [](TPoint) { return kFrame; };
        backend.Time = ui::Clock::time_point{} + 1h;
        start = backend.Time;
        pointer = {Form2->Left() + 176, Form2->Top() + 40};
        Batch({Pointer(EventType::ButtonPress)});
        Settle();
    }

    Event Pointer(EventType type) const {
        Event e;
        e.Type = type;
        e.Window = Form2->Handle();
        e.Button = ui::mbRight;
        e.Root = pointer;
        e.Local = {pointer.X - Form2->Left(), pointer.Y - Form2->Top()};
        return e;
    }
    // At the given time, the pointer moved by (dx, dy), and the window system's answers to
    // what was sent before it.
    void MoveBy(std::chrono::nanoseconds at, int32_t dx, int32_t dy) {
        backend.Time = start + at;
        pointer = {pointer.X + dx, pointer.Y + dy};
        std::vector<Event> batch;
        app.Platform().QueuedEvents(batch);
        batch.push_back(Pointer(EventType::Motion));
        app.DispatchBatch(batch);
    }
    void Batch(std::vector<Event> batch) { app.DispatchBatch(batch); }
    // What the event loop does with nothing queued: waits for the deadline, if any, then
    // handles what came by then.
    void WaitAndDispatch() {
        std::vector<Event> batch;
        app.Platform().WaitEvents(batch, 512);
        app.DispatchBatch(batch);
    }
    TPoint Model(ui::TForm* f) const { return {f->Left(), f->Top()}; }

    ui::Clock::time_point start;
    TPoint pointer;
};

TEST_F(PacingTest, TheFirstMoveAfterAPauseGoesAtOnceAndLaterOnesWaitForTheNextFrame) {
    const int before = backend.Moves;
    MoveBy(0ms, 2, 2);
    EXPECT_EQ(backend.Moves, before + 2) << "the drag ring and the mirror ring, at once";
    EXPECT_EQ(Window(Form2).Position, Model(Form2));
    EXPECT_FALSE(backend.Deadline.has_value());

    // Within the frame every event moves the model, none the windows.
    for (int i = 1; i <= 9; ++i) {
        MoveBy(std::chrono::milliseconds(i), 1, 2);
        EXPECT_EQ(backend.Moves, before + 2) << "at " << i << " ms";
        ASSERT_TRUE(backend.Deadline.has_value());
        EXPECT_EQ(*backend.Deadline, start + kFrame);
    }
    EXPECT_EQ(Model(Form2), (TPoint{Window(Form2).Position.X + 9, Window(Form2).Position.Y + 18}));

    // A frame after the first, the next event sends the newest place of each window.
    MoveBy(kFrame, 1, 1);
    EXPECT_EQ(backend.Moves, before + 4);
    EXPECT_EQ(Window(Form2).Position, Model(Form2));
    EXPECT_EQ(Window(Form4).Position, Model(Form4));
}

TEST_F(PacingTest, TheLastPlaceGoesOutAFrameAfterTheLastSentAndThenNothingWakesTheLoop) {
    MoveBy(0ms, 2, 2);
    MoveBy(3ms, 2, 2);
    MoveBy(4ms, 3, -1);
    const int held = backend.Moves;
    const TPoint ring = Model(Form2), mirror = Model(Form4);
    ASSERT_NE(Window(Form2).Position, ring);

    // Nothing more comes: the loop sleeps until the frame is over, and the moves go then.
    WaitAndDispatch();
    EXPECT_EQ(backend.Time, start + kFrame);
    EXPECT_EQ(backend.Moves, held + 2);
    EXPECT_EQ(Window(Form2).Position, ring);
    EXPECT_EQ(Window(Form4).Position, mirror);

    // Their answers, and then idle: no deadline, so the loop blocks on events alone.
    Settle();
    EXPECT_FALSE(backend.Deadline.has_value());
    std::vector<Event> batch;
    EXPECT_THROW(backend.WaitEvents(batch, 512), ui::WindowSystemError)
        << "an idle loop has nothing to wait for but events";
    EXPECT_EQ(backend.Moves, held + 2);
}

TEST_F(PacingTest, AReleaseEndsTheDragAndItsLastPlaceStillGoesOut) {
    MoveBy(0ms, 2, 2);
    MoveBy(2ms, 5, 5);
    backend.Time = start + 3ms;
    Batch({Pointer(EventType::ButtonRelease)});
    EXPECT_FALSE(DragActive);
    const TPoint ring = Model(Form2);
    WaitAndDispatch();
    EXPECT_EQ(Window(Form2).Position, ring);
    MoveBy(4ms + kFrame, 7, 7);
    EXPECT_EQ(Model(Form2), ring) << "moves after the release drag nothing";
}

TEST_F(PacingTest, ASyncIsAnsweredOnlyOnceTheHeldMoveHasGoneAndBeenAnswered) {
    MoveBy(0ms, 2, 2);
    Settle();
    MoveBy(1ms, 2, 2);
    Event sync;
    sync.Type = EventType::SyncRequest;
    sync.Token[0] = 77;
    Batch({sync});
    EXPECT_TRUE(backend.SyncsAnswered.empty()) << "a move is held for the next frame";
    WaitAndDispatch();  // the frame is over: the move goes out
    EXPECT_TRUE(backend.SyncsAnswered.empty()) << "its answer has not come yet";
    Settle();
    EXPECT_EQ(backend.SyncsAnswered, (std::vector<uint32_t>{77}));
    EXPECT_EQ(Window(Form2).Position, Model(Form2));
}

// A move still awaiting the window manager's answer wakes nobody: its answer does.
TEST_F(PacingTest, AMoveAwaitingItsAnswerSetsNoDeadline) {
    backend.AnswersMoves = false;
    MoveBy(0ms, 2, 2);
    MoveBy(kFrame + 1ms, 2, 2);
    EXPECT_FALSE(backend.Deadline.has_value());
}

TEST_F(PacingTest, TheFramesAreThoseOfTheMonitorTheDragRingIsOn) {
    // Two monitors side by side, the right one slower; the drag ring is on the left one.
    const int32_t split = Form2->Left() + Form2->Width() + 100;
    backend.FrameAt = [split](TPoint at) { return at.X < split ? 10ms : 25ms; };
    MoveBy(0ms, 2, 2);
    MoveBy(1ms, 2, 2);
    ASSERT_TRUE(backend.Deadline.has_value());
    EXPECT_EQ(*backend.Deadline, start + 10ms);
    backend.FrameAt = [split](TPoint at) { return at.X < split ? 25ms : 10ms; };
    WaitAndDispatch();
    MoveBy(11ms, 2, 2);
    ASSERT_TRUE(backend.Deadline.has_value());
    EXPECT_EQ(*backend.Deadline, start + 10ms + 25ms);
}

struct ModeCase {
    const char* Name;
    uint32_t DotClock;
    uint16_t HTotal, VTotal;
    uint32_t Flags;
    std::optional<std::chrono::nanoseconds> Frame;
};

const ModeCase kModeCases[] = {
    {"Full HD at 60 Hz", 148'500'000, 2200, 1125, 0, 16'666'666ns},
    {"At 144 Hz", 346'500'000, 2080, 1157, 0, 6'945'339ns},
    {"Interlaced: a field is half the lines", 74'250'000, 2200, 1125, ui::x11::kModeInterlace,
     16'666'666ns},
    {"Double-scanned: each line twice", 12'588'000, 400, 262, ui::x11::kModeDoubleScan,
     16'650'778ns},
    {"A zero clock, as Xvfb's", 0, 1600, 1200, 0, std::nullopt},
    {"No lines", 148'500'000, 2200, 0, 0, std::nullopt},
    {"No columns", 148'500'000, 0, 1125, 0, std::nullopt},
    {"Slower than any display", 1'000, 100, 100, 0, std::nullopt},
    {"Faster than any display", 4'000'000'000, 100, 100, 0, std::nullopt},
    {"The largest timings there are", 1, 65535, 65535, ui::x11::kModeDoubleScan, std::nullopt},
};

TEST(ModeFrameIntervalTest, ReadsTheFrameOfAModeAndNoneForJunk) {
    for (const ModeCase& c : kModeCases)
        EXPECT_EQ(ui::x11::ModeFrameInterval(c.DotClock, c.HTotal, c.VTotal, c.Flags), c.Frame)
            << c.Name;
}

TEST(ModeFrameIntervalTest, APointTakesTheFrameOfTheCrtcThatShowsIt) {
    const std::vector<ui::x11::CrtcFrame> crtcs = {{{0, 0, 1920, 1080}, 16ms},
                                                   {{1920, 0, 2560, 1440}, 7ms}};
    EXPECT_EQ(ui::x11::FrameIntervalAt({100, 100}, crtcs), 16ms);
    EXPECT_EQ(ui::x11::FrameIntervalAt({2000, 1200}, crtcs), 7ms);
    EXPECT_EQ(ui::x11::FrameIntervalAt({1919, 1079}, crtcs), 16ms);
    EXPECT_EQ(ui::x11::FrameIntervalAt({-50, 1300}, crtcs), 16ms) << "off every one: the first";
    EXPECT_EQ(ui::x11::FrameIntervalAt({0, 0}, {}), std::nullopt);
}

}  // namespace
