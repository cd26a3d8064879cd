#include "flow/adopt.h"

#include "flow/file_ops.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow {

std::string ResumeRecordMd5(const std::string& path) {
    std::string text, error;
    Json::Value root;
    if (!util::ReadWholeFile(path, text) || !util::ParseJsonText(text, root, error))
        return "";
    const Json::Value& md5 = util::JsonMember(root, "md5");
    return md5.isString() ? md5.asString() : "";
}

bool AdoptPreDownloadedFile(const std::string& sourceFolder, const std::string& destinationFolder,
                            const std::string& recordFolder, const std::string& name,
                            const std::string& md5) {
    const std::string source = util::JoinPath(sourceFolder, md5);
    if (!platform::IsRegularFile(source))
        return false;
    const std::string sourceRecord = source + ".cfg";
    const bool sourceComplete = !platform::PathExists(sourceRecord);
    if (sourceComplete) {
        // The folder may have been damaged since the pre-download checked it (a disk error, a
        // player's tool): a file is installed only when its bytes are what the manifest says.
        std::string hex;
        int64_t size = 0;
        if (!util::FileMatchesMd5(source, md5, hex, size)) {
            platform::RemoveFile(source);
            return false;
        }
    }
    const std::string destination = util::JoinPath(destinationFolder, name);
    const std::string destinationRecord = util::JoinPath(recordFolder, name);

    // A complete source (checked above) is a success once it is in place; a partial one hands
    // its resume record over and leaves the rest to the engine.
    auto finish = [&]() {
        if (sourceComplete)
            return true;
        // Without its record the engine cannot trust the partial file and fetches it whole.
        util::MakeParentFolders(destinationRecord);
        static_cast<void>(MoveFileReplacing(sourceRecord, destinationRecord));
        return false;
    };

    if (!platform::PathExists(destination)) {
        util::MakeParentFolders(destination);
        platform::RemoveFile(destinationRecord);
        if (!MoveFileReplacing(source, destination))
            return false;
        return finish();
    }
    const bool destinationHasRecord = platform::PathExists(destinationRecord);
    if (destinationHasRecord && ResumeRecordMd5(destinationRecord) == md5) {
        // The same content is partly downloaded in both places: a complete source wins, a partial
        // one is left for the engine to continue the destination.
        if (!sourceComplete)
            return false;
        platform::RemoveFile(destination);
        platform::RemoveFile(destinationRecord);
        if (!MoveFileReplacing(source, destination))
            return false;
        return finish();
    }
    if (!destinationHasRecord)
        return false;  // the engine checks the existing file itself
    // A partial file of another content: the source replaces it.
    platform::RemoveFile(destination);
    platform::RemoveFile(destinationRecord);
    if (!MoveFileReplacing(source, destination))
        return false;
    return finish();
}

}  // namespace vh::flow
