// The four fonts the launcher's windows use, built into the executable.
#pragma once

#include <array>

namespace vh::app {

struct LauncherFont {
    const char* fileName;
    const char* faceName;
};

inline constexpr std::array<LauncherFont, 4> kLauncherFonts = {{
    {"LomaN.ttf", "Loma"},
    {"LomaB.ttf", "Loma Bold"},
    {"SourceHanSansCNRegular.ttf", "思源黑体 CN Regular"},
    {"SourceHanSansCNBold.ttf", "思源黑体 CN Bold"},
}};

// The faces the "system" and "button" face sets of the layouts resolve to.
inline constexpr const char* kRegularFace = "思源黑体 CN Regular";
inline constexpr const char* kBoldFace = "思源黑体 CN Bold";

}  // namespace vh::app
