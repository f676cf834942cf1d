// An event as SendEvent carries it to another client: 32 bytes, the event's own fields
// first and zeros after them. No XCB here, so that the unit tests check the padding alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ui::x11 {

// NOTE: SendEvent's event is 32 bytes whatever its type, and xcb_send_event copies 32 from
// what it is handed; several core events are shorter (UnmapNotify is 16 bytes), and the
// server passes on every byte as it came.
using SentEvent = std::array<uint8_t, 32>;

template <class E>
SentEvent ToSentEvent(const E& event) {
    static_assert(std::is_trivially_copyable_v<E> && sizeof(E) <= sizeof(SentEvent),
                  "SendEvent carries 32 bytes at most");
    SentEvent bytes{};
    std::memcpy(bytes.data(), &event, sizeof event);
    return bytes;
}

}  // namespace ui::x11
