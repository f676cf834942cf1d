/*
 * Supports X11 tests: it starts a private Xvfb server with a window manager and the program under
 * test, then drives and inspects them through xcb. Processes run in their own groups with their
 * output in log files, and a desktop starts its server first, then sets monitors, then starts the
 * manager. The client connection reads window properties and geometry, fakes input and sends
 * window manager requests. Its waiting rests on round trips: one kind proves that the server has
 * handled earlier requests, another that the manager has, a third that the program has.
 */
#include "tests/x11/harness.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable; the Process constructor copies the
// inherited environment from it.
extern char** environ;

namespace xt {

// Queues the event without flushing, so callers follow it with a Sync or a wait that flushes. The
// message holds five 32-bit values at most; those not given stay zero because the event is
// value-initialised.
void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                std::initializer_list<uint32_t> data) {
    // NOTE: the window manager hears requests as client messages to the root.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    int i = 0;
    for (uint32_t d : data) ev.data.data32[i++] = d;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the last sleep. The limit does not interrupt a condition that itself blocks.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

std::string ArtefactFolder() {
    const std::string dir = RINGS_ARTEFACTS;
    // The result is ignored because the call also fails when the folder already exists. Only the
    // last path component is created, so its parent must be there.
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string RingsPath() {
    return RINGS_BINARY;
}

// Walks backwards one newline per wanted line. For "a\nb\nc\n" and n = 2, from goes 5, 3, 1 and
// the result is "b\nc\n". A text with fewer lines comes back whole.
std::string LastLines(const std::string& text, size_t n) {
    if (n == 0) return {};
    size_t from = text.size();
    if (from > 0 && text[from - 1] == '\n') --from;  // the final newline ends the last line
    for (; n > 0; --n) {
        // The test for zero keeps from - 1 from wrapping round to the largest size_t, which would
        // make rfind search the whole text again.
        const size_t newline = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
        if (newline == std::string::npos) return text;
        from = newline;
    }
    return text.substr(from + 1);
}

// ---------------------------------------------------------------------------------------------

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& log_path)
    : LogPath(log_path) {
    // Builds the child's environment from the inherited one, leaving out each variable that env
    // names, so that a name does not appear with both its old and its new value.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : env)
            if (entry.substr(0, entry.find('=')) == mine.substr(0, mine.find('='))) replaced = true;
        if (!replaced) environment.push_back(entry);
    }
    // An entry that ends at its first '=' unsets the variable. "SESSION_MANAGER=" has its '=' at
    // index 15 and size 16, so it is not added, and the loop above has already dropped the
    // inherited one.
    for (const std::string& mine : env)
        if (mine.find('=') != mine.size() - 1) environment.push_back(mine);
    // These arrays only point into argv and environment, so neither may change until the spawn
    // returns. Both must end in a null pointer.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The actions run in the order they were added: descriptor 1 must be the log already when 2 is
    // made a copy of it. Sharing one open file keeps output and errors from overwriting each
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that nothing it starts outlives it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose number is the child's own process id, which is what
    // SignalGroup relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    // Searches PATH for a bare name such as Xvfb. The error number is the return value, not errno,
    // hence strerror(rc) below.
    const int rc = posix_spawnp(&Id, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) Fail("cannot start " + argv[0] + ": " + std::strerror(rc));
}

// Kills a child that still runs and waits up to five seconds to reap it, so that it does not stay
// behind as a zombie.
Process::~Process() {
    if (Running()) {
        kill(Id, SIGKILL);
        Wait(5000ms);
    }
}

// Polls without blocking and reaps the child once it has ended. The result is kept in Status,
// since a child can be reaped only once and a second waitpid would find nothing.
bool Process::Running() {
    if (Status) return false;
    int status = 0;
    const pid_t r = waitpid(Id, &status, WNOHANG);
    if (r == 0) return true;
    if (r == Id)
        Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    else
        Status = -1;
    return false;
}

// Returns an empty optional when the child still runs at the limit; nothing is killed here, so the
// caller decides what follows.
std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
    WaitUntil([&] { return !Running(); }, limit);
    return Status;
}

// Going through Running first means that no signal goes to a child already reaped, whose process
// id the system may have given to another process.
void Process::Signal(int sig) {
    if (Running()) kill(Id, sig);
}

// A negative id addresses the whole group. It does not ask Running, so members left after the
// first process has ended are reached too. The test matters because kill with 0 would signal the
// tests' own group.
void Process::SignalGroup(int sig) {
    if (Id > 0) kill(-Id, sig);
}

// Reads the file afresh each time, so it can be called while the child is still writing and gives
// what has arrived so far.
std::string Process::Log() const {
    std::ifstream in(LogPath);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---------------------------------------------------------------------------------------------

namespace {

// NOTE: a monitor that names the screen's only output replaces the one the server derives from
// it; the others name no output. Xvfb has RandR 1.6, so monitors (RandR 1.5) work there.
void SetMonitors(const std::string& display, const std::vector<Rect>& monitors) {
    // A short-lived connection of its own, closed on return; the server must already accept
    // clients.
    Client x(display);
    xcb_connection_t* c = x.Connection();
    Reply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!v || (v->major_version == 1 && v->minor_version < 5))
        Fail("the X server has no RandR monitors");
    Reply<xcb_randr_get_screen_resources_current_reply_t> res(
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, x.Root()), nullptr));
    if (!res || xcb_randr_get_screen_resources_current_outputs_length(res.get()) < 1)
        Fail("the X server has no RandR output");
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(res.get())[0];
    // Extension opcodes are assigned by the server at run time, so the number has to be asked for
    // before a raw request can be filled in.
    const uint8_t opcode = xcb_get_extension_data(c, &xcb_randr_id)->major_opcode;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        // NOTE: libxcb 1.15's xcb_randr_set_monitor() sends a malformed request (it fails an
        // assertion); the request is built here: header, window, monitor info, outputs.
        struct {
            uint8_t major, minor;
            uint16_t length;
            xcb_window_t window;
            xcb_randr_monitor_info_t info;
            xcb_randr_output_t output;
        } req{};
        // 4 bytes of header, 4 of window, 24 of monitor info and 4 of output; padding anywhere
        // would shift the fields on the wire.
        static_assert(sizeof req == 36);
        const bool with_output = i == 0;
        req.major = opcode;
        req.minor = XCB_RANDR_SET_MONITOR;
        // The length counts 4-byte units: 9 is all 36 bytes, 8 leaves out the trailing output. It
        // must agree with nOutput below, or the server rejects the request.
        req.length = with_output ? 9 : 8;
        req.window = x.Root();
        req.info.name = x.Atom("M" + std::to_string(i));
        req.info.primary = with_output;
        req.info.nOutput = with_output ? 1 : 0;
        req.info.x = static_cast<int16_t>(m.X);
        req.info.y = static_cast<int16_t>(m.Y);
        req.info.width = static_cast<uint16_t>(m.W);
        req.info.height = static_cast<uint16_t>(m.H);
        // About 96 dpi; nobody reads it.
        req.info.width_in_millimeters = static_cast<uint32_t>(m.W * 254 / 960);
        req.info.height_in_millimeters = static_cast<uint32_t>(m.H * 254 / 960);
        req.output = output;
        // xcb_send_request() uses the two entries before the ones it is given.
        iovec parts[3] = {{}, {}, {&req, req.length * 4u}};
        const xcb_protocol_request_t request{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 0};
        // A raw request goes out as it stands: xcb fills in neither opcode nor length, which is
        // why both are set above.
        xcb_send_request(c, XCB_REQUEST_RAW, parts + 2, &request);
    }
    // Waits until the server has handled the requests, so that a manager started next finds the
    // monitors in place.
    x.Sync();
}

}  // namespace

// Makes a fresh folder, which holds the logs, and starts everything in it. When Start throws, the
// folder is removed and the exception passed on.
Desktop::Desktop(Options options) {
    char tmpl[] = "/tmp/rings-desktop-XXXXXX";
    if (!mkdtemp(tmpl)) Fail("cannot make a folder for the desktop");
    Dir = tmpl;
    try {
        Start(options);
    } catch (...) {
        // No destructor runs for a desktop that did not start: its processes go with their
        // members, the folder goes here.
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
        throw;
    }
}

void Desktop::Start(const Options& options) {
    // Xvfb writes its display number to -displayfd once it accepts clients.
    int fds[2];
    // The pipe carries the display number from Xvfb, so the server picks a free one itself and
    // desktops can run side by side.
    if (pipe(fds) != 0) Fail("pipe");
    const std::string size =
        std::to_string(options.Width) + "x" + std::to_string(options.Height) + "x24";
    {
        // The write end must survive the exec; the read end must not.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        try {
            Server = std::make_unique<Process>(
                [&] {
                    // With -noreset the server keeps its state when its last client leaves, as the
                    // connection in SetMonitors does before a manager runs.
                    std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                                  "-screen",   "0",          size,
                                                  "-nolisten", "tcp",        "-noreset"};
                    if (!options.AuthFile.empty())
                        argv.insert(argv.end(), {"-auth", options.AuthFile});
                    return argv;
                }(),
                std::vector<std::string>{}, Dir + "/xvfb.log");
        } catch (...) {
            close(fds[0]);
            close(fds[1]);
            throw;
        }
        // The parent must drop its copy of the write end: while that is open, the read loop below
        // would never see the end of the pipe if Xvfb died.
        close(fds[1]);
    }
    std::string number;
    char c;
    // A bounded wait: Xvfb either answers or dies, which closes the pipe.
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) Fail("Xvfb did not start: " + Server->Log());
    Name = ":" + number;

    if (!options.Monitors.empty()) SetMonitors(Name, options.Monitors);
    StartManager(options.Manager);
}

// The manager goes first, while its display still exists, then the server, and last the folder,
// since both may write to it until they end.
Desktop::~Desktop() {
    Running.reset();
    if (Server) {
        Server->Signal(SIGTERM);
        // A paused server does not act on SIGTERM until it is continued; SIGKILL ends it all the
        // same. The reset then runs the Process destructor, which reaps it.
        if (!Server->Wait(3000ms)) Server->Signal(SIGKILL);
        Server.reset();
    }
    std::string cmd = "rm -rf '" + Dir + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
}

// The Process object stays, so later signals to the server find it ended and do nothing.
void Desktop::KillServer() {
    Server->Signal(SIGKILL);
    Server->Wait(3000ms);
}

// A stopped child still counts as running, because waitpid reports stops only when asked to, so
// ResumeServer can reach it. Until then calls that wait for a reply block.
void Desktop::PauseServer() {
    Server->Signal(SIGSTOP);
}

void Desktop::ResumeServer() {
    Server->Signal(SIGCONT);
}

// Dropping the object is what allows StartManager to be called again on the same display.
void Desktop::KillManager() {
    if (Running) Running->Kill();
    Running.reset();
}

void Desktop::StartManager(Wm wm) {
    if (Running) Fail("a window manager runs already");
    Running = std::make_unique<RunningWm>(wm, Name, Dir);
}

// ---------------------------------------------------------------------------------------------

bool ColourNear(uint32_t p, uint32_t want) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) -
                     static_cast<int>((want >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

void Picture::SavePng(const std::string& path) const {
    // Cairo wants a writable buffer, and this method is const. The surface uses the copy in place,
    // so the copy must outlive it.
    std::vector<uint32_t> copy = Pixels;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                            CAIRO_FORMAT_RGB24, Width, Height, Width * 4);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

namespace {

// A connection of the tests' own, and the screen it names.
xcb_connection_t* ConnectTo(const std::string& display, xcb_screen_t*& screen) {
    int number = 0;
    xcb_connection_t* conn = xcb_connect(display.c_str(), &number);
    if (xcb_connection_has_error(conn)) {
        // xcb_connect returns an object even when it fails, and that too has to be released.
        xcb_disconnect(conn);
        Fail("cannot connect to " + display);
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // The number comes from the display string: ":5.1" asks for screen 1, so the iterator moves on
    // once.
    for (int i = 0; i < number; ++i) xcb_screen_next(&it);
    screen = it.data;
    return conn;
}

}  // namespace

Client::Client(const std::string& display) {
    Conn = ConnectTo(display, Screen);
    RootWindow = Screen->root;
    Mailbox = xcb_generate_id(Conn);
    // SyncWindowManager waits for a property change on this window and SyncByConfigure for a
    // configure event; without these masks neither would ever arrive.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // NOTE: an input-output window, never mapped: 9wm passes a configure request on with a
    // border width, which the server refuses for an input-only one, and the sync never ends.
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, Mailbox, RootWindow, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    Sync();
}

Client::~Client() {
    xcb_disconnect(Conn);
}

// Creates the atom if the server does not know it yet, and returns 0 only when the request fails.
// Each call is a round trip.
xcb_atom_t Client::Atom(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, name.size(), name.c_str()), nullptr));
    return r ? r->atom : 0;
}

namespace {

// Reads from the start without deleting, up to 1 << 20 units of 4 bytes, which is 4 MiB. For a
// property that is not set the reply is not null but has type none and format 0.
Reply<xcb_get_property_reply_t> GetProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
}

}  // namespace

// Checks the format, not the type, so it reads atoms and window ids as well. A property that is
// absent or not 32-bit, or a window that is gone, gives an empty vector.
std::vector<uint32_t> Client::Cardinals(xcb_window_t w, const std::string& property) {
    auto r = GetProperty(Conn, w, Atom(property));
    if (!r || r->format != 32) return {};
    auto* v = static_cast<uint32_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes: 16 bytes are 4 values. The values are copied before the reply is
    // freed.
    return {v, v + xcb_get_property_value_length(r.get()) / 4};
}

std::vector<xcb_atom_t> Client::Atoms(xcb_window_t w, const std::string& property) {
    const auto v = Cardinals(w, property);
    return {v.begin(), v.end()};
}

bool Client::HasState(xcb_window_t w, const std::string& state) {
    const xcb_atom_t a = Atom(state);
    for (xcb_atom_t s : Atoms(w, "_NET_WM_STATE"))
        if (s == a) return true;
    return false;
}

std::string Client::StringProperty(xcb_window_t w, const std::string& property) {
    auto r = GetProperty(Conn, w, Atom(property));
    if (!r || r->format != 8) return {};
    // The server does not promise a terminating zero, so the length has to be given.
    return std::string(static_cast<char*>(xcb_get_property_value(r.get())),
                       xcb_get_property_value_length(r.get()));
}

std::string Client::Title(xcb_window_t w) {
    std::string t = StringProperty(w, "_NET_WM_NAME");
    return t.empty() ? StringProperty(w, "WM_NAME") : t;
}

// Prefers the manager's own list. Otherwise it looks below each of the root's children for windows
// with WM_STATE, and takes the child itself where there are none.
std::vector<xcb_window_t> Client::ClientList() {
    auto list = Cardinals(RootWindow, "_NET_CLIENT_LIST");
    if (!list.empty()) return {list.begin(), list.end()};
    // No window manager: the root's children are the windows. A manager that lists nothing
    // (twm) frames them: ICCCM's clients are the windows with WM_STATE below each frame.
    std::vector<xcb_window_t> clients;
    const xcb_atom_t wm_state = Atom("WM_STATE");
    std::function<bool(xcb_window_t, int)> add_clients = [&](xcb_window_t w, int depth) {
        if (const auto r = GetProperty(Conn, w, wm_state); r && r->type != XCB_NONE) {
            clients.push_back(w);
            return true;
        }
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, w), nullptr));
        // The root's children have depth 0, so windows are tested down to depth 3 and the children
        // of those are not asked for.
        if (!tree || depth == 3) return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            found = add_clients(children[i], depth + 1) || found;
        return found;
    };
    for (xcb_window_t w : RootChildren())
        if (!add_clients(w, 0)) clients.push_back(w);
    return clients;
}

std::vector<xcb_window_t> Client::RootChildren() {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(Conn, xcb_query_tree(Conn, RootWindow), nullptr));
    if (!tree) return {};
    xcb_window_t* c = xcb_query_tree_children(tree.get());
    return {c, c + xcb_query_tree_children_length(tree.get())};
}

// Returns every window with the title, duplicates included. The root's children are searched only
// when the client list has no match, so a framed window is not reported along with its frame.
std::vector<xcb_window_t> Client::FindAll(const std::string& title) {
    std::vector<xcb_window_t> found;
    for (xcb_window_t w : ClientList())
        if (Title(w) == title) found.push_back(w);
    if (!found.empty()) return found;
    // Windows no manager manages (override-redirect) are the root's children only.
    for (xcb_window_t w : RootChildren())
        if (Title(w) == title) found.push_back(w);
    return found;
}

xcb_window_t Client::Find(const std::string& title, std::chrono::milliseconds limit) {
    xcb_window_t found = 0;
    WaitUntil(
        [&] {
            auto all = FindAll(title);
            // Two windows with the same title count as not found yet, so the wait goes on until
            // one is left and it can be seen, or the limit passes.
            if (all.size() == 1 && Viewable(all[0])) found = all[0];
            return found != 0;
        },
        limit);
    if (found == 0) Fail("no window titled " + title);
    return found;
}

// Viewable means mapped with all ancestors mapped, so a window in an unmapped frame gives false,
// as does one that no longer exists.
bool Client::Viewable(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool Client::OverrideRedirect(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, w), nullptr));
    return a && a->override_redirect;
}

// Geometry is relative to the parent, which may be a frame, so the position comes from translating
// the window's own corner to the root. The size leaves out the window's border.
Rect Client::ClientRect(xcb_window_t w) {
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
        Conn, xcb_translate_coordinates(Conn, w, RootWindow, 0, 0), nullptr));
    if (!g || !t) return {};
    return {t->dst_x, t->dst_y, g->width, g->height};
}

Rect Client::Outer(xcb_window_t w) {
    Rect r = ClientRect(w);
    const auto e = Cardinals(w, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
    if (e.size() == 4) {
        // A client at 100,50 of 400x300 with extents 2, 2, 20, 4 gives 98,30 and 404x324.
        return {r.X - static_cast<int32_t>(e[0]), r.Y - static_cast<int32_t>(e[2]),
                r.W + static_cast<int32_t>(e[0] + e[1]), r.H + static_cast<int32_t>(e[2] + e[3])};
    }
    // A manager that frames windows without saying how (i3): the frame is the outer rectangle;
    // one that frames none (cwm, bspwm) may still give the window a border of its own.
    const xcb_window_t top = TopLevelOf(w);
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, top), nullptr));
    if (!g) return r;
    // The position of a window is the outer corner of its border, so only the size needs the
    // border added, once for each side.
    return {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
}

std::vector<Rect> Client::Shape(xcb_window_t w, bool input) {
    Reply<xcb_shape_get_rectangles_reply_t> r(xcb_shape_get_rectangles_reply(
        Conn, xcb_shape_get_rectangles(Conn, w, input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING),
        nullptr));
    std::vector<Rect> out;
    if (!r) return out;
    xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r.get()); ++i)
        out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    return out;
}

std::vector<xcb_window_t> Client::Stacking() {
    auto v = Cardinals(RootWindow, "_NET_CLIENT_LIST_STACKING");
    return {v.begin(), v.end()};
}

xcb_window_t Client::Active() {
    auto v = Cardinals(RootWindow, "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : v[0];
}

xcb_window_t Client::IconOf(xcb_window_t w) {
    const auto state = Cardinals(w, "WM_STATE");  // state, icon
    return state.size() == 2 ? state[1] : 0;
}

xcb_window_t Client::TopLevelOf(xcb_window_t w) {
    return HolderOf(w, {});
}

// Climbs from parent to parent and returns the last window below the root or below one of the
// given roots. If a query fails, for example because the window has gone, it returns the window
// reached so far.
xcb_window_t Client::HolderOf(xcb_window_t w, const std::vector<uint32_t>& roots) {
    while (true) {
        Reply<xcb_query_tree_reply_t> t(
            xcb_query_tree_reply(Conn, xcb_query_tree(Conn, w), nullptr));
        if (!t || t->parent == RootWindow || t->parent == 0 ||
            std::find(roots.begin(), roots.end(), t->parent) != roots.end())
            return w;
        w = t->parent;
    }
}

Rect Client::FrameRect(xcb_window_t w) {
    // With virtual roots the frame is a child of one of them, not of the real root. From here on w
    // is that frame.
    w = HolderOf(w, Cardinals(RootWindow, "_NET_VIRTUAL_ROOTS"));
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, w), nullptr));
    const Rect inside = ClientRect(w);
    if (!g) return {};
    const int32_t b = g->border_width;
    // The translated position is the corner inside the border, so the border is taken off here,
    // unlike in Outer. With a border of 3, 10,10 100x50 becomes 7,7 106x56.
    return {inside.X - b, inside.Y - b, inside.W + 2 * b, inside.H + 2 * b};
}

// Really moves the pointer and leaves it there, so windows may react to it. Returns 0 where only
// the root is under it.
xcb_window_t Client::TopLevelAt(int32_t x, int32_t y) {
    MovePointer(x, y);
    Reply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(Conn, xcb_query_pointer(Conn, RootWindow), nullptr));
    return p ? p->child : 0;
}

void Client::MovePointer(int32_t x, int32_t y) {
    // Detail 0 makes the coordinates absolute; 1 would make them relative to the current position.
    xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, RootWindow,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    Sync();
}

// Returns only after the manager has worked through what it received before the sync, so a test
// can look at its reaction straight away.
void Client::Press(int button) {
    xcb_test_fake_input(Conn, XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    SyncWindowManager();
}

void Client::Release(int button) {
    xcb_test_fake_input(Conn, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    SyncWindowManager();
}

void Client::Click(int button) {
    // Both events are sent before the one wait, whereas Press followed by Release waits for the
    // manager in between.
    for (uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE})
        xcb_test_fake_input(Conn, type, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
    SyncWindowManager();
}

// Events that do not match are thrown away, so one wait can swallow what a later wait would look
// for. The match function must not keep the pointer, as the event is freed right after it.
bool Client::WaitForEvent(const std::function<bool(const xcb_generic_event_t*)>& match,
                          std::chrono::milliseconds limit) {
    xcb_flush(Conn);
    const auto deadline = Clock::now() + limit;
    while (true) {
        // The queue is emptied before sleeping: xcb may have read events off the socket already,
        // and poll would not wake for those.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
            const bool hit = match(ev);
            std::free(ev);
            if (hit) return true;
        }
        if (xcb_connection_has_error(Conn)) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{xcb_get_file_descriptor(Conn), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left.count()));
    }
}

// Asks the manager for something it must answer; as it takes its events in turn, the answer shows
// that the earlier ones are dealt with. A manager that cannot be asked this way is synced by a
// configure request.
void Client::SyncWindowManager() {
    const auto supported = Atoms(RootWindow, "_NET_SUPPORTED");
    if (!WmReady(*this) || std::find(supported.begin(), supported.end(),
                                     Atom("_NET_REQUEST_FRAME_EXTENTS")) == supported.end())
        return SyncByConfigure();
    // HACK: fluxbox lists _NET_REQUEST_FRAME_EXTENTS but answers it for no window it does not
    // manage yet; it passes a configure request on.
    if (Title(Cardinals(RootWindow, "_NET_SUPPORTING_WM_CHECK").at(0)) == "Fluxbox")
        return SyncByConfigure();
    const xcb_atom_t extents = Atom("_NET_FRAME_EXTENTS");
    // Removes an earlier answer first. This causes a notification of its own, which the test for
    // XCB_PROPERTY_NEW_VALUE passes over.
    xcb_delete_property(Conn, Mailbox, extents);
    SendToRoot(Conn, RootWindow, Mailbox, Atom("_NET_REQUEST_FRAME_EXTENTS"), {});
    if (!WaitForEvent(
            [&](const xcb_generic_event_t* ev) {
                // The top bit marks events sent by another client; masking it off lets both kinds
                // match.
                if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                return p->window == Mailbox && p->atom == extents &&
                       p->state == XCB_PROPERTY_NEW_VALUE;
            },
            kNever))
        Fail("the window manager did not answer a frame-extents request");
}

// NOTE: a manager redirects the configure requests of the root's children and passes those
// of a window it does not manage on as they are, in turn with everything it received before
// (ICCCM); without one the server does it. The size changes every time: a configure that
// changes nothing is not reported.
void Client::SyncByConfigure() {
    // The width alternates between 2 and 1, and the wait below accepts only the new value.
    MailboxWidth = MailboxWidth == 1 ? 2 : 1;
    xcb_configure_window(Conn, Mailbox, XCB_CONFIG_WINDOW_WIDTH, &MailboxWidth);
    if (!WaitForEvent(
            [&](const xcb_generic_event_t* ev) {
                if ((ev->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return false;
                auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
                return c->window == Mailbox && c->width == MailboxWidth;
            },
            kNever))
        Fail("the window manager did not pass a configure request on");
}

// Waits until the program has answered a message sent to its window, and returns false at the
// limit. The message carries the mailbox as the address for the answer and a token to be sent
// back.
bool Client::SyncProgram(xcb_window_t entry, std::chrono::milliseconds limit) {
    const uint32_t token = NextToken++;
    const xcb_atom_t sync = Atom("_RINGS_SYNC");
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = entry;
    ev.type = sync;
    ev.data.data32[0] = Mailbox;
    ev.data.data32[1] = token;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(Conn, 0, entry, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    return WaitForEvent(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
            auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            // Comparing the token skips a late answer to an earlier call that had run out of time.
            return m->type == sync && m->data.data32[1] == token;
        },
        limit);
}

// The server handles the requests of a connection in order, so once this reply is here all earlier
// ones have been handled. It says nothing about the manager, which may still be working on them.
void Client::Sync() {
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
}

void Client::CloseWindow(xcb_window_t w) {
    // The 2 is the source indication for a pager, a direct request by the user, which managers are
    // less likely to refuse than an application's.
    SendToRoot(Conn, RootWindow, w, Atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2});
    Sync();
}

// Sends the close request straight to the window, without the manager, so it works without one
// too. The program decides what to do with it.
void Client::DeleteWindow(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = Atom("WM_PROTOCOLS");
    ev.data.data32[0] = Atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(Conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    Sync();
}

void Client::Minimize(xcb_window_t w) {
    // 3 is IconicState in ICCCM.
    SendToRoot(Conn, RootWindow, w, Atom("WM_CHANGE_STATE"), {3});
    Sync();
}

void Client::ActivateWindow(xcb_window_t w) {
    SendToRoot(Conn, RootWindow, w, Atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0});
    Sync();
}

void Client::MoveWindow(xcb_window_t w, int32_t x, int32_t y) {
    // Gravity north-west, x and y given, from a pager.
    SendToRoot(Conn, RootWindow, w, Atom("_NET_MOVERESIZE_WINDOW"),
               {1u | (1u << 8) | (1u << 9) | (2u << 12), static_cast<uint32_t>(x),
                static_cast<uint32_t>(y), 0, 0});
    Sync();
}

void Client::ChangeState(xcb_window_t w, bool add, const std::string& a, const std::string& b) {
    // 1 adds and 0 removes. One message can change two states together, as maximising in both
    // directions needs; an empty b leaves the second slot 0.
    SendToRoot(Conn, RootWindow, w, Atom("_NET_WM_STATE"),
               {add ? 1u : 0u, Atom(a), b.empty() ? 0u : Atom(b), 2});
    Sync();
}

// The window belongs to this connection and vanishes with it. On return it has been asked for, but
// a manager may not have mapped it yet; Find waits for that.
xcb_window_t Client::CreateOtherWindow(const std::string& title, Rect where, uint32_t rgb) {
    const xcb_window_t w = xcb_generate_id(Conn);
    // It takes its clicks, as a program's window does: they go no further up, to the root,
    // where cwm opens its window menu on a press and serves no other client until it closes.
    const uint32_t values[] = {rgb, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    // The values must follow the order of the mask bits, lowest first: background pixel, then
    // do-not-propagate.
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, w, RootWindow, where.X, where.Y, where.W, where.H,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_DONT_PROPAGATE, values);
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        title.size(), title.c_str());
    // Placed where asked.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition | USSize
    hints[1] = where.X;
    hints[2] = where.Y;
    hints[3] = where.W;
    hints[4] = where.H;
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(Conn, w);
    Sync();
    return w;
}

Picture Client::Screenshot() {
    Picture p;
    p.Width = Screen->width_in_pixels;
    p.Height = Screen->height_in_pixels;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        Conn,
        xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, RootWindow, 0, 0, p.Width, p.Height, ~0u),
        nullptr));
    if (!r) Fail("cannot read the screen");
    auto* data = reinterpret_cast<uint32_t*>(xcb_get_image_data(r.get()));
    // Takes one 32-bit word per pixel with no padding between rows, as on the 24-bit screen that
    // Desktop starts.
    p.Pixels.assign(data, data + static_cast<size_t>(p.Width) * p.Height);
    // The top byte is not part of the colour; clearing it lets pixels be compared directly with
    // 0xRRGGBB values.
    for (uint32_t& px : p.Pixels) px &= 0x00FFFFFF;
    return p;
}

// ---------------------------------------------------------------------------------------------

RootWatcher::RootWatcher(const std::string& display) {
    xcb_screen_t* screen = nullptr;
    // Having its own connection keeps its events apart from those that Client::WaitForEvent
    // discards.
    Conn = ConnectTo(display, screen);
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(Conn, screen->root, XCB_CW_EVENT_MASK, &events);
    // Listening once the server has the mask.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
}

RootWatcher::~RootWatcher() {
    xcb_disconnect(Conn);
}

// Returns everything seen since the start, not only what is new, so a caller that wants the
// difference must remember the earlier size.
std::vector<RootWatcher::Seen> RootWatcher::Take() {
    // Events come in order with replies, so after this round trip all that the server reported
    // before it is in the queue, and the loop need not wait.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    while (xcb_generic_event_t* ev = xcb_poll_for_event(Conn)) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_CONFIGURE_NOTIFY) {
            auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            Log.push_back({type, c->window, 0, c->x, c->y, 0, c->above_sibling});
        } else if (type == XCB_MAP_NOTIFY) {
            Log.push_back({type, reinterpret_cast<xcb_map_notify_event_t*>(ev)->window, 0, 0, 0});
        } else if (type == XCB_REPARENT_NOTIFY) {
            auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
            Log.push_back({type, r->window, r->parent, r->x, r->y});
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
            // Requests sent with SendToRoot show up here, because their event mask includes
            // substructure notify.
            Log.push_back({type, m->window, 0, 0, 0, m->type});
        }
        std::free(ev);
    }
    return Log;
}

// ---------------------------------------------------------------------------------------------

Program::Program(const std::string& display, const std::string& log_path,
                 const std::vector<std::string>& env, const std::vector<std::string>& args)
    : Child(
          [&] {
              // RINGS_TEST_WRAPPER runs the program under a tool (valgrind), its words
              // split at spaces.
              std::vector<std::string> argv;
              if (const char* wrapper = std::getenv("RINGS_TEST_WRAPPER")) {
                  std::istringstream words(wrapper);
                  for (std::string word; words >> word;) argv.push_back(word);
              }
              // The wrapper's words come first, so that it is what gets started, with the program
              // and its arguments as its own arguments.
              argv.push_back(RingsPath());
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }(),
          [&] {
              // A session of the tests' own only where a test gives one.
              std::vector<std::string> e{"DISPLAY=" + display, "SESSION_MANAGER="};
              e.insert(e.end(), env.begin(), env.end());
              return e;
          }(),
          log_path) {}

}  // namespace xt
