#include "platform/autostart.h"

#include <optional>

#include "platform/files.h"
#include "platform/process_env.h"

namespace vh::platform {
namespace {

std::string AutostartFolder() {
    return ConfigHome() + "/autostart";
}

// The Exec value: the path in double quotes with the characters that are special inside them
// escaped, then the string-value escaping of the desktop entry format on top, and "%" doubled
// so that no part of the path reads as a field code.
std::optional<std::string> ExecValue(const std::string& executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

bool ReadSmallFile(const std::string& path, std::string& out) {
    File file = File::OpenForRead(path);
    if (!file.IsOpen())
        return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        int64_t n = file.Read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::string AutostartEntryPath(const std::string& name) {
    return AutostartFolder() + "/" + name + ".desktop";
}

int WriteAutostartEntry(const std::string& name, const std::string& executable) {
    auto exec = ExecValue(executable);
    if (!exec || executable.empty() || executable.front() != '/')
        return -1;
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Varnholt Launcher\n"
        "Exec=" +
        *exec +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    const std::string path = AutostartEntryPath(name);
    std::string existing;
    if (ReadSmallFile(path, existing) && existing == entry)
        return 0;
    if (!CreateDirectoryTree(AutostartFolder()))
        return -1;
    return ReplaceFileContents(path, entry) ? 1 : -1;
}

bool RemoveAutostartEntry(const std::string& name) {
    const std::string path = AutostartEntryPath(name);
    return RemoveFile(path) || !PathExists(path);
}

}  // namespace vh::platform
