// Writer against reader: whatever field table, index records and rows the writers produce, the
// readers give back equal, after the envelope of a chosen mode. Any difference traps.
#include "CloudDb.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Kestova::CloudDb;

namespace {

// Pieces of names: one- and two-byte ASCII, letters of the ANSI page, a character outside it,
// and one outside the 16-bit plane, so every string tag of the writer is taken.
const char* const kPieces[] = {"a", "B", "z", "_", " ", "1", "è", "É", "€", "ł", "😀"};

std::string MakeText(FuzzedDataProvider& in) {
    if (in.ConsumeBool() && in.ConsumeBool()) // past 255 bytes: the long 8-bit form
        return std::string(in.ConsumeIntegralInRange<std::size_t>(256, 700), 'x');
    std::string text;
    const auto n = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < n; ++i)
        text += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    return text;
}

std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct Column {
    bool inTable;    // a field of the table, or a column the reader must skip
    bool isBlob;     // the flag written with its cells
    std::size_t len; // bytes of a non-blob value
};

[[noreturn]] void Differs() {
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    // Field table with names unique without regard to ASCII case, as columns are matched.
    TXCloudMetaData written;
    std::set<std::string> taken;
    std::vector<Column> columns;
    const auto fieldCount = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < fieldCount; ++i) {
        TXCloudFieldMetaData f;
        f.Name = MakeText(in);
        if (!taken.insert(AsciiLower(f.Name)).second) {
            f.Name += "#" + std::to_string(i);
            taken.insert(AsciiLower(f.Name));
        }
        f.DataType =
            static_cast<TFieldType>(in.ConsumeIntegralInRange<int>(0, kFieldTypeCount - 1));
        const bool fixed = FieldDataSize(f.DataType, 0) >= 0 && !IsBlobType(f.DataType);
        // Small sizes where they shape every row; any size the reader accepts elsewhere.
        f.Size = fixed ? in.ConsumeIntegralInRange<std::int32_t>(0, 300)
                       : in.ConsumeIntegralInRange<std::int32_t>(0, kMaxDeclaredSize);
        f.Required = in.ConsumeBool();
        columns.push_back(
            {IsSupportedType(f.DataType), IsBlobType(f.DataType),
             fixed ? static_cast<std::size_t>(FieldDataSize(f.DataType, f.Size)) : 0});
        written.Fields.push_back(std::move(f));
    }
    const auto indexCount = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < indexCount; ++i)
        written.Indexes.push_back({MakeText(in), MakeText(in), in.ConsumeBool(), in.ConsumeBool()});

    // Rows over those columns plus, at times, one the table does not know.
    std::vector<std::string> names;
    for (const auto& f : written.Fields)
        names.push_back(f.Name);
    if (in.ConsumeBool()) {
        names.push_back("#extra");
        columns.push_back({false, in.ConsumeBool(), 0});
    }
    Bytes rowsPayload;
    TXCloudValueWriter rowValues(rowsPayload);
    TXCloudDataPayloadWriter rows(rowValues);
    rows.WriteColumns(names);
    std::vector<std::vector<std::optional<Bytes>>> expected; // table fields only
    const auto rowCount = in.ConsumeIntegralInRange<int>(0, 20);
    for (int r = 0; r < rowCount; ++r) {
        rows.BeginRow();
        auto& row = expected.emplace_back();
        for (const auto& c : columns) {
            std::size_t len = c.len;
            if (c.isBlob || !c.inTable)
                len = in.ConsumeIntegralInRange<std::size_t>(0, 300);
            Bytes value;
            if (in.ConsumeBool()) // a value, else null
                value = in.ConsumeBytes<std::uint8_t>(len);
            value.resize(len);
            const bool null = value.empty() || !in.ConsumeBool();
            rows.WriteCell(c.isBlob, null ? Bytes{} : value);
            if (c.inTable)
                row.push_back(null ? std::nullopt : std::optional<Bytes>(value));
        }
    }
    rows.End();

    Bytes metaPayload;
    TXCloudValueWriter metaValues(metaPayload);
    written.WriteTo(metaValues);

    TCloudDbCrypt crypt("ROUNDTRIP");
    crypt.EncryptionType =
        static_cast<TCloudDbTcpIpEncryptionType>(in.ConsumeIntegralInRange<int>(0, 3));
    crypt.MinCompressSize = in.ConsumeIntegralInRange<std::int32_t>(-1, 4096);
    auto throughEnvelope = [&](const Bytes& payload) {
        if (crypt.EncryptionType == TCloudDbTcpIpEncryptionType::etNone)
            return payload;
        Bytes wire = crypt.Encode(payload);
        crypt.DecodeInPlace(wire);
        return wire;
    };
    const Bytes metaReceived = throughEnvelope(metaPayload);
    // The rows as the transport hands them to the reader: in chunks as they arrive, or where
    // the envelope put them.
    ChunkedBytes rowsReceived;
    if (crypt.EncryptionType == TCloudDbTcpIpEncryptionType::etNone)
        rowsReceived.Append(rowsPayload);
    else
        rowsReceived = crypt.DecodeChunked(crypt.Encode(rowsPayload));
    if (metaReceived != metaPayload || rowsReceived.Flatten() != rowsPayload)
        Differs();

    try {
        TXCloudValueReader metaReader(metaReceived);
        TXCloudMetaData read;
        TXCloudMetaDataProvider(metaReader, read).ReadMetaData();
        if (read.Fields.size() != written.Fields.size() ||
            read.Indexes.size() != written.Indexes.size())
            Differs();
        for (std::size_t i = 0; i < read.Fields.size(); ++i) {
            const auto& a = read.Fields[i];
            const auto& b = written.Fields[i];
            if (a.Name != b.Name || a.DataType != b.DataType || a.Size != b.Size ||
                a.Required != b.Required)
                Differs();
        }
        for (std::size_t i = 0; i < read.Indexes.size(); ++i) {
            const auto& a = read.Indexes[i];
            const auto& b = written.Indexes[i];
            if (a.Name != b.Name || a.Text2 != b.Text2 || a.Flag1 != b.Flag1 || a.Flag2 != b.Flag2)
                Differs();
        }

        TXCloudFieldMetaDataCollection usable;
        for (const auto& f : read.Fields)
            if (IsSupportedType(f.DataType))
                usable.push_back(f);
        TXCloudCustomClientDataset table;
        TXCloudCustomDatasetProvider::AddFieldDefs(usable, table);
        table.CreateDataSet();
        TXCloudValueReader rowReader(rowsReceived);
        TXCloudDataProvider(rowReader, table).ReadData();
        if (table.RecordCount() != rowCount)
            Differs();
        int r = 0;
        for (table.First(); !table.Eof(); table.Next(), ++r) {
            for (int i = 0; i < table.FieldCount(); ++i) {
                const auto& want =
                    expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)];
                TField& field = table.Fields(i);
                if (field.IsNull() != !want.has_value())
                    Differs();
                if (want && field.ValueBytes() != *want)
                    Differs();
                (void)field.AsString();
            }
        }
    } catch (const Exception&) {
        Differs(); // what the writer wrote, the reader must take
    }
    return 0;
}
