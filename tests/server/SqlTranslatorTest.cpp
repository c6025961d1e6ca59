// The translator judged by what the engine computes from its output, and the interventions
// statement run as written against small fixtures of the help desk's tables. Run once on SQLite
// and once on PostgreSQL (HZ_TEST_BACKEND=postgres).
#include "SqlTranslator.h"
#include "Database.h"
#include "PostgresCluster.h"
#include "ServerError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Kestova::CloudDb::Server;
using ServerTest::onPostgres;
using ServerTest::PostgresCluster;

namespace {

// A database of the backend under test: SQLite in memory, or a new PostgreSQL database (shared
// by the tests that create no table).
Database testDatabase(bool fresh = false) {
    // On SQLite each call opens its own in-memory database, so `fresh` only matters on PostgreSQL.
    if (!onPostgres()) {
        return Database::openInMemory();
    }
    // The shared PostgreSQL database is created once, on the first call, through the
    // function-local static. Tests that create tables pass fresh = true so that their tables and
    // rows never meet another test's.
    static const std::string shared = PostgresCluster::instance().createDatabase();
    return Database::openPostgres(fresh ? PostgresCluster::instance().createDatabase() : shared);
}

// Fixture scripts are written for SQLite; PostgreSQL gets them translated as the server's
// --init-sql does.
void loadFixture(Database& db, const std::string& sql) {
    // Only on PostgreSQL does the script go through translateTSql, and only the translated text is
    // run; on SQLite the script runs exactly as written.
    db.executeScript(onPostgres() ? translateTSql(sql, SqlDialect::Postgres, true).text : sql);
}

// Reads a file of the source tree whole, as raw bytes, at a path relative to HZ_SOURCE_DIR. It
// throws runtime_error when the variable is unset or the file cannot be opened, so a test fails
// with that message instead of running on empty text.
std::string sourceFile(const std::string& relative) {
    const char* root = std::getenv("HZ_SOURCE_DIR");
    if (root == nullptr) {
        throw std::runtime_error("HZ_SOURCE_DIR is not set");
    }
    std::ifstream in(std::string(root) + "/" + relative, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + relative);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Renders one cell as text so that whole rows can be compared as strings. NULL becomes "<null>"
// and integers become decimal. Reals go through std::to_string with six decimals, so 0.5 becomes
// "0.500000". Any other type is returned as its bytes.
std::string cellText(const ResultSet& rs, std::size_t row, std::size_t column) {
    switch (rs.type(row, column)) {
    case ResultSet::CellType::Null:
        return "<null>";
    case ResultSet::CellType::Integer:
        return std::to_string(rs.integer(row, column));
    case ResultSet::CellType::Real:
        return std::to_string(rs.real(row, column));
    default:
        return std::string(rs.bytes(row, column));
    }
}

// sqliteOnly marks a case whose expected answer holds only on SQLite; it is skipped on PostgreSQL.
struct ExpressionCase {
    const char* expression;
    const char* expected;
    bool sqliteOnly = false;
};

class TranslatedExpression : public ::testing::TestWithParam<ExpressionCase> {};

// Each expression is the only column of a bare SELECT with no FROM, so the answer must be exactly
// one row, and only its first cell is compared.
TEST_P(TranslatedExpression, givesWhatTheirServerWouldGive) {
    if (GetParam().sqliteOnly && onPostgres()) {
        GTEST_SKIP() << "SQLite's own leniency";
    }
    Database db = testDatabase();
    const ResultSet rs = db.query(std::string("SELECT ") + GetParam().expression);
    ASSERT_EQ(rs.rowCount(), 1u);
    EXPECT_EQ(cellText(rs, 0, 0), GetParam().expected) << GetParam().expression;
}

// The expected texts follow the other server's rules. CONVERT to VARCHAR without a length cuts at
// 30 characters. Style 113 writes milliseconds in three digits, so .25 becomes :250. DATEADD by
// months clamps the day to the end of the target month, so 31 Jan plus one month gives 28 Feb
// 2026, and 29 Feb 2028 plus a year gives 28 Feb 2029.
INSTANTIATE_TEST_SUITE_P(
    Constructs, TranslatedExpression,
    ::testing::Values(
        ExpressionCase{"LEN('abc  ')", "3"},  // trailing blanks do not count
        ExpressionCase{"LEN('perché')", "6"}, // characters, not bytes
        ExpressionCase{"LEN(NULL)", "<null>"}, ExpressionCase{"LEFT('abcdef', 3)", "abc"},
        ExpressionCase{"SUBSTRING('abcdef', 2, 3)", "bcd"},
        ExpressionCase{"SUBSTRING('C00001042.03', 2, 8)", "00001042"},
        ExpressionCase{"CONCAT('a', NULL, 'b', 7)", "ab7"}, // null reads as empty
        ExpressionCase{"CONCAT(LEFT('Sostituzione', 4), ' ...')", "Sost ..."},
        ExpressionCase{"CONVERT(VARCHAR(5), 'abcdefgh')", "abcde"},
        ExpressionCase{"CONVERT(VARCHAR(3), 12345)", "123"},
        ExpressionCase{"CONVERT(VARCHAR, 'abcdefghijklmnopqrstuvwxyz0123456789')",
                       "abcdefghijklmnopqrstuvwxyz0123"}, // no length: 30
        ExpressionCase{"CONVERT(VARCHAR(MAX), 'abc')", "abc"},
        ExpressionCase{"CONVERT(VARCHAR(256), NULL)", "<null>"},
        ExpressionCase{"CONVERT(VARCHAR, '2026-12-18 14:30:05.25', 113)",
                       "18 Dec 2026 14:30:05:250"},
        ExpressionCase{"LEFT(CONVERT(VARCHAR, '2027-01-05 09:05:00', 113), 17)",
                       "05 Jan 2027 09:05"},
        ExpressionCase{"CONVERT(VARCHAR(10), '2026-03-07', 103)", "07/03/2026"},
        ExpressionCase{"CONVERT(VARCHAR, 'non una data', 113)", "non una data", true},
        ExpressionCase{"CONVERT(VARCHAR, '2026-12-18 14:30:05', 120)", "2026-12-18 14:30:05"},
        ExpressionCase{"CONVERT(VARCHAR, '2026-12-08 14:30:05', 100)", "Dec  8 2026  2:30PM"},
        ExpressionCase{"CONVERT(VARCHAR(8), '2026-12-18 14:30:05', 112)", "20261218"},
        ExpressionCase{"DATEADD(day, 30, '2026-12-18 14:30:05')", "2027-01-17 14:30:05"},
        ExpressionCase{"DATEADD(dd, -1, '2026-03-01')", "2026-02-28 00:00:00"},
        ExpressionCase{"DATEADD(hour, 10, '2026-12-31 20:00:00')", "2027-01-01 06:00:00"},
        ExpressionCase{"DATEADD(week, 2, '2026-12-18')", "2027-01-01 00:00:00"},
        ExpressionCase{"DATEADD(quarter, 1, '2026-01-15')", "2026-04-15 00:00:00"},
        ExpressionCase{"DATEADD(year, 1, '2026-06-30 08:00:00')", "2027-06-30 08:00:00"},
        // the day stays within the target month
        ExpressionCase{"DATEADD(month, 1, '2026-01-31 10:15:20')", "2026-02-28 10:15:20"},
        ExpressionCase{"DATEADD(mm, -1, '2026-03-31')", "2026-02-28 00:00:00"},
        ExpressionCase{"DATEADD(month, 13, '2026-01-30')", "2027-02-28 00:00:00"},
        ExpressionCase{"DATEADD(quarter, 1, '2026-11-30')", "2027-02-28 00:00:00"},
        ExpressionCase{"DATEADD(year, 1, '2028-02-29')", "2029-02-28 00:00:00"},
        ExpressionCase{"DATEADD(month, -2, '2026-05-15 23:59:59')", "2026-03-15 23:59:59"},
        ExpressionCase{"CONVERT(INT, '42') + 1", "43"},
        ExpressionCase{"CAST('12' AS INT) + 1", "13"},
        ExpressionCase{"CAST('abcdef' AS NVARCHAR(2))", "ab"},
        ExpressionCase{"REPLACE('uno' + CHAR(13) + CHAR(10) + 'due', CHAR(13)+CHAR(10), ' - ')",
                       "uno - due"},
        ExpressionCase{"'x' + 'y' + 'z'", "xyz"},
        ExpressionCase{"'n. ' + CONVERT(VARCHAR, 5)", "n. 5"},
        ExpressionCase{"1 + 2", "3"}, // numbers still add
        ExpressionCase{"N'caffè'", "caffè"}, ExpressionCase{"ISNULL(NULL, 'vuoto')", "vuoto"},
        ExpressionCase{"'l''arte' -- commento\n", "l'arte"},
        ExpressionCase{"/* commento */ len ('ab')", "2"}));

// name becomes the test's name through the lambda at the end of the instantiation, so each name
// must be unique and valid as a gtest name.
struct StatementCase {
    const char* name;
    const char* sql;
    const char* expected; // the first column of every row, joined by blanks
};

class TranslatedStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(TranslatedStatement, givesTheRowsTheirServerWouldGive) {
    // A fresh database is needed because every case creates table t; on PostgreSQL the shared
    // database would already hold t after the first case.
    Database db = testDatabase(true);
    loadFixture(db, "CREATE TABLE t (k INTEGER, v VARCHAR(10));"
                    "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e');");
    const ResultSet rs = db.query(GetParam().sql);
    std::string rows;
    // Rows are joined by single blanks, so TOP 2 ordered by k descending reads "5 4".
    for (std::size_t r = 0; r < rs.rowCount(); ++r) {
        rows += (r > 0 ? " " : "") + cellText(rs, r, 0);
    }
    EXPECT_EQ(rows, GetParam().expected) << GetParam().sql;
}

// offsetFetch skips k = 1 and keeps the next two rows, giving "2 3". topInParentheses takes its
// count from the expression 1 + 1. topInSubquery keeps 5 and 4 inside the subquery, and the outer
// ORDER BY lists them as "4 5".
INSTANTIATE_TEST_SUITE_P(
    Clauses, TranslatedStatement,
    ::testing::Values(
        StatementCase{"top", "SELECT TOP 2 k FROM t ORDER BY k DESC", "5 4"},
        StatementCase{"topInParentheses", "SELECT TOP (1 + 1) k FROM t ORDER BY k;", "1 2"},
        StatementCase{"topDistinct", "SELECT DISTINCT TOP 1 v FROM t ORDER BY v", "a"},
        StatementCase{"topInSubquery",
                      "SELECT k FROM t WHERE k IN (SELECT TOP 2 k FROM t ORDER BY k DESC) "
                      "ORDER BY k",
                      "4 5"},
        StatementCase{"noLockDropped",
                      "SELECT a.k FROM t a WITH (NOLOCK) JOIN t b WITH (NOLOCK, READUNCOMMITTED)"
                      " ON b.k = a.k WHERE a.k < 3 ORDER BY a.k",
                      "1 2"},
        StatementCase{"offsetFetch",
                      "SELECT k FROM t ORDER BY k OFFSET 1 ROWS FETCH NEXT 2 ROWS ONLY", "2 3"},
        StatementCase{"offsetOnly", "SELECT k FROM t ORDER BY k OFFSET 3 ROWS", "4 5"},
        StatementCase{"fetchFirstRow",
                      "SELECT k FROM t ORDER BY k DESC OFFSET 0 ROW FETCH FIRST 1 ROW ONLY", "5"},
        StatementCase{"cteIsNotAHint",
                      "WITH x AS (SELECT k FROM t WHERE k > 3) SELECT TOP 1 k FROM x ORDER BY k",
                      "4"}),
    [](const auto& info) { return info.param.name; });

// A server set to Italian names the months of the date styles in Italian, on either engine.
TEST(SqlTranslator, dateStylesNameTheMonthsInTheServersLanguage) {
    // Guard that restores English when the test ends, also when an ASSERT returns early, so cases
    // above that expect English month names are not affected. Copying is deleted so the restore
    // happens once.
    struct Italian {
        Italian() { setDateLanguage(DateLanguage::Italian); }
        ~Italian() { setDateLanguage(DateLanguage::English); }
        Italian(const Italian&) = delete;
        Italian& operator=(const Italian&) = delete;
    } italian;
    Database db = testDatabase();
    const ResultSet rs = db.query("SELECT CONVERT(VARCHAR, '2026-12-18 14:30:05.25', 113) AS a, "
                                  "CONVERT(VARCHAR, '2026-08-08 09:05:00', 100) AS b, "
                                  "CONVERT(VARCHAR(10), '2026-03-07', 103) AS c");
    ASSERT_EQ(rs.rowCount(), 1u);
    // Style 113 and style 100 name the month ("dic", "ago"), while style 103 is numbers only and
    // reads the same as in English.
    EXPECT_EQ(cellText(rs, 0, 0), "18 dic 2026 14:30:05:250");
    EXPECT_EQ(cellText(rs, 0, 1), "ago  8 2026  9:05AM");
    EXPECT_EQ(cellText(rs, 0, 2), "07/03/2026");
}

// Both engines give tied rows in the order of their columns, so their answers are the same bytes.
TEST(SqlTranslator, rowsTiedByTheOrderComeInTheOrderOfTheirColumns) {
    Database db = testDatabase(true);
    // The rows tie on k: three rows have k = 1 (b, c, a) and two have k = 2 (z, y), so the order
    // within each tie depends only on how ties are broken.
    loadFixture(db, "CREATE TABLE t (k INTEGER, v VARCHAR(10));"
                    "INSERT INTO t VALUES (1, 'b'), (2, 'z'), (1, 'c'), (1, 'a'), (2, 'y');");
    auto firstColumn = [](const ResultSet& rs) {
        std::string out;
        for (std::size_t r = 0; r < rs.rowCount(); ++r) {
            out += cellText(rs, r, 0);
        }
        return out;
    };
    // A key that is not a column of the answer is carried for the server and not shown.
    const ResultSet byExpression = db.query("SELECT v FROM t ORDER BY k * 10 DESC");
    EXPECT_EQ(byExpression.columns().size(), 1u);
    EXPECT_EQ(firstColumn(byExpression), "yzabc");
    // ORDER BY k with v aliased: ties follow the columns in order, v then k, giving "abc" then
    // "yz".
    EXPECT_EQ(firstColumn(db.query("SELECT v AS nome, k FROM t ORDER BY k")), "abcyz");
    // ORDER BY 2 refers to the second column, k, by position.
    EXPECT_EQ(firstColumn(db.query("SELECT v, k FROM t ORDER BY 2 DESC")), "yzabc");
    // Which tied rows TOP keeps is the engine's choice (theirs too); those kept are ordered.
    const std::string top = firstColumn(db.query("SELECT TOP 2 v FROM t ORDER BY k"));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_LT(top[0], top[1]);
    EXPECT_NE(std::string("abc").find(top[1]), std::string::npos);
}

// A statement ordered by numbers alone may be ordered by the server instead of the engine (TOP
// keeps it with the engine): both orders must agree, nulls and NaN included.
TEST(SqlTranslator, rowsOrderedByNumbersComeInTheEnginesOrder) {
    Database db = testDatabase(true);
    // The fixture holds NULLs in both columns, rows that tie on a, equal pairs of (a, b), and a
    // value above the 32-bit range (9000000000), so every ordering meets each of these cases.
    loadFixture(db, "CREATE TABLE t (a BIGINT, b REAL, v VARCHAR(10));"
                    "INSERT INTO t VALUES (2, 0.5, 'p'), (NULL, 1.5, 'q'), (-7, NULL, 'r'),"
                    " (2, -3.25, 's'), (NULL, NULL, 't'), (9000000000, 0.5, 'u'), (-7, 2, 'v'),"
                    " (2, 0.5, 'a');");
    // The rows holding NaN are added on PostgreSQL only.
    if (onPostgres()) {
        db.executeScript("INSERT INTO t VALUES (3, 'NaN', 'w'), (NULL, 'NaN', 'x')");
    }
    // Writes every cell of every row, with commas between cells and a semicolon after each row, so
    // any difference in order or value changes the text.
    auto rowsText = [](const ResultSet& rs) {
        std::string out;
        for (std::size_t r = 0; r < rs.rowCount(); ++r) {
            for (std::size_t c = 0; c < rs.columns().size(); ++c) {
                out += cellText(rs, r, c) + (c + 1 < rs.columns().size() ? "," : ";");
            }
        }
        return out;
    };
    // Each order is run twice: as written, and with TOP 100, which keeps the ordering with the
    // engine. 100 is more than the table's 8 or 10 rows, so TOP drops nothing and both answers
    // must be identical. The plain answer must also still have three columns, so no key carried
    // for ordering leaks into it.
    for (const std::string order :
         {"a", "a DESC", "b DESC, a", "a DESC, b ASC", "2, 1 DESC", "a * 2 DESC", "b + a"}) {
        const std::string columns = " a, b, v FROM t ORDER BY " + order;
        const ResultSet mine = db.query("SELECT" + columns);
        const ResultSet engines = db.query("SELECT TOP 100" + columns);
        EXPECT_EQ(mine.columns().size(), 3u) << order;
        EXPECT_EQ(rowsText(mine), rowsText(engines)) << order;
    }
}

TEST(SqlTranslator, bracketedAndQuotedNamesBecomeColumnNames) {
    Database db = testDatabase();
    // Inside brackets a closing bracket is written doubled, so [Numero [interno]]] names the
    // column "Numero [interno]". Inside double quotes the backquote and parentheses are kept as
    // they are.
    const ResultSet rs =
        db.query("SELECT 1 AS [Numero [interno]]], 2 AS \"Prossima Attivita` (Tecnico)\"");
    ASSERT_EQ(rs.columns().size(), 2u);
    EXPECT_EQ(rs.columns()[0].name, "Numero [interno]");
    EXPECT_EQ(rs.columns()[1].name, "Prossima Attivita` (Tecnico)");
}

TEST(SqlTranslator, namedParametersAreBoundWithoutRegardToCaseAndUnusedOnesIgnored) {
    Database db = testDatabase();
    // A BoundValue holding the integer 41 and another holding the text "città".
    BoundValue number{BoundValue::Kind::Integer, 41, 0, {}};
    BoundValue text{BoundValue::Kind::Text, 0, 0, "città"};
    // The bound names are lowercase, yet :ID and @Nome match "id" and "nome", and both ":" and "@"
    // prefixes are read. "non_usato" appears nowhere in the statement and causes no error. 41 + 1
    // gives 42.
    const ResultSet rs = db.query("SELECT :id + 1, CONCAT(@Nome, '!'), :ID",
                                  {{"id", number}, {"nome", text}, {"non_usato", text}});
    ASSERT_EQ(rs.rowCount(), 1u);
    EXPECT_EQ(cellText(rs, 0, 0), "42");
    EXPECT_EQ(cellText(rs, 0, 1), "città!");
    EXPECT_EQ(cellText(rs, 0, 2), "41");
}

TEST(SqlTranslator, whenAParameterIsMissing_itIsAnErrorNotNull) {
    Database db = testDatabase();
    BoundValue number{BoundValue::Kind::Integer, 41, 0, {}};
    try {
        // Only id is bound, so :assente must make the query throw instead of reading as NULL; if
        // the query succeeds, the FAIL line ends the test as failed.
        db.query("SELECT :id, :assente", {{"id", number}});
        FAIL() << "a missing parameter was taken as NULL";
    } catch (const ServerError& e) {
        // The whole message is compared, and it names the missing parameter.
        EXPECT_STREQ(e.what(),
                     "Il parametro assente è usato dall'istruzione ma il comando non lo contiene.");
    }
}

// messagePart only needs to appear somewhere in the error text. postgresPart replaces it on
// PostgreSQL when set.
struct ErrorCase {
    const char* sql;
    const char* messagePart;
    const char* postgresPart = nullptr; // when PostgreSQL words it otherwise
};

class RefusedStatement : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RefusedStatement, givesAClearItalianMessage) {
    Database db = testDatabase();
    const char* part = onPostgres() && GetParam().postgresPart != nullptr ? GetParam().postgresPart
                                                                          : GetParam().messagePart;
    try {
        db.query(GetParam().sql);
        FAIL() << "accepted: " << GetParam().sql;
    } catch (const ServerError& e) {
        // A find within the message rather than equality, so extra context around the key words
        // does not break the case.
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

// Each case is refused with its own message. This covers an unclosed string, unbalanced
// parentheses on either side, a wrong argument count, an unsupported type, date style or date
// part, TOP with PERCENT or in a UNION, and FETCH NEXT without ONLY. On PostgreSQL the FETCH case
// only needs to contain "Errore SQL". Two statements and a blank command are refused too.
INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedStatement,
    ::testing::Values(ErrorCase{"SELECT 'abc", "stringa non chiusa"},
                      ErrorCase{"SELECT (1", "parentesi non bilanciate"},
                      ErrorCase{"SELECT 1)", "parentesi non bilanciate"},
                      ErrorCase{"SELECT LEFT('a')", "LEFT richiede 2 argomenti"},
                      ErrorCase{"SELECT CONVERT(XML, 'a')", "tipo XML non supportato"},
                      ErrorCase{"SELECT CONVERT(VARCHAR, '2026-01-01', 999)",
                                "Stile di data 999 non supportato"},
                      ErrorCase{"SELECT * FROM tabella_assente", "Errore SQL: no such table",
                                "Errore SQL: relation \"tabella_assente\" does not exist"},
                      ErrorCase{"SELECT TOP 10 PERCENT 1", "PERCENT o WITH TIES non supportato"},
                      ErrorCase{"SELECT TOP 1 1 UNION SELECT 2", "TOP in una UNION"},
                      ErrorCase{"SELECT DATEADD(fortnight, 1, '2026-01-01')",
                                "parte di data \"FORTNIGHT\" non supportata"},
                      ErrorCase{"SELECT 1 OFFSET 0 ROWS FETCH NEXT 1 ROWS",
                                "FETCH NEXT n ROWS ONLY", "Errore SQL"},
                      ErrorCase{"SELECT 1; DELETE FROM x", "una sola istruzione"},
                      ErrorCase{"   ", "non contiene alcuna istruzione"}));

// The help desk's tables with a handful of rows for one customer, account 00000042.
class InterventionsStatement : public ::testing::Test {
protected:
    // The schema is loaded before the rows, both through loadFixture so that PostgreSQL gets
    // translated scripts. The rows are chosen so that only 101, 105 and 110 qualify. 120 and 125
    // have statuses 7 and 10, 130 is another customer's, and 135 is on account 00000043, whose
    // idstato is 10. Intervention 101 has an activity with stato 1 at 12-10, before its stato 2
    // ones at 12-18 and 12-19.
    void SetUp() override {
        loadFixture(m_db, sourceFile("server/demo/schema.sql"));
        loadFixture(m_db, R"(
            INSERT INTO GATStati VALUES (1, 'Aperta', 1, 0, 1), (2, 'In attesa di ricambi dal fornitore', 1, 1, 2),
                (7, 'Chiusa', 0, 1, 7), (10, 'Bozza', 1, -1, 0);
            INSERT INTO GATTecnici (idtecnico, dstecnico) VALUES (1, 'Marco Bianchi'),
                (2, 'Maria Vittoria Santangelo'), (3, 'Luca Colombo');
            INSERT INTO Clienti (idconto, ragionesociale, partitaiva, idstato) VALUES
                ('00000042', 'Officine Prova S.r.l.', '01234567890', 1),
                ('00000043', 'Officine Prova (conto chiuso)', '01234567890', 10),
                ('00000099', 'Altro cliente', '99999999999', 1);
            INSERT INTO GATInterventi (id, title, description, status, sr_cust_tecnico, request_user_qn7,
                                       sr_cust_datiprogetto, sr_cust_commissione, created_at) VALUES
                (101, 'Stampante non stampa', 'La stampante segnala carta inceppata.', 1, 1, 'C00000042.01',
                 'Progetto: Rete' || char(13) || char(10) || 'Sede: Vimercate', 'COM-1', '2026-12-01'),
                (105, 'Migrazione delle cartelle condivise sul nuovo NAS à', 'Spostare le cartelle.', 2, 2,
                 'C00000042.02', NULL, NULL, '2026-12-02'),
                (110, 'Verifica periodica dei gruppi di continuità sede A', 'Controllo.', 1, 3, 'C00000042',
                 NULL, 'COM-3', '2026-12-03'),
                (120, 'Chiusa da tempo', '', 7, 1, 'C00000042.01', NULL, NULL, '2026-11-01'),
                (125, 'Bozza interna', '', 10, 1, 'C00000042.01', NULL, NULL, '2026-11-02'),
                (130, 'Di un altro cliente', '', 1, 1, 'C00000099.01', NULL, NULL, '2026-11-03'),
                (135, 'Sul conto chiuso', '', 1, 1, 'C00000043.01', NULL, NULL, '2026-11-04');
            INSERT INTO GATattivita (id, service_req_id_qn7, idtecnico, stato, from_time) VALUES
                (1, 101, 3, 1, '2026-12-10 08:00:00'),
                (2, 101, 1, 2, '2026-12-18 14:30:00'),
                (3, 101, 3, 2, '2026-12-19 09:00:00'),
                (4, 110, 2, 2, '2027-01-05 09:05:00'),
                (5, 130, 1, 2, '2026-12-18 10:00:00');
        )");
    }

    // Replaces the first "@pivacli@" (9 characters) with the given SQL literal, so callers include
    // the quotes. If the placeholder is missing, find returns npos and std::string::replace throws
    // out_of_range.
    ResultSet run(const std::string& vatLiteral) {
        std::string sql = sourceFile("tests/server/data/interventi.sql");
        sql.replace(sql.find("@pivacli@"), 9, vatLiteral);
        return m_db.query(sql);
    }

    // Finds a column by exact name and throws when it is absent, so a renamed column fails the
    // test with its name.
    static std::size_t column(const ResultSet& rs, const std::string& name) {
        for (std::size_t c = 0; c < rs.columns().size(); ++c) {
            if (rs.columns()[c].name == name) {
                return c;
            }
        }
        throw std::runtime_error("no column " + name);
    }

    // First column of every row as text, which in the interventions statement is the
    // intervention's id.
    std::vector<std::string> ids(const ResultSet& rs) {
        std::vector<std::string> out;
        for (std::size_t r = 0; r < rs.rowCount(); ++r) {
            out.push_back(cellText(rs, r, 0));
        }
        return out;
    }

    // gtest builds a new fixture object for every test, so each test gets its own fresh database.
    Database m_db = testDatabase(true);
};

TEST_F(InterventionsStatement, listsTheCustomersActiveInterventionsNewestFirst) {
    const ResultSet rs = run("'01234567890'");
    // The shortened display columns come first, followed by the raw columns they are built from.
    const std::vector<std::string> names = {"ID Intervento",
                                            "Titolo",
                                            "Assegnato a",
                                            "Stato",
                                            "Prossima Attivita` (Tecnico)",
                                            "Dati Progetto",
                                            "id",
                                            "title",
                                            "description",
                                            "sr_cust_datiprogetto",
                                            "sr_cust_commissione",
                                            "dstecnico",
                                            "dsstato"};
    ASSERT_EQ(rs.columns().size(), names.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
        EXPECT_EQ(rs.columns()[c].name, names[c]);
    }
    // Not 120 (closed state), 125 (hidden state), 130 (other VAT), 135 (closed account).
    EXPECT_EQ(ids(rs), (std::vector<std::string>{"110", "105", "101"}));
}

// Rows come newest first: row 0 is 110, row 1 is 105, row 2 is 101.
TEST_F(InterventionsStatement, shortensLongTextsAndFormatsTheNextActivity) {
    const ResultSet rs = run("'01234567890'");
    ASSERT_EQ(rs.rowCount(), 3u);
    const auto titolo = column(rs, "Titolo");
    const auto tecnico = column(rs, "Assegnato a");
    const auto stato = column(rs, "Stato");
    const auto prossima = column(rs, "Prossima Attivita` (Tecnico)");
    const auto progetto = column(rs, "Dati Progetto");
    // 110: exactly 50 characters, shown whole; 105: 51 characters (one accented), cut after
    // the blank that is its 46th character.
    EXPECT_EQ(cellText(rs, 0, titolo), "Verifica periodica dei gruppi di continuità sede A");
    // Titles longer than 50 characters keep their first 46, here ending in a blank, then " ...",
    // which gives the double blank. The title column keeps the full text.
    EXPECT_EQ(cellText(rs, 1, titolo), "Migrazione delle cartelle condivise sul nuovo  ...");
    EXPECT_EQ(cellText(rs, 1, column(rs, "title")),
              "Migrazione delle cartelle condivise sul nuovo NAS à");
    // Technician and state are cut to 16 characters plus " ...". Example: "Maria Vittoria
    // Santangelo" becomes "Maria Vittoria S ...".
    EXPECT_EQ(cellText(rs, 1, tecnico), "Maria Vittoria S ...");
    EXPECT_EQ(cellText(rs, 1, stato), "In attesa di ric ...");
    // The earliest planned activity; a done one before it does not count.
    EXPECT_EQ(cellText(rs, 2, prossima), "18 Dec 2026 14:30 (Marco Bianchi)");
    EXPECT_EQ(cellText(rs, 0, prossima), "05 Jan 2027 09:05 (Maria Vittor ...");
    EXPECT_EQ(cellText(rs, 1, prossima), "<null>");
    // The CR LF between the project lines is shown as " - ", while sr_cust_datiprogetto keeps the
    // raw "\r\n".
    EXPECT_EQ(cellText(rs, 2, progetto), "Progetto: Rete - Sede: Vimercate");
    EXPECT_EQ(cellText(rs, 2, column(rs, "sr_cust_datiprogetto")),
              "Progetto: Rete\r\nSede: Vimercate");
}

TEST_F(InterventionsStatement, listsAnInterventionOncePerActivityAtTheSameEarliestTime) {
    // Activity 6 gives 101 a second planned activity at the same earliest time as activity 2, with
    // a different technician.
    loadFixture(m_db,
                "INSERT INTO GATattivita (id, service_req_id_qn7, idtecnico, stato, from_time)"
                " VALUES (6, 101, 2, 2, '2026-12-18 14:30:00')");
    const ResultSet rs = run("'01234567890'");
    // 101 then appears once per earliest activity, and the two rows differ only in the technician
    // shown.
    EXPECT_EQ(ids(rs), (std::vector<std::string>{"110", "105", "101", "101"}));
    const auto prossima = column(rs, "Prossima Attivita` (Tecnico)");
    EXPECT_NE(cellText(rs, 2, prossima), cellText(rs, 3, prossima));
}

TEST_F(InterventionsStatement, aVatNumberWithAQuoteIsJustAnotherValue) {
    // The quote is doubled inside the literal, so the value is one string that matches no
    // customer. Zero rows, rather than a syntax error, shows the literal stayed a single value.
    EXPECT_EQ(run("'0123''4567890'").rowCount(), 0u);
}

TEST(DemoDatabase, hasActiveAndClosedInterventionsForTheDemoCompany) {
    // Loads the full demo schema and data and runs the same interventions statement with the demo
    // company's VAT number.
    Database db = testDatabase(true);
    loadFixture(db, sourceFile("server/demo/schema.sql"));
    loadFixture(db, sourceFile("server/demo/data.sql"));
    std::string sql = sourceFile("tests/server/data/interventi.sql");
    sql.replace(sql.find("@pivacli@"), 9, "'01234567890'");
    const ResultSet listed = db.query(sql);
    EXPECT_GE(listed.rowCount(), 20u);
    // Counts every intervention of account 00001042, picked by characters 2 to 9 of
    // request_user_qn7. The CASE counts those not listed, whose state is not flattivo = 1 with
    // flapp >= 0. The last column is the longest title.
    const ResultSet all = db.query(
        "SELECT COUNT(*), SUM(CASE WHEN s.flattivo = 1 AND s.flapp >= 0 THEN 0 ELSE 1 END),"
        " MAX(LEN(i.title)) FROM GATInterventi i JOIN GATStati s ON s.idstato = i.status"
        " WHERE SUBSTRING(i.request_user_qn7, 2, 8) = '00001042'");
    EXPECT_GE(all.integer(0, 0), 30);
    EXPECT_GT(all.integer(0, 1), 0);  // some are not shown
    EXPECT_GT(all.integer(0, 2), 50); // long titles are shortened
}

// Texts far larger in total than one block of the row store, one larger than any block, read
// twice into the same rows with a smaller answer in between: every value must come back whole.
TEST(DatabaseRows, manyAndLargeTextsSurviveGrowingAndReuse) {
    // SQLite only, opened directly, because the script uses SQLite functions (zeroblob, hex,
    // substr) and is not run through the translator.
    Database db = Database::openInMemory();
    // hex(zeroblob(n)) gives 2n '0' characters, so each v is "k:" followed by k % 97 * 5 zeros.
    // For k = 100 that is 3 * 5 = 15 zeros. Row 1500 then gains 6,000,000 more zeros from the
    // 3,000,000 zero bytes.
    db.executeScript(
        "CREATE TABLE t (k INTEGER, v TEXT);"
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 4000)"
        " INSERT INTO t SELECT k, k || ':' || substr(hex(zeroblob(k % 97 * 3)), 1,"
        " k % 97 * 5) FROM n;"
        "UPDATE t SET v = v || hex(zeroblob(3000000)) WHERE k = 1500;");
    // Rebuilds the value the script stored for k, so each row is checked against its own key and
    // not its position.
    auto expected = [](std::int64_t k) {
        std::string v =
            std::to_string(k) + ":" + std::string(static_cast<std::size_t>(k % 97 * 5), '0');
        if (k == 1500) {
            v += std::string(6000000, '0');
        }
        return v;
    };
    auto checkAll = [&](const ResultSet& rows) {
        ASSERT_EQ(rows.rowCount(), 4000u);
        for (std::size_t r = 0; r < rows.rowCount(); ++r) {
            ASSERT_EQ(rows.bytes(r, 1), expected(rows.integer(r, 0))) << "row " << r;
        }
    };
    // The same ResultSet is filled three times, large, then two rows, then large again in reverse
    // order, and is finally moved from. Every stage must give back every value whole.
    ResultSet rows;
    db.query(rows, "SELECT k, v FROM t ORDER BY k", {});
    checkAll(rows);
    db.query(rows, "SELECT v FROM t WHERE k IN (2, 1500) ORDER BY k DESC", {});
    ASSERT_EQ(rows.rowCount(), 2u);
    EXPECT_EQ(rows.bytes(0, 0), expected(1500));
    EXPECT_EQ(rows.bytes(1, 0), expected(2));
    db.query(rows, "SELECT k, v FROM t ORDER BY k DESC", {});
    checkAll(rows);
    const ResultSet moved = std::move(rows);
    checkAll(moved);
}

// An answer that outgrows its memory while its rows still arrive: the statement is stopped at
// once (PostgreSQL would otherwise send rows until its time budget ends) and the same database
// answers the next statement.
TEST(StatementLimits, whenAnAnswerOutgrowsItsLimit_itStopsAndTheNextStatementRuns) {
    Database db = testDatabase();
    // The 60-second time budget is far above the 20 seconds allowed below, so the test fails if
    // the query ends only when its time runs out.
    db.setLimits({std::chrono::seconds(60)});
    const auto start = std::chrono::steady_clock::now();
    try {
        // The recursive CTE could yield 500 million rows. The third argument, 1 << 20 = 1048576
        // bytes, is the answer's limit that the message reports.
        db.query("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n"
                 " WHERE k < 500000000) SELECT k, 'una riga di prova' FROM n",
                 {}, std::size_t{1} << 20);
        FAIL() << "the answer should have been stopped";
    } catch (const ServerError& e) {
        EXPECT_STREQ(e.what(),
                     "Il risultato dell'istruzione supera il limite di 1048576 byte del server.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The same database must answer three more statements, so the stopped statement has left it
    // usable.
    for (int k = 0; k < 3; ++k) {
        const ResultSet rows = db.query("SELECT 40 + 2");
        ASSERT_EQ(rows.rowCount(), 1u);
        EXPECT_EQ(rows.integer(0, 0), 42);
    }
}

} // namespace
