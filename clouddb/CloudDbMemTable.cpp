/*
 * Keeps a client dataset's table in memory as fixed-size byte rows in large chunks, each row a
 * presence bitmap (one bit per field) followed by a slot per field at offsets fixed by
 * BuildLayout. Blob slots hold a BlobRef into a separate arena of blob chunks. TField reads
 * through CurrentCell, which returns the edit buffer during insert or edit and the current stored
 * row otherwise. Writes go through EditSlot into m_editRow, which Post copies into the table and
 * Cancel discards. Field definitions must be added before CreateDataSet or SetActive(true) builds
 * the layout, and only then can Append or Edit run.
 */
#include "CloudDbMemTable.h"

#include "CloudDbClasses.h"
#include "CloudDbText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Kestova::CloudDb {

namespace {
const std::string kEmpty;
using Block = std::unique_ptr<std::uint8_t[]>;

// Memo contents keep the text form of their field on the wire and in the table (UTF-16 LE for a
// wide memo, the ANSI code page for the 8-bit memos); values are handed out as UTF-8 text like
// every other string.
bool IsWideMemo(TFieldType type) {
    return type == TFieldType::ftWideMemo;
}
bool IsAnsiMemo(TFieldType type) {
    return type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo ||
           type == TFieldType::ftOraClob;
}

// A wide memo is read as little-endian pairs, so bytes 0x41 0x00 give u'A', and an odd trailing
// byte is dropped by size()/2. Non-memo blobs such as ftBlob come back as their raw bytes inside a
// std::string.
std::string MemoToText(TFieldType type, std::span<const std::uint8_t> bytes) {
    if (IsWideMemo(type)) {
        std::u16string units(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return Utf16ToUtf8(units);
    }
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (IsAnsiMemo(type))
        return AnsiToUtf8(raw);
    return std::string(raw);
}

// The span borrows the string's storage and is valid only while that string lives.
std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Rows are allocated this many bytes at a time; a blob above a quarter of it gets a chunk of
// its own, so a small content never leaves much of a chunk unused.
constexpr std::size_t kRowChunkBytes = std::size_t{256} * 1024;
// With the quarter rule, content above 65536 bytes gets its own block.
constexpr std::size_t kBlobChunkBytes = std::size_t{256} * 1024;

// The size is at least 1, so a zero-size request still allocates. The bytes are left
// uninitialized, so they must be written before they are read.
Block NewBlock(std::size_t size) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size, 1));
}

// This inverts MemoToText and writes each UTF-16 unit low byte first.
std::string TextToMemo(TFieldType type, const std::string& text) {
    if (IsWideMemo(type)) {
        const std::u16string units = Utf8ToUtf16(text);
        std::string bytes(units.size() * 2, '\0');
        for (std::size_t i = 0; i < units.size(); ++i) {
            bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
        return bytes;
    }
    if (IsAnsiMemo(type))
        return Utf8ToAnsi(text);
    return text;
}
} // namespace

// The cached size is -1 for a type without a byte form and 0 for blobs, as FieldDataSize defines.
TField::TField(TXCloudCustomClientDataset& owner, int index, const TFieldDef& def)
    : m_owner(owner), m_index(index), m_def(def),
      m_dataSize(FieldDataSize(def.DataType, def.Size)) {}

bool TField::IsNull() const {
    return m_owner.CurrentCell(m_index).null;
}

TXCloudVariant TField::Value() const {
    const auto cell = m_owner.CurrentCell(m_index);
    if (cell.null)
        return std::monostate{};
    if (IsBlob())
        return MemoToText(m_def.DataType, cell.bytes);
    return DecodeFieldValue(m_def.DataType, m_def.Size, cell.bytes);
}

std::string TField::AsString() const {
    return VariantToText(Value());
}

// The value is converted by encoding it as ftLargeint and reading the first 8 bytes back, so
// EncodeFieldValue's conversion rules apply. AsFloat and AsBoolean work the same way.
std::int64_t TField::AsInteger() const {
    const auto v = Value();
    const auto bytes = EncodeFieldValue(TFieldType::ftLargeint, 0, v);
    std::int64_t out = 0;
    std::memcpy(&out, bytes.data(), 8);
    return out;
}

double TField::AsFloat() const {
    const auto bytes = EncodeFieldValue(TFieldType::ftFloat, 0, Value());
    double out = 0;
    std::memcpy(&out, bytes.data(), 8);
    return out;
}

bool TField::AsBoolean() const {
    const auto bytes = EncodeFieldValue(TFieldType::ftBoolean, 0, Value());
    // Reports true when either of the first two encoded bytes is non-zero.
    return bytes[0] != 0 || bytes[1] != 0;
}

// This only works in insert or edit state, because EditSlot throws otherwise. A null value zeroes
// the slot and clears its presence bit. A blob value goes to text, then to its memo byte form,
// then into the arena. Any other value is encoded at its fixed size. Every path ends with
// deRecordChange.
void TField::SetValue(const TXCloudVariant& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        std::uint8_t* slot = m_owner.EditSlot(m_index);
        // For a blob, the zeroed BlobRef has length 0.
        std::memset(slot, 0,
                    IsBlob() ? sizeof(TXCloudCustomClientDataset::BlobRef)
                             : static_cast<std::size_t>(std::max(m_dataSize, 0)));
        m_owner.SetPresent(m_owner.m_editRow.data(), m_index, false);
    } else if (IsBlob()) {
        // The temporary string lives until the end of the full expression, so the span stays valid
        // while LoadFromBytes copies it into the arena.
        LoadFromBytes(AsBytes(TextToMemo(m_def.DataType, VariantToText(value))));
    } else {
        const Bytes b = EncodeFieldValue(m_def.DataType, m_def.Size, value);
        std::memcpy(m_owner.EditSlot(m_index), b.data(), b.size());
        m_owner.SetPresent(m_owner.m_editRow.data(), m_index, true);
    }
    m_owner.Notify(TDataEvent::deRecordChange);
}

// Shorter input is zero-padded: 3 bytes into an 8-byte slot leaves 5 zero bytes. Longer input, or
// a type without a byte form, throws. Unlike SetValue, this sends no notification.
void TField::SetData(std::span<const std::uint8_t> bytes) {
    if (IsBlob())
        throw EDatabaseError("Il campo " + m_def.Name +
                             " è un blob: valore a lunghezza fissa "
                             "non accettato.");
    if (m_dataSize < 0 || bytes.size() > static_cast<std::size_t>(m_dataSize))
        throw EDatabaseError("Il valore ricevuto per il campo " + m_def.Name + " è di " +
                             std::to_string(bytes.size()) + " byte invece di " +
                             std::to_string(std::max(m_dataSize, 0)) + ".");
    std::uint8_t* slot = m_owner.EditSlot(m_index);
    if (!bytes.empty())
        std::memcpy(slot, bytes.data(), bytes.size());
    std::memset(slot + bytes.size(), 0, static_cast<std::size_t>(m_dataSize) - bytes.size());
    m_owner.SetPresent(m_owner.m_editRow.data(), m_index, true);
}

// Empty content yields a zero BlobRef but still sets the presence bit, so the cell reads as
// non-null with no bytes.
void TField::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    if (!IsBlob())
        throw EDatabaseError("Il campo " + m_def.Name + " non è un blob.");
    std::uint8_t* slot = m_owner.EditSlot(m_index);
    // The content goes straight to the arena; the row only changes at its reference, so a
    // cancelled edit leaves the stored row as it was.
    const auto ref = m_owner.StoreBlob(bytes);
    std::memcpy(slot, &ref, sizeof ref);
    m_owner.SetPresent(m_owner.m_editRow.data(), m_index, true);
}

// A blob returns a copy of its stored bytes. A fixed field returns exactly m_dataSize bytes, all
// zero when the cell is null.
Bytes TField::ValueBytes() const {
    const auto cell = m_owner.CurrentCell(m_index);
    if (IsBlob())
        return Bytes(cell.bytes.begin(), cell.bytes.end());
    if (m_dataSize < 0)
        throw EDatabaseError(Format(Msg::kUnsupportedColumn, m_def.Name));
    Bytes out(static_cast<std::size_t>(m_dataSize), 0);
    if (!cell.null)
        std::memcpy(out.data(), cell.bytes.data(), std::min(out.size(), cell.bytes.size()));
    return out;
}

TXCloudCustomClientDataset::TXCloudCustomClientDataset() = default;
TXCloudCustomClientDataset::~TXCloudCustomClientDataset() {
    // The loop walks a copy so that an observer removing itself in DataSetDestroyed does not
    // disturb it.
    const auto observers = m_observers;
    for (auto* o : observers)
        o->DataSetDestroyed(*this);
}

// This only records the definition; checks happen in CreateDataSet. Duplicate names are accepted,
// and FindField returns the first one.
void TXCloudCustomClientDataset::AddFieldDef(const std::string& name, TFieldType type,
                                             std::int32_t size, bool required) {
    m_fieldDefs.push_back({name, type, size, required});
}

// An open table is closed first, discarding its rows. Every definition is checked before the
// layout is built, so a bad one throws and leaves the dataset closed.
void TXCloudCustomClientDataset::CreateDataSet() {
    if (Active())
        Close();
    InitFieldDefs();
    for (const auto& d : m_fieldDefs)
        CheckFieldDef(d.Name, static_cast<std::int32_t>(d.DataType), d.Size);
    ClearFields();
    BuildLayout();
    OpenTable();
}

void TXCloudCustomClientDataset::BuildLayout() {
    m_fields.clear();
    m_offsets.clear();
    // One bitmap bit per field, rounded up: 10 fields take 2 bytes, so the first slot starts at
    // offset 2.
    m_bitmapSize = (m_fieldDefs.size() + 7) / 8;
    std::size_t at = m_bitmapSize;
    for (std::size_t i = 0; i < m_fieldDefs.size(); ++i) {
        auto field = std::make_unique<TField>(*this, static_cast<int>(i), m_fieldDefs[i]);
        m_offsets.push_back(at);
        // A blob slot holds a BlobRef. A type without a byte form (DataSize -1) takes 0 bytes.
        at += field->IsBlob() ? sizeof(BlobRef)
                              : static_cast<std::size_t>(std::max(field->DataSize(), 0));
        m_fields.push_back(std::move(field));
    }
    // The minimum of 1 keeps the chunk arithmetic defined when there are no fields.
    m_rowSize = std::max<std::size_t>(at, 1);
    // With 100-byte rows, one 262144-byte chunk holds 2621 rows. A row larger than a chunk still
    // gets one row per chunk.
    m_rowsPerChunk = std::max<std::size_t>(kRowChunkBytes / m_rowSize, 1);
}

// This lands on the first row, or -1 when the table is empty; bof is always set on open.
void TXCloudCustomClientDataset::OpenTable() {
    m_state = TDataSetState::dsBrowse;
    m_cur = m_rowCount == 0 ? -1 : 0;
    m_bof = true;
    m_eof = m_rowCount == 0;
    Notify(TDataEvent::deDataSetChange);
    if (AfterOpen)
        AfterOpen(*this);
}

// Closing keeps m_fieldDefs, so reopening rebuilds the same layout with no rows.
void TXCloudCustomClientDataset::SetActive(bool value) {
    if (value == Active())
        return;
    if (value) {
        CreateDataSet();
        return;
    }
    m_state = TDataSetState::dsInactive;
    ClearFields();
    Notify(TDataEvent::deDataSetChange);
    if (AfterClose)
        AfterClose(*this);
}

// This also destroys the TField objects, so pointers obtained from FindField or FieldByName become
// invalid. shrink_to_fit hands the chunk vectors' capacity back.
void TXCloudCustomClientDataset::ClearFields() {
    m_rowChunks.clear();
    m_rowChunks.shrink_to_fit();
    m_rowCount = 0;
    m_blobChunks.clear();
    m_blobChunks.shrink_to_fit();
    m_blobFill = m_blobFillUsed = m_blobFillSize = 0;
    m_editRow.clear();
    m_changeLog.clear();
    m_fields.clear();
    m_cur = -1;
    m_eof = m_bof = true;
}

// A linear scan with ASCII case-insensitive comparison.
TField* TXCloudCustomClientDataset::FindField(std::string_view name) {
    for (auto& f : m_fields)
        if (SameTextAscii(f->FieldName(), name))
            return f.get();
    return nullptr;
}

TField& TXCloudCustomClientDataset::FieldByName(std::string_view name) {
    if (auto* f = FindField(name))
        return *f;
    throw EDatabaseError(Format(Msg::kFieldNotFound, std::string(name)));
}

int TXCloudCustomClientDataset::RecordCount() const {
    return m_rowCount;
}

// The number is 1-based. During insert it is the position the new row will take; with no current
// row it is 0.
int TXCloudCustomClientDataset::RecNo() const {
    if (m_state == TDataSetState::dsInsert)
        return m_rowCount + 1;
    return m_cur + 1;
}

void TXCloudCustomClientDataset::CheckBrowse() const {
    if (m_state == TDataSetState::dsInactive)
        throw EDatabaseError("Cannot perform this operation on a closed dataset");
    if (m_state != TDataSetState::dsBrowse)
        throw EDatabaseError("Dataset not in browse mode");
}

void TXCloudCustomClientDataset::Scrolled() {
    Notify(TDataEvent::deScroll);
    if (AfterScroll)
        AfterScroll(*this);
}

void TXCloudCustomClientDataset::SetRecNo(int value) {
    CheckBrowse();
    if (m_rowCount == 0)
        return;
    // The value is clamped into the table: 0 becomes row 1, and 99 with 5 rows becomes row 5.
    m_cur = std::clamp(value, 1, RecordCount()) - 1;
    m_eof = m_bof = false;
    Scrolled();
}

void TXCloudCustomClientDataset::First() {
    CheckBrowse();
    m_cur = m_rowCount == 0 ? -1 : 0;
    m_bof = true;
    m_eof = m_rowCount == 0;
    Scrolled();
}

// At the last row, m_cur stays put and only eof is set; Scrolled is still called.
void TXCloudCustomClientDataset::Next() {
    CheckBrowse();
    if (m_cur + 1 < RecordCount()) {
        ++m_cur;
        m_bof = false;
    } else {
        m_eof = true;
    }
    Scrolled();
}

void TXCloudCustomClientDataset::Prior() {
    CheckBrowse();
    if (m_cur > 0) {
        --m_cur;
        m_eof = false;
    } else {
        m_bof = true;
    }
    Scrolled();
}

void TXCloudCustomClientDataset::Last() {
    CheckBrowse();
    // On an empty table this leaves m_cur at -1 with both bof and eof set.
    m_cur = RecordCount() - 1;
    m_eof = true;
    m_bof = m_rowCount == 0;
    Scrolled();
}

// Matches the exact, case-sensitive display text that CellText produces, skipping null cells. If
// nothing matches, it returns false without moving.
bool TXCloudCustomClientDataset::Locate(std::string_view fieldName, const std::string& text) {
    CheckBrowse();
    const int f = FieldByName(fieldName).Index();
    for (int r = 0; r < RecordCount(); ++r) {
        if (CellText(r, f) == text && !CellIsNull(r, f)) {
            m_cur = r;
            m_eof = m_bof = false;
            Scrolled();
            return true;
        }
    }
    return false;
}

void TXCloudCustomClientDataset::Append() {
    CheckBrowse();
    if (ReadOnly)
        throw EDatabaseError("Cannot modify a read-only dataset");
    // All-zero bytes clear the bitmap, so OnNewRecord starts with every field null. If OnNewRecord
    // throws, the insert is undone.
    m_editRow.assign(m_rowSize, 0); // every field null
    m_state = TDataSetState::dsInsert;
    try {
        DoOnNewRecord();
    } catch (...) {
        m_state = TDataSetState::dsBrowse;
        m_editRow.clear();
        throw;
    }
    Notify(TDataEvent::deUpdateState);
}

void TXCloudCustomClientDataset::Edit() {
    CheckBrowse();
    if (ReadOnly)
        throw EDatabaseError("Cannot modify a read-only dataset");
    if (m_cur < 0)
        throw EDatabaseError("Cannot perform this operation on an empty dataset");
    const std::uint8_t* row = RowAt(m_cur);
    // The copied BlobRefs still point at the same arena content; a new blob value gets a fresh
    // reference rather than overwriting.
    m_editRow.assign(row, row + m_rowSize);
    m_state = TDataSetState::dsEdit;
    Notify(TDataEvent::deUpdateState);
}

// Outside insert or edit this does nothing. An insert starts a new chunk whenever the row count is
// a multiple of m_rowsPerChunk: with 2621 rows per chunk, row index 2621 goes to slot 0 of the
// second chunk.
void TXCloudCustomClientDataset::Post() {
    if (m_state == TDataSetState::dsInsert) {
        const auto slot = static_cast<std::size_t>(m_rowCount) % m_rowsPerChunk;
        if (slot == 0)
            m_rowChunks.push_back(NewBlock(m_rowsPerChunk * m_rowSize));
        std::memcpy(m_rowChunks.back().get() + slot * m_rowSize, m_editRow.data(), m_rowSize);
        ++m_rowCount;
        m_cur = RecordCount() - 1;
    } else if (m_state == TDataSetState::dsEdit) {
        // RowAt hands out a const pointer, but the chunk it points into is owned and writable
        // here.
        std::memcpy(const_cast<std::uint8_t*>(RowAt(m_cur)), m_editRow.data(), m_rowSize);
    } else {
        return;
    }
    // The log records the row index of every posted insert or edit, so a row posted twice appears
    // twice.
    if (LogChanges)
        m_changeLog.push_back(m_cur);
    m_editRow.clear();
    m_state = TDataSetState::dsBrowse;
    m_eof = m_bof = false;
    Notify(TDataEvent::deDataSetChange);
}

// Blob content stored during the cancelled edit stays in the arena, with no row referring to it.
void TXCloudCustomClientDataset::Cancel() {
    if (m_state != TDataSetState::dsInsert && m_state != TDataSetState::dsEdit)
        return;
    m_editRow.clear();
    m_state = TDataSetState::dsBrowse;
    Notify(TDataEvent::deUpdateState);
}

// The table lives only in memory, so this only checks the state.
void TXCloudCustomClientDataset::Refresh() {
    CheckBrowse();
}

// The source's storage is moved over and the source ends closed. The layout is rebuilt from the
// same definitions so the moved rows keep their offsets.
void TXCloudCustomClientDataset::AssignData(TXCloudCustomClientDataset& source) {
    Close();
    ClearFields();
    // The definitions the source's rows were built with, even if its list changed since.
    m_fieldDefs.clear();
    if (source.Active())
        for (const auto& f : source.m_fields)
            m_fieldDefs.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required()});
    else
        m_fieldDefs = source.m_fieldDefs;
    BuildLayout();
    // The blocks are taken whole: the same definitions give the same layout.
    m_rowChunks = std::move(source.m_rowChunks);
    m_rowCount = source.m_rowCount;
    m_blobChunks = std::move(source.m_blobChunks);
    m_blobFill = source.m_blobFill;
    m_blobFillUsed = source.m_blobFillUsed;
    m_blobFillSize = source.m_blobFillSize;
    source.m_rowCount = 0;
    source.Close();
    OpenTable();
}

void TXCloudCustomClientDataset::DoOnNewRecord() {
    if (OnNewRecord)
        OnNewRecord(*this);
}

// There is no bounds check here; callers rely on CheckRow or the m_cur range. With 2621 rows per
// chunk, row 3000 is in chunk 1 at slot 379.
const std::uint8_t* TXCloudCustomClientDataset::RowAt(int row) const {
    const auto r = static_cast<std::size_t>(row);
    return m_rowChunks[r / m_rowsPerChunk].get() + (r % m_rowsPerChunk) * m_rowSize;
}

// Field 10 maps to byte 1 with mask 0x04.
void TXCloudCustomClientDataset::SetPresent(std::uint8_t* row, int field, bool present) {
    const auto f = static_cast<std::size_t>(field);
    const auto bit = static_cast<std::uint8_t>(1u << (f % 8));
    if (present)
        row[f / 8] |= bit;
    else
        row[f / 8] &= static_cast<std::uint8_t>(~bit);
}

// A missing row or a clear bit gives the default CellView. A bad field index throws from at(). A
// present blob with length 0 reads as non-null and empty.
TXCloudCustomClientDataset::CellView TXCloudCustomClientDataset::CellOf(const std::uint8_t* row,
                                                                        int field) const {
    const auto f = static_cast<std::size_t>(field);
    const TField& def = *m_fields.at(f);
    if (row == nullptr || !(row[f / 8] & (1u << (f % 8))))
        return {};
    const std::uint8_t* slot = row + m_offsets[f];
    if (!def.IsBlob())
        return {false, {slot, static_cast<std::size_t>(std::max(def.DataSize(), 0))}};
    BlobRef ref;
    std::memcpy(&ref, slot, sizeof ref);
    if (ref.length == 0)
        return {false, {}};
    return {false, {m_blobChunks[ref.chunk].get() + ref.offset, ref.length}};
}

TXCloudCustomClientDataset::CellView TXCloudCustomClientDataset::CurrentCell(int field) const {
    // During insert or edit, fields show the unposted values in the edit buffer.
    if (m_state == TDataSetState::dsInsert || m_state == TDataSetState::dsEdit)
        return CellOf(m_editRow.data(), field);
    if (m_cur < 0 || m_cur >= RecordCount())
        return CellOf(nullptr, field);
    return CellOf(RowAt(m_cur), field);
}

std::uint8_t* TXCloudCustomClientDataset::EditSlot(int field) {
    if (m_state != TDataSetState::dsInsert && m_state != TDataSetState::dsEdit)
        throw EDatabaseError("Dataset not in edit or insert mode");
    return m_editRow.data() + m_offsets.at(static_cast<std::size_t>(field));
}

// Empty content gets a zero reference, and content above the uint32 range throws. Content above
// 65536 bytes gets a block of its own at offset 0. Anything else is appended to the current fill
// chunk.
TXCloudCustomClientDataset::BlobRef
TXCloudCustomClientDataset::StoreBlob(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return {};
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw EDatabaseError("Contenuto di " + std::to_string(bytes.size()) +
                             " byte troppo grande per un campo blob.");
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() > kBlobChunkBytes / 4) {
        m_blobChunks.push_back(NewBlock(bytes.size()));
        std::memcpy(m_blobChunks.back().get(), bytes.data(), bytes.size());
        return {static_cast<std::uint32_t>(m_blobChunks.size() - 1), 0, length};
    }
    // A new 256 KiB fill chunk starts when the remaining space is too small: with 200000 bytes
    // used, 62144 are left, so 65536 bytes of content moves to a new chunk.
    if (m_blobChunks.empty() || m_blobFillSize - m_blobFillUsed < bytes.size()) {
        m_blobChunks.push_back(NewBlock(kBlobChunkBytes));
        m_blobFill = m_blobChunks.size() - 1;
        m_blobFillUsed = 0;
        m_blobFillSize = kBlobChunkBytes;
    }
    const BlobRef ref{static_cast<std::uint32_t>(m_blobFill),
                      static_cast<std::uint32_t>(m_blobFillUsed), length};
    std::memcpy(m_blobChunks[m_blobFill].get() + m_blobFillUsed, bytes.data(), bytes.size());
    m_blobFillUsed += bytes.size();
    return ref;
}

void TXCloudCustomClientDataset::CheckRow(int row) const {
    // This throws std::out_of_range rather than EDatabaseError.
    if (row < 0 || row >= RecordCount())
        throw std::out_of_range("riga " + std::to_string(row) + " fuori dalla tabella");
}

bool TXCloudCustomClientDataset::CellIsNull(int row, int field) const {
    CheckRow(row);
    return CellOf(RowAt(row), field).null;
}

// Reads posted rows only, never the edit buffer, and returns empty text for a null cell.
std::string TXCloudCustomClientDataset::CellText(int row, int field) const {
    CheckRow(row);
    const auto cell = CellOf(RowAt(row), field);
    if (cell.null)
        return kEmpty;
    // Indexes m_fieldDefs by the same position as m_fields, since BuildLayout creates one field
    // per definition in order.
    const auto& def = m_fieldDefs.at(static_cast<std::size_t>(field));
    // Grids show a memo as its text, as the field hands it out, not its stored bytes.
    if (IsBlobType(def.DataType))
        return MemoToText(def.DataType, cell.bytes);
    return VariantToText(DecodeFieldValue(def.DataType, def.Size, cell.bytes));
}

// Duplicates are ignored. Observers are not owned, so each must remove itself before it is
// destroyed.
void TXCloudCustomClientDataset::AddObserver(IDataSetObserver* observer) {
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TXCloudCustomClientDataset::RemoveObserver(IDataSetObserver* observer) {
    std::erase(m_observers, observer);
}

void TXCloudCustomClientDataset::EnableControls() {
    // A call with the count already at zero does nothing. Events held back while disabled are sent
    // as one deDataSetChange once the count reaches zero.
    if (m_disableCount > 0 && --m_disableCount == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        Notify(TDataEvent::deDataSetChange);
    }
}

void TXCloudCustomClientDataset::Notify(TDataEvent event) {
    // While controls are disabled, the event kind is not kept; only the fact that something
    // happened is.
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    // A copy: an observer may detach itself while being told.
    const auto observers = m_observers;
    for (auto* o : observers)
        o->DataSetEvent(*this, event);
}

} // namespace Kestova::CloudDb
