// Writes the fuzzer's seeds into a folder: the four embedded descriptions and the broken
// ones of the description tests, one file each.
#include <cstdio>
#include <fstream>
#include <string>

#include "forms/Descriptions.h"
#include "tests/description_cases.h"

namespace {

bool Write(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (const ui::DescriptionResource& r : EmbeddedDescriptions())
        ok = Write(dir + "/" + std::string(r.Name), r.Text) && ok;
    for (const descriptions::BrokenCase& c : descriptions::kBroken)
        ok = Write(dir + "/broken-" + c.Name, c.Text) && ok;
    if (!ok) std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
    return ok ? 0 : 1;
}
