/*
 * Reads and writes the apply journal as JSON through the util helpers, and splits the gate's
 * address answer into two lists. ReadApplyList and WriteApplyList are two halves of one format, a
 * version, an optional manifest MD5 and a file list.
 */
#include "manifest/documents.h"

#include "util/file_io.h"
#include "util/json.h"

namespace vh::manifest {

bool ReadApplyList(const std::string& path, std::string& version, std::vector<std::string>& files,
                   std::string* manifestMd5) {
    std::string text, error;
    Json::Value root;
    if (!util::ReadWholeFile(path, text) || !util::ParseJsonText(text, root, error))
        return false;
    const Json::Value& versionValue = util::JsonMember(root, "version");
    if (!versionValue.isString())
        return false;
    version = versionValue.asString();
    // Filled before "fileList" is checked, so on a false return caused by a bad list, `version`
    // and `*manifestMd5` are already overwritten.
    if (manifestMd5)
        *manifestMd5 = util::JsonText(util::JsonMember(root, "manifestMd5")).value_or("");
    const Json::Value& list = util::JsonMember(root, "fileList");
    if (!list.isArray())
        return false;
    // Cleared only once the list is known to be an array: on every false return `files` keeps its
    // old contents.
    files.clear();
    for (const auto& element : list)
        files.push_back(util::JsonText(element).value_or(""));
    return true;
}

bool WriteApplyList(const std::string& path, const std::string& version,
                    const std::vector<std::string>& files, const std::string& manifestMd5) {
    // Nothing to record counts as success, and whatever file already lies at `path` is left as it
    // is.
    if (version.empty() || files.empty())
        return true;
    Json::Value root(Json::objectValue);
    root["version"] = version;
    if (!manifestMd5.empty())
        root["manifestMd5"] = manifestMd5;
    Json::Value list(Json::arrayValue);
    for (const auto& file : files)
        list.append(file);
    root["fileList"] = std::move(list);
    return util::WriteJsonFile(path, root);
}

bool ParseDlcAddresses(const std::string& text, std::vector<std::string>& addresses,
                       std::vector<std::string>& preAddresses, std::string& error) {
    addresses.clear();
    preAddresses.clear();
    Json::Value root;
    if (!util::ParseJsonText(text, root, error)) {
        // The parser can fail without a message; this guarantees the caller a non-empty error on
        // every false return.
        if (error.empty())
            error = "empty answer";
        return false;
    }
    util::ParseJsonStringList(root, "DlcAddr", addresses);
    if (addresses.empty()) {
        error = "Get DlcAddr failed";
        return false;
    }
    Json::Value others, othersRoot;
    std::string ignored;
    // "Others" carries JSON encoded as a text, so it is parsed a second time; when it is missing
    // or does not parse, `preAddresses` stays empty and the call still succeeds.
    if (util::FindMember(root, "Others", others)) {
        auto othersText = util::JsonText(others);
        if (othersText && util::ParseJsonText(*othersText, othersRoot, ignored)) {
            util::ParseJsonStringList(othersRoot, "PreDlcAddr", preAddresses);
        }
    }
    return true;
}

}  // namespace vh::manifest
