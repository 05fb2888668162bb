/*
 * Keeps a span of time as a count of milliseconds, with its split into days down to milliseconds
 * and its total in each unit. _TimeSpan does the splitting and summing; TimeSpan owns one through
 * record_ and sets up its public members from it. Later writes go to the record alone, which
 * relies on those members being bound to its fields. The Ticks field counts milliseconds, unlike
 * the argument of TimeSpan::FromTicks.
 */
#include "TimeSpan.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerSecond = 1000;

}  // namespace

void _TimeSpan::ComputeTotals() {
    const double ms = static_cast<double>(Ticks);
    TotalMilliseconds = ms;
    TotalDays = ms / kMsPerDay;
    TotalHours = ms / kMsPerHour;
    TotalMinutes = ms / kMsPerMinute;
    TotalSeconds = ms / kMsPerSecond;
}

// Division and remainder cut toward zero, so a negative span has no positive part: -90061001
// becomes -1 day, -1 hour, -1 minute, -1 second and -1 millisecond.
void _TimeSpan::FromTicks(int64_t ms) {
    Ticks = ms;
    ComputeTotals();
    Days = static_cast<int>(ms / kMsPerDay);
    int64_t r = ms % kMsPerDay;
    Hours = static_cast<int>(r / kMsPerHour);
    r %= kMsPerHour;
    Minutes = static_cast<int>(r / kMsPerMinute);
    r %= kMsPerMinute;
    Seconds = static_cast<int>(r / kMsPerSecond);
    Milliseconds = static_cast<int>(r % kMsPerSecond);
}

// Keeps the parts as given, without carrying: 90 minutes stay Minutes 90 and Hours 0, while
// TotalHours is 1.5.
void _TimeSpan::FromDateTime(int days, int hours, int minutes, int seconds, int milliseconds) {
    Days = days;
    Hours = hours;
    Minutes = minutes;
    Seconds = seconds;
    Milliseconds = milliseconds;
    // 64-bit from the first product on: 30 days already exceed 32 bits.
    Ticks = days * kMsPerDay + hours * kMsPerHour + minutes * kMsPerMinute + seconds * kMsPerSecond +
            static_cast<int64_t>(milliseconds);
    ComputeTotals();
}

// record_ must be declared before the other members, which are initialized in declaration order
// and read through it.
TimeSpan::TimeSpan(std::unique_ptr<_TimeSpan> record)
    : record_(std::move(record)),
      Ticks(record_->Ticks),
      TotalDays(record_->TotalDays),
      TotalHours(record_->TotalHours),
      TotalMinutes(record_->TotalMinutes),
      TotalSeconds(record_->TotalSeconds),
      TotalMilliseconds(record_->TotalMilliseconds),
      Days(record_->Days),
      Hours(record_->Hours),
      Minutes(record_->Minutes),
      Seconds(record_->Seconds),
      Milliseconds(record_->Milliseconds) {}

TimeSpan::TimeSpan(long milliseconds) : TimeSpan(std::make_unique<_TimeSpan>()) {
    record_->FromTicks(milliseconds);
}

TimeSpan::TimeSpan(int hours, int minutes, int seconds) : TimeSpan(0, hours, minutes, seconds, 0) {}

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds)
    : TimeSpan(days, hours, minutes, seconds, 0) {}

TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds, int milliseconds)
    : TimeSpan(std::make_unique<_TimeSpan>()) {
    record_->FromDateTime(days, hours, minutes, seconds, milliseconds);
}

TimeSpan::TimeSpan(const TimeSpan& other) : TimeSpan(std::make_unique<_TimeSpan>(*other.record_)) {
    record_->ComputeTotals();
}

TimeSpan& TimeSpan::operator=(const TimeSpan& other) {
    // Refills the present record instead of replacing it, so members bound to it stay valid. The
    // parts are split anew from Ticks: 0 hours 90 minutes arrives as 1 hour 30 minutes.
    if (this != &other) record_->FromTicks(other.Ticks);
    return *this;
}

TimeSpan::~TimeSpan() = default;

TimeSpan TimeSpan::operator+(const TimeSpan& other) const {
    return TimeSpan(Ticks + other.Ticks);
}

TimeSpan TimeSpan::operator-(const TimeSpan& other) const {
    return TimeSpan(Ticks - other.Ticks);
}

TimeSpan& TimeSpan::Add(const TimeSpan& other) {
    // The sum is taken before the record changes, so adding a span to itself doubles it.
    record_->FromTicks(Ticks + other.Ticks);
    return *this;
}

TimeSpan& TimeSpan::Subtract(const TimeSpan& other) {
    record_->FromTicks(Ticks - other.Ticks);
    return *this;
}

TimeSpan TimeSpan::Duration() const {
    return TimeSpan(Ticks < 0 ? -Ticks : Ticks);
}

TimeSpan TimeSpan::Negate() const {
    return TimeSpan(-Ticks);
}

TimeSpan TimeSpan::FromDays(double days) {
    // The added half makes the cut round a non-negative amount to the nearest millisecond.
    return TimeSpan(static_cast<long>(days * kMsPerDay + 0.5));
}

TimeSpan TimeSpan::FromHours(double hours) {
    return TimeSpan(static_cast<long>(hours * kMsPerHour + 0.5));
}

TimeSpan TimeSpan::FromMinutes(double minutes) {
    return TimeSpan(static_cast<long>(minutes * kMsPerMinute + 0.5));
}

TimeSpan TimeSpan::FromSeconds(double seconds) {
    return TimeSpan(static_cast<long>(seconds * kMsPerSecond + 0.5));
}

TimeSpan TimeSpan::FromMilliseconds(double milliseconds) {
    // Cuts the fraction off: 1.9 becomes 1.
    return TimeSpan(static_cast<long>(milliseconds));
}

TimeSpan TimeSpan::FromTicks(long ticks) {
    // Ten thousand ticks make a millisecond, and the fraction is dropped: 25000 gives 2.
    return TimeSpan(static_cast<long>((static_cast<double>(ticks) + 0.5) / 10000));
}

// The two limits mirror each other, so Negate turns one into the other. The literals need a 64-bit
// long.
const TimeSpan TimeSpan::MaxValue(922337203685477L);
const TimeSpan TimeSpan::MinValue(-922337203685477L);
