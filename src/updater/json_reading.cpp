/*
 * Parses JSON text and keeps track of two things nlohmann accepts without complaint: repeated keys
 * and very deep nesting. parse_json_text runs the parser with a callback that collects the
 * pointers of repeated keys. ObjectFields later builds the same kind of pointer for a field it
 * looks up and checks it against that set, so both sides must escape keys through
 * json_pointer_token. A repeated key thus becomes an error only when its field is looked up.
 */
#include "updater/json_reading.hpp"

#include <vector>

namespace vq::updater {

using nlohmann::json;

namespace {

// Raised from inside the parser when the text nests deeper than kMaxJsonDepth.
struct TooDeep {};

// Tracks where the parser is so that a repeated key can be named by its JSON pointer. Each open
// level keeps only its own step (key or index) and its keys: the full pointer is put together
// only for a repeated key, so memory stays linear in the text whatever its nesting.
class DuplicateKeyTracker {
  public:
    // The parser takes its callback by value, so the results go through a reference to a set that
    // outlives the tracker.
    explicit DuplicateKeyTracker(std::set<std::string>& duplicates) : duplicates_(duplicates) {}

    bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // One frame is open per level, so 64 nested levels pass and the 65th throws.
                // Returning false would only discard the value and let parsing go on.
                if (frames_.size() >= kMaxJsonDepth) {
                    throw TooDeep{};
                }
                frames_.push_back(Frame{event == json::parse_event_t::object_start, {}, {}, 0});
                break;
            case json::parse_event_t::key: {
                Frame& top = frames_.back();
                top.key = parsed.get<std::string>();
                // The key is stored in the frame first, because current_pointer reads it from
                // there. A third occurrence adds the same pointer again, which the set absorbs.
                if (!top.keys.insert(top.key).second) {
                    duplicates_.insert(current_pointer());
                }
                break;
            }
            case json::parse_event_t::value:
                next_element();
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // The closed container is itself an element of its parent, so its frame goes first
                // and the parent's index moves on. In [1,{"a":1,"a":2}] the scalar 1 raises the
                // index to 1, and the repeated key is recorded as "/1/a".
                frames_.pop_back();
                next_element();
                break;
        }
        return true;
    }

  private:
    struct Frame {
        bool is_object;
        std::set<std::string> keys;
        std::string key;
        std::size_t index;
    };

    // The pointer of the member or element the parser is at.
    std::string current_pointer() const {
        std::string pointer;
        for (const Frame& frame : frames_) {
            pointer += '/';
            pointer +=
                frame.is_object ? json_pointer_token(frame.key) : std::to_string(frame.index);
        }
        return pointer;
    }

    // Does nothing at the top level, where no frame is open, or inside an object, where the key
    // marks the position.
    void next_element() {
        if (!frames_.empty() && !frames_.back().is_object) {
            ++frames_.back().index;
        }
    }

    std::set<std::string>& duplicates_;
    std::vector<Frame> frames_;
};

}  // namespace

// Escapes in a single pass, so "a/b~c" becomes "a~1b~0c". Without this, the key "a/b" would yield
// the same pointer as member "b" of "a".
std::string json_pointer_token(std::string_view key) {
    std::string token;
    for (char c : key) {
        if (c == '~') {
            token += "~0";
        } else if (c == '/') {
            token += "~1";
        } else {
            token += c;
        }
    }
    return token;
}

Result<ParsedJson> parse_json_text(std::string_view text) {
    ParsedJson parsed;
    try {
        parsed.value =
            json::parse(text.begin(), text.end(), DuplicateKeyTracker(parsed.duplicate_keys));
    } catch (const json::exception& e) {
        return fail(std::string(e.what()));
    } catch (const TooDeep&) {
        return fail("the JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    return parsed;
}

std::string describe_json_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump();
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        case json::value_t::binary:
            return "byte array";
        case json::value_t::discarded:
            break;
    }
    return "unknown value";
}

std::string invalid_type_message(std::string_view field, const json& value,
                                 std::string_view expected) {
    const std::string where = field.empty() ? "" : " for `" + std::string(field) + "`";
    return "invalid type" + where + ": " + describe_json_value(value) + ", expected " +
           std::string(expected);
}

// Keeps a reference to the object and the bare pointer to the set, so both must outlive this
// reader. The root object has the pointer "", which makes its member "url" "/url", just as the
// tracker writes it. A null set turns off the check for repeated keys.
ObjectFields::ObjectFields(const json& object, std::string pointer,
                           const std::set<std::string>* duplicate_keys)
    : object_(object), pointer_(std::move(pointer)), duplicate_keys_(duplicate_keys) {}

bool ObjectFields::given_twice(std::string_view key) const {
    return duplicate_keys_ != nullptr && duplicate_keys_->contains(member_pointer(key));
}

std::string ObjectFields::member_pointer(std::string_view key) const {
    return pointer_ + "/" + json_pointer_token(key);
}

Result<const json*> ObjectFields::find(std::string_view name, std::string_view alias) const {
    // The message carries the main name even when it was the alias that was repeated.
    const auto duplicate = [&] { return fail("duplicate field `" + std::string(name) + "`"); };
    const json* found = nullptr;
    for (std::string_view key : {name, alias}) {
        // An empty alias means there is none; looking it up would match a member whose key is
        // empty.
        if (key.empty()) {
            continue;
        }
        const auto member = object_.find(key);
        if (member == object_.end()) {
            continue;
        }
        if (found != nullptr || given_twice(key)) {
            return duplicate();
        }
        found = &*member;
    }
    return found;
}

}  // namespace vq::updater
