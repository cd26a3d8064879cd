// The resource package linked into the executable, as the bytes of resources.zip.
#include "ui/kit/resource_package.h"

#ifdef VH_EMBEDDED_RESOURCE_ZIP
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global vh_resources_zip_begin\n"
    "vh_resources_zip_begin:\n"
    ".incbin \"" VH_EMBEDDED_RESOURCE_ZIP
    "\"\n"
    ".global vh_resources_zip_end\n"
    "vh_resources_zip_end:\n"
    ".previous\n");
extern "C" const char vh_resources_zip_begin[];
extern "C" const char vh_resources_zip_end[];
#endif

namespace vh::ui {

std::string_view EmbeddedResourcePackage() {
#ifdef VH_EMBEDDED_RESOURCE_ZIP
    return std::string_view(vh_resources_zip_begin,
                            static_cast<size_t>(vh_resources_zip_end - vh_resources_zip_begin));
#else
    return {};
#endif
}

}  // namespace vh::ui
