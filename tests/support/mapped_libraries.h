// Whether this process has a shared library loaded, read from /proc/self/maps: how the window
// tests see that the browser engine was (or was not yet) loaded.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vh::test {

inline bool LibraryMapped(const std::string& nameFragment) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(nameFragment) != std::string::npos;
}

inline bool BrowserEngineMapped() {
    return LibraryMapped("libQt6WebEngineCore");
}

}  // namespace vh::test
