// The program started on a private desktop, with its five windows found: the board, the
// three rings and the task-bar entry.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/x11/harness.h"

namespace xt {

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.W << "x" << r.H << "+" << r.X << "+" << r.Y;
}

// Points of the drag ring in its own coordinates.
constexpr int32_t kOnRingX = 176, kOnRingY = 40;             // on the light-blue fill
constexpr int32_t kInHoleX = 180, kInHoleY = 180;            // in the see-through hole
constexpr int32_t kInnerCornerX = 139, kInnerCornerY = 139;  // the hole's square box, drawn

class ProgramOnX : public ::testing::Test {
  protected:
    virtual Desktop::Options DesktopOptions() const { return {}; }

    void SetUp() override {
        desktop = std::make_unique<Desktop>(DesktopOptions());
        x = std::make_unique<Client>(desktop->Display());
        program = std::make_unique<Program>(desktop->Display(), desktop->Folder() + "/rings.log");
        mirror = x->Find("Form4");
        fixed = x->Find("Form3");
        drag = x->Find("Form2");
        board = x->Find("Form1");
        if (DesktopOptions().Manager != Wm::None) {
            entry = x->Find("rings");
            ASSERT_TRUE(WaitUntil([&] { return x->Active() == board; }))
                << "the board is not active";
        }
        // The drag ring sits over the board once the board is shown.
        ASSERT_TRUE(WaitUntil([&] {
            const Rect b = x->Outer(board), d = x->Outer(drag);
            return d.X == b.X + 124 && d.Y == b.Y + 124;
        })) << "the drag ring is not over the board";
    }

    void TearDown() override {
        if (HasFailure()) std::cerr << "program log:\n" << program->Proc().Log() << "\n";
    }

    struct Corner {
        int32_t X, Y;
        friend bool operator==(const Corner&, const Corner&) = default;
    };
    Corner At(xcb_window_t w) {
        const Rect r = x->Outer(w);
        return {r.X, r.Y};
    }
    bool WaitAt(xcb_window_t w, Corner c, std::chrono::milliseconds limit = 3000ms) {
        return WaitUntil([&] { return At(w) == c; }, limit);
    }
    // A right-button press on the drag ring's fill, the pointer moved by (dx, dy) in steps.
    void RightDrag(int32_t dx, int32_t dy, bool release = true) {
        const Corner d = At(drag);
        x->MovePointer(d.X + kOnRingX, d.Y + kOnRingY);
        x->Press(3);
        x->WaitPointerFree();
        x->MovePointer(d.X + kOnRingX + dx, d.Y + kOnRingY + dy);
        if (release) {
            WaitAt(drag, {d.X + dx, d.Y + dy});
            x->Release(3);
            x->WaitPointerFree();
        }
    }

    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<Client> x;
    std::unique_ptr<Program> program;
    xcb_window_t board = 0, drag = 0, fixed = 0, mirror = 0, entry = 0;
};

}  // namespace xt
