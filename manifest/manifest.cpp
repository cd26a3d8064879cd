/*
 * Parses, reads, formats and writes version manifests, maps from file name to MD5, optional
 * SHA-256 and size, and compares a local manifest with a remote one. FormatManifest writes the
 * {"list": {...}, "version": text} form that ParseManifest reads back; ParseManifest also accepts
 * a flat object without "list". DiffManifests consumes the caller's local map as it works.
 */
#include "manifest/manifest.h"

#include "util/file_io.h"
#include "util/json.h"

namespace vh::manifest {

bool ParseManifest(const std::string& text, VersionManifest& manifest, std::string& error) {
    Json::Value root;
    if (!util::ParseJsonText(text, root, error))
        return false;
    manifest.clear();
    const Json::Value* files = &util::JsonMember(root, "list");
    // A document without a "list" member is taken as the file map itself, the flat form.
    if (files->isNull())
        files = &root;
    // Anything other than an object, such as an array, yields an empty manifest and success.
    if (!files->isObject())
        return true;
    for (auto it = files->begin(); it != files->end(); ++it) {
        // Members that are not objects, such as a "version" text in the flat form, are skipped.
        if (!it->isObject())
            continue;
        ManifestEntry entry;
        entry.md5 = util::JsonText(util::JsonMember(*it, "md5")).value_or("");
        const Json::Value& sha256 = util::JsonMember(*it, "sha256");
        if (sha256.isString())
            entry.sha256 = sha256.asString();
        const Json::Value& size = util::JsonMember(*it, "size");
        entry.size = util::JsonInt64(size).value_or(0);
        // One negative size rejects the whole document and leaves the manifest empty; when
        // JsonInt64 gives no value the size is 0.
        if (entry.size < 0) {
            // No file has fewer than no bytes: such a manifest describes nothing we can check.
            error = "negative size for \"" + it.name() + "\"";
            manifest.clear();
            return false;
        }
        manifest[it.name()] = std::move(entry);
    }
    return true;
}

bool ReadManifestFile(const std::string& path, VersionManifest& manifest, std::string& error) {
    manifest.clear();
    std::string text;
    if (!util::ReadWholeFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    if (!ParseManifest(text, manifest, error)) {
        manifest.clear();
        return false;
    }
    return true;
}

std::string ManifestVersion(const VersionManifest& manifest) {
    // Only a flat manifest can hold this entry: an object named "version" whose md5 is the version
    // text; the "version" text beside "list" is not among the entries.
    auto it = manifest.find("version");
    return it == manifest.end() ? std::string() : it->second.md5;
}

std::string ReadVersionString(const std::string& path, const std::string& fallback) {
    std::string text, error;
    Json::Value root, found;
    if (!util::ReadWholeFile(path, text) || !util::ParseJsonText(text, root, error) ||
        !util::FindMember(root, "version", found)) {
        return fallback;
    }
    if (found.isString())
        return found.asString();
    if (found.isObject())
        return util::JsonTextOr(found, "md5", "");
    return fallback;
}

std::string FormatManifest(const VersionManifest& files, const std::string& version) {
    Json::Value list(Json::objectValue);
    for (const auto& [name, entry] : files) {
        Json::Value item(Json::objectValue);
        item["md5"] = entry.md5;
        item["size"] = Json::Int64(entry.size);
        if (!entry.sha256.empty())
            item["sha256"] = entry.sha256;
        list[name] = std::move(item);
    }
    Json::Value root(Json::objectValue);
    root["list"] = std::move(list);
    root["version"] = version;
    return util::SerializeJson(root);
}

bool WriteManifestFile(const std::string& path, const VersionManifest& files,
                       const std::string& version) {
    return util::WriteFileAtomically(path, FormatManifest(files, version));
}

void DiffManifests(VersionManifest& local, const VersionManifest& remote, VersionManifest& update,
                   std::vector<std::string>& stale) {
    update.clear();
    // With no local manifest, every remote entry is an update and nothing is stale.
    if (local.empty()) {
        update = remote;
    } else {
        for (const auto& [name, entry] : remote) {
            auto found = local.find(name);
            if (found == local.end()) {
                update[name] = entry;
                continue;
            }
            // Only the MD5 decides; a change in size or SHA-256 alone does not put the file in
            // `update`.
            if (found->second.md5 != entry.md5)
                update[name] = entry;
            // Each matched name leaves `local`, so afterwards it holds exactly the names the
            // remote lacks; they are appended to `stale`, which is not cleared first.
            local.erase(found);
        }
        for (const auto& [name, entry] : local)
            stale.push_back(name);
    }
    // Removed after either branch, so the "version" entry never appears among the files to update.
    update.erase("version");
}

}  // namespace vh::manifest
