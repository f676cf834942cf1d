// Our windows' life: creating them, their frame, their picture and shape, showing, hiding
// and minimising them, and moving them. Geometry is reported, not kept: where a window ends
// up comes back as events, and the layer decides what they mean.
#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "ui/render.h"
#include "ui/x11/backend_impl.h"

namespace ui::x11 {

WindowHandle X11Backend::CreateWindow(const WindowParams& params) {
    const xcb_window_t id = xcb_generate_id(Conn);
    Window& w = Windows[id];
    w.Params = params;
    w.StayOnTop = params.StayOnTop;

    w.OverrideRedirect = Wm.RingsUnmanaged && Floats(params);
    uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    if (params.Enabled) events |= XCB_EVENT_MASK_POINTER_MOTION;
    // A translucent window under a compositor carries its opacity in its pixels. The visual
    // is the window's for life: one made without a compositor stays opaque pixels with the
    // opacity hint, which a compositor started later may apply.
    w.Argb = Compositing && ArgbVisual != 0 && params.Opacity != 255 && Wm.BlendByPixels;
    xcb_create_window_value_list_t values{};
    values.background_pixel = params.Background;
    values.override_redirect = w.OverrideRedirect ? 1u : 0u;
    values.event_mask = events;
    uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    if (w.Argb) {
        if (ArgbColormap == 0) {
            ArgbColormap = xcb_generate_id(Conn);
            xcb_create_colormap(Conn, XCB_COLORMAP_ALLOC_NONE, ArgbColormap, Screen->root,
                                ArgbVisual);
        }
        // NOTE: a window whose depth differs from its parent's needs its own border pixel
        // and colormap, or CreateWindow fails with BadMatch. Until its picture comes it
        // shows nothing.
        values.background_pixel = 0;
        values.border_pixel = 0;
        values.colormap = ArgbColormap;
        mask |= XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP;
    }
    xcb_create_window_aux(Conn, w.Argb ? 32 : XCB_COPY_FROM_PARENT, id, Screen->root, 0, 0,
                          std::max(params.ClientWidth, 1), std::max(params.ClientHeight, 1), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, w.Argb ? ArgbVisual : Screen->root_visual,
                          mask, &values);
    SetCommonProperties(id, params.Title);

    // A disabled window never takes the focus.
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, params.Enabled ? 1 : 0);
    xcb_icccm_wm_hints_set_normal(&hints);
    if (Entry != 0) xcb_icccm_wm_hints_set_window_group(&hints, Entry);
    xcb_icccm_set_wm_hints(Conn, id, &hints);
    SetSizeHints(id, params);
    if (!params.Framed) Undecorate(id);
    // The opacity is said once: by the pixels of a window that has alpha, with no hint (an
    // absent hint is opaque), so that a compositor that applies both does not blend twice;
    // by the hint alone on any other.
    if (params.Opacity != 255 && !w.Argb) {
        const uint32_t opacity = params.Opacity * 0x01010101u;
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, id, Atom._NET_WM_WINDOW_OPACITY,
                            XCB_ATOM_CARDINAL, 32, 1, &opacity);
    }
    WriteWmState(id, w);
    // Focus-stealing prevention lets a new window have the focus when it comes from input
    // no older than the user's last; a time of 0 asks for no focus on map at all, which is
    // what the rings want (metacity and xfwm4 gave the drag ring the focus meant for the board).
    // Nothing changes it later, so it is said once.
    if (!TakesFocusOnMap(params)) xcb_ewmh_set_wm_user_time(&Ewmh, id, 0);

    // The window manager works out the frame while the program draws the window. While the
    // frame probe's answer is awaited, the window is not asked for its own: a manager answers by
    // taking on a window for show, and that would delay the windows mapped before this one.
    // Its own frame comes with its map, as a frame change should it differ.
    if (params.Framed && Wm.AnswersFrameRequest) {
        if (FrameProbe == 0) xcb_ewmh_request_frame_extents(&Ewmh, ScreenNumber, id);
        w.FrameAsked = true;
    }
    xcb_flush(Conn);
    return id;
}

// NOTE: a window manager answers _NET_REQUEST_FRAME_EXTENTS in turn with the windows it is
// taking on. Asked before any of ours is mapped, for the frame probe (a window with a framed
// window's looks), the answer is in when the board is made, not after the rings mapped before
// it are managed.
void X11Backend::AskFrameForFramedWindows() {
    if (!Wm.AnswersFrameRequest) return;
    FrameProbe = xcb_generate_id(Conn);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, FrameProbe, Screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    xcb_atom_t normal = Ewmh._NET_WM_WINDOW_TYPE_NORMAL;
    xcb_ewmh_set_wm_window_type(&Ewmh, FrameProbe, 1, &normal);
    xcb_ewmh_request_frame_extents(&Ewmh, ScreenNumber, FrameProbe);
    xcb_flush(Conn);
}

bool X11Backend::AwaitProbe() {
    if (ProbeAnswered || FrameProbe == 0) return ProbeAnswered;
    const auto now = std::chrono::steady_clock::now();
    if (!ProbeWaitEnds) ProbeWaitEnds = now + std::chrono::milliseconds(1000);
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*ProbeWaitEnds - now),
                 std::chrono::milliseconds(0));
    ProbeAnswered = AwaitFrameSaid(FrameProbe, left);
    return ProbeAnswered;
}

bool X11Backend::AwaitFrameSaid(xcb_window_t id, std::chrono::milliseconds limit) {
    return WaitFor(
        [&](const xcb_generic_event_t* ev) {
            if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            return p->window == id && p->atom == Ewmh._NET_FRAME_EXTENTS;
        },
        limit);
}

// The frame probe's frame, which the first framed window takes too: asked before the scale is
// settled, it is the one answer awaited, not one for each.
std::optional<FrameExtents> X11Backend::NewFrame() {
    if (!Wm.Managed) return FrameExtents{};
    if (FrameProbe == 0 || !AwaitProbe()) return std::nullopt;
    return ReadFrameExtents(FrameProbe, {});
}

void X11Backend::DestroyWindow(WindowHandle window) {
    StatesKept.erase(window);
    Awaited.Forget(window);
    if (Windows.erase(window) == 0) return;
    xcb_destroy_window(Conn, window);
}

// NOTE: the frame's size is only known once the window manager has said it; for a window
// not yet mapped it was asked for with _NET_REQUEST_FRAME_EXTENTS, and the answer is waited
// for a bounded time.
FrameExtents X11Backend::Frame(WindowHandle window) {
    Window* w = Find(window);
    if (w == nullptr || !w->Params.Framed || !Wm.Managed) return {};
    if (w->FrameAsked) {
        w->FrameAsked = false;
        // The frame probe's answer is in first; the window's own follows its map, as a frame
        // change should it differ.
        const xcb_window_t asked = FrameProbe != 0 ? FrameProbe : window;
        const bool answered = asked == FrameProbe
                                  ? AwaitProbe()
                                  : AwaitFrameSaid(window, std::chrono::milliseconds(1000));
        w->Extents = ReadFrameExtents(asked, {});
        // The window's own frame, said after its map, is the answer then.
        w->FrameGuessed = !answered && w->Extents == FrameExtents{};
        if (asked == FrameProbe) {
            xcb_destroy_window(Conn, FrameProbe);
            FrameProbe = 0;
        }
        return w->Extents;
    }
    w->Extents = ReadFrameExtents(window, w->Extents);
    return w->Extents;
}

void X11Backend::SetPicture(WindowHandle window, int32_t width, int32_t height,
                            const PictureRows& rows, const Region& visible) {
    Window* w = Find(window);
    if (w == nullptr) return;
    w->PixelAlpha = w->Argb && Compositing;
    // The picture becomes the window's background, so the server repaints it unasked.
    const uint8_t depth = w->Argb ? 32 : Screen->root_depth;
    const xcb_pixmap_t pixmap = xcb_generate_id(Conn);
    xcb_create_pixmap(Conn, depth, pixmap, window, std::max(width, 1), std::max(height, 1));
    const xcb_gcontext_t gc = xcb_generate_id(Conn);
    xcb_create_gc(Conn, gc, pixmap, 0, nullptr);
    // Drawn and sent in bands that fit one request of the core protocol's size, so that the
    // picture never exists whole here. NOTE: xcb has written or copied a request's data when
    // xcb_put_image returns, so the band can be drawn over at once.
    const uint32_t max_bytes =
        std::min<uint32_t>(xcb_get_maximum_request_length(Conn), 65535) * 4 - 64;
    const int32_t row_bytes = width * 4;
    const int32_t rows_per_band = std::clamp<int32_t>(
        static_cast<int32_t>(max_bytes / std::max(row_bytes, 1)), 1, std::max(height, 1));
    std::vector<uint32_t, PixelAllocator<uint32_t>> band(static_cast<size_t>(width) *
                                                         rows_per_band);
    for (int32_t y = 0; y < height; y += rows_per_band) {
        const int32_t n = std::min(rows_per_band, height - y);
        const uint32_t* drawn = rows(y, n, band.data());
        if (w->Argb) {
            // NOTE: without a compositor the server shows a 32-bit window's colour bits as
            // they are, so the pixels then go opaque, unscaled.
            PremultiplyRows(drawn, band.data(), width, y, n, visible,
                            w->PixelAlpha ? w->Params.Opacity : 255);
            drawn = band.data();
        }
        xcb_put_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, n, 0, y, 0, depth,
                      row_bytes * n, reinterpret_cast<const uint8_t*>(drawn));
    }
    xcb_free_gc(Conn, gc);
    // NOTE: X tiles a background pixmap over the whole window. A framed window may be made
    // larger than its picture (maximised, or sized by a tiling manager), so its picture is
    // the background of a child of exactly the picture's size, and the window's own colour
    // shows around it; the child selects no input, so the pointer's events go to the window.
    xcb_window_t painted = window;
    if (w->Params.Framed) {
        if (w->Canvas == 0) {
            w->Canvas = xcb_generate_id(Conn);
            xcb_create_window(Conn, XCB_COPY_FROM_PARENT, w->Canvas, window, 0, 0,
                              std::max(width, 1), std::max(height, 1), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual, 0, nullptr);
            xcb_map_window(Conn, w->Canvas);
        }
        painted = w->Canvas;
    }
    xcb_change_window_attributes(Conn, painted, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_free_pixmap(Conn, pixmap);
    xcb_clear_area(Conn, 0, painted, 0, 0, 0, 0);

    const bool whole = visible.Rects.size() == 1 && visible.Rects[0] == TRect{0, 0, width, height};
    if (!whole) {
        std::vector<xcb_rectangle_t> shape;
        shape.reserve(visible.Rects.size());
        for (const TRect& r : visible.Rects)
            shape.push_back({static_cast<int16_t>(r.Left), static_cast<int16_t>(r.Top),
                             static_cast<uint16_t>(r.Width), static_cast<uint16_t>(r.Height)});
        ApplyShape(window, *w, shape);
    }
}

// NOTE: the owner of _NET_WM_CM_Sn composites the screen; it is None once the compositor
// let go of it or is gone.
// Another client may change it as fast as it likes: only the owner that stands at the
// batch's end counts (CompositorChanged).
void X11Backend::OnCompositorOwner(const xcb_xfixes_selection_notify_event_t* s) {
    if (s->selection != CmSelection) return;
    CompositorSaid =
        s->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && s->owner != XCB_NONE;
}

void X11Backend::CompositorChanged() {
    const bool now = *CompositorSaid;
    CompositorSaid.reset();
    if (now == Compositing) return;
    Compositing = now;
    // A window with alpha shows its pixels' colours as they are without a compositor, and
    // blends them with one: its picture is asked for again, in the form that fits.
    for (const auto& [id, w] : Windows) {
        if (!w.Argb || w.PixelAlpha == now) continue;
        Event e;
        e.Type = EventType::PictureWanted;
        e.Window = id;
        Push(e);
    }
}

void X11Backend::Show(WindowHandle window) {
    Window* w = Find(window);
    if (w == nullptr || w->Mapped) return;
    w->Mapped = true;
    if (w->Iconic) {
        // Mapping an iconified window gives it back its frame and state; its place is asked
        // for again, since a window manager may place it anew.
        w->Iconic = false;
        // Not before the manager has done a minimise still out: that would win.
        if (const auto ask = w->StateAsked.Want(kNormalState)) AskWindowState(window, *w, *ask);
        return;
    }
    // Each property written wakes the window manager, the compositor and every pager: what
    // is already on the window as it should be is not written again.
    if (!w->StateWritten) WriteWmState(window, *w);
    if (w->HintedAt != w->Outer) SetSizeHints(window, w->Params);
    if (TakesFocusOnMap(w->Params)) xcb_ewmh_set_wm_user_time(&Ewmh, window, ServerTime());
    w->ShownOnce = false;
    xcb_map_window(Conn, window);
    // The board shown is the program started.
    if (w->Params.Enabled && w->Params.Framed) EndStartupNotification();
    // Mapped at once, so that the window manager takes it on while we go on.
    xcb_flush(Conn);
}

void X11Backend::MapEntry() {
    if (EntryMapped || Entry == 0) return;
    EntryMapped = true;
    xcb_map_window(Conn, Entry);
    if (!App.StartMinimized) return;
    // Started minimised, the entry is all there is to show of the start.
    EndStartupNotification();
    // Without a window manager nobody keeps the entry minimised, nor could restore it.
    if (!Wm.Managed) {
        Event e;
        e.Type = EventType::AppRestore;
        Push(e);
        return;
    }
    // Nor with one that does not take the entry on (it says no state of it once it has
    // handled the map): that is known by a round trip through the manager, as a restack's
    // end is, or after the longest wait where it answers none (fvwm3 takes the entry on
    // after a round trip through the server alone has come back).
    EntryStateAwaited = true;
    Awaited.RestackAsked();
    Awaited.RestackByManager();
}

void X11Backend::CheckEntryTakenOn() {
    if (!std::exchange(EntryStateAwaited, false) || Entry == 0 || ReadWmState(Entry)) return;
    std::fprintf(stderr,
                 "%s: the window manager did not take the minimised task-bar entry on; "
                 "showing the program, which nothing could restore\n",
                 Speaker());
    Event e;
    e.Type = EventType::AppRestore;
    Push(e);
}

void X11Backend::Hide(WindowHandle window) {
    Window* w = Find(window);
    if (w == nullptr || !w->Mapped) return;
    w->Mapped = false;
    // Withdrawn, the window loses its state to the window manager.
    w->StateWritten = false;
    xcb_unmap_window(Conn, window);
    // ICCCM: a synthetic UnmapNotify to the root withdraws the window for good.
    xcb_unmap_notify_event_t ev{};
    ev.response_type = XCB_UNMAP_NOTIFY;
    ev.event = Screen->root;
    ev.window = window;
    SendEvent(Screen->root,
              XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, ev);
}

void X11Backend::SetEntryMinimized(bool minimized) {
    if (Entry == 0 || !Wm.Managed) return;
    if (const auto ask = EntryAsked.Want(minimized ? kIconicState : kNormalState))
        AskEntryState(*ask);
    SelectRootEvents();
}

// ICCCM: mapping an iconic window makes it normal again; a map of a window the manager has
// not made iconic yet does nothing.
void X11Backend::AskEntryState(uint32_t state) {
    AskState(Entry, state);
}

void X11Backend::AskState(xcb_window_t id, uint32_t state) {
    if (state == kIconicState)
        SendToRoot(id, Atom.WM_CHANGE_STATE, {kIconicState});
    else
        xcb_map_window(Conn, id);
}

// ICCCM: a client asks for iconic state with WM_CHANGE_STATE to the root; without a window
// manager, unmapping is all there is. Where the manager minimises no window that takes no
// input, such a window is withdrawn while the program is minimised, and mapped again with it.
void X11Backend::Iconify(WindowHandle window) {
    Window* w = Find(window);
    if (w == nullptr || !w->Mapped) return;
    if (Wm.WithdrawToMinimizeInputless && !w->Params.Enabled && !w->OverrideRedirect)
        return Hide(window);
    w->Mapped = false;
    w->ActivateLater = false;
    if (!Wm.Managed || w->OverrideRedirect) {
        xcb_unmap_window(Conn, window);
        return;
    }
    w->Iconic = true;
    if (const auto ask = w->StateAsked.Want(kIconicState)) AskWindowState(window, *w, *ask);
}

// ICCCM: mapping an iconic window makes it normal again; its place is asked for again, since
// a window manager may place it anew.
void X11Backend::AskWindowState(xcb_window_t id, Window& w, uint32_t state) {
    AskState(id, state);
    if (state != kIconicState) Move(id, w.Outer);
}

// The corner asked for is the outer one: with north-west gravity the window manager puts
// its frame there.
uint32_t X11Backend::Move(WindowHandle window, TPoint outer) {
    Window* w = Find(window);
    if (w == nullptr) return 0;
    w->Outer = outer;
    const int32_t xy[] = {outer.X, outer.Y};
    const uint32_t sequence =
        xcb_configure_window(Conn, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy).sequence;
    Awaited.MoveSent(window, sequence, !ServerMoves(*w));
    return sequence;
}

TPoint X11Backend::CursorPos() {
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(Conn, xcb_query_pointer(Conn, Screen->root), nullptr));
    CheckConnection();
    return r ? TPoint{r->root_x, r->root_y} : TPoint{};
}

// The sync protocol of the tests: everything the program was sent before the request has
// been handled and every move it made has been answered.
void X11Backend::AnswerSync(const Event& request) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = request.Token[0];
    ev.type = Atom._RINGS_SYNC;
    ev.data.data32[0] = request.Token[0];
    ev.data.data32[1] = request.Token[1];
    SendEvent(request.Token[0], XCB_EVENT_MASK_NO_EVENT, ev);
}

// Each way is tried once under a manager, in this order: the rings managed in its layer,
// unmanaged and stacked by us, and, if it never had them, handed to it as transients of the
// board.
void X11Backend::KeepLayerOurselves(WindowHandle floor) {
    Awaited.RestackAsked();
    if (!Wm.Managed) return;
    if (Wm.RingsTransient) {
        std::fprintf(stderr,
                     "%s: the window manager keeps the rings under the board, however they "
                     "are shown\n",
                     Speaker());
        return;
    }
    // Rings taken from the manager would be mishandled again as its transients.
    if (SeenMishandlingRings) {
        std::fprintf(stderr,
                     "%s: the window manager stacks its windows over the rings it mishandled: "
                     "they may stay under the board\n",
                     Speaker());
        return;
    }
    if (Wm.RingsUnmanaged) return HandRingsToManager(floor);
    TakeRingsUnmanaged(
        "keeps the rings under the board, out of the stay-on-top layer they ask for");
}

// NOTE: a managed window cannot become unmanaged in place: it is withdrawn (ICCCM), and
// mapped again override-redirect once the manager has let it go, or a second has passed.
void X11Backend::TakeRingsUnmanaged(const char* why) {
    if (!Wm.Managed || Wm.RingsUnmanaged || SeenMishandlingRings) return;
    SeenMishandlingRings = true;
    // Unmanaged, they were under its windows: left to it.
    if (Wm.RingsTransient) {
        std::fprintf(stderr, "%s: the window manager %s: they are left so\n", Speaker(), why);
        return;
    }
    DetectWindowManager();
    std::fprintf(stderr, "%s: the window manager %s: they are shown unmanaged\n", Speaker(), why);
    std::vector<xcb_window_t> rings, shown;
    // A ring whose map the manager has still to do is withdrawn once it has: a manager
    // ignores the withdrawal of a window it has not mapped yet (fvwm3), and would frame it.
    std::set<xcb_window_t> unmapped, held;  // held: not let go of yet
    for (auto& [id, w] : Windows) {
        if (!Floats(w.Params) || w.OverrideRedirect) continue;
        rings.push_back(id);
        w.OverrideRedirect = true;
        Awaited.Rerouted(id, false);
        if (!w.Mapped) continue;
        shown.push_back(id);
        held.insert(id);
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, id), nullptr));
        if (a && a->map_state == XCB_MAP_STATE_UNMAPPED)
            unmapped.insert(id);
        else
            Hide(id);
    }
    // ICCCM: let go of once the manager has put it back on the root from its frame, or says
    // it withdrawn (WM_STATE Withdrawn, or none). One second for them all, not each: the
    // event loop waits meanwhile.
    const auto withdrawn = [&](xcb_window_t id) {
        const std::vector<uint32_t> state =
            ReadList32(ValueOf(GetProperty(id, Atom.WM_STATE, 1).get()), Atom.WM_STATE);
        return state.empty() || state[0] == 0;
    };
    if (!held.empty())
        WaitFor(
            [&](const xcb_generic_event_t* ev) {
                const uint8_t type = ev->response_type & 0x7F;
                if (type == XCB_MAP_NOTIFY) {
                    auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
                    if (m->event == m->window && unmapped.erase(m->window) != 0) {
                        Hide(m->window);
                        xcb_flush(Conn);
                    }
                } else if (type == XCB_REPARENT_NOTIFY) {
                    auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
                    if (r->window == r->event && r->parent == Screen->root &&
                        unmapped.count(r->window) == 0)
                        held.erase(r->window);
                } else if (type == XCB_PROPERTY_NOTIFY) {
                    auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                    if (p->atom == Atom.WM_STATE && held.count(p->window) != 0 &&
                        unmapped.count(p->window) == 0 && withdrawn(p->window))
                        held.erase(p->window);
                }
                return held.empty();
            },
            std::chrono::milliseconds(1000));
    for (xcb_window_t id : unmapped) Hide(id);  // never mapped in time: withdrawn all the same
    // A manager too busy to let one go in time (fvwm3, on a loaded machine) would keep it in
    // its frame, where our places are the frame's: it is taken out of it.
    for (xcb_window_t id : shown) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, id), nullptr));
        if (!tree || tree->parent == Screen->root) continue;
        const Window& w = Windows.at(id);
        xcb_reparent_window(Conn, id, Screen->root, static_cast<int16_t>(w.Outer.X),
                            static_cast<int16_t>(w.Outer.Y));
    }
    for (xcb_window_t id : rings) {
        Window& w = Windows.at(id);
        w.Reparented = false;
        w.TopLevel = 0;
        w.Frame = 0;
        w.Extents = {};
        // The frame the manager said it had is gone with it.
        xcb_delete_property(Conn, id, Ewmh._NET_FRAME_EXTENTS);
        const uint32_t on = 1;
        xcb_change_window_attributes(Conn, id, XCB_CW_OVERRIDE_REDIRECT, &on);
        if (std::find(shown.begin(), shown.end(), id) == shown.end()) continue;
        const int32_t xy[] = {w.Outer.X, w.Outer.Y};
        xcb_configure_window(Conn, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        w.Mapped = true;
        xcb_map_window(Conn, id);
    }
    // The places and the order are asked for again, now of the server itself.
    Event e;
    e.Type = EventType::WindowManagerChanged;
    Push(e);
    KeepAboveOnTop();
}

// NOTE: an unmanaged window is unmapped at once; mapped again managed, the manager takes it
// on as any new window, and stacks it over the framed window it is a transient of, each new
// one over those before it: they are mapped again from the lowest up.
void X11Backend::HandRingsToManager(xcb_window_t floor) {
    const Window* board = Find(floor);
    if (!Wm.Managed || Wm.RingsTransient || board == nullptr || !board->Params.Framed) return;
    SeenStackingOverUnmanaged = true;
    DetectWindowManager();
    // Answered once the manager has taken them on, as it takes requests in turn.
    Awaited.RestackByManager();
    std::fprintf(stderr,
                 "%s: the window manager stacks its windows over the rings it does not manage: "
                 "they are handed to it, to keep over the board\n",
                 Speaker());
    // The hidden ones first, then the shown from the lowest up.
    std::vector<xcb_window_t> bottom_up;
    for (const auto& [id, w] : Windows)
        if (w.OverrideRedirect && Floats(w.Params) && !w.Mapped) bottom_up.push_back(id);
    const std::vector<WindowHandle> top_down = Stacking();
    for (auto it = top_down.rbegin(); it != top_down.rend(); ++it)
        if (const Window* w = Find(*it); w->OverrideRedirect && Floats(w->Params))
            bottom_up.push_back(*it);
    for (xcb_window_t id : bottom_up) {
        Window& w = Windows.at(id);
        const bool shown = w.Mapped;
        if (shown) xcb_unmap_window(Conn, id);
        w.Mapped = false;
        w.OverrideRedirect = false;
        w.Transient = true;
        w.TopLevel = w.Frame = 0;
        Awaited.Rerouted(id, true);
        const uint32_t off = 0;
        xcb_change_window_attributes(Conn, id, XCB_CW_OVERRIDE_REDIRECT, &off);
        xcb_icccm_set_wm_transient_for(Conn, id, floor);
        w.HintedAt.reset();  // where it is, for the manager to take it on there
        if (shown) Show(id);
    }
    // The places and the order are asked for again, now of the manager.
    Event e;
    e.Type = EventType::WindowManagerChanged;
    Push(e);
}

}  // namespace ui::x11
