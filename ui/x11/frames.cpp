// The display's frames, which pace the moves of a drag: each CRTC's mode as RandR says it,
// read once a drag (at its press), and the layer's deadline for the loop's wait.
#include <time.h>

#include <algorithm>

#include "ui/pacing.h"
#include "ui/x11/backend_impl.h"

namespace ui::x11 {

// NOTE: RandR 1.2 puts modes on CRTCs; GetScreenResourcesCurrent (1.3) lists them without
// probing the outputs, which can take the server a long while.
std::vector<CrtcFrame> X11Backend::ReadCrtcFrames() {
    std::vector<CrtcFrame> frames;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(Conn, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return frames;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(Conn, xcb_randr_query_version(Conn, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 3)) return frames;
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(
        xcb_randr_get_screen_resources_current_reply(
            Conn, xcb_randr_get_screen_resources_current(Conn, Screen->root), nullptr));
    if (!res) return frames;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
    const int crtc_count = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
    const int mode_count = xcb_randr_get_screen_resources_current_modes_length(res.get());
    // One round trip for all of them.
    std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
    for (int i = 0; i < crtc_count; ++i)
        cookies.push_back(xcb_randr_get_crtc_info(Conn, crtcs[i], res->config_timestamp));
    for (const auto& cookie : cookies) {
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(
            xcb_randr_get_crtc_info_reply(Conn, cookie, nullptr));
        if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;
        const auto mode = std::find_if(modes, modes + mode_count,
                                       [&](const auto& m) { return m.id == crtc->mode; });
        if (mode == modes + mode_count) continue;
        frames.push_back(
            {{crtc->x, crtc->y, crtc->width, crtc->height},
             ModeFrameInterval(mode->dot_clock, mode->htotal, mode->vtotal, mode->mode_flags)
                 .value_or(kDefaultFrameInterval)});
    }
    return frames;
}

std::chrono::nanoseconds X11Backend::FrameInterval(TPoint at) {
    if (!CrtcFramesRead) {
        CrtcFrames = ReadCrtcFrames();
        CrtcFramesRead = true;
    }
    return FrameIntervalAt(at, CrtcFrames).value_or(kDefaultFrameInterval);
}

// NOTE: ppoll() takes nanoseconds: a deadline is met to the timer's slack, where poll()'s
// milliseconds would put a frame's move up to one late.
std::optional<timespec> X11Backend::UntilDeadline(int round_trips) const {
    std::optional<std::chrono::nanoseconds> sleep;
    if (round_trips >= 0) sleep = std::chrono::milliseconds(round_trips);
    if (Deadline) {
        const auto left = std::max(*Deadline - Clock::now(), Clock::duration::zero());
        sleep = sleep ? std::min<std::chrono::nanoseconds>(*sleep, left) : left;
    }
    if (!sleep) return std::nullopt;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(*sleep);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((*sleep - seconds).count())};
}

}  // namespace ui::x11
