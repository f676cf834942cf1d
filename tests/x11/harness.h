// Test harness for the program on a real window system: a private X server with a window
// manager and a compositor, a client of the tests' own that looks at windows from outside
// and sends real input through XTEST, and the program run as a child process.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/x11/window_managers.h"

namespace xt {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Rect {
    int32_t X = 0, Y = 0, W = 0, H = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= X && y >= Y && x < X + W && y < Y + H; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// An XCB reply, freed with it.
template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// How long the tests wait for anything before taking it as "never": many seconds, so that
// a slow, busy or fresh machine passes, and longer again under the sanitizers. Speed is
// measured in bench/, never here.
#ifdef RINGS_SANITIZED
inline constexpr std::chrono::milliseconds kNever = 90s;
#else
inline constexpr std::chrono::milliseconds kNever = 30s;
#endif

// Ends what the harness was doing, with the reason: the test fails with it.
[[noreturn]] inline void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Polls cond until it holds or the time is up; true when it held.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = kNever);

// A child process, stopped by its process id when it is dropped.
class Process {
  public:
    // Starts argv[0] with the extra environment entries; its output goes to log_path.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log_path);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return Id; }
    // The exit status once it has ended within the limit; -signal when a signal ended it.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    bool Running();
    void Signal(int sig);
    // Every process of its group, which it leads: what it started and did not move out.
    void SignalGroup(int sig);
    std::string Log() const;

  private:
    pid_t Id = -1;
    std::optional<int> Status;
    std::string LogPath;
};

// A private X server on a free display with a window manager (openbox and picom unless told).
class Desktop {
  public:
    struct Options {
        Wm Manager = Wm::OpenboxPicom;
        int Width = 1280;
        int Height = 1024;
        std::string AuthFile = {};  // the server takes only clients with a cookie from this file
        // RandR monitors splitting the screen, set before the manager starts (managers read
        // them at start); none: the one the server makes.
        std::vector<Rect> Monitors = {};
    };
    // An X server alone: no window manager, no compositor.
    static Options Bare() {
        Options o;
        o.Manager = Wm::None;
        return o;
    }
    explicit Desktop(Options options);
    Desktop() : Desktop(Options{}) {}
    ~Desktop();

    const std::string& Display() const { return Name; }
    const std::string& Folder() const { return Dir; }
    // Stops the X server alone, as a crash would.
    void KillServer();
    // Stops the X server for a while and lets it go on, as a debugger or a suspend would.
    void PauseServer();
    void ResumeServer();
    // The window manager running now (None after KillManager).
    Wm Manager() const { return Running ? Running->Id() : Wm::None; }
    // Kills the window manager (and its compositor) as a crash would.
    void KillManager();
    // Stops the window manager for a while (SIGSTOP), and lets it go on again.
    void PauseManager(bool paused) {
        if (Running) Running->Pause(paused);
    }
    // Starts a window manager, the first or one after a kill; it takes the windows there are.
    void StartManager(Wm wm);
    // What runs as the window manager now (a whole session, with its manager); null if none.
    RunningWm* Session() { return Running.get(); }

  private:
    void Start(const Options& options);

    std::string Dir;
    std::string Name;
    std::unique_ptr<Process> Server;
    std::unique_ptr<RunningWm> Running;
};

// Two 0x00RRGGBB colours within 2 of each other in each channel: the same colour, blended
// by a compositor's rounding.
bool ColourNear(uint32_t p, uint32_t want);

struct Picture {
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;  // 0x00RRGGBB
    // No colour for a point off the screen.
    static constexpr uint32_t kOffScreen = 0xFF000000u;
    uint32_t At(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return kOffScreen;
        return Pixels[static_cast<size_t>(y) * Width + x];
    }
    void SavePng(const std::string& path) const;
};

// A request to the window manager, as a client message to the root (sent, not flushed).
void SendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                std::initializer_list<uint32_t> data);

// The tests' own connection: it looks at the program's windows as a window manager or a
// task bar would, and moves the real pointer.
class Client {
  public:
    explicit Client(const std::string& display);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_connection_t* Connection() const { return Conn; }
    xcb_window_t Root() const { return RootWindow; }
    xcb_atom_t Atom(const std::string& name);

    // Top-level client windows titled so, as the window manager lists them (or the root's
    // children without one).
    std::vector<xcb_window_t> FindAll(const std::string& title);
    // Waits for the one window with that title.
    xcb_window_t Find(const std::string& title, std::chrono::milliseconds limit = kNever);
    std::string Title(xcb_window_t w);
    bool Viewable(xcb_window_t w);
    // Kept out of any manager's hands.
    bool OverrideRedirect(xcb_window_t w);
    // The client area on the screen.
    Rect ClientRect(xcb_window_t w);
    // The outer rectangle, frame included.
    Rect Outer(xcb_window_t w);
    std::vector<uint32_t> Cardinals(xcb_window_t w, const std::string& property);
    std::vector<xcb_atom_t> Atoms(xcb_window_t w, const std::string& property);
    bool HasState(xcb_window_t w, const std::string& state);
    std::string StringProperty(xcb_window_t w, const std::string& property);
    // The window's shape in its own coordinates (bounding or input).
    std::vector<Rect> Shape(xcb_window_t w, bool input);
    // Managed windows from the bottom of the stack up.
    std::vector<xcb_window_t> Stacking();
    std::vector<xcb_window_t> ClientList();
    // The root's children from the bottom up: frames, and windows no manager manages.
    std::vector<xcb_window_t> RootChildren();
    xcb_window_t Active();
    // The top-level window (frame or client) that holds this screen point for the pointer.
    xcb_window_t TopLevelAt(int32_t x, int32_t y);
    // The icon the manager shows for a minimised window, as its WM_STATE says; 0 if none.
    xcb_window_t IconOf(xcb_window_t w);
    // The top-level ancestor (frame) of a client window.
    xcb_window_t TopLevelOf(xcb_window_t w);
    // The frame that holds a client window, its border included, on the screen: the ancestor
    // that is a child of the root or of a virtual root (_NET_VIRTUAL_ROOTS) the manager keeps
    // its frames in.
    Rect FrameRect(xcb_window_t w);
    // The window's ancestor (or itself) whose parent is the root or one of roots.
    xcb_window_t HolderOf(xcb_window_t w, const std::vector<uint32_t>& roots);

    // Real input through XTEST. A press or release is followed by a round trip with the
    // window manager, which may hold the button in a grab of its own until it has seen it.
    void MovePointer(int32_t x, int32_t y);
    void Press(int button);
    void Release(int button);
    // A press and a release with nothing between, as a quick click is: a manager may act on
    // the press only once it sees whether the pointer moves before the release.
    void Click(int button);
    // A round trip with the X server.
    void Sync();
    // A round trip with the window manager: it answers a frame-extents request of a window
    // of ours after everything it received before. Nothing without a window manager.
    void SyncWindowManager();
    // A round trip with the program through its task-bar window (entry): it answers once it
    // has handled everything sent before and its moves have all been answered. False when
    // no answer came within the limit.
    bool SyncProgram(xcb_window_t entry, std::chrono::milliseconds limit = kNever);

    // Requests a task bar or the user would make.
    void CloseWindow(xcb_window_t w);     // _NET_CLOSE_WINDOW
    void DeleteWindow(xcb_window_t w);    // WM_DELETE_WINDOW straight to the client
    void Minimize(xcb_window_t w);        // WM_CHANGE_STATE IconicState
    void ActivateWindow(xcb_window_t w);  // _NET_ACTIVE_WINDOW, as a pager
    void MoveWindow(xcb_window_t w, int32_t x, int32_t y);  // _NET_MOVERESIZE_WINDOW, as a pager
    void ChangeState(xcb_window_t w, bool add, const std::string& a, const std::string& b = "");

    // A plain framed window of the tests' own.
    xcb_window_t CreateOtherWindow(const std::string& title, Rect where, uint32_t rgb);

    Picture Screenshot();

  private:
    // A round trip with a window manager that answers no frame-extents request (or with the
    // server alone): a configure request of the mailbox.
    void SyncByConfigure();
    // Waits for an event that match() accepts; others are dropped.
    bool WaitForEvent(const std::function<bool(const xcb_generic_event_t*)>& match,
                      std::chrono::milliseconds limit);

    xcb_connection_t* Conn = nullptr;
    xcb_window_t RootWindow = 0;
    xcb_screen_t* Screen = nullptr;
    xcb_window_t Mailbox = 0;  // unmapped; receives sync answers
    uint32_t MailboxWidth = 1;
    uint32_t NextToken = 1;
};

// Listens to the root's structure events from its start on, as a window manager's pager
// would, without asking anything meanwhile: the order the desktop really saw things in.
class RootWatcher {
  public:
    struct Seen {
        uint8_t Type;            // XCB_CONFIGURE_NOTIFY, XCB_MAP_NOTIFY, XCB_REPARENT_NOTIFY, ...
        xcb_window_t Window;     // the root's child (or the window reparented)
        xcb_window_t Parent;     // XCB_REPARENT_NOTIFY: the new parent
        int32_t X, Y;            // XCB_CONFIGURE_NOTIFY: the outer corner
        xcb_atom_t Message = 0;  // XCB_CLIENT_MESSAGE to the root: its type (Window: its window)
        xcb_window_t Above = 0;  // XCB_CONFIGURE_NOTIFY: the sibling it is now right above, or 0
    };
    explicit RootWatcher(const std::string& display);
    ~RootWatcher();
    RootWatcher(const RootWatcher&) = delete;
    RootWatcher& operator=(const RootWatcher&) = delete;
    // Everything seen so far, in order: a round trip first, so that nothing the server did
    // before the call is missing.
    std::vector<Seen> Take();

  private:
    xcb_connection_t* Conn = nullptr;
    std::vector<Seen> Log;
};

// The program under test, started on a display.
class Program {
  public:
    Program(const std::string& display, const std::string& log_path,
            const std::vector<std::string>& env = {}, const std::vector<std::string>& args = {});
    Process& Proc() { return Child; }

  private:
    Process Child;
};

// Where the tests keep their pictures and logs.
std::string ArtefactFolder();
// The last n lines of a log.
std::string LastLines(const std::string& text, size_t n);
std::string RingsPath();

}  // namespace xt
