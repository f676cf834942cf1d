// Readers of other clients' data: nothing here trusts a length, a type or a value it was
// handed, and nothing reads past the bytes it was given.
#include "ui/x11/readers.h"

#include <algorithm>
#include <cstring>

namespace ui::x11 {

namespace {

uint32_t Item32(std::span<const uint8_t> bytes, size_t i) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + i * 4, 4);
    return v;
}

uint16_t Item16(std::span<const uint8_t> bytes, size_t at) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

// The number of 32-bit items, when the property is of that type and format 32.
size_t Count32(const PropertyValue& p, uint32_t type) {
    if (p.Type != type || type == 0 || p.Format != 32) return 0;
    return p.Bytes.size() / 4;
}

}  // namespace

std::vector<uint32_t> ReadList32(const PropertyValue& p, uint32_t type, size_t limit) {
    const size_t n = std::min(Count32(p, type), limit);
    std::vector<uint32_t> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = Item32(p.Bytes, i);
    return items;
}

std::optional<uint32_t> ReadWindow(const PropertyValue& p, uint32_t window_type) {
    if (Count32(p, window_type) < 1) return std::nullopt;
    return Item32(p.Bytes, 0);
}

std::optional<FrameExtents> ReadFrameExtents(const PropertyValue& p, uint32_t cardinal,
                                             ScreenSize screen) {
    if (Count32(p, cardinal) < 4) return std::nullopt;
    const uint64_t left = Item32(p.Bytes, 0), right = Item32(p.Bytes, 1), top = Item32(p.Bytes, 2),
                   bottom = Item32(p.Bytes, 3);
    if (screen.Width <= 0 || screen.Height <= 0 || left + right > uint64_t(screen.Width) ||
        top + bottom > uint64_t(screen.Height))
        return std::nullopt;
    return FrameExtents{static_cast<int32_t>(left), static_cast<int32_t>(right),
                        static_cast<int32_t>(top), static_cast<int32_t>(bottom)};
}

std::optional<uint32_t> ReadWmState(const PropertyValue& p, uint32_t wm_state_type) {
    if (Count32(p, wm_state_type) < 2) return std::nullopt;
    const uint32_t state = Item32(p.Bytes, 0);
    if (state != 0 && state != 1 && state != 3) return std::nullopt;
    return state;
}

std::optional<TRect> ReadWorkArea(const PropertyValue& p, uint32_t cardinal, ScreenSize screen) {
    if (Count32(p, cardinal) < 4) return std::nullopt;
    const uint64_t x = Item32(p.Bytes, 0), y = Item32(p.Bytes, 1), w = Item32(p.Bytes, 2),
                   h = Item32(p.Bytes, 3);
    if (w == 0 || h == 0 || x + w > uint64_t(std::max(screen.Width, 0)) ||
        y + h > uint64_t(std::max(screen.Height, 0)))
        return std::nullopt;
    return TRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                 static_cast<int32_t>(h)};
}

// NOTE: the reply is a 32-byte header (the monitor count at byte 12) and then, for each
// monitor, 24 bytes (primary at 4, its output count at 6, x, y, width, height at 8 to 15)
// followed by its outputs, 4 bytes each.
std::vector<TRect> ReadMonitors(std::span<const uint8_t> reply, ScreenSize screen) {
    constexpr size_t kHeader = 32, kMonitor = 24, kMost = 64;
    std::vector<TRect> monitors;
    if (reply.size() < kHeader) return monitors;
    const uint32_t count = Item32(reply, 3);
    size_t at = kHeader;
    for (uint32_t i = 0; i < count && monitors.size() < kMost; ++i) {
        if (reply.size() - at < kMonitor) return {};
        const bool primary = reply[at + 4] != 0;
        const size_t outputs = Item16(reply, at + 6);
        const TRect m{static_cast<int16_t>(Item16(reply, at + 8)),
                      static_cast<int16_t>(Item16(reply, at + 10)), Item16(reply, at + 12),
                      Item16(reply, at + 14)};
        if ((reply.size() - at - kMonitor) / 4 < outputs) return {};
        at += kMonitor + outputs * 4;
        const bool touches = m.Left < screen.Width && m.Top < screen.Height &&
                             m.Left + m.Width > 0 && m.Top + m.Height > 0;
        if (m.Width <= 0 || m.Height <= 0 || !touches) continue;
        // The primary monitor first: it takes a window when the pointer is on none.
        if (primary)
            monitors.insert(monitors.begin(), m);
        else
            monitors.push_back(m);
    }
    return monitors;
}

ClientRequest ReadClientMessage(uint32_t type, uint8_t format, std::span<const uint8_t, 20> data,
                                bool to_entry, const MessageAtoms& atoms,
                                const std::function<bool(uint32_t)>& ours) {
    ClientRequest r;
    if (format != 32 || type == 0) return r;
    const uint32_t first = Item32(data, 0);
    if (type == atoms.Sync) {
        // NOTE: windows 0 and 1 are not windows to SendEvent: they mean the one under the
        // pointer and the one with the focus, either of which may be ours.
        if (!to_entry || first <= 1 || ours(first)) return r;
        r.What = ClientRequest::Sync;
        r.AnswerTo = first;
        r.Token = Item32(data, 1);
    } else if (type == atoms.Protocols && first != 0) {
        if (first == atoms.Ping) r.What = ClientRequest::Ping;
        if (first == atoms.Delete) r.What = ClientRequest::Delete;
    }
    return r;
}

bool PlausiblePlace(TPoint client, ScreenSize screen) {
    return client.X >= -screen.Width && client.X <= 2 * screen.Width &&
           client.Y >= -screen.Height && client.Y <= 2 * screen.Height;
}

}  // namespace ui::x11
