// Bounded formatters and the small C-text helpers.
#include "jx_core/string/jx_string_format.h"

#include "tests/support/string_test_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr char kCanary = '\x5A';
constexpr u32 kGuard = 32;

// A buffer of the given size with canary bytes behind it.
struct SGuardedBuffer
{
    explicit SGuardedBuffer(u32 size) : m_Size(size), m_Bytes(size + kGuard, kCanary) {}
    char* Data() { return &m_Bytes[0]; }
    bool GuardIntact() const
    {
        for (u32 i = m_Size; i < m_Size + kGuard; ++i)
        {
            if (m_Bytes[i] != kCanary)
            {
                return false;
            }
        }
        return true;
    }
    u32 m_Size;
    std::string m_Bytes;
};

std::string LongText(u32 n)
{
    std::string s;
    for (u32 i = 0; i < n; ++i)
    {
        s += char('a' + i % 26);
    }
    return s;
}

} // namespace

TEST(FormatFixedSize, EachFormatterTruncatesAtItsSizeAndTerminates)
{
    struct SCase
    {
        const char* m_Name;
        u32 (*m_Format)(char*, const char*, const char*);
        u32 m_Size;
    };
    static const SCase kCases[] = {
        {"KStrFormat64", [](char* b, const char* f, const char* a) { return KStrFormat64(b, f, a); }, 64},
        {"FormatString128", [](char* b, const char* f, const char* a) { return FormatString128(b, f, a); }, 128},
        {"KStrFormat256", [](char* b, const char* f, const char* a) { return KStrFormat256(b, f, a); }, 256},
        {"KStrFormat260", [](char* b, const char* f, const char* a) { return KStrFormat260(b, f, a); }, 260},
        {"FormatString", [](char* b, const char* f, const char* a) { return FormatString(b, f, a); }, 1024},
    };
    const std::string text = LongText(3000);
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Name);
        // Lengths around the limit: shorter, exactly fitting, one over, far over.
        for (u32 length : {0u, 1u, c.m_Size - 2, c.m_Size - 1, c.m_Size, c.m_Size + 1, 3000u})
        {
            SCOPED_TRACE(length);
            SGuardedBuffer buffer(c.m_Size);
            std::string arg = text.substr(0, length);
            u32 expected = length < c.m_Size - 1 ? length : c.m_Size - 1;
            EXPECT_EQ(c.m_Format(buffer.Data(), "%s", arg.c_str()), expected);
            EXPECT_EQ(std::string(buffer.Data()), arg.substr(0, expected));
            EXPECT_TRUE(buffer.GuardIntact());
        }
    }
}

TEST(FormatN, EveryBufferSizeTruncatesSilentlyAndTerminates)
{
    const std::string text = LongText(300);
    // Every size from 0 to past the text, for a plain text and a mixed format.
    for (u32 size = 0; size <= 310; ++size)
    {
        SCOPED_TRACE(size);
        SGuardedBuffer buffer(size);
        u32 n = KStrFormatN(buffer.Data(), size, "%s", text.c_str());
        EXPECT_TRUE(buffer.GuardIntact());
        if (size == 0)
        {
            EXPECT_EQ(n, 0u);
            continue;
        }
        u32 expected = size - 1 < text.size() ? size - 1 : u32(text.size());
        EXPECT_EQ(n, expected);
        EXPECT_EQ(buffer.Data()[expected], 0);
        EXPECT_EQ(std::string(buffer.Data()), text.substr(0, expected));

        SGuardedBuffer mixed(size);
        const std::string full = "id=-42 name=" + text.substr(0, 20) + " x=3.25";
        n = KStrFormatN(mixed.Data(), size, "id=%d name=%s x=%.2f", -42, text.substr(0, 20).c_str(), 3.25);
        expected = size - 1 < full.size() ? size - 1 : u32(full.size());
        EXPECT_EQ(n, expected);
        EXPECT_EQ(std::string(mixed.Data()), full.substr(0, expected));
        EXPECT_TRUE(mixed.GuardIntact());
    }
}

TEST(FormatN, SizeOneWritesOnlyTheTerminator)
{
    char buffer[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(KStrFormatN(buffer, 1, "%s", "hello"), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'y');
}

TEST(FormatN, AnEncodingErrorGivesAnEmptyText)
{
    // A wide character the C locale cannot convert makes vsnprintf fail: the
    // answer is an empty, terminated text rather than whatever was written.
    char buffer[16];
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(KStrFormatN(buffer, sizeof(buffer), "ab%lscd", L"\u00e9"), 0u);
    EXPECT_EQ(buffer[0], 0);
}

TEST(FormatN, NumbersUseAPointWhateverTheLocale)
{
    CCommaLocaleScope locale;
    if (!locale.Select())
    {
        GTEST_SKIP() << "no locale with a decimal comma is installed and none could be generated with localedef";
    }
    char check[32];
    snprintf(check, sizeof(check), "%.2f", 3.5);
    ASSERT_STREQ(check, "3,50") << "the selected locale " << locale.GetName() << " does not use a comma";

    char buffer[64];
    EXPECT_EQ(KStrFormat64(buffer, "%.2f|%g|%f", 3.5, 0.25, -1.5), 19u);
    EXPECT_STREQ(buffer, "3.50|0.25|-1.500000");
    // The thread's locale is back to the process locale afterwards.
    EXPECT_EQ(localeconv()->decimal_point[0], ',');

    EXPECT_DOUBLE_EQ(KStrToF64("2.75"), 2.75);
    EXPECT_DOUBLE_EQ(KStrToF64("  -1e3xyz"), -1000.0);
}

TEST(NumberParse, FollowsTheRuntimeRules)
{
    EXPECT_DOUBLE_EQ(KStrToF64("12.5abc"), 12.5);
    EXPECT_DOUBLE_EQ(KStrToF64("abc"), 0.0);
    EXPECT_DOUBLE_EQ(KStrToF64(nullptr), 0.0);
    EXPECT_EQ(KStrToS32(" -17x"), -17);
    EXPECT_EQ(KStrToS32("99999999999"), 2147483647);
    EXPECT_EQ(KStrToS32("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(KStrToS32(""), 0);
}

// The fast path for plain decimals and the C library's path give the same
// bits as strtod in the C locale (this program runs in it) for every form.
TEST(NumberParse, DoublesAreBitForBitThoseOfStrtod)
{
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "+0",
                                      "1",
                                      "-1",
                                      "+1.5",
                                      "  \t\n7.25",
                                      ".5",
                                      "-.5",
                                      "5.",
                                      "1e10",
                                      "1E-5",
                                      "1e",
                                      "1e+",
                                      "2.5e+3x",
                                      "0x1p4",
                                      "-0X10",
                                      "0x",
                                      "inf",
                                      "-Infinity",
                                      "nan",
                                      "+-1",
                                      "-+1",
                                      "--1",
                                      "+",
                                      "-",
                                      ".",
                                      "-.",
                                      "",
                                      " ",
                                      "1e400",
                                      "-1e400",
                                      "1e-400",
                                      "4.9e-324",
                                      "2.2250738585072011e-308",
                                      "1.7976931348623157e308",
                                      "123456789012345678901234567890",
                                      "0.1000000000000000055511151231257827",
                                      "9007199254740993",
                                      "00012.50",
                                      "1,5",
                                      "3.14159265358979323846264338327950288"};
    u32 seed = 7;
    char buffer[64];
    for (int i = 0; i < 2000; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        double v = double(seed >> 8) / double(1 + (seed & 0xFFF)) * ((seed & 1) ? 1.0 : -1e-3);
        snprintf(buffer, sizeof(buffer), i % 2 ? "%.17g" : "%.3f", v);
        texts.push_back(buffer);
    }
    for (const std::string& text : texts)
    {
        double expected = strtod(text.c_str(), nullptr);
        double got = KStrToF64(text.c_str());
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof(double)), 0) << '"' << text << "\" gives " << got;
    }
}

// Single precision read straight from the text equals strtod narrowed to
// float, bit for bit, including texts close to the midpoint between two
// floats (where the double's own rounding decides) and those the shortcut
// leaves to the full rules.
TEST(NumberParse, FloatsAreBitForBitThoseOfStrtodNarrowed)
{
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "-0.0",
                                      "+1.5",
                                      "  \t7.25",
                                      ".5",
                                      "-.5",
                                      "5.",
                                      "1e10",
                                      "1.5e",
                                      "0x1p4",
                                      "0x",
                                      "inf",
                                      "nan",
                                      "+-1",
                                      ".",
                                      "",
                                      "-",
                                      "1e-400",
                                      "1,5",
                                      "12.5abc",
                                      "1.2.3",
                                      "3.4e38",
                                      "3.5e38",
                                      "16777217",
                                      "16777219",
                                      "0.1",
                                      "0.30000001192092896",
                                      "1.00000005960464477539",
                                      "9007199254740993",
                                      "18446744073709551615",
                                      "0.0000000000000000000001",
                                      "0.00000000000000000000001",
                                      "1234567890123456789",
                                      "12345678901234567890"};
    u32 seed = 11;
    char buffer[64];
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        const u32 r = seed >> 4;
        if (i % 3 == 0)
        {
            // The midpoint between a float and the next, written to 8-13
            // significant digits: just above or below it.
            const float f = float(r) / float(1 + (seed & 0xFFFF));
            const double mid = (double(f) + double(std::nextafter(f, 1e30f))) / 2;
            snprintf(buffer, sizeof(buffer), "%.*g", 8 + int(seed % 6), mid);
        }
        else
        {
            snprintf(buffer, sizeof(buffer), "%.*f", int(seed % 9), double(r % 100000) / 7.0 * ((seed & 1) ? 1 : -1));
        }
        texts.push_back(buffer);
    }
    for (const std::string& text : texts)
    {
        const float expected = float(strtod(text.c_str(), nullptr));
        const float got = KStrToF32(text.c_str());
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof(float)), 0) << '"' << text << "\" gives " << got;
    }
    EXPECT_EQ(KStrToF32(nullptr), 0.0f);
}

// Digits are read several at a time: numbers starting and ending at every
// place around a 4 KB boundary read as they do anywhere else.
TEST(NumberParse, FloatsReadTheSameAroundAPageBoundary)
{
    std::vector<char> buffer(3 * 4096, 'x');
    const uptr base = reinterpret_cast<uptr>(buffer.data());
    const size_t boundary = size_t(((base + 4096) & ~uptr(4095)) - base) + 4096;
    const char* const numbers[] = {"7", "-12.5", "1234.5678", "98765432.125", "0.000123456789", "-.5"};
    for (const char* number : numbers)
    {
        const size_t length = std::strlen(number);
        for (size_t start = boundary - length - 10; start < boundary + 2; ++start)
        {
            std::memcpy(&buffer[start], number, length);
            buffer[start + length] = 0;
            EXPECT_EQ(KStrToF32(&buffer[start]), float(strtod(number, nullptr))) << number << " at " << start;
            std::memset(&buffer[start], 'x', length + 1);
        }
    }
}

// Short plain decimals (what data files hold) are read from one eight-byte
// read and divided once: every place of the '.', a number filling the read,
// signs, marks that end the number or hand it to the full rules, bytes that
// carry in the digit test, and quotients lying next to the midpoint between
// two floats, each followed by digits past its terminator that must not be
// read as part of it.
TEST(NumberParse, ShortDecimalsAreBitForBitThoseOfStrtodNarrowed)
{
    std::vector<std::string> texts = {
        "1234567",  "-1234567", "12345678", "-12345678", "123456.7", "-123456.7", "1234567.", "1234567.8", ".1234567",
        "-.123456", ".000001",  "0.000001", "9999999",   "999999.9", "0000000",   "-0000000", "0.",        "-0.",
        "5.",       "1.5e3",    "1.5E3",    "12e",       "1.x",      "0x1A",      "1.2.3",    "12,5",      "1\xFF",
        "1.5\xFA",  "12\xFA.5", "\xFA",     "-",         "-.",       ".",         "+12.5",    " 12.5",     "12.5 ",
        "1-2",      "7.5:",     "16777217", "1677721.7", "--1",      "-e5",       "-123456.", "-12345.6",  "-1234567.",
        "-0",       "3.4e38",   "1e-45",    "-1e-46"};
    u32 seed = 5;
    char buffer[32];
    for (int i = 0; i < 20000; ++i)
    {
        // A quotient of at most seven digits as near as its decimals allow to
        // the midpoint between a float and the next.
        seed = seed * 1103515245u + 12345u;
        const u32 decimals = 1 + (seed >> 8) % 6;
        const float f = float(double(seed >> 9) / double(1u << (seed % 23)));
        const double mid = (double(f) + double(std::nextafter(f, 1e30f))) / 2;
        const double scaled = std::nearbyint(mid * std::pow(10.0, decimals)) + double(s32(seed % 3) - 1);
        if (scaled < 0 || scaled >= 1e7)
            continue;
        snprintf(buffer, sizeof(buffer), "%s%.*f", seed & 1 ? "-" : "", int(decimals),
                 scaled / std::pow(10.0, decimals));
        texts.push_back(buffer);
    }
    for (const std::string& text : texts)
    {
        char placed[32];
        std::memset(placed, '7', sizeof(placed));
        std::memcpy(placed, text.c_str(), text.size() + 1);
        const float expected = float(strtod(text.c_str(), nullptr));
        const float got = KStrToF32(placed);
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof(float)), 0) << '"' << text << "\" gives " << got;
    }
}

// Every number of up to six digits with the point at every place (and
// none) reads as strtod narrowed reads it.
TEST(NumberParse, EveryShortDecimalIsBitForBitThatOfStrtodNarrowed)
{
    char text[16];
    for (u32 decimals = 0; decimals <= 6; ++decimals)
    {
        for (u32 value = 0; value < 1000000; ++value)
        {
            // The digits, zero-padded to one more than the decimals, with
            // the point before the last `decimals` of them.
            char digits[8];
            u32 count = 0;
            for (u32 v = value; v != 0 || count <= decimals; v /= 10)
                digits[count++] = char('0' + v % 10);
            u32 n = 0;
            for (u32 i = count; i-- > 0;)
            {
                text[n++] = digits[i];
                if (i == decimals && decimals != 0)
                    text[n++] = '.';
            }
            text[n] = 0;
            const float expected = float(strtod(text, nullptr));
            const float got = KStrToF32(text);
            ASSERT_EQ(std::memcmp(&expected, &got, sizeof(float)), 0) << '"' << text << "\" gives " << got;
        }
    }
}

TEST(StrReplaceNoCase, ReplacesEveryOccurrenceWithinTheDestination)
{
    struct SCase
    {
        const char* m_Source;
        const char* m_Pattern;
        const char* m_Replacement;
        u32 m_Size;
        const char* m_Expected;
    };
    static const SCase kCases[] = {
        {"Hello World", "o", "0", 64, "Hell0 W0rld"},
        {"ABCabcAbC", "bc", "-", 64, "A-a-A-"},
        {"data/TEXTURES/a.png", "textures", "tex", 64, "data/tex/a.png"},
        {"aaaa", "aa", "b", 64, "bb"},
        {"aaa", "aa", "X", 64, "Xa"},
        {"abc", "", "X", 64, "abc"},
        {"abc", nullptr, "X", 64, "abc"},
        {"abc", "b", "", 64, "ac"},
        {"abc", "b", nullptr, 64, "ac"},
        {"path", "path", "a/much/longer/path", 8, "a/much/"},
        {"xyz", "q", "r", 3, "xy"},
        {"xyz", "x", "r", 1, ""},
        {"", "x", "r", 8, ""},
        {"tail", "IL", "ll", 64, "tall"},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Source);
        SGuardedBuffer buffer(c.m_Size);
        u32 n = KStrReplaceNoCase(buffer.Data(), c.m_Size, c.m_Source, c.m_Pattern, c.m_Replacement);
        EXPECT_STREQ(buffer.Data(), c.m_Expected);
        EXPECT_EQ(n, strlen(c.m_Expected));
        EXPECT_TRUE(buffer.GuardIntact());
    }
    char untouched = 'q';
    EXPECT_EQ(KStrReplaceNoCase(&untouched, 0, "abc", "a", "b"), 0u);
    EXPECT_EQ(untouched, 'q');
}

TEST(StrEqualsNoCase, FoldsOnlyAsciiLettersAndNeedsTheSameLength)
{
    EXPECT_TRUE(KStrEqualsNoCase("XAudio2", "xaudio2"));
    EXPECT_TRUE(KStrEqualsNoCase("", ""));
    EXPECT_FALSE(KStrEqualsNoCase("xaudio", "xaudio2"));
    EXPECT_FALSE(KStrEqualsNoCase("xaudio2", "xaudio"));
    EXPECT_FALSE(KStrEqualsNoCase("[", "{")); // '[' + 32 is '{': only letters fold
    EXPECT_FALSE(KStrEqualsNoCase("\xC9", "\xE9"));
    EXPECT_TRUE(KStrEqualsNoCase(nullptr, nullptr));
    EXPECT_FALSE(KStrEqualsNoCase(nullptr, ""));
}

TEST(StrReplaceChar, ReplacesInPlace)
{
    char text[] = "a\\b\\c";
    KStrReplaceChar(text, '\\', '/');
    EXPECT_STREQ(text, "a/b/c");
    KStrReplaceChar(nullptr, 'a', 'b');
}
