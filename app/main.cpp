// rings: a board with a white panel and three see-through rings over it. The drag ring is
// dragged with the right mouse button; the mirror ring follows it, mirrored.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "forms/Descriptions.h"
#include "forms/Forms.h"
#include "ui/application.h"
#include "ui/signals.h"
#include "ui/x11/x11_backend.h"

namespace {

constexpr const char* kHelp =
    "Usage: rings [--iconic | --maximized] | --help | --version\n"
    "A board window with three see-through rings floating over it. Drag the light-blue\n"
    "ring with the right mouse button; the yellow ring moves the opposite way. Close the\n"
    "board to quit.\n"
    "\n"
    "  --iconic     start minimised: the windows show once the task-bar entry is restored\n"
    "  --maximized  start with the main window, the yellow ring, maximised\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "It runs on the X display that DISPLAY names, at the desktop's scale (GDK_SCALE, the\n"
    "XSETTINGS manager's, Xft.dpi); RINGS_SCALE=N overrides it.\n";

// The program takes how to show itself at start, and the two options every command
// answers. Returns the exit status when it is to stop at once, or -1 to go on and open its
// windows as show says; of the show options, the last given counts.
int CheckArguments(int argc, char** argv, ui::ShowCommand& show) {
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            help = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            version = true;
        } else if (std::strcmp(argv[i], "--iconic") == 0) {
            show = ui::ShowCommand::Minimized;
        } else if (std::strcmp(argv[i], "--maximized") == 0) {
            show = ui::ShowCommand::Maximized;
        } else {
            std::fprintf(stderr, "rings: unknown argument '%s' (try 'rings --help')\n", argv[i]);
            return 2;
        }
    }
    if (!help && !version) return -1;
    if (help)
        std::fputs(kHelp, stdout);
    else
        std::puts("rings " RINGS_VERSION);
    // Output that could not be written (a full disk) is no success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "rings: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Before anything else, so that no terminating signal can end the program unclosed.
        ui::TerminationSignals signals;
        ui::ShowCommand show = ui::ShowCommand::Normal;
        if (const int status = CheckArguments(argc, argv, show); status >= 0) return status;
        ui::SessionClient session;
        const auto window_system = ui::x11::Connect(nullptr, signals, session);
        ui::TApplication application(*window_system, EmbeddedDescriptions());
        // A launcher's start-up notification is ours to finish, and no child's to inherit.
        const char* startup = std::getenv("DESKTOP_STARTUP_ID");
        std::string startup_id = startup ? startup : "";
        unsetenv("DESKTOP_STARTUP_ID");
        application.Initialize(std::vector<std::string>(argv, argv + argc), std::move(startup_id),
                               show);
        CreateForms(application);
        application.Run();
    } catch (const ui::WindowSystemError& e) {
        std::fprintf(stderr, "rings: %s\n", e.what());
        return 1;
    } catch (const ui::DescriptionError& e) {
        std::fprintf(stderr, "rings: bad window description: %s\n", e.what());
        return 1;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "rings: %s\n", e.what());
        return 1;
    }
    return 0;
}
