// Where the window tests draw: on the X server of the run (the ui_display fixture names it in
// the file VH_UI_DISPLAY_FILE points at), on the desktop's DISPLAY, or offscreen when there is
// neither. Call before the QApplication is made.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vh::test {

// True when the windows go to an X server.
inline bool UseWindowPlatform() {
    if (const char* file = std::getenv("VH_UI_DISPLAY_FILE")) {
        std::ifstream in(file);
        std::string display;
        if (in >> display && display.size() > 1 && display[0] == ':')
            ::setenv("DISPLAY", display.c_str(), 1);
    }
    const char* display = std::getenv("DISPLAY");
    const bool x = display != nullptr && *display != '\0';
    ::setenv("QT_QPA_PLATFORM", x ? "xcb" : "offscreen", 1);
    return x;
}

// The software OpenGL driver and its GLX library are unloaded when the last X connection that
// used them closes, at the latest at exit; what they allocated then has no root left and the
// leak checker reports it, though no code of ours holds it. Programs that show a browser page
// (which draws through OpenGL) keep both loaded for the life of the process.
inline void KeepOpenGlDriversLoaded() {
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace vh::test
