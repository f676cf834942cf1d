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
        if (first == atoms.TakeFocus && to_entry) r.What = ClientRequest::TakeFocus;
    } else if (type == atoms.Activate && to_entry) {
        r.What = ClientRequest::Activate;
        r.Source = first;
        r.Time = Item32(data, 1);
    }
    return r;
}

bool IsTaskBarClick(const ClientRequest& request) {
    return request.What == ClientRequest::Activate && request.Source == 2 && request.Time != 0;
}

std::optional<int32_t> ReadScaleVariable(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    int32_t n = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        n = n * 10 + (*c - '0');
        if (n > kMaxScale) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    return n;
}

// NOTE: the settings are a 12-byte header (byte order at 0: 0 least significant byte first,
// 1 most; the count at 8) and then, for each, its type at 0 (0 integer, 1 string, 2
// colour), its name's length at 2, the name padded to 4 bytes, a 4-byte serial, and the
// value: 4 bytes, a 4-byte length and the string padded to 4, or 8 bytes.
std::optional<int32_t> ReadXSettingsInt(const PropertyValue& p, uint32_t settings_type,
                                        std::string_view name) {
    if (p.Type != settings_type || settings_type == 0 || p.Format != 8) return std::nullopt;
    const std::span<const uint8_t> b = p.Bytes;
    if (b.size() < 12 || b[0] > 1) return std::nullopt;
    const bool msb = b[0] == 1;
    auto card = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * (msb ? n - 1 - i : i));
        return v;
    };
    auto pad = [](size_t n) { return (n + 3) & ~size_t{3}; };
    const uint32_t count = card(8, 4);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (b.size() - at < 4) return std::nullopt;
        const uint8_t type = b[at];
        const size_t name_length = card(at + 2, 2);
        at += 4;
        if ((b.size() - at) < pad(name_length) + 4) return std::nullopt;
        const std::string_view setting(reinterpret_cast<const char*>(b.data() + at), name_length);
        at += pad(name_length) + 4;
        size_t value_length = 0;
        if (type == 0) {
            value_length = 4;
        } else if (type == 1) {
            if (b.size() - at < 4) return std::nullopt;
            value_length = 4 + pad(card(at, 4));
        } else if (type == 2) {
            value_length = 8;
        } else {
            return std::nullopt;
        }
        if (b.size() - at < value_length) return std::nullopt;
        if (type == 0 && setting == name) return static_cast<int32_t>(card(at, 4));
        at += value_length;
    }
    return std::nullopt;
}

std::optional<int32_t> ReadXftDpi(const PropertyValue& p, uint32_t string_type) {
    if (p.Type != string_type || string_type == 0 || p.Format != 8) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(p.Bytes.data()), p.Bytes.size());
    auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
            v.remove_suffix(1);
        return v;
    };
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string_view value = trim(line.substr(colon + 1));
        int32_t dpi = 0;
        size_t i = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            dpi = dpi * 10 + (value[i] - '0');
            if (dpi > 96 * kMaxScale) return std::nullopt;
        }
        if (i == 0) return std::nullopt;
        // A fraction is dropped; anything else after the number makes it no number.
        if (i < value.size() && value[i] == '.')
            for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9';) ++i;
        if (i != value.size() || dpi < 1) return std::nullopt;
        return dpi;
    }
    return std::nullopt;
}

ScaleChoice ChooseScale(const ScaleSources& sources) {
    auto said = [](const std::optional<int32_t>& s) { return s && *s >= 1 && *s <= kMaxScale; };
    if (said(sources.RingsScale)) return {*sources.RingsScale, ScaleRule::Obeyed};
    for (const std::optional<int32_t>& s : {sources.GdkScale, sources.WindowScalingFactor})
        if (said(s)) return {*s, ScaleRule::Fitted};
    if (sources.XftDpi && *sources.XftDpi >= 1 && *sources.XftDpi <= 96 * kMaxScale)
        return {std::max(*sources.XftDpi / 96, 1), ScaleRule::Fitted};
    return {};
}

bool PlausiblePlace(TPoint client, ScreenSize screen) {
    return client.X >= -screen.Width && client.X <= 2 * screen.Width &&
           client.Y >= -screen.Height && client.Y <= 2 * screen.Height;
}

}  // namespace ui::x11
