// Fuzzes the channel configuration document of the resource package. The first byte picks the
// UI language the document is read for; the rest is the document. Whatever the text, every link
// button must name an address the same reading holds, and a second reading must agree with the
// first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/languages.h"
#include "ui/kit/channel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string language =
        vh::settings::LanguageCodeAt(static_cast<int32_t>(data[0] % vh::settings::kLanguageCount));
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto config = vh::ui::ParseChannelConfig(text, language);
    const auto again = vh::ui::ParseChannelConfig(text, language);
    if (config.has_value() != again.has_value()) {
        std::fprintf(stderr, "two readings of one document disagree\n");
        abort();
    }
    if (!config)
        return 0;
    if (!(config->data == again->data) || config->stringOverrides != again->stringOverrides)
        abort();
    for (const auto& button : config->data.linkButtons) {
        if (config->data.links.count(button.id) == 0) {
            std::fprintf(stderr, "button %s has no address entry\n", button.id.c_str());
            abort();
        }
        if (button.normalImage.empty() || button.hotImage.empty())
            abort();
    }
    return 0;
}
