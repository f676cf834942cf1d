// Caption text: the desktop's sans face through FreeType, or fontconfig's match through cairo.
#include "ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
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

// The face with its FreeType library, both closed when it goes: a caption takes what it
// needs from it (its glyphs' images) when it is made.
struct OpenFace {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    OpenFace() = default;
    OpenFace(const OpenFace&) = delete;
    OpenFace& operator=(const OpenFace&) = delete;
    ~OpenFace() {
        if (Face) FT_Done_Face(Face);
        if (Library) FT_Done_FreeType(Library);
    }
};

// Empty when the file is missing or is not the face expected.
std::unique_ptr<OpenFace> DefaultSansFace() {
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
    auto face = std::make_unique<OpenFace>();
    if (FT_Init_FreeType(&face->Library) != 0) {
        CloseStream(stream);
        return nullptr;
    }
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    // NOTE: FreeType closes the stream itself, whether or not the face opens.
    if (FT_Open_Face(face->Library, &args, 0, &face->Face) != 0 || !face->Face->family_name ||
        face->Face->family_name != kDefaultSansFamily || face->Face->style_flags != 0)
        return nullptr;
    return face;
}

bool DirectApplies(const TFont& font) {
    if (font.Style != 0) return false;
    bool stand_in = false;
    for (std::string_view name : kSansStandIns) stand_in = stand_in || font.Name == name;
    return stand_in && !FontsConfigured();
}

}  // namespace

CaptionText::CaptionText(cairo_t* cr, const TFont& font, const std::string& text, bool allow_direct)
    : Cr(cr), Text(text) {
    // Text beyond ASCII is left to cairo, which reads UTF-8.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::unique_ptr<OpenFace> open_face =
        allow_direct && ascii && DirectApplies(font) ? DefaultSansFace() : nullptr;
    const FT_Face face = open_face ? open_face->Face : nullptr;
    const double size = PixelSize(font);
    // What Debian's fontconfig defaults ask for, and cairo then asks of FreeType: slight
    // hinting (the light target), grey coverage, metrics rounded to whole pixels.
    if (face && FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(size * 64)),
                                 static_cast<FT_F26Dot6>(std::lround(size * 64)), 0, 0) == 0) {
        IsDirect = true;
        LineAscent = face->size->metrics.ascender / 64.0;
        LineDescent = -face->size->metrics.descender / 64.0;
        int32_t pen = 0;
        for (unsigned char c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            Glyph glyph{pen + g->bitmap_left,
                        -g->bitmap_top,
                        static_cast<int32_t>(g->bitmap.width),
                        static_cast<int32_t>(g->bitmap.rows),
                        {}};
            glyph.Coverage.resize(static_cast<size_t>(glyph.Width) * glyph.Height);
            for (int32_t row = 0; row < glyph.Height; ++row)
                std::copy_n(g->bitmap.buffer + static_cast<ptrdiff_t>(row) * g->bitmap.pitch,
                            glyph.Width,
                            glyph.Coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.Width);
            Glyphs.push_back(std::move(glyph));
            pen += static_cast<int32_t>((g->metrics.horiAdvance + 32) >> 6);
        }
        TextAdvance = pen;
        return;
    }
    // The toy font API matches the face through fontconfig, which falls back to the
    // desktop's sans face where the named one is missing.
    cairo_select_font_face(
        cr, font.Name.c_str(),
        (font.Style & fsItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
        (font.Style & fsBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_font_extents_t line;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_font_extents(cr, &line);
    TextAdvance = extents.x_advance;
    LineAscent = line.ascent;
    LineDescent = line.descent;
}

void CaptionText::Draw(int32_t x, int32_t y) {
    if (!IsDirect) {
        cairo_move_to(Cr, x, y);
        cairo_show_text(Cr, Text.c_str());
        return;
    }
    if (Glyphs.empty()) return;
    // The glyphs' coverage added into one mask, painted once through it: what cairo does
    // with glyph images, without its glyph caches.
    int32_t left = Glyphs[0].Left, top = Glyphs[0].Top, right = left, bottom = top;
    for (const Glyph& g : Glyphs) {
        left = std::min(left, g.Left);
        top = std::min(top, g.Top);
        right = std::max(right, g.Left + g.Width);
        bottom = std::max(bottom, g.Top + g.Height);
    }
    if (right <= left || bottom <= top) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_surface_flush(mask);
    uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (const Glyph& g : Glyphs)
        for (int32_t row = 0; row < g.Height; ++row) {
            uint8_t* out =
                data + static_cast<ptrdiff_t>(g.Top - top + row) * stride + (g.Left - left);
            const uint8_t* in = g.Coverage.data() + static_cast<ptrdiff_t>(row) * g.Width;
            for (int32_t col = 0; col < g.Width; ++col)
                out[col] = static_cast<uint8_t>(std::min(255, out[col] + in[col]));
        }
    cairo_surface_mark_dirty(mask);
    cairo_mask_surface(Cr, mask, x + left, y + top);
    cairo_surface_destroy(mask);
}

}  // namespace ui
