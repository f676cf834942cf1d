// libFuzzer target: feeds any bytes to every reader of other clients' data, as a property of
// any type and format (the XSETTINGS manager's and the X resources among them), as a RandR
// monitor reply and as a client message. A reader may read nothing, but never past its bytes,
// and what it reads must be within the screen or the scale's bounds; anything else aborts,
// which is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ui/x11/readers.h"

namespace {

using namespace ui::x11;

constexpr uint32_t kCardinal = 6, kWindow = 33, kAtom = 4, kWmState = 300, kSettings = 400,
                   kString = 31;
constexpr ScreenSize kScreen{1280, 1024};

void Require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static constexpr uint32_t kTypes[] = {kCardinal, kWindow, kAtom, kWmState, 0, 12345};
    static constexpr uint8_t kFormats[] = {32, 16, 8, 0, 31};
    const PropertyValue p{kTypes[data[0] % std::size(kTypes)],
                          kFormats[data[1] % std::size(kFormats)],
                          std::span<const uint8_t>(data + 2, size - 2)};

    if (const auto f = ReadFrameExtents(p, kCardinal, kScreen)) {
        Require(f->Left >= 0 && f->Right >= 0 && f->Top >= 0 && f->Bottom >= 0);
        Require(int64_t{f->Left} + f->Right <= kScreen.Width);
        Require(int64_t{f->Top} + f->Bottom <= kScreen.Height);
    }
    if (const auto s = ReadWmState(p, kWmState)) Require(*s == 0 || *s == 1 || *s == 3);
    if (const auto a = ReadWorkArea(p, kCardinal, kScreen)) {
        Require(a->Left >= 0 && a->Top >= 0 && a->Width > 0 && a->Height > 0);
        Require(int64_t{a->Left} + a->Width <= kScreen.Width);
        Require(int64_t{a->Top} + a->Height <= kScreen.Height);
    }
    Require(ReadList32(p, kAtom, 16).size() <= 16);
    (void)ReadWindow(p, kWindow);
    // The desktop's scale: the settings and the resources as the same bytes, each of the
    // types they may have.
    (void)ReadXSettingsInt({kSettings, p.Format, p.Bytes}, kSettings, "Gdk/WindowScalingFactor");
    if (const auto dpi = ReadXftDpi({kString, p.Format, p.Bytes}, kString))
        Require(*dpi >= 1 && *dpi <= 96 * kMaxScale);
    const int32_t scale = ChooseScale({{},
                                       {},
                                       ReadXSettingsInt({kSettings, 8, p.Bytes}, kSettings,
                                                        "Gdk/WindowScalingFactor"),
                                       ReadXftDpi({kString, 8, p.Bytes}, kString)})
                              .Scale;
    Require(scale >= 1 && scale <= kMaxScale);

    for (const ui::TRect& m : ReadMonitors({data, size}, kScreen)) {
        Require(m.Width > 0 && m.Height > 0);
        Require(m.Left < kScreen.Width && m.Top < kScreen.Height);
        Require(m.Left + m.Width > 0 && m.Top + m.Height > 0);
    }

    if (size >= 22) {
        constexpr uint32_t kEntry = 0x600001;
        const MessageAtoms atoms{500, 501, 502, 503, 504, 505};
        const ClientRequest r = ReadClientMessage(
            500 + data[0] % 6, p.Format, std::span<const uint8_t, 20>(data + 2, 20),
            (data[0] & 0x80) != 0, atoms, [](uint32_t id) { return id == kEntry; });
        if (r.What == ClientRequest::Sync) Require(r.AnswerTo > 1 && r.AnswerTo != kEntry);
    }
    return 0;
}
