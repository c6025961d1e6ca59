// The item model over a dataset: rows, headers, nulls, resets and the current row.
#include "CloudDbDataSource.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Kestova::CloudDb;

// The Fatal tester checks every signal the model emits. Rows appended after SetDataSet show up
// without rebinding, so the model follows changes to the dataset.
TEST(DataSource, ShowsRowsAndFollowsTheDataset) {
    TXCloudCustomClientDataset table;
    table.AddFieldDef("ID Intervento", TFieldType::ftInteger, 0, false);
    table.AddFieldDef("Titolo", TFieldType::ftWideString, 50, false);
    table.CreateDataSet();
    TXCloudDataSource source;
    QAbstractItemModelTester tester(&source, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(&source, &TXCloudDataSource::currentRowChanged);
    source.SetDataSet(&table);
    EXPECT_EQ(source.rowCount(), 0);
    EXPECT_EQ(source.columnCount(), 2);
    for (int id : {110, 105}) {
        table.Append();
        table.FieldByName("ID Intervento").SetAsInteger(id);
        if (id == 110)
            table.FieldByName("Titolo").SetAsString("Stampante guasta");
        else
            table.FieldByName("Titolo").Clear();
        table.Post();
    }
    EXPECT_EQ(source.rowCount(), 2);
    EXPECT_EQ(source.headerData(1, Qt::Horizontal).toString(), "Titolo");
    EXPECT_EQ(source.data(source.index(0, 0)).toString(), "110");
    EXPECT_EQ(source.data(source.index(0, 1)).toString(), "Stampante guasta");
    EXPECT_EQ(source.data(source.index(1, 1)).toString(), "");
    // The spy is cleared so that only moves caused by First count, and First reports row 0.
    moved.clear();
    table.First();
    ASSERT_GE(moved.count(), 1);
    EXPECT_EQ(moved.last().at(0).toInt(), 0);
    // Closing the dataset empties the model.
    table.Close();
    EXPECT_EQ(source.rowCount(), 0);
}

// The table is destroyed at the end of its inner scope. The source then drops its pointer and
// reports no rows, while the default-mode tester watches the reset.
TEST(DataSource, DestroyedDatasetLeavesAnEmptyModel) {
    TXCloudDataSource source;
    QAbstractItemModelTester tester(&source);
    {
        TXCloudCustomClientDataset table;
        table.AddFieldDef("a", TFieldType::ftInteger, 0, false);
        table.CreateDataSet();
        source.SetDataSet(&table);
        EXPECT_EQ(source.columnCount(), 1);
    }
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(source.rowCount(), 0);
}
