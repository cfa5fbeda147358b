#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vq::updater {

// An RFC 3339 date-time as written, with its offset from UTC.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;  // east of UTC

    // Seconds since 1970-01-01T00:00:00Z.
    std::int64_t unix_seconds() const;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Parses "2025-01-31T08:00:00Z", "2025-01-31t08:00:00.5+07:00", ...; the error names the
// component that is wrong.
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace vq::updater
