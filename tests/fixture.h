// The program's four windows over the in-memory window system, created as the program
// creates them, with the drag state as it is at start.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "forms/Descriptions.h"
#include "forms/Forms.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "ui/application.h"
#include "ui/fake/fake_backend.h"
#include "ui/scaled_backend.h"

namespace ui {
inline void PrintTo(const TPoint& p, std::ostream* os) {
    *os << "(" << p.X << ", " << p.Y << ")";
}
}  // namespace ui

class ProgramTest : public ::testing::Test {
  protected:
    // At a scale above 1 the window system counts device pixels, scale of them to each of
    // the program's each way: its screen, frames and pointer are scaled up to match.
    explicit ProgramTest(int32_t scale = 1)
        : scale(scale),
          scaled(scale > 1 ? std::make_unique<ui::ScaledBackend>(backend, scale) : nullptr),
          app(scaled ? static_cast<ui::Backend&>(*scaled) : backend, EmbeddedDescriptions()) {
        backend.Screen = {0, 0, 827 * scale, 807 * scale};
        backend.MonitorRects = {backend.Screen};
        backend.FrameSize = {scale, scale, 24 * scale, scale};
    }

    // How the program is started: as from a menu unless a test says otherwise.
    virtual ui::ShowCommand StartShow() const { return ui::ShowCommand::Normal; }

    void SetUp() override {
        DragActive = false;
        CursorPos = {};
        DragOffsetX = DragOffsetY = 0;
        app.Initialize({"/usr/bin/rings"}, {}, StartShow());
        CreateForms(app);
        Settle();
    }

    // Runs the event loop's batches until the window system has answered everything.
    void Settle() {
        do {
            // Through the program's window system: at a scale, the events are converted.
            std::vector<ui::Event> batch;
            app.Platform().QueuedEvents(batch);
            app.DispatchBatch(batch);
        } while (!backend.Queue.empty());
    }

    ui::FakeBackend::Window& Window(ui::TForm* form) { return backend.At(form->Handle()); }

    // A logical point where the window system has it.
    ui::TPoint Device(ui::TPoint p) const { return {p.X * scale, p.Y * scale}; }

    const int32_t scale;
    ui::FakeBackend backend;
    std::unique_ptr<ui::ScaledBackend> scaled;
    ui::TApplication app;
};
