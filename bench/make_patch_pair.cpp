// Writes an old/new pair of binary-like files for the patch benchmark:
//   make_patch_pair BYTES OLD NEW
// The old file mixes code-like byte streams with embedded addresses, tables, strings, zero
// padding and incompressible blobs. The new file changes it the way a rebuild does: addresses
// shifted throughout, code inserted and deleted, and one block moved. Deterministic.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/file_io.h"

namespace {

class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return Next() % n; }

  private:
    uint64_t state_;
};

void Put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

// Instruction-like stream: opcodes from a skewed set, some followed by 32-bit addresses.
void AppendCode(std::string& out, size_t bytes, Random& random) {
    static const std::vector<std::string> opcodes = [] {
        Random r(99);
        std::vector<std::string> list;
        for (int i = 0; i < 300; ++i) {
            std::string op;
            for (uint64_t k = 0, n = 1 + r.Below(6); k < n; ++k) {
                op += static_cast<char>(r.Next());
            }
            list.push_back(op);
        }
        return list;
    }();
    const size_t end = out.size() + bytes;
    while (out.size() < end) {
        const uint64_t pick = random.Below(300);
        out += opcodes[pick * pick / 300];  // low indexes are common
        if (random.Below(4) == 0) {
            Put32(out, 0x00400000u + static_cast<uint32_t>(random.Below(1u << 24)));
        }
    }
}

void AppendData(std::string& out, size_t bytes, Random& random) {
    static const char* words[] = {"Render", "Unit",   "Army",  "Castle", "Update", "Texture",
                                  "Sound",  "Player", "Guild", "Quest",  "Map",    "Shader"};
    const size_t end = out.size() + bytes;
    while (out.size() < end) {
        switch (random.Below(4)) {
            case 0:  // table of increasing offsets
                for (uint32_t i = 0, base = static_cast<uint32_t>(random.Next()); i < 64; ++i) {
                    Put32(out, base + i * 16);
                }
                break;
            case 1:  // identifiers
                for (int i = 0; i < 8; ++i) {
                    out += words[random.Below(12)];
                    out += words[random.Below(12)];
                    out += '\0';
                }
                break;
            case 2:  // alignment padding
                out.append(16 + random.Below(2048), '\0');
                break;
            default:  // compressed or encrypted payload
                for (int i = 0; i < 64; ++i) {
                    Put32(out, static_cast<uint32_t>(random.Next()));
                }
                break;
        }
    }
}

std::string MakeOld(size_t size, Random& random) {
    std::string old;
    old.reserve(size + (1 << 20));
    while (old.size() < size) {
        if (random.Below(3) == 0) {
            AppendData(old, 4096 + random.Below(1 << 16), random);
        } else {
            AppendCode(old, 4096 + random.Below(1 << 17), random);
        }
    }
    old.resize(size);
    return old;
}

struct Edit {
    size_t at;
    size_t erase;
    std::string insert;
};

std::string MakeNew(const std::string& old, Random& random) {
    std::string next = old;
    // Addresses shift throughout: one 32-bit value changed every ~32 KiB.
    for (size_t at = random.Below(1 << 15); at + 4 < next.size(); at += 1 + random.Below(1 << 16)) {
        next[at] = static_cast<char>(next[at] + 0x10);
        next[at + 1] = static_cast<char>(next[at + 1] + 1);
    }
    // Inserted and deleted code, applied from the back so earlier offsets stay valid.
    std::vector<Edit> edits;
    const size_t count = std::max<size_t>(8, next.size() / (4 << 20));
    for (size_t i = 0; i < count; ++i) {
        Edit e{random.Below(next.size() - (1 << 16)), 0, {}};
        if (i % 3 == 2) {
            e.erase = 1024 + random.Below(32 << 10);
        } else {
            AppendCode(e.insert, 1024 + random.Below(64 << 10), random);
        }
        edits.push_back(std::move(e));
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    std::string rebuilt;
    rebuilt.reserve(next.size() + (count << 16));
    size_t end = next.size();
    std::vector<std::string> pieces;
    for (const auto& e : edits) {
        const size_t tailStart = std::min(end, e.at + e.erase);
        pieces.push_back(next.substr(tailStart, end - tailStart));
        pieces.push_back(e.insert);
        end = std::min(end, e.at);
    }
    pieces.push_back(next.substr(0, end));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        rebuilt += *it;
    }
    // One block of 1% moves from the first tenth to the last.
    const size_t blockSize = rebuilt.size() / 100;
    const size_t from = rebuilt.size() / 20;
    std::string block = rebuilt.substr(from, blockSize);
    rebuilt.erase(from, blockSize);
    rebuilt.insert(rebuilt.size() - rebuilt.size() / 20, block);
    return rebuilt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_patch_pair BYTES OLD NEW\n");
        return 2;
    }
    const size_t size = std::strtoull(argv[1], nullptr, 10);
    Random random(size);
    std::string old = MakeOld(size, random);
    if (!vh::util::WriteWholeFile(argv[2], old)) {
        return 1;
    }
    std::string next = MakeNew(old, random);
    old.clear();
    old.shrink_to_fit();
    return vh::util::WriteWholeFile(argv[3], next) ? 0 : 1;
}
