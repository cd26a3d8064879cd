// The four fonts the launcher's windows use, built into the executable, with the family each
// file holds (the CJK files are cut from Noto Sans CJK; a bold file's family is that of its
// regular one, the weight tells them apart).
#pragma once

#include <array>

namespace vh::app {

struct LauncherFont {
    const char* fileName;
    const char* faceName;
};

inline constexpr std::array<LauncherFont, 4> kLauncherFonts = {{
    {"LomaN.ttf", "Loma"},
    {"LomaB.ttf", "Loma"},
    {"SourceHanSansCNRegular.ttf", "Noto Sans CJK SC"},
    {"SourceHanSansCNBold.ttf", "Noto Sans CJK SC"},
}};

// The faces the "system" and "button" face sets of the layouts resolve to.
inline constexpr const char* kRegularFace = "Noto Sans CJK SC";
inline constexpr const char* kBoldFace = "Noto Sans CJK SC";

}  // namespace vh::app
