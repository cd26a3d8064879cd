// Fuzzes the language tables' reader (lang/<code>.ini). Every entry it keeps can be written back
// as "key=value" and read again unchanged, and the placeholder check sees only conversions that
// are really in the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/scratch_files.h"
#include "ui/kit/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    vh::ui::StringTable table;
    table.Parse(text);
    vh::ui::StringTable fromFile;
    if (!fromFile.LoadFile(scratch.Write("lang.ini", data, size)) ||
        fromFile.Keys() != table.Keys()) {
        abort();
    }

    // A leading blank line keeps a first key that starts like a byte-order mark a key.
    std::string written = "\n";
    for (const auto& key : table.Keys()) {
        const std::string value = table.RawValue(key);
        if (key.empty() || key.find_first_of(";=\n") != std::string::npos ||
            value.find_first_of("=\n") != std::string::npos || !table.Contains(key)) {
            std::fprintf(stderr, "kept an entry the format cannot hold\n");
            abort();
        }
        written += key + "=" + value + "\n";

        const std::string resolved = table.Lookup(key);
        if (resolved.size() > value.size() || fromFile.RawValue(key) != value) {
            abort();
        }
        size_t at = 0;
        for (const auto& placeholder : vh::ui::FormatPlaceholders(value)) {
            at = value.find(placeholder, at);
            if (placeholder.empty() || placeholder[0] != '%' || at == std::string::npos) {
                std::fprintf(stderr, "placeholder \"%s\" is not in the text\n",
                             placeholder.c_str());
                abort();
            }
            at += placeholder.size();
        }
    }
    vh::ui::StringTable reread;
    reread.Parse(written);
    if (reread.Keys() != table.Keys()) {
        std::fprintf(stderr, "written table has other keys\n");
        abort();
    }
    for (const auto& key : table.Keys()) {
        if (reread.RawValue(key) != table.RawValue(key)) {
            std::fprintf(stderr, "written table has another value for \"%s\"\n", key.c_str());
            abort();
        }
    }
    return 0;
}
