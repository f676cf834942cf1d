// An in-memory window system for tests: windows are records of their settings, places and
// pictures, events are queued by the test, and every request is remembered to be checked.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ui/backend.h"

namespace ui {

class FakeBackend : public Backend {
  public:
    struct Window {
        WindowParams Params;
        TPoint Position;
        bool Mapped = false;
        bool StayOnTop = false;
        Image Picture;
        Region Visible;
    };

    TPoint DefaultPlacement(int32_t, int32_t) override { return NewWindowPlace; }
    TRect Desktop() override { return Screen; }
    void SetApplication(const std::string& title, const std::vector<uint32_t>& icon) override {
        AppTitle = title;
        AppIcon = icon;
    }
    WindowHandle CreateWindow(const WindowParams& params) override;
    void DestroyWindow(WindowHandle window) override;
    FrameExtents Frame(WindowHandle window) override {
        return At(window).Params.Framed ? FrameSize : FrameExtents{};
    }
    void SetPicture(WindowHandle window, const Image& picture, const Region& visible) override;
    void Show(WindowHandle window) override;
    void Hide(WindowHandle window) override;
    void Iconify(WindowHandle window) override { Hide(window); }
    void Move(WindowHandle window, TPoint outer) override;
    void SetStayOnTop(WindowHandle window, bool on) override;
    void Raise(const std::vector<WindowHandle>& top_down) override;
    std::vector<WindowHandle> Stacking() override;
    void Activate(WindowHandle window) override { Activations.push_back(window); }
    void Bell() override { ++Bells; }
    void ReleasePointer() override { ++PointerReleases; }
    TPoint CursorPos() override {
        ++CursorReads;
        return Pointer;
    }
    // Throws once the queue is empty, so that a test's event loop cannot hang.
    Event WaitEvent() override;
    bool PollQueuedEvent(Event& event) override;
    void Flush() override {}

    Window& At(WindowHandle window) { return Windows.at(window); }

    // What the test sets.
    TPoint NewWindowPlace{100, 80};
    TRect Screen{0, 0, 1920, 1080};
    FrameExtents FrameSize{1, 1, 24, 1};
    TPoint Pointer;
    std::deque<Event> Queue;

    // What the test checks.
    std::string AppTitle;
    std::vector<uint32_t> AppIcon;
    std::vector<WindowHandle> Activations;
    std::vector<WindowHandle> Created;  // in creation order
    std::vector<WindowHandle> ShowOrder;
    int Bells = 0;
    int PointerReleases = 0;
    int CursorReads = 0;
    int Moves = 0;

  private:
    void ToTopOfLayer(WindowHandle window);

    std::map<WindowHandle, Window> Windows;
    std::vector<WindowHandle> Order;  // top first
    WindowHandle Next = 1;
};

}  // namespace ui
