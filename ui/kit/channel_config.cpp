/*
 * Turns the package's channel document into a ChannelConfig and opens the addresses it names.
 * ParseChannelConfig reads text overrides, titles, privacy and service addresses, and forum and
 * FAQ link buttons, skipping malformed entries. Localized picks each language-dependent section's
 * member for the UI language, else its "en" member. LoadChannelConfig finds the document in the
 * theme, parses it, and hands the overrides to the toolkit only when parsing succeeds. OpenLink
 * resolves a key through the links map and hands the desktop only addresses that IsOutsideLink
 * accepts.
 */
#include "ui/kit/channel_config.h"

#include <QFile>
#include <QUrl>

#include "ui/kit/toolkit.h"
#include "ui/kit/web_view.h"
#include "util/json.h"

namespace vh::ui {
namespace {

// The member of a localised section for the language, else its "en" member, else the section
// itself (whose members are then looked up directly and normally give nothing).
std::optional<Json::Value> Localized(const Json::Value& document, const std::string& section,
                                     const std::string& languageCode) {
    Json::Value found;
    if (!util::FindMember(document, section, found))
        return std::nullopt;
    // With neither member present the section itself comes back, so a section written without
    // language members still reaches the type checks of its callers.
    Json::Value member;
    if (util::FindMember(found, languageCode, member))
        return member;
    if (util::FindMember(found, "en", member))
        return member;
    return found;
}

// A member that is a text, else empty.
std::string TextMember(const Json::Value& object, const std::string& key) {
    Json::Value member;
    if (!object.isObject() || !util::FindMember(object, key, member) || !member.isString())
        return {};
    return member.asString();
}

}  // namespace

std::optional<ChannelConfig> ParseChannelConfig(const std::string& text,
                                                const std::string& languageCode) {
    Json::Value document;
    std::string error;
    if (!util::ParseJsonText(text, document, error))
        return std::nullopt;
    ChannelConfig config;
    settings::ChannelData& data = config.data;

    Json::Value overrides;
    // A later entry with the same key replaces an earlier one; entries whose key or value is not a
    // string are dropped.
    if (util::FindMember(document, "OverwriteStrings", overrides) && overrides.isArray()) {
        for (const Json::Value& entry : overrides) {
            if (!entry.isObject())
                continue;
            const Json::Value& key = entry["key"];
            const Json::Value& value = entry["value"];
            if (key.isString() && value.isString())
                config.stringOverrides[key.asString()] = value.asString();
        }
    }

    if (const auto titles = Localized(document, "Titles", languageCode)) {
        // Only these two names are taken from the titles; any other member is ignored.
        for (const char* name : {"title_main", "title_sub"}) {
            Json::Value title;
            if (titles->isObject() && util::FindMember(*titles, name, title) && title.isString())
                data.titles[name] = title.asString();
        }
    }

    // Each address is stored under the section name itself ("Privacy", "Service"), and only when
    // it is a string.
    for (const char* section : {"Privacy", "Service"}) {
        const auto address = Localized(document, section, languageCode);
        if (address && address->isString())
            data.links[section] = address->asString();
    }

    if (const auto forum = Localized(document, "Forum", languageCode); forum && forum->isArray()) {
        for (const Json::Value& entry : *forum) {
            const std::string name = TextMember(entry, "name");
            const std::string normal = TextMember(entry, "NormalImage");
            const std::string hot = TextMember(entry, "HotImage");
            // An entry without a name or either image gives no button; a missing url still stores
            // an empty address. A repeated name, e.g. "Board" twice, overwrites "Forum_Board" but
            // adds a second button.
            if (name.empty() || normal.empty() || hot.empty())
                continue;
            const std::string id = "Forum_" + name;
            data.links[id] = TextMember(entry, "url");
            data.linkButtons.push_back({normal, hot, TextMember(entry, "Tooltips"), id});
        }
    }

    Json::Value faq;
    if (util::FindMember(document, "FAQ", faq)) {
        // The images come from the unlocalised FAQ object, while url and Tooltips come from its
        // localised member.
        const std::string normal = TextMember(faq, "NormalImage");
        const std::string hot = TextMember(faq, "HotImage");
        const Json::Value local = Localized(document, "FAQ", languageCode).value_or(Json::Value());
        if (!normal.empty() && !hot.empty()) {
            data.links["FAQ"] = TextMember(local, "url");
            data.linkButtons.push_back({normal, hot, TextMember(local, "Tooltips"), "FAQ"});
        }
    }
    return config;
}

std::optional<ChannelConfig> LoadChannelConfig(Toolkit& toolkit, const std::string& languageCode,
                                               const std::string& channelSuffix) {
    if (!toolkit.Package().IsMounted())
        return std::nullopt;
    QByteArray text;
    // The first file that opens ends the search, so an empty or malformed suffixed file gives
    // nullopt without trying common_config.json. With an empty suffix the first name is
    // "common_config_.json".
    for (const QString& name : {QString::fromStdString("common_config_" + channelSuffix + ".json"),
                                QString("common_config.json")}) {
        QFile file(toolkit.Package().ThemeFile(name));
        if (file.open(QIODevice::ReadOnly)) {
            text = file.readAll();
            break;
        }
    }
    if (text.isEmpty())
        return std::nullopt;
    std::optional<ChannelConfig> config = ParseChannelConfig(text.toStdString(), languageCode);
    if (config)
        toolkit.SetStringOverrides(config->stringOverrides);
    return config;
}

bool OpenLink(const std::map<std::string, std::string>& links, const std::string& text, bool isKey,
              const LinkLog& log) {
    if (text.empty())
        return false;
    std::string address = text;
    if (isKey) {
        const auto found = links.find(text);
        // An unknown key fails quietly; only a refused address is reported.
        if (found == links.end())
            return false;
        address = found->second;
    }
    // Tolerant: an address written with a blank still opens, percent-encoded.
    const QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
    if (!IsOutsideLink(url)) {
        // An empty log drops the report, but the link is still refused.
        if (log)
            log("link refused (only http, https and mailto open): " + address);
        return false;
    }
    OpenOutsideLink(url);
    return true;
}

}  // namespace vh::ui
