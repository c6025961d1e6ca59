// In-memory table: values, nulls and blobs survive storage across many rows, edits and a
// whole-table transfer.
#include "CloudDbClasses.h"
#include "CloudDbMemTable.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestova::CloudDb;

namespace {

// A wide string field makes a row large, so a few hundred rows span many storage chunks.
void Define(TXCloudCustomClientDataset& t) {
    t.AddFieldDef("id", TFieldType::ftInteger, 0, true);
    t.AddFieldDef("nome", TFieldType::ftString, 20, false);
    t.AddFieldDef("note", TFieldType::ftMemo, 0, false);
    t.AddFieldDef("largo", TFieldType::ftWideString, 40000, false);
    t.AddFieldDef("prezzo", TFieldType::ftFloat, 0, false);
    t.CreateDataSet();
}

// Row i: every seventh row leaves nome and prezzo null, every fifth has no note, rows 1, 101,
// 201 have a note bigger than the arena's shared chunks.
std::string NoteOf(int i) {
    if (i % 100 == 1)
        return std::string(100000, static_cast<char>('a' + i % 26));
    return "nota " + std::to_string(i) + " è qui";
}

void Fill(TXCloudCustomClientDataset& t, int rows) {
    for (int i = 0; i < rows; ++i) {
        t.Append();
        t.FieldByName("id").SetValue(std::int64_t{i});
        if (i % 7 != 0) {
            t.FieldByName("nome").SetAsString("riga " + std::to_string(i));
            t.FieldByName("prezzo").SetValue(i * 0.5);
        }
        if (i % 5 != 0)
            t.FieldByName("note").SetAsString(NoteOf(i));
        t.FieldByName("largo").SetAsString("L" + std::to_string(i));
        t.Post();
    }
}

void ExpectRow(TXCloudCustomClientDataset& t, int i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.FieldByName("id").AsInteger(), i);
    EXPECT_EQ(t.FieldByName("nome").IsNull(), i % 7 == 0);
    EXPECT_EQ(t.FieldByName("nome").AsString(), i % 7 == 0 ? "" : "riga " + std::to_string(i));
    EXPECT_EQ(t.FieldByName("prezzo").AsFloat(), i % 7 == 0 ? 0 : i * 0.5);
    EXPECT_EQ(t.FieldByName("note").IsNull(), i % 5 == 0);
    EXPECT_EQ(t.FieldByName("note").AsString(), i % 5 == 0 ? "" : NoteOf(i));
    EXPECT_EQ(t.FieldByName("largo").AsString(), "L" + std::to_string(i));
}

} // namespace

TEST(MemTable, ValuesNullsAndBlobsAcrossManyRowsAndATransfer) {
    constexpr int kRows = 301;
    auto source = std::make_unique<TXCloudCustomClientDataset>();
    Define(*source);
    Fill(*source, kRows);
    EXPECT_EQ(source->ChangeCount(), kRows);

    TXCloudCustomClientDataset table;
    table.AssignData(*source);
    EXPECT_FALSE(source->Active());
    EXPECT_EQ(source->RecordCount(), 0);
    source.reset(); // the rows must not depend on the source any more

    ASSERT_EQ(table.RecordCount(), kRows);
    EXPECT_EQ(table.ChangeCount(), 0);
    for (table.First(); !table.Eof(); table.Next())
        ExpectRow(table, table.RecNo() - 1);
    // Grid access reads the same cells without moving the cursor.
    EXPECT_TRUE(table.CellIsNull(140, 1));
    EXPECT_EQ(table.CellText(141, 1), "riga 141");
    EXPECT_TRUE(table.CellIsNull(200, 2));
    EXPECT_EQ(table.CellText(200, 2), "");
    EXPECT_EQ(table.CellText(201, 2), NoteOf(201));
    EXPECT_EQ(table.CellText(299, 2), NoteOf(299));
    EXPECT_THROW(table.CellText(kRows, 0), std::out_of_range);

    ASSERT_TRUE(table.Locate("largo", "L250"));
    EXPECT_EQ(table.RecNo(), 251);
    EXPECT_FALSE(table.Locate("nome", "")); // a null never matches, not even the empty text
}

TEST(MemTable, EditAndCancelTouchOnlyTheRowBeingEdited) {
    TXCloudCustomClientDataset t;
    Define(t);
    Fill(t, 12);
    t.MergeChangeLog();

    t.SetRecNo(4); // row 3
    t.Edit();
    t.FieldByName("note").SetAsString("cambiata");
    t.FieldByName("nome").Clear();
    t.FieldByName("largo").SetAsString("nuovo");
    // While editing the fields show the new values; the grid still shows the stored row.
    EXPECT_EQ(t.FieldByName("note").AsString(), "cambiata");
    EXPECT_EQ(t.CellText(3, 2), NoteOf(3));
    t.Cancel();
    ExpectRow(t, 3);
    EXPECT_EQ(t.ChangeCount(), 0);

    t.Edit();
    t.FieldByName("note").SetAsString(std::string(90000, 'z'));
    t.FieldByName("nome").Clear();
    t.Post();
    EXPECT_EQ(t.ChangeCount(), 1);
    EXPECT_EQ(t.RecNo(), 4);
    EXPECT_EQ(t.FieldByName("note").AsString(), std::string(90000, 'z'));
    EXPECT_TRUE(t.FieldByName("nome").IsNull());
    EXPECT_EQ(t.FieldByName("id").AsInteger(), 3);
    // Neighbours are untouched.
    t.Prior();
    ExpectRow(t, 2);
    t.SetRecNo(5);
    ExpectRow(t, 4);

    // A blob set to null and an empty blob are told apart.
    t.Edit();
    t.FieldByName("note").SetAsString("");
    t.Post();
    EXPECT_FALSE(t.FieldByName("note").IsNull());
    EXPECT_TRUE(t.FieldByName("note").ValueBytes().empty());
    t.Edit();
    t.FieldByName("note").Clear();
    t.Post();
    EXPECT_TRUE(t.FieldByName("note").IsNull());
}

TEST(MemTable, FixedSizeBytesAreTakenZeroFilledAndNeverPastTheSlot) {
    TXCloudCustomClientDataset t;
    t.AddFieldDef("a", TFieldType::ftString, 4, false);
    t.AddFieldDef("b", TFieldType::ftSmallint, 0, false);
    t.CreateDataSet();
    t.Append();
    const std::uint8_t shortValue[] = {'x', 'y'};
    t.Fields(0).SetData(shortValue);
    const std::uint8_t tooLong[] = {1, 2, 3};
    EXPECT_THROW(t.Fields(1).SetData(tooLong), EDatabaseError);
    t.Post();
    EXPECT_EQ(t.Fields(0).ValueBytes(), (Bytes{'x', 'y', 0, 0, 0}));
    EXPECT_TRUE(t.Fields(1).IsNull()); // the refused value left the neighbour slot alone
    EXPECT_EQ(t.Fields(1).ValueBytes(), (Bytes{0, 0}));
}
