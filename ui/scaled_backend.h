// The desktop's scale between the window layer and a window system: the layer, the forms
// and their handlers count in logical pixels, the window system in device pixels, scale of
// them to a logical pixel each way. Every place and size goes through here and nowhere else.
#pragma once

#include <memory>

#include "ui/backend.h"

namespace ui {

// The logical pixel that holds device coordinate v: rounded down, negatives too, so that a
// place asked for and the place reported back (the same device pixel) agree.
constexpr int32_t ToLogical(int32_t v, int32_t scale) {
    return v >= 0 ? v / scale : -((-(v + 1)) / scale) - 1;
}

// How a scale is taken: as given (the user asked for it), or lowered where the program's
// largest framed window would not fit on the screen at it (the desktop's own setting, made
// for every program alike).
enum class ScaleRule { Obeyed, Fitted };

class ScaledBackend : public Backend {
  public:
    // Wraps device, which stays the caller's; scale is 2 or more.
    ScaledBackend(Backend& device, int32_t scale, ScaleRule rule = ScaleRule::Obeyed);
    // Wraps device and owns it.
    ScaledBackend(std::unique_ptr<Backend> device, int32_t scale,
                  ScaleRule rule = ScaleRule::Obeyed);

    int32_t Scale() const override { return Factor; }
    // A fitted scale is lowered here, before any window, to the largest at which the window
    // fits the work area of the pointer's monitor, 1 at least.
    void FitScale(int32_t client_width, int32_t client_height) override;
    std::optional<FrameExtents> NewFrame() override;

    std::vector<TRect> Monitors() override;
    TRect Desktop() override;
    void SetApplication(const ApplicationInfo& info) override { Device.SetApplication(info); }
    WindowHandle CreateWindow(const WindowParams& params) override;
    void DestroyWindow(WindowHandle window) override { Device.DestroyWindow(window); }
    FrameExtents Frame(WindowHandle window) override;
    void SetPicture(WindowHandle window, int32_t width, int32_t height, const PictureRows& rows,
                    const Region& visible) override {
        Device.SetPicture(window, width, height, rows, visible);
    }
    void Show(WindowHandle window) override { Device.Show(window); }
    void Hide(WindowHandle window) override { Device.Hide(window); }
    void Iconify(WindowHandle window) override { Device.Iconify(window); }
    uint32_t Move(WindowHandle window, TPoint outer) override;
    void SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) override {
        Device.SetStayOnTop(top_down, on);
    }
    void Raise(const std::vector<WindowHandle>& top_down) override { Device.Raise(top_down); }
    void StackUnderActive(const std::vector<WindowHandle>& top_down, WindowHandle floor) override {
        Device.StackUnderActive(top_down, floor);
    }
    void KeepLayerOurselves(WindowHandle floor) override { Device.KeepLayerOurselves(floor); }
    std::vector<WindowHandle> Stacking() override { return Device.Stacking(); }
    void Activate(WindowHandle window) override { Device.Activate(window); }
    void Bell() override { Device.Bell(); }
    void ReleasePointer() override { Device.ReleasePointer(); }
    TPoint CursorPos() override;
    void SetEntryMinimized(bool minimized) override { Device.SetEntryMinimized(minimized); }
    void AnswerSync(const Event& request) override { Device.AnswerSync(request); }
    void WaitEvents(std::vector<Event>& batch, size_t limit) override;
    void QueuedEvents(std::vector<Event>& batch) override;
    void Flush() override { Device.Flush(); }
    Clock::time_point Now() override { return Device.Now(); }
    std::chrono::nanoseconds FrameInterval(TPoint at) override {
        return Device.FrameInterval({at.X * Factor, at.Y * Factor});
    }
    void WakeAt(std::optional<Clock::time_point> deadline) override { Device.WakeAt(deadline); }

  private:
    TPoint Logical(TPoint p) const;
    TRect Logical(const TRect& r) const;
    // The events appended to batch from first on, into logical pixels.
    void ToLogicalEvents(std::vector<Event>& batch, size_t first) const;

    std::unique_ptr<Backend> Owned;
    Backend& Device;
    int32_t Factor;
    ScaleRule Rule;
    bool WindowMade = false;  // the scale is the windows' for life from the first on
};

// The window system wrapped in the desktop's scale, or as it is at scale 1: then nothing
// converts anything.
std::unique_ptr<Backend> InScale(std::unique_ptr<Backend> device, int32_t scale,
                                 ScaleRule rule = ScaleRule::Obeyed);

}  // namespace ui
