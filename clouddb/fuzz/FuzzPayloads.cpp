// Metadata and data readers: a metadata payload, then rows into a table built from it.
#include "CloudDb.h"

#include <cstddef>
#include <cstdint>

using namespace Kestova::CloudDb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One reader serves both steps, so the rows are read from where the metadata reader stopped.
    TXCloudValueReader r(std::span(data, size));
    try {
        TXCloudMetaData md;
        TXCloudMetaDataProvider(r, md).ReadMetaData();
        TXCloudCustomClientDataset table;
        // Field definitions come from whatever metadata was parsed, so rows are read against
        // forged definitions.
        TXCloudCustomDatasetProvider::AddFieldDefs(md.Fields, table);
        table.CreateDataSet();
        TXCloudDataProvider(r, table).ReadData();
        // Reading every field as text runs each stored cell through its conversion.
        for (table.First(); !table.Eof(); table.Next())
            for (int i = 0; i < table.FieldCount(); ++i)
                (void)table.Fields(i).AsString();
    } catch (const Exception&) {
    }
    try {
        // A second reader starts again at byte 0 and reads the same input as a SQL command.
        TXCloudValueReader again(std::span(data, size));
        (void)TXCloudSqlCommand::ReadFrom(again);
    } catch (const Exception&) {
    }
    return 0;
}
