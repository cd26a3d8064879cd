/*
 * Accepts a name only when each "/"-separated segment is a plain component, so joining it to a
 * folder cannot leave that folder.
 */
#include "manifest/names.h"

namespace vh::manifest {

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/')
        return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string segment =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // "a//b" and "a/" yield an empty segment and fail; "a/./b" fails on ".".
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

}  // namespace vh::manifest
