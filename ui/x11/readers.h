// Readers of what other clients hand us: window properties, the RandR monitor list and
// client messages, turned into the program's own data or into nothing. Any client may write
// any of it, so each reader checks the type, the format and the length and takes only values
// that make sense. No XCB here (atoms and windows are plain numbers), so that the unit tests
// and the fuzzers drive the readers without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/backend.h"
#include "ui/scaled_backend.h"

namespace ui::x11 {

// A GetProperty reply's value as the server sent it: the property's type (0 when it is not
// set), its format (8, 16 or 32 bits an item) and its bytes, in the client's byte order.
struct PropertyValue {
    uint32_t Type = 0;
    uint8_t Format = 0;
    std::span<const uint8_t> Bytes;
};

// The screen's size in pixels, which bounds what a frame or a work area may be.
struct ScreenSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

// The 32-bit items of a property of that type and format 32, at most limit of them; empty
// for anything else. Atom lists (_NET_WM_STATE, _NET_SUPPORTED, _WIN_PROTOCOLS) and window
// lists (_NET_CLIENT_LIST_STACKING) read so.
std::vector<uint32_t> ReadList32(const PropertyValue& p, uint32_t type, size_t limit = 4096);

// One window (_NET_SUPPORTING_WM_CHECK, _NET_ACTIVE_WINDOW): type WINDOW, format 32, at
// least one item. May be 0 (none).
std::optional<uint32_t> ReadWindow(const PropertyValue& p, uint32_t window_type);

// _NET_FRAME_EXTENTS: CARDINAL/32, left, right, top and bottom, a frame no wider or taller
// than the screen.
std::optional<FrameExtents> ReadFrameExtents(const PropertyValue& p, uint32_t cardinal,
                                             ScreenSize screen);

// WM_STATE's state: type WM_STATE, format 32, state and icon; only withdrawn (0), normal
// (1) and iconic (3) are states.
std::optional<uint32_t> ReadWmState(const PropertyValue& p, uint32_t wm_state_type);

// The first desktop's work area of _NET_WORKAREA (CARDINAL/32, x, y, width, height): a
// rectangle of some size wholly on the screen.
std::optional<TRect> ReadWorkArea(const PropertyValue& p, uint32_t cardinal, ScreenSize screen);

// A RandR 1.5 GetMonitors reply, whole as it came (header included): the monitors of some
// size that touch the screen, the primary one first. Empty when the reply is malformed.
std::vector<TRect> ReadMonitors(std::span<const uint8_t> reply, ScreenSize screen);

// What a client message sent to a window of ours asks of us.
struct ClientRequest {
    // Activate: a task bar or pager asks for the entry to be activated (the user clicked
    // it); TakeFocus: the window manager gives the entry the focus.
    enum Kind { Nothing, Sync, Ping, Delete, Activate, TakeFocus };
    Kind What = Nothing;
    uint32_t AnswerTo = 0;  // Sync: the window the answer goes to
    uint32_t Token = 0;     // Sync: what the answer carries back
    uint32_t Source = 0;    // Activate: who asks (1 an application, 2 a pager or task bar)
    uint32_t Time = 0;      // Activate: the user's input that asked, 0 when none is said
};

// NOTE: task bars built on libwnck (xfce4-panel, mate-panel) and lxpanel activate a button's
// window with the click's time and a pager's source, and minimise it themselves where it is
// the active one; the entry never is (it hands the focus to the board), so their activation
// of the entry of the program in front is a click meant to minimise it. Scripts and switchers
// (wmctrl, xdotool, rofi) and tint2 send no time: theirs only activates.
bool IsTaskBarClick(const ClientRequest& request);

struct MessageAtoms {
    uint32_t Sync = 0;       // _RINGS_SYNC, only on the task-bar entry
    uint32_t Protocols = 0;  // WM_PROTOCOLS
    uint32_t Delete = 0;     // WM_DELETE_WINDOW
    uint32_t Ping = 0;       // _NET_WM_PING
    uint32_t TakeFocus = 0;  // WM_TAKE_FOCUS, only to the task-bar entry
    uint32_t Activate = 0;   // _NET_ACTIVE_WINDOW naming the task-bar entry
};

// A ClientMessage's type, format and 20 data bytes, sent to window (the task-bar entry when
// to_entry). A sync's answer goes to a window that is not ours (ours() says which are), else
// it is refused: answered to ourselves, each answer would be a new request.
ClientRequest ReadClientMessage(uint32_t type, uint8_t format, std::span<const uint8_t, 20> data,
                                bool to_entry, const MessageAtoms& atoms,
                                const std::function<bool(uint32_t)>& ours);

// Whether a synthetic ConfigureNotify's place for a window is one a window manager could
// give: within a screen's size beyond each edge (the mirror ring goes left of the screen by
// design; nothing of ours goes further).
bool PlausiblePlace(TPoint client, ScreenSize screen);

// The desktop's scale, and where it is read from, most telling first: RINGS_SCALE,
// GDK_SCALE, the XSETTINGS manager's Gdk/WindowScalingFactor, Xft.dpi.
constexpr int32_t kMaxScale = 8;
struct ScaleSources {
    std::optional<int32_t> RingsScale, GdkScale, WindowScalingFactor, XftDpi;
};

// A scale as an environment variable gives it: a whole number from 1 to kMaxScale, in
// decimal digits and nothing else; anything else is not a scale.
std::optional<int32_t> ReadScaleVariable(const char* value);

// An integer setting of the XSETTINGS manager's _XSETTINGS_SETTINGS property (that type,
// format 8): the byte order, serial and count, then each setting's type, name, serial and
// value. Nothing when the name is not there or the data stops or runs past its bytes.
std::optional<int32_t> ReadXSettingsInt(const PropertyValue& p, uint32_t settings_type,
                                        std::string_view name);

// Xft.dpi of the root's RESOURCE_MANAGER (STRING, format 8, "name:\tvalue" lines): whole dots
// per inch, a fraction dropped, from 1 to 96 x kMaxScale.
std::optional<int32_t> ReadXftDpi(const PropertyValue& p, uint32_t string_type);

// The scale and how it is taken: RINGS_SCALE is obeyed (the user asked for this program),
// the desktop's own (the others) lowered where the board would not fit at it.
struct ScaleChoice {
    int32_t Scale = 1;
    ScaleRule Rule = ScaleRule::Fitted;
    friend bool operator==(const ScaleChoice&, const ScaleChoice&) = default;
};

// The first of the sources that says a scale from 1 to kMaxScale; from the dpi, its whole
// multiples of 96, a fraction dropped (120, 144 and 168 dpi are 1, 192 to 287 are 2), as we
// draw at whole scales only and a window too large is worse than one too small; 1 when none
// says one.
ScaleChoice ChooseScale(const ScaleSources& sources);

}  // namespace ui::x11
