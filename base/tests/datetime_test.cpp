// Dates and spans in a zone eight hours east of UTC without daylight saving
// time (Asia/Shanghai, which the CTest entry sets; "CST-8" is the same rule
// where the zone files are missing).
#include "DateTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// googletest runs SetUp of a registered environment before the first test. The zone is
// process-wide state, and the expected local values in this file hold only at UTC+8, so it has to
// be settled before a test converts a date.
class shanghai_zone : public ::testing::Environment {
public:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // A TZ that already names the zone is kept only if its zone file is readable, because the
        // name alone gives the C library no rule. In the fallback "CST-8" the POSIX sign counts
        // westward, so minus eight means eight hours east of UTC.
        if (tz == nullptr || std::string(tz) != "Asia/Shanghai" ||
            access("/usr/share/zoneinfo/Asia/Shanghai", R_OK) != 0)
            setenv("TZ", access("/usr/share/zoneinfo/Asia/Shanghai", R_OK) == 0 ? "Asia/Shanghai" : "CST-8",
                   1);
        // The C library caches the zone, and localtime_r need not look at TZ again, so the change
        // is applied explicitly.
        tzset();
    }
};
// The variable exists for its initialiser, which registers the environment during static
// initialisation, before main runs the tests. googletest takes ownership of the pointer, so it
// must not be deleted here.
const auto* const zone_env = ::testing::AddGlobalTestEnvironment(new shanghai_zone);

// 2024-01-01 00:00:00 in UTC+8.
constexpr long kNewYear2024Local = 1704038400;

struct fields {
    int year, month, day, hour, minute, second;
};

// Compares the six calendar fields and nothing else; Ticks, Kind, WeekDay and Millisecond need
// checks of their own. EXPECT rather than ASSERT lets one call report every field that differs.
void expect_fields(const DateTime& d, const fields& f, const char* why) {
    EXPECT_EQ(d.Year, f.year) << why;
    EXPECT_EQ(d.Month, f.month) << why;
    EXPECT_EQ(d.Day, f.day) << why;
    EXPECT_EQ(d.Hour, f.hour) << why;
    EXPECT_EQ(d.Minute, f.minute) << why;
    EXPECT_EQ(d.Second, f.second) << why;
}

// A DateTime carries its fields and Ticks side by side, and the two may name different days. Ticks
// counts seconds since 1970 here, whereas TimeSpan::Ticks counts milliseconds.
TEST(DateTime, FieldsAreKeptAsGivenWhileSecondsFollowTheCalendar) {
    struct row {
        const char* why;
        DateTime date;
        fields kept;
        long seconds;  // the local-time value of the fields, normalised
        // Follows the normalised date, not the kept fields: 30 February 2024 lies one day past the
        // 29th, so the row expects the Friday of 1 March.
        DayOfWeek week_day;
    };
    const row rows[] = {
        {"30 February is 1 March in seconds",
         DateTime(2024, 2, 30),
         {2024, 2, 30, 0, 0, 0},
         DateTime(2024, 3, 1).Ticks,
         DayOfWeek::Friday},
        {"a plain date at midnight",
         DateTime(2024, 1, 1),
         {2024, 1, 1, 0, 0, 0},
         kNewYear2024Local,
         DayOfWeek::Monday},
        {"month 13 rolls into the next year",
         DateTime(2023, 13, 1, 0, 0, 0),
         {2023, 13, 1, 0, 0, 0},
         kNewYear2024Local,
         DayOfWeek::Monday},
        {"UTC kind still converts the fields as local time",
         DateTime(2024, 1, 1, 0, 0, 0, DateTimeKind::Utc),
         {2024, 1, 1, 0, 0, 0},
         kNewYear2024Local,
         DayOfWeek::Monday},
        {"second 60 moves to the next minute",
         DateTime(2024, 1, 1, 0, 0, 60),
         {2024, 1, 1, 0, 0, 60},
         kNewYear2024Local + 60,
         DayOfWeek::Monday},
    };
    for (const row& r : rows) {
        expect_fields(r.date, r.kept, r.why);
        EXPECT_EQ(r.date.Ticks, r.seconds) << r.why;
        EXPECT_EQ(r.date.WeekDay, r.week_day) << r.why;
    }
    EXPECT_EQ(DateTime(2024, 1, 1, 0, 0, 0, DateTimeKind::Utc).Kind, DateTimeKind::Utc);
    // The seventh argument is either a kind or a millisecond count, picked by its type; the
    // eight-argument form takes both, milliseconds first.
    EXPECT_EQ(DateTime(2024, 1, 1, 0, 0, 0, 250).Millisecond, 250);
    const DateTime both(2024, 1, 1, 0, 0, 0, 250, DateTimeKind::Local);
    EXPECT_EQ(both.Millisecond, 250);
    EXPECT_EQ(both.Kind, DateTimeKind::Local);
}

// Built from seconds, the kind does choose the zone of the fields: the same count reads as
// midnight on 1 January locally and as 16:00 on 31 December in UTC, eight hours earlier. That
// differs from construction by fields, where the kind is merely stored.
TEST(DateTime, FromSecondsByKind) {
    const DateTime local(kNewYear2024Local);
    expect_fields(local, {2024, 1, 1, 0, 0, 0}, "local kind");
    // Without a kind the fields are still local, but Kind does not say so.
    EXPECT_EQ(local.Kind, DateTimeKind::Unspecified);
    const DateTime utc(kNewYear2024Local, DateTimeKind::Utc);
    expect_fields(utc, {2023, 12, 31, 16, 0, 0}, "UTC kind");
    EXPECT_EQ(utc.WeekDay, DayOfWeek::Sunday);
    expect_fields(DateTime(0L, DateTimeKind::Utc), {1970, 1, 1, 0, 0, 0}, "epoch");
    expect_fields(utc.ToLocalTime(), {2024, 1, 1, 0, 0, 0}, "to local");
    EXPECT_EQ(utc.ToLocalTime().Kind, DateTimeKind::Local);
    expect_fields(local.ToUniversalTime(), {2023, 12, 31, 16, 0, 0}, "to UTC");
    DateTime with_ms(2024, 1, 1, 0, 0, 0, 700);
    EXPECT_EQ(with_ms.ToUniversalTime().Millisecond, 0) << "the conversions drop the milliseconds";
}

// The text is cut by position into four digits of year and two each for month, day, hour and
// minute, and the second takes what follows. In "2024x1010000" the month piece is "x1", which
// yields 0, while the later pieces keep their places.
TEST(DateTime, ValidityTextTable) {
    struct row {
        const char* text;
        fields expected;
        const char* why;
    };
    const row rows[] = {
        {"20240101000000Z", {2024, 1, 1, 0, 0, 0}, "a certificate's validity text"},
        {"20240101000000", {2024, 1, 1, 0, 0, 0}, "without the zone letter"},
        {"202401010000", {2024, 1, 1, 0, 0, 0}, "12 characters: no second, read as 0"},
        {"2024010100005", {2024, 1, 1, 0, 0, 5}, "13 characters: the second from what is left"},
        {"2024x1010000", {2024, 0, 1, 0, 0, 0}, "a non-digit ends a number early"},
        {"20241231235959Z", {2024, 12, 31, 23, 59, 59}, "end of a year"},
    };
    for (const row& r : rows) {
        const DateTime d{std::string(r.text)};
        expect_fields(d, r.expected, r.why);
        EXPECT_EQ(d.Kind, DateTimeKind::Utc) << r.why;
        EXPECT_EQ(d.Millisecond, 0) << r.why;
    }
    const DateTime d{std::string("20240101000000")};
    EXPECT_EQ(d.Ticks, kNewYear2024Local) << "the fields are converted as local time";
    // Two ways of printing disagree for this object. ToLongDateString shows the kept field values,
    // but ToString formats the instant in the object's kind: local midnight is 16:00 UTC of the
    // day before.
    EXPECT_EQ(d.ToLongDateString(), "2024-01-01");
    EXPECT_EQ(d.ToString("%H"), "16") << "kind UTC prints the local midnight seen in UTC";
    // The longest of these has 11 characters, one fewer than the shortest text accepted above.
    for (const char* short_text : {"", "2024", "20240101000"})
        EXPECT_THROW(DateTime{std::string(short_text)}, std::out_of_range) << short_text;
}

// AddYears and AddMonths change one field without carrying into the others, then Ticks is worked
// out from the result. Month 11 plus 3 stays 14, which counts as February 2025 in seconds.
TEST(DateTime, AddingToFields) {
    DateTime leap(2024, 2, 29);
    leap.AddYears(1);
    expect_fields(leap, {2025, 2, 29, 0, 0, 0}, "29 February plus a year keeps its fields");
    EXPECT_EQ(leap.Ticks, DateTime(2025, 3, 1).Ticks) << "and is 1 March 2025 in seconds";

    DateTime months(2024, 11, 15);
    months.AddMonths(3);
    expect_fields(months, {2024, 14, 15, 0, 0, 0}, "month 14 kept");
    EXPECT_EQ(months.Ticks, DateTime(2025, 2, 15).Ticks);
}

// AddSeconds splits its argument into a whole number of seconds, rounded down, and a fraction that
// replaces the old milliseconds. For -0.5 that is -1 second and +500 ms.
TEST(DateTime, AddingSecondsTable) {
    struct row {
        const char* why;
        double add;
        int64_t seconds;  // relative to the start
        int millisecond;
    };
    const row rows[] = {
        {"1.5 seconds: one second and 500 ms, whatever the old ms", 1.5, 1, 500},
        {"a whole second resets the ms to 0", 1.0, 1, 0},
        {"a negative half second", -0.5, -1, 500},
        {"a quarter second", 0.25, 0, 250},
    };
    for (const row& r : rows) {
        // Starting at 900 ms shows that the fraction is not added to the old value: 1.5 gives 500
        // with no carry from 900 + 500.
        DateTime d(2024, 1, 1, 0, 0, 0, 900);
        d.AddSeconds(r.add);
        EXPECT_EQ(d.Ticks - kNewYear2024Local, r.seconds) << r.why;
        EXPECT_EQ(d.Millisecond, r.millisecond) << r.why;
    }
    DateTime d(kNewYear2024Local);
    // Each call changes d and hands it on, so the chain accumulates in one object; the 4000 ms
    // arrive as four whole seconds.
    d.AddDays(1).AddHours(2).AddMinutes(3).AddMilliseconds(4000);
    expect_fields(d, {2024, 1, 2, 2, 3, 4}, "days, hours, minutes and milliseconds");
    DateTime u(kNewYear2024Local, DateTimeKind::Utc);
    u.AddHours(1);
    expect_fields(u, {2023, 12, 31, 17, 0, 0}, "fields recomputed by the kind");
}

TEST(DateTime, SpansAndDifferences) {
    DateTime d(kNewYear2024Local);
    // The result is discarded on purpose: the statement works through its side effect on d, and
    // the expectations below depend on it.
    d + TimeSpan::FromSeconds(90);
    EXPECT_EQ(d.Ticks, kNewYear2024Local + 90) << "operator+ moves the object itself";
    expect_fields(d, {2024, 1, 1, 0, 1, 30}, "fields follow");
    // 1500 ms takes off one second, so 90 becomes 89.
    d - TimeSpan(1500L);
    EXPECT_EQ(d.Ticks, kNewYear2024Local + 89) << "whole seconds of the span, truncated";
    DateTime early(100L);
    // 100 - 86400 would be negative, so the result is held at 0.
    early - TimeSpan::FromDays(1);
    EXPECT_EQ(early.Ticks, 0) << "never below 1970-01-01 00:00:00 UTC";
    expect_fields(early.ToUniversalTime(), {1970, 1, 1, 0, 0, 0}, "the epoch");

    const DateTime a(2024, 3, 10), b(2024, 3, 9);
    // Subtracting two dates gives a TimeSpan and leaves both operands alone. The 86400 seconds
    // between them become 86400000 ms, with the sign following the order of the operands.
    const TimeSpan day = a - b;
    EXPECT_EQ(day.Ticks, 86400000);
    EXPECT_EQ((b - a).Ticks, -86400000);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a >= a && a <= a && a == DateTime(2024, 3, 10) && a != b);
    EXPECT_TRUE(DateTime(2024, 3, 10, 0, 0, 0, 999) == a) << "milliseconds do not count";
}

TEST(DateTime, CopiesOwnTheirValues) {
    DateTime a(2024, 3, 5, 9, 7, 1, 250);
    DateTime b(a);
    // Moves the original after the copy was made, so any value still shared between them would
    // show up as 6 March in b.
    a.AddDays(1);
    expect_fields(b, {2024, 3, 5, 9, 7, 1}, "the copy is not moved with the original");
    EXPECT_EQ(b.Millisecond, 250);
    DateTime c(0L);
    c = b;
    b.AddYears(1);
    expect_fields(c, {2024, 3, 5, 9, 7, 1}, "assignment copies the values");
    const DateTime& same = c;
    // Here source and target of operator= are the same object, so an assignment that cleared its
    // target before reading would lose the date.
    c = same;
    expect_fields(c, {2024, 3, 5, 9, 7, 1}, "self-assignment changes nothing");
}

TEST(DateTime, TextForms) {
    const DateTime d(2024, 3, 5, 9, 7, 1);
    EXPECT_EQ(d.ToLongDateString(), "2024-03-05");
    EXPECT_EQ(d.ToLongTimeString(), "09:07:01");
    EXPECT_EQ(d.ToShortDateString(), "2024/03/05");
    EXPECT_EQ(d.ToShortTimeString(), "09:07");
    EXPECT_EQ(d.ToString("%Y-%m-%d %H:%M:%S"), "2024-03-05 09:07:01");
    EXPECT_EQ(d.ToString(""), "");
    // An empty result therefore does not tell a format that produced too much text from an empty
    // format.
    EXPECT_EQ(d.ToString(std::string(300, 'x')), "") << "a result that does not fit";
    EXPECT_EQ(DateTime(2024, 2, 30).ToLongDateString(), "2024-02-30") << "the kept fields are printed";
}

TEST(DateTime, NowAndToday) {
    // Reading the clock on both sides gives a range for Now, so the test does not depend on both
    // calls falling in the same second.
    const time_t before = time(nullptr);
    const DateTime now = DateTime::Now();
    const time_t after = time(nullptr);
    EXPECT_GE(now.Ticks, before);
    EXPECT_LE(now.Ticks, after);
    EXPECT_EQ(DateTime::UtcNow().Kind, DateTimeKind::Utc);
    const DateTime today = DateTime::Today();
    EXPECT_EQ(today.Hour + today.Minute + today.Second, 0);
    EXPECT_LE(today.Ticks, now.Ticks);
    // Adding 86400 reaches the next midnight because this zone has no daylight saving time;
    // elsewhere a day may be an hour longer or shorter.
    EXPECT_GT(today.Ticks + 86400, now.Ticks);
}

TEST(TimeSpan, ComponentsAndTotals) {
    // One of each unit, 90061001 ms in total, so a wrong divisor or remainder changes at least one
    // component.
    const TimeSpan span(86400000L + 3600000 + 60000 + 1000 + 1);
    EXPECT_EQ(span.Days, 1);
    EXPECT_EQ(span.Hours, 1);
    EXPECT_EQ(span.Minutes, 1);
    EXPECT_EQ(span.Seconds, 1);
    EXPECT_EQ(span.Milliseconds, 1);
    EXPECT_DOUBLE_EQ(span.TotalSeconds, 90061.001);

    // Components are truncated toward zero, so each carries the sign of the span: -90061001 ms is
    // -1 day and -1 hour, not -2 days plus a remainder.
    const TimeSpan negative(-90061001L);
    EXPECT_EQ(negative.Days, -1);
    EXPECT_EQ(negative.Hours, -1);
    EXPECT_EQ(negative.Milliseconds, -1);

    // The three-part form is hours, minutes, seconds; four parts put days in front and a fifth
    // adds milliseconds. Ticks and the totals are computed from the parts, but the parts
    // themselves are not carried over.
    const TimeSpan parts(0, 0, 90);
    EXPECT_EQ(parts.Seconds, 90) << "parts keep the values passed";
    EXPECT_EQ(parts.Ticks, 90000);
    EXPECT_DOUBLE_EQ(parts.TotalMinutes, 1.5);
    EXPECT_EQ(TimeSpan(1, 2, 3, 4).Ticks, 93784000);
    EXPECT_EQ(TimeSpan(0, 0, 0, 0, 5).Ticks, 5);
}

// 30 days are 2592000000 ms, above the signed 32-bit limit of 2147483647. The product has to be
// formed in 64 bits, and copying, assigning and subtracting must keep that width.
TEST(TimeSpan, ThirtyDaysExceedThirtyTwoBits) {
    const TimeSpan month(30, 0, 0, 0);
    EXPECT_EQ(month.Ticks, int64_t{30} * 86400000);
    EXPECT_GT(month.Ticks, int64_t{INT32_MAX}) << "beyond a signed 32-bit count";
    EXPECT_DOUBLE_EQ(month.TotalDays, 30.0);
    const TimeSpan copy(month);
    EXPECT_EQ(copy.Ticks, month.Ticks);
    EXPECT_EQ(copy.Days, 30);
    TimeSpan assigned;
    assigned = month;
    EXPECT_EQ(assigned.Ticks, month.Ticks);
    const TimeSpan big(40, 0, 0, 0);
    EXPECT_EQ((big - month).Ticks, int64_t{10} * 86400000);
}

// Copy construction takes the parts over as they are, while assignment derives them again from the
// ticks. 90 seconds thus stay 90 in the copy but become 1 minute 30 in the assigned span.
TEST(TimeSpan, CopyKeepsPartsAssignmentNormalises) {
    const TimeSpan parts(0, 0, 90);
    const TimeSpan copy(parts);
    EXPECT_EQ(copy.Seconds, 90);
    EXPECT_DOUBLE_EQ(copy.TotalSeconds, 90.0);
    TimeSpan assigned;
    assigned = parts;
    EXPECT_EQ(assigned.Minutes, 1);
    EXPECT_EQ(assigned.Seconds, 30);
    const TimeSpan& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.Ticks, 90000);
}

TEST(TimeSpan, FactoriesTable) {
    struct row {
        const char* why;
        TimeSpan span;
        int64_t ms;
    };
    // Apart from milliseconds and ticks, the factories add 0.5 ms and then truncate toward zero.
    // That rounds positive values half up but shifts whole negative ones: -60000 + 0.5 is
    // -59999.5, which becomes -59999.
    const row rows[] = {
        {"1.5 days", TimeSpan::FromDays(1.5), 129600000},
        {"-1.5 days: 0.5 added before truncating", TimeSpan::FromDays(-1.5), -129599999},
        {"hours", TimeSpan::FromHours(0.25), 900000},
        {"minutes", TimeSpan::FromMinutes(-1), -59999},
        {"seconds", TimeSpan::FromSeconds(90), 90000},
        {"seconds round half up", TimeSpan::FromSeconds(0.0005), 1},
        {"milliseconds truncate, nothing added", TimeSpan::FromMilliseconds(2.9), 2},
        {"negative milliseconds truncate toward zero", TimeSpan::FromMilliseconds(-2.9), -2},
        {"100-ns ticks", TimeSpan::FromTicks(15000), 1},
        {"100-ns ticks of a day", TimeSpan::FromTicks(864000000000L), 86400000},
    };
    for (const row& r : rows) EXPECT_EQ(r.span.Ticks, r.ms) << r.why;
}

// The operators on spans return new objects, while Add and Subtract change a itself, so the order
// of these lines matters: a goes from 5000 to 7000 and then to 3000. Duration and Negate leave
// their object unchanged, as the later a == TimeSpan(3000L) shows.
TEST(TimeSpan, ArithmeticAndLimits) {
    TimeSpan a(5000L);
    const TimeSpan b(2000L);
    EXPECT_EQ((a + b).Ticks, 7000);
    EXPECT_EQ((a - b).Ticks, 3000);
    EXPECT_EQ(a.Add(b).Ticks, 7000);
    EXPECT_EQ(a.Subtract(b).Subtract(b).Ticks, 3000);
    EXPECT_EQ((b - a).Duration().Ticks, 1000);
    EXPECT_EQ(a.Negate().Ticks, -3000);
    EXPECT_TRUE(b < a && a > b && a >= a && b <= b && a == TimeSpan(3000L) && a != b);
    // The largest signed 64-bit number divided by 10000, so a span at either limit can still be
    // expressed in 100-ns ticks.
    EXPECT_EQ(TimeSpan::MaxValue.Ticks, 922337203685477);
    EXPECT_EQ(TimeSpan::MinValue.Ticks, -922337203685477);
    EXPECT_EQ(TimeSpan::MaxValue.Days, 10675199);
}

}  // namespace
