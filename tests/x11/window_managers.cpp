// How each window manager is started on a private display: its command line, environment and
// a configuration written into the desktop's folder, so that nothing of the user's is read;
// and the real conditions that say it has taken the screen.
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
std::string I3Config(const std::string& folder) {
    return "# i3 config file (v4)\n"
           "font pango:DejaVu Sans Mono 8\n"
           "focus_follows_mouse no\n"
           "ipc-socket " +
           folder + "/i3-ipc\n";
}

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

// True when an executable of that name is found on the PATH.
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

// Which list a row is in: window_managers.h says what each is for.
enum class Set { Journeys, Others, Sessions, New };

// One manager or session: what the tests know of it, and how it is started.
struct Row {
    WmInfo Info;
    Set In;
};

// Every manager the tests run under, one row each. Each list keeps the order of its rows.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        // The journeys' managers.
        {.Info = {.Id = Wm::None, .Name = "none"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Openbox, .Name = "openbox"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::OpenboxPicom, .Name = "openbox_picom", .Composites = true},
         .In = Set::Journeys},
        {.Info = {.Id = Wm::OpenboxPicomNoHint,
                  .Name = "openbox_picom_no_hint",
                  .Composites = true},
         .In = Set::Journeys},
        {.Info = {.Id = Wm::Xfwm4, .Name = "xfwm4", .Composites = true}, .In = Set::Journeys},
        {.Info = {.Id = Wm::I3, .Name = "i3", .Tiling = true}, .In = Set::Journeys},
        {.Info = {.Id = Wm::IceWM, .Name = "icewm", .TaskBar = true}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Metacity, .Name = "metacity", .Composites = true}, .In = Set::Journeys},
        {.Info = {.Id = Wm::KWin, .Name = "kwin"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Bspwm, .Name = "bspwm", .Tiling = true}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Cwm, .Name = "cwm"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Twm, .Name = "twm"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Fvwm3, .Name = "fvwm3"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::WindowMaker, .Name = "wmaker"}, .In = Set::Journeys},
        {.Info = {.Id = Wm::Marco, .Name = "marco", .Composites = true}, .In = Set::Journeys},
        {.Info =
             {.Id = Wm::FluxboxPicom, .Name = "fluxbox_picom", .Composites = true, .TaskBar = true},
         .In = Set::Journeys},
        {.Info = {.Id = Wm::Jwm, .Name = "jwm", .TaskBar = true}, .In = Set::Journeys},
        // For single checks.
        {.Info = {.Id = Wm::Mutter, .Name = "mutter", .Composites = true}, .In = Set::Others},
        {.Info = {.Id = Wm::OpenboxTint2, .Name = "openbox_tint2", .TaskBar = true},
         .In = Set::Others},
        {.Info = {.Id = Wm::OpenboxXfcePanel, .Name = "openbox_xfce4_panel", .TaskBar = true},
         .In = Set::Others},
        {.Info = {.Id = Wm::KWinComposited, .Name = "kwin_composited", .Composites = true},
         .In = Set::Others},
        // Whole sessions.
        {.Info = {.Id = Wm::XfceSession, .Name = "xfce", .Composites = true, .TaskBar = true},
         .In = Set::Sessions},
        {.Info = {.Id = Wm::MateSession, .Name = "mate", .Composites = true, .TaskBar = true},
         .In = Set::Sessions},
        {.Info = {.Id = Wm::KdeSession, .Name = "plasma", .Composites = true, .TaskBar = true},
         .In = Set::Sessions},
        {.Info =
             {.Id = Wm::CinnamonSession, .Name = "cinnamon", .Composites = true, .TaskBar = true},
         .In = Set::Sessions},
        // As their distributions ship them.
        {.Info = {.Id = Wm::Awesome, .Name = "awesome", .Tiling = true, .TaskBar = true},
         .In = Set::New},
        {.Info = {.Id = Wm::Herbstluftwm, .Name = "herbstluftwm", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Xmonad, .Name = "xmonad", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Pekwm, .Name = "pekwm"}, .In = Set::New},
        {.Info = {.Id = Wm::Sawfish, .Name = "sawfish"}, .In = Set::New},
        {.Info = {.Id = Wm::AfterStep, .Name = "afterstep", .TaskBar = true}, .In = Set::New},
        {.Info = {.Id = Wm::Enlightenment,
                  .Name = "enlightenment",
                  .Composites = true,
                  .TaskBar = true},
         .In = Set::New},
        {.Info = {.Id = Wm::Fvwm3Default, .Name = "fvwm3_default", .TaskBar = true},
         .In = Set::New},
        {.Info = {.Id = Wm::Spectrwm, .Name = "spectrwm", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Matchbox, .Name = "matchbox", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Notion, .Name = "notion", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Stumpwm, .Name = "stumpwm", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Dwm, .Name = "dwm", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Ratpoison, .Name = "ratpoison", .Tiling = true}, .In = Set::New},
        {.Info = {.Id = Wm::Ctwm, .Name = "ctwm"}, .In = Set::New},
        {.Info = {.Id = Wm::Lwm, .Name = "lwm"}, .In = Set::New},
        {.Info = {.Id = Wm::NineWm, .Name = "9wm"}, .In = Set::New},
        {.Info = {.Id = Wm::WindowLab, .Name = "windowlab", .TaskBar = true}, .In = Set::New},
        {.Info = {.Id = Wm::Evilwm, .Name = "evilwm"}, .In = Set::New},
        {.Info = {.Id = Wm::Blackbox, .Name = "blackbox"}, .In = Set::New},
    };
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
    if (wm == Wm::None) return;
    const std::string config = folder + "/config";
    mkdir(config.c_str(), 0755);
    // Every manager gets the folder for its user files: none of the user's own are read.
    std::vector<std::string> env{"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config,
                                 "XDG_CACHE_HOME=" + folder + "/cache",
                                 "XDG_DATA_HOME=" + folder + "/data", "NO_AT_BRIDGE=1"};
    auto start = [&](std::vector<std::string> argv, const std::string& name) -> Process& {
        Procs.push_back(std::make_unique<Process>(argv, env, folder + "/" + name + ".log"));
        if (Manager == nullptr) Manager = Procs.back().get();
        return *Procs.back();
    };
    auto with_bus = [&](const std::vector<std::string>* services = nullptr) {
        std::string address;
        Procs.push_back(StartBus(folder, env, address, services));
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    };

    // The default settings, written to the desktop's own folder, but for the animations:
    // metacity and marco sweep a rectangle from a window minimised or restored, on a timer, in
    // an unmanaged window of their own that takes the pointer from whatever lies beneath.
    auto without_animations = [&](const std::string& schema_path) {
        const std::string dir = config + "/glib-2.0";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/settings").c_str(), 0755);
        WriteFile(dir + "/settings/keyfile", "[" + schema_path + "]\nenable-animations=false\n");
        env.push_back("GSETTINGS_BACKEND=keyfile");
    };

    switch (wm) {
        case Wm::None:
            return;
        case Wm::XfceSession:
        case Wm::MateSession:
        case Wm::KdeSession:
        case Wm::CinnamonSession:
            StartSession(wm, folder, env);
            return;
        case Wm::Openbox:
        case Wm::OpenboxPicom:
        case Wm::OpenboxPicomNoHint:
        case Wm::OpenboxTint2:
        case Wm::OpenboxXfcePanel: {
            // HACK: openbox names its check window before it listens for map requests; one
            // sent in between is lost. It runs its start-up command once it really listens.
            const std::string started = folder + "/openbox-started";
            // openbox's own configuration, less the iconify animation: a window being restored
            // would take its other state changes only once the animation is over.
            const std::string rc = folder + "/openbox-rc.xml";
            const std::string copy =
                "sed 's|<animateIconify>yes<|<animateIconify>no<|' /etc/xdg/openbox/rc.xml > '" +
                rc + "'";
            if (std::system(copy.c_str()) != 0) Fail("cannot write " + rc);
            Process& openbox = start({"openbox", "--sm-disable", "--config-file", rc, "--startup",
                                      "touch '" + started + "'"},
                                     "openbox");
            WaitReady(openbox, "openbox", false);
            if (!WaitUntil([&] { return access(started.c_str(), F_OK) == 0 || !openbox.Running(); },
                           kNever) ||
                !openbox.Running())
                Fail("openbox did not start: " + openbox.Log());
            if (wm == Wm::OpenboxPicom)
                // No configuration file: no shadows, no fading, so that pixels can be checked.
                WaitReady(
                    start({"picom", "--config", "/dev/null", "--backend", "xrender"}, "picom"),
                    "picom", true);
            // Every window but the focused one drawn at full opacity whatever its
            // _NET_WM_WINDOW_OPACITY says: only a window's own pixels can blend it.
            if (wm == Wm::OpenboxPicomNoHint)
                WaitReady(start({"picom", "--config", "/dev/null", "--backend", "xrender",
                                 "--inactive-opacity", "1", "--inactive-opacity-override"},
                                "picom"),
                          "picom", true);
            if (wm == Wm::OpenboxTint2) {
                WriteFile(folder + "/tint2rc", kTint2Config);
                WaitPanel(start({"tint2", "-c", folder + "/tint2rc"}, "tint2"), "tint2");
            }
            if (wm == Wm::OpenboxXfcePanel) {
                // xfconfd, started on demand through the bus, reads the channel's file.
                const std::string channels = config + "/xfce4/xfconf/xfce-perchannel-xml";
                for (const std::string& dir :
                     {config + "/xfce4", config + "/xfce4/xfconf", channels})
                    mkdir(dir.c_str(), 0755);
                WriteFile(channels + "/xfce4-panel.xml", kXfcePanelConfig);
                with_bus();
                WaitPanel(start({"xfce4-panel", "--sm-client-disable"}, "xfce4-panel"),
                          "xfce4-panel");
            }
            return;
        }
        case Wm::FluxboxPicom: {
            // fluxbox keeps its files under $HOME/.fluxbox, made on first start; it writes
            // its own _NET_WM_WINDOW_OPACITY (opaque) on every frame.
            const std::string home = folder + "/home";
            mkdir(home.c_str(), 0755);
            WriteFile(home + "/init", "");
            env.push_back("HOME=" + home);
            WaitReady(start({"fluxbox", "-rc", home + "/init"}, "fluxbox"), "fluxbox", false);
            WaitReady(start({"picom", "--config", "/dev/null", "--backend", "xrender"}, "picom"),
                      "picom", true);
            return;
        }
        case Wm::Xfwm4:
            with_bus();
            // NOTE: xfwm4 exits at once when it cannot reach xfconfd through a session bus.
            WaitReady(
                start({"xfwm4", "--compositor=on", "--vblank=off", "--sm-client-disable"}, "xfwm4"),
                "xfwm4", true);
            return;
        case Wm::I3:
            WriteFile(folder + "/i3.conf", I3Config(folder));
            WaitReady(start({"i3", "-c", folder + "/i3.conf"}, "i3"), "i3", false);
            return;
        case Wm::IceWM: {
            const std::string dir = folder + "/icewm";
            mkdir(dir.c_str(), 0755);
            WriteFile(dir + "/preferences", kIceWmPreferences);
            env.push_back("ICEWM_PRIVCFG=" + dir);
            WaitReady(start({"icewm", "-c", dir + "/preferences"}, "icewm"), "icewm", false);
            return;
        }
        case Wm::Metacity:
            with_bus();
            without_animations("org/gnome/desktop/interface");
            WaitReady(start({"metacity", "--sm-disable"}, "metacity"), "metacity", true);
            return;
        case Wm::Mutter:
            // GNOME Shell's window manager and compositor, run on the X server itself. It
            // paints through Mesa's software renderer here, on one thread: by default that
            // takes a thread per CPU from the tests running beside it.
            with_bus();
            env.push_back("GSETTINGS_BACKEND=memory");
            env.push_back("LP_NUM_THREADS=1");
            WaitReady(start({"mutter", "--x11", "--replace", "--sm-disable"}, "mutter"), "mutter",
                      true);
            return;
        case Wm::KWin:
        case Wm::KWinComposited: {
            // KDE's manager on the X server, as a plain X session has it: no KDE session
            // around it, its settings and runtime files in the folder. The journeys run it
            // without compositing: on Xvfb it paints through Mesa's software renderer (on
            // one thread here, as mutter), for nothing they look at. Its bus starts nothing:
            // kwin tells the splash screen it is up, and where Plasma is installed the bus
            // would start a waiter for it, which outlives the bus by a minute.
            const std::vector<std::string> none;
            with_bus(&none);
            const std::string runtime = folder + "/runtime";
            mkdir(runtime.c_str(), 0700);
            env.insert(env.end(),
                       {"QT_QPA_PLATFORM=xcb", "KDE_SESSION_VERSION=", "KDE_FULL_SESSION=",
                        "XDG_RUNTIME_DIR=" + runtime, "LP_NUM_THREADS=1"});
            const bool composites = wm == Wm::KWinComposited;
            if (!composites) env.push_back("KWIN_COMPOSE=N");
            WaitReady(start({"kwin_x11", "--replace"}, "kwin"), "kwin", composites);
            return;
        }
        case Wm::Bspwm: {
            // bspwm as it starts with an empty configuration: every window tiled but those
            // of a fixed size, which float; its command socket in the folder.
            const std::string rc = folder + "/bspwmrc";
            WriteFile(rc, "#!/bin/sh\n");
            chmod(rc.c_str(), 0755);
            env.push_back("BSPWM_SOCKET=" + folder + "/bspwm-socket");
            Process& bspwm = start({"bspwm", "-c", rc}, "bspwm");
            WaitReady(bspwm, "bspwm", false);
            // HACK: under load, a window mapped just after bspwm named its check window was
            // never shown (twice in a dozen loaded runs). bspwm names it before it has its
            // monitor and desktop, and says a desktop once it has them.
            Client probe(DisplayName);
            if (!WaitUntil(
                    [&] {
                        const auto desktops =
                            probe.Cardinals(probe.Root(), "_NET_NUMBER_OF_DESKTOPS");
                        return (!desktops.empty() && desktops[0] > 0) || !bspwm.Running();
                    },
                    kNever) ||
                !bspwm.Running())
                Fail("bspwm did not start: " + bspwm.Log());
            return;
        }
        case Wm::Cwm: {
            // cwm's defaults: no frame but a 1-pixel border on the client window itself.
            const std::string rc = folder + "/cwmrc";
            WriteFile(rc, "");
            WaitReady(start({"cwm", "-c", rc}, "cwm"), "cwm", false);
            return;
        }
        case Wm::Jwm: {
            // jwm with its system configuration, as a new user has it: it reads
            // $HOME/.jwmrc first.
            env.push_back("HOME=" + folder);
            WaitReady(start({"jwm"}, "jwm"), "jwm", false);
            return;
        }
        case Wm::Twm: {
            // twm with its system configuration, as a new user has it, and nothing of the
            // user's: it reads $HOME/.twmrc first.
            env.push_back("HOME=" + folder);
            Process& twm = start({"twm"}, "twm");
            // twm names no check window: it has the screen once it frames a window, here a
            // probe of the tests' own that gives its place.
            Client probe(DisplayName);
            const xcb_window_t w = probe.CreateOtherWindow("Probe", {10, 10, 50, 50}, 0x808080);
            if (!WaitUntil([&] { return probe.TopLevelOf(w) != w || !twm.Running(); }) ||
                !twm.Running())
                Fail("twm did not start: " + twm.Log());
            xcb_destroy_window(probe.Connection(), w);
            probe.Sync();
            return;
        }
        case Wm::Fvwm3: {
            // Click to focus, as most desktops are: under its default, the focus follows the
            // pointer, which the tests move over every window. Unless told, fvwm3 ignores what a
            // window asks of its decorations (_MOTIF_WM_HINTS: MwmDecor) and of its layer
            // (_NET_WM_STATE_ABOVE: EWMHUseStackingOrderHints).
            const std::string dir = folder + "/fvwm";
            mkdir(dir.c_str(), 0755);
            WriteFile(dir + "/config",
                      "Style * ClickToFocus, MwmDecor, EWMHUseStackingOrderHints\n");
            env.push_back("FVWM_USERDIR=" + dir);
            WaitReady(start({"fvwm3", "-f", dir + "/config"}, "fvwm3"), "fvwm3", false);
            return;
        }
        case Wm::WindowMaker: {
            // wmaker keeps its defaults under $GNUSTEP_USER_ROOT, made on its first start.
            // --for-real (first): no watching parent that would start it again once killed.
            const std::string home = folder + "/home", gnustep = home + "/GNUstep";
            const std::string scripts = gnustep + "/Library/WindowMaker";
            for (const std::string& dir : {home, gnustep, gnustep + "/Library", scripts})
                mkdir(dir.c_str(), 0755);
            // HACK: wmaker names its check window before it has taken the windows on, and
            // under load a window mapped meanwhile is neither focused nor activated when
            // asked. It runs its autostart script once it has.
            const std::string started = folder + "/wmaker-started";
            WriteFile(scripts + "/autostart", "#!/bin/sh\ntouch '" + started + "'\n");
            chmod((scripts + "/autostart").c_str(), 0755);
            env.push_back("HOME=" + home);
            env.push_back("GNUSTEP_USER_ROOT=" + gnustep);
            Process& wmaker = start({"wmaker", "--for-real", "--no-autolaunch", "--no-dock",
                                     "--no-clip", "--static", "--dont-restore"},
                                    "wmaker");
            WaitReady(wmaker, "wmaker", false);
            if (!WaitUntil([&] { return access(started.c_str(), F_OK) == 0 || !wmaker.Running(); },
                           kNever) ||
                !wmaker.Running())
                Fail("wmaker did not start: " + wmaker.Log());
            return;
        }
        case Wm::Marco:
            // MATE's manager, metacity's fork.
            with_bus();
            without_animations("org/mate/desktop/interface");
            WaitReady(start({"marco", "--sm-disable", "--replace"}, "marco"), "marco", true);
            return;
        case Wm::Awesome: {
            // awesome's default rc.lua, but for the first layout of its table: the tile
            // layout, as its users have it, where the default's first is the floating one.
            const std::string rc = folder + "/awesome-rc.lua";
            const std::string copy =
                "sed '/^awful.layout.layouts = {/,/^}/{s/suit.floating,/suit.FIRST,/;"
                "s/suit.tile,$/suit.floating,/;s/suit.FIRST,/suit.tile,/}' "
                "/etc/xdg/awesome/rc.lua > '" +
                rc + "'";
            if (std::system(copy.c_str()) != 0) Fail("cannot write " + rc);
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"awesome", "-c", rc}, "awesome"), "awesome");
            return;
        }
        case Wm::Herbstluftwm: {
            // Its default autostart, which says when it is done: it sets the frames, the theme
            // and the tags while the manager runs, and then starts its panel (which leaves as
            // dzen2 is missing, as on a system without the packages it recommends).
            const std::string autostart = folder + "/herbstluftwm-autostart";
            const std::string started = folder + "/herbstluftwm-started";
            const std::string copy = "{ cat /etc/xdg/herbstluftwm/autostart; echo \"touch '" +
                                     started + "'\"; } > '" + autostart + "'";
            if (std::system(copy.c_str()) != 0) Fail("cannot write " + autostart);
            chmod(autostart.c_str(), 0755);
            env.push_back("HOME=" + folder);
            Process& hlwm = start({"herbstluftwm", "--autostart", autostart}, "herbstluftwm");
            if (!WaitUntil([&] { return access(started.c_str(), F_OK) == 0 || !hlwm.Running(); },
                           kNever) ||
                !hlwm.Running())
                Fail("herbstluftwm did not start: " + hlwm.Log());
            WaitProbeShown(hlwm, "herbstluftwm");
            return;
        }
        case Wm::Xmonad: {
            // Without a ~/.xmonad/xmonad.hs it runs its built-in configuration, compiling
            // nothing; that speaks no EWMH: no check window, no client list.
            // HACK: started by another name than its compiled configuration's, it replaces
            // itself with that, which does not exist; now and then the one that fails to do so
            // dies of it. Under that name it is what it looks for.
            env.push_back("HOME=" + folder);
            utsname machine{};
            uname(&machine);
            const std::string dir = folder + "/cache/xmonad",
                              named = dir + "/xmonad-" + machine.machine + "-linux";
            mkdir((folder + "/cache").c_str(), 0755);
            mkdir(dir.c_str(), 0755);
            if (symlink(FindOnPath("xmonad").c_str(), named.c_str()) != 0)
                Fail("cannot name xmonad " + named);
            WaitProbeShown(start({named}, "xmonad"), "xmonad");
            return;
        }
        case Wm::Pekwm:
            // pekwm copies its system configuration into $HOME/.pekwm on its first start.
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"pekwm"}, "pekwm"), "pekwm");
            return;
        case Wm::Sawfish:
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"sawfish"}, "sawfish"), "sawfish");
            return;
        case Wm::AfterStep: {
            // It makes $HOME/.afterstep on its first start and starts its modules, which take
            // their places on the screen one by one: the windows are placed around them.
            env.push_back("HOME=" + folder);
            Process& as = start({"afterstep"}, "afterstep");
            WaitProbeShown(as, "afterstep");
            Client probe(DisplayName);
            if (!WaitUntil(
                    [&] {
                        if (!as.Running()) return true;
                        for (const char* module : {"WinList", "Pager", "Wharf", "WinTabs"})
                            if (!InstanceShown(probe, module)) return false;
                        return true;
                    },
                    kNever) ||
                !as.Running())
                Fail("afterstep's modules did not start: " + as.Log());
            return;
        }
        case Wm::Enlightenment: {
            // Its standard profile, the one its first-run wizard proposes: without one, it
            // starts that wizard instead of the desktop. Its launcher sets it up and runs it.
            with_bus();
            env.push_back("HOME=" + folder);
            env.push_back("E_CONF_PROFILE=standard");
            // What it logs, and what it writes when it crashes (its launcher restarts it).
            OwnLogs.insert(OwnLogs.end(), {folder + "/.e-log.log", folder + "/.e-crashdump.txt"});
            Process& e = start({"enlightenment_start"}, "enlightenment");
            WaitReady(e, "enlightenment", true);
            // HACK: it names its check window and maps the probe long before its desktop is
            // drawn; meanwhile its compositor's overlay window takes every pointer event.
            WaitProbeShown(e, "enlightenment", true);
            // HACK: on a machine with ACPI and no acpid to reach, it warns in a dialog of its
            // own, on a timer, some time after it is ready. It is waited for and closed, as
            // its close box does, so that it comes in the middle of no test.
            if (access("/proc/acpi", F_OK) == 0 && access("/var/run/acpid.socket", F_OK) != 0) {
                Client probe(DisplayName);
                xcb_window_t warning = 0;
                if (!WaitUntil(
                        [&] {
                            const auto found = probe.FindAll("ACPI Error");
                            if (!found.empty() && probe.Viewable(found[0])) warning = found[0];
                            return warning != 0 || !e.Running();
                        },
                        kNever) ||
                    !e.Running())
                    Fail("enlightenment did not warn of the missing acpid: " + e.Log());
                probe.DeleteWindow(warning);
                if (!WaitUntil([&] { return probe.FindAll("ACPI Error").empty() || !e.Running(); },
                               kNever) ||
                    !e.Running())
                    Fail("enlightenment's warning did not close: " + e.Log());
            }
            return;
        }
        case Wm::Fvwm3Default: {
            // fvwm3 with its default configuration, as a new user has it: its right panel,
            // a pager, a clock and a task list in it, which the windows are placed beside.
            const std::string dir = folder + "/fvwm";
            mkdir(dir.c_str(), 0755);
            env.push_back("FVWM_USERDIR=" + dir);
            env.push_back("HOME=" + folder);
            Process& fvwm = start({"fvwm3"}, "fvwm3");
            WaitReady(fvwm, "fvwm3", false);
            Client probe(DisplayName);
            if (!WaitUntil(
                    [&] {
                        if (!fvwm.Running()) return true;
                        for (const char* module :
                             {"RightPanel", "FvwmPager", "FvwmIconMan", "FvwmScript-DateTime"})
                            if (!InstanceShown(probe, module)) return false;
                        return true;
                    },
                    kNever) ||
                !fvwm.Running())
                Fail("fvwm3's panel did not start: " + fvwm.Log());
            return;
        }
        // Each of these reads its user file from $HOME (the folder) first, and runs with what its
        // package ships when there is none there: its system file, or its built-in defaults.
        case Wm::Spectrwm:
            // /etc/spectrwm.conf says nothing but comments: its defaults, a bar at the top.
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"spectrwm"}, "spectrwm"), "spectrwm");
            return;
        case Wm::Matchbox:
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"matchbox-window-manager"}, "matchbox"), "matchbox");
            return;
        case Wm::Notion:
            // Its configuration from /etc/X11/notion; what it saves of the layout goes to
            // $HOME/.notion.
            // On its first start it shows its welcome text in an xmessage, which stays until
            // the user closes it; then it marks it shown in $HOME/.notion, as marked here.
            mkdir((folder + "/.notion").c_str(), 0700);
            WriteFile(folder + "/.notion/.welcome_msg_displayed", "");
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"notion"}, "notion"), "notion");
            return;
        case Wm::Stumpwm: {
            // Debian's stumpwm is its Lisp source, compiled by ASDF into $XDG_CACHE_HOME on
            // its first start (some 12 s): the compiled files are kept for the whole build, one
            // test compiling them while the others wait, as a user's second start finds them.
            env.push_back("HOME=" + folder);
            const std::string cache = ArtefactFolder() + "/stumpwm-cache";
            mkdir(cache.c_str(), 0755);
            for (std::string& e : env)
                if (e.rfind("XDG_CACHE_HOME=", 0) == 0) e = "XDG_CACHE_HOME=" + cache;
            const int lock = open((cache + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (lock < 0 || flock(lock, LOCK_EX) != 0) Fail("cannot lock " + cache);
            try {
                WaitProbeShown(start({"stumpwm"}, "stumpwm"), "stumpwm");
            } catch (...) {
                close(lock);
                throw;
            }
            close(lock);
            return;
        }
        case Wm::Dwm:
            // Debian's default build, its configuration compiled in.
            WaitProbeShown(start({"dwm"}, "dwm"), "dwm");
            return;
        case Wm::Ratpoison:
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"ratpoison"}, "ratpoison"), "ratpoison");
            return;
        case Wm::Ctwm:
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"ctwm"}, "ctwm"), "ctwm");
            return;
        case Wm::Lwm: {
            // HACK: a window mapped while lwm starts is now and then never shown (its map
            // request lost as lwm takes the screen). One shown before it starts is taken on
            // with the others it finds, framed: lwm is ready once it has framed it.
            env.push_back("HOME=" + folder);
            Client probe(DisplayName);
            const xcb_window_t w = probe.CreateOtherWindow("Probe", {10, 10, 50, 50}, 0x808080);
            Process& lwm = start({"lwm"}, "lwm");
            if (!WaitUntil([&] { return probe.TopLevelOf(w) != w || !lwm.Running(); }, kNever) ||
                !lwm.Running())
                Fail("lwm did not start: " + lwm.Log());
            xcb_destroy_window(probe.Connection(), w);
            probe.Sync();
            return;
        }
        case Wm::NineWm:
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"9wm"}, "9wm"), "9wm");
            return;
        case Wm::WindowLab:
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"windowlab"}, "windowlab"), "windowlab");
            return;
        case Wm::Evilwm:
            env.push_back("HOME=" + folder);
            // Its default font, "variable", is an alias of xfonts-base, which a desktop's X
            // server pulls in and Xvfb does not: the server's own "fixed" instead.
            WaitProbeShown(start({"evilwm", "-fn", "fixed"}, "evilwm"), "evilwm");
            return;
        case Wm::Blackbox:
            // It writes $HOME/.blackboxrc as it leaves; the styles and menu are the system's.
            env.push_back("HOME=" + folder);
            WaitProbeShown(start({"blackbox"}, "blackbox"), "blackbox");
            return;
    }
}

void RunningWm::StartSession(Wm wm, const std::string& folder, std::vector<std::string> env) {
    const bool xfce = wm == Wm::XfceSession;
    const std::string config = folder + "/config", home = folder + "/home",
                      runtime = folder + "/runtime", system = folder + "/xdg";
    for (const std::string& dir : {home, system, system + "/autostart"}) mkdir(dir.c_str(), 0755);
    mkdir(runtime.c_str(), 0700);
    // Everything of the user's kept out: the home and the configuration folders are the
    // desktop's, and the system's configuration folder too (its autostart entries would start
    // other desktops' daemons); the address of a session manager around the tests goes.
    env.insert(env.end(),
               {"HOME=" + home, "XDG_CONFIG_DIRS=" + system, "XDG_RUNTIME_DIR=" + runtime,
                "GSETTINGS_BACKEND=keyfile", "SESSION_MANAGER=", "XDG_CURRENT_DESKTOP=",
                "XDG_SESSION_DESKTOP=", "DESKTOP_SESSION=", "DESKTOP_AUTOSTART_ID="});
    // The session's one entry of the tests' own, run where a user's programs start: it says
    // the session is up and gives the session manager's address.
    const std::string started = folder + "/session-manager", probe = folder + "/session-started";
    WriteFile(probe, "#!/bin/sh\nprintf %s \"$SESSION_MANAGER\" > '" + started + ".new' && mv '" +
                         started + ".new' '" + started + "'\n");
    chmod(probe.c_str(), 0755);
    WriteFile(system + "/autostart/tests-session-started.desktop",
              "[Desktop Entry]\nType=Application\nName=started\nExec=" + probe + "\n");

    std::vector<std::string> services;
    std::vector<std::string> argv;
    const auto settings = [&](const std::string& text) {
        const std::string dir = config + "/glib-2.0";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/settings").c_str(), 0755);
        WriteFile(dir + "/settings/keyfile", text);
    };
    if (xfce) {
        const std::string channels = config + "/xfce4/xfconf/xfce-perchannel-xml";
        for (const std::string& dir : {config + "/xfce4", config + "/xfce4/xfconf", channels})
            mkdir(dir.c_str(), 0755);
        WriteFile(channels + "/xfce4-session.xml", kXfceSessionConfig);
        WriteFile(channels + "/xfwm4.xml", kXfwm4Config);
        // The panel asks a new user which configuration to start with: it has one.
        WriteFile(channels + "/xfce4-panel.xml", kXfcePanelConfig);
        services = {"org.xfce.Xfconf"};
        argv = {"xfce4-session"};
    } else if (wm == Wm::MateSession) {
        settings(kMateSettings);
        // HACK: mate-panel 1.27 never registers with the session manager here, and its phase
        // (the panel's) waits out a timeout of many seconds before the session goes on. It
        // starts with the user's programs instead, which are not waited for.
        WriteFile(system + "/autostart/mate-panel.desktop",
                  "[Desktop Entry]\nType=Application\nName=panel\nExec=mate-panel\n");
        // The window list is an applet of its own, started through the bus.
        services = {"org.mate.panel.applet.WnckletFactory"};
        argv = {"mate-session", "--disable-acceleration-check"};
    } else if (wm == Wm::KdeSession) {
        const std::string data = folder + "/data", package = data + "/plasma/look-and-feel/tests";
        for (const std::string& dir :
             {data, data + "/plasma", data + "/plasma/look-and-feel", package,
              package + "/contents", package + "/contents/layouts", data + "/color-schemes"})
            mkdir(dir.c_str(), 0755);
        WriteFile(package + "/metadata.json", kPlasmaLookAndFeel);
        WriteFile(package + "/contents/layouts/org.kde.plasma.desktop-layout.js", kPlasmaLayout);
        WriteFile(data + "/color-schemes/Tests.colors", kPlasmaColours);
        WriteFile(config + "/kdeglobals", kPlasmaGlobals);
        WriteFile(config + "/plasmashellrc", kPlasmaShell);
        // No splash screen over the whole screen while the session starts.
        WriteFile(config + "/ksplashrc", "[KSplash]\nEngine=none\nTheme=none\n");
        // plasmashell starts from the system's autostart entry, which the folder above hides.
        const std::string shell = "/etc/xdg/autostart/org.kde.plasmashell.desktop";
        if (symlink(shell.c_str(), (system + "/autostart/org.kde.plasmashell.desktop").c_str()) !=
            0)
            Fail("cannot list " + shell);
        // What the session asks for on the bus; KSplash not among them, so that a call to it
        // fails at once instead of starting a program that waits for the splash screen.
        services = {"org.kde.ActivityManager", "org.kde.kglobalaccel", "org.kde.kded5",
                    "org.kde.Shutdown", "org.kde.LogoutPrompt"};
        // kwin composites through Mesa's software renderer on one thread, as mutter does.
        env.push_back("LP_NUM_THREADS=1");
        argv = {"startplasma-x11"};
    } else {
        settings(kCinnamonSettings);
        const std::string themes = folder + "/data/themes";
        for (const std::string& dir :
             {folder + "/data", themes, themes + "/Tests", themes + "/Tests/cinnamon",
              config + "/cinnamon-session", config + "/cinnamon-session/sessions"})
            mkdir(dir.c_str(), 0755);
        WriteFile(themes + "/Tests/cinnamon/cinnamon.css", kCinnamonTheme);
        WriteFile(config + "/cinnamon-session/sessions/tests.session", kCinnamonSession);
        // Cinnamon paints through Mesa's software renderer: on one thread.
        env.push_back("LP_NUM_THREADS=1");
        argv = {"cinnamon-session", "--session=tests"};
    }
    std::string address;
    Procs.push_back(StartBus(folder, env, address, &services));
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    Procs.push_back(std::make_unique<Process>(argv, env, folder + "/" + argv[0] + ".log"));
    Manager = Procs.back().get();
    Process& session = *Manager;
    WaitReady(session, argv[0], true);
    WaitPanel(session, argv[0]);
    if (!WaitUntil([&] { return access(started.c_str(), F_OK) == 0 || !session.Running(); }) ||
        !session.Running())
        Fail(argv[0] + " did not start its user's programs: " + session.Log());
    std::ifstream in(started);
    const std::string manager{std::istreambuf_iterator<char>(in), {}};
    if (manager.empty()) Fail(argv[0] + " gave no session manager's address");
    ClientEnv = env;
    for (std::string& e : ClientEnv)
        if (e.rfind("SESSION_MANAGER=", 0) == 0) e = "SESSION_MANAGER=" + manager;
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

void RunningWm::WaitProbeShown(Process& proc, const std::string& what, bool takes_pointer) {
    // A window is shown under a manager once the manager has mapped it: it holds the
    // redirect first, and then a probe of the tests' own is its first client.
    Client probe(DisplayName);
    if (!WaitUntil([&] { return RedirectHeld(probe) || !proc.Running(); }, kNever) ||
        !proc.Running())
        Fail(what + " did not start: " + proc.Log());
    const xcb_window_t w = probe.CreateOtherWindow("Probe", {10, 10, 50, 50}, 0x808080);
    if (!WaitUntil([&] { return probe.Viewable(w) || !proc.Running(); }, kNever) || !proc.Running())
        Fail(what + " did not start: " + proc.Log());
    auto found_by_pointer = [&] {
        const Rect r = probe.ClientRect(w);
        return probe.TopLevelAt(r.X + r.W / 2, r.Y + r.H / 2) == probe.TopLevelOf(w);
    };
    if (takes_pointer &&
        (!WaitUntil([&] { return found_by_pointer() || !proc.Running(); }, kNever) ||
         !proc.Running()))
        Fail(what + " never let the pointer reach a window: " + proc.Log());
    xcb_destroy_window(probe.Connection(), w);
    probe.Sync();
}

void RunningWm::WaitReady(Process& proc, const std::string& what, bool compositor) {
    Client probe(DisplayName);
    const bool ready = WaitUntil(
        [&] {
            if (!proc.Running()) return true;
            return WmReady(probe) && (!compositor || CompositorOwner(probe) != 0);
        },
        kNever);
    if (!ready || !proc.Running()) Fail(what + " did not start: " + proc.Log());
}

void RunningWm::WaitPanel(Process& proc, const std::string& what) {
    Client probe(DisplayName);
    const xcb_atom_t dock = probe.Atom("_NET_WM_WINDOW_TYPE_DOCK");
    // Cinnamon's panel is drawn by the manager itself, in no window of its own: it is there
    // once the manager keeps its place out of the work area.
    const bool in_manager = Which == Wm::CinnamonSession;
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(
        probe.Connection(), xcb_get_geometry(probe.Connection(), probe.Root()), nullptr));
    const int64_t height = root ? root->height : 0;
    const bool ready = WaitUntil(
        [&] {
            if (!proc.Running()) return true;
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
        kNever);
    if (!ready || !proc.Running()) Fail(what + " did not start: " + proc.Log());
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
