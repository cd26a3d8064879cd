// The resource package, the launcher's four fonts and its icon linked into the executable: the
// bytes of resources.zip, of the font files and of the icon's renderings, assembled in with
// .incbin.
#include <QIcon>
#include <QPixmap>
#include <array>

#include "ui/kit/resource_package.h"

// Defines `vh_<symbol>_begin` / `vh_<symbol>_end` around the bytes of `file`.
#define VH_EMBED_FILE(symbol, file)              \
    __asm__(                                     \
        ".section .rodata\n"                     \
        ".balign 16\n"                           \
        ".global vh_" #symbol                    \
        "_begin\n"                               \
        "vh_" #symbol                            \
        "_begin:\n"                              \
        ".incbin \"" file                        \
        "\"\n"                                   \
        ".global vh_" #symbol                    \
        "_end\n"                                 \
        "vh_" #symbol                            \
        "_end:\n"                                \
        ".previous\n");                          \
    extern "C" const char vh_##symbol##_begin[]; \
    extern "C" const char vh_##symbol##_end[];

#ifdef VH_EMBEDDED_RESOURCE_ZIP
// Each VH_EMBED_FILE line places the file's bytes in read-only data, 16-byte aligned, between a
// begin and an end symbol; without the build macro no symbols exist and the accessors below return
// empty views.
VH_EMBED_FILE(resources_zip, VH_EMBEDDED_RESOURCE_ZIP)
#endif
#ifdef VH_EMBEDDED_FONT_DIR
VH_EMBED_FILE(font_loma_regular, VH_EMBEDDED_FONT_DIR "/LomaN.ttf")
VH_EMBED_FILE(font_loma_bold, VH_EMBEDDED_FONT_DIR "/LomaB.ttf")
VH_EMBED_FILE(font_cjk_regular, VH_EMBEDDED_FONT_DIR "/SourceHanSansCNRegular.ttf")
VH_EMBED_FILE(font_cjk_bold, VH_EMBEDDED_FONT_DIR "/SourceHanSansCNBold.ttf")
#endif
#ifdef VH_EMBEDDED_ICON_DIR
VH_EMBED_FILE(icon_16, VH_EMBEDDED_ICON_DIR "/launcher_16.png")
VH_EMBED_FILE(icon_32, VH_EMBEDDED_ICON_DIR "/launcher_32.png")
VH_EMBED_FILE(icon_48, VH_EMBEDDED_ICON_DIR "/launcher_48.png")
VH_EMBED_FILE(icon_256, VH_EMBEDDED_ICON_DIR "/launcher_256.png")
#endif

namespace vh::ui {
namespace {

// The end symbol sits right after the .incbin data, so end minus begin is exactly the file's size
// in bytes.
std::string_view Bytes(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

// The view points at linked, read-only data, so it stays valid for the whole run of the program.
std::string_view EmbeddedResourcePackage() {
#ifdef VH_EMBEDDED_RESOURCE_ZIP
    return Bytes(vh_resources_zip_begin, vh_resources_zip_end);
#else
    return {};
#endif
}

// The file name must match exactly; an unknown name, or a build without embedded fonts, yields an
// empty view.
std::string_view EmbeddedFont(std::string_view fileName) {
#ifdef VH_EMBEDDED_FONT_DIR
    struct Font {
        std::string_view name;
        std::string_view bytes;
    };
    // The table is rebuilt on every call; it holds only views, so no font bytes are copied.
    const std::array<Font, 4> fonts = {{
        {"LomaN.ttf", Bytes(vh_font_loma_regular_begin, vh_font_loma_regular_end)},
        {"LomaB.ttf", Bytes(vh_font_loma_bold_begin, vh_font_loma_bold_end)},
        {"SourceHanSansCNRegular.ttf", Bytes(vh_font_cjk_regular_begin, vh_font_cjk_regular_end)},
        {"SourceHanSansCNBold.ttf", Bytes(vh_font_cjk_bold_begin, vh_font_cjk_bold_end)},
    }};
    for (const Font& font : fonts) {
        if (font.name == fileName)
            return font.bytes;
    }
#else
    (void)fileName;
#endif
    return {};
}

// Only the four linked sizes give bytes; any other size, such as 24, falls to the default and gets
// an empty view.
std::string_view EmbeddedIconImage(int size) {
#ifdef VH_EMBEDDED_ICON_DIR
    switch (size) {
        case 16:
            return Bytes(vh_icon_16_begin, vh_icon_16_end);
        case 32:
            return Bytes(vh_icon_32_begin, vh_icon_32_end);
        case 48:
            return Bytes(vh_icon_48_begin, vh_icon_48_end);
        case 256:
            return Bytes(vh_icon_256_begin, vh_icon_256_end);
        default:
            break;
    }
#else
    (void)size;
#endif
    return {};
}

// A size whose bytes are missing or do not decode as PNG is skipped, so the icon may hold fewer
// renderings, or none at all, and be null.
QIcon EmbeddedWindowIcon() {
    QIcon icon;
    // Each size drawn for itself: the desktop picks the one that fits the title bar, the task
    // switcher or the tray instead of scaling one picture down.
    for (int size : kEmbeddedIconSizes) {
        const std::string_view png = EmbeddedIconImage(size);
        QPixmap pixmap;
        if (!png.empty() && pixmap.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                                static_cast<uint>(png.size()), "PNG"))
            icon.addPixmap(pixmap);
    }
    // The pixmaps hold decoded copies, so the icon does not depend on the embedded bytes
    // afterwards.
    return icon;
}

}  // namespace vh::ui
