#include "flow/name_checks.h"

#include "manifest/names.h"

namespace vh::flow {

std::optional<std::string> FindUnsafeName(const manifest::VersionManifest& manifest) {
    for (const auto& [name, entry] : manifest) {
        if (!manifest::IsSafeRelativeName(name))
            return name;
    }
    return std::nullopt;
}

bool IsMd5Text(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace vh::flow
