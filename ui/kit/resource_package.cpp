/*
 * Unpacks a zip resource package into a cache folder named after its MD5 and serves paths below
 * it. MountBytes hashes the bytes, refuses a hash on the refused list, copies the zip to a
 * uniquely named staging file and extracts it through ExtractZip. ExtractZip checks the declared
 * sizes before writing and the real byte counts while writing. A package rejected for its content
 * is added to a short refused list so it is not unpacked again. The staging folder becomes the
 * cache folder only by a rename, and Root, ThemeDir, ThemeFile and LanguageFile build paths below
 * it once md5_ is set.
 */
#include "ui/kit/resource_package.h"

#include <minizip/unzip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <memory>

namespace vh::ui {
namespace {

struct ZipCloser {
    // The handle closes itself on every return path of ExtractZip, including each refusal.
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// An entry name that stays inside the extraction folder: relative, no "..", no backslashes.
bool IsSafeEntryName(const QString& name) {
    // Rejects absolute names, backslashes and colons, so no entry can name a drive or a root
    // folder.
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(':'))
        return false;
    for (const QString& part : name.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

// Why an extraction stopped: the package's own content (refused for good) or this machine.
enum class Extraction { Done, Refused, Failed };

Extraction Refuse(QString* error, const QString& why) {
    *error = why;
    return Extraction::Refused;
}

// The entry's name, read into a buffer of its own length; empty when it is over the limit.
bool ReadEntry(unzFile zip, int nameLimit, unz_file_info64& info, QString& name) {
    // The first call reads only the name's length; a name longer than nameLimit is rejected before
    // any buffer is sized.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename > static_cast<uLong>(nameLimit))
        return false;
    // One extra byte leaves room for the terminator that the library may write.
    QByteArray raw(static_cast<qsizetype>(info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    name = QString::fromUtf8(raw.constData(), static_cast<qsizetype>(info.size_filename));
    return true;
}

// Sizes as the zip declares them, checked before anything is written.
Extraction CheckDeclaredSizes(unzFile zip, const PackageLimits& limits, QString* error) {
    int64_t total = 0;
    int rc = unzGoToFirstFile(zip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        QString name;
        if (!ReadEntry(zip, limits.nameBytes, info, name))
            return Refuse(error, "zip entry name too long or unreadable");
        const auto size = static_cast<int64_t>(info.uncompressed_size);
        const auto packed = static_cast<int64_t>(info.compressed_size);
        // A negative value can only come from a 64-bit size that overflowed the signed cast.
        if (size < 0 || packed < 0 || size > limits.entryBytes)
            return Refuse(error, "zip entry too large: " + name);
        // Checks the ratio only above ratioFloor: with ratio 100, an entry declaring 50,000,000
        // bytes needs at least 500,000 packed bytes, so 400,000 packed is refused.
        if (size > limits.ratioFloor && size / limits.ratio > packed)
            return Refuse(error, "zip entry compressed too tightly: " + name);
        total += size;
        if (total > limits.totalBytes)
            return Refuse(error, "the package unpacks to more than its limit");
    }
    // Any stop other than the end of the list means the central directory could not be walked.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return Refuse(error, "damaged zip archive");
    return Extraction::Done;
}

// Extracts `zipFile` into `target`, counting the bytes that really come out of each entry (a
// zip's declared sizes may lie).
Extraction ExtractZip(const QString& zipFile, const QString& target, const PackageLimits& limits,
                      QString* error) {
    ZipHandle zip(unzOpen64(QFile::encodeName(zipFile).constData()));
    if (!zip)
        return Refuse(error, "not a zip archive: " + zipFile);
    // Every declared size is checked before anything is written, so an oversized package leaves no
    // partial files behind.
    if (const Extraction checked = CheckDeclaredSizes(zip.get(), limits, error);
        checked != Extraction::Done)
        return checked;
    const QDir dir(target);
    int64_t total = 0;
    int rc = unzGoToFirstFile(zip.get());
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info;
        QString name;
        if (!ReadEntry(zip.get(), limits.nameBytes, info, name))
            return Refuse(error, "zip entry name too long or unreadable");
        if (!IsSafeEntryName(name))
            return Refuse(error, "zip entry outside the package: " + name);
        const QString path = dir.filePath(name);
        if (name.endsWith('/')) {
            // Names ending in a slash are folder entries: the folder is created and there is
            // nothing to read.
            dir.mkpath(name);
            continue;
        }
        dir.mkpath(QFileInfo(path).path());
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK)
            return Refuse(error, "cannot open zip entry " + name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            unzCloseCurrentFile(zip.get());
            *error = "cannot write " + path;
            return Extraction::Failed;
        }
        const auto packed = static_cast<int64_t>(info.compressed_size);
        int64_t entry = 0;
        bool written = true, bounded = true;
        char buffer[65536];
        int got = 0;
        // The loop stops at the first chunk that breaks a limit or fails to be written; that chunk
        // is never written.
        while (written && bounded &&
               (got = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
            entry += got;
            total += got;
            // The same limits as CheckDeclaredSizes, now on the bytes really produced, so an entry
            // whose declared sizes are false is stopped mid-stream.
            bounded = entry <= limits.entryBytes && total <= limits.totalBytes &&
                      (entry <= limits.ratioFloor || entry / limits.ratio <= packed);
            written = bounded && out.write(buffer, got) == got;
        }
        // A CRC mismatch shows up in the close.
        const bool closed = unzCloseCurrentFile(zip.get()) == UNZ_OK;
        // Limits are checked before write errors, so content that breaks them counts as refused
        // even if writing also failed.
        if (!bounded)
            return Refuse(error, "zip entry unpacks past its limit: " + name);
        if (!written) {
            *error = "cannot write " + path;
            return Extraction::Failed;
        }
        // A negative read result is a decompression error, and a failed close reports a CRC
        // mismatch.
        if (got < 0 || !closed)
            return Refuse(error, "cannot extract zip entry " + name);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return Refuse(error, "damaged zip archive");
    return Extraction::Done;
}

// Beside the cache folders: the MD5 of each package refused for its content, one a line.
constexpr char kRefusedList[] = "refused.txt";
// 16 lines of 32 hex digits and a newline take 528 bytes, within the 640 bytes that are read.
constexpr int kRefusedKept = 16;

bool IsPackageFolderName(const QString& name) {
    static const QRegularExpression md5("^[0-9a-f]{32}$");
    return md5.match(name).hasMatch();
}

}  // namespace

ResourcePackage::ResourcePackage(QString cacheRoot, PackageLimits limits)
    : cacheRoot_(std::move(cacheRoot)), limits_(limits) {}

bool ResourcePackage::WasRefused(const QString& md5) const {
    QFile list(QDir(cacheRoot_).filePath(kRefusedList));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    // The list is written by this class and short; a longer file is read no further.
    const QList<QByteArray> lines = list.read(kRefusedKept * 40).split('\n');
    return lines.contains(md5.toLatin1());
}

void ResourcePackage::RememberRefused(const QString& md5) {
    // Also returns early for an MD5 already listed, so the list holds no duplicates.
    if (md5.isEmpty() || WasRefused(md5))
        return;
    const QString path = QDir(cacheRoot_).filePath(kRefusedList);
    QList<QByteArray> lines;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly))
        lines = old.read(kRefusedKept * 40).split('\n');
    lines.removeAll(QByteArray());
    lines.append(md5.toLatin1());
    // Only the newest 16 are kept; the oldest are dropped first.
    while (lines.size() > kRefusedKept)
        lines.removeFirst();
    QDir().mkpath(cacheRoot_);
    // The list is replaced whole at commit, so a reader never sees it half written.
    QSaveFile list(path);
    if (list.open(QIODevice::WriteOnly)) {
        list.write(lines.join('\n') + '\n');
        list.commit();
    }
}

void ResourcePackage::RemoveOtherCaches() const {
    const QDir root(cacheRoot_);
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Folders of other packages, and staging left by an extraction that was cut short.
        if (name != md5_ && (IsPackageFolderName(name) || name.startsWith(".incoming-")))
            QDir(root.filePath(name)).removeRecursively();
    }
}

bool ResourcePackage::MountBytes(std::string_view zip, QString* error) {
    if (zip.empty()) {
        *error = "empty resource package";
        return false;
    }
    // Wraps the bytes without copying them; they stay owned by the caller for the length of this
    // call.
    const QByteArray bytes =
        QByteArray::fromRawData(zip.data(), static_cast<qsizetype>(zip.size()));
    const QString md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    if (WasRefused(md5)) {
        *error = "the resource package " + md5 + " was refused before";
        return false;
    }
    // The packed size alone already exceeding the unpacked limit is treated as the package's fault
    // and remembered.
    if (static_cast<int64_t>(zip.size()) > limits_.totalBytes) {
        RememberRefused(md5);
        *error = "the resource package is larger than its limit";
        return false;
    }
    QDir root(cacheRoot_);
    if (!root.mkpath(".")) {
        *error = "cannot create the resource cache " + cacheRoot_;
        return false;
    }
    // A folder named after the MD5 is complete: it only appears by the rename below.
    if (!QFileInfo::exists(root.filePath(md5 + "/resources"))) {
        // A unique staging name keeps launchers that mount at the same time from writing into each
        // other's files.
        const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString zipCopy = root.filePath(".incoming-" + unique + ".zip");
        const QString staging = root.filePath(".incoming-" + unique);
        QSaveFile copy(zipCopy);
        bool ok =
            copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size() && copy.commit();
        Extraction extracted = Extraction::Failed;
        if (ok && root.mkpath(staging))
            extracted = ExtractZip(zipCopy, staging, limits_, error);
        ok = extracted == Extraction::Done;
        // The zip copy is removed in every case; only the extracted tree is kept.
        QFile::remove(zipCopy);
        if (ok && !QFileInfo::exists(staging + "/resources")) {
            *error = "the package has no resources folder";
            extracted = Extraction::Refused;
            ok = false;
        }
        // Only Refused is remembered: a Failed extraction, such as a full disk, is tried again on
        // the next mount.
        if (extracted == Extraction::Refused)
            RememberRefused(md5);
        // Another launcher may have mounted the same package meanwhile: its folder is as good.
        if (ok && !root.rename(staging, md5) && !QFileInfo::exists(root.filePath(md5)))
            ok = false;
        // After a successful rename the staging folder no longer exists; otherwise this deletes
        // the half-built tree.
        QDir(staging).removeRecursively();
        if (!ok) {
            // A step that failed without giving its own reason, such as the copy or the rename,
            // gets a generic message.
            if (error->isEmpty())
                *error = "cannot write the resource cache " + cacheRoot_;
            return false;
        }
    }
    // md5_ is set only on success, so a failed mount leaves an earlier mount's paths as they were.
    md5_ = md5;
    return true;
}

bool ResourcePackage::ReadZipFile(const QString& zipFile, QByteArray& bytes, QString* error) const {
    QFile file(zipFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + zipFile;
        return false;
    }
    // Read one byte past the limit, so that a file growing meanwhile is caught as well.
    if (file.size() <= limits_.totalBytes)
        bytes = file.read(limits_.totalBytes + 1);
    if (file.size() > limits_.totalBytes || bytes.size() > limits_.totalBytes) {
        *error = "the resource package is larger than its limit: " + zipFile;
        return false;
    }
    return true;
}

bool ResourcePackage::MountFile(const QString& zipFile, QString* error) {
    QByteArray bytes;
    if (!ReadZipFile(zipFile, bytes, error))
        return false;
    // The view points into the local bytes, which live until MountBytes returns.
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
    // cleanPath folds any "./" or "../" in the relative part into the final path.
    return QDir::cleanPath(ThemeDir() + "/" + relative);
}

QString ResourcePackage::LanguageFile(const QString& code) const {
    return Root() + "/lang/" + code + ".ini";
}

}  // namespace vh::ui
