// The UI resource package mounted for the toolkit: the zip is extracted once into a cache folder
// named after its MD5, and every lookup goes to the files there. Mounting another zip (a launcher
// update's tmp_resources.zip) switches the lookups to its folder.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <array>
#include <string_view>

namespace vh::ui {

class ResourcePackage {
  public:
    // `cacheRoot` holds one folder per package content (created when missing).
    explicit ResourcePackage(QString cacheRoot);

    // Mounts a zip given as bytes (the copy linked into the executable). On failure the earlier
    // mount stays and `error` says why.
    bool MountBytes(std::string_view zip, QString* error);
    // Mounts a zip file (the update's tmp_resources.zip).
    bool MountFile(const QString& zipFile, QString* error);

    bool IsMounted() const { return !md5_.isEmpty(); }
    // MD5 of the mounted zip, lower-case hex; empty before the first mount.
    const QString& Md5() const { return md5_; }
    // The package's "resources" folder, and the theme folder every layout lookup starts from.
    QString Root() const;
    QString ThemeDir() const;
    // A path below the theme folder ("main/skin.xml"), and a language file ("en").
    QString ThemeFile(const QString& relative) const;
    QString LanguageFile(const QString& code) const;

  private:
    QString cacheRoot_;
    QString md5_;
};

// The package linked into the executable; empty when the build carries none.
std::string_view EmbeddedResourcePackage();
// One of the launcher's four fonts linked into the executable, by its file name ("LomaN.ttf",
// "LomaB.ttf", "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf"); empty for another
// name or when the build carries none.
std::string_view EmbeddedFont(std::string_view fileName);

// The launcher's icon as linked into the executable: one PNG rendering per size (empty for any
// other size, or when the build carries none), and all of them as the icon of the windows and
// the tray (a null icon when the build carries none).
inline constexpr std::array<int, 4> kEmbeddedIconSizes = {16, 32, 48, 256};
std::string_view EmbeddedIconImage(int size);
QIcon EmbeddedWindowIcon();

}  // namespace vh::ui
