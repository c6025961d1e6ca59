// Field definitions chosen from rows, cells in their exact byte forms, and parameter records
// turned into bound values.
#include "ResultEncoding.h"
#include "Database.h"
#include "ServerError.h"

#include <gtest/gtest.h>

using namespace Kestova::CloudDb;
using namespace Kestova::CloudDb::Server;
using FT = TFieldType;

namespace {

// One row of the parameterised table: a name that becomes the gtest suffix, one select expression
// run over table t, and the field type and size that describeColumns must choose for it.
struct ColumnCase {
    const char* name;
    const char* select; // one column, from table t
    FT type;
    // Zero where the chosen type carries no length (integers, reals, memos, blobs); otherwise the
    // longest value counted in characters or UTF-16 units, so 'città' counts 5 and not its 6 UTF-8
    // bytes.
    std::int32_t size;
};

class ChosenField : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ChosenField, fitsTheValues) {
    Database db = Database::openInMemory();
    // The three rows give each column a mix of values: n holds 1, a value past 32 bits and NULL;
    // memo, r and b are non-null in one row only; bad holds the bytes of x'41C3' cast to TEXT,
    // which is the malformedUtf8 case.
    db.executeScript(
        "CREATE TABLE t (n INTEGER, big BIGINT, memo TEXT, label VARCHAR(40),"
        " r REAL, b BLOB, bad VARCHAR(10));"
        "INSERT INTO t VALUES (1, 5, 'breve', 'città', 2.5, x'00ff', CAST(x'41C3' AS TEXT)),"
        " (3000000000, NULL, NULL, 'Sì', NULL, NULL, 'b'),"
        " (NULL, NULL, NULL, NULL, 1, NULL, NULL);");
    // Every case uses the same query shape, so its select must yield exactly one column.
    // describeColumns sees all three rows, including the NULL ones.
    const ResultSet rows = db.query(std::string("SELECT ") + GetParam().select + " FROM t");
    const auto fields = describeColumns(rows);
    ASSERT_EQ(fields.size(), 1u);
    // On failure, FieldTypeName prints the chosen type by name rather than as a number.
    EXPECT_EQ(fields[0].DataType, GetParam().type) << FieldTypeName(fields[0].DataType);
    EXPECT_EQ(fields[0].Size, GetParam().size);
}

// Sizes are the longest value over the three rows. For numbersAmongTexts, row 1 gives 'ab', row 2
// gives 3000000000 read as ten characters, and row 3 gives NULL, so the size is 10.
// emojiCountsTwoUnits gives 'a😀' = 1 + 2 units = 3. controlCharacterWithoutAByte gives char(129)
// plus 'città' = 6. As the case name says, that character has no code-page byte, so the field is
// wide. smallIntegers keeps only 1 and NULLs, so it fits ftInteger, while bare n needs ftLargeint.
// An empty text or an all-NULL column still gets size 1.
INSTANTIATE_TEST_SUITE_P(
    Types, ChosenField,
    ::testing::Values(
        ColumnCase{"smallIntegers", "CASE WHEN n < 10 THEN n END", FT::ftInteger, 0},
        ColumnCase{"integerBeyond32Bits", "n", FT::ftLargeint, 0},
        ColumnCase{"declaredBigint", "big", FT::ftLargeint, 0},
        ColumnCase{"reals", "r", FT::ftFloat, 0},
        ColumnCase{"textSizedToLongestInCharacters", "label", FT::ftString, 5},
        ColumnCase{"numbersAmongTexts", "CASE WHEN n = 1 THEN 'ab' ELSE n END", FT::ftString, 10},
        ColumnCase{"declaredText", "memo", FT::ftMemo, 0},
        ColumnCase{"longComputedText", "printf('%.300c', 'x')", FT::ftMemo, 0},
        ColumnCase{"emptyTextHasSizeOne", "''", FT::ftString, 1},
        // Windows-1252 holds the euro sign and the typographic quotes, not Greek or emoji.
        ColumnCase{"codePageCharacters", "CASE WHEN n = 1 THEN '€ “x”' ELSE label END",
                   FT::ftString, 5},
        ColumnCase{"oneCharacterOutsideTheCodePage", "CASE WHEN n = 1 THEN 'Ω' ELSE label END",
                   FT::ftWideString, 2},
        ColumnCase{"emojiCountsTwoUnits", "CASE WHEN n = 1 THEN 'a😀' ELSE 'b' END",
                   FT::ftWideString, 3},
        ColumnCase{"controlCharacterWithoutAByte", "char(129) || label", FT::ftWideString, 6},
        ColumnCase{"malformedUtf8", "bad", FT::ftWideString, 2},
        ColumnCase{"longTextOutsideTheCodePage", "printf('%.300c', 'x') || 'Ω'", FT::ftWideMemo, 0},
        ColumnCase{"blob", "b", FT::ftBlob, 0},
        ColumnCase{"onlyNullsWithoutDeclaredType", "NULL", FT::ftWideString, 1},
        ColumnCase{"onlyNullsOfADeclaredInteger", "big", FT::ftLargeint, 0}),
    [](const auto& info) { return info.param.name; });

// One decoded cell as cellsOf returns it: the blob flag the payload gave it and its data bytes.
struct CellBytes {
    bool isBlob;
    Bytes data;
};

// Flattens a data payload row after row. For each row it reads as many cells as ReadColumns named,
// so in a one-column answer the cell index is the row index.
std::vector<CellBytes> cellsOf(const Bytes& payload) {
    TXCloudValueReader reader(payload);
    TXCloudDataPayloadReader data(reader);
    const auto columns = data.ReadColumns();
    std::vector<CellBytes> cells;
    // Each cell of a row must be read before NextRow is called again, or the reader falls out of
    // step.
    while (data.NextRow()) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto cell = data.ReadCell();
            cells.push_back({cell.IsBlob, Bytes(cell.Data.begin(), cell.Data.end())});
        }
    }
    return cells;
}

TEST(EncodeData, cutsTextsToTheFieldWithoutSplittingACharacter) {
    Database db = Database::openInMemory();
    const ResultSet rows = db.query("SELECT 'a😀b' AS x UNION ALL SELECT 'é' UNION ALL SELECT NULL");
    // Two units hold 'a' and not half of the emoji; three hold 'a' and the whole pair.
    const auto cut = cellsOf(encodeData(rows, {{"x", FT::ftWideString, 2, false}}));
    // Three rows in, three cells out; the NULL row still produces a cell.
    ASSERT_EQ(cut.size(), 3u);
    // A fixed wide string takes size + 1 UTF-16 units: size 2 gives 6 bytes. The emoji's surrogate
    // pair does not fit in the one unit left after 'a', so the whole pair is dropped and the rest
    // is zero padding.
    EXPECT_EQ(cut[0].data, (Bytes{'a', 0, 0, 0, 0, 0}));
    // U+00E9 is a single little-endian unit, padded to the same six bytes.
    EXPECT_EQ(cut[1].data, (Bytes{0xE9, 0, 0, 0, 0, 0}));
    // A NULL in a fixed string field is not flagged as a blob, unlike a NULL memo further down.
    EXPECT_FALSE(cut[2].isBlob);
    EXPECT_TRUE(cut[2].data.empty()); // null: byte count 0
    const auto whole = cellsOf(encodeData(rows, {{"x", FT::ftWideString, 3, false}}));
    // Size 3 leaves room for the pair: 'a', then the pair in little-endian order, then one zero
    // unit, 8 bytes in all. 'b' is cut.
    EXPECT_EQ(whole[0].data, (Bytes{'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    const auto memo = cellsOf(encodeData(rows, {{"x", FT::ftWideMemo, 0, false}}));
    // Memo cells travel as blobs with no padding and no terminator: 'a😀b' is four units, 8 bytes.
    EXPECT_TRUE(memo[0].isBlob);
    EXPECT_EQ(memo[0].data, (Bytes{'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0}));
    // A NULL memo keeps the blob flag and has no bytes.
    EXPECT_TRUE(memo[2].isBlob);
    EXPECT_TRUE(memo[2].data.empty());
}

TEST(EncodeData, writesCodePageTextsAsEightBitBytes) {
    Database db = Database::openInMemory();
    const ResultSet rows =
        db.query("SELECT 'città' AS x UNION ALL SELECT '€ “x”' UNION ALL SELECT 'ΩA'");
    // Padded to the field's size plus one with zeros; cut to its size in characters.
    const auto cells = cellsOf(encodeData(rows, {{"x", FT::ftString, 4, false}}));
    // Size 4 means five bytes per cell: four characters and at least one zero.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_FALSE(cells[0].isBlob);
    // 'città' keeps its first four characters, 'citt', then one zero.
    EXPECT_EQ(cells[0].data, (Bytes{'c', 'i', 't', 't', 0}));
    // In Windows-1252 the euro sign is 0x80 and the opening quote is 0x93. The fifth character,
    // the closing quote, falls past the cut.
    EXPECT_EQ(cells[1].data, (Bytes{0x80, ' ', 0x93, 'x', 0}));
    // Fields of an earlier answer may not hold a later text: the stranger becomes '?'.
    EXPECT_EQ(cells[2].data, (Bytes{'?', 'A', 0, 0, 0}));
    const auto memo = cellsOf(encodeData(rows, {{"x", FT::ftMemo, 0, false}}));
    EXPECT_TRUE(memo[0].isBlob);
    // An 8-bit memo is a blob of the full text with no terminator; à is the single byte 0xE0.
    EXPECT_EQ(memo[0].data, (Bytes{'c', 'i', 't', 't', 0xE0}));

    // What the client reads back is the text the statement gave.
    const auto fields = describeColumns(db.query("SELECT 'città' AS x UNION ALL SELECT '€ “x”'"));
    // Both texts fit the code page, so describeColumns picks ftString. Encoding with those same
    // fields and decoding with DecodeFieldValue must give back the UTF-8 the statement produced.
    ASSERT_EQ(fields[0].DataType, FT::ftString);
    const auto both =
        cellsOf(encodeData(db.query("SELECT 'città' AS x UNION ALL SELECT '€ “x”'"), fields));
    EXPECT_EQ(VariantToText(DecodeFieldValue(FT::ftString, fields[0].Size, both[0].data)), "città");
    EXPECT_EQ(VariantToText(DecodeFieldValue(FT::ftString, fields[0].Size, both[1].data)), "€ “x”");

    // Long plain runs are cut at the field's size wherever it falls, before or after an accent.
    const ResultSet longer =
        db.query("SELECT 'abcdefghijklmnopqrstè' AS x UNION ALL SELECT 'èabcdefghijklmnopqrst'");
    // Size 10 keeps the first ten characters and drops the è at position 21.
    const auto cut = cellsOf(encodeData(longer, {{"x", FT::ftString, 10, false}}));
    EXPECT_EQ(cut[0].data, (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0}));
    // With the accent first, è is one byte and one character, so nine letters follow it before the
    // zero.
    EXPECT_EQ(cut[1].data, (Bytes{0xE8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0}));
    const auto whole = cellsOf(encodeData(longer, {{"x", FT::ftMemo, 0, false}}));
    // The memo carries all 21 characters, with è as 0xE8 in last place.
    EXPECT_EQ(whole[0].data, (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 0xE8}));
}

TEST(EncodeData, reusedBufferHoldsOnlyTheLatestAnswer) {
    Database db = Database::openInMemory();
    ResultSet rows;
    // This query overload refills an existing ResultSet; the empty braces are the parameter list.
    db.query(rows, "SELECT 'una riga piuttosto lunga' AS x UNION ALL SELECT 'due'", {});
    Bytes out;
    // The first answer, two rows with a long text, fills out.
    encodeData(rows, describeColumns(rows), out);
    // The same ResultSet is refilled with a single integer row.
    db.query(rows, "SELECT 7 AS n", {});
    // Only the new query's row is counted.
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_FALSE(rows.stats(0).anyText); // figures of the former rows are gone too
    const auto fields = describeColumns(rows);
    // Encoding into the same buffer must replace its contents, not append to them: it is compared
    // byte for byte with a fresh encoding of the same query.
    encodeData(rows, fields, out);
    EXPECT_EQ(out, encodeData(db.query("SELECT 7 AS n"), fields));
}

// 3000000000 is larger than a 32-bit signed integer can hold.
TEST(EncodeData, refusesAnIntegerItsFieldCannotHold) {
    Database db = Database::openInMemory();
    const ResultSet rows = db.query("SELECT 3000000000 AS n");
    // Under an ftInteger field the value is refused with ServerError rather than written
    // truncated.
    EXPECT_THROW(encodeData(rows, {{"n", FT::ftInteger, 0, false}}), ServerError);
    const auto cells = cellsOf(encodeData(rows, {{"n", FT::ftLargeint, 0, false}}));
    // Under ftLargeint, 3000000000 (0xB2D05E00) is written as eight little-endian bytes.
    EXPECT_EQ(cells[0].data, (Bytes{0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0}));
}

// Builds a parameter record from raw parts. IsBlob is set on its own, apart from the type, so a
// test can make flag and type disagree.
TXCloudParameter record(const std::string& name, FT type, bool blob, Bytes data) {
    TXCloudParameter p;
    p.Name = name;
    p.DataType = type;
    p.IsBlob = blob;
    p.Data = std::move(data);
    return p;
}

TEST(BoundParameters, readsEachKindOfRecord) {
    // Integers come as little-endian bytes, wide strings as UTF-16LE ending in a zero unit, 8-bit
    // strings ending in a zero byte, and memos as blobs without a terminator. Float and date
    // records are built by EncodeFieldValue, so they match the client's own encoding.
    const auto bound = boundParameters({
        record("i", FT::ftInteger, false, {0x05, 0, 0, 0}),
        record("w", FT::ftWideString, false, {'a', 0, 0xE0, 0, 0, 0, 0, 0}),
        record("s", FT::ftString, false, {'x', 'y', 0}),
        record("b", FT::ftBoolean, false, {1, 0}),
        record("f", FT::ftFloat, false, EncodeFieldValue(FT::ftFloat, 0, 2.5)),
        record("d", FT::ftDate, false, EncodeFieldValue(FT::ftDate, 0, std::string("2026-12-18"))),
        record("m", FT::ftWideMemo, true, {'o', 0, 'k', 0}),
        record("nullBlob", FT::ftBlob, true, {}),
        record("untyped", FT::ftUnknown, false, {}),
    });
    ASSERT_EQ(bound.size(), 9u);
    EXPECT_EQ(bound[0].value.integer, 5);
    // 'a' and U+00E0 are bound as the UTF-8 text "aà"; the terminating zero unit is not part of
    // the value.
    EXPECT_EQ(bound[1].value.bytes, "aà");
    // The trailing zero of the 8-bit string is dropped as well.
    EXPECT_EQ(bound[2].value.bytes, "xy");
    // A two-byte boolean is bound as the integer 1.
    EXPECT_EQ(bound[3].value.integer, 1);
    EXPECT_EQ(bound[4].value.real, 2.5);
    // A date is bound as its text form, the same text it was encoded from.
    EXPECT_EQ(bound[5].value.bytes, "2026-12-18");
    EXPECT_EQ(bound[6].value.bytes, "ok");
    // An empty blob record and an empty ftUnknown record both bind as SQL NULL.
    EXPECT_EQ(bound[7].value.kind, BoundValue::Kind::Null);
    EXPECT_EQ(bound[8].value.kind, BoundValue::Kind::Null);
}

TEST(BoundParameters, refusesRecordsThatDoNotFitTheirType) {
    // Each element is its own parameter list holding one bad record: an integer of 3 bytes, a flag
    // that disagrees with its type, a wide memo with an odd byte count, and an ftVariant record.
    const std::vector<TXCloudParameter> bad[] = {
        {record("i", FT::ftInteger, false, {1, 2, 3})},
        {record("b", FT::ftBlob, false, {1})},              // blob type without the blob flag
        {record("i", FT::ftInteger, true, {1, 0, 0, 0})},   // blob flag on an integer
        {record("m", FT::ftWideMemo, true, {'o', 0, 'k'})}, // half a UTF-16 unit
        {record("v", FT::ftVariant, false, {1})},
    };
    // Each list is checked on its own, so one refusal cannot hide another; the failure message
    // names the record.
    for (const auto& parameters : bad) {
        EXPECT_THROW(boundParameters(parameters), ServerError) << parameters[0].Name;
    }
}

} // namespace
