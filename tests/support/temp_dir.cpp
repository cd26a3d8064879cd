#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::test {

// The system's folder for temporary files (TMPDIR here, TEMP on Windows), '/'-separated as
// every path of the launcher is; the new folder's name is unguessable and never an existing one.
TempDir::TempDir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        throw std::runtime_error("no folder for temporary files");
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::filesystem::path candidate =
            base / ("vh-test-" + platform::RandomToken().substr(0, 12));
        if (std::filesystem::create_directory(candidate, error) && !error) {
            // Private to the user, as other users' files in the shared folder must not mix in.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.generic_string());
}

TempDir::~TempDir() {
    util::DeleteTree(path_);
}

std::string TempDir::operator/(const std::string& relative) const {
    return path_ + "/" + relative;
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
    std::string full = *this / relative;
    std::string folder, name;
    if (util::SplitPath(full, folder, name))
        util::MakeDirectories(folder);
    if (!util::WriteWholeFile(full, content))
        throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::Read(const std::string& relative) const {
    std::string content;
    if (!util::ReadWholeFile(*this / relative, content)) {
        throw std::runtime_error("cannot read " + relative);
    }
    return content;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937_64 engine(seed);
    std::string bytes(size, '\0');
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t value = engine();
        for (int k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<char>(value >> (8 * k));
    }
    uint64_t tail = engine();
    for (; i < size; ++i, tail >>= 8)
        bytes[i] = static_cast<char>(tail);
    return bytes;
}

}  // namespace vh::test
