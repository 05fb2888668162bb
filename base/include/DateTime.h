// A point in time: whole seconds since 1970-01-01 00:00:00 UTC with its
// calendar fields, a millisecond field and a kind.
//
// Kind Utc (1) reads the seconds value as UTC; every other kind as local
// time (the process's TZ). Fields given to a constructor are always turned
// into seconds as local time, whatever the kind, and are kept as given, not
// normalised: DateTime(2024, 2, 30) keeps day 30 while its seconds value is
// that of 1 March. Operations that move the seconds value recompute the
// fields from it by the kind.
//
// The values live in a record the object owns; the public members are
// read-only views of that record (`date.Year`). A copy has its own record.
#ifndef QV_DATETIME_H
#define QV_DATETIME_H

#include <cstdint>
#include <memory>
#include <string>

#include "TimeSpan.h"

enum class DateTimeKind : int { Unspecified = 0, Utc = 1, Local = 2 };

// As the C library numbers the days of the week.
enum class DayOfWeek : int { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

struct _DateTime {
    int64_t Ticks = 0;  // seconds since 1970-01-01 00:00:00 UTC
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
    DayOfWeek WeekDay = DayOfWeek::Thursday;
    DateTimeKind Kind = DateTimeKind::Unspecified;
};

// Fields as local time (mktime) to seconds; the day of the week of the
// result (localtime_r).
long ParseTicksFromDateTime(int year, int month, int day, int hour, int minute, int second,
                            DayOfWeek& week_day);
// Seconds to fields: gmtime_r for kind Utc, else localtime_r.
void ParseDateTimeFromTicks(DateTimeKind kind, long seconds, int& year, int& month, int& day, int& hour,
                            int& minute, int& second, DayOfWeek& week_day);

class DateTime {
public:
    // Now, fields as local time.
    DateTime();
    explicit DateTime(long seconds);
    DateTime(long seconds, DateTimeKind kind);
    DateTime(int year, int month, int day);
    DateTime(int year, int month, int day, int hour, int minute, int second);
    DateTime(int year, int month, int day, int hour, int minute, int second, DateTimeKind kind);
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
             DateTimeKind kind);
    // "YYYYMMDDhhmmss..." (a certificate's validity text): the numbers at
    // offsets 0 (4 digits), 4, 6, 8, 10 and 12 (2 digits each), kind Utc,
    // the seconds value from the fields as local time. Fewer than 12
    // characters: std::out_of_range. A number ends at its first non-digit,
    // so malformed text gives odd fields, not an error.
    explicit DateTime(std::string text);
    DateTime(const DateTime& other);
    DateTime& operator=(const DateTime& other);
    ~DateTime();

    static DateTime Now();
    static DateTime UtcNow();
    // Today's local date at midnight.
    static DateTime Today();

    // The same instant with the other kind's fields; milliseconds dropped.
    DateTime ToLocalTime() const;
    DateTime ToUniversalTime() const;

    // On the seconds value only.
    bool operator<(const DateTime& other) const { return Ticks < other.Ticks; }
    bool operator>(const DateTime& other) const { return Ticks > other.Ticks; }
    bool operator<=(const DateTime& other) const { return Ticks <= other.Ticks; }
    bool operator>=(const DateTime& other) const { return Ticks >= other.Ticks; }
    bool operator==(const DateTime& other) const { return Ticks == other.Ticks; }
    bool operator!=(const DateTime& other) const { return Ticks != other.Ticks; }

    // Add to the year or month field as it stands (no normalising), then
    // recompute the seconds value and day of the week from the fields.
    DateTime& AddYears(int years);
    DateTime& AddMonths(int months);
    // Moves the seconds value by x; the millisecond field becomes the
    // fraction of the sum (replacing the old one); fields from the seconds.
    DateTime& AddSeconds(double seconds);
    DateTime& AddDays(double days);
    DateTime& AddHours(double hours);
    DateTime& AddMinutes(double minutes);
    DateTime& AddMilliseconds(double milliseconds);

    // These change this object: the seconds value moves by the span's
    // whole seconds (truncated toward zero), never below 0; the millisecond
    // field stays.
    DateTime& operator+(const TimeSpan& span);
    DateTime& operator-(const TimeSpan& span);
    // (this - other) seconds as milliseconds.
    TimeSpan operator-(const DateTime& other) const;

    // strftime of the seconds value (UTC for kind Utc, else local); empty
    // for an empty format or a result longer than 255 bytes.
    std::string ToString(const std::string& format) const;
    std::string ToLongDateString() const;   // "%04d-%02d-%02d"
    std::string ToLongTimeString() const;   // "%02d:%02d:%02d"
    std::string ToShortDateString() const;  // "%d/%02d/%02d"
    std::string ToShortTimeString() const;  // "%02d:%02d"

private:
    explicit DateTime(std::unique_ptr<_DateTime> record);
    void SetFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   DateTimeKind kind);
    void FieldsFromTicks();
    void TicksFromFields();

    std::unique_ptr<_DateTime> record_;

public:
    const int64_t& Ticks;
    const int& Year;
    const int& Month;
    const int& Day;
    const int& Hour;
    const int& Minute;
    const int& Second;
    const int& Millisecond;
    const DayOfWeek& WeekDay;
    const DateTimeKind& Kind;
};

#endif
