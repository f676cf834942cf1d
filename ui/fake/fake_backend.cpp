#include "ui/fake/fake_backend.h"

#include <algorithm>

#include "ui/application.h"

namespace ui {

WindowHandle FakeBackend::CreateWindow(const WindowParams& params) {
    const WindowHandle handle = Next++;
    Window& w = Windows[handle];
    w.Params = params;
    w.Position = params.Position;
    w.StayOnTop = params.StayOnTop;
    Created.push_back(handle);
    return handle;
}

void FakeBackend::DestroyWindow(WindowHandle window) {
    Windows.erase(window);
    Order.erase(std::remove(Order.begin(), Order.end(), window), Order.end());
}

void FakeBackend::SetPicture(WindowHandle window, const Image& picture, const Region& visible) {
    At(window).Picture = picture;
    At(window).Visible = visible;
}

void FakeBackend::Show(WindowHandle window) {
    At(window).Mapped = true;
    ShowOrder.push_back(window);
    ToTopOfLayer(window);
}

void FakeBackend::Hide(WindowHandle window) {
    At(window).Mapped = false;
}

void FakeBackend::Move(WindowHandle window, TPoint outer) {
    ++Moves;
    At(window).Position = outer;
}

void FakeBackend::SetStayOnTop(WindowHandle window, bool on) {
    At(window).StayOnTop = on;
}

void FakeBackend::ToTopOfLayer(WindowHandle window) {
    Order.erase(std::remove(Order.begin(), Order.end(), window), Order.end());
    Order.insert(Order.begin(), window);
}

void FakeBackend::Raise(const std::vector<WindowHandle>& top_down) {
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) ToTopOfLayer(*it);
}

std::vector<WindowHandle> FakeBackend::Stacking() {
    // Stay-on-top windows above the rest; within a layer, the order of raising.
    std::vector<WindowHandle> result;
    for (bool layer : {true, false})
        for (WindowHandle w : Order)
            if (Windows.at(w).Mapped && Windows.at(w).StayOnTop == layer) result.push_back(w);
    return result;
}

Event FakeBackend::WaitEvent() {
    Event e;
    if (!PollQueuedEvent(e)) throw WindowSystemError("the fake window system has no events left");
    return e;
}

bool FakeBackend::PollQueuedEvent(Event& event) {
    if (Queue.empty()) return false;
    event = Queue.front();
    Queue.pop_front();
    return true;
}

}  // namespace ui
