// The program in whole desktop sessions, as a user logs into them: started by the test inside
// the session (with the session manager's address, as the session's own launcher gives it),
// its start-up places, a log-off through the session manager, another program put in front by
// a click, and the panel's task-list button minimising and restoring it.
#include <optional>

#include "tests/x11/program_fixture.h"

namespace xt {

inline void PrintTo(const WmInfo& wm, std::ostream* os) {
    *os << wm.Name;
}

namespace {

class SessionDesktopTest : public ProgramOnX, public ::testing::WithParamInterface<WmInfo> {
  protected:
    static constexpr int32_t kWidth = 1920, kHeight = 1080;
    void SetUp() override {
        const std::string missing = SessionMissing(GetParam().Id);
        if (!missing.empty()) GTEST_SKIP() << missing;
        ProgramOnX::SetUp();
    }
    Desktop::Options DesktopOptions() const override {
        return {.Manager = GetParam().Id, .Width = kWidth, .Height = kHeight};
    }
    std::vector<std::string> ProgramEnvironment() const override {
        return desktop->Session()->ClientEnvironment();
    }
    void BeforeProgram() override { clients_before = desktop->Session()->SessionClients(); }

    // The program has registered with the session manager: one client more than before it.
    bool ProgramRegistered() {
        return clients_before >= 0 && desktop->Session()->SessionClients() == clients_before + 1;
    }

    bool ButtonShown() { return TaskBarButtonShown(kHeight); }
    std::vector<uint32_t> ButtonLook() { return TaskBarButtonLook(kHeight); }
    void ClickTheButton() { ClickTaskBarButton(kHeight); }
    // The rings' states as they are with the program in front.
    void ExpectRingsOnTopAndNoAttention() {
        for (xcb_window_t w : {drag, fixed, mirror}) {
            EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_ABOVE"))
                << x->Title(w) << ": " << StateNames(w);
            EXPECT_FALSE(x->HasState(w, "_NET_WM_STATE_DEMANDS_ATTENTION"))
                << x->Title(w) << ": " << StateNames(w);
        }
    }

    int clients_before = -1;
};

TEST_P(SessionDesktopTest, TheRingsStartInTheirPlacesOverTheBoard) {
    ExpectRingsInTheirStartPlaces();
    for (xcb_window_t w : {drag, fixed, mirror})
        EXPECT_TRUE(x->HasState(w, "_NET_WM_STATE_ABOVE")) << x->Title(w) << ": " << StateNames(w);
}

TEST_P(SessionDesktopTest, ALogOffEndsTheProgramWithStatus0AndTheSession) {
    ASSERT_TRUE(WaitUntil([&] { return ProgramRegistered(); }))
        << "the program never registered with the session manager: "
        << desktop->Session()->SessionClients() << " clients, " << clients_before << " before it";
    desktop->Session()->LogOff();
    const auto status = program->Proc().Wait(kNever);
    ASSERT_TRUE(status.has_value()) << "the program is still running";
    EXPECT_EQ(*status, 0) << program->Proc().Log();
    const auto session = desktop->Session()->WaitSessionEnd(kNever);
    ASSERT_TRUE(session.has_value()) << "the session is still running";
    EXPECT_EQ(*session, 0) << desktop->Session()->Log();
}

// One click on another program's window puts it in front, over the drag and fixed rings (the
// mirror ring, the main window, stays over it); one on the board brings them back on top.
TEST_P(SessionDesktopTest,
       OneClickOnAnotherProgramPutsItOverTwoRingsAndOneOnTheBoardBringsThemBack) {
    OneClickOnAnotherProgramThenOneOnTheBoard();
}

// The program in front: a click on its task-list button minimises it, all four windows and
// the entry; the next restores it where it was, active, with its rings in the top layer and
// none of them asking for attention.
TEST_P(SessionDesktopTest, ThePanelButtonMinimisesAndRestoresTheProgramWithTheRingsOnTop) {
    if (GetParam().Id == Wm::CinnamonSession)
        GTEST_SKIP() << "Cinnamon's window list minimises a window only while it, or a window "
                        "transient for it, has the focus, and activates it otherwise, inside the "
                        "manager (no request the program sees): the entry hands its focus on to "
                        "the board, so a click on it with the program in front activates it again";
    ASSERT_TRUE(WaitUntil([&] { return ButtonShown(); })) << "the panel shows no button";
    const Corner b = At(board), d = At(drag);
    ASSERT_TRUE(Settled());
    const std::vector<uint32_t> in_front = ButtonLook();
    ClickTheButton();
    ASSERT_NO_FATAL_FAILURE(ExpectMinimisedFromTheButton(in_front, kHeight, "task list"));
    ClickTheButtonAndExpectRestored(kHeight);
    EXPECT_TRUE(WaitUntil([&] {
        return StackedAs({board, mirror, fixed, drag});
    })) << Seen({board, mirror, fixed, drag});
    EXPECT_TRUE(SettledAt(board, b));
    EXPECT_TRUE(SettledAt(drag, d));
    ASSERT_TRUE(Settled());
    ExpectRingsOnTopAndNoAttention();
    x->Screenshot().SavePng(ArtefactFolder() + "/session-panel-" + GetParam().Name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Each, SessionDesktopTest, ::testing::ValuesIn(Sessions()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace xt
