// The whole program on a private desktop (Xvfb, openbox, picom), measured from outside: start-up
// until its four windows are viewable, until the desktop is quiet again, peak memory, the CPU
// a drag move costs the program and the desktop, how long the drag ring takes to catch up with
// a burst of pointer motion, how often it is woken while another program's window moves, and
// instructions under callgrind. With --ref, the direct-Xlib program is measured the same way,
// run for run beside it, and ratios are printed.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/harness.h"

namespace {

using namespace std::chrono_literals;
using xt::Clock;

const char* const kTitles[] = {"Form1", "Form2", "Form3", "Form4"};

// Moves of another program's window, made while it is in front.
constexpr int kOtherMoves = 200;

struct Options {
    int Runs = 7;
    int Moves = 2000;       // in the lag burst, and in the paced drag
    int IntervalUs = 2000;  // between the paced drag's moves
    int CgMoves = 200;      // under callgrind
    bool Callgrind = true;
    std::vector<std::pair<std::string, std::string>> Programs;  // label, path
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// VmHWM and VmRSS in KiB from /proc.
std::map<std::string, long> ProcStatus(pid_t pid) {
    std::map<std::string, long> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> key >> value) out[key.substr(0, key.size() - 1)] = value;
    }
    return out;
}

// The sum over a process's threads of what read() finds in each one's /proc file.
template <typename Read>
double SumOverThreads(pid_t pid, const char* file, Read read) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/" + file);
            total += read(in);
        }
        closedir(d);
    }
    return total;
}

// CPU time in ns that a process has had, all its threads (the kernel's own account, exact
// to the ns, where utime and stime count 10 ms ticks).
double CpuNs(pid_t pid) {
    return SumOverThreads(pid, "schedstat", [](std::istream& in) {
        double ns = 0;
        return in >> ns ? ns : 0.0;
    });
}

// Voluntary context switches of a process, all its threads: how often it was woken.
double Wakeups(pid_t pid) {
    return SumOverThreads(pid, "status", [](std::istream& in) {
        std::string key;
        double value = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            if (fields >> key >> value && key == "voluntary_ctxt_switches:") return value;
        }
        return 0.0;
    });
}

// The desktop's processes: everything this benchmark started (the X server, the window
// manager, the compositor) but the program measured.
std::vector<pid_t> DesktopProcesses(pid_t program) {
    std::vector<pid_t> out;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0 || pid == program) continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string line;
            std::getline(in, line);
            // pid (comm) state ppid ...: comm may hold spaces and parentheses.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == getpid()) out.push_back(pid);
        }
        closedir(d);
    }
    return out;
}

double CpuNs(const std::vector<pid_t>& pids) {
    double total = 0;
    for (pid_t p : pids) total += CpuNs(p);
    return total;
}

std::string Comm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Watches the root's children for the program's titled windows, by X events only, with as
// few round trips as it can: titles are read when a window appears or its title changes, and
// map states only of titled windows, after a map. What happens to the titled windows and
// their frames (maps, moves, drawing seen through DAMAGE) marks the desktop busy.
class Watcher {
  public:
    explicit Watcher(xt::Client& x)
        : X(x), Conn(x.Connection()), NetWmName(x.Atom("_NET_WM_NAME")) {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(Conn, X.Root(), XCB_CW_EVENT_MASK, &mask);
        // DAMAGE wants its version asked before its first request.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(Conn, &xcb_damage_id);
        if (ext && ext->present) {
            Reply<xcb_damage_query_version_reply_t> v(
                xcb_damage_query_version_reply(
                    Conn, xcb_damage_query_version(Conn, XCB_DAMAGE_MAJOR_VERSION, 1), nullptr),
                &std::free);
            if (v) DamageNotify = ext->first_event + XCB_DAMAGE_NOTIFY;
        }
        X.Sync();
    }
    ~Watcher() {
        const uint32_t none = 0;
        xcb_change_window_attributes(Conn, X.Root(), XCB_CW_EVENT_MASK, &none);
        X.Sync();
        Drain();
    }

    // Waits until a window with each title is viewable; their ids, empty when time ran out.
    std::map<std::string, xcb_window_t> WaitForAll(Clock::time_point deadline) {
        while (true) {
            if (Changed) {
                Changed = false;
                std::map<std::string, xcb_window_t> found;
                for (const auto& [w, title] : Titles)
                    for (const char* t : kTitles)
                        if (title == t && X.Viewable(w)) found[t] = w;
                if (found.size() == 4) return found;
            }
            if (!Next(deadline)) return {};
        }
    }

    // Waits until the frame (a root child) stands at (x, y); false when time ran out.
    bool WaitFrameAt(xcb_window_t frame, int32_t x, int32_t y, Clock::time_point deadline) {
        while (true) {
            if (FramePos.count(frame) && FramePos[frame] == std::make_pair(x, y)) return true;
            if (!Next(deadline)) return false;
        }
    }
    void Track(xcb_window_t frame, int32_t x, int32_t y) { FramePos[frame] = {x, y}; }
    // How often the frame has moved since the watch began: the moves the program sent it.
    long Moved(xcb_window_t frame) { return FrameMoves[frame]; }

    // Waits until the titled windows and their frames have been quiet for `quiet`, or until
    // `cap`; when the last of them changed.
    Clock::time_point WaitQuiet(Clock::duration quiet, Clock::time_point cap) {
        while (true) {
            const auto until = std::min(LastBusy + quiet, cap);
            if (Clock::now() >= until) return LastBusy;
            Next(until);
        }
    }
    void MarkBusy() { LastBusy = Clock::now(); }

    void Drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(Conn)) Handle(e);
    }

  private:
    // Handles one event; false when the deadline passed first.
    bool Next(Clock::time_point deadline) {
        xcb_generic_event_t* e = xcb_poll_for_event(Conn);
        while (!e) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd{xcb_get_file_descriptor(Conn), POLLIN, 0};
            poll(&pfd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
            e = xcb_poll_for_event(Conn);
            if (xcb_connection_has_error(Conn)) throw std::runtime_error("X connection lost");
        }
        Handle(e);
        return true;
    }

    // Both names asked for at once: one round trip.
    void ReadTitle(xcb_window_t w) {
        const auto net = xcb_get_property(Conn, 0, w, NetWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        const auto icccm =
            xcb_get_property(Conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        std::string title;
        for (auto cookie : {net, icccm}) {
            Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(Conn, cookie, nullptr),
                                              &std::free);
            if (title.empty() && r && r->format == 8)
                title.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                             xcb_get_property_value_length(r.get()));
        }
        Titles[w] = title;
        Changed = true;
        if (std::find(std::begin(kTitles), std::end(kTitles), title) != std::end(kTitles))
            Watched.insert(w);
    }

    void Handle(xcb_generic_event_t* e) {
        const uint8_t type = e->response_type & 0x7F;
        if (DamageNotify && type == DamageNotify) {
            if (Watched.count(reinterpret_cast<xcb_damage_notify_event_t*>(e)->drawable))
                MarkBusy();
            std::free(e);
            return;
        }
        switch (type) {
            case XCB_CREATE_NOTIFY: {
                const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                // Its own map and title changes, selected before its title is first read.
                const uint32_t mask =
                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(Conn, c->window, XCB_CW_EVENT_MASK, &mask);
                // Drawing is watched from the window's creation, before its title is known:
                // a program may draw its window as it maps it. Raw rectangles: an event for
                // every drawing, none to acknowledge.
                if (DamageNotify)
                    xcb_damage_create(Conn, xcb_generate_id(Conn), c->window,
                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                ReadTitle(c->window);
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (Titles.count(p->window) &&
                    (p->atom == NetWmName || p->atom == XCB_ATOM_WM_NAME))
                    ReadTitle(p->window);
                break;
            }
            case XCB_MAP_NOTIFY:
                Changed = true;
                if (Watched.count(reinterpret_cast<xcb_map_notify_event_t*>(e)->window)) MarkBusy();
                break;
            case XCB_REPARENT_NOTIFY: {
                // A titled window's frame is watched with it.
                const auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                if (Watched.count(r->window) && r->parent != X.Root()) Watched.insert(r->parent);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                if (c->event == X.Root()) {
                    FramePos[c->window] = {c->x, c->y};
                    ++FrameMoves[c->window];
                }
                if (Watched.count(c->window)) MarkBusy();
                break;
            }
            case XCB_DESTROY_NOTIFY:
                Titles.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
                break;
            default:
                break;
        }
        std::free(e);
    }

    xt::Client& X;
    xcb_connection_t* Conn;
    xcb_atom_t NetWmName;
    uint8_t DamageNotify = 0;  // the event's code; 0 without DAMAGE
    bool Changed = false;
    Clock::time_point LastBusy = Clock::now();
    std::set<xcb_window_t> Watched;
    std::map<xcb_window_t, std::string> Titles;
    std::map<xcb_window_t, std::pair<int32_t, int32_t>> FramePos;
    std::map<xcb_window_t, long> FrameMoves;  // configures of each root child seen
};

// The drag path: diagonal steps of 2 px around a diamond 60 px wide and high, and a slow
// drift, so that every move changes both coordinates and the ring ends away from its start.
std::vector<std::pair<int32_t, int32_t>> DragPath(int moves) {
    static const int kLeg[4][2] = {{2, 2}, {2, -2}, {-2, -2}, {-2, 2}};
    std::vector<std::pair<int32_t, int32_t>> path;
    int32_t x = 0, y = 0;
    for (int i = 1; i <= moves; ++i) {
        const int leg = (i - 1) / 15 % 4;
        x += kLeg[leg][0] + (i % 40 == 0 ? 1 : 0);
        y += kLeg[leg][1] + (i % 50 == 0 ? 1 : 0);
        path.emplace_back(x, y);
    }
    return path;
}

void FakeMotion(xcb_connection_t* c, xcb_window_t root, int32_t x, int32_t y) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
}

struct Ring {
    xcb_window_t Client = 0, Frame = 0;
    xt::Rect Outer;
};

Ring FindRing(xt::Client& x, xcb_window_t client, Watcher& watch) {
    Ring r;
    r.Client = client;
    r.Frame = x.TopLevelOf(client);
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(x.Connection(), xcb_get_geometry(x.Connection(), r.Frame), nullptr),
        &std::free);
    r.Outer = {g ? g->x : 0, g ? g->y : 0, g ? g->width : 0, g ? g->height : 0};
    watch.Track(r.Frame, r.Outer.X, r.Outer.Y);
    return r;
}

// Waits until the window manager and then the program have handled everything sent so far
// (the program answers its sync once its moves are answered too).
// A program without that sync (the direct one) has handled a press once it has given back
// the pointer grab the press took: the grab is tried until it succeeds.
void Settle(xt::Client& x, std::chrono::milliseconds limit = 5000ms) {
    x.SyncWindowManager();
    const auto entries = x.FindAll("rings");
    if (!entries.empty()) {
        if (!x.SyncProgram(entries.front(), limit))
            throw std::runtime_error("the program did not answer a sync");
        return;
    }
    xcb_connection_t* c = x.Connection();
    xt::WaitUntil(
        [&] {
            xt::Reply<xcb_grab_pointer_reply_t> g(xcb_grab_pointer_reply(
                c,
                xcb_grab_pointer(c, 0, x.Root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                nullptr));
            if (!g || g->status != XCB_GRAB_STATUS_SUCCESS) return false;
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            x.Sync();
            return true;
        },
        limit);
}

// Presses the right button on the drag ring, away from its hole, and waits until the
// program has taken the press.
void PressOnRing(xt::Client& x, const Ring& ring) {
    x.MovePointer(ring.Outer.X + 176, ring.Outer.Y + 60);
    std::this_thread::sleep_for(300ms);  // the pointer's arrival handled before the press
    x.Press(3);
    Settle(x, 60000ms);
}

struct Run {
    std::map<std::string, double> Values;
};

// One run at full speed: start-up until the windows are viewable and until the desktop is
// quiet, memory, the CPU of an idle second, the lag after a burst of motion, and the CPU a drag
// at a hand's pace costs the program and the desktop per move.
Run MeasureRun(const xt::Desktop& desktop, const std::string& path, const Options& o, int n) {
    Run run;
    xt::Client x(desktop.Display());
    x.MovePointer(1599, 1199);
    Watcher watch(x);
    const auto start = Clock::now();
    watch.MarkBusy();
    xt::Process p({path}, {"DISPLAY=" + desktop.Display()},
                  desktop.Folder() + "/run" + std::to_string(n) + ".log");
    const auto wins = watch.WaitForAll(start + 30s);
    if (wins.empty()) throw std::runtime_error(path + ": its four windows did not appear");
    const auto shown = Clock::now();
    run.Values["startup_ms"] = Ms(shown - start);
    // Quiet: 300 ms without a map, move or drawing of the windows or their frames.
    run.Values["settled_ms"] = Ms(watch.WaitQuiet(300ms, shown + 5s) - start);

    const double idle_from = CpuNs(p.Pid());
    std::this_thread::sleep_for(1s);  // as long as the outside measurements wait
    run.Values["idle_ms"] = (CpuNs(p.Pid()) - idle_from) / 1e6;
    auto status = ProcStatus(p.Pid());
    run.Values["hwm_kib"] = status["VmHWM"];
    run.Values["rss_kib"] = status["VmRSS"];

    // The burst: every move sent at once, far faster than a hand.
    watch.Drain();
    const Ring ring = FindRing(x, wins.at("Form2"), watch);
    PressOnRing(x, ring);
    const auto path_steps = DragPath(o.Moves);
    const int32_t px = ring.Outer.X + 176, py = ring.Outer.Y + 60;
    for (const auto& [dx, dy] : path_steps) FakeMotion(x.Connection(), x.Root(), px + dx, py + dy);
    xcb_flush(x.Connection());
    const auto sent = Clock::now();
    const auto [lx, ly] = path_steps.back();
    const bool caught =
        watch.WaitFrameAt(ring.Frame, ring.Outer.X + lx, ring.Outer.Y + ly, sent + 5s);
    run.Values["lag_ms"] = caught ? Ms(Clock::now() - sent) : 5000;
    run.Values["lag_ok"] = caught;
    run.Values["rss_after_kib"] = ProcStatus(p.Pid())["VmRSS"];
    x.Release(3);
    Settle(x);

    // The paced drag, the same path backwards from where the burst left the ring, so that it
    // ends where the ring started: the CPU of everyone from the first move until all is done.
    watch.Drain();
    const Ring back = FindRing(x, wins.at("Form2"), watch);
    PressOnRing(x, back);
    const auto desktop_pids = DesktopProcesses(p.Pid());
    const double program_from = CpuNs(p.Pid()), desktop_from = CpuNs(desktop_pids);
    const int32_t bx = back.Outer.X + 176, by = back.Outer.Y + 60;
    const long moved_from = watch.Moved(back.Frame);
    const auto paced_from = Clock::now();
    for (size_t i = 0; i < path_steps.size(); ++i) {
        const auto [dx, dy] = path_steps[i];
        FakeMotion(x.Connection(), x.Root(), bx - dx, by - dy);
        xcb_flush(x.Connection());
        std::this_thread::sleep_until(paced_from + std::chrono::microseconds(o.IntervalUs) *
                                                       static_cast<int64_t>(i + 1));
    }
    const auto paced_until = Clock::now();
    const bool paced =
        watch.WaitFrameAt(back.Frame, back.Outer.X - lx, back.Outer.Y - ly, Clock::now() + 5s);
    // The pacing: the pointer's moves against the drag ring's, and how many of those a second.
    const double ring_moves = static_cast<double>(watch.Moved(back.Frame) - moved_from);
    run.Values["moves_received"] = o.Moves;
    run.Values["moves_sent"] = ring_moves;
    run.Values["moves_sent_hz"] = ring_moves / (Ms(paced_until - paced_from) / 1e3);
    x.Release(3);
    Settle(x);
    run.Values["move_us"] = (CpuNs(p.Pid()) - program_from) / 1e3 / o.Moves;
    run.Values["desktop_move_us"] = (CpuNs(desktop_pids) - desktop_from) / 1e3 / o.Moves;
    run.Values["total_move_us"] = run.Values["move_us"] + run.Values["desktop_move_us"];
    run.Values["lag_ok"] = caught && paced;

    // Another program in front, whose window its manager moves as a drag by the title bar
    // would, at the drag's pace: how often the program is woken meanwhile.
    const xcb_window_t other = x.CreateOtherWindow("other", {100, 100, 200, 150}, 0x808080);
    x.ActivateWindow(other);
    xt::WaitUntil([&] { return x.Active() == other; }, 5000ms);
    Settle(x);
    const double woken_from = Wakeups(p.Pid());
    const auto other_from = Clock::now();
    for (int i = 0; i < kOtherMoves; ++i) {
        const int32_t xy[] = {100 + i % 50, 100 + i % 30};
        xcb_configure_window(x.Connection(), other, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        xcb_flush(x.Connection());
        std::this_thread::sleep_until(other_from + std::chrono::microseconds(o.IntervalUs) *
                                                       static_cast<int64_t>(i + 1));
    }
    x.Sync();
    x.SyncWindowManager();
    run.Values["background_wakeups"] = Wakeups(p.Pid()) - woken_from;
    xcb_destroy_window(x.Connection(), other);
    x.Sync();

    x.DeleteWindow(wins.at("Form1"));
    // The X server and the compositor still repaint after the drag; the next start-up
    // should not pay for that.
    std::this_thread::sleep_for(1500ms);
    if (!p.Wait(5000ms))
        std::fprintf(stderr, "%s did not exit when its board closed\n", path.c_str());
    return run;
}

// Ir counted since the last dump, from the next profile callgrind writes for pid.
std::optional<double> CallgrindDump(pid_t pid, const std::string& dir) {
    std::set<std::string> before;
    auto list = [&] {
        std::set<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) names.insert(e->d_name);
            closedir(d);
        }
        return names;
    };
    before = list();
    const std::string cmd = "callgrind_control -d " + std::to_string(pid) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    const auto deadline = Clock::now() + 60s;
    const std::string prefix = "cg.out." + std::to_string(pid);
    while (Clock::now() < deadline) {
        for (const std::string& name : list()) {
            if (before.count(name) || name.rfind(prefix, 0) != 0) continue;
            std::ifstream in(dir + "/" + name);
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
                    return std::stod(line.substr(line.find(':') + 1));
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// One run under callgrind: instructions of start-up, of a bare press and release, and of a
// drag paced so that every move is handled on its own.
Run MeasureCallgrind(const xt::Desktop& desktop, const std::string& path, const Options& o) {
    Run run;
    const std::string dir = desktop.Folder() + "/cg";
    mkdir(dir.c_str(), 0755);
    xt::Client x(desktop.Display());
    x.MovePointer(1599, 1199);
    Watcher watch(x);
    xt::Process p(
        {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + dir + "/cg.out.%p", path},
        {"DISPLAY=" + desktop.Display()}, desktop.Folder() + "/callgrind.log");
    const auto wins = watch.WaitForAll(Clock::now() + 120s);
    if (wins.empty()) throw std::runtime_error(path + ": no windows under callgrind");
    std::this_thread::sleep_for(3s);  // start-up's last painting
    const auto startup = CallgrindDump(p.Pid(), dir);
    if (startup) run.Values["startup_ir"] = *startup;

    watch.Drain();
    const Ring ring = FindRing(x, wins.at("Form2"), watch);
    PressOnRing(x, ring);
    x.Release(3);
    Settle(x, 60000ms);
    std::this_thread::sleep_for(1s);
    const auto press = CallgrindDump(p.Pid(), dir);

    PressOnRing(x, ring);
    const auto steps = DragPath(o.CgMoves);
    const int32_t px = ring.Outer.X + 176, py = ring.Outer.Y + 60;
    for (const auto& [dx, dy] : steps) {
        FakeMotion(x.Connection(), x.Root(), px + dx, py + dy);
        x.Sync();
        std::this_thread::sleep_for(40ms);
    }
    const auto [lx, ly] = steps.back();
    const bool caught =
        watch.WaitFrameAt(ring.Frame, ring.Outer.X + lx, ring.Outer.Y + ly, Clock::now() + 60s);
    x.Release(3);
    Settle(x, 60000ms);
    std::this_thread::sleep_for(1s);
    const auto drag = CallgrindDump(p.Pid(), dir);
    if (press && drag && caught) run.Values["move_ir"] = (*drag - *press) / o.CgMoves;

    x.DeleteWindow(wins.at("Form1"));
    p.Wait(30000ms);
    return run;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: desktop_bench [--runs N] [--moves M] [--interval-us U] [--cg-moves M]\n"
                 "                     [--no-callgrind] [--ref PATH] [PROGRAM]\n"
                 "PROGRAM defaults to the rings built beside this benchmark; PATH is the\n"
                 "direct-Xlib program, measured the same way and compared.\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    std::string program = xt::RingsPath(), ref;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) Usage();
            return std::string(argv[++i]);
        };
        if (a == "--runs")
            o.Runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--moves")
            o.Moves = std::max(1, std::atoi(value().c_str()));
        else if (a == "--interval-us")
            o.IntervalUs = std::max(0, std::atoi(value().c_str()));
        else if (a == "--cg-moves")
            o.CgMoves = std::max(1, std::atoi(value().c_str()));
        else if (a == "--no-callgrind")
            o.Callgrind = false;
        else if (a == "--ref")
            ref = value();
        else if (!a.empty() && a[0] != '-')
            program = a;
        else
            Usage();
    }
    o.Programs.emplace_back("rings", program);
    if (!ref.empty()) o.Programs.emplace_back("direct", ref);
    return o;
}

void Machine() {
    std::ifstream cpu("/proc/cpuinfo");
    std::string line, model = "?";
    while (std::getline(cpu, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::printf("machine: %u CPUs, %s\n", std::thread::hardware_concurrency(), model.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    try {
        xt::Desktop desktop({.Width = 1600, .Height = 1200});
        Machine();
        std::printf("desktop %s: Xvfb 1600x1200, openbox, picom; %d runs, %d moves a drag\n",
                    desktop.Display().c_str(), o.Runs, o.Moves);
        std::printf("the desktop's CPU is that of:");
        for (pid_t d : DesktopProcesses(0)) std::printf(" %s", Comm(d).c_str());
        std::printf("\n");
        std::map<std::string, std::map<std::string, std::vector<double>>> all;
        // A first run of each that is not counted: it fills the page cache.
        for (const auto& [label, path] : o.Programs) MeasureRun(desktop, path, o, 0);
        for (int n = 1; n <= o.Runs; ++n)
            for (const auto& [label, path] : o.Programs) {
                const Run r = MeasureRun(desktop, path, o, n);
                const auto& v = r.Values;
                std::printf(
                    "run %d %-6s start-up %6.1f ms  settled %6.1f ms  VmHWM %5.0f KiB  lag %6.1f "
                    "ms  CPU/move %5.0f us, desktop %5.0f us%s\n",
                    n, label.c_str(), v.at("startup_ms"), v.at("settled_ms"), v.at("hwm_kib"),
                    v.at("lag_ms"), v.at("move_us"), v.at("desktop_move_us"),
                    v.at("lag_ok") ? "" : " (the ring never arrived)");
                std::fflush(stdout);
                for (const auto& [k, value] : v) all[label][k].push_back(value);
            }
        const bool callgrind =
            o.Callgrind &&
            std::system("command -v valgrind callgrind_control >/dev/null 2>&1") == 0;
        if (o.Callgrind && !callgrind)
            std::printf("no valgrind here: instructions not counted (tools/deps.sh bench)\n");
        if (callgrind)
            for (const auto& [label, path] : o.Programs) {
                const Run r = MeasureCallgrind(desktop, path, o);
                for (const auto& [k, v] : r.Values) all[label][k].push_back(v);
            }

        // What the user pays first; then what explains it.
        const std::vector<std::pair<std::string, std::string>> rows{
            {"startup_ms", "start-up, ms"},
            {"settled_ms", "settled, ms"},
            {"total_move_us", "CPU per move, all, us"},
            {"desktop_move_us", "  of it the desktop's, us"},
            {"move_us", "  of it the program's, us"},
            {"lag_ms", "lag after a burst, ms"},
            {"moves_received", "drag: pointer moves"},
            {"moves_sent", "  the drag ring's moves"},
            {"moves_sent_hz", "  of them a second"},
            {"hwm_kib", "VmHWM, KiB"},
            {"rss_after_kib", "VmRSS after the burst, KiB"},
            {"idle_ms", "CPU over an idle second, ms"},
            {"background_wakeups", "wake-ups, 200 others' moves"},
            {"startup_ir", "start-up, instructions"},
            {"move_ir", "instructions per move"}};
        auto med = [&](const std::string& label, const std::string& k) {
            const auto it = all[label].find(k);
            return it == all[label].end() ? -1.0 : Median(it->second);
        };
        std::printf("\nmedians over %d runs (callgrind: one run); the drag paced at %d us a move\n",
                    o.Runs, o.IntervalUs);
        std::printf("%-30s", "");
        for (const auto& [label, path] : o.Programs) std::printf(" %12s", label.c_str());
        if (o.Programs.size() == 2) std::printf(" %12s", "ratio");
        std::printf("\n");
        for (const auto& [k, h] : rows) {
            std::printf("%-30s", h.c_str());
            for (const auto& [label, path] : o.Programs) {
                const double v = med(label, k);
                if (v < 0)
                    std::printf(" %12s", "-");
                else
                    std::printf(" %12.*f", k.find("_ms") != std::string::npos ? 1 : 0, v);
            }
            if (o.Programs.size() == 2) {
                const double a = med("rings", k), b = med("direct", k);
                if (a < 0 || b <= 0)
                    std::printf(" %12s", "-");
                else
                    std::printf(" %11.2fx", a / b);
            }
            std::printf("\n");
        }
        for (const auto& [label, path] : o.Programs)
            if (med(label, "lag_ok") < 1)
                std::printf("%s: the drag ring did not reach the pointer in some runs\n",
                            label.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "desktop_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
