// libFuzzer target: reads any text as a window description and applies it to the form class
// it names (the program's four, or the tests' TFormX) over the in-memory window system. A
// description may only be refused with a DescriptionError; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "forms/Forms.h"
#include "tests/description_cases.h"
#include "ui/application.h"
#include "ui/description.h"
#include "ui/fake/fake_backend.h"

namespace {

template <class T>
void ApplyTo(ui::TApplication& app, const ui::DescriptionResource& resource) {
    T form(app);
    ui::ApplyDescription(form, resource);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ui::FakeBackend backend;
    static const std::vector<ui::DescriptionResource> none;
    static ui::TApplication app(backend, none);
    const ui::DescriptionResource resource{
        "FUZZ", std::string_view(reinterpret_cast<const char*>(data), size)};
    // Read before any window exists, for the scale: never refuses, and no size it gives is
    // one a window could not have.
    const ui::ClientSize largest = ui::LargestFramedClient({resource});
    if (largest.Width < 0 || largest.Width > 32767 || largest.Height < 0 || largest.Height > 32767)
        __builtin_trap();
    try {
        // Read once to learn the class; the applier reads it again, as the program does.
        const std::string class_name = ui::ParseDescription(resource.Name, resource.Text).ClassName;
        bool applied = false;
        ForEachForm([&](auto*& global) {
            using Form = std::remove_pointer_t<std::remove_reference_t<decltype(global)>>;
            if (applied) return;
            Form form(app);
            if (form.ClassName() != class_name) return;
            applied = true;
            ui::ApplyDescription(form, resource);
        });
        if (!applied) ApplyTo<descriptions::TFormX>(app, resource);
    } catch (const ui::DescriptionError&) {
    }
    return 0;
}
