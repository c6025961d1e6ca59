// What the server sends for a statement: field definitions chosen from its rows, the data
// payload in those fields' exact byte forms, and parameter records turned into bound values.
#pragma once

#include "CloudDbPayloads.h"
#include "Database.h"

#include <vector>

namespace Kestova::CloudDb::Server {

// Texts longer than this, or declared as unbounded text, travel as memo blobs.
inline constexpr std::int32_t kLongestWideString = 255;

// Integers: ftInteger (ftLargeint past 32 bits); reals: ftFloat; texts: ftString sized to the
// longest value (at least 1) or ftMemo when every text of the column fits Windows-1252, else
// ftWideString or ftWideMemo; blobs: ftBlob. Columns with no value at all take their type from
// the declared type of their table column. Reads only the figures gathered with the rows.
TXCloudFieldMetaDataCollection describeColumns(const ResultSet& rows);

Bytes encodeMetaData(const TXCloudFieldMetaDataCollection& fields);

// Every cell as its field's fixed-size bytes, or as a blob for blob fields; nulls as byte count 0.
// Texts longer than their field's size are cut to it (fields announced by an earlier METADATA
// for other parameter values). Throws ServerError for an integer its field cannot hold.
Bytes encodeData(const ResultSet& rows, const TXCloudFieldMetaDataCollection& fields);
// The same into a buffer that is emptied first and keeps its memory for the next answer.
void encodeData(const ResultSet& rows, const TXCloudFieldMetaDataCollection& fields, Bytes& out);

// Throws ServerError for a value whose byte count does not fit its type, or a type the server
// cannot bind.
std::vector<NamedValue> boundParameters(const std::vector<TXCloudParameter>& parameters);

} // namespace Kestova::CloudDb::Server
