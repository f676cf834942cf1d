#include "ui/scaled_backend.h"

#include <utility>

#include "ui/placement.h"

namespace ui {

ScaledBackend::ScaledBackend(Backend& device, int32_t scale, ScaleRule rule)
    : Device(device), Factor(scale), Rule(rule) {}

ScaledBackend::ScaledBackend(std::unique_ptr<Backend> device, int32_t scale, ScaleRule rule)
    : Owned(std::move(device)), Device(*Owned), Factor(scale), Rule(rule) {}

// All in the device's pixels: the window manager draws the frame, not we at our scale.
void ScaledBackend::FitScale(int32_t client_width, int32_t client_height) {
    if (Rule != ScaleRule::Fitted || WindowMade) return;
    Factor = LargestScaleThatFits(Factor, client_width, client_height, Device.NewFrame(),
                                  Device.CursorPos(), Device.Monitors(), Device.Desktop());
}

std::optional<FrameExtents> ScaledBackend::NewFrame() {
    const std::optional<FrameExtents> f = Device.NewFrame();
    if (!f) return f;
    return FrameExtents{f->Left / Factor, f->Right / Factor, f->Top / Factor, f->Bottom / Factor};
}

TPoint ScaledBackend::Logical(TPoint p) const {
    return {ToLogical(p.X, Factor), ToLogical(p.Y, Factor)};
}

// The logical pixels wholly inside the device rectangle: a window kept on a monitor or a
// work area in logical pixels is on it in device pixels too.
TRect ScaledBackend::Logical(const TRect& r) const {
    const int32_t left = ToLogical(r.Left + Factor - 1, Factor);
    const int32_t top = ToLogical(r.Top + Factor - 1, Factor);
    const int32_t right = ToLogical(r.Left + r.Width, Factor);
    const int32_t bottom = ToLogical(r.Top + r.Height, Factor);
    return {left, top, right - left, bottom - top};
}

std::vector<TRect> ScaledBackend::Monitors() {
    std::vector<TRect> monitors = Device.Monitors();
    for (TRect& m : monitors) m = Logical(m);
    return monitors;
}

TRect ScaledBackend::Desktop() {
    return Logical(Device.Desktop());
}

WindowHandle ScaledBackend::CreateWindow(const WindowParams& params) {
    WindowMade = true;
    WindowParams device = params;
    device.ClientWidth = params.ClientWidth * Factor;
    device.ClientHeight = params.ClientHeight * Factor;
    return Device.CreateWindow(device);
}

// A frame of an odd number of device pixels counts the logical pixels it covers wholly: the
// client area's corner, reported rounded down, then lies at the outer corner plus the frame.
FrameExtents ScaledBackend::Frame(WindowHandle window) {
    const FrameExtents f = Device.Frame(window);
    return {f.Left / Factor, f.Right / Factor, f.Top / Factor, f.Bottom / Factor};
}

uint32_t ScaledBackend::Move(WindowHandle window, TPoint outer) {
    return Device.Move(window, {outer.X * Factor, outer.Y * Factor});
}

TPoint ScaledBackend::CursorPos() {
    return Logical(Device.CursorPos());
}

void ScaledBackend::WaitEvents(std::vector<Event>& batch, size_t limit) {
    const size_t first = batch.size();
    Device.WaitEvents(batch, limit);
    ToLogicalEvents(batch, first);
}

void ScaledBackend::QueuedEvents(std::vector<Event>& batch) {
    const size_t first = batch.size();
    Device.QueuedEvents(batch);
    ToLogicalEvents(batch, first);
}

void ScaledBackend::ToLogicalEvents(std::vector<Event>& batch, size_t first) const {
    for (size_t i = first; i < batch.size(); ++i) {
        Event& e = batch[i];
        e.Local = Logical(e.Local);
        e.Root = Logical(e.Root);
        e.Position = Logical(e.Position);
        e.Frame = {e.Frame.Left / Factor, e.Frame.Right / Factor, e.Frame.Top / Factor,
                   e.Frame.Bottom / Factor};
    }
}

std::unique_ptr<Backend> InScale(std::unique_ptr<Backend> device, int32_t scale, ScaleRule rule) {
    if (scale <= 1) return device;
    return std::make_unique<ScaledBackend>(std::move(device), scale, rule);
}

}  // namespace ui
