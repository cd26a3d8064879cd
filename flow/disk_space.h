// Whether the disk of a folder can take what a run is about to write there, and the error that
// names the folder and the space when it cannot: a run refuses before it fetches anything
// rather than filling the disk halfway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/results.h"

namespace vh::flow {

inline constexpr const char* kNotEnoughSpace = "Not Enough Space";

struct SpaceShortfall {
    std::string folder;
    int64_t needed = 0;
    uint64_t available = 0;
};

// nullopt when the disk holding `folder` (or its nearest existing ancestor) has `needed` bytes
// free for the user, or when its space cannot be read (the writes then decide).
std::optional<SpaceShortfall> CheckFreeSpace(const std::string& folder, int64_t needed);

// The same figures for a write the disk already refused: the space is short by definition.
SpaceShortfall ShortfallNow(const std::string& folder, int64_t needed);

// "<folder>: 12.3 MiB (…) needed, 2.0 MiB (…) free": the error's detail.
std::string DescribeShortfall(const SpaceShortfall& shortfall);

// Whether two folders (existing or not yet) lie on one file system, judged by their nearest
// existing ancestors; a rename between them moves no data.
bool OnSameFileSystem(const std::string& a, const std::string& b);

// Whether an engine result is a write the disk refused.
inline bool IsNoSpaceResult(int code, const std::string& message) {
    return code == download::CodeOf(download::FileResult::NoSpace) &&
           message == download::kNoSpaceMessage;
}

}  // namespace vh::flow
