// What the program sends to other clients through SendEvent: the server passes on all 32
// bytes of such an event as the program wrote them, so what lies past the event's own fields
// must be zeros, never what the program's memory held.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

// Listens to the root's substructure from its own connection, as a window manager does, and
// keeps the synthetic events that name one of the given windows, as the server sent them.
class SyntheticWatcher {
  public:
    explicit SyntheticWatcher(const std::string& display) {
        Conn = xcb_connect(display.c_str(), nullptr);
        Root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(Conn, Root, XCB_CW_EVENT_MASK, &events);
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }
    ~SyntheticWatcher() { xcb_disconnect(Conn); }
    SyntheticWatcher(const SyntheticWatcher&) = delete;
    SyntheticWatcher& operator=(const SyntheticWatcher&) = delete;

    // The synthetic UnmapNotify events seen so far that name one of the windows, their 32
    // bytes each, after a round trip.
    std::vector<std::array<uint8_t, 32>> Unmaps(const std::vector<xcb_window_t>& windows) {
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
        while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
            if (ev->response_type == (XCB_UNMAP_NOTIFY | 0x80)) {
                auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
                if (std::find(windows.begin(), windows.end(), u->window) != windows.end()) {
                    std::array<uint8_t, 32> bytes;
                    std::memcpy(bytes.data(), ev, 32);
                    Seen.push_back(bytes);
                }
            }
            std::free(ev);
        }
        return Seen;
    }

  private:
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    std::vector<std::array<uint8_t, 32>> Seen;
};

class SentEventTest : public ProgramOnX {};

// NOTE: UnmapNotify's fields end at byte 16 (from_configure and its padding).
TEST_F(SentEventTest, TheUnmapsThatWithdrawTheWindowsAreZeroPastTheirFields) {
    SyntheticWatcher watcher(desktop->Display());
    // The board's close query withdraws the rings, then the board.
    CloseBoardAndExpectStatus0();
    const auto unmaps = watcher.Unmaps({board, drag, fixed, mirror});
    ASSERT_GE(unmaps.size(), 3u) << "the windows were not withdrawn as ICCCM says";
    for (const auto& bytes : unmaps) {
        std::string junk;
        for (size_t i = 16; i < bytes.size(); ++i)
            if (bytes[i] != 0)
                junk += " byte " + std::to_string(i) + "=" + std::to_string(bytes[i]);
        EXPECT_EQ(junk, "");
    }
}

}  // namespace
}  // namespace xt
