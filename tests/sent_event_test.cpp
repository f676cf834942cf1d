// The events the program sends to other clients: each goes out as 32 bytes, its own fields
// as they were and zeros after them, however short the event and whatever memory held.
#include "ui/x11/sent_event.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ui::x11 {
namespace {

// UnmapNotify's layout: 16 bytes.
struct ShortEvent {
    uint8_t Type, Pad0;
    uint16_t Sequence;
    uint32_t Event, Window;
    uint8_t FromConfigure, Pad1[3];
};
static_assert(sizeof(ShortEvent) == 16);

struct FullEvent {
    uint8_t Bytes[32];
};

TEST(SentEventBytesTest, AShortEventKeepsItsFieldsAndIsZeroToThirtyTwoBytes) {
    // Filled as junk on the stack would be, so that only the copy's padding can be zero.
    ShortEvent event;
    std::memset(&event, 0xA5, sizeof event);
    event.Type = 18;
    event.Window = 0x1234567;
    const SentEvent sent = ToSentEvent(event);
    EXPECT_EQ(std::memcmp(sent.data(), &event, sizeof event), 0);
    EXPECT_TRUE(
        std::all_of(sent.begin() + sizeof event, sent.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SentEventBytesTest, AThirtyTwoByteEventGoesOutWhole) {
    FullEvent event;
    for (uint8_t i = 0; i < 32; ++i) event.Bytes[i] = static_cast<uint8_t>(0xF0 ^ i);
    const SentEvent sent = ToSentEvent(event);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), event.Bytes));
}

}  // namespace
}  // namespace ui::x11
