// The X11 backend's own declarations, shared by its files: the atoms it speaks, what it
// keeps for each window, and the backend class. Each .cpp holds one topic: connection.cpp
// (connecting, atoms, errors, time), properties.cpp (window properties and hints),
// windows.cpp (creating, mapping, moving, pictures), events.cpp (input and event
// translation) and stacking.cpp (layers, raising, the active window).
#pragma once

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/backend.h"
#include "ui/session.h"
#include "ui/signals.h"
#include "ui/x11/awaited.h"
#include "ui/x11/frame_rate.h"
#include "ui/x11/kept_states.h"
#include "ui/x11/readers.h"
#include "ui/x11/sent_event.h"
#include "ui/x11/state_requests.h"
#include "ui/x11/wm_profile.h"

namespace ui::x11 {

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Atoms that xcb-ewmh does not intern for us: one list makes the names and the fields.
#define RINGS_X11_ATOMS(X)     \
    X(WM_PROTOCOLS)            \
    X(WM_DELETE_WINDOW)        \
    X(WM_TAKE_FOCUS)           \
    X(WM_STATE)                \
    X(WM_CHANGE_STATE)         \
    X(WM_CLIENT_LEADER)        \
    X(_MOTIF_WM_HINTS)         \
    X(_NET_WM_WINDOW_OPACITY)  \
    X(_NET_STARTUP_ID)         \
    X(_WIN_PROTOCOLS)          \
    X(_WIN_LAYER)              \
    X(_NET_STARTUP_INFO_BEGIN) \
    X(_NET_STARTUP_INFO)       \
    X(_RINGS_SYNC)             \
    X(_RINGS_TIMESTAMP)        \
    X(_XSETTINGS_SETTINGS)

struct Atoms {
#define RINGS_X11_ATOM_FIELD(name) xcb_atom_t name = XCB_NONE;
    RINGS_X11_ATOMS(RINGS_X11_ATOM_FIELD)
#undef RINGS_X11_ATOM_FIELD
};

constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;

class X11Backend : public Backend {
  public:
    X11Backend(xcb_connection_t* connection, int screen_number, std::string display_name,
               TerminationSignals& signals, SessionClient& session);
    ~X11Backend() override;

    std::vector<TRect> Monitors() override;
    TRect Desktop() override;
    void SetApplication(const ApplicationInfo& info) override;
    WindowHandle CreateWindow(const WindowParams& params) override;
    void DestroyWindow(WindowHandle window) override;
    FrameExtents Frame(WindowHandle window) override;
    void SetPicture(WindowHandle window, int32_t width, int32_t height, const PictureRows& rows,
                    const Region& visible) override;
    void Show(WindowHandle window) override;
    void Hide(WindowHandle window) override;
    void Iconify(WindowHandle window) override;
    uint32_t Move(WindowHandle window, TPoint outer) override;
    void SetStayOnTop(const std::vector<WindowHandle>& top_down, bool on) override;
    void Raise(const std::vector<WindowHandle>& top_down) override;
    void StackUnderActive(const std::vector<WindowHandle>& top_down, WindowHandle floor) override;
    std::vector<WindowHandle> Stacking() override;
    void Activate(WindowHandle window) override;
    void Bell() override { xcb_bell(Conn, 0); }
    void ReleasePointer() override { xcb_ungrab_pointer(Conn, XCB_CURRENT_TIME); }
    TPoint CursorPos() override;
    void AnswerSync(const Event& request) override;
    void SetEntryMinimized(bool minimized) override;
    void WaitEvents(std::vector<Event>& batch, size_t limit) override;
    void QueuedEvents(std::vector<Event>& batch) override;
    // The desktop's scale, as the environment, the XSETTINGS manager or the X resources
    // say it.
    ScaleChoice DesktopScale();
    std::optional<FrameExtents> NewFrame() override;
    void Flush() override {
        if (Ending)
            FlushWithin(kEndingWait);
        else
            xcb_flush(Conn);
    }
    std::chrono::nanoseconds FrameInterval(TPoint at) override;
    void KeepLayerOurselves(WindowHandle floor) override;
    void WakeAt(std::optional<Clock::time_point> deadline) override { Deadline = deadline; }

  private:
    // What we keep of each window of ours.
    struct Window {
        WindowParams Params;
        TPoint Outer;             // the outer corner last asked for; a shown window is mapped there
        FrameExtents Extents;     // the frame as the window manager last said it
        bool FrameAsked = false;  // _NET_REQUEST_FRAME_EXTENTS sent, answer not read yet
        bool Mapped = false;      // we asked for it to be shown
        bool Reparented = false;  // a window manager framed it: real configures are relative
        xcb_window_t TopLevel = 0;  // the root's child that holds it, standing for it there
        // The manager's frame that holds it: the top level, or a child of a virtual root the
        // manager keeps its frames in. Its place and size are the frame's.
        xcb_window_t Frame = 0;
        // The manager has said _NET_FRAME_EXTENTS since it last reparented the window: its
        // frame is what that says. Until then it is read from the window tree, again as the
        // frame changes.
        bool ExtentsSaid = false;
        xcb_window_t Canvas = 0;         // a framed window's child that shows its picture
        bool StayOnTop = false;          // what _NET_WM_STATE_ABOVE should say
        bool StateWritten = false;       // _NET_WM_STATE is on the window as we want it
        std::optional<TPoint> HintedAt;  // the place WM_NORMAL_HINTS last said
        bool Iconic = false;             // minimised with the program; a map restores it
        bool WmIconic = false;           // WM_STATE says iconic, whoever minimised it
        StateRequests StateAsked;        // what Iconify and Show asked of it, and its answers
        bool ActivateLater = false;      // activated while a minimise was out: once answered
        // The server mapped it since we first asked for its map: only then can the user have
        // minimised it (some managers write WM_STATE Iconic while they take a window on).
        bool ShownOnce = false;
        // Stay-on-top under a manager without that layer (i3): unmanaged, stacked by us.
        bool OverrideRedirect = false;
        // Handed to the manager as a transient of the framed window (RingsTransient).
        bool Transient = false;
        // The frame's answer did not come in time: the first frame said is a late one.
        bool FrameGuessed = false;
        bool Argb = false;        // 32-bit pixels with alpha, for a compositor to blend
        bool PixelAlpha = false;  // its picture carries the opacity (else it is opaque)
        // The window's own border, as the server last reported it: a manager that frames
        // nothing (cwm, bspwm) draws its border there. Part of the frame the layer is told.
        int32_t Border = 0;
    };

    // How long the way out waits on the server, for a write and for the last round trip.
    static constexpr std::chrono::milliseconds kEndingWait{2000};

    // The board, and any other window with a frame that takes input, has the focus when it
    // is shown; a ring never.
    static bool TakesFocusOnMap(const WindowParams& p) { return p.Enabled && p.Framed; }
    // A ring: frameless and stay-on-top, the kind a manager may mishandle and the program
    // then keeps another way (unmanaged, or as a transient of the board).
    static bool Floats(const WindowParams& p) { return p.StayOnTop && !p.Framed; }

    // connection.cpp
    void CheckConnection() const;
    void InternAtoms();
    void DetectWindowManager();
    // A window manager went away or another took over: the layer is told, the frames are
    // read again, and without a manager we keep the stay-on-top windows up ourselves.
    void WindowManagerChanged();
    void SelectRootEvents();
    // One line on stderr for an error the program caused, unless it is harmless.
    void ReportError(const xcb_generic_error_t* error);
    // A server time for requests that need one, from the last event that carried one.
    xcb_timestamp_t ServerTime();
    // Waits, at most a bounded time, for an event that match() accepts; other events are
    // kept for later. Used only before the event loop runs.
    bool WaitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                 std::chrono::milliseconds limit);
    // Every event the program sends to a client goes through here, whole and zero-padded.
    template <class E>
    void SendEvent(xcb_window_t destination, uint32_t event_mask, const E& event) {
        SendBytes(destination, event_mask, ToSentEvent(event));
    }
    void SendBytes(xcb_window_t destination, uint32_t event_mask, const SentEvent& event);
    // A client message to the root, as EWMH and ICCCM requests to the window manager go.
    void SendToRoot(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data);
    // A property of any type, at most length 32-bit items of it, for a reader to judge.
    Reply<xcb_get_property_reply_t> GetProperty(xcb_window_t id, xcb_atom_t property,
                                                uint32_t length);
    static PropertyValue ValueOf(const xcb_get_property_reply_t* r);
    ScreenSize Size() const { return {Screen->width_in_pixels, Screen->height_in_pixels}; }
    // Writes what is buffered once the server can take it, within the limit; false, with
    // nothing written, when it took nothing for so long (it is stopped or hung): from then
    // on nothing more is written, so that no write can block the program's end.
    bool FlushWithin(std::chrono::milliseconds limit);
    // Waits for the reply to a request, within the limit, and drops it; false when none came.
    bool AwaitReply(unsigned sequence, std::chrono::milliseconds limit);

    // properties.cpp
    // take_focus: the window offers WM_TAKE_FOCUS, as the task-bar entry does.
    void SetCommonProperties(xcb_window_t id, const std::string& title, bool take_focus = false);
    // Tells the launcher that started us that start-up is over.
    void EndStartupNotification();
    void SetSizeHints(xcb_window_t id, const WindowParams& params);
    void Undecorate(xcb_window_t id);
    void WriteWmState(xcb_window_t id, Window& w);
    // The _NET_WM_STATE atoms a window of ours (or the task-bar entry) should have now.
    std::vector<xcb_atom_t> WantedStates(xcb_window_t id);
    // Reads the states of a window the manager manages and asks it for whatever of those it
    // lacks or holds unwanted, and to take off an attention flag; mapped: the manager has just
    // mapped it.
    void KeepStates(xcb_window_t id, bool mapped);
    void ApplyShape(xcb_window_t id, const Window& w, const std::vector<xcb_rectangle_t>& shape);
    // The frame _NET_FRAME_EXTENTS says: none when it is not set, `junk` when it says what
    // no frame can be (the last frame believed, as a rule).
    FrameExtents ReadFrameExtents(xcb_window_t id, const FrameExtents& junk);
    // The frame the window has now; the layer is told when it differs from the last.
    void SetFrame(xcb_window_t id, Window& w, const FrameExtents& frame);
    // Tells the layer the window's frame: the manager's, and the window's own border.
    void TellFrame(xcb_window_t id, const Window& w, bool late);
    // WM_STATE's state, empty when the window has none.
    std::optional<uint32_t> ReadWmState(xcb_window_t id);

    // events.cpp
    // Turns one X event into neutral ones (Push), or into nothing.
    void OnSelectionOwner(const xcb_xfixes_selection_notify_event_t* s);
    void Translate(xcb_generic_event_t* ev);
    void OnButton(const xcb_button_press_event_t* b, bool press);
    void OnMotion(const xcb_motion_notify_event_t* m);
    void OnConfigure(const xcb_configure_notify_event_t* c, bool synthetic, uint32_t sequence);
    void OnReparent(const xcb_reparent_notify_event_t* r);
    // The frame the window tree shows around a reparented window: where the window sits in
    // its top-level frame, the frame's border included; and where its client area is.
    std::optional<std::pair<FrameExtents, TPoint>> TreeFrame(xcb_window_t id, const Window& w);
    // The frame window of one of ours moved or changed size.
    void OnFrameConfigure(const xcb_configure_notify_event_t* c, uint32_t sequence);
    // The manager framed a ring, or keeps one out of its layer: the rings are taken back
    // from it and shown unmanaged; why, said once.
    void TakeRingsUnmanaged(const char* why);
    // The manager stacks its windows over the rings we stack: they are handed to it as
    // transients of floor, the framed window, and mapped again in their order; said once.
    void HandRingsToManager(xcb_window_t floor);
    void CheckRingsInSight();
    bool SightChecked = false;  // at the board's first map
    // Where no property says a reparented window's frame: the tree says it, and its place.
    void FollowTree(xcb_window_t id, Window& w, uint32_t sequence);
    void OnMap(const xcb_map_notify_event_t* m);
    void OnDestroy(const xcb_destroy_notify_event_t* d);
    // A property changed: handed to its atom's handler, which looks at whose it is.
    void OnProperty(const xcb_property_notify_event_t* p);
    bool OnRoundTripWindow(const xcb_property_notify_event_t* p) const;
    void OnWmCheckProperty(const xcb_property_notify_event_t* p);
    void OnActiveProperty(const xcb_property_notify_event_t* p);
    void OnStackingProperty(const xcb_property_notify_event_t* p);
    void OnNetStateProperty(const xcb_property_notify_event_t* p);
    void OnWmStateProperty(const xcb_property_notify_event_t* p);
    void OnFrameProperty(const xcb_property_notify_event_t* p);
    void OnTimestampProperty(const xcb_property_notify_event_t* p);
    void OnClientMessage(const xcb_client_message_event_t* m);
    void OnFocus(const xcb_focus_in_event_t* f, bool in);
    // The window manager gave the task-bar entry the focus: the layer hands it on, once for
    // each time the entry gets it, however many ways the manager says so.
    void OnEntryFocused();
    // Someone restacked or mapped a window while no window manager keeps the layers.
    void OnRestackWithoutManager(xcb_window_t window);
    // What holds a window reparented into parent: its top level, and the manager's frame.
    void SetHolders(Window& w, xcb_window_t parent);
    void OnEntryState();
    bool EntryTabbedBehindBoard();
    void AskEntryState(uint32_t state);
    // ICCCM: WM_CHANGE_STATE to minimise; a map of an iconic window restores it.
    void AskState(xcb_window_t id, uint32_t state);
    // Minimises (WM_CHANGE_STATE) or restores (a map) a window of ours, as asked in turn.
    void AskWindowState(xcb_window_t id, Window& w, uint32_t state);
    void MapEntry();  // once
    // Started minimised: once the manager has handled the entry's map, it has taken it on
    // (said its state), or the program is shown, as nothing could restore it.
    void CheckEntryTakenOn();
    // A compositor took the screen or let it go: said at once, acted on once per batch.
    void OnCompositorOwner(const xcb_xfixes_selection_notify_event_t* s);
    void CompositorChanged();
    // Asks the frame a framed window will get, for the frame probe, before any window is mapped.
    void AskFrameForFramedWindows();
    // Whether the manager has said the frame probe's frame, waited for until the wait ends.
    bool AwaitProbe();
    // Whether the window's _NET_FRAME_EXTENTS changed within the limit.
    bool AwaitFrameSaid(xcb_window_t id, std::chrono::milliseconds limit);
    // WM_STATE of a window of ours: minimised or back.
    void OnWindowState(xcb_window_t id, Window& w);
    // The states of the windows in StatesChanged are kept (KeepStates), once each.
    void StatesSaid();
    // The oldest event received and not yet translated, or nullptr.
    xcb_generic_event_t* NextReceived();
    void Push(const Event& e) { (Out != nullptr ? *Out : Pending).push_back(e); }
    // Translates what was received, up to limit events in Out; Out is set.
    void TakeReceived(size_t limit);
    // A terminating signal or the session's end is pending: SessionEnd is pushed.
    bool TerminationAsked();

    // What Awaited says is due: the round trip sent, and what it gave up or knows done told
    // to the layer; returns how long the loop may sleep (-1: for ever).
    int RoundTrips();
    void SendRoundTrip();
    // Moves that get no configure, or waited too long for one, and whether every restack and
    // layer change asked for is done, or waited too long: the layer is told.
    void TellAnswers(const AwaitedAnswers::Answers& answers);
    // The server itself handles the window's moves: no manager redirects them.
    bool ServerMoves(const Window& w) const { return !Wm.Managed || w.OverrideRedirect; }
    // How the window is raised and stacked (none: as one of ours the manager has).
    RaiseRoute Route(const Window* w) const {
        return RouteOf(Wm, w != nullptr && w->OverrideRedirect, w != nullptr && w->Transient);
    }
    // Who says a line on stderr: the program, by its title (its own name until it has one).
    const char* Speaker() const {
        return App.Title.empty() ? program_invocation_short_name : App.Title.c_str();
    }
    // A window of ours is gone without our asking.
    void Lost(xcb_window_t id);

    // stacking.cpp
    void SetStayOnTopOne(xcb_window_t id, bool on);
    void RaiseOne(xcb_window_t id);
    void KeepAboveOnTop();
    void KeepUnderCover(const std::vector<xcb_window_t>& children);
    xcb_window_t ActiveToStackUnder();
    xcb_window_t TopLevelOf(xcb_window_t id);
    // The windows a manager keeps its frames in, beside the root.
    std::vector<xcb_window_t> VirtualRoots();
    // The window's ancestor (or itself) whose parent is the root or one of roots.
    xcb_window_t HolderOf(xcb_window_t id, const std::vector<xcb_window_t>& roots);
    void StackNextTo(xcb_window_t id, xcb_window_t sibling, uint8_t mode);
    void RaiseForeign(xcb_window_t id);
    void OursActiveAgain(xcb_window_t active);
    // The root's children, bottom up.
    std::vector<xcb_window_t> RootChildren();
    void UpdateActive();

    Window* Find(WindowHandle window) {
        auto it = Windows.find(window);
        return it == Windows.end() ? nullptr : &it->second;
    }
    bool IsOurs(xcb_window_t id) const { return Windows.count(id) != 0 || id == Entry; }

    xcb_connection_t* Conn;
    int Socket;  // the connection's, for as long as it lasts
    int ScreenNumber;
    xcb_screen_t* Screen = nullptr;
    std::string DisplayName;
    TerminationSignals& Signals;
    SessionClient& Session;
    xcb_ewmh_connection_t Ewmh{};
    Atoms Atom;
    uint8_t ShapeOpcode = 0;            // the SHAPE extension's major opcode, for naming errors
    WmProfile Wm;                       // what the manager that runs needs of us
    bool SeenMishandlingRings = false;  // see WmFacts
    bool SeenStackingOverUnmanaged = false;  // see WmFacts
    uint32_t EventSequence = 0;              // of the event being translated, in full
    xcb_window_t WmCheck = 0;                // the manager's check window; its end is the manager's
    xcb_atom_t WmSelection = XCB_NONE;       // WM_Sn: whoever owns it manages this screen
    uint8_t XfixesEvent = 0;                 // first event code of XFIXES, 0 without it
    xcb_atom_t CmSelection = XCB_NONE;       // _NET_WM_CM_Sn: whoever owns it composites the screen
    bool Compositing = false;                // someone owns it
    // Whether someone owns it, as the last owner change of the batch said; acted on at the
    // batch's end, however often it changed meanwhile.
    std::optional<bool> CompositorSaid;
    xcb_visualid_t ArgbVisual = 0;    // 32-bit true colour with alpha; 0 if there is none
    xcb_colormap_t ArgbColormap = 0;  // for it, made with the first window that uses it
    xcb_window_t Entry = 0;           // the task-bar entry
    bool EntryMapped = false;         // the entry is mapped once the windows are
    bool EntryHasFocus = false;       // the entry has the focus, and the layer was told
    bool EntryShownOnce = false;      // the server mapped it since then (see ShownOnce)
    bool EntryStateAwaited = false;   // started minimised: its state is looked for
    StateRequests EntryAsked;         // what SetEntryMinimized asked of the entry, and its answers
    xcb_window_t FrameProbe = 0;      // the frame probe: a framed window's looks, never mapped
    bool ProbeAnswered = false;       // ... and the manager has said it
    // One bounded wait for the frame probe's answer, however many ask for it.
    std::optional<std::chrono::steady_clock::time_point> ProbeWaitEnds;

    xcb_window_t RoundTripWindow = 0;  // unmapped; the answers to our round trips land on it
    AwaitedAnswers Awaited;            // moves, restacks and round trips not answered yet
    // Without a manager, another client restacked or mapped a window: whether it covers
    // our stay-on-top windows is looked at once, at the batch's end.
    bool AboveDirty = false;
    // Windows of ours whose _NET_WM_STATE changed in this batch: read once each at its end, so
    // that another client writing it as fast as it can costs a read a batch.
    std::set<xcb_window_t> StatesChanged;
    std::vector<uint32_t> IconProperty;  // every size, as _NET_WM_ICON takes them
    ApplicationInfo App;
    std::map<xcb_window_t, Window> Windows;
    // What each window of ours (and the entry) was asked to say in _NET_WM_STATE since its map.
    std::map<xcb_window_t, KeptStates> StatesKept;
    bool AttentionKeptSaid = false;  // the line that a flag is left was printed
    // Where translated events go: the caller's batch while it is being filled, else Pending,
    // whose events go first into the next batch.
    std::vector<Event>* Out = nullptr;
    std::vector<Event> Pending;
    std::deque<xcb_generic_event_t*> Stashed;  // received while waiting for something else
    xcb_timestamp_t LastTime = XCB_CURRENT_TIME;
    xcb_window_t ActiveWindow = 0;
    // A window of ours is the active one, as the manager last said (the layer keeps its own
    // view, which a new manager resets): which changes are told, and the cover kept.
    bool OursActive = true;
    bool OursSeenActive = false;  // a window of ours has been the active one
    bool CoverRaised = false;     // another program's window was raised since ours was active
    // Rings we stacked ourselves right under another program's active window (Cover), top
    // down: kept there while it is the active one.
    xcb_window_t Cover = 0;
    std::vector<xcb_window_t> UnderCover;
    // Whether the root's substructure is selected, once it has been decided.
    std::optional<bool> RootEvents;
    std::map<uint16_t, unsigned> ErrorCounts;  // by error code and major opcode
    // A terminating signal is ending the program: the server may be stopped, so every wait
    // on it from here is bounded.
    bool Ending = false;
    bool Stalled = false;  // while ending, the server took nothing for too long

    // _XSETTINGS_Sn: whoever owns it holds the desktop's settings, its scale among them.
    xcb_atom_t XSettingsSelection = XCB_NONE;

    // frames.cpp
    // The CRTCs and their modes' frames, as RandR says them now.
    std::vector<CrtcFrame> ReadCrtcFrames();
    // How long the wait may sleep (none: until an event comes): the round trips' timeout in
    // milliseconds (-1: none), or less to meet the layer's deadline; zero once it has come.
    std::optional<timespec> UntilDeadline(int round_trips) const;
    std::vector<CrtcFrame> CrtcFrames;
    bool CrtcFramesRead = false;                // read since the last button press
    std::optional<Clock::time_point> Deadline;  // the layer's, see WakeAt
};

}  // namespace ui::x11
