// The apply journal "apply_list.txt": which files of a version were already moved into the game
// folder, so that an interrupted apply neither downloads nor applies them again.
#pragma once

#include <string>
#include <vector>

#include "manifest/manifest.h"

namespace vh::flow {

struct ApplyRecord {
    std::string version;
    std::vector<std::string> fileList;
};

// Before a download: a journal of `targetVersion` takes its paths out of `update`; a journal of
// another version is deleted. A missing or unreadable journal changes nothing.
void DropJournalledFiles(const std::string& journalPath, const std::string& targetVersion,
                         manifest::VersionManifest& update);

// Before an apply: the journal's paths when it belongs to `targetVersion`, none otherwise; the
// record's version is `targetVersion` in every case.
ApplyRecord LoadApplyRecord(const std::string& journalPath, const std::string& targetVersion);

// Replaces the journal atomically. Nothing is written for an empty list, nor for a version that
// is not a plain version text (digits and "_").
bool SaveApplyRecord(const std::string& journalPath, const ApplyRecord& record);

}  // namespace vh::flow
