// What start-up and a drag cost in the program's own code, over the in-memory window system.
#include <benchmark/benchmark.h>

#include "forms/Descriptions.h"
#include "forms/Forms.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "ui/application.h"
#include "ui/fake/fake_backend.h"
#include "ui/render.h"
#include "ui/scaled_backend.h"

namespace {

void BM_ParseAllDescriptions(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& r : EmbeddedDescriptions())
            benchmark::DoNotOptimize(ui::ParseDescription(r.Name, r.Text));
}
BENCHMARK(BM_ParseAllDescriptions);

// The whole start-up: four windows described, drawn, their regions derived and shown, at
// the desktop's scale (1, or 2: four times the pixels).
void BM_CreateAllFourWindows(benchmark::State& state) {
    const auto scale = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        ui::FakeBackend backend;
        ui::ScaledBackend scaled(backend, scale);
        ui::TApplication app(scale > 1 ? static_cast<ui::Backend&>(scaled) : backend,
                             EmbeddedDescriptions());
        CreateForms(app);
    }
}
BENCHMARK(BM_CreateAllFourWindows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

template <int Which>
void BM_DrawAndRegion(benchmark::State& state) {
    ui::FakeBackend backend;
    ui::TApplication app(backend, EmbeddedDescriptions());
    CreateForms(app);
    ui::TForm* forms[] = {Form1, Form2, Form3, Form4};
    ui::TForm* form = forms[Which];
    for (auto _ : state) {
        const ui::Image image = ui::RenderForm(*form);
        benchmark::DoNotOptimize(
            ui::OpaqueRegion(image, ui::ColorToRgb(form->TransparentColorValue)));
    }
    state.SetLabel(form->Name);
}
BENCHMARK(BM_DrawAndRegion<0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAndRegion<1>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAndRegion<2>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawAndRegion<3>)->Unit(benchmark::kMicrosecond);

// The drag ring's picture premultiplied for a compositor, as the backend sends it: in the
// bands of rows one request takes.
void BM_PremultiplyDragRing(benchmark::State& state) {
    ui::FakeBackend backend;
    ui::TApplication app(backend, EmbeddedDescriptions());
    CreateForms(app);
    const ui::Image image = ui::RenderForm(*Form2);
    const ui::Region region = ui::OpaqueRegion(image, ui::ColorToRgb(Form2->TransparentColorValue));
    std::vector<uint32_t> out(image.Pixels.size());
    constexpr int32_t kBand = 185;
    for (auto _ : state) {
        for (int32_t top = 0; top < image.Height; top += kBand) {
            const size_t at = static_cast<size_t>(top) * image.Width;
            ui::PremultiplyRows(image.Pixels.data() + at, out.data() + at, image.Width, top,
                                std::min(kBand, image.Height - top), region, 150);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(region.Rects.size()) + " rectangles");
}
BENCHMARK(BM_PremultiplyDragRing)->Unit(benchmark::kMicrosecond);

// One accepted drag move, routed from a motion event to both rings.
void BM_DragMove(benchmark::State& state) {
    ui::FakeBackend backend;
    ui::TApplication app(backend, EmbeddedDescriptions());
    CreateForms(app);
    ui::Event e;
    e.Window = Form2->Handle();
    e.Type = ui::EventType::ButtonPress;
    e.Button = ui::mbRight;
    e.Local = {176, 40};
    e.Root = {Form2->Left() + 176, Form2->Top() + 40};
    app.Dispatch(e);
    e.Type = ui::EventType::Motion;
    int32_t dx = 0;
    for (auto _ : state) {
        dx = dx == 0 ? 1 : 0;
        e.Root.X = Form2->Left() + 176 + (dx ? 1 : -1);
        app.Dispatch(e);
    }
}
BENCHMARK(BM_DragMove);

}  // namespace
