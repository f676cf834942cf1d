// Caption faces: the desktop's sans face opened with FreeType, or fontconfig's match.
#include "ui/font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ui {

namespace {

// Names fontconfig has no face for on a Linux desktop, or generic ones, for which it falls
// back to the default sans face.
constexpr std::array<std::string_view, 3> kSansStandIns{"MS Sans Serif", "Sans", "sans-serif"};

// Debian's default sans face (fonts-dejavu-core), first in its fontconfig preferences.
constexpr const char* kDefaultSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::string_view kDefaultSansFamily = "DejaVu Sans";

double PixelSize(const TFont& font) {
    // A negative height is the em height in pixels; a positive one the whole cell height.
    return font.Height < 0 ? -font.Height : font.Height * 0.8;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A user or administrator who configured fonts gets what they configured.
bool FontsConfigured() {
    if (std::getenv("FONTCONFIG_FILE") || std::getenv("FONTCONFIG_PATH")) return true;
    if (Exists("/etc/fonts/local.conf")) return true;
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string dir = config && *config ? config : home ? std::string(home) + "/.config" : "";
    if (!dir.empty() && Exists(dir + "/fontconfig")) return true;
    return home && Exists(std::string(home) + "/.fonts.conf");
}

// FreeType reads the face through this stream rather than mapping the whole file: what it
// needs it copies, and the rest of the file never becomes part of the process.
unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
    const int fd = static_cast<int>(stream->descriptor.value);
    if (count == 0) return offset <= stream->size ? 0 : 1;  // a seek: 0 is success
    const ssize_t n = pread(fd, buffer, count, static_cast<off_t>(offset));
    return n < 0 ? 0 : static_cast<unsigned long>(n);
}

void CloseStream(FT_Stream stream) {
    close(static_cast<int>(stream->descriptor.value));
    delete stream;
}

// Opened once and kept for the process, as fontconfig and cairo keep the faces they match;
// null when the file is missing or is not the face expected.
cairo_font_face_t* DefaultSansFace() {
    static cairo_font_face_t* const face = []() -> cairo_font_face_t* {
        const int fd = open(kDefaultSansFile, O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0) return nullptr;
        if (fstat(fd, &st) != 0) {
            close(fd);
            return nullptr;
        }
        auto* stream = new FT_StreamRec{};
        stream->descriptor.value = fd;
        stream->size = static_cast<unsigned long>(st.st_size);
        stream->read = &ReadStream;
        stream->close = &CloseStream;
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) {
            CloseStream(stream);
            return nullptr;
        }
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = stream;
        FT_Face ft_face = nullptr;
        // NOTE: FreeType closes the stream itself, whether or not the face opens.
        if (FT_Open_Face(library, &args, 0, &ft_face) != 0 || !ft_face->family_name ||
            ft_face->family_name != kDefaultSansFamily || (ft_face->style_flags != 0)) {
            if (ft_face) FT_Done_Face(ft_face);
            FT_Done_FreeType(library);
            return nullptr;
        }
        return cairo_ft_font_face_create_for_ft_face(ft_face, FT_LOAD_DEFAULT);
    }();
    return face;
}

}  // namespace

bool SelectDirectFont(cairo_t* cr, const TFont& font) {
    if (font.Style != 0) return false;
    bool stand_in = false;
    for (std::string_view name : kSansStandIns) stand_in = stand_in || font.Name == name;
    if (!stand_in || FontsConfigured()) return false;
    cairo_font_face_t* face = DefaultSansFace();
    if (!face) return false;
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, PixelSize(font));
    // What Debian's fontconfig defaults ask for: grey antialiasing, slight hinting.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    return true;
}

void SelectMatchedFont(cairo_t* cr, const TFont& font) {
    // The toy font API matches the face through fontconfig, which falls back to the
    // desktop's sans face where the named one is missing.
    cairo_select_font_face(
        cr, font.Name.c_str(),
        (font.Style & fsItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
        (font.Style & fsBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, PixelSize(font));
}

void SelectFont(cairo_t* cr, const TFont& font) {
    if (!SelectDirectFont(cr, font)) SelectMatchedFont(cr, font);
}

}  // namespace ui
