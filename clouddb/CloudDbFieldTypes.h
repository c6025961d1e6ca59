// Field type codes of the wire and the bytes of one field value.
#pragma once

#include "CloudDbText.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace Kestova::CloudDb {

enum class TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};

inline constexpr int kFieldTypeCount = 52;
// Largest declared size accepted from the network (characters or bytes).
inline constexpr std::int32_t kMaxDeclaredSize = 1 << 20;

const char* FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);
bool IsStringType(TFieldType type);     // ftString, ftFixedChar, ftGuid, ftOraInterval
bool IsWideStringType(TFieldType type); // ftWideString, ftFixedWideChar
// Blob types and types with a byte form; the others cannot travel.
bool IsSupportedType(TFieldType type);
// Bytes of a non-blob value; 0 for blobs; -1 for a type without a byte form.
std::int32_t FieldDataSize(TFieldType type, std::int32_t declaredSize);

// Refuses a type code outside the table, a type without a byte form and a declared size out
// of range, with a message naming the field.
TFieldType CheckFieldDef(const std::string& name, std::int32_t code, std::int32_t size);

// A value as callers give and take it; std::string holds UTF-8 text or blob bytes.
using TXCloudVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The fixed-size bytes of a non-blob value, zero-filled first.
Bytes EncodeFieldValue(TFieldType type, std::int32_t size, const TXCloudVariant& value);
// bytes must hold FieldDataSize bytes.
TXCloudVariant DecodeFieldValue(TFieldType type, std::int32_t size,
                                std::span<const std::uint8_t> bytes);
std::string VariantToText(const TXCloudVariant& value);

} // namespace Kestova::CloudDb
