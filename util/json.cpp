/*
 * Wraps JsonCpp reading, writing and typed access. Parsing and member lookups return false,
 * nullopt or a fallback on bad text or wrong types. Writing serialises with tabs and raw UTF-8 and
 * hands the text to WriteFileAtomically.
 */
#include "util/json.h"

#include <cmath>
#include <memory>

#include "util/file_io.h"

namespace vh::util {

// The search is depth first. A null member named `key` does not end it, and array members are
// descended into element by element, so an object is reached only when it sits in an array. `out`
// is set only on success.
bool FindMember(const Json::Value& value, const std::string& key, Json::Value& out) {
    if (!value.isObject())
        return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.name() == key && !it->isNull()) {
            out = *it;
            return true;
        }
        if (it->isArray()) {
            for (const auto& element : *it) {
                if (FindMember(element, key, out))
                    return true;
            }
        }
    }
    return false;
}

bool ParseJsonText(const std::string& text, Json::Value& out, std::string& error) {
    error.clear();
    // Empty text fails with `error` left empty, so callers cannot count on a message.
    if (text.empty())
        return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &parsed, &error);
    } catch (const std::exception& e) {
        // The reader throws on pathological nesting depth.
        error = e.what();
        ok = false;
    }
    // A non-empty message also counts as failure even when parse reported success. `out` is
    // replaced only on success.
    if (!ok || !error.empty())
        return false;
    out = std::move(parsed);
    return true;
}

bool ParseJsonStringList(const Json::Value& value, const std::string& key,
                         std::vector<std::string>& out) {
    out.clear();
    Json::Value member;
    if (!FindMember(value, key, member))
        return false;
    // Elements that are not scalars become empty strings, so [null] still yields one entry and
    // true. An empty array yields false.
    if (member.isArray()) {
        for (const auto& element : member)
            out.push_back(JsonText(element).value_or(""));
    } else {
        out.push_back(JsonText(member).value_or(""));
    }
    return !out.empty();
}

std::string SerializeJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    // Texts go out byte for byte. Escaping them as \u sequences decodes them as UTF-8 first and
    // turns each byte outside valid UTF-8 into U+FFFD, yet a Linux folder or file name may hold
    // any byte: a game path or a manifest name would read back as another one.
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool WriteJsonFile(const std::string& path, const Json::Value& value) {
    return WriteFileAtomically(path, SerializeJson(value));
}

std::optional<std::string> JsonText(const Json::Value& value) {
    if (value.isString())
        return value.asString();
    if (value.isBool())
        return std::string(value.asBool() ? "true" : "false");
    if (value.isInt64())
        return std::to_string(value.asInt64());
    if (value.isUInt64())
        return std::to_string(value.asUInt64());
    if (value.isDouble()) {
        if (!std::isfinite(value.asDouble()))
            return std::nullopt;
        return value.asString();
    }
    return std::nullopt;
}

std::optional<int64_t> JsonInt64(const Json::Value& value) {
    // Booleans are refused explicitly, so true never becomes 1. A non-integral double such as 1.5
    // gives nullopt.
    if (value.isBool() || !value.isInt64())
        return std::nullopt;
    return value.asInt64();
}

std::optional<uint64_t> JsonUInt64(const Json::Value& value) {
    if (value.isBool() || !value.isUInt64())
        return std::nullopt;
    return value.asUInt64();
}

std::optional<bool> JsonBool(const Json::Value& value) {
    if (value.isBool())
        return value.asBool();
    if (value.isInt64())
        return value.asInt64() != 0;
    if (value.isUInt64())
        return value.asUInt64() != 0;
    return std::nullopt;
}

const Json::Value& JsonMember(const Json::Value& object, const char* key) {
    // A static null is returned for a non-object or a missing key, so callers always get a
    // reference, either to the member or to this null.
    static const Json::Value kNull;
    if (!object.isObject())
        return kNull;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found != nullptr ? *found : kNull;
}

// A member that is present but has the wrong type also yields the fallback.
std::string JsonTextOr(const Json::Value& object, const char* key, const std::string& fallback) {
    return JsonText(JsonMember(object, key)).value_or(fallback);
}

int64_t JsonInt64Or(const Json::Value& object, const char* key, int64_t fallback) {
    return JsonInt64(JsonMember(object, key)).value_or(fallback);
}

bool JsonBoolOr(const Json::Value& object, const char* key, bool fallback) {
    return JsonBool(JsonMember(object, key)).value_or(fallback);
}

}  // namespace vh::util
