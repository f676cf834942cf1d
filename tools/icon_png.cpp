// Build step: writes the program's own icon as PNG files, one for each size it is offered
// at, laid out as an icon theme wants them (DIR/NxN/apps/NAME.png), so the desktop shows
// the very picture the windows carry.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/icon.h"

namespace {

// NOTE: cairo's ARGB32 is native-endian and premultiplied by alpha.
bool WritePng(const std::vector<uint32_t>& icon, int size, const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < size; ++x) {
            const uint32_t p = icon[static_cast<size_t>(y) * size + x];
            const uint32_t a = p >> 24;
            const auto channel = [&](int shift) { return ((p >> shift & 0xFF) * a + 127) / 255; };
            row[x] = a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
        }
    }
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "icon_png: cannot write %s: %s\n", path.c_str(),
                     cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_png DIR NAME\n");
        return 2;
    }
    for (const int size : ui::kIconSizes) {
        const std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" +
                                std::to_string(size) + "/apps";
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error) {
            std::fprintf(stderr, "icon_png: cannot make %s: %s\n", dir.c_str(),
                         error.message().c_str());
            return 1;
        }
        if (!WritePng(ui::ApplicationIcon(size), size, dir + "/" + argv[2] + ".png")) return 1;
    }
    return 0;
}
