// Another client takes and drops the compositor's selection as fast as the server lets it:
// the program judges who composites once per batch of events, so it keeps answering, and
// its rings end in the form the last owner needs.
#include <xcb/xcb.h>

#include <csignal>

#include "tests/x11/program_fixture.h"

namespace xt {
namespace {

constexpr uint32_t kRingColour = 0x8080FF;     // the drag ring's fill, opaque
constexpr uint32_t kPremultiplied = 0x4B4B96;  // the same at 150/255, as a compositor gets it
// Owner changes in the burst: each a take or a drop, and each a repaint of every ring when
// acted on alone (about 1 ms apiece: the burst then holds the program up for longer than
// kNever).
constexpr int kChanges = 40000;

// Started under a compositor, so that the rings carry their opacity in their pixels; the
// compositor is then stopped, and only the tests' client owns the selection after that.
class CompositorStormTest : public ProgramOnX, public ::testing::WithParamInterface<bool> {
  protected:
    Desktop::Options DesktopOptions() const override { return {.Manager = Wm::Openbox}; }
    void BeforeProgram() override {
        compositor = std::make_unique<Process>(
            std::vector<std::string>{"picom", "--config", "/dev/null", "--backend", "xrender"},
            std::vector<std::string>{"DISPLAY=" + desktop->Display()},
            desktop->Folder() + "/picom.log");
        ASSERT_TRUE(WaitUntil([&] { return CompositorOwner(*x) != 0; })) << compositor->Log();
    }
    uint32_t RingPixel() {
        const Corner d = At(drag);
        return x->Screenshot().At(d.X + kOnRingX, d.Y + kOnRingY);
    }

    std::unique_ptr<Process> compositor;
};

TEST_P(CompositorStormTest, ABurstOfOwnerChangesIsAnsweredAndEndsInTheLastOwnersForm) {
    const bool owned_at_end = GetParam();
    compositor->Signal(SIGTERM);
    ASSERT_TRUE(compositor->Wait(kNever).has_value());
    ASSERT_TRUE(WaitUntil([&] { return CompositorOwner(*x) == 0; }));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(RingPixel(), kRingColour);

    xcb_connection_t* c = x->Connection();
    const xcb_window_t owner = x->CreateOtherWindow("not a compositor", {0, 0, 1, 1}, 0);
    const xcb_atom_t selection = x->Atom("_NET_WM_CM_S0");
    for (int i = 0; i < kChanges; ++i)
        xcb_set_selection_owner(c, i % 2 == 0 ? owner : XCB_NONE, selection, XCB_CURRENT_TIME);
    if (owned_at_end) xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    const auto start = Clock::now();
    // The sync follows the burst on the same connection: the program has had every change
    // when it answers.
    ASSERT_TRUE(Settled()) << "the program did not answer after the burst";
    std::cout << "[ measured ] " << kChanges << " owner changes answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
              << " ms\n";
    // With no compositor to blend them, premultiplied pixels show as they are.
    EXPECT_TRUE(ColourNear(RingPixel(), owned_at_end ? kPremultiplied : kRingColour))
        << std::hex << RingPixel();
    RightDrag(30, 20);
    EXPECT_TRUE(ColourNear(RingPixel(), owned_at_end ? kPremultiplied : kRingColour))
        << std::hex << RingPixel();
    if (owned_at_end) xcb_set_selection_owner(c, XCB_NONE, selection, XCB_CURRENT_TIME);
    CloseBoardAndExpectStatus0();
}

INSTANTIATE_TEST_SUITE_P(LastOwner, CompositorStormTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Owned" : "Dropped"; });

}  // namespace
}  // namespace xt
