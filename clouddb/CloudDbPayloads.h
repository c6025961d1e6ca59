// Records that travel between client and server: credentials, commands with parameters,
// metadata, and the data payload of rows. Readers and writers for both ends.
#pragma once

#include "CloudDbFieldTypes.h"
#include "CloudDbValues.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Kestova::CloudDb {

struct TXCloudCredentials {
    std::string UserName;
    std::string Password;
    std::string DatabaseName;

    void WriteTo(TXCloudValueWriter& writer) const;
    static TXCloudCredentials ReadFrom(TXCloudValueReader& reader);
};

// What a parameter needs of a field: its kind and its value bytes.
class IXCloudFieldValue {
public:
    virtual ~IXCloudFieldValue() = default;
    virtual bool IsBlob() const = 0;
    virtual TFieldType DataType() const = 0;
    // A blob's whole content, or the zero-filled fixed-size bytes of any other value.
    virtual Bytes ValueBytes() const = 0;
};

struct TXCloudParameter {
    std::string Name;
    bool IsBlob = false;
    TFieldType DataType = TFieldType::ftUnknown;
    Bytes Data;

    void AssignField(const IXCloudFieldValue& field);
    virtual void WriteTo(TXCloudValueWriter& writer) const;
    static TXCloudParameter ReadFrom(TXCloudValueReader& reader);

    TXCloudParameter() = default;
    TXCloudParameter(const TXCloudParameter&) = default;
    TXCloudParameter(TXCloudParameter&&) = default;
    TXCloudParameter& operator=(const TXCloudParameter&) = default;
    TXCloudParameter& operator=(TXCloudParameter&&) = default;
    virtual ~TXCloudParameter() = default;
};

class TXCloudSqlCommand {
public:
    std::string TableName;
    std::string SQL;
    bool Reserved = false;
    std::vector<TXCloudParameter> Parameters;

    // Nothing is appended when the field cannot give its value.
    void AddParameter(const std::string& name, const IXCloudFieldValue& field);
    void WriteTo(TXCloudValueWriter& writer) const;
    void WriteToStream(Bytes& stream) const;
    static TXCloudSqlCommand ReadFrom(TXCloudValueReader& reader);
};

struct TXCloudFieldMetaData {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    std::int32_t Size = 0;
    bool Required = false;
};

struct TXCloudIndexMetaData {
    std::string Name;
    std::string Text2;
    bool Flag1 = false;
    bool Flag2 = false;
};

using TXCloudFieldMetaDataCollection = std::vector<TXCloudFieldMetaData>;
using TXCloudIndexMetaDataCollection = std::vector<TXCloudIndexMetaData>;

struct TXCloudMetaData {
    std::string TableName;
    TXCloudFieldMetaDataCollection Fields;
    TXCloudIndexMetaDataCollection Indexes;

    void WriteTo(TXCloudValueWriter& writer) const;
};

// Fills a metadata record from a received metadata payload.
class TXCloudMetaDataProvider {
public:
    TXCloudMetaDataProvider(TXCloudValueReader& reader, TXCloudMetaData& target)
        : m_reader(reader), m_target(target) {}
    void ReadMetaData();

private:
    TXCloudValueReader& m_reader;
    TXCloudMetaData& m_target;
};

// Data payload: column names, then rows of cells, each row announced by true, ended by false.
class TXCloudDataPayloadReader {
public:
    struct Cell {
        bool IsBlob = false;
        std::span<const std::uint8_t> Data; // empty: null
    };

    explicit TXCloudDataPayloadReader(TXCloudValueReader& reader) : m_reader(reader) {}
    std::vector<std::string> ReadColumns();
    bool NextRow();
    Cell ReadCell();

private:
    TXCloudValueReader& m_reader;
};

class TXCloudDataPayloadWriter {
public:
    explicit TXCloudDataPayloadWriter(TXCloudValueWriter& writer) : m_writer(writer) {}
    void WriteColumns(const std::vector<std::string>& names);
    void BeginRow() { m_writer.WriteBoolean(true); }
    void WriteCell(bool isBlob, std::span<const std::uint8_t> data);
    void WriteNull(bool isBlob) { WriteCell(isBlob, {}); }
    void End() { m_writer.WriteBoolean(false); }

private:
    TXCloudValueWriter& m_writer;
};

} // namespace Kestova::CloudDb
