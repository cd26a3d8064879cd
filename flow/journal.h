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
// another version is deleted. A missing or unreadable journal changes nothing. True when a journal
// of `targetVersion` was found, that is when an apply of that version was interrupted.
bool DropJournalledFiles(const std::string& journalPath, const std::string& targetVersion,
                         manifest::VersionManifest& update);

// After an interrupted apply: the files the apply moved after its last journal write are already
// in `folder` with their new content. Takes out of `update` every path whose file there has the
// entry's size and MD5 (only files of the right size are hashed).
void DropFilesAlreadyInPlace(const std::string& folder, manifest::VersionManifest& update);

// Before an apply: the journal's paths when it belongs to `targetVersion`, none otherwise; the
// record's version is `targetVersion` in every case.
ApplyRecord LoadApplyRecord(const std::string& journalPath, const std::string& targetVersion);

// Replaces the journal atomically. Nothing is written for a version that is not a plain version
// text (digits and "_"), nor for an empty list unless `evenEmpty` (the apply writes its journal
// before the first move, so that any interruption leaves one).
bool SaveApplyRecord(const std::string& journalPath, const ApplyRecord& record,
                     bool evenEmpty = false);

}  // namespace vh::flow
