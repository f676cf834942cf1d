// How each window manager is started on a private display, one row of a table each (Rows):
// its command line, environment and a configuration written into the desktop's folder, so
// that nothing of the user's is read; and the real conditions that say it has taken the
// screen.
#include "tests/x11/window_managers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/x11/harness.h"

namespace xt {

namespace {

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) Fail("cannot write " + path);
}

// i3 without a bar (it would start i3bar and i3status), without key bindings, and with its
// command socket in the folder instead of a shared one under /tmp.
constexpr const char* kI3Config =
    "# i3 config file (v4)\n"
    "font pango:DejaVu Sans Mono 8\n"
    "focus_follows_mouse no\n"
    "ipc-socket {folder}/i3-ipc\n";

// icewm as a user has it, with its task bar at the bottom, and nothing that ticks.
constexpr const char* kIceWmPreferences =
    "ShowTaskBar=1\n"
    "TaskBarAtTop=0\n"
    "TaskBarAutoHide=0\n"
    "TaskBarShowClock=0\n"
    "TaskBarShowMailboxStatus=0\n"
    "TaskBarShowCPUStatus=0\n"
    "TaskBarShowNetStatus=0\n"
    "TaskBarShowMEMStatus=0\n";

// tint2 with a task bar alone along the bottom, buttons 200 pixels wide in order of
// appearance, a click toggling minimised as its default does, and nothing that ticks.
// Backgrounds: 1 the panel, 2 a button (red), 3 the active one (green), 4 a minimised one
// (yellow).
constexpr const char* kTint2Config =
    "rounded = 0\nborder_width = 0\nbackground_color = #0000ff 100\nborder_color = #000000 0\n"
    "rounded = 0\nborder_width = 0\nbackground_color = #ff0000 100\nborder_color = #000000 0\n"
    "rounded = 0\nborder_width = 0\nbackground_color = #00ff00 100\nborder_color = #000000 0\n"
    "rounded = 0\nborder_width = 0\nbackground_color = #ffff00 100\nborder_color = #000000 0\n"
    "panel_items = T\n"
    "panel_size = 100% 30\n"
    "panel_margin = 0 0\n"
    "panel_padding = 0 0 0\n"
    "panel_background_id = 1\n"
    "panel_position = bottom left horizontal\n"
    "panel_layer = top\n"
    "panel_dock = 0\n"
    "wm_menu = 0\n"
    "strut_policy = follow_size\n"
    "autohide = 0\n"
    "disable_transparency = 1\n"
    "mouse_effects = 0\n"
    "taskbar_mode = single_desktop\n"
    "taskbar_padding = 0 0 0\n"
    "taskbar_background_id = 1\n"
    "taskbar_active_background_id = 1\n"
    "taskbar_name = 0\n"
    "taskbar_sort_order = none\n"
    "task_icon = 0\n"
    "task_text = 1\n"
    "task_centered = 1\n"
    "task_tooltip = 0\n"
    "task_maximum_size = 200 30\n"
    "task_padding = 0 0 0\n"
    "task_background_id = 2\n"
    "task_active_background_id = 3\n"
    "task_iconified_background_id = 4\n"
    "task_urgent_background_id = 2\n"
    "mouse_left = toggle_iconify\n";

// xfce4-panel's settings as xfconfd reads them from the configuration folder: one panel 30
// pixels high along the whole bottom, in solid blue, holding the task list alone, its
// buttons labelled, ungrouped, in order of appearance.
constexpr const char* kXfcePanelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=10;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0"/>
        <value type="double" value="0"/>
        <value type="double" value="1"/>
        <value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist">
      <property name="show-labels" type="bool" value="true"/>
      <property name="show-handle" type="bool" value="false"/>
      <property name="grouping" type="uint" value="0"/>
      <property name="sort-order" type="uint" value="0"/>
    </property>
  </property>
</channel>
)";

// xfce4-session's own settings: its failsafe session (the one a new user gets) of the manager,
// the settings daemon and the panel alone, no agents started beside them, nothing saved or
// asked at a log-off.
constexpr const char* kXfceSessionConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="SaveOnExit" type="bool" value="false"/>
    <property name="PromptOnLogout" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
    <property name="gpg-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
  </property>
  <property name="compat" type="empty">
    <property name="LaunchGNOME" type="bool" value="false"/>
    <property name="LaunchKDE" type="bool" value="false"/>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="3"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="xfwm4"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client1_Command" type="array">
        <value type="string" value="xfsettingsd"/>
      </property>
      <property name="Client1_Priority" type="int" value="20"/>
      <property name="Client2_Command" type="array">
        <value type="string" value="xfce4-panel"/>
      </property>
      <property name="Client2_Priority" type="int" value="25"/>
    </property>
  </property>
</channel>
)";

// xfwm4 as the session starts it, but for its wait on the vertical blank, which Xvfb has not.
constexpr const char* kXfwm4Config = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="vblank_mode" type="string" value="off"/>
  </property>
</channel>
)";

// mate-session's settings (keyfile backend): the manager as its one required component, no
// settings daemon (not installed), no log-off prompt; marco without animations; mate-panel
// with one panel 30 pixels high along the bottom, solid blue, holding the window list alone
// (its default: ungrouped, in order of appearance).
constexpr const char* kMateSettings = R"([org/mate/desktop/session]
required-components-list=['windowmanager']
default-session=@as []
gnome-compat-startup=@as []
logout-prompt=false

[org/mate/desktop/interface]
enable-animations=false

[org/mate/panel/general]
toplevel-id-list=['bottom']
object-id-list=['window-list']

[org/mate/panel/toplevels/bottom]
expand=true
orientation='bottom'
size=30

[org/mate/panel/toplevels/bottom/background]
type='color'
color='#0000ff'

[org/mate/panel/objects/window-list]
object-type='applet'
applet-iid='WnckletFactory::WindowListApplet'
toplevel-id='bottom'
position=0
locked=true
)";

// Plasma's first start lays the desktop out from the look-and-feel package's script: the
// tests' own package lays out one panel 30 pixels high along the bottom, holding the task
// manager alone, without the launchers it has by default (none of their programs is
// installed), and a plain desktop. The rest of the package falls back to Breeze's.
constexpr const char* kPlasmaLookAndFeel =
    R"({"KPlugin": {"Id": "tests", "Name": "tests"}, "KPackageStructure": "Plasma/LookAndFeel"})";
constexpr const char* kPlasmaLayout = R"(var panel = new Panel
panel.location = "bottom"
panel.height = 30
var tasks = panel.addWidget("org.kde.plasma.taskmanager")
tasks.currentConfigGroup = ["General"]
tasks.writeConfig("launchers", [])
var desktops = desktopsForActivity(currentActivity())
for (var i = 0; i < desktops.length; i++)
    desktops[i].wallpaperPlugin = "org.kde.color"
)";
// The panel is drawn in the colour scheme's window background: a scheme of the tests' own
// makes it solid blue, and no animation runs (a minimise would play one in kwin). The
// session's start applies the scheme named here over the file, which keeps only its name.
constexpr const char* kPlasmaGlobals =
    "[KDE]\nLookAndFeelPackage=tests\nAnimationDurationFactor=0\n\n[General]\nColorScheme=Tests\n";
constexpr const char* kPlasmaColours =
    "[General]\nName=Tests\nColorScheme=Tests\n\n[Colors:Window]\nBackgroundNormal=0,0,255\n";
// The panel opaque, as it is drawn over windows too (its default is translucent); the layout
// makes it the second containment, after the desktop.
constexpr const char* kPlasmaShell = "[PlasmaViews][Panel 2]\npanelOpacity=1\n";

// cinnamon-session's own session of cinnamon alone (the manager, compositor and panel in one),
// without the screensaver, the file manager's desktop and the crash watcher of its default.
constexpr const char* kCinnamonSession =
    "[Cinnamon Session]\nName=Tests\nRequiredComponents=cinnamon;\nDesktopName=X-Cinnamon\n";
// Cinnamon's settings (keyfile backend): one panel 30 pixels high along the bottom holding the
// window list alone, no effects or animations; its theme is the tests' own.
constexpr const char* kCinnamonSettings = R"([org/cinnamon]
enabled-applets=['panel1:left:0:window-list@cinnamon.org']
panels-enabled=['1:0:bottom']
panels-height=['1:30']
desktop-effects=false
startup-animation=false

[org/cinnamon/theme]
name='Tests'

[org/cinnamon/desktop/interface]
enable-animations=false
)";
// The default theme with the panel solid blue.
constexpr const char* kCinnamonTheme =
    "@import url(\"/usr/share/cinnamon/theme/cinnamon.css\");\n"
    "#panel { background-color: #0000ff; }\n";

// Kills every process whose environment holds that entry; true when it found one.
bool KillOnceLeftOf(const std::string& entry) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (const dirent* d = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
        std::ifstream in(std::string("/proc/") + d->d_name + "/environ");
        std::string e;
        while (std::getline(in, e, '\0'))
            if (e == entry) {
                found = kill(static_cast<pid_t>(pid), SIGKILL) == 0 || found;
                break;
            }
    }
    closedir(proc);
    return found;
}

// Until none is left: one may have been forking while the last was killed.
void KillLeftOf(const std::string& entry) {
    for (int pass = 0; pass < 10 && KillOnceLeftOf(entry); ++pass) {
    }
}

// Where the program of that name is on the PATH; empty if nowhere.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string at = dirs.substr(from, to - from) + "/" + name;
        if (access(at.c_str(), X_OK) == 0) return at;
        from = to + 1;
    }
    return "";
}

// True when an executable of that name is found on the PATH.
bool OnPath(const std::string& name) {
    return !FindOnPath(name).empty();
}

// Starts the private session bus the GTK managers want (xfwm4 reads its settings from xfconfd,
// which the bus starts on demand); its address once it listens. With services named, the bus
// (none, even) has a configuration of the tests' own that starts those alone: a program of another
// desktop installed here could otherwise claim a name the session wants (nemo's file manager
// took org.freedesktop.FileManager1 and crashed xfce4-session at its start).
std::unique_ptr<Process> StartBus(const std::string& folder, const std::vector<std::string>& env,
                                  std::string& address,
                                  const std::vector<std::string>* services = nullptr) {
    std::vector<std::string> argv{"dbus-daemon", "--session"};
    if (services != nullptr) {
        const std::string dir = folder + "/bus-services";
        mkdir(dir.c_str(), 0755);
        for (const std::string& name : *services) {
            const std::string from = "/usr/share/dbus-1/services/" + name + ".service";
            if (symlink(from.c_str(), (dir + "/" + name + ".service").c_str()) != 0)
                Fail("cannot list the bus service " + from);
        }
        WriteFile(folder + "/bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                  "busconfig.dtd\">\n"
                  "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                      folder + "/bus</listen>\n  <servicedir>" + dir +
                      "</servicedir>\n  <policy context=\"default\">\n"
                      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                      "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                      "  </policy>\n</busconfig>\n");
        argv = {"dbus-daemon", "--config-file=" + folder + "/bus.conf"};
    }
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    if (services == nullptr) argv.push_back("--address=unix:path=" + folder + "/bus");
    argv.insert(argv.end(),
                {"--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])});
    auto bus = std::make_unique<Process>(argv, env, folder + "/dbus.log");
    close(fds[1]);
    // It writes the address once it accepts connections, or dies, which closes the pipe.
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
    close(fds[0]);
    if (address.empty()) Fail("dbus-daemon did not start: " + bus->Log());
    return bus;
}

// True when a window of that WM_CLASS instance is shown, a frame's or a panel's child too
// (fvwm3's panel swallows its modules' windows into its own).
bool InstanceShown(Client& x, const std::string& instance) {
    std::function<bool(xcb_window_t, int)> find = [&](xcb_window_t w, int depth) {
        const std::string cls = x.StringProperty(w, "WM_CLASS");
        if (cls.substr(0, cls.find('\0')) == instance && x.Viewable(w)) return true;
        if (depth == 6) return false;
        xcb_connection_t* c = x.Connection();
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (find(children[i], depth + 1)) return true;
        return false;
    };
    return find(x.Root(), 0);
}

// Waits until cond holds while proc runs; fails with what did not happen and proc's log when
// proc has ended first, or when cond never holds.
void AwaitWhileRunning(Process& proc, const std::function<bool()>& cond,
                       const std::string& failure) {
    if (!WaitUntil([&] { return !proc.Running() || cond(); }, kNever) || !proc.Running())
        Fail(failure + ": " + proc.Log());
}

// Until the root's check window is there (compositor: and someone owns _NET_WM_CM_S0).
void WaitCheckWindow(const std::string& display, Process& proc, const std::string& what,
                     bool compositor) {
    Client probe(display);
    AwaitWhileRunning(
        proc, [&] { return WmReady(probe) && (!compositor || CompositorOwner(probe) != 0); },
        what + " did not start");
}

// Until the manager holds the redirect and has shown a probe window of the tests' own
// (takes_pointer: and the pointer over it finds it).
void WaitProbeShown(const std::string& display, Process& proc, const std::string& what,
                    bool takes_pointer) {
    // A window is shown under a manager once the manager has mapped it: it holds the
    // redirect first, and then a probe of the tests' own is its first client.
    Client probe(display);
    AwaitWhileRunning(
        proc, [&] { return RedirectHeld(probe); }, what + " did not start");
    const xcb_window_t w = probe.CreateOtherWindow("Probe", {10, 10, 50, 50}, 0x808080);
    AwaitWhileRunning(
        proc, [&] { return probe.Viewable(w); }, what + " did not start");
    auto found_by_pointer = [&] {
        const Rect r = probe.ClientRect(w);
        return probe.TopLevelAt(r.X + r.W / 2, r.Y + r.H / 2) == probe.TopLevelOf(w);
    };
    if (takes_pointer)
        AwaitWhileRunning(proc, found_by_pointer, what + " never let the pointer reach a window");
    xcb_destroy_window(probe.Connection(), w);
    probe.Sync();
}

// Until a panel's dock window is managed and shown (in_manager: until the work area leaves
// the panel's height free at the bottom, for a panel drawn by the manager in no window of its
// own).
void WaitPanel(const std::string& display, Process& proc, const std::string& what,
               bool in_manager) {
    Client probe(display);
    const xcb_atom_t dock = probe.Atom("_NET_WM_WINDOW_TYPE_DOCK");
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(
        probe.Connection(), xcb_get_geometry(probe.Connection(), probe.Root()), nullptr));
    const int64_t height = root ? root->height : 0;
    AwaitWhileRunning(
        proc,
        [&] {
            if (in_manager) {
                const auto area = probe.Cardinals(probe.Root(), "_NET_WORKAREA");
                return area.size() >= 4 &&
                       static_cast<int64_t>(area[1]) + area[3] == height - kTaskBarHeight;
            }
            for (xcb_window_t w : probe.ClientList()) {
                const auto types = probe.Atoms(w, "_NET_WM_WINDOW_TYPE");
                if (std::find(types.begin(), types.end(), dock) != types.end() && probe.Viewable(w))
                    return true;
            }
            return false;
        },
        what + " did not start");
}

// A window of the tests' own, given its place, as a user's program would be.
struct ProbeWindow {
    explicit ProbeWindow(const std::string& display)
        : X(display), W(X.CreateOtherWindow("Probe", {10, 10, 50, 50}, 0x808080)) {}
    Client X;
    xcb_window_t W;
};

// Which list a row is in: window_managers.h says what each is for.
enum class Set { Journeys, Others, Sessions, New };

// What a program is waited for once started, each in the order its command lists them: the
// real conditions that say it has taken the screen, or has done what the tests need of it.
enum class Ready {
    // The root's _NET_SUPPORTING_WM_CHECK names a live window.
    CheckWindow,
    // That, and someone owns _NET_WM_CM_S0: a manager that composites, or a compositor beside
    // a manager (whose check window is there already).
    Composited,
    // Its start-up command has run: {folder}/NAME-started is there (NAME: its log's name), as
    // its command line or configuration makes it.
    Started,
    // It holds the redirect and has shown a probe window of the tests' own: for those that
    // name no check window, or name it long before they manage.
    ProbeShown,
    // That, and the pointer over the probe finds it.
    ProbeUnderPointer,
    // It has framed a probe window of the tests' own: the one its set-up showed before it
    // started, else one shown once it runs.
    ProbeFramed,
    // It says it has a desktop (_NET_NUMBER_OF_DESKTOPS).
    Desktop,
    // A panel's dock window is managed and shown.
    Panel,
    // The work area leaves kTaskBarHeight free at the bottom: a panel drawn by the manager
    // itself, in no window of its own.
    PanelInWorkArea,
    // A window of each WM_CLASS instance in the command's Modules is shown, a frame's or a
    // panel's child too.
    ModulesShown,
    // The screen is not all black: a manager that draws a desktop of its own keeps it black
    // until its compositor first draws it, which may come well after it manages windows.
    Drawn,
};

// The session bus a program is started with, its address added to the environment.
enum class Bus {
    None,
    // It starts what is asked of it from the system's services (xfconfd, for xfwm4).
    System,
    // It starts the command's Services alone, none even (StartBus says why).
    Listed,
};

struct Launch;

// A file a program's set-up writes in the desktop's folder, or a folder it makes.
struct File {
    const char* Path;            // in the folder; the folders on its way are made (0755)
    const char* Text = nullptr;  // "{folder}" stands for the folder; none: Path is a folder
    mode_t Mode = 0;             // set when given; a folder without one is 0755
};

// One program of a row: its command line, its configuration, and how it is known ready. All
// but Argv may be left out; "{folder}" in a string stands for the desktop's folder.
struct Command {
    std::vector<std::string> Argv;
    // Its name for its log ({folder}/NAME.log) and in messages; argv[0] when none.
    const char* Log = nullptr;
    // A bus started before its set-up, which the bus does not see (a session's: once its
    // set-up is done, so that what the bus starts is the session's).
    Bus WithBus = Bus::None;
    std::vector<std::string> Services = {};
    // Its set-up, in this order: the files written; the entries added to the environment,
    // which what is started after it in the row gets too; the logs it writes itself, beside
    // its output; a function for what is its own alone.
    std::vector<File> Files = {};
    std::vector<std::string> Env = {};
    std::vector<std::string> OwnLogs = {};
    void (*SetUp)(Launch&) = nullptr;
    // What it is waited for, once started; then a wait of its own, if any.
    std::vector<Ready> ReadyWhen = {};
    std::vector<std::string> Modules = {};  // for Ready::ModulesShown
    void (*Then)(Launch&) = nullptr;
};

// One manager or session: what the tests know of it, and how it is started.
struct Row {
    WmInfo Info;
    Set In;
    // The window manager, or the session manager; none for Wm::None.
    Command Manager = {};
    // Started after it, each once the one before is ready: a compositor, a panel.
    std::vector<Command> Beside = {};
};

// Starts a row's programs on a desktop one after the other, with the environment they share;
// what it starts joins the running manager's processes, in the order started.
struct Launch {
    const std::string& Folder;
    const std::string& Display;
    std::vector<std::unique_ptr<Process>>& Procs;
    Process*& Manager;  // the first program of the row
    std::vector<std::string>& OwnLogs;
    std::vector<std::string> Env;
    // The program being started: its command line (its set-up may change it), its name, its
    // process once started, a probe window its set-up shows before it starts, and what to let
    // go once it is ready or has failed.
    std::vector<std::string> Argv = {};
    std::string Name = {};
    Process* Proc = nullptr;
    std::unique_ptr<ProbeWindow> Probe = nullptr;
    std::function<void()> Release = nullptr;

    ~Launch() { Done(); }
    // A manager, or a program beside it.
    void Run(const Command& c);
    // A session manager; the environment a program the session starts finds.
    std::vector<std::string> RunSession(const Command& c);

    std::string Fill(std::string text) const;
    void StartBus(const Command& c);
    void SetUp(const Command& c);
    void Start();
    void AwaitReady(const Command& c);
    void Done();
};

// openbox's own configuration, less the iconify animation: a window being restored would take
// its other state changes only once the animation is over.
void OpenboxWithoutIconifyAnimation(Launch& at) {
    const std::string rc = at.Folder + "/openbox-rc.xml";
    const std::string copy =
        "sed 's|<animateIconify>yes<|<animateIconify>no<|' /etc/xdg/openbox/rc.xml > '" + rc + "'";
    if (std::system(copy.c_str()) != 0) Fail("cannot write " + rc);
}

// awesome's default rc.lua, but for the first layout of its table: the tile layout, as its
// users have it, where the default's first is the floating one.
void AwesomeTileFirst(Launch& at) {
    const std::string rc = at.Folder + "/awesome-rc.lua";
    const std::string copy =
        "sed '/^awful.layout.layouts = {/,/^}/{s/suit.floating,/suit.FIRST,/;"
        "s/suit.tile,$/suit.floating,/;s/suit.FIRST,/suit.tile,/}' "
        "/etc/xdg/awesome/rc.lua > '" +
        rc + "'";
    if (std::system(copy.c_str()) != 0) Fail("cannot write " + rc);
}

// Its default autostart, which says when it is done: it sets the frames, the theme and the tags
// while the manager runs, and then starts its panel (which leaves as dzen2 is missing, as on a
// system without the packages it recommends).
void HerbstluftwmAutostart(Launch& at) {
    const std::string autostart = at.Folder + "/herbstluftwm-autostart";
    const std::string started = at.Folder + "/herbstluftwm-started";
    const std::string copy = "{ cat /etc/xdg/herbstluftwm/autostart; echo \"touch '" + started +
                             "'\"; } > '" + autostart + "'";
    if (std::system(copy.c_str()) != 0) Fail("cannot write " + autostart);
    chmod(autostart.c_str(), 0755);
}

// HACK: started by another name than its compiled configuration's, xmonad replaces itself with
// that, which does not exist; now and then the one that fails to do so dies of it. Under that
// name it is what it looks for.
void XmonadUnderItsOwnName(Launch& at) {
    utsname machine{};
    uname(&machine);
    const std::string dir = at.Folder + "/cache/xmonad",
                      named = dir + "/xmonad-" + machine.machine + "-linux";
    mkdir((at.Folder + "/cache").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (symlink(FindOnPath("xmonad").c_str(), named.c_str()) != 0)
        Fail("cannot name xmonad " + named);
    at.Argv = {named};
}

// Debian's stumpwm is its Lisp source, compiled by ASDF into $XDG_CACHE_HOME on its first start
// (some 12 s): the compiled files are kept for the whole build, one test compiling them while
// the others wait, as a user's second start finds them.
void StumpwmSharedCache(Launch& at) {
    const std::string cache = ArtefactFolder() + "/stumpwm-cache";
    mkdir(cache.c_str(), 0755);
    for (std::string& e : at.Env)
        if (e.rfind("XDG_CACHE_HOME=", 0) == 0) e = "XDG_CACHE_HOME=" + cache;
    const int lock = open((cache + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) Fail("cannot lock " + cache);
    at.Release = [lock] { close(lock); };
}

// HACK: a window mapped while lwm starts is now and then never shown (its map request lost as
// lwm takes the screen). One shown before it starts is taken on with the others it finds,
// framed: lwm is ready once it has framed it.
void ProbeShownFirst(Launch& at) {
    at.Probe = std::make_unique<ProbeWindow>(at.Display);
}

// HACK: on a machine with ACPI and no acpid to reach, enlightenment warns in a dialog of its
// own, on a timer, some time after it is ready. It is waited for and closed, as its close box
// does, so that it comes in the middle of no test.
void CloseAcpiWarning(Launch& at) {
    if (access("/proc/acpi", F_OK) != 0 || access("/var/run/acpid.socket", F_OK) == 0) return;
    Client probe(at.Display);
    xcb_window_t warning = 0;
    AwaitWhileRunning(
        *at.Proc,
        [&] {
            const auto found = probe.FindAll("ACPI Error");
            if (!found.empty() && probe.Viewable(found[0])) warning = found[0];
            return warning != 0;
        },
        "enlightenment did not warn of the missing acpid");
    probe.DeleteWindow(warning);
    AwaitWhileRunning(
        *at.Proc, [&] { return probe.FindAll("ACPI Error").empty(); },
        "enlightenment's warning did not close");
}

// plasmashell starts from the system's autostart entry, which the session's own configuration
// folder hides.
void PlasmaShellListed(Launch& at) {
    const std::string shell = "/etc/xdg/autostart/org.kde.plasmashell.desktop";
    if (symlink(shell.c_str(),
                (at.Folder + "/xdg/autostart/org.kde.plasmashell.desktop").c_str()) != 0)
        Fail("cannot list " + shell);
}

// Every manager and session the tests run under, one row each, and how each is started on a
// private display: with the desktop's folder for its user files, so that nothing of the user's
// is read, and waited for until it has really taken the screen. A manager comes in with one row
// (and its name in Wm): its command line, its configuration as files and environment entries,
// and what it is ready on, as data; a function of its own only for what no other needs. Each
// list of window_managers.h keeps the order of its rows.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        // HACK: openbox names its check window before it listens for map requests; one sent in
        // between is lost. It runs its start-up command once it really listens.
        const Command openbox = {
            .Argv = {"openbox", "--sm-disable", "--config-file", "{folder}/openbox-rc.xml",
                     "--startup", "touch '{folder}/openbox-started'"},
            .SetUp = OpenboxWithoutIconifyAnimation,
            .ReadyWhen = {Ready::CheckWindow, Ready::Started}};
        // No configuration file: no shadows, no fading, so that pixels can be checked.
        const Command picom = {.Argv = {"picom", "--config", "/dev/null", "--backend", "xrender"},
                               .ReadyWhen = {Ready::Composited}};
        return std::vector<Row>{
            // The journeys' managers.
            {.Info = {.Id = Wm::None, .Name = "none"}, .In = Set::Journeys},
            {.Info = {.Id = Wm::Openbox, .Name = "openbox"},
             .In = Set::Journeys,
             .Manager = openbox},
            {.Info = {.Id = Wm::OpenboxPicom, .Name = "openbox_picom", .Composites = true},
             .In = Set::Journeys,
             .Manager = openbox,
             .Beside = {picom}},
            // Every window but the focused one drawn at full opacity whatever its
            // _NET_WM_WINDOW_OPACITY says: only a window's own pixels can blend it.
            {.Info = {.Id = Wm::OpenboxPicomNoHint,
                      .Name = "openbox_picom_no_hint",
                      .Composites = true},
             .In = Set::Journeys,
             .Manager = openbox,
             .Beside = {{.Argv = {"picom", "--config", "/dev/null", "--backend", "xrender",
                                  "--inactive-opacity", "1", "--inactive-opacity-override"},
                         .ReadyWhen = {Ready::Composited}}}},
            // NOTE: xfwm4 exits at once when it cannot reach xfconfd through a session bus.
            {.Info = {.Id = Wm::Xfwm4, .Name = "xfwm4", .Composites = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"xfwm4", "--compositor=on", "--vblank=off",
                                  "--sm-client-disable"},
                         .WithBus = Bus::System,
                         .ReadyWhen = {Ready::Composited}}},
            {.Info = {.Id = Wm::I3, .Name = "i3", .Tiling = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"i3", "-c", "{folder}/i3.conf"},
                         .Files = {{"i3.conf", kI3Config}},
                         .ReadyWhen = {Ready::CheckWindow}}},
            {.Info = {.Id = Wm::IceWM, .Name = "icewm", .TaskBar = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"icewm", "-c", "{folder}/icewm/preferences"},
                         .Files = {{"icewm/preferences", kIceWmPreferences}},
                         .Env = {"ICEWM_PRIVCFG={folder}/icewm"},
                         .ReadyWhen = {Ready::CheckWindow}}},
            // The default settings, written to the desktop's own folder, but for the
            // animations: metacity and marco sweep a rectangle from a window minimised or
            // restored, on a timer, in an unmanaged window of their own that takes the pointer
            // from whatever lies beneath.
            {.Info = {.Id = Wm::Metacity, .Name = "metacity", .Composites = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"metacity", "--sm-disable"},
                         .WithBus = Bus::System,
                         .Files = {{"config/glib-2.0/settings/keyfile",
                                    "[org/gnome/desktop/interface]\nenable-animations=false\n"}},
                         .Env = {"GSETTINGS_BACKEND=keyfile"},
                         .ReadyWhen = {Ready::Composited}}},
            // KDE's manager on the X server, as a plain X session has it: no KDE session around
            // it, its settings and runtime files in the folder. The journeys run it without
            // compositing: on Xvfb it paints through Mesa's software renderer (on one thread
            // here, as mutter), for nothing they look at. Its bus starts nothing: kwin tells
            // the splash screen it is up, and where Plasma is installed the bus would start a
            // waiter for it, which outlives the bus by a minute.
            {.Info = {.Id = Wm::KWin, .Name = "kwin"},
             .In = Set::Journeys,
             .Manager = {.Argv = {"kwin_x11", "--replace"},
                         .Log = "kwin",
                         .WithBus = Bus::Listed,
                         .Files = {{"runtime", nullptr, 0700}},
                         .Env = {"QT_QPA_PLATFORM=xcb", "KDE_SESSION_VERSION=", "KDE_FULL_SESSION=",
                                 "XDG_RUNTIME_DIR={folder}/runtime", "LP_NUM_THREADS=1",
                                 "KWIN_COMPOSE=N"},
                         .ReadyWhen = {Ready::CheckWindow}}},
            // bspwm as it starts with an empty configuration: every window tiled but those of
            // a fixed size, which float; its command socket in the folder.
            // HACK: under load, a window mapped just after bspwm named its check window was
            // never shown (twice in a dozen loaded runs). bspwm names it before it has its
            // monitor and desktop, and says a desktop once it has them.
            {.Info = {.Id = Wm::Bspwm, .Name = "bspwm", .Tiling = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"bspwm", "-c", "{folder}/bspwmrc"},
                         .Files = {{"bspwmrc", "#!/bin/sh\n", 0755}},
                         .Env = {"BSPWM_SOCKET={folder}/bspwm-socket"},
                         .ReadyWhen = {Ready::CheckWindow, Ready::Desktop}}},
            // cwm's defaults: no frame but a 1-pixel border on the client window itself.
            {.Info = {.Id = Wm::Cwm, .Name = "cwm"},
             .In = Set::Journeys,
             .Manager = {.Argv = {"cwm", "-c", "{folder}/cwmrc"},
                         .Files = {{"cwmrc", ""}},
                         .ReadyWhen = {Ready::CheckWindow}}},
            // twm with its system configuration, as a new user has it, and nothing of the
            // user's: it reads $HOME/.twmrc first. It names no check window: it has the screen
            // once it frames a window, here a probe of the tests' own that gives its place.
            {.Info = {.Id = Wm::Twm, .Name = "twm"},
             .In = Set::Journeys,
             .Manager = {.Argv = {"twm"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeFramed}}},
            // Click to focus, as most desktops are: under its default, the focus follows the
            // pointer, which the tests move over every window. Unless told, fvwm3 ignores what
            // a window asks of its decorations (_MOTIF_WM_HINTS: MwmDecor) and of its layer
            // (_NET_WM_STATE_ABOVE: EWMHUseStackingOrderHints).
            {.Info = {.Id = Wm::Fvwm3, .Name = "fvwm3"},
             .In = Set::Journeys,
             .Manager = {.Argv = {"fvwm3", "-f", "{folder}/fvwm/config"},
                         .Files = {{"fvwm/config",
                                    "Style * ClickToFocus, MwmDecor, EWMHUseStackingOrderHints\n"}},
                         .Env = {"FVWM_USERDIR={folder}/fvwm"},
                         .ReadyWhen = {Ready::CheckWindow}}},
            // wmaker keeps its defaults under $GNUSTEP_USER_ROOT, made on its first start.
            // --for-real (first): no watching parent that would start it again once killed.
            // HACK: wmaker names its check window before it has taken the windows on, and under
            // load a window mapped meanwhile is neither focused nor activated when asked. It
            // runs its autostart script once it has.
            {.Info = {.Id = Wm::WindowMaker, .Name = "wmaker"},
             .In = Set::Journeys,
             .Manager = {.Argv = {"wmaker", "--for-real", "--no-autolaunch", "--no-dock",
                                  "--no-clip", "--static", "--dont-restore"},
                         .Files = {{"home/GNUstep/Library/WindowMaker/autostart",
                                    "#!/bin/sh\ntouch '{folder}/wmaker-started'\n", 0755}},
                         .Env = {"HOME={folder}/home", "GNUSTEP_USER_ROOT={folder}/home/GNUstep"},
                         .ReadyWhen = {Ready::CheckWindow, Ready::Started}}},
            // MATE's manager, metacity's fork: without animations, as metacity.
            {.Info = {.Id = Wm::Marco, .Name = "marco", .Composites = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"marco", "--sm-disable", "--replace"},
                         .WithBus = Bus::System,
                         .Files = {{"config/glib-2.0/settings/keyfile",
                                    "[org/mate/desktop/interface]\nenable-animations=false\n"}},
                         .Env = {"GSETTINGS_BACKEND=keyfile"},
                         .ReadyWhen = {Ready::Composited}}},
            // fluxbox keeps its files under $HOME/.fluxbox, made on first start; it writes its
            // own _NET_WM_WINDOW_OPACITY (opaque) on every frame.
            {.Info = {.Id = Wm::FluxboxPicom,
                      .Name = "fluxbox_picom",
                      .Composites = true,
                      .TaskBar = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"fluxbox", "-rc", "{folder}/home/init"},
                         .Files = {{"home/init", ""}},
                         .Env = {"HOME={folder}/home"},
                         .ReadyWhen = {Ready::CheckWindow}},
             .Beside = {picom}},
            // jwm with its system configuration, as a new user has it: it reads $HOME/.jwmrc
            // first.
            {.Info = {.Id = Wm::Jwm, .Name = "jwm", .TaskBar = true},
             .In = Set::Journeys,
             .Manager = {.Argv = {"jwm"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::CheckWindow}}},

            // For single checks.
            // GNOME Shell's window manager and compositor, run on the X server itself. It paints
            // through Mesa's software renderer here, on one thread: by default that takes a
            // thread per CPU from the tests running beside it.
            {.Info = {.Id = Wm::Mutter, .Name = "mutter", .Composites = true},
             .In = Set::Others,
             .Manager = {.Argv = {"mutter", "--x11", "--replace", "--sm-disable"},
                         .WithBus = Bus::System,
                         .Env = {"GSETTINGS_BACKEND=memory", "LP_NUM_THREADS=1"},
                         .ReadyWhen = {Ready::Composited}}},
            {.Info = {.Id = Wm::OpenboxTint2, .Name = "openbox_tint2", .TaskBar = true},
             .In = Set::Others,
             .Manager = openbox,
             .Beside = {{.Argv = {"tint2", "-c", "{folder}/tint2rc"},
                         .Files = {{"tint2rc", kTint2Config}},
                         .ReadyWhen = {Ready::Panel}}}},
            // xfconfd, started on demand through the bus, reads the panel's channel file.
            {.Info = {.Id = Wm::OpenboxXfcePanel, .Name = "openbox_xfce4_panel", .TaskBar = true},
             .In = Set::Others,
             .Manager = openbox,
             .Beside = {{.Argv = {"xfce4-panel", "--sm-client-disable"},
                         .WithBus = Bus::System,
                         .Files = {{"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                                    kXfcePanelConfig}},
                         .ReadyWhen = {Ready::Panel}}}},
            // As kwin above, with its compositing on.
            {.Info = {.Id = Wm::KWinComposited, .Name = "kwin_composited", .Composites = true},
             .In = Set::Others,
             .Manager = {.Argv = {"kwin_x11", "--replace"},
                         .Log = "kwin",
                         .WithBus = Bus::Listed,
                         .Files = {{"runtime", nullptr, 0700}},
                         .Env = {"QT_QPA_PLATFORM=xcb", "KDE_SESSION_VERSION=", "KDE_FULL_SESSION=",
                                 "XDG_RUNTIME_DIR={folder}/runtime", "LP_NUM_THREADS=1"},
                         .ReadyWhen = {Ready::Composited}}},

            // Whole sessions (Launch::RunSession says what they all get): the session manager
            // is ready once the manager it starts is, with a compositor and a panel, and the
            // session has started its user's programs. Each bus starts what the session asks
            // for alone.
            // xfce4-session's failsafe session, the manager, the settings daemon and the panel;
            // xfconfd, started through the bus, reads their settings. The panel asks a new user
            // which configuration to start with: it has one.
            {.Info = {.Id = Wm::XfceSession, .Name = "xfce", .Composites = true, .TaskBar = true},
             .In = Set::Sessions,
             .Manager = {.Argv = {"xfce4-session"},
                         .WithBus = Bus::Listed,
                         .Services = {"org.xfce.Xfconf"},
                         .Files = {{"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-session.xml",
                                    kXfceSessionConfig},
                                   {"config/xfce4/xfconf/xfce-perchannel-xml/xfwm4.xml",
                                    kXfwm4Config},
                                   {"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                                    kXfcePanelConfig}},
                         .ReadyWhen = {Ready::Composited, Ready::Panel}}},
            // HACK: mate-panel 1.27 never registers with the session manager here, and its
            // phase (the panel's) waits out a timeout of many seconds before the session goes
            // on. It starts with the user's programs instead, which are not waited for. The
            // window list is an applet of its own, started through the bus.
            {.Info = {.Id = Wm::MateSession, .Name = "mate", .Composites = true, .TaskBar = true},
             .In = Set::Sessions,
             .Manager = {.Argv = {"mate-session", "--disable-acceleration-check"},
                         .WithBus = Bus::Listed,
                         .Services = {"org.mate.panel.applet.WnckletFactory"},
                         .Files =
                             {{"config/glib-2.0/settings/keyfile", kMateSettings},
                              {"xdg/autostart/mate-panel.desktop",
                               "[Desktop Entry]\nType=Application\nName=panel\nExec=mate-panel\n"}},
                         .ReadyWhen = {Ready::Composited, Ready::Panel}}},
            // What the session asks for on the bus; KSplash not among them, so that a call to
            // it fails at once instead of starting a program that waits for the splash screen.
            // No splash screen over the whole screen while the session starts. kwin composites
            // through Mesa's software renderer on one thread, as mutter does.
            {.Info = {.Id = Wm::KdeSession, .Name = "plasma", .Composites = true, .TaskBar = true},
             .In = Set::Sessions,
             .Manager = {.Argv = {"startplasma-x11"},
                         .WithBus = Bus::Listed,
                         .Services = {"org.kde.ActivityManager", "org.kde.kglobalaccel",
                                      "org.kde.kded5", "org.kde.Shutdown", "org.kde.LogoutPrompt"},
                         .Files = {{"data/plasma/look-and-feel/tests/metadata.json",
                                    kPlasmaLookAndFeel},
                                   {"data/plasma/look-and-feel/tests/contents/layouts/"
                                    "org.kde.plasma.desktop-layout.js",
                                    kPlasmaLayout},
                                   {"data/color-schemes/Tests.colors", kPlasmaColours},
                                   {"config/kdeglobals", kPlasmaGlobals},
                                   {"config/plasmashellrc", kPlasmaShell},
                                   {"config/ksplashrc", "[KSplash]\nEngine=none\nTheme=none\n"}},
                         .Env = {"LP_NUM_THREADS=1"},
                         .SetUp = PlasmaShellListed,
                         .ReadyWhen = {Ready::Composited, Ready::Panel}}},
            // Cinnamon paints through Mesa's software renderer: on one thread. Its panel is
            // drawn by the manager itself, in no window of its own.
            {.Info = {.Id = Wm::CinnamonSession,
                      .Name = "cinnamon",
                      .Composites = true,
                      .TaskBar = true},
             .In = Set::Sessions,
             .Manager = {.Argv = {"cinnamon-session", "--session=tests"},
                         .WithBus = Bus::Listed,
                         .Files = {{"config/glib-2.0/settings/keyfile", kCinnamonSettings},
                                   {"data/themes/Tests/cinnamon/cinnamon.css", kCinnamonTheme},
                                   {"config/cinnamon-session/sessions/tests.session",
                                    kCinnamonSession}},
                         .Env = {"LP_NUM_THREADS=1"},
                         .ReadyWhen = {Ready::Composited, Ready::PanelInWorkArea}}},

            // As their distributions ship them. Each of these but dwm reads its user files
            // from $HOME (the folder) first, and runs with what its package ships when there
            // are none there: its system files, or its built-in defaults.
            {.Info = {.Id = Wm::Awesome, .Name = "awesome", .Tiling = true, .TaskBar = true},
             .In = Set::New,
             .Manager = {.Argv = {"awesome", "-c", "{folder}/awesome-rc.lua"},
                         .Env = {"HOME={folder}"},
                         .SetUp = AwesomeTileFirst,
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Herbstluftwm, .Name = "herbstluftwm", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"herbstluftwm", "--autostart", "{folder}/herbstluftwm-autostart"},
                         .Env = {"HOME={folder}"},
                         .SetUp = HerbstluftwmAutostart,
                         .ReadyWhen = {Ready::Started, Ready::ProbeShown}}},
            // Without a ~/.xmonad/xmonad.hs it runs its built-in configuration, compiling
            // nothing; that speaks no EWMH: no check window, no client list.
            {.Info = {.Id = Wm::Xmonad, .Name = "xmonad", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"xmonad"},
                         .Env = {"HOME={folder}"},
                         .SetUp = XmonadUnderItsOwnName,
                         .ReadyWhen = {Ready::ProbeShown}}},
            // pekwm copies its system configuration into $HOME/.pekwm on its first start.
            {.Info = {.Id = Wm::Pekwm, .Name = "pekwm"},
             .In = Set::New,
             .Manager = {.Argv = {"pekwm"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Sawfish, .Name = "sawfish"},
             .In = Set::New,
             .Manager = {.Argv = {"sawfish"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            // It makes $HOME/.afterstep on its first start and starts its modules, which take
            // their places on the screen one by one: the windows are placed around them.
            {.Info = {.Id = Wm::AfterStep, .Name = "afterstep", .TaskBar = true},
             .In = Set::New,
             .Manager = {.Argv = {"afterstep"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown, Ready::ModulesShown},
                         .Modules = {"WinList", "Pager", "Wharf", "WinTabs"}}},
            // Its standard profile, the one its first-run wizard proposes: without one, it
            // starts that wizard instead of the desktop. Its launcher sets it up and runs it;
            // what it logs, and what it writes when it crashes (its launcher restarts it), go
            // to files of its own.
            // HACK: it names its check window and maps the probe long before its desktop is
            // drawn; meanwhile its compositor's overlay window takes every pointer event, and
            // the screen is black (some 1 s here; longer on a busy machine).
            {.Info = {.Id = Wm::Enlightenment,
                      .Name = "enlightenment",
                      .Composites = true,
                      .TaskBar = true},
             .In = Set::New,
             .Manager = {.Argv = {"enlightenment_start"},
                         .Log = "enlightenment",
                         .WithBus = Bus::System,
                         .Env = {"HOME={folder}", "E_CONF_PROFILE=standard"},
                         .OwnLogs = {"{folder}/.e-log.log", "{folder}/.e-crashdump.txt"},
                         .ReadyWhen = {Ready::Composited, Ready::ProbeUnderPointer, Ready::Drawn},
                         .Then = CloseAcpiWarning}},
            // fvwm3 with its default configuration, as a new user has it: its right panel, a
            // pager, a clock and a task list in it, which the windows are placed beside.
            {.Info = {.Id = Wm::Fvwm3Default, .Name = "fvwm3_default", .TaskBar = true},
             .In = Set::New,
             .Manager = {.Argv = {"fvwm3"},
                         .Files = {{"fvwm"}},
                         .Env = {"FVWM_USERDIR={folder}/fvwm", "HOME={folder}"},
                         .ReadyWhen = {Ready::CheckWindow, Ready::ModulesShown},
                         .Modules = {"RightPanel", "FvwmPager", "FvwmIconMan",
                                     "FvwmScript-DateTime"}}},
            // /etc/spectrwm.conf says nothing but comments: its defaults, a bar at the top.
            {.Info = {.Id = Wm::Spectrwm, .Name = "spectrwm", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"spectrwm"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Matchbox, .Name = "matchbox", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"matchbox-window-manager"},
                         .Log = "matchbox",
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            // Its configuration from /etc/X11/notion; what it saves of the layout goes to
            // $HOME/.notion. On its first start it shows its welcome text in an xmessage, which
            // stays until the user closes it; then it marks it shown in $HOME/.notion, as
            // marked here.
            {.Info = {.Id = Wm::Notion, .Name = "notion", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"notion"},
                         .Files = {{".notion", nullptr, 0700},
                                   {".notion/.welcome_msg_displayed", ""}},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Stumpwm, .Name = "stumpwm", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"stumpwm"},
                         .Env = {"HOME={folder}"},
                         .SetUp = StumpwmSharedCache,
                         .ReadyWhen = {Ready::ProbeShown}}},
            // Debian's default build, its configuration compiled in.
            {.Info = {.Id = Wm::Dwm, .Name = "dwm", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"dwm"}, .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Ratpoison, .Name = "ratpoison", .Tiling = true},
             .In = Set::New,
             .Manager = {.Argv = {"ratpoison"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Ctwm, .Name = "ctwm"},
             .In = Set::New,
             .Manager = {.Argv = {"ctwm"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::Lwm, .Name = "lwm"},
             .In = Set::New,
             .Manager = {.Argv = {"lwm"},
                         .Env = {"HOME={folder}"},
                         .SetUp = ProbeShownFirst,
                         .ReadyWhen = {Ready::ProbeFramed}}},
            {.Info = {.Id = Wm::NineWm, .Name = "9wm"},
             .In = Set::New,
             .Manager = {.Argv = {"9wm"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            {.Info = {.Id = Wm::WindowLab, .Name = "windowlab", .TaskBar = true},
             .In = Set::New,
             .Manager = {.Argv = {"windowlab"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            // Its default font, "variable", is an alias of xfonts-base, which a desktop's X
            // server pulls in and Xvfb does not: the server's own "fixed" instead.
            {.Info = {.Id = Wm::Evilwm, .Name = "evilwm"},
             .In = Set::New,
             .Manager = {.Argv = {"evilwm", "-fn", "fixed"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
            // It writes $HOME/.blackboxrc as it leaves; the styles and menu are the system's.
            {.Info = {.Id = Wm::Blackbox, .Name = "blackbox"},
             .In = Set::New,
             .Manager = {.Argv = {"blackbox"},
                         .Env = {"HOME={folder}"},
                         .ReadyWhen = {Ready::ProbeShown}}},
        };
    }();
    return rows;
}

const Row& RowOf(Wm wm) {
    for (const Row& row : Rows())
        if (row.Info.Id == wm) return row;
    Fail("unknown window manager");
    return Rows().front();
}

std::vector<WmInfo> InfoIn(Set set) {
    std::vector<WmInfo> in;
    for (const Row& row : Rows())
        if (row.In == set) in.push_back(row.Info);
    return in;
}

std::string Launch::Fill(std::string text) const {
    const std::string mark = "{folder}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), Folder);
    return text;
}

void Launch::Run(const Command& c) {
    StartBus(c);
    SetUp(c);
    Start();
    AwaitReady(c);
    Done();
}

std::vector<std::string> Launch::RunSession(const Command& c) {
    const std::string home = Folder + "/home", runtime = Folder + "/runtime",
                      system = Folder + "/xdg";
    for (const std::string& dir : {home, system, system + "/autostart"}) mkdir(dir.c_str(), 0755);
    mkdir(runtime.c_str(), 0700);
    // Everything of the user's kept out: the home and the configuration folders are the
    // desktop's, and the system's configuration folder too (its autostart entries would start
    // other desktops' daemons); the address of a session manager around the tests goes.
    Env.insert(Env.end(),
               {"HOME=" + home, "XDG_CONFIG_DIRS=" + system, "XDG_RUNTIME_DIR=" + runtime,
                "GSETTINGS_BACKEND=keyfile", "SESSION_MANAGER=", "XDG_CURRENT_DESKTOP=",
                "XDG_SESSION_DESKTOP=", "DESKTOP_SESSION=", "DESKTOP_AUTOSTART_ID="});
    // The session's one entry of the tests' own, run where a user's programs start: it says
    // the session is up and gives the session manager's address.
    const std::string started = Folder + "/session-manager", probe = Folder + "/session-started";
    WriteFile(probe, "#!/bin/sh\nprintf %s \"$SESSION_MANAGER\" > '" + started + ".new' && mv '" +
                         started + ".new' '" + started + "'\n");
    chmod(probe.c_str(), 0755);
    WriteFile(system + "/autostart/tests-session-started.desktop",
              "[Desktop Entry]\nType=Application\nName=started\nExec=" + probe + "\n");
    SetUp(c);
    StartBus(c);
    Start();
    AwaitReady(c);
    AwaitWhileRunning(
        *Proc, [&] { return access(started.c_str(), F_OK) == 0; },
        Name + " did not start its user's programs");
    std::ifstream in(started);
    const std::string manager{std::istreambuf_iterator<char>(in), {}};
    if (manager.empty()) Fail(Name + " gave no session manager's address");
    std::vector<std::string> client = Env;
    for (std::string& e : client)
        if (e.rfind("SESSION_MANAGER=", 0) == 0) e = "SESSION_MANAGER=" + manager;
    Done();
    return client;
}

void Launch::StartBus(const Command& c) {
    if (c.WithBus == Bus::None) return;
    std::string address;
    Procs.push_back(
        xt::StartBus(Folder, Env, address, c.WithBus == Bus::Listed ? &c.Services : nullptr));
    Env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
}

void Launch::SetUp(const Command& c) {
    Argv.clear();
    for (const std::string& a : c.Argv) Argv.push_back(Fill(a));
    Name = c.Log != nullptr ? c.Log : c.Argv.at(0);
    for (const File& f : c.Files) {
        const std::string path = Folder + "/" + f.Path;
        for (size_t at = path.find('/', Folder.size() + 1); at != std::string::npos;
             at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0755);
        if (f.Text == nullptr) {
            mkdir(path.c_str(), f.Mode != 0 ? f.Mode : 0755);
        } else {
            WriteFile(path, Fill(f.Text));
            if (f.Mode != 0) chmod(path.c_str(), f.Mode);
        }
    }
    for (const std::string& e : c.Env) Env.push_back(Fill(e));
    for (const std::string& log : c.OwnLogs) OwnLogs.push_back(Fill(log));
    if (c.SetUp != nullptr) c.SetUp(*this);
}

void Launch::Start() {
    Procs.push_back(std::make_unique<Process>(Argv, Env, Folder + "/" + Name + ".log"));
    Proc = Procs.back().get();
    if (Manager == nullptr) Manager = Proc;
}

void Launch::AwaitReady(const Command& c) {
    Process& proc = *Proc;
    for (const Ready ready : c.ReadyWhen) {
        switch (ready) {
            case Ready::CheckWindow:
            case Ready::Composited:
                WaitCheckWindow(Display, proc, Name, ready == Ready::Composited);
                break;
            case Ready::Started: {
                const std::string started = Folder + "/" + Name + "-started";
                AwaitWhileRunning(
                    proc, [&] { return access(started.c_str(), F_OK) == 0; },
                    Name + " did not start");
                break;
            }
            case Ready::ProbeShown:
            case Ready::ProbeUnderPointer:
                WaitProbeShown(Display, proc, Name, ready == Ready::ProbeUnderPointer);
                break;
            case Ready::ProbeFramed: {
                std::unique_ptr<ProbeWindow> probe = std::move(Probe);
                if (!probe) probe = std::make_unique<ProbeWindow>(Display);
                AwaitWhileRunning(
                    proc, [&] { return probe->X.TopLevelOf(probe->W) != probe->W; },
                    Name + " did not start");
                xcb_destroy_window(probe->X.Connection(), probe->W);
                probe->X.Sync();
                break;
            }
            case Ready::Desktop: {
                Client probe(Display);
                AwaitWhileRunning(
                    proc,
                    [&] {
                        const auto desktops =
                            probe.Cardinals(probe.Root(), "_NET_NUMBER_OF_DESKTOPS");
                        return !desktops.empty() && desktops[0] > 0;
                    },
                    Name + " did not start");
                break;
            }
            case Ready::Panel:
            case Ready::PanelInWorkArea:
                WaitPanel(Display, proc, Name, ready == Ready::PanelInWorkArea);
                break;
            case Ready::ModulesShown: {
                Client probe(Display);
                AwaitWhileRunning(
                    proc,
                    [&] {
                        for (const std::string& module : c.Modules)
                            if (!InstanceShown(probe, module)) return false;
                        return true;
                    },
                    Name + "'s modules did not start");
                break;
            }
            case Ready::Drawn: {
                Client probe(Display);
                AwaitWhileRunning(
                    proc,
                    [&] {
                        const Picture shot = probe.Screenshot();
                        return std::any_of(shot.Pixels.begin(), shot.Pixels.end(),
                                           [](uint32_t p) { return p != 0; });
                    },
                    Name + " never drew its desktop");
                break;
            }
        }
    }
    if (c.Then != nullptr) c.Then(*this);
}

void Launch::Done() {
    Probe.reset();
    if (Release) {
        const std::function<void()> release = std::move(Release);
        Release = nullptr;
        release();
    }
}

}  // namespace

const std::vector<WmInfo>& WindowManagers() {
    static const std::vector<WmInfo> all = InfoIn(Set::Journeys);
    return all;
}

const std::vector<WmInfo>& OtherManagers() {
    static const std::vector<WmInfo> others = InfoIn(Set::Others);
    return others;
}

const std::vector<WmInfo>& Sessions() {
    static const std::vector<WmInfo> sessions = InfoIn(Set::Sessions);
    return sessions;
}

const std::vector<WmInfo>& NewManagers() {
    static const std::vector<WmInfo> fresh = InfoIn(Set::New);
    return fresh;
}

std::string SessionMissing(Wm wm) {
    const auto missing = [](const char* desktop, const char* program) {
        return std::string(desktop) + " is not installed (no " + program +
               "): tools/sessions.sh installs it and runs these rows";
    };
    if (wm == Wm::KdeSession) {
        for (const char* program : {"startplasma-x11", "kwin_x11", "plasmashell"})
            if (!OnPath(program)) return missing("KDE Plasma", program);
        // plasmashell's desktop shell comes in a package of its own.
        if (access("/usr/share/plasma/shells/org.kde.plasma.desktop", F_OK) != 0)
            return missing("KDE Plasma", "desktop shell");
    }
    if (wm == Wm::CinnamonSession)
        for (const char* program : {"cinnamon-session", "cinnamon", "cinnamon-session-quit"})
            if (!OnPath(program)) return missing("Cinnamon", program);
    if (wm == Wm::XfceSession || wm == Wm::MateSession || wm == Wm::KdeSession ||
        wm == Wm::CinnamonSession)
        return "";
    return "not a session";
}

const WmInfo& Info(Wm wm) {
    return RowOf(wm).Info;
}

bool WmReady(Client& x) {
    const auto root = x.Cardinals(x.Root(), "_NET_SUPPORTING_WM_CHECK");
    if (root.size() != 1 || root[0] == 0) return false;
    // The property of a window that no longer exists reads as empty.
    const auto own = x.Cardinals(root[0], "_NET_SUPPORTING_WM_CHECK");
    return own.size() == 1 && own[0] == root[0];
}

bool RedirectHeld(Client& x) {
    // NOTE: the root's all-event mask joins every client's selections. Trying to take the
    // redirect to see whether another holds it would hold it for a moment: a manager asking
    // for it then fails.
    xcb_connection_t* c = x.Connection();
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, x.Root()), nullptr));
    return a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

xcb_window_t CompositorOwner(Client& x) {
    xcb_connection_t* c = x.Connection();
    Reply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, x.Atom("_NET_WM_CM_S0")), nullptr));
    return r ? r->owner : 0;
}

RunningWm::RunningWm(Wm wm, const std::string& display, const std::string& folder)
    : Which(wm), DisplayName(display), Folder(folder) {
    const Row& row = RowOf(wm);
    if (row.Manager.Argv.empty()) return;
    const std::string config = folder + "/config";
    mkdir(config.c_str(), 0755);
    // Every manager gets the folder for its user files: none of the user's own are read.
    Launch launch{.Folder = folder,
                  .Display = display,
                  .Procs = Procs,
                  .Manager = Manager,
                  .OwnLogs = OwnLogs,
                  .Env = {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config,
                          "XDG_CACHE_HOME=" + folder + "/cache",
                          "XDG_DATA_HOME=" + folder + "/data", "NO_AT_BRIDGE=1"}};
    if (row.In == Set::Sessions) {
        ClientEnv = launch.RunSession(row.Manager);
        return;
    }
    launch.Run(row.Manager);
    for (const Command& c : row.Beside) launch.Run(c);
}

std::string RunningWm::RunInSession(const std::vector<std::string>& argv, const std::string& name) {
    Process run(argv, ClientEnv, Folder + "/" + name + ".log");
    const std::optional<int> status = run.Wait(kNever);
    if (!status) Fail(argv[0] + " did not end");
    if (*status != 0) Fail(argv[0] + " failed: " + run.Log());
    return run.Log();
}

int RunningWm::SessionClients() {
    if (Which == Wm::KdeSession) {
        // ksmserver lists its clients nowhere: what it holds is one connection each, accepted
        // on the sockets its address names (a client connects and registers in one go).
        std::vector<std::string> sockets;
        for (const std::string& e : ClientEnv)
            if (e.rfind("SESSION_MANAGER=", 0) == 0)
                for (size_t at = e.find('='); at != std::string::npos; at = e.find(',', at + 1)) {
                    const size_t colon = e.find(':', at);
                    if (colon == std::string::npos) break;
                    sockets.push_back(e.substr(colon + 1, e.find(',', colon) - colon - 1));
                }
        std::ifstream in("/proc/net/unix");
        if (!in || sockets.empty()) return -1;
        std::string line;
        std::getline(in, line);  // the heading
        int count = 0;
        while (std::getline(in, line)) {
            // Num RefCount Protocol Flags Type St Inode Path; St 03: connected.
            std::istringstream fields(line);
            std::string skip, state, inode, path;
            for (int i = 0; i < 5; ++i) fields >> skip;
            fields >> state >> inode >> path;
            if (state == "03" && std::find(sockets.begin(), sockets.end(), path) != sockets.end())
                ++count;
        }
        return count;
    }
    const bool xfce = Which == Wm::XfceSession;
    // cinnamon-session is gnome-session's fork, as mate-session is.
    Process run(xfce ? std::vector<std::string>{"dbus-send", "--session", "--print-reply",
                                                "--dest=org.xfce.SessionManager",
                                                "/org/xfce/SessionManager",
                                                "org.xfce.Session.Manager.ListClients"}
                     : std::vector<std::string>{"dbus-send", "--session", "--print-reply",
                                                "--dest=org.gnome.SessionManager",
                                                "/org/gnome/SessionManager",
                                                "org.gnome.SessionManager.GetClients"},
                ClientEnv, Folder + "/session-clients.log");
    const std::optional<int> status = run.Wait(kNever);
    if (!status || *status != 0) return -1;
    const std::string out = run.Log();
    int count = 0;
    for (size_t at = out.find("object path"); at != std::string::npos;
         at = out.find("object path", at + 1))
        ++count;
    return count;
}

void RunningWm::LogOff() {
    if (Which == Wm::XfceSession)
        RunInSession({"xfce4-session-logout", "--logout"}, "logout");
    else if (Which == Wm::MateSession)
        // --logout asks for no confirmation (--logout-dialog would).
        RunInSession({"mate-session-save", "--logout"}, "logout");
    else if (Which == Wm::KdeSession)
        // As Plasma's own log-off does once confirmed: no confirmation (0), a log-off (0), now
        // (0).
        RunInSession(
            {"dbus-send", "--session", "--print-reply", "--dest=org.kde.ksmserver", "/KSMServer",
             "org.kde.KSMServerInterface.logout", "int32:0", "int32:0", "int32:0"},
            "logout");
    else if (Which == Wm::CinnamonSession)
        RunInSession({"cinnamon-session-quit", "--logout", "--no-prompt"}, "logout");
    else
        Fail("no session to log off");
}

std::optional<int> RunningWm::WaitSessionEnd(std::chrono::milliseconds limit) {
    if (Manager == nullptr) Fail("no session");
    return Manager->Wait(limit);
}

RunningWm::~RunningWm() {
    // A session's manager, panel and settings daemon, and what the bus started, are children
    // of the session manager and the bus, in their process groups: the groups go with them.
    const bool session = !ClientEnv.empty();
    for (auto it = Procs.rbegin(); it != Procs.rend(); ++it) {
        if (session) (*it)->SignalGroup(SIGTERM);
        (*it)->Signal(SIGTERM);
        if (!(*it)->Wait(3000ms)) (*it)->Signal(SIGKILL);
        if (session) (*it)->SignalGroup(SIGKILL);
    }
    while (!Procs.empty()) Procs.pop_back();
    // plasmashell starts its file workers in sessions of their own, which outlive the groups;
    // whatever still runs with the session's runtime folder in its environment is the
    // session's.
    if (session) KillLeftOf("XDG_RUNTIME_DIR=" + Folder + "/runtime");
}

void RunningWm::Kill() {
    for (auto it = Procs.rbegin(); it != Procs.rend(); ++it) {
        (*it)->Signal(SIGKILL);
        (*it)->Wait(3000ms);
    }
    Client probe(DisplayName);
    // The server lets go of a dead client's windows and selections when it sees the
    // connection close, which may come after the process is reaped.
    if (!WaitUntil([&] { return !WmReady(probe) && CompositorOwner(probe) == 0; }))
        Fail("the window manager's windows outlived it");
    Procs.clear();
    Manager = nullptr;
}

void RunningWm::Pause(bool paused) {
    if (Manager == nullptr) return;
    // Stopped once it has handled what it was sent, between two events rather than inside one
    // it handles with the server grabbed (openbox grabs it to take a window on).
    if (paused) Client(DisplayName).SyncWindowManager();
    Manager->Signal(paused ? SIGSTOP : SIGCONT);
}

std::string RunningWm::Log() const {
    std::string all;
    for (const auto& p : Procs) all += p->Log();
    for (const std::string& path : OwnLogs) {
        std::ifstream in(path);
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

}  // namespace xt
