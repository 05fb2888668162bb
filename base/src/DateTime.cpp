/*
 * Represents a moment both as whole seconds since the Unix epoch (Ticks) and as calendar fields,
 * and converts between the two with the C library. Both forms sit in one record that each object
 * owns. Constructors and arithmetic write one form, then call FieldsFromTicks or TicksFromFields
 * to derive the other, so the inputs must be in the record before that call. Milliseconds stand
 * beside the seconds and take no part in either conversion. Text output is built from the fields,
 * or by strftime from the seconds.
 */
#include "DateTime.h"

#include <stdlib.h>
#include <time.h>

#include <cmath>

#include "platform_compatibility.h"

// Reads the fields as local time of the process's zone and returns epoch seconds; week_day is an
// output only.
long ParseTicksFromDateTime(int year, int month, int day, int hour, int minute, int second,
                            DayOfWeek& week_day) {
    struct tm broken = {};
    // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // Let the zone rules decide whether daylight saving time applies.
    broken.tm_isdst = -1;
    // mktime accepts parts outside their usual range and carries them over: month 13 of 2023
    // counts as January 2024. A time it cannot represent comes back as -1, which is passed on like
    // any other value.
    const time_t seconds = mktime(&broken);
    struct tm local = {};
    localtime_r(&seconds, &local);
    week_day = static_cast<DayOfWeek>(local.tm_wday);
    return static_cast<long>(seconds);
}

// Only Utc is broken down as UTC; Local and Unspecified both use the process's zone.
void ParseDateTimeFromTicks(DateTimeKind kind, long seconds, int& year, int& month, int& day, int& hour,
                            int& minute, int& second, DayOfWeek& week_day) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm broken = {};
    if (kind == DateTimeKind::Utc)
        gmtime_r(&t, &broken);
    else
        localtime_r(&t, &broken);
    year = broken.tm_year + 1900;
    month = broken.tm_mon + 1;
    day = broken.tm_mday;
    hour = broken.tm_hour;
    minute = broken.tm_min;
    second = broken.tm_sec;
    week_day = static_cast<DayOfWeek>(broken.tm_wday);
}

// The other members are initialised through record_, because the move leaves the parameter null.
// This relies on record_ being declared ahead of them in the class.
DateTime::DateTime(std::unique_ptr<_DateTime> record)
    : record_(std::move(record)),
      Ticks(record_->Ticks),
      Year(record_->Year),
      Month(record_->Month),
      Day(record_->Day),
      Hour(record_->Hour),
      Minute(record_->Minute),
      Second(record_->Second),
      Millisecond(record_->Millisecond),
      WeekDay(record_->WeekDay),
      Kind(record_->Kind) {}

// Kind must already be set, since it selects the zone. Millisecond keeps its value.
void DateTime::FieldsFromTicks() {
    _DateTime& r = *record_;
    ParseDateTimeFromTicks(r.Kind, static_cast<long>(r.Ticks), r.Year, r.Month, r.Day, r.Hour, r.Minute,
                           r.Second, r.WeekDay);
}

// Also refreshes WeekDay, which mktime's input does not need.
void DateTime::TicksFromFields() {
    _DateTime& r = *record_;
    r.Ticks = ParseTicksFromDateTime(r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.WeekDay);
}

void DateTime::SetFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         DateTimeKind kind) {
    _DateTime& r = *record_;
    r.Year = year;
    r.Month = month;
    r.Day = day;
    r.Hour = hour;
    r.Minute = minute;
    r.Second = second;
    r.Millisecond = millisecond;
    r.Kind = kind;
    TicksFromFields();
}

DateTime::DateTime() : DateTime(static_cast<long>(time(nullptr))) {}

DateTime::DateTime(long seconds) : DateTime(seconds, DateTimeKind::Unspecified) {}

DateTime::DateTime(long seconds, DateTimeKind kind) : DateTime(std::make_unique<_DateTime>()) {
    record_->Ticks = seconds;
    record_->Kind = kind;
    FieldsFromTicks();
}

DateTime::DateTime(int year, int month, int day) : DateTime(year, month, day, 0, 0, 0) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second)
    : DateTime(year, month, day, hour, minute, second, 0, DateTimeKind::Unspecified) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, DateTimeKind kind)
    : DateTime(year, month, day, hour, minute, second, 0, kind) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
    : DateTime(year, month, day, hour, minute, second, millisecond, DateTimeKind::Unspecified) {}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   DateTimeKind kind)
    : DateTime(std::make_unique<_DateTime>()) {
    SetFields(year, month, day, hour, minute, second, millisecond, kind);
}

// Takes digits without separators, year first: "20240315093000" gives 2024, 3, 15, 9, 30, 0. With
// exactly 12 characters the seconds text is empty and counts as 0.
DateTime::DateTime(std::string text) : DateTime(std::make_unique<_DateTime>()) {
    // substr throws std::out_of_range for a start past the end: fewer than
    // 12 characters fail; with 12 or 13 the second reads what is left.
    auto number = [&text](size_t offset, size_t length) {
        // Base 10 is explicit so that "08" reads as 8 and not as octal. Text that does not start
        // with a number gives 0.
        return static_cast<int>(strtol(text.substr(offset, length).c_str(), nullptr, 10));
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    const int hour = number(8, 2);
    const int minute = number(10, 2);
    const int second = number(12, 2);
    SetFields(year, month, day, hour, minute, second, 0, DateTimeKind::Utc);
}

DateTime::DateTime(const DateTime& other) : DateTime(std::make_unique<_DateTime>(*other.record_)) {}

DateTime& DateTime::operator=(const DateTime& other) {
    // Copies the record's contents, not the pointer, so each object keeps its own record.
    if (this != &other) *record_ = *other.record_;
    return *this;
}

DateTime::~DateTime() = default;

DateTime DateTime::Now() {
    return DateTime(static_cast<long>(time(nullptr)));
}

DateTime DateTime::UtcNow() {
    return DateTime(static_cast<long>(time(nullptr)), DateTimeKind::Utc);
}

DateTime DateTime::Today() {
    // The clock is read once, so year, month and day belong to the same date even around midnight.
    const DateTime now = Now();
    return DateTime(now.Year, now.Month, now.Day);
}

DateTime DateTime::ToLocalTime() const {
    // The seconds stay the same; only the zone used to derive the fields changes.
    return DateTime(static_cast<long>(Ticks), DateTimeKind::Local);
}

DateTime DateTime::ToUniversalTime() const {
    return DateTime(static_cast<long>(Ticks), DateTimeKind::Utc);
}

DateTime& DateTime::AddYears(int years) {
    record_->Year += years;
    TicksFromFields();
    return *this;
}

DateTime& DateTime::AddMonths(int months) {
    record_->Month += months;
    TicksFromFields();
    return *this;
}

// Splits the sum into whole seconds and a fraction: Ticks 100 plus 2.5 gives 102 and Millisecond
// 500.
DateTime& DateTime::AddSeconds(double seconds) {
    const double t = static_cast<double>(record_->Ticks) + seconds;
    const double whole = std::trunc(t);
    record_->Ticks = static_cast<int64_t>(whole);
    record_->Millisecond = static_cast<int>((t - whole) * 1000);
    FieldsFromTicks();
    return *this;
}

// A day is a fixed 86400 seconds, so the local hour can shift across a daylight saving change.
// Fractions work: 0.5 adds 43200.
DateTime& DateTime::AddDays(double days) {
    return AddSeconds(days * 86400);
}

DateTime& DateTime::AddHours(double hours) {
    return AddSeconds(hours * 3600);
}

DateTime& DateTime::AddMinutes(double minutes) {
    return AddSeconds(minutes * 60);
}

DateTime& DateTime::AddMilliseconds(double milliseconds) {
    return AddSeconds(milliseconds / 1000);
}

// Changes this object and returns it, so the left operand itself moves. The span counts
// milliseconds; integer division drops the part below a second (1500 moves by 1), and a result
// before the epoch becomes 0.
DateTime& DateTime::operator+(const TimeSpan& span) {
    const int64_t moved = record_->Ticks + span.Ticks / 1000;
    record_->Ticks = moved < 0 ? 0 : moved;
    FieldsFromTicks();
    return *this;
}

DateTime& DateTime::operator-(const TimeSpan& span) {
    const int64_t moved = record_->Ticks - span.Ticks / 1000;
    record_->Ticks = moved < 0 ? 0 : moved;
    FieldsFromTicks();
    return *this;
}

// Seconds times 1000 gives the span's milliseconds: 90 seconds apart gives 90000. The Millisecond
// fields are not counted.
TimeSpan DateTime::operator-(const DateTime& other) const {
    return TimeSpan(static_cast<long>((Ticks - other.Ticks) * 1000));
}

// The format uses strftime's conversions, such as "%Y-%m-%d".
std::string DateTime::ToString(const std::string& format) const {
    if (format.empty()) return std::string();
    const time_t t = static_cast<time_t>(record_->Ticks);
    struct tm broken = {};
    if (record_->Kind == DateTimeKind::Utc)
        gmtime_r(&t, &broken);
    else
        localtime_r(&t, &broken);
    char buffer[256] = {};
    // strftime returns 0 when the result and its terminator do not fit the buffer, so an overlong
    // text comes back empty rather than cut.
    const size_t n = strftime(buffer, sizeof buffer, format.c_str(), &broken);
    return std::string(buffer, n);
}

std::string DateTime::ToLongDateString() const {
    char buffer[256] = {};
    __sprintf_s(__FILE__, __LINE__, buffer, "%04d-%02d-%02d", Year, Month, Day);
    return buffer;
}

std::string DateTime::ToLongTimeString() const {
    char buffer[256] = {};
    __sprintf_s(__FILE__, __LINE__, buffer, "%02d:%02d:%02d", Hour, Minute, Second);
    return buffer;
}

std::string DateTime::ToShortDateString() const {
    char buffer[256] = {};
    // The year is not padded, month and day are: 2024/03/05.
    __sprintf_s(__FILE__, __LINE__, buffer, "%d/%02d/%02d", Year, Month, Day);
    return buffer;
}

std::string DateTime::ToShortTimeString() const {
    char buffer[256] = {};
    __sprintf_s(__FILE__, __LINE__, buffer, "%02d:%02d", Hour, Minute);
    return buffer;
}
