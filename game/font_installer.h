// Where the self-update puts font files for the desktop, behind a small interface so the
// launcher's font store can take the place of the folder implementation.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "manifest/generator.h"

namespace vh::game {

using manifest::kLauncherFontFiles;

class FontInstaller {
  public:
    virtual ~FontInstaller() = default;
    // Copies the font file at `sourcePath` into the fonts as `name` (a bare file name),
    // replacing an older copy. False when it cannot be copied.
    virtual bool Install(const std::string& sourcePath, const std::string& name) = 0;
    // Removes the font `name` when present; failures are ignored.
    virtual void Uninstall(const std::string& name) = 0;
};

// The user's font folder: $XDG_DATA_HOME/fonts (~/.local/share/fonts), which the desktop's
// font configuration scans; on Windows the per-user font folder, whose fonts are also registered
// (platform::RegisterUserFont). A folder given by the caller is a plain folder.
class UserFontFolder final : public FontInstaller {
  public:
    UserFontFolder();
    explicit UserFontFolder(std::string folder) : folder_(std::move(folder)) {}

    const std::string& Folder() const { return folder_; }
    bool Install(const std::string& sourcePath, const std::string& name) override;
    void Uninstall(const std::string& name) override;

  private:
    std::string folder_;
    bool registers_ = false;
};

}  // namespace vh::game
