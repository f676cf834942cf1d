// An in-memory window system for tests: windows are records of their settings, places and
// pictures, and every request is remembered to be checked. It answers as a window system
// with a window manager does: a move comes back as a configure event, a frame can change
// under a window, and a test can make the "window manager" put a window elsewhere than asked.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/backend.h"

namespace ui {

class FakeBackend : public Backend {
  public:
    struct Window {
        WindowParams Params;
        TPoint Position;  // outer corner, as the window manager has it
        FrameExtents Frame;
        bool Mapped = false;
        bool StayOnTop = false;
        Image Picture;  // as the window system took it: premultiplied 0xAARRGGBB if PixelAlpha
        Region Visible;
        // Made for a compositor with 32-bit pixels whose alpha carries the opacity, as a real
        // window system makes a translucent window where one runs; its picture has the alpha
        // while the compositor does.
        bool Argb = false;
        bool PixelAlpha = false;
        uint32_t ShownAt = 0, MovedAt = 0;  // sequence of the last show and move
        bool Foreign = false;               // another program's window, made by the test
    };

    std::vector<TRect> Monitors() override { return MonitorRects; }
    TRect Desktop() override { return Screen; }
    void SetApplication(const ApplicationInfo& info) override { App = info; }
    WindowHandle CreateWindow(const WindowParams& params) override;
    void DestroyWindow(WindowHandle window) override;
    FrameExtents Frame(WindowHandle window) override { return At(window).Frame; }
    std::optional<FrameExtents> NewFrame() override { return FrameSize; }
    void SetPicture(WindowHandle window, int32_t width, int32_t height, const PictureRows& rows,
                    const Region& visible) override;
    void Show(WindowHandle window) override;
    void Hide(WindowHandle window) override;
    void Iconify(WindowHandle window) override { Hide(window); }
    uint32_t Move(WindowHandle window, TPoint outer) override;
    void SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) override;
    void Raise(const std::vector<WindowHandle>& top_down) override;
    void StackUnderActive(const std::vector<WindowHandle>& top_down, WindowHandle floor) override;
    std::vector<WindowHandle> Stacking() override;
    void KeepLayerOurselves(WindowHandle floor) override {
        ++LayerTakenOver;
        LayerFloor = floor;
        AnswerRestack();
    }
    void Activate(WindowHandle window) override { Activations.push_back(window); }
    void Bell() override { ++Bells; }
    void ReleasePointer() override { ++PointerReleases; }
    TPoint CursorPos() override {
        ++CursorReads;
        return Pointer;
    }
    void SetEntryMinimized(bool minimized) override { EntryMinimized = minimized; }
    void AnswerSync(const Event& request) override { SyncsAnswered.push_back(request.Token[0]); }
    // Throws once the queue is empty, so that a test's event loop cannot hang.
    void WaitEvents(std::vector<Event>& batch, size_t limit) override;
    void QueuedEvents(std::vector<Event>& batch) override;
    void Flush() override {}
    Clock::time_point Now() override { return Time; }
    std::chrono::nanoseconds FrameInterval(TPoint at) override {
        return FrameAt ? FrameAt(at) : std::chrono::nanoseconds{0};
    }
    void WakeAt(std::optional<Clock::time_point> deadline) override { Deadline = deadline; }

    Window& At(WindowHandle window) { return Windows.at(window); }

    // What the "window manager" does, as a test makes it.
    // Where a move asked for ends up; by default, where it was asked for.
    std::function<TPoint(WindowHandle, TPoint wanted)> Constrain;
    // Where the window manager puts a window it maps, as a tiling one does; by default, and
    // where it says nothing, where the window is.
    std::function<std::optional<TPoint>(WindowHandle)> PlaceOnMap;
    // A window manager that ignores moves leaves them unanswered.
    bool AnswersMoves = true;
    // A busy one answers restacks only later (a test queues RestacksAnswered then).
    bool AnswersRestacks = true;
    // Another program's ordinary window, shown at the top of the ordinary ones; and the
    // window the window system says is active when it is none of ours (0: none, or one it
    // cannot see).
    WindowHandle CreateOtherWindow();
    WindowHandle OtherActive = 0;
    // Every shown window from the top down, other programs' too.
    std::vector<WindowHandle> WholeStacking() const;
    // Another client writes a stacking order of its own: what Stacking() reads, if set.
    std::function<std::vector<WindowHandle>()> StackingSaid;
    // The window manager gives the window another frame keeping the client area where it is,
    // as a theme change does, or moves the client area too (origin), as maximising does.
    void ChangeFrame(WindowHandle window, const FrameExtents& frame);
    void ChangeFrame(WindowHandle window, const FrameExtents& frame, TPoint outer);
    // A window manager slow to answer says the frame only after the window was placed
    // without it: it puts the frame where the window was, the client inside.
    void ChangeFrameLate(WindowHandle window, const FrameExtents& frame);
    // The window manager moves the window on its own (a user drag of the frame).
    void MoveByWindowManager(WindowHandle window, TPoint outer);
    // A configure event of the window's current place reported as of an older sequence.
    Event StaleConfigure(WindowHandle window, TPoint outer, uint32_t sequence) const;
    uint32_t LastSequence() const { return Sequence; }
    // A compositor starts or stops: a window made for one is asked for its picture again.
    void SetCompositing(bool on);

    // What the test sets.
    // One monitor, on which the board (627 x 647 with the frame below) is placed at (100, 80).
    TRect Screen{0, 0, 827, 807};
    std::vector<TRect> MonitorRects{Screen};
    FrameExtents FrameSize{1, 1, 24, 1};  // given to framed windows
    TPoint Pointer;
    bool Compositing = false;  // a compositor runs as windows are made
    std::deque<Event> Queue;
    // The clock, which only the test moves on, and waits that end at a deadline.
    Clock::time_point Time;
    // How long a frame lasts on the monitor that holds a point; by default no display paces
    // the moves, which go out as soon as they are asked.
    std::function<std::chrono::nanoseconds(TPoint)> FrameAt;

    // What the test checks.
    ApplicationInfo App;
    std::vector<WindowHandle> Activations;
    std::vector<WindowHandle> Created;  // in creation order
    std::vector<WindowHandle> ShowOrder;
    std::vector<uint32_t> SyncsAnswered;
    bool EntryMinimized = false;
    int Bells = 0;
    int PointerReleases = 0;
    int CursorReads = 0;
    int Moves = 0;
    int Raises = 0;
    int StacksUnderActive = 0;
    int LayerTakenOver = 0;       // times the program took the stay-on-top layer over
    WindowHandle LayerFloor = 0;  // the window the layer was last taken over above
    // When the layer asked to be woken, with no event, if none comes before.
    std::optional<Clock::time_point> Deadline;

  private:
    void ToTopOfLayer(WindowHandle window);
    void AnswerRestack();
    void ReportPlace(WindowHandle window);

    std::map<WindowHandle, Window> Windows;
    std::vector<WindowHandle> Order;  // top first
    WindowHandle Next = 1;
    uint32_t Sequence = 0;  // of the last request
};

}  // namespace ui
