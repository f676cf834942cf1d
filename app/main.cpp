// rings: a board with a white panel and three see-through rings over it. The drag ring is
// dragged with the right mouse button; the mirror ring follows it, mirrored.
#include <cstdio>

#include "forms/Descriptions.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "ui/application.h"
#include "ui/signals.h"
#include "ui/x11/x11_backend.h"

int main(int /*argc*/, char** argv) {
    // Before anything else, so that no terminating signal can end the program unclosed.
    ui::TerminationSignals signals;
    try {
        const auto window_system = ui::x11::Connect(nullptr, signals);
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
    }
    return 0;
}
