// Folder walks and whole-file reads and writes, including the atomic replace that every
// state file of the launcher goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vh::util {

// Appends every plain file below `directory` (as directory + "/" + relative name) to `out`.
// Folders whose bare name is in `excluded` are skipped at every depth; symbolic links are not
// followed. Returns the size of `out`, or -1 when the top folder cannot be read.
int ListFilesRecursive(const std::string& directory, std::vector<std::string>& out,
                       const std::vector<std::string>& excluded = {});

// Bare names of the subfolders of `directory`; -1 when it cannot be read.
int ListSubdirectories(const std::string& directory, std::vector<std::string>& out);

// Removes the folder and everything below it, children first. Errors are ignored.
void DeleteTree(const std::string& directory);

bool ReadWholeFile(const std::string& path, std::string& out);

// Reads a file a user names in the settings or on the command line: only a regular file (never
// a device such as /dev/zero, a pipe or a folder) of at most `maxBytes`. False with `problem`
// saying why in words otherwise.
bool ReadBoundedFile(const std::string& path, int64_t maxBytes, std::string& out,
                     std::string& problem);

// Creates or truncates the file and writes every byte; false when it cannot be opened or
// written.
[[nodiscard]] bool WriteWholeFile(const std::string& path, const std::string& bytes);

enum class Durability {
    // Survives a crash of the process: the old or the new content, never half.
    ProcessCrash,
    // Also survives a power cut (the data and the folder entry are flushed).
    PowerLoss,
};

// Writes a new temporary file beside `path` (`path` + ".tmp." + 32 random hex digits), then
// renames it over `path`. A crash at any point leaves either the previous file or the complete
// new one, and perhaps a temporary that RemoveLeftoverTemporaries clears.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& bytes,
                                       Durability durability = Durability::PowerLoss);

// Deletes the temporaries that writes of `path` left behind when the process was killed before
// their rename (siblings named `path` + ".tmp." + 32 hex digits). Only for a file no other
// writer is busy with at that moment.
void RemoveLeftoverTemporaries(const std::string& path);

// Copies `from` over `to` through a new temporary file beside it (a random name, never an
// existing file or link) and a rename, so `to` is always either the old file or the complete
// copy (also while a program runs from it), and the copy survives a power cut. The copy keeps
// the source's permission bits, with the execute bits added when `executable`. False when the
// source cannot be read or the copy cannot be written; `to` is then untouched.
[[nodiscard]] bool CopyFileReplacing(const std::string& from, const std::string& to,
                                     bool executable = false);

// Reads exactly `n` bytes from the file and closes it; nullopt on a read error or a short read.
std::optional<std::string> ReadHandleBytes(platform::File file, size_t n);

}  // namespace vh::util
