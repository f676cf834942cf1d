/*
 * Requests change window records in a map and a single top-first list, Order, while answers wait
 * in one queue that WaitEvents and QueuedEvents hand over oldest first. The program's requests
 * that change a window or the stacking advance a shared counter, and configure events carry its
 * value, which lets a form tell the answer to its move from an older report. What the window
 * manager does on its own goes through the same records and queue without advancing the counter.
 * Apart from DestroyWindow, a request on a handle that is not in the map generally throws from the
 * map lookup.
 */
#include "ui/fake/fake_backend.h"

#include <algorithm>

#include "ui/render.h"

namespace ui {

WindowHandle FakeBackend::CreateWindow(const WindowParams& params) {
    ++Sequence;
    // Handles start at 1, so 0 stays free to mean no window.
    const WindowHandle handle = Next++;
    Window& w = Windows[handle];
    w.Params = params;
    w.StayOnTop = params.StayOnTop;
    // Settled for the window's life: one made opaque or without a compositor does not become Argb
    // when a compositor starts later.
    w.Argb = Compositing && params.Opacity != 255;
    if (params.Framed) w.Frame = FrameSize;
    Created.push_back(handle);
    return handle;
}

void FakeBackend::DestroyWindow(WindowHandle window) {
    ++Sequence;
    Windows.erase(window);
    // WholeStacking looks up every handle in Order, so one left behind here would make it throw.
    Order.erase(std::remove(Order.begin(), Order.end(), window), Order.end());
}

void FakeBackend::SetPicture(WindowHandle window, int32_t width, int32_t height,
                             const PictureRows& rows, const Region& visible) {
    ++Sequence;
    Image& picture = At(window).Picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.resize(static_cast<size_t>(width) * height);
    // The callback may fill the buffer it is given or return rows of its own; the latter are
    // copied, so the record does not depend on the caller's picture.
    const uint32_t* drawn = rows(0, height, picture.Pixels.data());
    if (drawn != picture.Pixels.data())
        std::copy_n(drawn, picture.Pixels.size(), picture.Pixels.data());
    Window& w = At(window);
    w.Visible = visible;
    w.PixelAlpha = w.Argb && Compositing;
    if (w.Argb)
        PremultiplyRows(picture.Pixels.data(), picture.Pixels.data(), width, 0, height, visible,
                        w.PixelAlpha ? w.Params.Opacity : 255);
}

void FakeBackend::SetCompositing(bool on) {
    Compositing = on;
    for (const auto& [handle, w] : Windows) {
        // PixelAlpha tells how the last picture was taken, and only SetPicture changes it. Two
        // calls with the same value before a redraw therefore queue two requests.
        if (!w.Argb || w.PixelAlpha == on) continue;
        Event e;
        e.Type = EventType::PictureWanted;
        e.Window = handle;
        Queue.push_back(e);
    }
}

void FakeBackend::Show(WindowHandle window) {
    At(window).ShownAt = ++Sequence;
    At(window).Mapped = true;
    ShowOrder.push_back(window);
    ToTopOfLayer(window);
    // The manager's place comes before the map is seen.
    if (const std::optional<TPoint> place = PlaceOnMap ? PlaceOnMap(window) : std::nullopt) {
        At(window).Position = *place;
        ReportPlace(window);
    }
}

void FakeBackend::Hide(WindowHandle window) {
    ++Sequence;
    At(window).Mapped = false;
}

// Like a window manager: the window goes where the manager allows, and the client hears of
// it through a configure event, whether it moved or not.
uint32_t FakeBackend::Move(WindowHandle window, TPoint outer) {
    ++Moves;
    // The event queued below carries this same number, so the caller can match it to the sequence
    // returned.
    const uint32_t sequence = ++Sequence;
    At(window).MovedAt = sequence;
    At(window).Position = Constrain ? Constrain(window, outer) : outer;
    if (AnswersMoves) ReportPlace(window);
    return sequence;
}

void FakeBackend::ReportPlace(WindowHandle window) {
    const Window& w = At(window);
    Event e;
    e.Type = EventType::Configured;
    e.Window = window;
    // Events give the client area's corner, not the frame's: outer (100, 80) with Left 1 and Top
    // 24 is reported as (101, 104).
    e.Position = {w.Position.X + w.Frame.Left, w.Position.Y + w.Frame.Top};
    e.Sequence = Sequence;
    Queue.push_back(e);
}

void FakeBackend::ChangeFrame(WindowHandle window, const FrameExtents& frame) {
    Window& w = At(window);
    // Worked out from the old frame before it is replaced. If Left 1, Top 24 becomes Left 5, Top
    // 30 at outer (100, 80), the client stays at (101, 104) and the outer corner becomes (96, 74).
    const TPoint client{w.Position.X + w.Frame.Left, w.Position.Y + w.Frame.Top};
    ChangeFrame(window, frame, {client.X - frame.Left, client.Y - frame.Top});
}

void FakeBackend::ChangeFrame(WindowHandle window, const FrameExtents& frame, TPoint outer) {
    Window& w = At(window);
    w.Frame = frame;
    Event e;
    e.Type = EventType::FrameChanged;
    e.Window = window;
    e.Frame = frame;
    // Queued ahead of the configure event, because the form subtracts the frame it knows from the
    // client corner to find the outer one.
    Queue.push_back(e);
    w.Position = outer;
    ReportPlace(window);
}

void FakeBackend::ChangeFrameLate(WindowHandle window, const FrameExtents& frame) {
    ChangeFrame(window, frame, At(window).Position);
    // Searched from the back, since the configure event was queued after the frame event just
    // made.
    for (auto it = Queue.rbegin(); it != Queue.rend(); ++it)
        if (it->Type == EventType::FrameChanged && it->Window == window) {
            it->FrameLate = true;
            break;
        }
}

void FakeBackend::MoveByWindowManager(WindowHandle window, TPoint outer) {
    At(window).Position = outer;
    // Reported even when AnswersMoves is off, with the last request's sequence, so a form waiting
    // on a move can take it as the answer.
    ReportPlace(window);
}

Event FakeBackend::StaleConfigure(WindowHandle window, TPoint outer, uint32_t sequence) const {
    // The record and the queue stay as they are; the caller decides when the event is delivered.
    const Window& w = Windows.at(window);
    Event e;
    e.Type = EventType::Configured;
    e.Window = window;
    e.Position = {outer.X + w.Frame.Left, outer.Y + w.Frame.Top};
    e.Sequence = sequence;
    return e;
}

void FakeBackend::SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) {
    ++Sequence;
    // Order is left alone: the layer counts only when WholeStacking reads the list.
    for (WindowHandle window : top_down) At(window).StayOnTop = on;
    AnswerRestack();
}

void FakeBackend::AnswerRestack() {
    if (!AnswersRestacks) return;
    // One answer covers every restack before it.
    if (!Queue.empty() && Queue.back().Type == EventType::RestacksAnswered) return;
    // Only an answer at the very back is shared, so a restack after some other event gets its own,
    // behind that event.
    Event e;
    e.Type = EventType::RestacksAnswered;
    Queue.push_back(e);
}

void FakeBackend::ToTopOfLayer(WindowHandle window) {
    // A window not yet in the list is simply added, which is how a first show enters it.
    Order.erase(std::remove(Order.begin(), Order.end(), window), Order.end());
    Order.insert(Order.begin(), window);
}

void FakeBackend::Raise(const std::vector<WindowHandle>& top_down) {
    ++Sequence;
    ++Raises;
    // Bottom one first: for A, B, C the front receives C, then B, then A, which leaves A on top.
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it) ToTopOfLayer(*it);
    AnswerRestack();
}

WindowHandle FakeBackend::CreateOtherWindow() {
    const WindowHandle id = Next++;
    Window& w = Windows[id];
    w.Foreign = true;
    w.Mapped = true;
    Order.insert(Order.begin(), id);
    return id;
}

// The other program's active window comes to the front with the windows right under it, as
// a window manager stacks them; without one they go right above the floor.
void FakeBackend::StackUnderActive(const std::vector<WindowHandle>& top_down, WindowHandle floor) {
    ++Sequence;
    ++StacksUnderActive;
    const auto at = [&](WindowHandle w) { return std::find(Order.begin(), Order.end(), w); };
    const auto active = Windows.find(OtherActive);
    const bool cover =
        active != Windows.end() && active->second.Mapped && !active->second.StayOnTop;
    if (cover) ToTopOfLayer(OtherActive);
    const WindowHandle anchor = cover ? OtherActive : floor;
    if (at(anchor) == Order.end()) return AnswerRestack();
    // Each of these must already be in Order. They are taken out before the anchor is looked up
    // again, as erasing invalidates iterators into the vector.
    for (WindowHandle w : top_down) Order.erase(at(w));
    auto place = at(anchor);
    // Insertion goes before the iterator, so going under the active window needs one step more.
    // With Order F, A, B, X and X active, placing A, B gives X, A, B, F; with no active window and
    // floor F it gives A, B, F, X.
    if (cover) ++place;
    Order.insert(place, top_down.begin(), top_down.end());
    AnswerRestack();
}

std::vector<WindowHandle> FakeBackend::WholeStacking() const {
    // Stay-on-top windows above the rest; within a layer, the order of raising.
    std::vector<WindowHandle> result;
    for (bool layer : {true, false})
        for (WindowHandle w : Order)
            if (Windows.at(w).Mapped && Windows.at(w).StayOnTop == layer) result.push_back(w);
    return result;
}

std::vector<WindowHandle> FakeBackend::Stacking() {
    // Returned as it stands, without dropping foreign or hidden windows.
    if (StackingSaid) return StackingSaid();
    std::vector<WindowHandle> result;
    for (WindowHandle w : WholeStacking())
        if (!Windows.at(w).Foreign) result.push_back(w);
    return result;
}

// With nothing queued, a deadline still to come is waited for: the clock is put on to it.
void FakeBackend::WaitEvents(std::vector<Event>& batch, size_t limit) {
    // Returns with the batch untouched. The deadline stays set but is no longer ahead, so another
    // wait with nothing queued throws.
    if (Queue.empty() && Deadline && *Deadline > Time) {
        Time = *Deadline;
        return;
    }
    if (Queue.empty()) throw WindowSystemError("the fake window system has no events left");
    for (size_t taken = 0; taken < limit && !Queue.empty(); ++taken) {
        batch.push_back(Queue.front());
        Queue.pop_front();
    }
}

void FakeBackend::QueuedEvents(std::vector<Event>& batch) {
    // Appended after whatever the batch already holds, with no limit.
    batch.insert(batch.end(), Queue.begin(), Queue.end());
    Queue.clear();
}

}  // namespace ui
