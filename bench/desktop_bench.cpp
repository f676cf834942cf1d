// The whole program on a private desktop (Xvfb, openbox, picom), measured from outside: start-up
// until its four windows are viewable, peak memory, instructions per drag move under callgrind,
// and how long the drag ring takes to catch up with a burst of pointer motion. With --ref, the
// direct-Xlib program is measured the same way, run for run beside it, and ratios are printed.
#include <poll.h>
#include <sys/stat.h>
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

struct Options {
    int Runs = 7;
    int Moves = 2000;   // in the lag burst
    int CgMoves = 200;  // under callgrind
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

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Watches the root's children for the program's titled windows, by X events only, with as
// few round trips as it can: titles are read when a window appears or its title changes, and
// map states only of titled windows, after a map.
class Watcher {
  public:
    explicit Watcher(xt::Client& x)
        : X(x), Conn(x.Connection()), NetWmName(x.Atom("_NET_WM_NAME")) {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(Conn, X.Root(), XCB_CW_EVENT_MASK, &mask);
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
    }

    void Handle(xcb_generic_event_t* e) {
        switch (e->response_type & 0x7F) {
            case XCB_CREATE_NOTIFY: {
                const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                // Its own map and title changes, selected before its title is first read.
                const uint32_t mask =
                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(Conn, c->window, XCB_CW_EVENT_MASK, &mask);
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
                break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                if (c->event == X.Root()) FramePos[c->window] = {c->x, c->y};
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
    bool Changed = false;
    std::map<xcb_window_t, std::string> Titles;
    std::map<xcb_window_t, std::pair<int32_t, int32_t>> FramePos;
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
void Settle(xt::Client& x, std::chrono::milliseconds limit = 5000ms) {
    x.SyncWindowManager();
    if (!x.SyncProgram(x.Find("rings", limit), limit))
        throw std::runtime_error("the program did not answer a sync");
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

// One run at full speed: start-up, memory, the lag after a burst of motion.
Run MeasureRun(const xt::Desktop& desktop, const std::string& path, const Options& o, int n) {
    Run run;
    xt::Client x(desktop.Display());
    x.MovePointer(1599, 1199);
    Watcher watch(x);
    const auto start = Clock::now();
    xt::Process p({path}, {"DISPLAY=" + desktop.Display()},
                  desktop.Folder() + "/run" + std::to_string(n) + ".log");
    const auto wins = watch.WaitForAll(start + 30s);
    if (wins.empty()) throw std::runtime_error(path + ": its four windows did not appear");
    run.Values["startup_ms"] = Ms(Clock::now() - start);

    std::this_thread::sleep_for(1s);  // as long as the outside measurements wait
    auto status = ProcStatus(p.Pid());
    run.Values["hwm_kib"] = status["VmHWM"];
    run.Values["rss_kib"] = status["VmRSS"];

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
    run.Values["rss_before_kib"] = run.Values["rss_kib"];

    x.DeleteWindow(wins.at("Form1"));
    // The X server and the compositor still repaint after the burst; the next start-up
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
                 "usage: desktop_bench [--runs N] [--moves M] [--cg-moves M] [--no-callgrind]\n"
                 "                     [--ref PATH] [PROGRAM]\n"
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
        std::printf("desktop %s: Xvfb 1600x1200, openbox, picom; %d runs, burst of %d moves\n",
                    desktop.Display().c_str(), o.Runs, o.Moves);
        std::map<std::string, std::map<std::string, std::vector<double>>> all;
        // A first run of each that is not counted: it fills the page cache.
        for (const auto& [label, path] : o.Programs) MeasureRun(desktop, path, o, 0);
        for (int n = 1; n <= o.Runs; ++n)
            for (const auto& [label, path] : o.Programs) {
                const Run r = MeasureRun(desktop, path, o, n);
                std::printf("run %d %-6s start-up %6.1f ms  VmHWM %5.0f KiB  lag %6.1f ms%s\n", n,
                            label.c_str(), r.Values.at("startup_ms"), r.Values.at("hwm_kib"),
                            r.Values.at("lag_ms"), r.Values.at("lag_ok") ? "" : " (never)");
                std::fflush(stdout);
                for (const auto& [k, v] : r.Values) all[label][k].push_back(v);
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

        const std::vector<std::pair<std::string, std::string>> columns{
            {"startup_ms", "start-up ms"},
            {"hwm_kib", "VmHWM KiB"},
            {"rss_before_kib", "VmRSS before"},
            {"rss_after_kib", "VmRSS after"},
            {"lag_ms", "lag ms"},
            {"startup_ir", "start-up Ir"},
            {"move_ir", "Ir/move"}};
        std::printf("\nmedians over %d runs (callgrind: one run)\n%-8s", o.Runs, "");
        for (const auto& [k, h] : columns) std::printf(" %14s", h.c_str());
        std::printf("\n");
        auto med = [&](const std::string& label, const std::string& k) {
            const auto it = all[label].find(k);
            return it == all[label].end() ? -1.0 : Median(it->second);
        };
        for (const auto& [label, path] : o.Programs) {
            std::printf("%-8s", label.c_str());
            for (const auto& [k, h] : columns) {
                const double v = med(label, k);
                if (v < 0)
                    std::printf(" %14s", "-");
                else
                    std::printf(" %14.*f", k.find("_ms") != std::string::npos ? 1 : 0, v);
            }
            std::printf("\n");
        }
        if (o.Programs.size() == 2) {
            std::printf("%-8s", "ratio");
            for (const auto& [k, h] : columns) {
                const double a = med("rings", k), b = med("direct", k);
                if (a < 0 || b <= 0)
                    std::printf(" %14s", "-");
                else
                    std::printf(" %13.2fx", a / b);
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
