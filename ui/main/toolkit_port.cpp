#include "ui/main/toolkit_port.h"

#include "platform/files.h"
#include "ui/kit/resource_package.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::ui {

QtToolkitPort::QtToolkitPort(Toolkit& toolkit, std::string launcherRoot)
    : toolkit_(toolkit), root_(std::move(launcherRoot)) {}

bool QtToolkitPort::LoadApplicationFont(const std::string& fileName) {
    const std::string_view bytes = EmbeddedFont(fileName);
    // The bytes live as long as the executable: Qt may keep them without a copy.
    const QStringList families = toolkit_.LoadFontData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (families.isEmpty())
        return false;
    // Thai is drawn in Loma, in front of the face sets.
    if (fileName.rfind("Loma", 0) == 0) {
        for (const QString& family : families) {
            if (!thaiFamilies_.contains(family))
                thaiFamilies_ << family;
        }
        toolkit_.SetLanguageFamilies("th", thaiFamilies_);
    }
    return true;
}

void QtToolkitPort::SetFaceSet(const std::string& name, const app::FontFaceSet& faces) {
    QStringList families;
    for (const std::string* face : {&faces.regular, &faces.bold, &faces.italic}) {
        const QString family = QString::fromStdString(*face);
        if (!family.isEmpty() && !families.contains(family))
            families << family;
    }
    toolkit_.SetFaceFamilies(QString::fromStdString(name), families);
}

void QtToolkitPort::SetTextAntiAlias(bool on) {
    toolkit_.SetTextAntiAlias(on);
}

void QtToolkitPort::SetChannelName(const std::string& channel) {
    toolkit_.SetChannel(QString::fromStdString(channel));
}

void QtToolkitPort::LoadUiResources() {
    const auto writeLog = [this](const QString& line) {
        if (log)
            log(line.toStdString());
    };
    toolkit_.SetFallbackPackage(EmbeddedResourcePackage(), writeLog);
    // A downloaded package is used through a copy, so that the next update can replace
    // resources.zip while the launcher runs.
    const std::string downloaded = util::JoinPath(root_, "resources.zip");
    const std::string copy = util::JoinPath(root_, "update/tmp_resources.zip");
    QString error;
    if (platform::IsRegularFile(downloaded)) {
        if (util::MakeDirectories(util::JoinPath(root_, "update")) &&
            util::CopyFileReplacing(downloaded, copy) &&
            toolkit_.MountPackageFile(QString::fromStdString(copy), &error))
            return;
        writeLog("resources.zip is not used (" + error + "); the built-in package is used");
    }
    // Without a usable package the windows have no layouts, and the start fails.
    if (!toolkit_.MountPackage(EmbeddedResourcePackage(), &error))
        writeLog("the built-in resource package cannot be used: " + error);
}

void QtToolkitPort::Start(const std::string& languageCode) {
    if (!toolkit_.SetLanguage(QString::fromStdString(languageCode)))
        static_cast<void>(toolkit_.SetLanguage("en"));
}

bool QtToolkitPort::LoadChannelConfig() {
    return loadChannelConfig ? loadChannelConfig() : false;
}

void QtToolkitPort::ReloadSkin() {
    QString error;
    static_cast<void>(toolkit_.Reload(&error));
}

void QtToolkitPort::CreateMainWindow() {
    if (createMainWindow)
        createMainWindow();
}

void QtToolkitPort::Shutdown() {
    // The windows are gone by now; the package and the fonts go with the toolkit object.
}

}  // namespace vh::ui
