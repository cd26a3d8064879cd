// A scratch folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace vh::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const;
    // Writes a file below the folder, creating its parent folders.
    std::string Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;

  private:
    std::string path_;
};

// Deterministic pseudo-random bytes (the same seed gives the same bytes).
std::string RandomBytes(size_t size, uint32_t seed);

}  // namespace vh::test
