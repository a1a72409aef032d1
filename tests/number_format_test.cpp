// Tests of the coordinate and colour fields, their lines and the index item.
#include "converter/number_format.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_layer/failure.h"
#include "tests/byte_values.h"
#include "tests/number_format_reference.h"

namespace {

struct FieldCase {
    const char* name;
    float value;
    const char* coordinate;
    const char* colour;
};

// Formats into two fresh strings, so each result must equal the whole expected field with nothing
// before it. The final check also fails if a failure is left pending from before, so each case
// proves the field raises none.
void expect_fields(const FieldCase& c) {
    SCOPED_TRACE(c.name);
    std::string coordinate;
    std::string colour;
    EXPECT_TRUE(format_coordinate_field(c.value, coordinate));
    EXPECT_TRUE(format_colour_field(c.value, colour));
    EXPECT_EQ(coordinate, c.coordinate);
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(pending_failure_code(), 0);
}

// From the table, a coordinate field is 13 characters, right-aligned, with 5 decimals, and a
// colour field is 5 characters with 3 decimals. A colour below 1 in magnitude drops its zero when
// negative, giving "-.500" in 5 characters. A field that would be longer gets a leading % and no
// padding. For example, colour 9.9996 rounds to 10.000, which is 6 characters, so it becomes
// "%10.000".
TEST(NumberField, ShowsTheExactValueRoundedHalfAwayFromZero) {
    const FieldCase cases[] = {
        {"0", 0.0f, "      0.00000", "0.000"},
        {"1", 1.0f, "      1.00000", "1.000"},
        {"-1", -1.0f, "     -1.00000", "%-1.000"},
        {"1.5", 1.5f, "      1.50000", "1.500"},
        {"-2.25", -2.25f, "     -2.25000", "%-2.250"},
        {"0.5", 0.5f, "      0.50000", "0.500"},
        {"-0.5", -0.5f, "     -0.50000", "-.500"},
        {"tie at five decimals", 0.015625f, "      0.01563", "0.016"},
        {"negative tie at five decimals", -0.015625f, "     -0.01563", "-.016"},
        {"tie at three decimals", 0.0625f, "      0.06250", "0.063"},
        {"tie with six integer digits", -123456.703125f, "-123456.70313", "%-123456.703"},
        {"just below the tie at 0.000005", 0.000005f, "      0.00000", "0.000"},
        {"0.000006", 0.000006f, "      0.00001", "0.000"},
        {"tiny negative keeps its minus", -0.000001f, "     -0.00000", "-.000"},
        {"0.0005 lies above its tie", 0.0005f, "      0.00050", "0.001"},
        {"0.1", 0.1f, "      0.10000", "0.100"},
        {"128/255", 128.0f / 255.0f, "      0.50196", "0.502"},
        {"0.9996 carries into the integer", 0.9996f, "      0.99960", "1.000"},
        {"9.9996 carries into the overflow form", 9.9996f, "      9.99960", "%10.000"},
        {"9.999996 carries and still fits", 9.999996f, "     10.00000", "%10.000"},
        {"123.456789", 123.456789f, "    123.45679", "%123.457"},
        {"-999999.875 fills every position", -999999.875f, "-999999.87500", "%-999999.875"},
        {"-1000000", -1000000.0f, "%-1000000.00000", "%-1000000.000"},
        {"1234567.5", 1234567.5f, "1234567.50000", "%1234567.500"},
        {"-1234567.5", -1234567.5f, "%-1234567.50000", "%-1234567.500"},
        {"9999999", 9999999.0f, "9999999.00000", "%9999999.000"},
        {"10000000", 10000000.0f, "%10000000.00000", "%10000000.000"},
        {"smallest positive", float_from_bits(0x00000001), "      0.00000", "0.000"},
    };
    // Each case runs under its own trace name, so a failure names the float that caused it.
    for (const FieldCase& c : cases)
        expect_fields(c);
}

// A fault in the half test or in the carry shows on the floats right beside a tie or a
// boundary.
TEST(NumberField, RoundsTiesAndTheirNeighboursByTheExactValue) {
    // Each float just below a tie must round down and each just above must round up. For example,
    // below 1/16 the colour is 0.062 and at 1/16 it is 0.063. Both neighbours still show 0.06250
    // as coordinates because they differ only past the fifth decimal.
    const FieldCase cases[] = {
        {"below the tie 1/64", std::nextafter(0.015625f, 0.0f), "      0.01562", "0.016"},
        {"above the tie 1/64", std::nextafter(0.015625f, 1.0f), "      0.01563", "0.016"},
        {"below the tie -1/64", std::nextafter(-0.015625f, 0.0f), "     -0.01562", "-.016"},
        {"above the tie -1/64", std::nextafter(-0.015625f, -1.0f), "     -0.01563", "-.016"},
        {"below the tie 1/16", std::nextafter(0.0625f, 0.0f), "      0.06250", "0.062"},
        {"above the tie 1/16", std::nextafter(0.0625f, 1.0f), "      0.06250", "0.063"},
        {"below the tie -1/16", std::nextafter(-0.0625f, 0.0f), "     -0.06250", "-.062"},
        {"tie 15/16", 0.9375f, "      0.93750", "0.938"},
        {"below the tie 15/16", std::nextafter(0.9375f, 0.0f), "      0.93750", "0.937"},
        {"negative tie 15/16", -0.9375f, "     -0.93750", "-.938"},
        {"above 0.000005", std::nextafter(0.000005f, 1.0f), "      0.00001", "0.000"},
        {"-0.000005", -0.000005f, "     -0.00000", "-.000"},
        {"below -0.000005", std::nextafter(-0.000005f, -1.0f), "     -0.00001", "-.000"},
        {"below 0.0005", std::nextafter(0.0005f, 0.0f), "      0.00050", "0.000"},
        {"largest below 1", std::nextafter(1.0f, 0.0f), "      1.00000", "1.000"},
        {"largest above -1", std::nextafter(-1.0f, 0.0f), "     -1.00000", "%-1.000"},
        {"below 9.9996", std::nextafter(9.9996f, 0.0f), "      9.99960", "%10.000"},
        {"9.9994 stays", 9.9994f, "      9.99940", "9.999"},
        {"-9.999996 carries", -9.999996f, "    -10.00000", "%-10.000"},
        {"999999.99 is the float 1000000", 999999.99f, "1000000.00000", "%1000000.000"},
        {"-9999999", -9999999.0f, "%-9999999.00000", "%-9999999.000"},
    };
    for (const FieldCase& c : cases)
        expect_fields(c);
}

// A negative zero shows no minus, but the smallest negative subnormal shows "-0.00000". So the
// minus follows a nonzero negative value, not the sign bit alone.
TEST(NumberField, ShowsSignedZerosAndSubnormalsAsZero) {
    const FieldCase cases[] = {
        {"negative zero shows no minus", float_from_bits(0x80000000), "      0.00000", "0.000"},
        {"smallest negative", float_from_bits(0x80000001), "     -0.00000", "-.000"},
        {"largest subnormal", float_from_bits(0x007FFFFF), "      0.00000", "0.000"},
        {"smallest normal", float_from_bits(0x00800000), "      0.00000", "0.000"},
        {"1e-12", 1e-12f, "      0.00000", "0.000"},
    };
    for (const FieldCase& c : cases)
        expect_fields(c);
}

// Whole floats past 2^64 need more than 64 bits for their digits, all of them exact.
TEST(NumberField, ShowsEveryDigitOfLargeMagnitudes) {
    // Every case here is too wide for its field, so all of them take the % form. The integer part
    // is printed digit for digit, not in exponent form.
    const FieldCase cases[] = {
        {"2^24", 16777216.0f, "%16777216.00000", "%16777216.000"},
        {"below 1e17", std::nextafter(1e17f, 0.0f), "%99999989840740352.00000",
         "%99999989840740352.000"},
        {"nearest 1e17", 1e17f, "%99999998430674944.00000", "%99999998430674944.000"},
        {"above 1e17", std::nextafter(1e17f, 2e17f), "%100000007020609536.00000",
         "%100000007020609536.000"},
        {"largest below 2^64", std::nextafter(0x1p64f, 0.0f), "%18446742974197923840.00000",
         "%18446742974197923840.000"},
        {"2^64", 0x1p64f, "%18446744073709551616.00000", "%18446744073709551616.000"},
        {"FLT_MAX", FLT_MAX, "%340282346638528859811704183484516925440.00000",
         "%340282346638528859811704183484516925440.000"},
        {"-FLT_MAX, the longest field", -FLT_MAX, "%-340282346638528859811704183484516925440.00000",
         "%-340282346638528859811704183484516925440.000"},
    };
    for (const FieldCase& c : cases)
        expect_fields(c);
    // -FLT_MAX needs %, the minus, 39 digits, the point and 5 decimals, which is 47 characters.
    // That is the longest any coordinate field can be.
    std::string longest;
    format_coordinate_field(-FLT_MAX, longest);
    EXPECT_EQ(longest.size(), 47u);
}

// The fields append without clearing and without a separator: "x =" + "     -2.25000" + "0.500".
TEST(NumberField, AppendsToTheTextGiven) {
    std::string text = "x =";
    EXPECT_TRUE(format_coordinate_field(-2.25f, text));
    EXPECT_TRUE(format_colour_field(0.5f, text));
    EXPECT_EQ(text, "x =     -2.250000.500");
}

// The field fails and leaves the reporting to its caller: no failure is raised.
TEST(NumberField, FailsForNaNAndInfinity) {
    // Cases are raw bit patterns, so NaNs with chosen signs and payloads can be built.
    struct Case {
        const char* name;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {"quiet NaN", 0x7FC00000},    {"signalling NaN", 0x7F800001},
        {"negative NaN", 0xFFC00000}, {"NaN with every fraction bit", 0x7FFFFFFF},
        {"infinity", 0x7F800000},     {"negative infinity", 0xFF800000},
    };
    // Cleared first, so the pending-failure check sees only what these calls raise.
    clear_failure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pre-filled with "before" to show that a failing field appends nothing at all.
        std::string coordinate = "before";
        EXPECT_FALSE(format_coordinate_field(float_from_bits(c.bits), coordinate));
        EXPECT_EQ(coordinate, "before");
        std::string colour = "before";
        EXPECT_FALSE(format_colour_field(float_from_bits(c.bits), colour));
        EXPECT_EQ(colour, "before");
        EXPECT_EQ(pending_failure_code(), 0);
    }
}

// Unlike a field, the line replaces what the string held. Overflow forms keep their own length, so
// the later fields shift right instead of being cut.
TEST(CoordinateLine, PutsOneBlankBetweenFieldsAndACommaAfterTheLast) {
    struct Case {
        const char* name;
        float x, y, z;
        const char* line;
    };
    const Case cases[] = {
        {"fields that fit", 1.5f, -2.25f, 0.0f, "      1.50000      -2.25000       0.00000,"},
        {"overflow forms", -1234567.5f, 12345678.0f, 0.1f,
         "%-1234567.50000 %12345678.00000       0.10000,"},
    };
    clear_failure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = "left from the line before";
        EXPECT_TRUE(format_coordinate_line(c.x, c.y, c.z, line));
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(pending_failure_code(), 0);
    }
}

// 128/255 rounds to 0.502, and 255/255 and 0/255 give 1.000 and 0.000.
TEST(ColourLine, PutsOneBlankBetweenFieldsAndACommaAfterTheLast) {
    std::string line = "left from the line before";
    clear_failure();
    EXPECT_TRUE(format_colour_line(128.0f / 255.0f, 255.0f / 255.0f, 0.0f / 255.0f, line));
    EXPECT_EQ(line, "0.502 1.000 0.000,");
    EXPECT_EQ(pending_failure_code(), 0);
}

// The line is cleared, then each field and its blank are appended in turn. At the first failing
// field it stops, keeping everything up to the blank after the last good field. So NaN in x leaves
// an empty string, and the later NaN after an infinity is never reached.
TEST(NumberLine, KeepsTheTextBuiltBeforeTheFailingField) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float x, y, z;
        const char* coordinate_line;
        const char* colour_line;
    };
    const Case cases[] = {
        {"NaN in x", nan, 1.0f, 0.0f, "", ""},
        {"NaN in y", 1.5f, nan, 0.0f, "      1.50000 ", "1.500 "},
        {"infinity in z", 1.5f, -2.25f, -infinity, "      1.50000      -2.25000 ",
         "1.500 %-2.250 "},
        {"the first failure stops the line", 0.5f, infinity, nan, "      0.50000 ", "0.500 "},
    };
    clear_failure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = "left from the line before";
        EXPECT_FALSE(format_coordinate_line(c.x, c.y, c.z, line));
        EXPECT_EQ(line, c.coordinate_line);
        line = "left from the line before";
        EXPECT_FALSE(format_colour_line(c.x, c.y, c.z, line));
        EXPECT_EQ(line, c.colour_line);
        EXPECT_EQ(pending_failure_code(), 0);
    }
}

// The item of index, written in its room of 12 characters.
std::string index_item(std::int32_t index) {
    // write_index_item fills the room backwards from its end and returns where the item starts.
    // The item is the span from there to the end of the room.
    char room[longest_index_item];
    char* first = write_index_item(index, room + sizeof room);
    return std::string(first, room + sizeof room);
}

// The item is a sign position (blank or '-'), the digits and one blank. INT32_MIN, whose magnitude
// does not fit in int32, must still give "-2147483648 ".
TEST(IndexItem, WritesSignPositionDigitsAndOneBlank) {
    struct Case {
        std::int32_t index;
        const char* item;
    };
    const Case cases[] = {
        {0, " 0 "},
        {7, " 7 "},
        {-1, "-1 "},
        {10, " 10 "},
        {99, " 99 "},
        {100, " 100 "},
        {1009, " 1009 "},
        {12345, " 12345 "},
        {1000000, " 1000000 "},
        {-100, "-100 "},
        {2147483647, " 2147483647 "},
        {-2147483647 - 1, "-2147483648 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(index_item(c.index), c.item);
    }
}

// The digits go two at a time, so a fault shows where a number gains a digit or a pair is
// "00" or "0x": every index up to 20,000 of either sign, and the neighbours of each power of ten.
TEST(IndexItem, MatchesTheReferenceAtEveryLength) {
    // Every index from -20,000 to 20,000 covers every length up to five digits and every pair of
    // digits.
    std::vector<std::int64_t> indices;
    for (std::int64_t i = -20000; i <= 20000; ++i)
        indices.push_back(i);
    // For each power of ten up to 1e9, the power itself, its neighbours and 2×power+7 (a middle
    // "0x" pair), with both signs. The range check keeps the narrowing cast exact.
    for (std::int64_t power = 10; power <= 1000000000; power *= 10)
        for (std::int64_t near : {power - 1, power, power + 1, 2 * power + 7})
            for (std::int64_t signed_near : {near, -near})
                if (signed_near >= INT32_MIN && signed_near <= INT32_MAX)
                    indices.push_back(signed_near);
    // Every mismatch is counted, but only the first ten are reported, to keep the output readable.
    int mismatch_count = 0;
    for (std::int64_t wide : indices) {
        const std::int32_t index = static_cast<std::int32_t>(wide);
        const std::string item = index_item(index);
        std::string want;
        append_reference_index_item(index, want);
        if (item != want && ++mismatch_count <= 10)
            ADD_FAILURE() << index << ": \"" << item << "\", want \"" << want << "\"";
    }
    EXPECT_EQ(mismatch_count, 0);
}

// Both fields against the slow exact reference on a few million floats spread over every
// exponent, with a denser sample of [0, 2) where coordinates and colours mostly lie.
TEST(NumberField, MatchesTheExactReferenceOnASample) {
    int mismatch_count = 0;
    auto check = [&](std::uint32_t bits) {
        const float value = float_from_bits(bits);
        // Non-finite values are skipped, because fields only fail on them.
        if (!std::isfinite(value))
            return;
        const std::string expansion = exact_expansion(value);
        std::string coordinate;
        std::string colour;
        format_coordinate_field(value, coordinate);
        format_colour_field(value, colour);
        // The reference takes the integer positions and decimals of each field: 7 and 5 for
        // coordinates, 1 and 3 for colours.
        const std::string want_coordinate = reference_field(value, expansion, 7, 5);
        const std::string want_colour = reference_field(value, expansion, 1, 3);
        if ((coordinate != want_coordinate || colour != want_colour) && ++mismatch_count <= 10) {
            ADD_FAILURE() << "bits 0x" << std::hex << bits << ": \"" << coordinate << "\" \""
                          << colour << "\", want \"" << want_coordinate << "\" \"" << want_colour
                          << "\"";
        }
    };
    // 1433 is prime, so the sample meets every low-bit pattern; 2^32 / 1433 is about 3 million.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 1433)
        check(static_cast<std::uint32_t>(bits));
    // 0x40000000 is the bits of 2.0f; 0x40000000 / 1021 is about 1 million.
    for (std::uint32_t bits = 0; bits < 0x40000000u; bits += 1021) {
        check(bits);
        // Setting the sign bit checks the negative twin of each sampled value below 2.
        check(bits | 0x80000000u);
    }
    EXPECT_EQ(mismatch_count, 0);
    // No failure state is checked in this sweep; clearing it leaves nothing pending for later
    // tests.
    clear_failure();
}

// The sweeps trust the shorter expansion to hold every digit of "%.160f"; a wrong count of
// decimals would round it.
TEST(NumberField, ReferenceExpansionIsExact) {
    // Steps through every finite non-negative bit pattern, 8191 apart. The float widens to double
    // exactly, and its decimal expansion ends within 149 places, so "%.160f" is exact.
    for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += 8191) {
        const float value = float_from_bits(static_cast<std::uint32_t>(bits));
        char full[256];
        std::snprintf(full, sizeof full, "%.160f", static_cast<double>(value));
        const std::string expansion = exact_expansion(value);
        SCOPED_TRACE(expansion);
        // The shorter expansion must be a prefix of the full one, and everything after it must be
        // zeros.
        ASSERT_EQ(std::string(full).compare(0, expansion.size(), expansion), 0);
        ASSERT_EQ(std::string(full).find_first_not_of('0', expansion.size()), std::string::npos);
    }
}

} // namespace
