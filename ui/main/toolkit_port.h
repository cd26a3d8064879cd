// The window toolkit as the launcher core sees it (the context's toolkit port): the launcher's
// fonts and face sets, the resource package (resources.zip when an update left one, else the
// copy built into the executable), the language, skin reloads and the main window.
#pragma once

#include <functional>
#include <string>

#include "app/ports.h"
#include "ui/kit/toolkit.h"

namespace vh::ui {

class QtToolkitPort final : public app::ToolkitPort {
  public:
    // `launcherRoot` is the launcher folder as the context names it (resources.zip, update/).
    QtToolkitPort(Toolkit& toolkit, std::string launcherRoot);

    // Fills the context's channel data from the package (the channel configuration's reader);
    // without one there is no channel data.
    std::function<bool()> loadChannelConfig;
    // Creates, centres and shows the main window.
    std::function<void()> createMainWindow;
    // Where the package's troubles are written (the launcher log); may be empty.
    std::function<void(const std::string&)> log;

    // app::ToolkitPort
    bool LoadApplicationFont(const std::string& fileName) override;
    void SetFaceSet(const std::string& name, const app::FontFaceSet& faces) override;
    void SetTextAntiAlias(bool on) override;
    void SetChannelName(const std::string& channel) override;
    void LoadUiResources() override;
    void Start(const std::string& languageCode) override;
    bool LoadChannelConfig() override;
    void ReloadSkin() override;
    void CreateMainWindow() override;
    void Shutdown() override;

  private:
    Toolkit& toolkit_;
    const std::string root_;
    QStringList thaiFamilies_;
};

}  // namespace vh::ui
