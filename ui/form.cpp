#include "ui/form.h"

#include <algorithm>
#include <utility>

#include "ui/application.h"
#include "ui/placement.h"
#include "ui/render.h"

namespace ui {

const MemberRegistry::Handler* MemberRegistry::FindHandler(std::string_view name) const {
    for (const auto& [n, h] : Handlers)
        if (n == name) return &h;
    return nullptr;
}

const MemberRegistry::Field* MemberRegistry::FindField(std::string_view name) const {
    for (const auto& [n, f] : Fields)
        if (n == name) return &f;
    return nullptr;
}

TForm::~TForm() {
    if (WindowId != 0) Application.Platform().DestroyWindow(WindowId);
}

TControl* TForm::FindControl(std::string_view name) const {
    for (const auto& c : Controls)
        if (c->Name == name) return c.get();
    return nullptr;
}

TControl* TForm::ControlAt(TPoint client) const {
    if (client.X < 0 || client.Y < 0 || client.X >= ClientWidth || client.Y >= ClientHeight)
        return nullptr;
    if (!Drawn.empty() && !Drawn[static_cast<size_t>(client.Y) * ClientWidth + client.X])
        return nullptr;
    for (auto it = Controls.rbegin(); it != Controls.rend(); ++it)
        if ((*it)->BoundsRect().Contains(client.X, client.Y)) return it->get();
    return nullptr;
}

void TForm::CreateHandle() {
    Backend& backend = Application.Platform();
    if (AutoSize && !Controls.empty()) {
        int32_t right = 0, bottom = 0;
        for (const auto& c : Controls) {
            right = std::max(right, c->Left() + c->Width());
            bottom = std::max(bottom, c->Top() + c->Height());
        }
        ClientWidth = right;
        ClientHeight = bottom;
    }
    const bool framed = BorderStyle != bsNone;
    WindowParams params;
    params.Title = Caption;
    params.Framed = framed;
    params.ClientWidth = ClientWidth;
    params.ClientHeight = ClientHeight;
    params.Opacity = AlphaBlend ? static_cast<uint8_t>(std::clamp(AlphaBlendValue, 0, 255)) : 255;
    params.StayOnTop = FormStyle == fsStayOnTop;
    params.Enabled = Enabled;
    params.Background = ColorToRgb(Color);
    params.Maximized = WindowState == wsMaximized;
    WindowId = backend.CreateWindow(params);

    // A see-through window is drawn here, while the window manager works out the new
    // window's frame.
    Image picture;
    Region visible;
    DrawPicture(picture, visible);

    // The window system picks where a new window goes: a frameless one at the origin, a
    // framed one where its frame fits.
    Frame = backend.Frame(WindowId);
    if (framed) {
        Centring on{backend.CursorPos(), backend.Monitors(), backend.Desktop()};
        MoveTo(CentreOnPointersMonitor(Width(), Height(), on.Pointer, on.Monitors, on.WorkArea));
        Centred = std::move(on);
    }
    SendPicture(picture, visible);
}

// A see-through window is drawn whole, for its region; any other is drawn as the backend
// sends it, a band of rows at a time, so that its picture never exists whole. Either is
// drawn at the window system's resolution, and the colour key cut from that picture.
void TForm::DrawPicture(Image& picture, Region& visible) {
    const int32_t scale = Application.Platform().Scale();
    const int32_t width = std::max(ClientWidth, 0), height = std::max(ClientHeight, 0);
    visible = Region{{TRect{0, 0, width * scale, height * scale}}};
    if (!TransparentColor) return;
    picture = RenderForm(*this, scale);
    visible = OpaqueRegion(picture, ColorToRgb(TransparentColorValue));
    // A logical pixel takes the mouse where any of its device pixels is drawn.
    Drawn.assign(static_cast<size_t>(width) * height, false);
    for (const TRect& r : visible.Rects) {
        const int32_t left = r.Left / scale, right = (r.Left + r.Width - 1) / scale;
        for (int32_t y = r.Top / scale; y <= (r.Top + r.Height - 1) / scale; ++y)
            std::fill_n(Drawn.begin() + static_cast<ptrdiff_t>(y) * width + left, right - left + 1,
                        true);
    }
}

void TForm::SendPicture(const Image& picture, const Region& visible) {
    const int32_t scale = Application.Platform().Scale();
    const PictureRows rows = [&](int32_t top, int32_t n, uint32_t* scratch) -> const uint32_t* {
        if (TransparentColor)
            return picture.Pixels.data() + static_cast<size_t>(top) * picture.Width;
        RenderFormRows(*this, top, n, scratch, scale);
        return scratch;
    };
    Application.Platform().SetPicture(WindowId, std::max(ClientWidth, 0) * scale,
                                      std::max(ClientHeight, 0) * scale, rows, visible);
}

void TForm::Repaint() {
    if (WindowId == 0) return;
    Image picture;
    Region visible;
    DrawPicture(picture, visible);
    SendPicture(picture, visible);
}

void TForm::Show() {
    if (Shown) return;
    if (OnShow) OnShow(this);
    if (!EverShown && Position == poMainFormCenter) {
        const TForm* main = Application.MainForm();
        const TRect desktop = Application.Platform().Desktop();
        const TRect over =
            main ? TRect{main->Left(), main->Top(), main->Width(), main->Height()} : desktop;
        TPoint corner{over.Left + Div(over.Width - Width(), 2),
                      over.Top + Div(over.Height - Height(), 2)};
        corner.X = std::max(corner.X, desktop.Left);
        corner.Y = std::max(corner.Y, desktop.Top);
        MoveTo(corner);
    }
    if (!EverShown) ShowPlacedBy = OuterCorner;
    EverShown = true;
    Shown = true;
    // Every place asked for so far goes out before the map, the show handler's included:
    // the drag ring is over the board before the board is on the screen.
    Application.SendMoves();
    // While the program is minimised, a window shown waits for the restore with the others.
    if (WindowId != 0 && !Application.ProgramMinimized()) Application.Platform().Show(WindowId);
    Application.FormShown(*this);
}

void TForm::Hide() {
    if (!Shown) return;
    Shown = false;
    if (WindowId != 0) Application.Platform().Hide(WindowId);
    Application.FormHidden(*this);
}

void TForm::Close() {
    bool can_close = true;
    if (OnCloseQuery) OnCloseQuery(this, can_close);
    if (!can_close) return;
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

void TForm::MoveTo(TPoint outer) {
    Centred.reset();
    // Whoever moves it places by the new corner.
    if (ShowPlacedBy) ShowPlacedBy = outer;
    OuterCorner = outer;
    MoveWanted = true;
    Application.MoveWanted();
}

void TForm::ForgetMoves() {
    MovePending = false;
    MoveWanted = true;
    Application.MoveWanted();
}

void TForm::GiveUpMove() {
    if (!MovePending) return;
    MovePending = false;
    // The window is where it was last reported, unless a newer place waits to go out.
    FollowReported();
    Application.MoveWanted();
}

void TForm::FollowReported() {
    if (MoveWanted || OuterCorner == Reported) return;
    OuterCorner = Reported;
    PlacedByWindowSystem();
    FollowFirstPlace();
}

void TForm::MovesUnanswered(uint32_t sequence) {
    if (MovePending && SequenceAtOrAfter(sequence, MoveSequence)) GiveUpMove();
}

bool TForm::SendMove() {
    if (!MoveWanted || MovePending || WindowId == 0) return false;
    MoveWanted = false;
    if (OuterCorner == Reported) return false;
    MoveSequence = Application.Platform().Move(WindowId, OuterCorner);
    MovePending = StaleBefore = true;
    return true;
}

void TForm::Configured(TPoint client_origin, uint32_t sequence) {
    if (StaleBefore) {
        // Reported before the window system had our move: it says where the window was,
        // even once the move is given up.
        if (!SequenceAtOrAfter(sequence, MoveSequence)) return;
        // The answer to our move; a place other than the one asked for is the window
        // manager's decision.
        MovePending = StaleBefore = false;
    }
    ClientOrigin = client_origin;
    Reported = {client_origin.X - Frame.Left, client_origin.Y - Frame.Top};
    FollowReported();
}

// A manager that places or tiles windows itself puts the board elsewhere than asked, at its
// map or later (a tiler's layout, a frame it adds afterwards): the drag ring, placed by the
// board's corner, follows each place until the user begins.
void TForm::FollowFirstPlace() {
    if (!ShowPlacedBy || !MoveSettled()) return;
    if (Application.PressSeen()) {
        ShowPlacedBy.reset();
        return;
    }
    if (OuterCorner == *ShowPlacedBy) return;
    ShowPlacedBy = OuterCorner;
    if (OnShow) OnShow(this);
}

void TForm::FrameChanged(const FrameExtents& frame, bool late) {
    Frame = frame;
    if (ClientOrigin) {
        Reported = {ClientOrigin->X - Frame.Left, ClientOrigin->Y - Frame.Top};
        if (MoveSettled()) OuterCorner = Reported;
    }
    const std::optional<Centring> centred = std::exchange(Centred, std::nullopt);
    // Centred without its frame, and nothing has moved it nor has the user pressed a button
    // since: centred again with it, and what the show handler placed by it follows.
    if (late && centred && !Application.PressSeen()) {
        MoveTo(CentreOnPointersMonitor(Width(), Height(), centred->Pointer, centred->Monitors,
                                       centred->WorkArea));
        if (EverShown && OnShow) OnShow(this);
        return;
    }
    FollowFirstPlace();
}

void TForm::WindowDestroyed() {
    WindowId = 0;
    MoveWanted = MovePending = StaleBefore = false;
    if (Shown) Hide();
}

}  // namespace ui
