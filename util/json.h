// JSON helpers over JsonCpp. Every reader here checks types before converting, so a document
// with wrong types never throws; callers get empty or zero values instead.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vh::util {

// Searches the object's members in name order: a non-null member named `key` wins; an array
// member is searched element by element with the same rule. Objects nested directly in objects
// are not searched.
bool FindMember(const Json::Value& value, const std::string& key, Json::Value& out);

// Parses with JsonCpp's default reader settings. False for empty text or a syntax error, with
// the reader's own message in `error`.
bool ParseJsonText(const std::string& text, Json::Value& out, std::string& error);

// Collects the text values of `key` (an array gives each element, anything else itself).
// True when the list is not empty.
bool ParseJsonStringList(const Json::Value& value, const std::string& key,
                         std::vector<std::string>& out);

// Tab-indented serialisation; texts are written byte for byte (no \u escapes above ASCII).
std::string SerializeJson(const Json::Value& value);
// Tab-indented, replaced atomically.
[[nodiscard]] bool WriteJsonFile(const std::string& path, const Json::Value& value);

// Text form of a scalar: strings as they are, numbers and booleans as JsonCpp writes them;
// null, arrays and objects give nullopt.
std::optional<std::string> JsonText(const Json::Value& value);
// Integral numbers within int64 (also integral doubles in range); anything else nullopt.
std::optional<int64_t> JsonInt64(const Json::Value& value);
// Integral numbers from 0 to 2^64-1 (also integral doubles in range); anything else nullopt.
std::optional<uint64_t> JsonUInt64(const Json::Value& value);
// Booleans, and numbers as non-zero; anything else nullopt.
std::optional<bool> JsonBool(const Json::Value& value);

// Member lookups on something that may not be an object.
const Json::Value& JsonMember(const Json::Value& object, const char* key);
std::string JsonTextOr(const Json::Value& object, const char* key, const std::string& fallback);
int64_t JsonInt64Or(const Json::Value& object, const char* key, int64_t fallback);
bool JsonBoolOr(const Json::Value& object, const char* key, bool fallback);

}  // namespace vh::util
