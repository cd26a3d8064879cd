// The channel configuration: the package's JSON document that gives a distribution channel its
// main-window titles, its privacy, service and community addresses with their link buttons, and
// text overrides; and the one way the launcher opens such an address (http, https and mailto
// only).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "settings/records.h"

namespace vh::ui {

class Toolkit;

struct ChannelConfig {
    settings::ChannelData data;
    // Text id -> text replacing the language file's text.
    std::map<std::string, std::string> stringOverrides;
};

// Reads a document for the UI language `languageCode`: a localised section gives its member
// for that code, else its "en" member. Malformed entries are skipped one by one; nullopt when
// the text is no JSON document at all.
std::optional<ChannelConfig> ParseChannelConfig(const std::string& text,
                                                const std::string& languageCode);

// Reads "common_config_<suffix>.json" of the mounted package's theme, or "common_config.json"
// when that cannot be read, and gives the text overrides to the toolkit. nullopt (the toolkit
// untouched) when neither document can be read and parsed.
std::optional<ChannelConfig> LoadChannelConfig(Toolkit& toolkit, const std::string& languageCode,
                                               const std::string& channelSuffix = "");

// Where a refused link is reported (the launcher log); may be empty.
using LinkLog = std::function<void(const std::string& line)>;

// Opens `text` (an address), or with `isKey` the address stored under that key in `links`, with
// the desktop's handler. Nothing happens for an empty text or an unknown key; an address that
// is not http, https or mailto is refused and reported to `log`. True when the link was handed
// to the desktop.
bool OpenLink(const std::map<std::string, std::string>& links, const std::string& text, bool isKey,
              const LinkLog& log);

}  // namespace vh::ui
