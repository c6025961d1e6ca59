/*
 * Encodes and decodes the records exchanged with the server through TXCloudValueWriter and
 * TXCloudValueReader: credentials, SQL commands with their parameters, table metadata, and the row
 * payload of column names followed by cells. Each WriteTo emits its fields in exactly the order
 * the matching reader consumes them, so both sides must change together. The readers refuse
 * negative lengths, out-of-range type codes and sizes, and item counts larger than the remaining
 * input could hold, throwing EReadError with the offending value in its message.
 */
#include "CloudDbPayloads.h"

#include "CloudDbClasses.h"

namespace Kestova::CloudDb {

namespace {

// Smallest encodings, used to refuse counts that the rest of a payload cannot hold. The shortest
// string is a tag and a zero length (0x06 0x00), the shortest integer a tag and one byte.
constexpr std::size_t kMinFieldRecord = 2 + 2 + 2 + 1;
// A field record is read as a name string (2), a type integer (2), a size integer (2) and a
// boolean (1), hence 7; an index record is two strings and two booleans, hence 6. Each minimum
// follows the read order of its record, so it must change with it.
constexpr std::size_t kMinIndexRecord = 2 + 2 + 1 + 1;
// Name string, blob flag, type integer and length integer, in the order TXCloudParameter::ReadFrom
// reads them; the bytes themselves may be empty and add nothing to the minimum.
constexpr std::size_t kMinParameter = 2 + 1 + 2 + 2;
constexpr std::size_t kMinString = 2;

// Zero is a valid length (an empty parameter, a null cell); only a negative value is refused,
// before it could be turned into a huge size_t.
std::int32_t ReadLength(TXCloudValueReader& reader, const char* what) {
    const std::int32_t n = reader.ReadInteger();
    if (n < 0)
        throw EReadError(std::string("Lunghezza di ") + what +
                         " non valida nei dati ricevuti: " + std::to_string(n) + ".");
    return n;
}

} // namespace

// Three strings in a fixed order that ReadFrom below reads back the same way.
void TXCloudCredentials::WriteTo(TXCloudValueWriter& writer) const {
    writer.WriteString(UserName);
    writer.WriteString(Password);
    writer.WriteString(DatabaseName);
}

TXCloudCredentials TXCloudCredentials::ReadFrom(TXCloudValueReader& reader) {
    TXCloudCredentials c;
    c.UserName = reader.ReadString();
    c.Password = reader.ReadString();
    c.DatabaseName = reader.ReadString();
    return c;
}

// Takes kind and bytes from the field interface, so a blob sends its whole content and any other
// type its fixed-size zero-filled bytes.
void TXCloudParameter::AssignField(const IXCloudFieldValue& field) {
    IsBlob = field.IsBlob();
    DataType = field.DataType();
    Data = field.ValueBytes();
}

// The explicit byte count lets ReadFrom know how many bytes follow before it reads them.
void TXCloudParameter::WriteTo(TXCloudValueWriter& writer) const {
    writer.WriteString(Name);
    writer.WriteBoolean(IsBlob);
    writer.WriteInteger(static_cast<std::int32_t>(DataType));
    writer.WriteInteger(static_cast<std::int32_t>(Data.size()));
    writer.WriteBytes(Data);
}

TXCloudParameter TXCloudParameter::ReadFrom(TXCloudValueReader& reader) {
    TXCloudParameter p;
    p.Name = reader.ReadString();
    p.IsBlob = reader.ReadBoolean();
    const std::int32_t code = reader.ReadInteger();
    // The type code is checked against the known range before the cast, so an unknown code from
    // the wire never becomes a TFieldType value.
    if (code < 0 || code >= kFieldTypeCount)
        throw EReadError("Codice di tipo non valido per il parametro \"" + p.Name +
                         "\": " + std::to_string(code) + ".");
    p.DataType = static_cast<TFieldType>(code);
    const std::int32_t n = ReadLength(reader, "parametro");
    const auto bytes = reader.ReadBytes(static_cast<std::size_t>(n));
    // Data holds its own copy of the bytes, so the parameter stays valid once the reader moves on.
    p.Data.assign(bytes.begin(), bytes.end());
    return p;
}

void TXCloudSqlCommand::AddParameter(const std::string& name, const IXCloudFieldValue& field) {
    TXCloudParameter p;
    p.Name = name;
    p.AssignField(field);
    Parameters.push_back(std::move(p));
}

// Parameters go after a count that ReadFrom checks against the remaining input before reserving
// room for them.
void TXCloudSqlCommand::WriteTo(TXCloudValueWriter& writer) const {
    writer.WriteString(TableName);
    writer.WriteString(SQL);
    writer.WriteBoolean(Reserved);
    writer.WriteInteger(static_cast<std::int32_t>(Parameters.size()));
    for (const auto& p : Parameters)
        p.WriteTo(writer);
}

void TXCloudSqlCommand::WriteToStream(Bytes& stream) const {
    TXCloudValueWriter writer(stream);
    WriteTo(writer);
}

TXCloudSqlCommand TXCloudSqlCommand::ReadFrom(TXCloudValueReader& reader) {
    TXCloudSqlCommand c;
    c.TableName = reader.ReadString();
    c.SQL = reader.ReadString();
    c.Reserved = reader.ReadBoolean();
    // The count is refused when even that many smallest parameters could not fit in what is left,
    // so reserve cannot be driven by a forged number.
    const std::int32_t count = reader.ReadCount(kMinParameter, "parametri");
    c.Parameters.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        c.Parameters.push_back(TXCloudParameter::ReadFrom(reader));
    return c;
}

// TableName is not written; ReadMetaData reads fields and indexes in this same order, each list
// behind its count.
void TXCloudMetaData::WriteTo(TXCloudValueWriter& writer) const {
    writer.WriteInteger(static_cast<std::int32_t>(Fields.size()));
    for (const auto& f : Fields) {
        writer.WriteString(f.Name);
        writer.WriteInteger(static_cast<std::int32_t>(f.DataType));
        writer.WriteInteger(f.Size);
        writer.WriteBoolean(f.Required);
    }
    writer.WriteInteger(static_cast<std::int32_t>(Indexes.size()));
    for (const auto& x : Indexes) {
        writer.WriteString(x.Name);
        writer.WriteString(x.Text2);
        writer.WriteBoolean(x.Flag1);
        writer.WriteBoolean(x.Flag2);
    }
}

void TXCloudMetaDataProvider::ReadMetaData() {
    const std::int32_t f = m_reader.ReadCount(kMinFieldRecord, "campi");
    // Fields are appended to whatever the target already holds; fields read before a refused one
    // remain in it.
    m_target.Fields.reserve(m_target.Fields.size() + static_cast<std::size_t>(f));
    for (std::int32_t i = 0; i < f; ++i) {
        TXCloudFieldMetaData field;
        field.Name = m_reader.ReadString();
        // Only the low byte of the integer is kept, so the code is never negative and just the
        // upper bound needs checking below.
        const std::int32_t code = m_reader.ReadInteger() & 0xFF;
        field.Size = m_reader.ReadInteger();
        field.Required = m_reader.ReadBoolean();
        // All four values are read before checking, so the error message can name the field.
        if (code >= kFieldTypeCount)
            throw EReadError("Il campo \"" + field.Name + "\" ha un codice di tipo non valido (" +
                             std::to_string(code) + ").");
        if (field.Size < 0 || field.Size > kMaxDeclaredSize)
            throw EReadError("Il campo \"" + field.Name + "\" ha una dimensione non valida (" +
                             std::to_string(field.Size) + ").");
        field.DataType = static_cast<TFieldType>(code);
        m_target.Fields.push_back(std::move(field));
    }
    const std::int32_t x = m_reader.ReadCount(kMinIndexRecord, "indici");
    for (std::int32_t i = 0; i < x; ++i) {
        TXCloudIndexMetaData index;
        index.Name = m_reader.ReadString();
        index.Text2 = m_reader.ReadString();
        index.Flag1 = m_reader.ReadBoolean();
        index.Flag2 = m_reader.ReadBoolean();
        m_target.Indexes.push_back(std::move(index));
    }
}

std::vector<std::string> TXCloudDataPayloadReader::ReadColumns() {
    const std::int32_t c = m_reader.ReadCount(kMinString, "colonne");
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(c));
    for (std::int32_t i = 0; i < c; ++i)
        names.push_back(m_reader.ReadString());
    return names;
}

// True announces another row of cells, false ends the payload, matching BeginRow and End of the
// writer.
bool TXCloudDataPayloadReader::NextRow() {
    return m_reader.ReadBoolean();
}

TXCloudDataPayloadReader::Cell TXCloudDataPayloadReader::ReadCell() {
    Cell cell;
    cell.IsBlob = m_reader.ReadBoolean();
    const std::int32_t n = ReadLength(m_reader, "cella");
    // A length of zero leaves Data empty, which the payload treats as null; an empty value and a
    // null therefore read back alike.
    if (n != 0)
        cell.Data = m_reader.ReadBytes(static_cast<std::size_t>(n));
    return cell;
}

void TXCloudDataPayloadWriter::WriteColumns(const std::vector<std::string>& names) {
    m_writer.WriteInteger(static_cast<std::int32_t>(names.size()));
    for (const auto& n : names)
        m_writer.WriteString(n);
}

// Flag, length, bytes: the layout ReadCell expects; WriteNull sends a length of zero.
void TXCloudDataPayloadWriter::WriteCell(bool isBlob, std::span<const std::uint8_t> data) {
    m_writer.WriteBoolean(isBlob);
    m_writer.WriteInteger(static_cast<std::int32_t>(data.size()));
    m_writer.WriteBytes(data);
}

} // namespace Kestova::CloudDb
