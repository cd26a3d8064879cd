// The UI resource package mounted for the toolkit: the zip is extracted once into a cache folder
// named after its MD5, and every lookup goes to the files there. Mounting another zip (a launcher
// update's tmp_resources.zip) switches the lookups to its folder. A package comes from a server,
// so what it may write is bounded, and one refused for its content is remembered by its MD5 and
// not unpacked again.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

namespace vh::ui {

// What one package may unpack. A real package is a few tens of MB of images and layouts.
struct PackageLimits {
    int64_t totalBytes = int64_t{256} << 20;  // all entries together, and the zip itself
    int64_t entryBytes = int64_t{64} << 20;   // any one entry
    // Inflated size over compressed size of one entry; checked for entries past `ratioFloor`
    // bytes, below which a small text can compress better without harm.
    int64_t ratio = 200;
    int64_t ratioFloor = int64_t{1} << 20;
    int nameBytes = 512;  // an entry's name (path inside the zip)
};

class ResourcePackage {
  public:
    // `cacheRoot` holds one folder per package content (created when missing) and the list of
    // refused packages.
    explicit ResourcePackage(QString cacheRoot, PackageLimits limits = {});

    // Mounts a zip given as bytes (the copy linked into the executable). On failure the earlier
    // mount stays and `error` says why.
    bool MountBytes(std::string_view zip, QString* error);
    // Mounts a zip file (the update's tmp_resources.zip).
    bool MountFile(const QString& zipFile, QString* error);
    // Reads a zip file no larger than the package limit.
    bool ReadZipFile(const QString& zipFile, QByteArray& bytes, QString* error) const;

    // Refuses the package with this MD5 from now on (its layouts did not load): it is not
    // unpacked again, also after a restart.
    void RememberRefused(const QString& md5);
    bool WasRefused(const QString& md5) const;
    // Deletes the cache folders of every package but the mounted one.
    void RemoveOtherCaches() const;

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
    PackageLimits limits_;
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
