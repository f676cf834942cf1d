// The readers of other clients' properties, messages and replies: what a well-behaved
// window manager writes is read, and junk of every kind (wrong type, format or length,
// values past a screen, counts past the bytes) is nothing rather than a wrong value.
#include "ui/x11/readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ui::x11 {

// Builds the raw bytes of properties, replies and messages and hands them to the readers,
// comparing what comes back with a table of expected values. Bytes, MonitorsReply and Settings
// each turn a readable description into wire bytes and can be told to cut the end off, and the
// latter two to state a false count, so junk differs from a good value in one respect. CheckAll
// runs the tables of plain 32-bit properties; the other tests loop over tables of their own.
// Nothing is shared between tests but constants, so they can run in any order. An unreadable value
// is nullopt, an empty list or Nothing, depending on the reader.
void PrintTo(const FrameExtents& f, std::ostream* os) {
    *os << "{" << f.Left << ", " << f.Right << ", " << f.Top << ", " << f.Bottom << "}";
}
// Size comes before place, unlike the order of the initialisers: TRect{0, 30, 1280, 994} is
// written as 1280x994+0+30.
void PrintTo(const TRect& r, std::ostream* os) {
    *os << r.Width << "x" << r.Height << "+" << r.Left << "+" << r.Top;
}

namespace {

// The first three are the numbers the X protocol predefines for these types. kWmState lies outside
// the predefined range and only has to differ from the others, since the readers are told which
// type to expect.
constexpr uint32_t kCardinal = 6, kWindow = 33, kAtom = 4, kWmState = 300;
// The limits in the tables below are worked out from this size, so changing it moves the border
// between good and junk in the frame, work area, monitor and place tests.
constexpr ScreenSize kScreen{1280, 1024};

// A property's bytes, items of the given format (8, 16 or 32 bits) in host order.
struct Bytes {
    // A type of 0 with format 0 and no items is how the tables describe a property that is not
    // set.
    uint32_t Type;
    uint8_t Format;
    // Values are written as 32-bit numbers whatever the format; Data keeps only the low 16 or 8
    // bits of each where the format is narrower.
    std::vector<uint32_t> Items;
    size_t Trim = 0;  // bytes cut off the end, for a value that stops inside an item

    // Lays the items end to end at the width the format gives. Only 8, 16 and 32 fill the buffer;
    // format 0 gives a width of 0 and so adds no bytes.
    std::vector<uint8_t> Data() const {
        std::vector<uint8_t> data;
        for (uint32_t v : Items) {
            const size_t n = Format / 8;
            uint8_t b[4];
            if (n == 4) std::memcpy(b, &v, 4);
            if (n == 2) {
                const uint16_t h = static_cast<uint16_t>(v);
                std::memcpy(b, &h, 2);
            }
            if (n == 1) b[0] = static_cast<uint8_t>(v);
            data.insert(data.end(), b, b + n);
        }
        // The cut is limited to the bytes there are, as the unsigned subtraction would otherwise
        // wrap to a huge size. Three 32-bit items with a Trim of 2 leave 10 bytes: two whole items
        // and half of the third.
        data.resize(data.size() - std::min(Trim, data.size()));
        return data;
    }
};

// One row of a reader's table. For a list reader the expected junk result is an empty vector held
// in Out, not nullopt, because a list never compares equal to an optional without a value.
template <class T>
struct Case {
    const char* Name;
    Bytes In;
    std::optional<T> Out;
};

// The reader comes in as a callable taking only the property, so each test binds its expected
// type, screen or limit in a lambda. A mismatch is reported under the case's name and the
// remaining cases still run.
template <class T, class Read>
void CheckAll(const std::vector<Case<T>>& cases, Read read) {
    for (const auto& c : cases) {
        // The bytes stay in a local of their own for the whole of the read, so the property never
        // refers to a temporary that is already gone.
        const std::vector<uint8_t> data = c.In.Data();
        const PropertyValue p{c.In.Type, c.In.Format, data};
        EXPECT_EQ(read(p), c.Out) << c.Name;
    }
}

TEST(FrameExtentsReaderTest, TakesAFrameNoLargerThanTheScreenAndNothingElse) {
    // The order is left, right, top, bottom, and each pair is held against the screen: 640 + 640 =
    // 1280 just fits, 700 + 600 = 1300 does not. 0xFFFFFFFF + 2 is 1 in 32 bits, so a sum taken at
    // that width would pass for a tiny frame. The 16-bit and 8-bit rows have enough items to make
    // 16 bytes, the length of a good value, so that only the format can rule them out.
    const std::vector<Case<FrameExtents>> cases = {
        {"openbox's", {kCardinal, 32, {1, 1, 22, 4}}, FrameExtents{1, 1, 22, 4}},
        {"none", {kCardinal, 32, {0, 0, 0, 0}}, FrameExtents{}},
        {"a screen's size exactly",
         {kCardinal, 32, {640, 640, 0, 1024}},
         FrameExtents{640, 640, 0, 1024}},
        {"more items than four", {kCardinal, 32, {1, 2, 3, 4, 5}}, FrameExtents{1, 2, 3, 4}},
        {"2^31 left: signed overflow once", {kCardinal, 32, {0x80000000u, 0, 0, 0}}, std::nullopt},
        {"all ones", {kCardinal, 32, {~0u, ~0u, ~0u, ~0u}}, std::nullopt},
        {"wider than the screen", {kCardinal, 32, {700, 600, 0, 0}}, std::nullopt},
        {"taller than the screen", {kCardinal, 32, {0, 0, 1000, 25}}, std::nullopt},
        {"left plus right wraps 32 bits", {kCardinal, 32, {0xFFFFFFFFu, 2, 0, 0}}, std::nullopt},
        {"three items", {kCardinal, 32, {1, 1, 22}}, std::nullopt},
        {"four items less a byte", {kCardinal, 32, {1, 1, 22, 4}, 1}, std::nullopt},
        {"16-bit", {kCardinal, 16, {1, 1, 22, 4, 0, 0, 0, 0}}, std::nullopt},
        {"8-bit", {kCardinal, 8, std::vector<uint32_t>(16, 1)}, std::nullopt},
        {"of type WINDOW", {kWindow, 32, {1, 1, 22, 4}}, std::nullopt},
        {"not set", {0, 0, {}}, std::nullopt},
    };
    CheckAll(cases, [](const PropertyValue& p) { return ReadFrameExtents(p, kCardinal, kScreen); });
}

TEST(WmStateReaderTest, TakesOnlyAWholeWmStateOfAKnownState) {
    // A good value is two 32-bit items, the state and the icon window. Withdrawn is a real answer
    // of 0 and must stay distinct from nullopt. The 8-bit row fills the same 8 bytes as a good
    // value, so its length gives nothing away, and the row with a single item is refused although
    // its state could be read.
    const std::vector<Case<uint32_t>> cases = {
        {"iconic", {kWmState, 32, {3, 0}}, 3u},
        {"normal", {kWmState, 32, {1, 0}}, 1u},
        {"withdrawn", {kWmState, 32, {0, 0}}, 0u},
        {"16-bit {3, 0}: minimised the program once", {kWmState, 16, {3, 0}}, std::nullopt},
        {"8-bit", {kWmState, 8, {3, 0, 0, 0, 0, 0, 0, 0}}, std::nullopt},
        {"the state without the icon", {kWmState, 32, {3}}, std::nullopt},
        {"no state known", {kWmState, 32, {2, 0}}, std::nullopt},
        {"all ones", {kWmState, 32, {~0u, 0}}, std::nullopt},
        {"of type CARDINAL", {kCardinal, 32, {3, 0}}, std::nullopt},
        {"empty", {kWmState, 32, {}}, std::nullopt},
    };
    CheckAll(cases, [](const PropertyValue& p) { return ReadWmState(p, kWmState); });
}

TEST(WorkAreaReaderTest, TakesARectangleOfSomeSizeWhollyOnTheScreen) {
    // Items are left, top, width and height, and only the first four count when there are more.
    // The edges are what matter: 10 + 1280 = 1290 is past the screen, and 0xFFFFFF00 + 0x200 wraps
    // to 256 in 32 bits, which would look like an edge well inside it.
    const std::vector<Case<TRect>> cases = {
        {"a panel at the top", {kCardinal, 32, {0, 30, 1280, 994}}, TRect{0, 30, 1280, 994}},
        {"the screen", {kCardinal, 32, {0, 0, 1280, 1024}}, TRect{0, 0, 1280, 1024}},
        {"the first desktop's of two",
         {kCardinal, 32, {0, 0, 1280, 1000, 5, 5, 5, 5}},
         TRect{0, 0, 1280, 1000}},
        {"x past 2^31: overflowed Intersect once",
         {kCardinal, 32, {0x80000000u, 0, 100, 100}},
         std::nullopt},
        {"width all ones", {kCardinal, 32, {0, 0, ~0u, 1024}}, std::nullopt},
        {"x plus width wraps 32 bits",
         {kCardinal, 32, {0xFFFFFF00u, 0, 0x200, 1024}},
         std::nullopt},
        {"wider than the screen", {kCardinal, 32, {10, 0, 1280, 1024}}, std::nullopt},
        {"of no width", {kCardinal, 32, {0, 0, 0, 1024}}, std::nullopt},
        {"of no height", {kCardinal, 32, {0, 0, 1280, 0}}, std::nullopt},
        {"three items", {kCardinal, 32, {0, 0, 1280}}, std::nullopt},
        {"16-bit", {kCardinal, 16, {0, 0, 1280, 1024, 0, 0, 0, 0}}, std::nullopt},
        {"of type ATOM", {kAtom, 32, {0, 0, 1280, 1024}}, std::nullopt},
    };
    CheckAll(cases, [](const PropertyValue& p) { return ReadWorkArea(p, kCardinal, kScreen); });
}

TEST(WindowReaderTest, TakesTheFirstWindowOfAWindowProperty) {
    // A window of 0 is read as a value, not as junk, so callers can tell "none" from a property
    // that cannot be read. On a little-endian host the 16-bit row has exactly the bytes of
    // 0x400001, so only its format sets it apart from the first row.
    const std::vector<Case<uint32_t>> cases = {
        {"a check window", {kWindow, 32, {0x400001}}, 0x400001u},
        {"none", {kWindow, 32, {0}}, 0u},
        {"of type CARDINAL", {kCardinal, 32, {0x400001}}, std::nullopt},
        {"16-bit", {kWindow, 16, {1, 0x40}}, std::nullopt},
        {"cut short", {kWindow, 32, {0x400001}, 1}, std::nullopt},
        {"empty", {kWindow, 32, {}}, std::nullopt},
    };
    CheckAll(cases, [](const PropertyValue& p) { return ReadWindow(p, kWindow); });
}

TEST(ListReaderTest, TakesWholeItemsOfTheTypeUpToTheLimit) {
    // The limit passed below is 4, so a fifth item is dropped and the first four are kept. A part
    // item costs only itself, unlike in the fixed-size readers, where a value cut short is refused
    // whole.
    const std::vector<Case<std::vector<uint32_t>>> cases = {
        {"three atoms", {kAtom, 32, {10, 11, 12}}, std::vector<uint32_t>{10, 11, 12}},
        {"a part item is left out", {kAtom, 32, {10, 11, 12}, 2}, std::vector<uint32_t>{10, 11}},
        {"over the limit", {kAtom, 32, {1, 2, 3, 4, 5}}, std::vector<uint32_t>{1, 2, 3, 4}},
        {"of type WINDOW", {kWindow, 32, {10, 11}}, std::vector<uint32_t>{}},
        {"8-bit", {kAtom, 8, {10, 11, 12, 13}}, std::vector<uint32_t>{}},
        {"not set", {0, 0, {}}, std::vector<uint32_t>{}},
    };
    CheckAll(cases, [](const PropertyValue& p) { return ReadList32(p, kAtom, 4); });
}

// A GetMonitors reply: the header, then each monitor with its outputs.
struct Monitor {
    // The coordinates are signed, so a monitor can start left of or above the screen, as the one
    // at -2000 does; the sizes are unsigned.
    int16_t X, Y;
    uint16_t W, H;
    bool Primary = false;
    // How many outputs the monitor lists; each adds 4 zero bytes after its fixed part.
    uint16_t Outputs = 0;
};
// The count goes into the header as given and is not taken from the list, which lets a case claim
// more monitors than follow. Header bytes other than the count stay 0.
std::vector<uint8_t> MonitorsReply(const std::vector<Monitor>& monitors, uint32_t count,
                                   size_t trim = 0) {
    std::vector<uint8_t> r(32, 0);
    std::memcpy(&r[12], &count, 4);
    for (const Monitor& m : monitors) {
        // Each monitor is 24 fixed bytes and then 4 for each output, so a reader has to use the
        // output count to find where the next monitor begins.
        std::vector<uint8_t> info(24 + m.Outputs * 4, 0);
        info[4] = m.Primary;
        std::memcpy(&info[6], &m.Outputs, 2);
        std::memcpy(&info[8], &m.X, 2);
        std::memcpy(&info[10], &m.Y, 2);
        std::memcpy(&info[12], &m.W, 2);
        std::memcpy(&info[14], &m.H, 2);
        r.insert(r.end(), info.begin(), info.end());
    }
    // Unlike in Bytes, the cut is not limited here: trim must not exceed the reply's size, which
    // is at least the 32 bytes of the header.
    r.resize(r.size() - trim);
    return r;
}

TEST(MonitorsReaderTest, TakesMonitorsOnTheScreenPrimaryFirstAndNothingFromAMalformedReply) {
    struct MonitorCase {
        const char* Name;
        std::vector<uint8_t> Reply;
        std::vector<TRect> Out;
    };
    // Two kinds of trouble have different outcomes. A monitor that is empty or off the screen is
    // dropped and its neighbours stay; x = 1280 is already off, as the last column is 1279. A
    // reply that ends too early gives nothing at all, even where one whole monitor was read first.
    // With three outputs the monitor takes 24 + 12 = 36 bytes, and a cut of 4 removes just the
    // last output.
    const std::vector<MonitorCase> cases = {
        {"two, the primary second",
         MonitorsReply({{0, 0, 640, 1024, false, 1}, {640, 0, 640, 1024, true, 2}}, 2),
         {{640, 0, 640, 1024}, {0, 0, 640, 1024}}},
        {"none", MonitorsReply({}, 0), {}},
        {"one of no size is left out",
         MonitorsReply({{0, 0, 0, 1024}, {0, 0, 1280, 1024}}, 2),
         {{0, 0, 1280, 1024}}},
        {"one off the screen is left out",
         MonitorsReply({{-2000, 0, 640, 480}, {1280, 0, 10, 10}, {0, 0, 1280, 1024}}, 3),
         {{0, 0, 1280, 1024}}},
        {"a count past the monitors there are", MonitorsReply({{0, 0, 1280, 1024}}, 5), {}},
        {"a count of 2^32 - 1", MonitorsReply({{0, 0, 1280, 1024}}, ~0u), {}},
        {"outputs past the reply's end", MonitorsReply({{0, 0, 1280, 1024, false, 3}}, 1, 4), {}},
        {"a monitor cut short", MonitorsReply({{0, 0, 1280, 1024}}, 1, 10), {}},
        {"a header cut short", MonitorsReply({}, 0, 1), {}},
    };
    for (const MonitorCase& c : cases) EXPECT_EQ(ReadMonitors(c.Reply, kScreen), c.Out) << c.Name;
}

TEST(ClientMessageReaderTest, AnswersSyncsOnlyToOthersAndReadsProtocolsAndTheEntrysActivation) {
    // The values are positional, and the cases show their parts: 500 is the sync's type, 501 the
    // protocols message, with 502, 503 and 504 as its delete, ping and focus protocols, and 505
    // the activation.
    constexpr MessageAtoms kAtoms{500, 501, 502, 503, 504, 505};
    constexpr uint32_t kEntry = 0x600001, kBoard = 0x600002, kTests = 0x800001;
    // Tells the reader which windows belong to the program. A sync that names one of them as the
    // place to answer is ignored, since the answer would come back as another request.
    const auto ours = [](uint32_t id) { return id == kEntry || id == kBoard; };
    struct MessageCase {
        const char* Name;
        uint32_t Type;
        uint8_t Format;
        std::vector<uint32_t> Data;
        // Whether the message was sent to the entry window. Syncs, focus and activation count only
        // there, while a ping or a delete is read for other windows too.
        bool ToEntry;
        ClientRequest::Kind What;
        // Left at 0 in every case but the answered sync, so the other rows also check that no
        // answer window or token is filled in.
        uint32_t AnswerTo = 0, Token = 0;
    };
    const std::vector<MessageCase> cases = {
        {"a sync from the tests", 500, 32, {kTests, 7}, true, ClientRequest::Sync, kTests, 7},
        {"a sync answered to the entry: looped once",
         500,
         32,
         {kEntry, 7},
         true,
         ClientRequest::Nothing},
        {"a sync answered to the board", 500, 32, {kBoard, 7}, true, ClientRequest::Nothing},
        {"a sync answered under the pointer", 500, 32, {0, 7}, true, ClientRequest::Nothing},
        {"a sync answered to the focus", 500, 32, {1, 7}, true, ClientRequest::Nothing},
        {"a sync to another window than the entry",
         500,
         32,
         {kTests, 7},
         false,
         ClientRequest::Nothing},
        {"a 16-bit sync", 500, 16, {kTests, 7}, true, ClientRequest::Nothing},
        {"a ping", 501, 32, {503, 1234, kBoard}, false, ClientRequest::Ping},
        {"a delete", 501, 32, {502, 1234}, false, ClientRequest::Delete},
        {"a 8-bit delete", 501, 8, {502}, false, ClientRequest::Nothing},
        {"another protocol", 501, 32, {9999}, false, ClientRequest::Nothing},
        {"the focus given to the entry", 501, 32, {504, 1234}, true, ClientRequest::TakeFocus},
        {"the focus given to another window", 501, 32, {504, 1234}, false, ClientRequest::Nothing},
        {"a task bar's click on the entry", 505, 32, {2, 0, 0}, true, ClientRequest::Activate},
        {"an activation of another window", 505, 32, {2, 0, 0}, false, ClientRequest::Nothing},
        {"a 16-bit activation of the entry", 505, 16, {2}, true, ClientRequest::Nothing},
        {"an unknown type", 999, 32, {502}, false, ClientRequest::Nothing},
        {"type none", 0, 32, {502}, false, ClientRequest::Nothing},
    };
    for (const MessageCase& c : cases) {
        // A client message always carries 20 bytes of data, whatever its format. They start at
        // zero, so items that a case leaves out read as 0.
        uint8_t data[20] = {};
        for (size_t i = 0; i < c.Data.size(); ++i) {
            if (c.Format == 32) std::memcpy(data + i * 4, &c.Data[i], 4);
            if (c.Format == 16) std::memcpy(data + i * 2, &c.Data[i], 2);
            if (c.Format == 8) data[i] = static_cast<uint8_t>(c.Data[i]);
        }
        const ClientRequest r = ReadClientMessage(c.Type, c.Format, data, c.ToEntry, kAtoms, ours);
        EXPECT_EQ(r.What, c.What) << c.Name;
        EXPECT_EQ(r.AnswerTo, c.AnswerTo) << c.Name;
        EXPECT_EQ(r.Token, c.Token) << c.Name;
    }
}

// Who asks for the entry's activation, as each says it (source, time): only a task bar's
// click, which carries the click's time, may minimise the program in front.
TEST(TaskBarClickTest, IsAPagersActivationWithTheUsersTimeAndNothingElse) {
    const MessageAtoms kAtoms{500, 501, 502, 503, 504, 505};
    const auto ours = [](uint32_t) { return false; };
    struct ActivationCase {
        const char* Who;
        uint32_t Source, Time;
        bool Click;
    };
    // A click needs both source 2 and a time other than 0; each false row breaks at least one of
    // these. The last row has a time but a junk source, so a time alone is not enough.
    const ActivationCase cases[] = {
        {"xfce4-panel, mate-panel (libwnck), lxpanel: a click", 2, 123456, true},
        {"tint2, xdotool windowactivate, rofi: no time", 2, 0, false},
        {"wmctrl -a: the old source, no time", 0, 0, false},
        {"an application activating itself", 1, 123456, false},
        {"an old client with a time", 0, 123456, false},
        {"a junk source", 7, 123456, false},
        {"a junk source and time", 0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const ActivationCase& c : cases) {
        // The source is the first 32-bit item and the time the second, hence the offsets 0 and 4.
        uint8_t data[20] = {};
        std::memcpy(data, &c.Source, 4);
        std::memcpy(data + 4, &c.Time, 4);
        const ClientRequest r = ReadClientMessage(505, 32, data, true, kAtoms, ours);
        // Even a junk source is still read as an activation; telling a click apart is left to
        // IsTaskBarClick. The assertion stops here because the check after it means something only
        // for an activation.
        ASSERT_EQ(r.What, ClientRequest::Activate) << c.Who;
        EXPECT_EQ(IsTaskBarClick(r), c.Click) << c.Who;
    }
    // Any other request is no click, whatever its data.
    uint8_t data[20] = {2, 0, 0, 0, 1, 0, 0, 0};
    // On a little-endian host these bytes are source 2 and time 1, which would be a click if sent
    // to the entry. First the message goes to another window, then it has the protocols type,
    // where 2 is no known protocol.
    EXPECT_FALSE(IsTaskBarClick(ReadClientMessage(505, 32, data, false, kAtoms, ours)));
    EXPECT_FALSE(IsTaskBarClick(ReadClientMessage(501, 32, data, true, kAtoms, ours)));
}

TEST(PlausiblePlaceTest, AllowsAScreenBeyondEachEdgeAndNoMore) {
    struct PlaceCase {
        TPoint At;
        bool Plausible;
    };
    // The range is one screen beyond each edge, ends included: x from -1280 to 2560 and y from
    // -1024 to 2048. The rows at -1281 and 2049 are one pixel past it.
    const PlaceCase cases[] = {
        {{19, 5}, true},      {{-1280, -1024}, true},    {{2560, 2048}, true},
        {{-1000, 300}, true}, {{-1281, 0}, false},       {{0, 2049}, false},
        {{19, 5000}, false},  {{-32768, -32768}, false}, {{32767, 0}, false},
    };
    for (const PlaceCase& c : cases)
        EXPECT_EQ(PlausiblePlace(c.At, kScreen), c.Plausible) << c.At.X << ", " << c.At.Y;
}

}  // namespace
}  // namespace ui::x11

namespace ui::x11 {
namespace {

// kString is the number X predefines for STRING; kSettings only has to differ from it.
constexpr uint32_t kSettings = 400, kString = 31;

// An XSETTINGS manager's settings as it writes them: each setting's type, name and value
// bytes (an integer's 4, a string's length and padded text, a colour's 8), in either byte
// order, with a count that may say more than is there.
struct Settings {
    // Sets both the byte-order mark at the start of the data and the order Put writes in. Entry
    // values are not converted, so they must already be in the same order.
    bool Msb = false;
    struct Entry {
        uint8_t Type;
        std::string Name;
        std::vector<uint8_t> Value;
    };
    std::vector<Entry> Entries;
    // When unset, the true number of entries is written; a value here replaces it, even if it is
    // false.
    std::optional<uint32_t> Count;

    // Writes the low n bytes of v. For v = 3 and n = 4, least significant first gives 3, 0, 0, 0;
    // with Msb the shifts run 24, 16, 8, 0 and give 0, 0, 0, 3.
    void Put(std::vector<uint8_t>& out, uint32_t v, size_t n) const {
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * (Msb ? n - 1 - i : i))));
    }
    // The header is 12 bytes: the order mark with 3 of padding, a serial and the count. Each
    // setting then has its type, a pad byte, the name's length, the padded name, a serial of its
    // own and its value.
    std::vector<uint8_t> Data() const {
        std::vector<uint8_t> out{static_cast<uint8_t>(Msb ? 1 : 0), 0, 0, 0};
        Put(out, 7, 4);
        Put(out, Count.value_or(static_cast<uint32_t>(Entries.size())), 4);
        for (const Entry& e : Entries) {
            out.push_back(e.Type);
            out.push_back(0);
            Put(out, static_cast<uint32_t>(e.Name.size()), 2);
            out.insert(out.end(), e.Name.begin(), e.Name.end());
            // Rounds the whole buffer up to a multiple of 4, which pads the name correctly only
            // while everything before it is aligned, so each Value must itself be a multiple of 4
            // long. The scaling factor's name has 23 characters: 12 + 4 + 23 = 39 becomes 40.
            out.resize((out.size() + 3) & ~size_t{3});
            Put(out, 1, 4);
            out.insert(out.end(), e.Value.begin(), e.Value.end());
        }
        return out;
    }
};

// Gives an integer setting's value bytes. The msb argument must match the Settings it is put into,
// as in the case that reads 3.
std::vector<uint8_t> Int(int32_t v, bool msb = false) {
    std::vector<uint8_t> out;
    Settings{msb, {}, {}}.Put(out, static_cast<uint32_t>(v), 4);
    return out;
}

// The value is a length of 7, the 7 characters and one byte of padding. That length is least
// significant byte first, so this entry suits only settings with Msb off; the colour below has no
// length and is used in either order.
const Settings::Entry kFont{1, "Gtk/FontName", {7, 0, 0, 0, 'S', 'a', 'n', 's', ' ', '1', '0', 0}};
const Settings::Entry kColour{2, "Net/Colour", {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(XSettingsReaderTest, FindsTheScalingFactorAmongOtherSettingsAndNothingInJunk) {
    struct XCase {
        const char* Name;
        Settings In;
        uint32_t Type = kSettings;
        uint8_t Format = 8;
        size_t Trim = 0;
        std::optional<int32_t> Out;
    };
    const Settings::Entry factor2{0, "Gdk/WindowScalingFactor", Int(2)};
    // A reader has to step over each setting by its size to reach the next. An unknown type has no
    // known size, so the factor after it is not found. A string length of 0xFFFFFFFF rounded up to
    // 4 in 32 bits wraps to 0, which would make the factor behind it seem readable; the expected
    // answer is still nothing.
    const std::vector<XCase> cases = {
        {"alone", {false, {factor2}, {}}, kSettings, 8, 0, 2},
        {"after a string and a colour", {false, {kFont, kColour, factor2}, {}}, kSettings, 8, 0, 2},
        {"most significant byte first",
         {true, {kColour, {0, "Gdk/WindowScalingFactor", Int(3, true)}}, {}},
         kSettings,
         8,
         0,
         3},
        {"not there", {false, {kFont, kColour}, {}}, kSettings, 8, 0, std::nullopt},
        {"a string of that name",
         {false, {{1, "Gdk/WindowScalingFactor", {1, 0, 0, 0, '2', 0, 0, 0}}}, {}},
         kSettings,
         8,
         0,
         std::nullopt},
        {"a name it begins",
         {false, {{0, "Gdk/WindowScaling", Int(2)}}, {}},
         kSettings,
         8,
         0,
         std::nullopt},
        {"cut inside its value", {false, {factor2}, {}}, kSettings, 8, 1, std::nullopt},
        {"a count past the settings", {false, {kFont}, 1000000}, kSettings, 8, 0, std::nullopt},
        {"a string's length past the bytes",
         {false, {{1, "Gtk/FontName", {0xFF, 0xFF, 0xFF, 0xFF}}, factor2}, {}},
         kSettings,
         8,
         0,
         std::nullopt},
        {"an unknown setting type",
         {false, {{7, "X", Int(1)}, factor2}, {}},
         kSettings,
         8,
         0,
         std::nullopt},
        {"of type STRING", {false, {factor2}, {}}, kString, 8, 0, std::nullopt},
        {"32-bit", {false, {factor2}, {}}, kSettings, 32, 0, std::nullopt},
    };
    for (const XCase& c : cases) {
        std::vector<uint8_t> data = c.In.Data();
        data.resize(data.size() - c.Trim);
        EXPECT_EQ(ReadXSettingsInt({c.Type, c.Format, data}, kSettings, "Gdk/WindowScalingFactor"),
                  c.Out)
            << c.Name;
    }
    // A byte order that is neither, and a header cut short.
    std::vector<uint8_t> data = Settings{false, {factor2}, {}}.Data();
    // Everything after the first byte is still a readable factor of 2, so only the order mark can
    // be the reason for nothing.
    data[0] = 2;
    EXPECT_EQ(ReadXSettingsInt({kSettings, 8, data}, kSettings, "Gdk/WindowScalingFactor"),
              std::nullopt);
    // One byte short of the 12-byte header. The order mark is put back to 0 so that the length
    // alone is tested.
    data.resize(11);
    data[0] = 0;
    EXPECT_EQ(ReadXSettingsInt({kSettings, 8, data}, kSettings, "Gdk/WindowScalingFactor"),
              std::nullopt);
}

TEST(XftDpiReaderTest, ReadsTheResourceAsWholeDotsPerInchAndNothingInJunk) {
    // The name must match whole and be followed by a colon; a wildcard such as *dpi does not
    // count. Spaces around the name and value are passed over and a fraction is dropped, so 120.5
    // gives 120. The largest accepted is 768, which is 8 x 96 and so the largest scale.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {"Xft.dpi:\t192\n", 192},
        {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 96", 96},
        {"  Xft.dpi  :  120.5  \r\n", 120},
        {"Xft.dpi:\t768\n", 768},
        {"Xft.dpi:\t769\n", std::nullopt},
        {"Xft.dpi:\t99999999999999999999\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\t-192\n", std::nullopt},
        {"Xft.dpi:\t192dpi\n", std::nullopt},
        {"Xft.dpi:\n", std::nullopt},
        {"Xft.dpix:\t192\n", std::nullopt},
        {"*dpi:\t192\n", std::nullopt},
        {"Xft.dpi\t192\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, dpi] : cases) {
        const std::vector<uint8_t> data(text.begin(), text.end());
        EXPECT_EQ(ReadXftDpi({kString, 8, data}, kString), dpi) << text;
    }
    // A text that reads as 192 above, so the type and then the format are the only things wrong
    // with it.
    const std::string text = "Xft.dpi:\t192\n";
    const std::vector<uint8_t> data(text.begin(), text.end());
    EXPECT_EQ(ReadXftDpi({kSettings, 8, data}, kString), std::nullopt) << "not a STRING";
    EXPECT_EQ(ReadXftDpi({kString, 32, data}, kString), std::nullopt) << "32-bit";
}

TEST(ScaleTest, TakesTheFirstSourceThatSaysAScale) {
    EXPECT_EQ(ReadScaleVariable("2"), 2);
    EXPECT_EQ(ReadScaleVariable("8"), 8);
    for (const char* junk : {"", "0", "9", "-1", "2.0", " 2", "2x", "99999999999", "1e1"})
        EXPECT_EQ(ReadScaleVariable(junk), std::nullopt) << junk;
    // A null pointer is what getenv returns for a variable that is not set.
    EXPECT_EQ(ReadScaleVariable(nullptr), std::nullopt);

    // RINGS_SCALE is the user's word for this program and is obeyed; the desktop's own is
    // lowered where the board would not fit at it.
    constexpr ScaleRule kObeyed = ScaleRule::Obeyed, kFitted = ScaleRule::Fitted;
    struct ScaleCase {
        const char* Name;
        ScaleSources In;
        ScaleChoice Out;
    };
    // The sources stand in order of rank: RINGS_SCALE, GDK_SCALE, the XSETTINGS factor, the dpi.
    // One that is absent or outside 1 to 8 passes the choice on to the next, and 1 is left when
    // none remains. The dpi is divided by 96 in whole numbers: 191 gives 1, 287 gives 2, and 20
    // gives 0, which is raised to 1. Only RINGS_SCALE makes the choice Obeyed, and a junk one does
    // not.
    const std::vector<ScaleCase> cases = {
        {"nothing says", {}, {1, kFitted}},
        {"RINGS_SCALE over all", {1, 2, 2, 192}, {1, kObeyed}},
        {"RINGS_SCALE 3", {3, {}, {}, {}}, {3, kObeyed}},
        {"a junk RINGS_SCALE gives way", {0, 2, {}, {}}, {2, kFitted}},
        {"GDK_SCALE over the desktop's", {{}, 3, 2, 96}, {3, kFitted}},
        {"the XSETTINGS factor over the dpi", {{}, {}, 2, 96}, {2, kFitted}},
        {"a junk factor gives way to the dpi", {{}, {}, 0, 192}, {2, kFitted}},
        {"a factor past the largest gives way", {{}, {}, 100, {}}, {1, kFitted}},
        // Whole multiples of 96, a fraction dropped.
        {"96 dpi", {{}, {}, {}, 96}, {1, kFitted}},
        {"120 dpi", {{}, {}, {}, 120}, {1, kFitted}},
        {"144 dpi", {{}, {}, {}, 144}, {1, kFitted}},
        {"168 dpi", {{}, {}, {}, 168}, {1, kFitted}},
        {"191 dpi", {{}, {}, {}, 191}, {1, kFitted}},
        {"192 dpi", {{}, {}, {}, 192}, {2, kFitted}},
        {"287 dpi", {{}, {}, {}, 287}, {2, kFitted}},
        {"288 dpi", {{}, {}, {}, 288}, {3, kFitted}},
        {"768 dpi", {{}, {}, {}, 768}, {8, kFitted}},
        {"a few dpi", {{}, {}, {}, 20}, {1, kFitted}},
    };
    for (const ScaleCase& c : cases) {
        const ScaleChoice chosen = ChooseScale(c.In);
        // Scale and rule are compared apart, so a failure shows which of the two is wrong.
        EXPECT_EQ(chosen.Scale, c.Out.Scale) << c.Name;
        EXPECT_EQ(chosen.Rule, c.Out.Rule) << c.Name;
    }
}

}  // namespace
}  // namespace ui::x11
