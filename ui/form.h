// A top-level window with its settings, child controls and events. The layer keeps a model of
// the window's geometry: setting Left or Top updates the model at once, and the real window
// is asked to follow once per batch of events; reads cost nothing. What the window system
// reports (the client area's place, the frame) is folded in as it arrives, so the model ends
// where the window really is, whatever the window manager made of our requests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/types.h"

namespace ui {

class TApplication;

enum TFormBorderStyle { bsNone, bsSingle };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDefaultPosOnly, poMainFormCenter };
enum TWindowState { wsNormal, wsMaximized };

// What a form class offers its description by name: handlers to bind events to, and fields
// that receive the controls the description creates.
class MemberRegistry {
  public:
    using Handler = std::variant<TNotifyEvent, TCloseQueryEvent, TMouseEvent, TMouseMoveEvent>;
    using Field = std::variant<TPanel**, TShape**>;

    template <class F>
    void Add(std::string name, F* form, void (F::*method)(TObject*)) {
        Handlers.push_back(
            {std::move(name), TNotifyEvent([form, method](TObject* s) { (form->*method)(s); })});
    }
    template <class F>
    void Add(std::string name, F* form, void (F::*method)(TObject*, bool&)) {
        Handlers.push_back({std::move(name), TCloseQueryEvent([form, method](TObject* s, bool& c) {
                                (form->*method)(s, c);
                            })});
    }
    template <class F>
    void Add(std::string name, F* form,
             void (F::*method)(TObject*, TMouseButton, TShiftState, int32_t, int32_t)) {
        Handlers.push_back(
            {std::move(name),
             TMouseEvent([form, method](TObject* s, TMouseButton b, TShiftState sh, int32_t x,
                                        int32_t y) { (form->*method)(s, b, sh, x, y); })});
    }
    template <class F>
    void Add(std::string name, F* form,
             void (F::*method)(TObject*, TShiftState, int32_t, int32_t)) {
        Handlers.push_back(
            {std::move(name),
             TMouseMoveEvent([form, method](TObject* s, TShiftState sh, int32_t x, int32_t y) {
                 (form->*method)(s, sh, x, y);
             })});
    }
    void AddField(std::string name, TPanel** slot) { Fields.push_back({std::move(name), slot}); }
    void AddField(std::string name, TShape** slot) { Fields.push_back({std::move(name), slot}); }

    const Handler* FindHandler(std::string_view name) const;
    const Field* FindField(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, Handler>> Handlers;
    std::vector<std::pair<std::string, Field>> Fields;
};

class TForm : public TObject {
  public:
    explicit TForm(TApplication& application) : Application(application) {}
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // The class name a description must name, and whose capitals name its resource.
    virtual std::string_view ClassName() const = 0;
    // Lists the handlers and control fields this class offers to its description.
    virtual void DeclareMembers(MemberRegistry&) {}
    // The window system put the window elsewhere than the program last asked (a manager that
    // keeps it on the screen, or ignores a move): Left and Top now say where it really is.
    virtual void PlacedByWindowSystem() {}

    // Outer geometry in screen pixels, frame included.
    int32_t Left() const { return OuterCorner.X; }
    int32_t Top() const { return OuterCorner.Y; }
    int32_t Width() const { return ClientWidth + Frame.Left + Frame.Right; }
    int32_t Height() const { return ClientHeight + Frame.Top + Frame.Bottom; }
    void SetLeft(int32_t v) { MoveTo({v, OuterCorner.Y}); }
    void SetTop(int32_t v) { MoveTo({OuterCorner.X, v}); }

    // Asks the close query; if it allows, the main window ends the program and any other
    // window hides.
    void Close();
    void Show();
    void Hide();
    bool Showing() const { return Shown; }

    // Creates a child control as the topmost one.
    template <class C>
    C& AddControl(std::string name) {
        Controls.push_back(std::make_unique<C>(*this, std::move(name)));
        return static_cast<C&>(*Controls.back());
    }
    const std::vector<std::unique_ptr<TControl>>& ControlList() const { return Controls; }
    TControl* FindControl(std::string_view name) const;
    // The control that takes the mouse at this client point: the topmost whose box holds it,
    // none where the window is see-through.
    TControl* ControlAt(TPoint client) const;

    // Creates the real window from the settings; the position follows the placement rule.
    void CreateHandle();
    WindowHandle Handle() const { return WindowId; }
    // The window system reports where the client area is, as of request sequence.
    void Configured(TPoint client_origin, uint32_t sequence);
    // The window manager gave the window another frame; late: the first one it said, after
    // the window was placed without it.
    void FrameChanged(const FrameExtents& frame, bool late = false);
    // Asks the window system for the model's place, unless it is there already or a move
    // is still unanswered (the newest place then goes out after the answer). Whether a move
    // went out.
    bool SendMove();
    // No place waits to be asked for and no move awaits its answer.
    bool MoveSettled() const { return !MoveWanted && !MovePending; }
    // A place waits to be asked for (now, or once the last move is answered).
    bool MoveWaiting() const { return MoveWanted; }
    // A place waits to be asked for, and may be now.
    bool MoveReady() const { return MoveWanted && !MovePending && WindowId != 0; }
    // The window manager that had our last move is gone: the place is asked for again.
    void ForgetMoves();
    // The last move will get no answer: the window is taken to be where it was last
    // reported, and the next place may go out.
    void GiveUpMove();
    // The window system says moves up to sequence get no answer.
    void MovesUnanswered(uint32_t sequence);
    // Someone else destroyed the real window; the form stays, hidden, without one.
    void WindowDestroyed();
    // Draws the window's picture and sends it again, as it was sent when it was made.
    void Repaint();

    // Settings, as a description sets them; they shape the window when it is created.
    std::string Name;
    std::string Caption;
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    TPoint DesignPosition;  // where the window was designed; not used for placement
    TFormBorderStyle BorderStyle = bsSingle;
    TColor Color = clBtnFace;
    bool AlphaBlend = false;
    int32_t AlphaBlendValue = 255;
    bool TransparentColor = false;
    TColor TransparentColorValue = 0;
    TFormStyle FormStyle = fsNormal;
    TPosition Position = poDefaultPosOnly;
    bool Enabled = true;
    bool AutoSize = false;
    bool Visible = false;
    TWindowState WindowState = wsNormal;  // as the window is first shown
    TFont Font;
    int32_t PixelsPerInch = 96;
    int32_t TextHeight = 13;
    bool OldCreateOrder = false;
    TNotifyEvent OnShow;
    TCloseQueryEvent OnCloseQuery;

  protected:
    TApplication& Application;

  private:
    void MoveTo(TPoint outer);
    // Until the user first presses a button, wherever the window system puts the window
    // (a manager's placing, a tiling after the map, a frame that comes late) is its first
    // place: what the show handler placed by its corner is placed again by the new one.
    void FollowFirstPlace();
    void DrawPicture(Image& picture, Region& visible);
    void SendPicture(const Image& picture, const Region& visible);

    std::vector<std::unique_ptr<TControl>> Controls;
    WindowHandle WindowId = 0;
    // The model takes the place last reported, unless a newer one waits to be asked for.
    void FollowReported();

    TPoint OuterCorner;  // the model: where handlers have put the window, or where it is
    TPoint Reported;     // the outer corner the window system last reported (or created)
    std::optional<TPoint> ClientOrigin;  // the client area's corner as last reported
    FrameExtents Frame;
    bool MoveWanted = false;   // the model may differ from Reported and is not asked for yet
    bool MovePending = false;  // a move is out, awaiting its answer
    bool StaleBefore = false;  // configures older than the last move are stale
    uint32_t MoveSequence = 0;
    bool Shown = false;
    bool EverShown = false;
    // What CreateHandle centred a framed window on, until anything else moves it: a frame
    // said late centres it again (its outer size was not known).
    struct Centring {
        TPoint Pointer;
        std::vector<TRect> Monitors;
        TRect WorkArea;
    };
    std::optional<Centring> Centred;
    // The corner the show handler last placed by, from the first show until the user's
    // first press.
    std::optional<TPoint> ShowPlacedBy;
    std::vector<bool> Drawn;  // which client pixels are drawn; empty: all of them
};

}  // namespace ui
