/*
 * Checks how date-times and variants turn into text and numbers and back, and how both are
 * formatted for display, with no database involved. Three tests run tables of input and expected
 * output in a loop; the others assert single values. Two text forms are kept apart: the display
 * form with day first, decimal comma and dotted thousands, and the ISO form, which must parse back
 * to the same moment.
 */
#include "platform/db/error.h"
#include "platform/db/format.h"
#include "platform/db/variant.h"

#include <gtest/gtest.h>

using db::DateTime;
using db::Variant;

TEST(DateTime, ParsesAndWritesDayMonthYear) {
    struct Case { const char* text; bool ok; const char* display; };
    const Case cases[] = {
        {"31/12/2025", true, "31/12/2025"},
        {"1/2/2026", true, "01/02/2026"},
        {"29/02/2024", true, "29/02/2024"},
        {"29/02/2025", false, ""},       // not a leap year
        {"31/04/2026", false, ""},
        {"2026-03-05 14:07:09", true, "05/03/2026 14:07:09"},
        {"2026-03-05T00:00:00.250", true, "05/03/2026"},
        {"2026-03-05 10:00:00-03", true, "05/03/2026 10:00:00"},
        {"05/03/26", false, ""},
        {"abc", false, ""},
        {"25/13/2026", false, ""},
    };
    for (const auto& c : cases) {
        DateTime d;
        // A refused text is checked for the refusal alone, so nothing is said about what d then
        // holds. An accepted one is compared through its display text, which leaves out a midnight
        // time: the "T00:00:00.250" row shows just its date.
        EXPECT_EQ(DateTime::parse(c.text, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.toDisplay(), c.display) << c.text;
        }
    }
}

TEST(DateTime, DayCountsMatchTheHostsCalendar) {
    // Day 0 of the host is 30/12/1899; 1/1/2000 is day 36526.
    EXPECT_DOUBLE_EQ(DateTime::fromParts(2000, 1, 1).toDays(), 36526.0);
    // The fraction is the part of the day gone by: 18 hours / 24 = 0.75.
    EXPECT_DOUBLE_EQ(DateTime::fromParts(2000, 1, 1, 18).toDays(), 36526.75);
    EXPECT_EQ(DateTime::fromDays(36526.5), DateTime::fromParts(2000, 1, 1, 12));
    // One second before 1970, where a count from that year is negative; truncating toward zero
    // could land on the wrong day.
    EXPECT_EQ(DateTime::fromParts(1969, 12, 31, 23, 59, 59).toDisplay(), "31/12/1969 23:59:59");
}

// The text SQLite stores and the engine's date functions return.
TEST(DateTime, WritesIsoTextThatReadsBack) {
    const struct {
        DateTime d;
        const char* iso;
    } cases[] = {
        {DateTime::fromParts(2026, 1, 2), "2026-01-02 00:00:00"},
        {DateTime::fromParts(1969, 12, 31, 23, 59, 59), "1969-12-31 23:59:59"},
        {DateTime::fromParts(9, 10, 5, 7, 8, 9), "0009-10-05 07:08:09"},
        {DateTime::fromParts(9999, 12, 31, 12, 30), "9999-12-31 12:30:00"},
    };
    for (const auto& c : cases) {
        // Unlike the display text, ISO text writes midnight out and pads the year (9 becomes
        // 0009).
        EXPECT_EQ(c.d.toIso(), c.iso);
        DateTime back;
        ASSERT_TRUE(DateTime::parse(c.iso, back)) << c.iso;
        EXPECT_EQ(back, c.d) << c.iso;
    }
}

TEST(Variant, CopiesShareTextAndConvert) {
    const std::string longText(100, 'x');
    Variant a(longText), b = a, c("curto");
    EXPECT_EQ(b.textView().data(), a.textView().data());  // shared, not copied
    EXPECT_EQ(c.toString(), "curto");
    a = Variant(3);
    // Giving a a new value must leave the text it shared with b intact.
    EXPECT_EQ(b.toString(), longText);
    EXPECT_EQ(Variant("12").toInt(), 12);
    EXPECT_DOUBLE_EQ(Variant("1,5").toDouble(), 1.5);
    EXPECT_EQ(Variant(0.1).toString(), "0.1");
    EXPECT_EQ(Variant(2) , Variant(2.0));
    // An empty variant is distinct from zero, while 2 and 2.0 above compare equal across types.
    EXPECT_FALSE(Variant() == Variant(0));
    EXPECT_EQ(Variant(DateTime::fromParts(2026, 1, 2)).toString(), "02/01/2026");
    EXPECT_THROW(Variant("doze").toInt(), db::Error);
    // A decimal comma is accepted in text, a thousands dot is not.
    EXPECT_THROW(Variant("1.000,5").toDouble(), db::Error);
}

TEST(Format, NumbersUseTheUsersSeparators) {
    struct Case { double v; const char* fmt; const char* out; };
    const Case cases[] = {
        {1234567.891, "#,0.00", "1.234.567,89"},
        {0.9, "#,0.0000", "0,9000"},
        {-0.00001, "#,0.00", "0,00"},
        {-1234.5, "#,0.00", "-1.234,50"},
        {17.5, "0.00", "17,50"},
        {999.999, "#,0.00", "1.000,00"},
    };
    // Rounding comes before sign and grouping: -0.00001 becomes 0,00 without a minus, and 999.999
    // carries over to 1.000,00 and gains a separator.
    for (const auto& c : cases) EXPECT_EQ(db::formatNumber(c.v, c.fmt), c.out) << c.v << " " << c.fmt;
    EXPECT_EQ(db::formatValue(Variant(DateTime::fromParts(2026, 7, 4, 9, 5)), "dd/mm/yyyy hh:nn"), "04/07/2026 09:05");
}
