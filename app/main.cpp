// rings: a board with a white panel and three see-through rings over it. The drag ring is
// dragged with the right mouse button; the mirror ring follows it, mirrored.
#include <signal.h>

#include <cstdio>
#include <system_error>

#include "forms/Descriptions.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "ui/application.h"
#include "ui/signals.h"
#include "ui/x11/x11_backend.h"

int main(int /*argc*/, char** argv) {
    try {
        // First: from here on a terminating signal waits to be taken instead of ending us.
        const ui::TerminationSignals termination;
        const auto window_system = ui::x11::Connect();
        // Interim, until the event loop waits on termination.Descriptor(): the backend's own
        // handlers take the signals from now on, one held during start-up included.
        sigset_t handled;
        sigemptyset(&handled);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, sig);
        pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
        ui::TApplication application(*window_system, EmbeddedDescriptions());
        application.Initialize(argv[0]);
        // The first window created, the mirror ring, becomes the main window.
        application.CreateForm(Form4);
        application.CreateForm(Form3);
        application.CreateForm(Form2);
        application.CreateForm(Form1);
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
