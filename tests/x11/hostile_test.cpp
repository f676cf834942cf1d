// Other clients' data is input: junk properties on our windows and the root, client
// messages and synthetic events that any client may send. Whatever comes, the program stays
// alive and idle, its windows stay where they were, a right drag still drags right, and it
// says at most one line.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

// The write calls the process has made: an idle program makes none, one looping on its own
// messages one per turn.
long WritesOf(pid_t pid) {
    // Each line of this file is a key, its colon and a number, so reading by whitespace leaves the
    // colon on the key. The result is -1 when the file can't be opened or has no such key.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

enum class On { Root, Board, DragRing, MirrorRing, Entry };

// Declared ahead because the two types need each other: a case's functions take the fixture, and
// the fixture's parameter holds a case by value.
class HostileTest;

// Put and Undo are plain function pointers, so the lambdas in the table capture nothing; what Undo
// needs from Put travels in the fixture's `saved`.
struct HostileCase {
    const char* Name;
    On Where;
    // Puts the junk on (or sends it to) the window; `undo` takes back what would also fool
    // the tests' own look at the desktop, once the program has had it.
    void (*Put)(HostileTest& t, xcb_window_t where);
    void (*Undo)(HostileTest& t, xcb_window_t where) = nullptr;
    // Put then gets the root whatever Where says, since the program's windows don't exist yet.
    bool BeforeStart = false;  // there before the program starts, as a start-up reads it
    int MostLines = 0;         // lines on stderr allowed
};

class HostileTest : public ProgramOnX,
                    public ::testing::WithParamInterface<std::tuple<Wm, HostileCase>> {
  public:
    Client& X() { return *x; }
    xcb_window_t Board() const { return board; }
    // Packs the items in the machine's own byte order. Format must be 16 or 32, and 16 keeps only
    // the low half of each item.
    void SetProperty(xcb_window_t w, const char* name, const char* type, uint8_t format,
                     std::vector<uint32_t> items) {
        std::vector<uint8_t> bytes;
        for (uint32_t v : items) {
            if (format == 32)
                bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v),
                             reinterpret_cast<uint8_t*>(&v) + 4);
            if (format == 16) {
                const uint16_t h = static_cast<uint16_t>(v);
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&h),
                             reinterpret_cast<const uint8_t*>(&h) + 2);
            }
        }
        // The server wants the length in items, not bytes: eight items of 16 bits make 16 bytes,
        // and 16 * 8 / 16 gives 8 again.
        xcb_change_property(x->Connection(), XCB_PROP_MODE_REPLACE, w, x->Atom(name), x->Atom(type),
                            format, bytes.size() * 8 / format, bytes.data());
        x->Sync();
    }
    // Takes at most five items, the room in a 32-bit client message; those not given stay zero.
    void SendMessage(xcb_window_t w, const char* type, std::vector<uint32_t> data) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = x->Atom(type);
        for (size_t i = 0; i < data.size(); ++i) ev.data.data32[i] = data[i];
        // With an empty event mask the server delivers to the client that created the window,
        // whatever events that client selected.
        xcb_send_event(x->Connection(), 0, w, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&ev));
        x->Sync();
    }
    // A synthetic ConfigureNotify, as a window manager says where it put a framed window.
    void SendConfigure(xcb_window_t w, int16_t x_at, int16_t y_at) {
        // The present size is sent along, so the position is the only false part of the event.
        const Rect r = x->ClientRect(w);
        xcb_configure_notify_event_t ev{};
        ev.response_type = XCB_CONFIGURE_NOTIFY;
        ev.event = w;
        ev.window = w;
        ev.x = x_at;
        ev.y = y_at;
        ev.width = static_cast<uint16_t>(r.W);
        ev.height = static_cast<uint16_t>(r.H);
        xcb_send_event(x->Connection(), 0, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        x->Sync();
    }
    // The property as it was before the junk, and putting it back.
    void Save(xcb_window_t w, const char* name) { saved = X().Cardinals(w, name); }
    // An empty `saved` stands for a property that was absent, so it is deleted rather than written
    // back empty.
    void Restore(xcb_window_t w, const char* name, const char* type) {
        if (saved.empty())
            xcb_delete_property(X().Connection(), w, X().Atom(name));
        else
            SetProperty(w, name, type, 32, saved);
        // A deletion is only queued by xcb until something flushes it; the round trip makes sure
        // the server has carried it out.
        X().Sync();
    }
    // One slot for one property: Save has to come before the junk is written, and a second Save
    // loses the first value.
    std::vector<uint32_t> saved;

  protected:
    const HostileCase& Case() const { return std::get<1>(GetParam()); }
    Desktop::Options DesktopOptions() const override {
        return {.Manager = std::get<0>(GetParam())};
    }
    void BeforeProgram() override {
        if (Case().BeforeStart) Case().Put(*this, x->Root());
    }
    xcb_window_t Target() const {
        switch (Case().Where) {
            case On::Root:
                return x->Root();
            case On::Board:
                return board;
            case On::DragRing:
                return drag;
            case On::MirrorRing:
                return mirror;
            case On::Entry:
                return entry;
        }
        return 0;
    }
};

const HostileCase kHostileCases[] = {
    {"ASyncAnsweredToTheEntryItself", On::Entry,
     [](HostileTest& t, xcb_window_t w) {
         t.SendMessage(w, "_RINGS_SYNC", {w, 77});
     }},
    {"ASyncAnsweredToTheBoard", On::Entry,
     [](HostileTest& t, xcb_window_t w) {
         t.SendMessage(w, "_RINGS_SYNC", {t.Board(), 77});
     }},
    {"ASyncAnsweredToTheFocus", On::Entry,
     [](HostileTest& t, xcb_window_t w) {
         // As the destination of a sent event, 1 means the window with the input focus, not a
         // window id.
         t.SendMessage(w, "_RINGS_SYNC", {1, 77});
     }},
    // The drag ring named as the manager's check window, by the root and by itself.
    {"TheDragRingNamedTheManagersCheckWindow", On::DragRing,
     [](HostileTest& t, xcb_window_t w) {
         t.Save(t.X().Root(), "_NET_SUPPORTING_WM_CHECK");
         t.SetProperty(w, "_NET_SUPPORTING_WM_CHECK", "WINDOW", 32, {w});
         // A check window counts as genuine when the root names it and it names itself, so both
         // properties are set.
         t.SetProperty(t.X().Root(), "_NET_SUPPORTING_WM_CHECK", "WINDOW", 32, {w});
     },
     [](HostileTest& t, xcb_window_t w) {
         // No round trip is needed here, because the one at the end of Restore covers this
         // deletion too.
         xcb_delete_property(t.X().Connection(), w, t.X().Atom("_NET_SUPPORTING_WM_CHECK"));
         t.Restore(t.X().Root(), "_NET_SUPPORTING_WM_CHECK", "WINDOW");
     }},
    {"AFrameOf2To31OnTheBoard", On::Board,
     [](HostileTest& t, xcb_window_t w) {
         t.Save(w, "_NET_FRAME_EXTENTS");
         // The order is left, right, top, bottom. Read as a signed 32-bit number, 0x80000000 is
         // -2147483648, whose negation does not fit.
         t.SetProperty(w, "_NET_FRAME_EXTENTS", "CARDINAL", 32, {0x80000000u, 0, 0x80000000u, 0});
     },
     [](HostileTest& t, xcb_window_t w) { t.Restore(w, "_NET_FRAME_EXTENTS", "CARDINAL"); }},
    {"AFrameWiderThanTheScreenOnTheBoard", On::Board,
     [](HostileTest& t, xcb_window_t w) {
         t.Save(w, "_NET_FRAME_EXTENTS");
         t.SetProperty(w, "_NET_FRAME_EXTENTS", "CARDINAL", 32, {4000, 4000, 3, 3});
     },
     [](HostileTest& t, xcb_window_t w) { t.Restore(w, "_NET_FRAME_EXTENTS", "CARDINAL"); }},
    {"AFrameIn16BitsOnTheBoard", On::Board,
     [](HostileTest& t, xcb_window_t w) {
         t.Save(w, "_NET_FRAME_EXTENTS");
         // Eight 16-bit items fill the same 16 bytes as four 32-bit ones. On a little-endian
         // machine each pair 60, 0 would read as 60, so only the format tells that this is no
         // valid frame.
         t.SetProperty(w, "_NET_FRAME_EXTENTS", "CARDINAL", 16, {60, 0, 60, 0, 60, 0, 60, 0});
     },
     [](HostileTest& t, xcb_window_t w) { t.Restore(w, "_NET_FRAME_EXTENTS", "CARDINAL"); }},
    {"AWorkAreaOf2To31AtStart", On::Root,
     [](HostileTest& t, xcb_window_t w) {
         t.SetProperty(w, "_NET_WORKAREA", "CARDINAL", 32, {0x80000000u, 0x80000000u, 100, 100});
     },
     nullptr, true},
    {"AWorkAreaOffTheScreenAtStart", On::Root,
     [](HostileTest& t, xcb_window_t w) {
         // The left edge plus the width, 5000 + 2147483647, is past the largest signed 32-bit
         // number.
         t.SetProperty(w, "_NET_WORKAREA", "CARDINAL", 32, {5000, 0, 0x7FFFFFFFu, 1024});
     },
     nullptr, true},
    {"AnIconicWmStateIn16BitsOnTheEntry", On::Entry,
     [](HostileTest& t, xcb_window_t w) {
         // 3 is IconicState and the type is right; only the format is wrong.
         t.SetProperty(w, "WM_STATE", "WM_STATE", 16, {3, 0});
     }},
    {"AnIconicWmStateOfTypeCardinalOnTheBoard", On::Board,
     [](HostileTest& t, xcb_window_t w) {
         // Here the format is right and the type is wrong.
         t.SetProperty(w, "WM_STATE", "CARDINAL", 32, {3, 0});
     }},
    {"AnUnknownWmStateOnTheEntry", On::Entry,
     [](HostileTest& t, xcb_window_t w) {
         // The defined states are 0, 1 and 3.
         t.SetProperty(w, "WM_STATE", "WM_STATE", 32, {7, 0});
     }},
    // Another client writes the drag ring's states as fast as it can, now flagged as
    // demanding attention, now with nothing, now in 16 bits: read once a batch, asked for
    // once a map, the flag taken off a bounded number of times (past which the program says
    // once that it leaves it: how many batches the flood takes is the machine's).
    {"TheDragRingsStatesWritten5000Times", On::DragRing,
     [](HostileTest& t, xcb_window_t w) {
         t.Save(w, "_NET_WM_STATE");
         const xcb_atom_t flag = t.X().Atom("_NET_WM_STATE_DEMANDS_ATTENTION");
         const xcb_atom_t state = t.X().Atom("_NET_WM_STATE");
         for (int i = 0; i < 5000; ++i) {
             const uint32_t items[] = {flag, flag};
             xcb_change_property(t.X().Connection(), XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM,
                                 i % 3 == 2 ? 16 : 32, i % 3 == 1 ? 0 : 1, items);
         }
         t.X().Sync();
     },
     [](HostileTest& t, xcb_window_t w) { t.Restore(w, "_NET_WM_STATE", "ATOM"); }, false, 1},
    {"AFarOffSyntheticConfigureOfTheBoard", On::Board,
     [](HostileTest& t, xcb_window_t w) { t.SendConfigure(w, -20000, 5000); }},
    {"AFarOffSyntheticConfigureOfTheDragRing", On::DragRing,
     [](HostileTest& t, xcb_window_t w) { t.SendConfigure(w, 19, 5000); }},
    {"ADeleteIn16BitsToTheBoard", On::Board,
     [](HostileTest& t, xcb_window_t w) {
         xcb_client_message_event_t ev{};
         ev.response_type = XCB_CLIENT_MESSAGE;
         ev.format = 16;
         ev.window = w;
         ev.type = t.X().Atom("WM_PROTOCOLS");
         const xcb_atom_t del = t.X().Atom("WM_DELETE_WINDOW");
         // The atom fills the first four bytes just as in a genuine 32-bit request, so only the
         // format field sets the two apart.
         std::memcpy(ev.data.data16, &del, 4);
         xcb_send_event(t.X().Connection(), 0, w, XCB_EVENT_MASK_NO_EVENT,
                        reinterpret_cast<const char*>(&ev));
         t.X().Sync();
     }},
};

TEST_P(HostileTest, LeavesTheProgramAliveIdleInPlaceAndDragging) {
    const HostileCase& c = Case();
    const xcb_window_t where = Target();
    // Taken before Put, except in the BeforeStart cases, where the junk has already had its effect
    // on these corners.
    const Corner before[] = {At(board), At(drag), At(fixed), At(mirror)};
    if (!c.BeforeStart) c.Put(*this, where);
    // The answer shows that the junk has been handled. Undoing it earlier could let the program
    // read only the restored value.
    ASSERT_TRUE(x->SyncProgram(entry)) << "the program does not answer";
    if (c.Undo) c.Undo(*this, where);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(program->Proc().Running());

    // Idle: while the server answers other clients' round trips, the program writes
    // nothing (a loop on its own messages writes once a turn).
    const long writes = WritesOf(program->Proc().Pid());
    // These round trips are between the test and the server, so they give a looping program time
    // to write without giving an idle one work.
    for (int i = 0; i < 200; ++i) x->Sync();
    EXPECT_LE(WritesOf(program->Proc().Pid()) - writes, 2) << "the program is busy";

    // Same order as `before`, since the loop pairs them by index.
    const xcb_window_t windows[] = {board, drag, fixed, mirror};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(x->Viewable(windows[i])) << x->Title(windows[i]);
        const Corner at = At(windows[i]);
        EXPECT_EQ(at, before[i]) << x->Title(windows[i]) << " moved from " << before[i].X << ", "
                                 << before[i].Y << " to " << at.X << ", " << at.Y;
    }
    // For these cases an unchanged corner proves little, as the board may have been placed wrongly
    // from the start; it must also lie wholly on the screen.
    if (c.BeforeStart) {
        const Rect b = x->Outer(board);
        EXPECT_TRUE(b.X >= 0 && b.Y >= 0 && b.X + b.W <= 1280 && b.Y + b.H <= 1024)
            << "the board is not on the screen";
    }
    RightDrag(20, 10);
    // The two corners add up to 600 on each axis: with the drag ring at 250, 200 the mirror ring
    // has to be at 350, 400.
    EXPECT_EQ(At(mirror), (Corner{600 - At(drag).X, 600 - At(drag).Y}));
    RightDrag(-30, -15);

    CloseBoardAndExpectStatus0();
    // Read after the program has ended, so that lines written while closing count too.
    const std::string log = program->Proc().Log();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), c.MostLines) << log;
}

// GoogleTest finds this by argument type, so it must stay in the namespace of HostileCase; without
// it a failure would print the struct's raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.Name;
}

// Runs every case twice, with openbox and picom and with no manager.
INSTANTIATE_TEST_SUITE_P(Hostile, HostileTest,
                         ::testing::Combine(::testing::Values(Wm::OpenboxPicom, Wm::None),
                                            ::testing::ValuesIn(kHostileCases)),
                         [](const auto& info) {
                             // The suffix keeps the two runs of a case apart, as in
                             // AnUnknownWmStateOnTheEntry_NoManager.
                             return std::string(std::get<1>(info.param).Name) +
                                    (std::get<0>(info.param) == Wm::None ? "_NoManager"
                                                                         : "_Openbox");
                         });

}  // namespace
}  // namespace xt
