/*
 * Turns a date and time text into milliseconds since 1970-01-01 by its own arithmetic. Both public
 * functions go through readDateTime(), which checks the fixed positions first, then the fraction
 * and the zone, and hands daysFromCivil() a month and day already checked for range; they differ
 * only in whether a zone may follow.
 */
#include "locks/DateTimeText.h"

#include "locks/TrimmedText.h"

namespace locks {

namespace {

// Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so a leap day ends its year, and 400 of them make an era of
    // 146097 days. For 1970-01-01 this gives year 1969, era 4, year of era 369, day of year 306
    // and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// "YYYY-MM-DD hh:mm:ss" or with a 'T', then a fraction of any length (its first three digits
// count) and, where zoned, 'Z' or "+hh:mm" / "-hh:mm", which the result is moved back by.
std::optional<int64_t> readDateTime(std::string_view s, bool zoned)
{
    s = trimmedText(s);
    const auto digits = [&s](size_t from, size_t count, int& out) {
        if (from + count > s.size())
            return false;
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // digits() checks its own bounds, but the separators are indexed directly, so the length test
    // has to come before s[4].
    if (!digits(0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
        !digits(8, 2, day) || (s[10] != 'T' && s[10] != ' ') || !digits(11, 2, hour) || s[13] != ':' ||
        !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    size_t at = 19;
    int64_t millis = 0;
    if (at < s.size() && s[at] == '.') {
        int64_t scale = 100;
        // The scale runs 100, 10, 1 and then 0: ".5" gives 500, and ".6984" gives 698, its fourth
        // digit adding nothing.
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, scale /= 10)
            millis += (s[at] - '0') * scale;
    }
    int64_t offsetMinutes = 0;
    if (zoned && at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (zoned && at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int oh = 0, om = 0;
        if (!digits(at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(at + 4, 2, om))
            return std::nullopt;
        offsetMinutes = (s[at] == '+' ? 1 : -1) * (oh * 60 + om);
        at += 6;
    }
    // Anything left over makes the text unreadable, including a zone where none is allowed.
    if (at != s.size())
        return std::nullopt;
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // 10:00 at +02:00 becomes 08:00 UTC, hence the minus.
    const int64_t seconds = ((days * 24 + hour) * 60 + minute) * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

} // namespace

std::optional<int64_t> serverTimeMs(std::string_view datetime)
{
    return readDateTime(datetime, false);
}

std::optional<int64_t> utcMilliseconds(std::string_view isoTime)
{
    return readDateTime(isoTime, true);
}

} // namespace locks
