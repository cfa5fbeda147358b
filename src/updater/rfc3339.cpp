/*
 * Parses RFC 3339 date-times strictly from left to right and converts the result to Unix seconds.
 * parse_rfc3339() drives a Cursor over the text and checks the range of a component right after
 * reading it, so the first problem met is the one reported. The fields keep the local time as
 * written together with its offset; the offset is applied in unix_seconds(), which relies on the
 * ranges the parser has established.
 */
#include "updater/rfc3339.hpp"

namespace vq::updater {

namespace {

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12, as it indexes the table.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end of the year: January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted down first: -1 gives era -1
    // and year_of_era 399, not era 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days. For 1970-01-01 the year becomes 1969, era 4,
    // year_of_era 369, day_of_year 306 and day_of_era 135080; 584388 + 135080 - 719468 is 0, as it
    // must be.
    return era * 146097 + day_of_era - 719468;
}

class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    Result<int> digits(std::size_t count, std::string_view component) {
        // position_ does not exceed the size here, so the subtraction cannot wrap. On failure the
        // position stays where it was.
        if (text_.size() - position_ < count) {
            return fail("premature end of input while parsing the '" + std::string(component) +
                        "' component");
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[position_ + i];
            if (c < '0' || c > '9') {
                return fail("the '" + std::string(component) + "' component could not be parsed");
            }
            value = value * 10 + (c - '0');
        }
        position_ += count;
        return value;
    }

    Result<void> literal(char expected, std::string_view after) {
        if (position_ >= text_.size()) {
            return fail("premature end of input after the '" + std::string(after) + "' component");
        }
        if (text_[position_] != expected) {
            return fail(std::string("expected '") + expected + "' after the '" +
                        std::string(after) + "' component");
        }
        ++position_;
        return {};
    }

    bool at_end() const { return position_ == text_.size(); }
    // The '\0' at the end matches none of the characters the parser looks for, so callers need no
    // separate end test. advance() checks nothing and must follow a successful peek().
    char peek() const { return at_end() ? '\0' : text_[position_]; }
    void advance() { ++position_; }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

Result<void> out_of_range(std::string_view component) {
    return fail("the '" + std::string(component) + "' component is out of range");
}

}  // namespace

std::int64_t DateTime::unix_seconds() const {
    // An offset east of UTC is subtracted: 08:00 at +07:00 is 01:00 UTC. The nanoseconds are left
    // out.
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
           static_cast<std::int64_t>(offset_minutes) * 60;
}

Result<DateTime> parse_rfc3339(std::string_view text) {
    Cursor cursor(text);
    DateTime result;
    const auto read = [&cursor](int& into, std::size_t count,
                                std::string_view component) -> Result<void> {
        auto value = cursor.digits(count, component);
        if (!value) {
            return propagate(value);
        }
        into = *value;
        return {};
    };

    // Once `step` holds an error, the later conditions are false and skip their work, which
    // carries the first error down to the return below.
    Result<void> step = read(result.year, 4, "year");
    if (step)
        step = cursor.literal('-', "year");
    if (step)
        step = read(result.month, 2, "month");
    if (step && (result.month < 1 || result.month > 12))
        step = out_of_range("month");
    if (step)
        step = cursor.literal('-', "month");
    if (step)
        step = read(result.day, 2, "day");
    // Depends on the month check above: a month outside 1 to 12 has already made `step` fail, so
    // days_in_month() is not called with it.
    if (step && (result.day < 1 || result.day > days_in_month(result.year, result.month)))
        step = out_of_range("day");
    if (step && cursor.peek() != 'T' && cursor.peek() != 't') {
        step =
            fail(cursor.at_end() ? std::string("premature end of input after the 'day' component")
                                 : std::string("expected 'T' between the date and the time"));
    }
    if (step)
        cursor.advance();
    if (step)
        step = read(result.hour, 2, "hour");
    if (step && result.hour > 23)
        step = out_of_range("hour");
    if (step)
        step = cursor.literal(':', "hour");
    if (step)
        step = read(result.minute, 2, "minute");
    if (step && result.minute > 59)
        step = out_of_range("minute");
    if (step)
        step = cursor.literal(':', "minute");
    if (step)
        step = read(result.second, 2, "second");
    // 60 stands for a leap second.
    if (step && result.second > 60)
        step = out_of_range("second");
    if (!step) {
        return propagate(step);
    }

    if (cursor.peek() == '.') {
        cursor.advance();
        int digit_count = 0;
        std::uint32_t nanos = 0;
        while (cursor.peek() >= '0' && cursor.peek() <= '9') {
            // Digits after the ninth are consumed but dropped, not rounded. Nine digits give at
            // most 999999999, which fits 32 bits.
            if (digit_count < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(cursor.peek() - '0');
            }
            ++digit_count;
            cursor.advance();
        }
        if (digit_count == 0) {
            return fail("the 'subsecond' component could not be parsed");
        }
        // Scales a short fraction up to nanoseconds: ".5" has one digit, so 5 is multiplied by ten
        // eight times and becomes 500000000.
        for (int i = digit_count; i < 9; ++i) {
            nanos *= 10;
        }
        result.nanosecond = nanos;
    }

    const char zone = cursor.peek();
    if (zone == 'Z' || zone == 'z') {
        cursor.advance();
    } else if (zone == '+' || zone == '-') {
        cursor.advance();
        int offset_hour = 0;
        int offset_minute = 0;
        step = read(offset_hour, 2, "offset hour");
        if (step && offset_hour > 23)
            step = out_of_range("offset hour");
        if (step)
            step = cursor.literal(':', "offset hour");
        if (step)
            step = read(offset_minute, 2, "offset minute");
        if (step && offset_minute > 59)
            step = out_of_range("offset minute");
        if (!step) {
            return propagate(step);
        }
        // The sign applies to hours and minutes together: "-05:30" gives -330.
        result.offset_minutes = (offset_hour * 60 + offset_minute) * (zone == '-' ? -1 : 1);
    } else {
        return fail(std::string(cursor.at_end() ? "premature end of input: the offset is missing"
                                                : "the 'offset' component could not be parsed"));
    }
    // The whole text must be used up, so even a trailing space is an error.
    if (!cursor.at_end()) {
        return fail("unexpected trailing characters");
    }
    return result;
}

}  // namespace vq::updater
