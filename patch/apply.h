// The two patch appliers: a streaming one with fixed work buffers for files of any size, and an
// in-memory one for smaller files. Both take an old file and a patch file and write a new file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vh::patch {

// A request to stop, set by another thread (the launcher sets it when the user exits); the
// streaming applier stops at its next check once it reads true. nullptr: never stops.
using CancelFlag = const std::atomic<bool>*;

// Size of each of the streaming applier's two work buffers, and of the chunks a long diff or
// extra run is processed in.
inline constexpr int64_t kWorkBufferSize = 52428800;

// Results of ApplyPatchFile.
inline constexpr int32_t kPatchApplied = 0;
inline constexpr int32_t kPatchUnreadable = -1;  // detail: errno when the open failed
inline constexpr int32_t kPatchCorrupt = -2;     // too short, wrong magic, bad X, Y or N
inline constexpr int32_t kOldFileUnreadable = -3;
inline constexpr int32_t kNewFileUncreatable = -4;
inline constexpr int32_t kNewFileIsOldFile = -5;  // both paths name one file: nothing is touched
inline constexpr int32_t kControlBlockPastEnd = -8;
inline constexpr int32_t kDiffBlockPastEnd = -9;
inline constexpr int32_t kNewBufferUnavailable = -10;
inline constexpr int32_t kOldBufferUnavailable = -11;
inline constexpr int32_t kApplyFailed = -12;  // detail: one of the values below

// Details with kApplyFailed.
inline constexpr int32_t kControlTruncated = -1;  // the control block ends inside a triple
inline constexpr int32_t kBadTriple = -2;         // negative or oversized x, y or z; x passes N
inline constexpr int32_t kDiffStepFailed = -3;    // diff data exhausted, I/O, or exit requested
inline constexpr int32_t kExtraPastEnd = -4;      // y passes N
inline constexpr int32_t kExtraStepFailed = -5;   // extra data exhausted, or I/O
inline constexpr int32_t kStoppedForExit = -6;    // cancel seen after a triple

// Streams the old file through the patch into the new file (created or emptied; refused with
// kNewFileIsOldFile when both paths name the same file). Needs the
// decompressed patch plus two work buffers of at most kWorkBufferSize in memory, whatever the
// file sizes (smaller files get smaller buffers). After
// a failure the new file holds what was produced up to it; the caller discards it. Stops with
// kApplyFailed when `cancel` turns true.
int32_t ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                       const std::string& patchPath, int32_t& detail, CancelFlag cancel = nullptr);

// Receives the in-memory applier's diagnostics (texts that do not always end a line). The
// library itself prints nothing: the launcher sends them to its download trace log, the
// publishing tool to standard error. Empty: they are dropped.
using DiagnosticSink = std::function<void(std::string_view)>;

// Loads the old file, builds the new one in memory and writes it. 0 when the new file was
// written completely, -1 otherwise, with a diagnostic on most failures. Refuses (-1, nothing
// written) when both paths name the same file. Cannot be cancelled.
int32_t ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                           const std::string& patchPath,
                           const DiagnosticSink& diagnostics = nullptr);

// Applies a decompressed patch to `oldData`, filling `newData` with exactly `newSize` bytes,
// which must equal the patch's N. 0 on success; -1 with a diagnostic otherwise.
int32_t ApplyPatchToBuffer(const uint8_t* oldData, int64_t oldSize, uint8_t* newData,
                           int64_t newSize, const uint8_t* patch, int64_t length,
                           const DiagnosticSink& diagnostics = nullptr);

}  // namespace vh::patch
