#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vq::shell {

class AppHandle;
class PageSessions;

// Who is calling: taken from the engine or from a script world the page cannot reach,
// never from anything the page sends.
struct Caller {
    std::string window_label;
    std::string webview_label;
    std::string url;  // the calling frame's own address, as the backend vouches for it
    // The calling document's token and its web view's documents, for channels back to it;
    // null when the call did not come from a page.
    std::shared_ptr<PageSessions> sessions;
    std::string session;
};

// The answer to one bridge call. Settles at most once; safe to use from any thread.
// A reply dropped without being settled rejects the call, so every call settles.
class Reply {
  public:
    using Settle = std::function<void(bool ok, nlohmann::json value)>;
    explicit Reply(Settle settle);

    void resolve(nlohmann::json value) const;
    void reject(std::string message) const;
    void reject(const char* message) const { reject(std::string(message)); }
    void reject(const Error& error) const { reject(error.message); }

  private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string command;  // the name after "|"
    nlohmann::json args;  // always an object
    Caller caller;
};

using CommandHandler = std::function<void(AppHandle app, CommandCall call, Reply reply)>;

// The texts a page sees when a call is refused.
// Names longer than this are cut in refusals, and end in "\u2026".
inline constexpr std::size_t kMaxEchoedNameBytes = 256;
std::string not_allowed_message(std::string_view command);  // command name as sent
std::string not_found_message(std::string_view command);
std::string missing_key_message(std::string_view command, std::string_view key);
std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);

// How a JSON value of some kind reads ("a string", "integer `5`"), for argument errors.
std::string describe_json_value(const nlohmann::json& value);

namespace detail {

template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
    static constexpr std::string_view kExpected = "a string";
    static std::optional<std::string> read(const nlohmann::json& v) {
        if (!v.is_string())
            return std::nullopt;
        return v.get<std::string>();
    }
};

template <>
struct ArgReader<bool> {
    static constexpr std::string_view kExpected = "a boolean";
    static std::optional<bool> read(const nlohmann::json& v) {
        if (!v.is_boolean())
            return std::nullopt;
        return v.get<bool>();
    }
};

template <>
struct ArgReader<std::int64_t> {
    static constexpr std::string_view kExpected = "i64";
    static std::optional<std::int64_t> read(const nlohmann::json& v) {
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_number_unsigned() &&
            v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<std::int64_t>(v.get<std::uint64_t>());
        }
        return std::nullopt;
    }
};

template <>
struct ArgReader<std::uint32_t> {
    static constexpr std::string_view kExpected = "u32";
    static std::optional<std::uint32_t> read(const nlohmann::json& v) {
        if (!v.is_number_integer())
            return std::nullopt;
        if (v.is_number_unsigned()) {
            const auto n = v.get<std::uint64_t>();
            if (n > UINT32_MAX)
                return std::nullopt;
            return static_cast<std::uint32_t>(n);
        }
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > static_cast<std::int64_t>(UINT32_MAX))
            return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
};

template <>
struct ArgReader<double> {
    static constexpr std::string_view kExpected = "f64";
    static std::optional<double> read(const nlohmann::json& v) {
        if (!v.is_number())
            return std::nullopt;
        return v.get<double>();
    }
};

template <>
struct ArgReader<nlohmann::json> {
    static constexpr std::string_view kExpected = "any value";
    static std::optional<nlohmann::json> read(const nlohmann::json& v) { return v; }
};

std::string invalid_type_reason(const nlohmann::json& value, std::string_view expected);

}  // namespace detail

// Reading a command's arguments: an error's message is the full rejection text for the call.

// A key that must be present (null counts as present, with the wrong type).
template <class T>
Result<T> required_arg(const CommandCall& call, std::string_view key) {
    const auto found = call.args.find(key);
    if (found == call.args.end())
        return fail(missing_key_message(call.command, key));
    auto value = detail::ArgReader<T>::read(*found);
    if (!value) {
        return fail(invalid_args_message(
            call.command, key,
            detail::invalid_type_reason(*found, detail::ArgReader<T>::kExpected)));
    }
    return std::move(*value);
}

// A key that may be absent or null.
template <class T>
Result<std::optional<T>> optional_arg(const CommandCall& call, std::string_view key) {
    const auto found = call.args.find(key);
    if (found == call.args.end() || found->is_null())
        return std::optional<T>();
    auto value = detail::ArgReader<T>::read(*found);
    if (!value) {
        return fail(invalid_args_message(
            call.command, key,
            detail::invalid_type_reason(*found, detail::ArgReader<T>::kExpected)));
    }
    return std::optional<T>(std::move(*value));
}

// JSON text that never fails: text that is not valid UTF-8 is written with replacement
// characters.
std::string to_json_text(const nlohmann::json& value);

}  // namespace vq::shell
