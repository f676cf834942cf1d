// The program at the desktop's scale: its windows keep their descriptions' numbers, the
// window system gets twice them, and what it reports comes back in the program's pixels,
// rounded the one way that keeps a place asked for and the place reported the same.
#include "ui/scaled_backend.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixture.h"
#include "ui/x11/readers.h"

namespace {

using namespace ui;

class ScaledProgramTest : public ProgramTest, public ::testing::WithParamInterface<int32_t> {
  protected:
    ScaledProgramTest() : ProgramTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Scale, ScaledProgramTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "AtScale" + std::to_string(info.param); });

TEST_P(ScaledProgramTest,
       TheWindowsKeepTheirDescriptionsNumbersAndTheWindowSystemGetsScaleTimesThem) {
    struct Size {
        TForm* Form;
        int32_t Width, Height;
    };
    for (const Size& w : {Size{Form1, 625, 622}, Size{Form2, 353, 353}, Size{Form3, 305, 305},
                          Size{Form4, 353, 353}}) {
        SCOPED_TRACE(w.Form->Name);
        EXPECT_EQ(w.Form->ClientWidth, w.Width);
        EXPECT_EQ(w.Form->ClientHeight, w.Height);
        EXPECT_EQ(Window(w.Form).Params.ClientWidth, w.Width * scale);
        EXPECT_EQ(Window(w.Form).Params.ClientHeight, w.Height * scale);
        EXPECT_EQ(Window(w.Form).Picture.Width, w.Width * scale);
        EXPECT_EQ(Window(w.Form).Picture.Height, w.Height * scale);
    }
    // The board centred on the monitor with its frame (1, 1, 24, 1 of the program's pixels),
    // the drag ring 124 in from the board's corner, the other rings at the origin.
    EXPECT_EQ(Form1->Width(), 627);
    EXPECT_EQ(Form1->Height(), 647);
    EXPECT_EQ((TPoint{Form1->Left(), Form1->Top()}), (TPoint{100, 80}));
    EXPECT_EQ((TPoint{Form2->Left(), Form2->Top()}), (TPoint{224, 204}));
    EXPECT_EQ(Window(Form1).Position, Device({100, 80}));
    EXPECT_EQ(Window(Form2).Position, Device({224, 204}));
    EXPECT_EQ(Window(Form3).Position, (TPoint{0, 0}));
    EXPECT_EQ(Window(Form4).Position, (TPoint{0, 0}));
    // The drag ring's hole lets the mouse through, its fill takes it, at every scale.
    EXPECT_EQ(Form2->ControlAt({176, 40}), Form2->Shape1);
    EXPECT_EQ(Form2->ControlAt({180, 180}), nullptr);
    EXPECT_TRUE(Window(Form2).Visible.Contains(176 * scale, 40 * scale));
    EXPECT_FALSE(Window(Form2).Visible.Contains(180 * scale, 180 * scale));
}

// A ring the manager keeps under the board, raised again and again, makes the window system
// keep the layer another way, at every scale, over the board.
TEST_P(ScaledProgramTest, ARingKeptUnderTheBoardReachesTheWindowSystemOverTheBoard) {
    backend.StackingSaid = [&] {
        return std::vector<WindowHandle>{Form4->Handle(), Form3->Handle(), Form1->Handle(),
                                         Form2->Handle()};
    };
    ui::Event restacked;
    restacked.Type = ui::EventType::StackingChanged;
    for (int i = 0; i < 10; ++i) {
        backend.Queue.push_back(restacked);
        Settle();
    }
    EXPECT_EQ(backend.LayerTakenOver, 1);
    EXPECT_EQ(backend.LayerFloor, Form1->Handle());
}

// The window system is offered the icon at the sizes a task bar asks for at the scale: 16,
// 32 and 48 logical pixels.
TEST_P(ScaledProgramTest, TheIconIsOfferedAtTheSizesOfTheScale) {
    std::vector<int> sizes;
    for (const auto& [size, pixels] : backend.App.Icons) {
        sizes.push_back(size);
        EXPECT_EQ(pixels.size(), static_cast<size_t>(size) * size);
    }
    EXPECT_EQ(sizes,
              scale == 1 ? (std::vector<int>{16, 32, 48}) : (std::vector<int>{16, 32, 48, 64, 96}));
}

// A logical pixel takes the mouse where any of its device pixels is drawn: the ring's edge,
// which at scale 2 cuts through some logical pixels, takes it all the way out.
TEST_P(ScaledProgramTest, ALogicalPixelIsDrawnWhereAnyOfItsDevicePixelsIs) {
    const Region& visible = Window(Form2).Visible;
    int64_t differ = 0;
    for (int32_t y = 0; y < Form2->ClientHeight; ++y)
        for (int32_t x = 0; x < Form2->ClientWidth; ++x) {
            bool any = false;
            for (int32_t d = 0; d < scale * scale; ++d)
                any = any || visible.Contains(x * scale + d % scale, y * scale + d / scale);
            differ += any != (Form2->ControlAt({x, y}) != nullptr);
        }
    EXPECT_EQ(differ, 0);
}

TEST(ScaledBackendTest, RoundsDeviceCoordinatesDownNegativesToo) {
    const struct {
        int32_t Device, Logical;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {-1, -1}, {-2, -1}, {-3, -2}, {-4, -2}};
    for (const auto& c : cases) EXPECT_EQ(ToLogical(c.Device, 2), c.Logical) << c.Device;
    EXPECT_EQ(ToLogical(-7, 3), -3);
    EXPECT_EQ(ToLogical(INT32_MIN, 2), INT32_MIN / 2);
}

// Odd device numbers: monitors and the work area shrink to the logical pixels wholly on
// them, a frame counts the logical pixels it covers wholly, and every event's pixels are
// rounded down.
TEST(ScaledBackendTest, ConvertsWhatTheWindowSystemReports) {
    FakeBackend device;
    device.Screen = {1, 3, 1921, 1081};
    device.MonitorRects = {{0, 0, 1921, 1081}, {1921, -5, 1280, 1025}};
    device.FrameSize = {3, 3, 45, 1};
    device.Pointer = {-3, 5};
    ScaledBackend scaled(device, 2);
    EXPECT_EQ(scaled.Scale(), 2);
    EXPECT_EQ(scaled.Desktop(), (TRect{1, 2, 960, 540}));
    EXPECT_EQ(scaled.Monitors(), (std::vector<TRect>{{0, 0, 960, 540}, {961, -2, 639, 512}}));
    EXPECT_EQ(scaled.CursorPos(), (TPoint{-2, 2}));

    WindowParams params;
    params.Framed = true;
    params.ClientWidth = 625;
    params.ClientHeight = 622;
    const WindowHandle w = scaled.CreateWindow(params);
    EXPECT_EQ(device.At(w).Params.ClientWidth, 1250);
    EXPECT_EQ(device.At(w).Params.ClientHeight, 1244);
    EXPECT_EQ(scaled.Frame(w), (FrameExtents{1, 1, 22, 0}));

    const uint32_t sequence = scaled.Move(w, {-7, 40});
    EXPECT_EQ(device.At(w).Position, (TPoint{-14, 80}));
    Event frame;
    frame.Type = EventType::FrameChanged;
    frame.Frame = {5, 5, 47, 7};
    Event press;
    press.Type = EventType::ButtonPress;
    press.Local = {-1, 7};
    press.Root = {1001, -999};
    device.Queue.push_back(frame);
    device.Queue.push_back(press);
    std::vector<Event> batch{Event{}};  // what the batch held before stays as it was
    batch[0].Local = {9, 9};
    scaled.WaitEvents(batch, 10);
    ASSERT_EQ(batch.size(), 4u);
    EXPECT_EQ(batch[0].Local, (TPoint{9, 9}));
    EXPECT_EQ(batch[1].Type, EventType::Configured);
    EXPECT_EQ(batch[1].Position, (TPoint{-6, 62}));  // the client area at -11, 125
    EXPECT_EQ(batch[1].Sequence, sequence);
    EXPECT_EQ(batch[2].Frame, (FrameExtents{2, 2, 23, 3}));
    EXPECT_EQ(batch[3].Local, (TPoint{-1, 3}));
    EXPECT_EQ(batch[3].Root, (TPoint{500, -500}));
}

// The board fits the screen, whatever the scale: the desktop's scale is lowered to the
// largest at which the board and its frame fit the work area of the pointer's monitor; the
// user's RINGS_SCALE is obeyed, and a board larger than the work area takes its top-left
// corner. The frame is the window manager's, in screen pixels: 1, 1, 30, 1.
struct FitCase {
    const char* Name;
    std::vector<TRect> Monitors;  // in screen pixels; the pointer is on the first
    TRect WorkArea;
    x11::ScaleSources Sources;
    int32_t Scale;
    TPoint Corner;  // the board's outer corner on the screen
};

const FitCase kFitCases[] = {
    {"Dpi144On1920x1080IsScale1Centred",
     {{0, 0, 1920, 1080}},
     {0, 0, 1920, 1080},
     {{}, {}, {}, 144},
     1,
     {646, 213}},
    {"Dpi192On1920x1080IsLoweredTo1",
     {{0, 0, 1920, 1080}},
     {0, 0, 1920, 1080},
     {{}, {}, {}, 192},
     1,
     {646, 213}},
    {"Dpi192On3840x2160StaysAt2",
     {{0, 0, 3840, 2160}},
     {0, 0, 3840, 2160},
     {{}, {}, {}, 192},
     2,
     {1294, 442}},
    {"GdkScale2On2560x1440WithAPanelStaysAt2",
     {{0, 0, 2560, 1440}},
     {0, 0, 2560, 1400},
     {{}, 2, {}, {}},
     2,
     {654, 62}},
    {"GdkScale3On2560x1440IsLoweredTo2",
     {{0, 0, 2560, 1440}},
     {0, 0, 2560, 1440},
     {{}, 3, {}, {}},
     2,
     {654, 82}},
    {"XSettingsFactor2On1920x1200IsLoweredTo1",
     {{0, 0, 1920, 1200}},
     {0, 0, 1920, 1200},
     {{}, {}, 2, 96},
     1,
     {646, 273}},
    {"ThePointersMonitorDecidesNotTheLargest",
     {{0, 0, 1920, 1080}, {1920, 0, 3840, 2160}},
     {0, 0, 5760, 2160},
     {{}, {}, {}, 192},
     1,
     {646, 213}},
    {"OnTheLargeMonitorOfTwoItStaysAt2",
     {{1920, 0, 3840, 2160}, {0, 0, 1920, 1080}},
     {0, 0, 5760, 2160},
     {{}, {}, {}, 192},
     2,
     {1920 + 1294, 442}},
    {"TooSmallAtScale1TakesTheWorkAreasCorner",
     {{0, 0, 1024, 600}},
     {0, 24, 1024, 576},
     {1, {}, {}, {}},
     1,
     {0, 24}},
    {"RingsScale2IsObeyedWhereTheBoardDoesNotFit",
     {{0, 0, 1920, 1080}},
     {0, 0, 1920, 1080},
     {2, {}, {}, {}},
     2,
     {0, 0}},
};

// The case's name, not its bytes, where a test's name is printed.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.Name;
}

class BoardFitsTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(BoardFitsTest, TheScaleIsTheLargestThatFitsAndTheBoardIsPlacedOnTheWorkArea) {
    const FitCase& c = GetParam();
    auto owned = std::make_unique<FakeBackend>();
    FakeBackend& device = *owned;
    device.Screen = c.WorkArea;
    device.MonitorRects = c.Monitors;
    device.FrameSize = {1, 1, 30, 1};
    device.Pointer = {c.Monitors[0].Left + 5, c.Monitors[0].Top + 5};
    const x11::ScaleChoice chosen = x11::ChooseScale(c.Sources);
    const std::unique_ptr<Backend> platform = InScale(std::move(owned), chosen.Scale, chosen.Rule);
    TApplication app(*platform, EmbeddedDescriptions());
    app.Initialize({"/usr/bin/rings"});
    CreateForms(app);
    do {
        std::vector<Event> batch;
        platform->QueuedEvents(batch);
        app.DispatchBatch(batch);
    } while (!device.Queue.empty());

    ASSERT_EQ(platform->Scale(), c.Scale);
    const FakeBackend::Window& board = device.At(Form1->Handle());
    EXPECT_EQ(board.Params.ClientWidth, 625 * c.Scale);
    EXPECT_EQ(board.Params.ClientHeight, 622 * c.Scale);
    EXPECT_EQ(board.Position, c.Corner);
    // Wholly on the work area wherever it fits there.
    const int32_t right = board.Position.X + board.Params.ClientWidth + 2;
    const int32_t bottom = board.Position.Y + board.Params.ClientHeight + 31;
    const TRect& w = c.WorkArea;
    const bool fits = 625 * c.Scale + 2 <= w.Width && 622 * c.Scale + 31 <= w.Height;
    if (fits) {
        EXPECT_GE(board.Position.X, w.Left);
        EXPECT_GE(board.Position.Y, w.Top);
        EXPECT_LE(right, w.Left + w.Width);
        EXPECT_LE(bottom, w.Top + w.Height);
    }
    // The drag ring starts over the board, at the same scale.
    EXPECT_EQ(device.At(Form2->Handle()).Position,
              (TPoint{board.Position.X + 124 * c.Scale, board.Position.Y + 124 * c.Scale}));
}

INSTANTIATE_TEST_SUITE_P(Fit, BoardFitsTest, ::testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ScaledBackendTest, AtScaleOneTheWindowSystemIsUsedAsItIs) {
    auto device = std::make_unique<FakeBackend>();
    Backend* raw = device.get();
    EXPECT_EQ(InScale(std::move(device), 1).get(), raw);
    EXPECT_EQ(InScale(std::make_unique<FakeBackend>(), 2)->Scale(), 2);
}

}  // namespace
