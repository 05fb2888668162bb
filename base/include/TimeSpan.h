// A length of time in whole milliseconds, with its components (days, hours,
// minutes, seconds, milliseconds) and its length in each unit.
//
// The values live in a record the object owns; the public members are
// read-only views of that record, so `span.Days` reads like a field. A copy
// has its own record (the views never point into another object).
//
// Components built from parts keep the parts as passed (TimeSpan(0, 0, 90)
// has Seconds 90); a span built from a millisecond count, or assigned, has
// them normalised. All arithmetic on the count is signed 64-bit.
#ifndef QV_TIMESPAN_H
#define QV_TIMESPAN_H

#include <cstdint>
#include <memory>

struct _TimeSpan {
    int64_t Ticks = 0;  // milliseconds
    int Days = 0;
    int Hours = 0;
    int Minutes = 0;
    int Seconds = 0;
    int Milliseconds = 0;
    double TotalDays = 0;
    double TotalHours = 0;
    double TotalMinutes = 0;
    double TotalSeconds = 0;
    double TotalMilliseconds = 0;

    // Everything from a millisecond count (components normalised, their
    // signs those of the count).
    void FromTicks(int64_t ms);
    // The components as passed; the count and the totals from them.
    void FromDateTime(int days, int hours, int minutes, int seconds, int milliseconds);
    // The totals from Ticks.
    void ComputeTotals();
};

class TimeSpan {
public:
    explicit TimeSpan(long milliseconds = 0);
    TimeSpan(int hours, int minutes, int seconds);
    TimeSpan(int days, int hours, int minutes, int seconds);
    TimeSpan(int days, int hours, int minutes, int seconds, int milliseconds);
    // Same count and components; totals recomputed.
    TimeSpan(const TimeSpan& other);
    // The other's count, components normalised.
    TimeSpan& operator=(const TimeSpan& other);
    ~TimeSpan();

    TimeSpan operator+(const TimeSpan& other) const;
    TimeSpan operator-(const TimeSpan& other) const;
    TimeSpan& Add(const TimeSpan& other);
    TimeSpan& Subtract(const TimeSpan& other);
    TimeSpan Duration() const;  // absolute value
    TimeSpan Negate() const;

    bool operator<(const TimeSpan& other) const { return Ticks < other.Ticks; }
    bool operator>(const TimeSpan& other) const { return Ticks > other.Ticks; }
    bool operator<=(const TimeSpan& other) const { return Ticks <= other.Ticks; }
    bool operator>=(const TimeSpan& other) const { return Ticks >= other.Ticks; }
    bool operator==(const TimeSpan& other) const { return Ticks == other.Ticks; }
    bool operator!=(const TimeSpan& other) const { return Ticks != other.Ticks; }

    // x units in milliseconds plus 0.5, truncated toward zero: positive
    // values round half up, negative ones lose up to a millisecond
    // (FromDays(-1.5) is one millisecond short of -1.5 days).
    static TimeSpan FromDays(double days);
    static TimeSpan FromHours(double hours);
    static TimeSpan FromMinutes(double minutes);
    static TimeSpan FromSeconds(double seconds);
    // Truncated toward zero, nothing added.
    static TimeSpan FromMilliseconds(double milliseconds);
    // From 100-nanosecond units: (ticks + 0.5) / 10000, truncated.
    static TimeSpan FromTicks(long ticks);

    // ±922337203685477 ms (the 64-bit range of 100-nanosecond units).
    // Built by static initialisation: not for use from a load-time
    // constructor.
    static const TimeSpan MaxValue;
    static const TimeSpan MinValue;

private:
    std::unique_ptr<_TimeSpan> record_;

public:
    const int64_t& Ticks;
    const double& TotalDays;
    const double& TotalHours;
    const double& TotalMinutes;
    const double& TotalSeconds;
    const double& TotalMilliseconds;
    const int& Days;
    const int& Hours;
    const int& Minutes;
    const int& Seconds;
    const int& Milliseconds;

private:
    explicit TimeSpan(std::unique_ptr<_TimeSpan> record);
};

#endif
