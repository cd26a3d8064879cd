// The windowed start of the launcher ("launcher" with no mode): the core of LauncherCore with
// the Qt toolkit, the main window and the tray, until the player exits or the launcher is ended
// from outside (SIGTERM, SIGINT), then the normal exit with the hand-over to the self-updater.
#pragma once

#include "app/command_line.h"

namespace vh::app {

// The process's exit status: 0 after a normal exit (also when another launcher of the folder
// was asked to show its window instead), 2 when there is no display to show a window on.
int RunWindowed(const LaunchOptions& options, int argc, char** argv);

// True when a display server is named in the environment (X11 or Wayland), or Qt was told to
// draw without one (QT_QPA_PLATFORM=offscreen).
bool HasDisplay();

}  // namespace vh::app
