#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vq::updater {

// JSON read from text together with the keys that occurred more than once in an object.
// nlohmann keeps only the last of such keys, so the duplicates are recorded while parsing,
// each as the JSON pointer of the repeated key (for example "/windows/installMode").
struct ParsedJson {
    nlohmann::json value;
    std::set<std::string> duplicate_keys;
};

// Deeper than any manifest or settings file goes; refused before it costs anything.
inline constexpr std::size_t kMaxJsonDepth = 64;

Result<ParsedJson> parse_json_text(std::string_view text);

// How a value shows up in a type error: "integer `5`", "string \"x\"", "sequence", ...
std::string describe_json_value(const nlohmann::json& value);

// "invalid type for `<field>`: <value>, expected <expected>" (no field part when unnamed).
std::string invalid_type_message(std::string_view field, const nlohmann::json& value,
                                 std::string_view expected);

// Reads the fields of one JSON object that stands for a record: a field may have an alias, and
// a field given twice (under one name or under both) is an error.
class ObjectFields {
  public:
    ObjectFields(const nlohmann::json& object, std::string pointer,
                 const std::set<std::string>* duplicate_keys);

    // The field's value, or nullptr when it is absent.
    Result<const nlohmann::json*> find(std::string_view name, std::string_view alias = {}) const;

    // The pointer of a member object, for reading it with its own ObjectFields.
    std::string member_pointer(std::string_view key) const;
    const std::set<std::string>* duplicate_keys() const { return duplicate_keys_; }

  private:
    bool given_twice(std::string_view key) const;

    const nlohmann::json& object_;
    std::string pointer_;
    const std::set<std::string>* duplicate_keys_;
};

std::string json_pointer_token(std::string_view key);

}  // namespace vq::updater
