#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>

#include "util/file_io.h"
#include "util/path.h"

namespace vh::test {

TempDir::TempDir() {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
        base = tmp;
    std::string pattern = base + "/vh-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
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
