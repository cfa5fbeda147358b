#include "window_state/record.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace vq::window_state {

namespace {

using nlohmann::json;

std::optional<std::uint32_t> read_u32(const json& value) {
    if (!value.is_number_unsigned())
        return std::nullopt;
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::optional<std::int32_t> read_i32(const json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(n);
    }
    if (!value.is_number_integer())
        return std::nullopt;
    const auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(n);
}

std::optional<bool> read_bool(const json& value) {
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

bool within_screen_extents(const WindowStateRecord& record) {
    const auto near = [](std::int32_t offset) {
        return offset >= -kMaxWindowOffset && offset <= kMaxWindowOffset;
    };
    return record.width <= kMaxWindowExtent && record.height <= kMaxWindowExtent &&
           near(record.x) && near(record.y) && near(record.prev_x) && near(record.prev_y);
}

template <class T, class Read>
bool read_key(const json& record, const char* key, T& field, Read read) {
    const auto found = record.find(key);
    if (found == record.end())
        return false;
    const auto value = read(*found);
    if (!value)
        return false;
    field = *value;
    return true;
}

std::optional<WindowStateRecord> read_record(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    WindowStateRecord record;
    const bool complete = read_key(value, "width", record.width, read_u32) &&
                          read_key(value, "height", record.height, read_u32) &&
                          read_key(value, "x", record.x, read_i32) &&
                          read_key(value, "y", record.y, read_i32) &&
                          read_key(value, "prev_x", record.prev_x, read_i32) &&
                          read_key(value, "prev_y", record.prev_y, read_i32) &&
                          read_key(value, "maximized", record.maximized, read_bool) &&
                          read_key(value, "visible", record.visible, read_bool) &&
                          read_key(value, "decorated", record.decorated, read_bool) &&
                          read_key(value, "fullscreen", record.fullscreen, read_bool);
    if (!complete || !within_screen_extents(record))
        return std::nullopt;
    return record;
}

const char* text_of(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::optional<WindowStateFlags> WindowStateFlags::from_number(std::int64_t number) {
    if (number < 0 || (static_cast<std::uint64_t>(number) & ~std::uint64_t{kAll}) != 0)
        return std::nullopt;
    return WindowStateFlags{static_cast<std::uint32_t>(number)};
}

WindowStateFlags honoured_flags(WindowStateFlags flags, bool knows_position) {
    if (!knows_position)
        flags.bits &= ~WindowStateFlags::kPosition;
    return flags;
}

std::optional<WindowStateTable> parse_window_state(std::string_view text) {
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object())
        return std::nullopt;
    WindowStateTable table;
    for (const auto& [label, value] : document.items()) {
        auto record = read_record(value);
        if (!record)
            return std::nullopt;
        table.insert_or_assign(label, *record);
    }
    return table;
}

std::string format_window_state(const WindowStateTable& table) {
    if (table.empty())
        return "{}";
    std::string out = "{\n";
    std::size_t index = 0;
    for (const auto& [label, record] : table) {
        out += "  ";
        out += json(label).dump(-1, ' ', false, json::error_handler_t::replace);
        out += ": {\n";
        const std::pair<const char*, std::string> keys[] = {
            {"width", std::to_string(record.width)},   {"height", std::to_string(record.height)},
            {"x", std::to_string(record.x)},           {"y", std::to_string(record.y)},
            {"prev_x", std::to_string(record.prev_x)}, {"prev_y", std::to_string(record.prev_y)},
            {"maximized", text_of(record.maximized)},  {"visible", text_of(record.visible)},
            {"decorated", text_of(record.decorated)},  {"fullscreen", text_of(record.fullscreen)},
        };
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            out += "    \"";
            out += keys[k].first;
            out += "\": ";
            out += keys[k].second;
            out += k + 1 < std::size(keys) ? ",\n" : "\n";
        }
        out += ++index < table.size() ? "  },\n" : "  }\n";
    }
    out += "}";
    return out;
}

}  // namespace vq::window_state
