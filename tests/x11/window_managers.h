// The window managers the desktop tests can run the program under: how each is started on a
// private display with a configuration of its own (no user files), and how to tell that it
// manages the screen (and composites it, for those that do). A manager is added with its name
// in Wm and its row in the table of window_managers.cpp, which puts it in one of the lists.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xt {

class Client;
class Process;

enum class Wm {
    None,
    Openbox,
    OpenboxPicom,
    OpenboxPicomNoHint,  // picom blending by the windows' pixels alone, as GNOME Shell does
    FluxboxPicom,
    Xfwm4,
    I3,
    IceWM,
    Metacity,
    Mutter,
    OpenboxTint2,      // openbox with tint2's task bar at the bottom of the screen
    OpenboxXfcePanel,  // openbox with xfce4-panel's task list at the bottom of the screen
    KWin,              // kwin_x11, compositing off
    KWinComposited,
    Bspwm,  // tiling; its border is the client window's own
    Cwm,    // no frame: its border is the client window's own
    Twm,
    Fvwm3,
    WindowMaker,
    Marco,
    Jwm,  // its own tray, a task bar, at the bottom
    // Whole sessions, as a user logs into them: the session manager starts the rest.
    XfceSession,  // xfce4-session: xfwm4, xfsettingsd, xfce4-panel
    MateSession,  // mate-session: marco, mate-panel
    // As their distributions ship them, for the placement checks alone (NewManagers).
    Awesome,       // its default rc.lua with the tile layout first; a task list at the top
    Herbstluftwm,  // tiling, its default autostart (its panel wants dzen2, not installed)
    Xmonad,        // tiling, its built-in configuration: no EWMH at all
    Pekwm,
    Sawfish,
    AfterStep,      // its WinList task bar at the top, and its Wharf and Pager
    Enlightenment,  // its standard profile, composited; a shelf with a task list at the bottom
    Fvwm3Default,   // fvwm3's default configuration: its right panel holds a task list
    Spectrwm,       // tiling, its bar at the top
    Matchbox,       // every application window takes the whole screen
    Notion,         // tiling: each window fills a frame, behind a tab
    Stumpwm,        // tiling: each window fills its frame, the whole screen at first
    Dwm,            // tiling, its bar at the top; no frame, its border the window's own
    Ratpoison,      // every window takes the whole screen; no EWMH
    Ctwm,           // its built-in configuration: title bars, an icon manager kept hidden
    Lwm,
    NineWm,     // 9wm: no EWMH
    WindowLab,  // its task bar at the top
    Evilwm,     // no frame: its border is the client window's own
    Blackbox,   // its tool bar at the bottom
    // Installed by tools/sessions.sh alone: some 200 and 140 packages on Debian 12.
    KdeSession,       // startplasma-x11: ksmserver, kwin_x11 (compositing), plasmashell
    CinnamonSession,  // cinnamon-session: cinnamon (muffin's compositor and the panel)
};

struct WmInfo {
    Wm Id;
    const char* Name;         // short, fit for a test's name
    bool Composites = false;  // someone owns _NET_WM_CM_S0 once it is ready
    bool Tiling = false;
    bool TaskBar = false;  // it shows a task bar of its own
};

// Every manager the journeys run under, None first.
const std::vector<WmInfo>& WindowManagers();
// Managers started for single checks only: under mutter, a drag's first moves reach
// the program after the syncs that should follow them, when the machine is busy; kwin with
// its compositing on paints through the software renderer, for the blend check alone; and the
// task bars, beside openbox.
const std::vector<WmInfo>& OtherManagers();

// Managers as a new user finds them, with their distributions' defaults: the placement checks
// run under them (placed_by_manager_test.cpp) until the journeys can.
const std::vector<WmInfo>& NewManagers();

// Where a task bar of the tests' own configuration draws: a panel kTaskBarHeight high along
// the bottom of the screen, in kTaskBarColour where no button is, its first button (the
// oldest window's) from its left end, at least kFirstButtonWidth wide.
inline constexpr int32_t kTaskBarHeight = 30;
inline constexpr uint32_t kTaskBarColour = 0x0000FF;
inline constexpr int32_t kFirstButtonWidth = 120;
const WmInfo& Info(Wm wm);
// Whole desktop sessions, each with its task list along the bottom as above.
const std::vector<WmInfo>& Sessions();
// Why the session cannot be started here (its packages are not installed, and how to get
// them); empty when it can.
std::string SessionMissing(Wm wm);

// A window manager running on a display, with what it needs beside it (a compositor, a
// session bus). Stopped by process id when dropped.
class RunningWm {
  public:
    // Starts it and waits until it is ready; throws with its log when it fails or dies.
    // folder: the desktop's temporary folder, where its configuration and logs go.
    RunningWm(Wm wm, const std::string& display, const std::string& folder);
    ~RunningWm();
    RunningWm(const RunningWm&) = delete;
    RunningWm& operator=(const RunningWm&) = delete;

    Wm Id() const { return Which; }
    // Kills it as a crash would, and waits until the X server has let go of it: its check
    // window is gone and the compositor selection has no owner.
    void Kill();
    // Stops the manager (SIGSTOP) or lets it go on (SIGCONT), as a manager busy for a while
    // is: what reaches it meanwhile waits in its queue. Its compositor, panel and bus go on. A
    // process stopped inside a server grab of its own (picom grabs the server to take in new
    // windows) would stop every client, the tests' own included.
    void Pause(bool paused);
    std::string Log() const;

    // A whole session: what a program the session starts finds in its environment (the
    // session manager's address among it); empty for a manager alone.
    const std::vector<std::string>& ClientEnvironment() const { return ClientEnv; }
    // The clients registered with the session manager now, as it lists them over the bus;
    // -1 when it does not answer.
    int SessionClients();
    // Logs off through the session manager, as its log-off command does, without asking.
    void LogOff();
    // The session manager's exit status once it has ended within the limit.
    std::optional<int> WaitSessionEnd(std::chrono::milliseconds limit);

  private:
    // Runs one of the session's own commands to its end; its output.
    std::string RunInSession(const std::vector<std::string>& argv, const std::string& name);

    Wm Which;
    std::string DisplayName;
    // Stopped in the reverse order of their starts: what runs beside the manager before it, a
    // bus after what uses it.
    std::vector<std::unique_ptr<Process>> Procs;
    // The manager, or the session manager: what runs beside it comes once it is ready.
    Process* Manager = nullptr;
    // Logs a manager writes itself, beside what its processes print.
    std::vector<std::string> OwnLogs;
    std::string Folder;
    std::vector<std::string> ClientEnv;
};

// True when the root's _NET_SUPPORTING_WM_CHECK names a live window whose own property names
// itself (a manager that died leaves the root's property behind).
bool WmReady(Client& x);
// True when some client redirects the root's children (what makes it their manager), EWMH
// or not: twm names no check window.
bool RedirectHeld(Client& x);
// The owner of _NET_WM_CM_S0, 0 when nobody composites.
xcb_window_t CompositorOwner(Client& x);

}  // namespace xt
