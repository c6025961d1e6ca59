// The server's own SQLite functions: the text ones must give exactly what the SQLite expressions
// they replace give, the date styles their known answers.
#include "TSqlFunctions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

using namespace Kestova::CloudDb::Server;

namespace {

// Deleters for unique_ptr, so the connection is closed and the statement finalized on every way
// out, ASSERT failures included.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

class TextFunction : public ::testing::TestWithParam<const char*> {
protected:
    // Each test gets its own in-memory SQLite database with the server's functions registered on
    // it.
    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        m_db.reset(raw);
        registerTSqlFunctions(raw);
    }

    // "same" when both expressions give the same value of the same type for the input.
    std::string compare(const std::string& ours, const std::string& sqlite) {
        // The input expression is bound to x through a CTE. IS compares the two results, treating
        // two NULLs as equal. typeof must match as well, and quote gives both values as SQL
        // literals for the failure message.
        const std::string sql = "WITH v(x) AS (SELECT " + std::string(GetParam()) + ") SELECT (" +
                                ours + ") IS (" + sqlite + "), typeof(" + ours + "), typeof(" +
                                sqlite + "), quote(" + ours + "), quote(" + sqlite + ") FROM v";
        sqlite3_stmt* raw = nullptr;
        // Prepare and step errors are returned as text, so they show up as a mismatch against
        // "same" and not as a crash.
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            return std::string("prepare: ") + sqlite3_errmsg(m_db.get());
        }
        std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
        if (sqlite3_step(raw) != SQLITE_ROW) {
            return std::string("step: ") + sqlite3_errmsg(m_db.get());
        }
        auto text = [&](int c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            // sqlite3_column_text returns null for a NULL value, which is read as empty text here.
            return std::string(t != nullptr ? t : "");
        };
        if (sqlite3_column_int(raw, 0) == 1 && text(1) == text(2)) {
            return "same";
        }
        return text(3) + " (" + text(1) + ") against " + text(4) + " (" + text(2) + ")";
    }

    std::unique_ptr<sqlite3, DbCloser> m_db;
};

TEST_P(TextFunction, lenCountsAsLengthOfTheRightTrimmedText) {
    // Only blanks are trimmed, and SQLite's length counts characters in text, so tsql_len must
    // count characters of the right-trimmed text.
    EXPECT_EQ(compare("tsql_len(x)", "length(rtrim(x, ' '))"), "same") << GetParam();
}

TEST_P(TextFunction, concatJoinsAsTheNullSafeConcatenation) {
    // The same input is used several times in one call, and a NULL must read as empty text, as
    // ifnull does.
    EXPECT_EQ(
        compare("tsql_concat(x, ' (', x, ')')", "ifnull(x, '') || ' (' || ifnull(x, '') || ')'"),
        "same")
        << GetParam();
    EXPECT_EQ(compare("tsql_concat(x, x)", "ifnull(x, '') || ifnull(x, '')"), "same") << GetParam();
}

// The inputs cover trailing and only blanks, empty text, NULL, a tab that must stay, integers and
// reals, blobs, and text that is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Values, TextFunction,
    ::testing::Values("'abc  '", "'   '", "''", "NULL", "'perché  '", "'😀 x '",
                      "'a' || char(9)", // only blanks are trimmed
                      "' a'", "42", "-7.5", "2.0", "X'6162C3A920'", "X''",
                      "CAST(X'610062202020' AS TEXT)", // text with a NUL inside
                      "CAST(X'80C3A9' AS TEXT)",       // a stray continuation byte first
                      "CAST(X'C0808080' AS TEXT)",     // an overlong lead byte
                      "CAST(X'F09F20' AS TEXT)",       // a cut-off four-byte sequence
                      "CAST(X'E282' AS TEXT)"));

// NULL alone must give empty text of type TEXT, not NULL. Forty arguments, 0 to 39, must all
// appear joined in order.
TEST(TextFunctionCall, concatOfOnlyNullsIsEmptyTextAndManyArgumentsAreAllKept) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    registerTSqlFunctions(raw);
    std::string args;
    std::string expected;
    for (int k = 0; k < 40; ++k) {
        args += (k == 0 ? "" : ", ") + std::to_string(k);
        expected += std::to_string(k);
    }
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT tsql_concat(NULL, NULL), tsql_concat(" + args + ")";
    ASSERT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(s);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(s, 0), SQLITE_TEXT);
    EXPECT_EQ(sqlite3_column_bytes(s, 0), 0);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), expected);
}

struct DateCase {
    const char* value;
    int style;
    // The expected answer for the value in the given style, or nullptr when the style must be
    // refused.
    const char* expected; // nullptr: the style is refused
};

class DateStyle : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateStyle, writesTheStyleTheirServerWrites) {
    // formatDateStyle returns an optional: empty when the style is refused, otherwise the written
    // text.
    const auto result = formatDateStyle(GetParam().value, GetParam().style);
    if (GetParam().expected == nullptr) {
        EXPECT_FALSE(result.has_value());
    } else {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, GetParam().expected);
    }
}

// A help desk whose server speaks Italian reads Italian month names; the other styles are
// numbers only and stay as they are.
TEST(DateStyleInItalian, namesTheMonthsInItalian) {
    const auto italian = [](const char* value, int style) {
        // A refusal reads as "<rifiutato>", so it cannot match any expected date text.
        return formatDateStyle(value, style, DateLanguage::Italian).value_or("<rifiutato>");
    };
    EXPECT_EQ(italian("2026-12-18 00:30", 100), "dic 18 2026 12:30AM");
    EXPECT_EQ(italian("2027-01-05 09:05:00", 113), "05 gen 2027 09:05:00:000");
    EXPECT_EQ(italian("2026-06-07 14:05", 13), "07 giu 2026 14:05:00:000");
    EXPECT_EQ(italian("2026-03-07 14:05", 103), "07/03/2026");
    EXPECT_EQ(shortMonthName(8, DateLanguage::Italian), std::string("ago"));
}

// Styles 0 and 100 write the same form, and 13 and 113 do too. A fraction of .9999 gives :999 with
// the same second, not the next one. Texts that are not dates, such as month 13 or hour 24, come
// back unchanged. Style 999 is refused.
INSTANTIATE_TEST_SUITE_P(
    Styles, DateStyle,
    ::testing::Values(DateCase{"2026-03-07 14:05:09.5", 0, "Mar  7 2026  2:05PM"},
                      DateCase{"2026-12-18 00:30", 100, "Dec 18 2026 12:30AM"},
                      DateCase{"2026-12-18 12:00:00", 100, "Dec 18 2026 12:00PM"},
                      DateCase{"2026-03-07 14:05:09.5", 103, "07/03/2026"},
                      DateCase{"2026-03-07", 104, "07.03.2026"},
                      DateCase{"2026-03-07", 105, "07-03-2026"},
                      DateCase{"2026-03-07 14:05:09", 108, "14:05:09"},
                      DateCase{"2026-03-07", 112, "20260307"},
                      DateCase{"2026-03-07T14:05:09.5", 13, "07 Mar 2026 14:05:09:500"},
                      DateCase{"0999-11-30 23:59:59.9999", 113, "30 Nov 0999 23:59:59:999"},
                      DateCase{"2026-03-07 14:05:09.5", 20, "2026-03-07 14:05:09"},
                      DateCase{"2026-03-07 14:05", 120, "2026-03-07 14:05:00"},
                      DateCase{"2026-03-07 14:05:09.5", 21, "2026-03-07 14:05:09.500"},
                      DateCase{"2026-03-07 14:05:09.012", 121, "2026-03-07 14:05:09.012"},
                      DateCase{"2026-03-07 14:05:09.5", 126, "2026-03-07T14:05:09.500"},
                      DateCase{"2026-13-07", 113, "2026-13-07"}, // not a date: unchanged
                      DateCase{"2026-03-07 24:00", 113, "2026-03-07 24:00"},
                      DateCase{"2026-03-07", 999, nullptr}));

} // namespace
