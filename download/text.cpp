/*
 * Builds request URLs and size labels: slash-joined paths, byte-wise percent-encoding, and byte
 * counts in G, M or KB.
 */
#include "download/text.h"

#include <cstdio>

namespace vh::download {

std::string JoinUrl(const std::string& base, const std::string& path) {
    if (base.empty())
        return path;
    // Only the base's last character is checked: "h/" or "h" with "a" both give "h/a", while "h/"
    // with "/a" gives "h//a".
    if (base.back() == '/')
        return base + path;
    return base + "/" + path;
}

namespace {

std::string PercentEncode(const std::string& text, bool keepSlashes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved || (keepSlashes && c == '/')) {
            encoded += c;
        } else {
            encoded += '%';
            // Each byte becomes two uppercase hex digits, high half first: a space gives "%20",
            // and each byte of a multi-byte UTF-8 character is encoded separately.
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        }
    }
    return encoded;
}

}  // namespace

std::string EncodeUrlPath(const std::string& name) {
    return PercentEncode(name, true);
}

std::string EncodeUrlComponent(const std::string& text) {
    return PercentEncode(text, false);
}

std::string FormatSize(int64_t bytes) {
    const float value = static_cast<float>(bytes);
    char text[32];
    if (bytes >= (int64_t{1} << 30)) {
        std::snprintf(text, sizeof text, "%5.2fG", value * (1.0f / 1073741824.0f));
    } else if (bytes >= (int64_t{1} << 20)) {
        std::snprintf(text, sizeof text, "%5.2fM", value * (1.0f / 1048576.0f));
    } else {
        // Anything under 1 MiB, negative counts included, lands here: 1536 prints " 1.50KB",
        // padded to a width of 5.
        std::snprintf(text, sizeof text, "%5.2fKB", value * (1.0f / 1024.0f));
    }
    return text;
}

}  // namespace vh::download
