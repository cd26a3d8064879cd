// A scratch folder for one fuzzing process (in /dev/shm when there is one), removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "util/file_io.h"

namespace vh::fuzz {

class ScratchFolder {
  public:
    // Uses /dev/shm when it is a directory, else /tmp. mkdtemp replaces the trailing XXXXXX in
    // place, which is why the pattern is a mutable string, and a failure aborts the fuzzer.
    ScratchFolder() {
        std::string pattern =
            std::string(platform::IsDirectoryPath("/dev/shm") ? "/dev/shm" : "/tmp") +
            "/vh-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        path_ = pattern;
    }
    // Deletes the whole tree, so every file written beneath the folder goes with it.
    ~ScratchFolder() { util::DeleteTree(path_); }

    std::string Write(const char* name, const uint8_t* data, size_t size) const {
        std::string path = path_ + "/" + name;
        if (!util::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(data), size))) {
            abort();
        }
        return path;
    }
    std::string operator/(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace vh::fuzz
