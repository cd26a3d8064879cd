#include "ui/kit/resource_package.h"

#include <minizip/unzip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <memory>

namespace vh::ui {
namespace {

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// An entry name that stays inside the extraction folder: relative, no "..", no backslashes.
bool IsSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(':'))
        return false;
    for (const QString& part : name.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

bool ExtractZip(const QString& zipFile, const QString& target, QString* error) {
    ZipHandle zip(unzOpen64(QFile::encodeName(zipFile).constData()));
    if (!zip) {
        *error = "not a zip archive: " + zipFile;
        return false;
    }
    const QDir dir(target);
    int rc = unzGoToFirstFile(zip.get());
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        char rawName[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip.get(), &info, rawName, sizeof rawName, nullptr, 0, nullptr,
                                    0) != UNZ_OK) {
            *error = "unreadable zip entry";
            return false;
        }
        const QString name = QString::fromUtf8(rawName);
        if (!IsSafeEntryName(name)) {
            *error = "zip entry outside the package: " + name;
            return false;
        }
        const QString path = dir.filePath(name);
        if (name.endsWith('/')) {
            dir.mkpath(name);
            continue;
        }
        dir.mkpath(QFileInfo(path).path());
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            *error = "cannot open zip entry " + name;
            return false;
        }
        QFile out(path);
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        char buffer[65536];
        int got = 0;
        while (ok && (got = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0)
            ok = out.write(buffer, got) == got;
        // A CRC mismatch shows up in the close.
        const bool closed = unzCloseCurrentFile(zip.get()) == UNZ_OK;
        if (!ok || got < 0 || !closed) {
            *error = "cannot extract zip entry " + name;
            return false;
        }
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        *error = "damaged zip archive";
        return false;
    }
    return true;
}

}  // namespace

ResourcePackage::ResourcePackage(QString cacheRoot) : cacheRoot_(std::move(cacheRoot)) {}

bool ResourcePackage::MountBytes(std::string_view zip, QString* error) {
    if (zip.empty()) {
        *error = "empty resource package";
        return false;
    }
    const QByteArray bytes =
        QByteArray::fromRawData(zip.data(), static_cast<qsizetype>(zip.size()));
    const QString md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    QDir root(cacheRoot_);
    if (!root.mkpath(".")) {
        *error = "cannot create the resource cache " + cacheRoot_;
        return false;
    }
    // A folder named after the MD5 is complete: it only appears by the rename below.
    if (!QFileInfo::exists(root.filePath(md5 + "/resources"))) {
        const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString zipCopy = root.filePath(".incoming-" + unique + ".zip");
        const QString staging = root.filePath(".incoming-" + unique);
        QSaveFile copy(zipCopy);
        bool ok =
            copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size() && copy.commit();
        ok = ok && root.mkpath(staging) && ExtractZip(zipCopy, staging, error);
        QFile::remove(zipCopy);
        if (ok && !QFileInfo::exists(staging + "/resources")) {
            *error = "the package has no resources folder";
            ok = false;
        }
        // Another launcher may have mounted the same package meanwhile: its folder is as good.
        if (ok && !root.rename(staging, md5) && !QFileInfo::exists(root.filePath(md5)))
            ok = false;
        QDir(staging).removeRecursively();
        if (!ok) {
            if (error->isEmpty())
                *error = "cannot write the resource cache " + cacheRoot_;
            return false;
        }
    }
    md5_ = md5;
    return true;
}

bool ResourcePackage::MountFile(const QString& zipFile, QString* error) {
    QFile file(zipFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + zipFile;
        return false;
    }
    const QByteArray bytes = file.readAll();
    return MountBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                      error);
}

QString ResourcePackage::Root() const {
    return IsMounted() ? QDir(cacheRoot_).filePath(md5_ + "/resources") : QString();
}

QString ResourcePackage::ThemeDir() const {
    return IsMounted() ? Root() + "/themes/default" : QString();
}

QString ResourcePackage::ThemeFile(const QString& relative) const {
    return QDir::cleanPath(ThemeDir() + "/" + relative);
}

QString ResourcePackage::LanguageFile(const QString& code) const {
    return Root() + "/lang/" + code + ".ini";
}

}  // namespace vh::ui
