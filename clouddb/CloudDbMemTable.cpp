#include "CloudDbMemTable.h"

#include "CloudDbClasses.h"
#include "CloudDbText.h"

#include <algorithm>
#include <cstring>

namespace Kestova::CloudDb {

namespace {
const std::string kEmpty;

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

std::string MemoToText(TFieldType type, const std::string& bytes) {
    if (IsWideMemo(type)) {
        std::u16string units(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                             static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
        return Utf16ToUtf8(units);
    }
    if (IsAnsiMemo(type))
        return AnsiToUtf8(bytes);
    return bytes;
}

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

TField::TField(TXCloudCustomClientDataset& owner, int index, const TFieldDef& def)
    : m_owner(owner), m_index(index), m_def(def),
      m_dataSize(FieldDataSize(def.DataType, def.Size)) {}

bool TField::IsNull() const {
    return m_owner.CurrentCell(m_index).null;
}

TXCloudVariant TField::Value() const {
    const auto& cell = m_owner.CurrentCell(m_index);
    if (cell.null)
        return std::monostate{};
    if (IsBlob())
        return MemoToText(m_def.DataType, cell.bytes);
    const auto* p = reinterpret_cast<const std::uint8_t*>(cell.bytes.data());
    return DecodeFieldValue(m_def.DataType, m_def.Size, std::span(p, cell.bytes.size()));
}

std::string TField::AsString() const {
    return VariantToText(Value());
}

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
    return bytes[0] != 0 || bytes[1] != 0;
}

void TField::SetValue(const TXCloudVariant& value) {
    auto& cell = m_owner.EditCell(m_index);
    if (std::holds_alternative<std::monostate>(value)) {
        cell.bytes.clear();
        cell.null = true;
    } else if (IsBlob()) {
        cell.bytes = TextToMemo(m_def.DataType, VariantToText(value));
        cell.null = false;
    } else {
        const Bytes b = EncodeFieldValue(m_def.DataType, m_def.Size, value);
        cell.bytes.assign(b.begin(), b.end());
        cell.null = false;
    }
    m_owner.Notify(TDataEvent::deRecordChange);
}

void TField::SetData(std::span<const std::uint8_t> bytes) {
    if (IsBlob())
        throw EDatabaseError("Il campo " + m_def.Name +
                             " è un blob: valore a lunghezza fissa "
                             "non accettato.");
    if (m_dataSize < 0 || bytes.size() > static_cast<std::size_t>(m_dataSize))
        throw EDatabaseError("Il valore ricevuto per il campo " + m_def.Name + " è di " +
                             std::to_string(bytes.size()) + " byte invece di " +
                             std::to_string(std::max(m_dataSize, 0)) + ".");
    auto& cell = m_owner.EditCell(m_index);
    cell.bytes.assign(static_cast<std::size_t>(m_dataSize), '\0');
    std::memcpy(cell.bytes.data(), bytes.data(), bytes.size());
    cell.null = false;
}

void TField::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    if (!IsBlob())
        throw EDatabaseError("Il campo " + m_def.Name + " non è un blob.");
    auto& cell = m_owner.EditCell(m_index);
    cell.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    cell.null = false;
}

Bytes TField::ValueBytes() const {
    const auto& cell = m_owner.CurrentCell(m_index);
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
    const auto observers = m_observers;
    for (auto* o : observers)
        o->DataSetDestroyed(*this);
}

void TXCloudCustomClientDataset::AddFieldDef(const std::string& name, TFieldType type,
                                             std::int32_t size, bool required) {
    m_fieldDefs.push_back({name, type, size, required});
}

void TXCloudCustomClientDataset::CreateDataSet() {
    if (Active())
        Close();
    InitFieldDefs();
    for (const auto& d : m_fieldDefs)
        CheckFieldDef(d.Name, static_cast<std::int32_t>(d.DataType), d.Size);
    m_fields.clear();
    for (std::size_t i = 0; i < m_fieldDefs.size(); ++i)
        m_fields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), m_fieldDefs[i]));
    m_rows.clear();
    m_changeLog.clear();
    OpenTable();
}

void TXCloudCustomClientDataset::OpenTable() {
    m_state = TDataSetState::dsBrowse;
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    Notify(TDataEvent::deDataSetChange);
    if (AfterOpen)
        AfterOpen(*this);
}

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

void TXCloudCustomClientDataset::ClearFields() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_editRow.clear();
    m_changeLog.clear();
    m_fields.clear();
    m_cur = -1;
    m_eof = m_bof = true;
}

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
    return static_cast<int>(m_rows.size());
}

int TXCloudCustomClientDataset::RecNo() const {
    if (m_state == TDataSetState::dsInsert)
        return static_cast<int>(m_rows.size()) + 1;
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
    if (m_rows.empty())
        return;
    m_cur = std::clamp(value, 1, RecordCount()) - 1;
    m_eof = m_bof = false;
    Scrolled();
}

void TXCloudCustomClientDataset::First() {
    CheckBrowse();
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    Scrolled();
}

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
    m_cur = RecordCount() - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    Scrolled();
}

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
    m_editRow.assign(m_fields.size(), Cell{});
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
    m_editRow = m_rows[static_cast<std::size_t>(m_cur)];
    m_state = TDataSetState::dsEdit;
    Notify(TDataEvent::deUpdateState);
}

void TXCloudCustomClientDataset::Post() {
    if (m_state == TDataSetState::dsInsert) {
        m_rows.push_back(std::move(m_editRow));
        m_cur = RecordCount() - 1;
    } else if (m_state == TDataSetState::dsEdit) {
        m_rows[static_cast<std::size_t>(m_cur)] = std::move(m_editRow);
    } else {
        return;
    }
    if (LogChanges)
        m_changeLog.push_back(m_cur);
    m_editRow.clear();
    m_state = TDataSetState::dsBrowse;
    m_eof = m_bof = false;
    Notify(TDataEvent::deDataSetChange);
}

void TXCloudCustomClientDataset::Cancel() {
    if (m_state != TDataSetState::dsInsert && m_state != TDataSetState::dsEdit)
        return;
    m_editRow.clear();
    m_state = TDataSetState::dsBrowse;
    Notify(TDataEvent::deUpdateState);
}

void TXCloudCustomClientDataset::Refresh() {
    CheckBrowse();
}

void TXCloudCustomClientDataset::AssignData(TXCloudCustomClientDataset& source) {
    Close();
    m_fieldDefs = source.m_fieldDefs;
    m_rows = std::move(source.m_rows);
    source.Close();
    m_fields.clear();
    for (std::size_t i = 0; i < m_fieldDefs.size(); ++i)
        m_fields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), m_fieldDefs[i]));
    m_changeLog.clear();
    OpenTable();
}

void TXCloudCustomClientDataset::DoOnNewRecord() {
    if (OnNewRecord)
        OnNewRecord(*this);
}

const TXCloudCustomClientDataset::Cell& TXCloudCustomClientDataset::CurrentCell(int field) const {
    static const Cell kNull;
    const auto f = static_cast<std::size_t>(field);
    if (m_state == TDataSetState::dsInsert || m_state == TDataSetState::dsEdit)
        return m_editRow.at(f);
    if (m_cur < 0 || m_cur >= RecordCount())
        return kNull;
    return m_rows[static_cast<std::size_t>(m_cur)].at(f);
}

TXCloudCustomClientDataset::Cell& TXCloudCustomClientDataset::EditCell(int field) {
    if (m_state != TDataSetState::dsInsert && m_state != TDataSetState::dsEdit)
        throw EDatabaseError("Dataset not in edit or insert mode");
    return m_editRow.at(static_cast<std::size_t>(field));
}

bool TXCloudCustomClientDataset::CellIsNull(int row, int field) const {
    return m_rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(field)).null;
}

std::string TXCloudCustomClientDataset::CellText(int row, int field) const {
    const auto& cell = m_rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(field));
    if (cell.null)
        return kEmpty;
    const auto& def = m_fieldDefs.at(static_cast<std::size_t>(field));
    // Grids show a memo as its text, as the field hands it out, not its stored bytes.
    if (IsBlobType(def.DataType))
        return MemoToText(def.DataType, cell.bytes);
    const auto* p = reinterpret_cast<const std::uint8_t*>(cell.bytes.data());
    return VariantToText(DecodeFieldValue(def.DataType, def.Size, std::span(p, cell.bytes.size())));
}

void TXCloudCustomClientDataset::AddObserver(IDataSetObserver* observer) {
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TXCloudCustomClientDataset::RemoveObserver(IDataSetObserver* observer) {
    std::erase(m_observers, observer);
}

void TXCloudCustomClientDataset::EnableControls() {
    if (m_disableCount > 0 && --m_disableCount == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        Notify(TDataEvent::deDataSetChange);
    }
}

void TXCloudCustomClientDataset::Notify(TDataEvent event) {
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
