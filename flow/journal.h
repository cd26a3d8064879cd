// The apply journal "apply_list.txt": which files of a manifest were already moved into the game
// folder, so that an interrupted apply neither downloads nor applies them again.
#pragma once

#include <string>
#include <vector>

#include "manifest/manifest.h"

namespace vh::flow {

// The manifest an apply installs: its version and the MD5 of its text. The version alone is not
// enough: a manifest handed out inline never sets the target version, and two releases may
// share a version text.
struct JournalKey {
    std::string version;
    std::string manifestMd5;

    bool operator==(const JournalKey&) const = default;
};

// The key of the temporary version map (the manifest being installed); empty members when it
// cannot be read.
JournalKey JournalKeyOf(const std::string& tmpMapPath);

struct ApplyRecord {
    JournalKey key;
    std::vector<std::string> fileList;
};

// Before a download. Whatever the journal's key, its files were moved by an apply that did not
// finish, so the disk decides for each journalled path that `remote` lists (and whose name is
// safe): when the file in `folder` has the entry's size and MD5 it leaves `update`, otherwise it
// joins it. A journal of another key is deleted afterwards. A missing or unreadable journal
// changes nothing. True when the journal has `key`, that is when an apply of this very manifest
// was interrupted.
bool ReconcileJournalledFiles(const std::string& journalPath, const JournalKey& key,
                              const std::string& folder, const manifest::VersionManifest& remote,
                              manifest::VersionManifest& update);

// After an interrupted apply: the files the apply moved after its last journal write are already
// in `folder` with their new content. Takes out of `update` every path whose file there has the
// entry's size and MD5 (only files of the right size are hashed).
void DropFilesAlreadyInPlace(const std::string& folder, manifest::VersionManifest& update);

// Before an apply: the journal's paths when it has `key`, none otherwise; the record's key is
// `key` in every case.
ApplyRecord LoadApplyRecord(const std::string& journalPath, const JournalKey& key);

// Replaces the journal atomically. Nothing is written for a version that is not a plain version
// text (digits and "_"), nor for an empty list unless `evenEmpty` (the apply writes its journal
// before the first move, so that any interruption leaves one).
[[nodiscard]] bool SaveApplyRecord(const std::string& journalPath, const ApplyRecord& record,
                                   bool evenEmpty = false);

// After a finished game run: whatever the game's downloads left (files, patches and their resume
// records) is nobody's, so both of the game's download folders go.
void RemoveDownloadLeftovers(const std::string& downloadFolder, const std::string& recordFolder);

}  // namespace vh::flow
