// In-memory table of the cloud client: field definitions, rows held as the fields' native
// value bytes, navigation, append/post with a change log, read-only mode, whole-table
// transfer, and notifications for data sources and grids.
// A row is one fixed-size block (a bitmap of the fields that hold a value, then each field's
// bytes at a fixed offset); blob contents live apart in an arena, the block keeps a reference.
#pragma once

#include "CloudDbFieldTypes.h"
#include "CloudDbPayloads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Kestova::CloudDb {

class TXCloudCustomClientDataset;

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    std::int32_t Size = 0;
    bool Required = false;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What observers hear: opened or closed (or rows replaced), cursor moved, one row changed.
enum class TDataEvent { deDataSetChange, deRecordChange, deScroll, deUpdateState };

class IDataSetObserver {
public:
    virtual ~IDataSetObserver() = default;
    virtual void DataSetEvent(TXCloudCustomClientDataset& dataSet, TDataEvent event) = 0;
    // The table is going away: forget it.
    virtual void DataSetDestroyed(TXCloudCustomClientDataset& dataSet) = 0;
};

class TField : public IXCloudFieldValue {
public:
    TField(TXCloudCustomClientDataset& owner, int index, const TFieldDef& def);

    const std::string& FieldName() const { return m_def.Name; }
    TFieldType DataType() const override { return m_def.DataType; }
    std::int32_t Size() const { return m_def.Size; }
    bool Required() const { return m_def.Required; }
    int Index() const { return m_index; }
    std::int32_t DataSize() const { return m_dataSize; }
    bool IsBlob() const override { return IsBlobType(m_def.DataType); }

    bool IsNull() const;
    TXCloudVariant Value() const; // monostate when null
    std::string AsString() const;
    std::int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;

    void SetValue(const TXCloudVariant& value);
    void SetAsString(const std::string& value) { SetValue(value); }
    void SetAsInteger(std::int64_t value) { SetValue(value); }
    void Clear() { SetValue(std::monostate{}); }

    // Native bytes of a non-blob value: exactly DataSize bytes are taken, a shorter input is
    // zero-filled and a longer one refused, so nothing is read or written past a buffer.
    void SetData(std::span<const std::uint8_t> bytes);
    // A blob's whole content.
    void LoadFromBytes(std::span<const std::uint8_t> bytes);
    Bytes ValueBytes() const override;

private:
    TXCloudCustomClientDataset& m_owner;
    int m_index;
    TFieldDef m_def;
    std::int32_t m_dataSize;
};

class TXCloudCustomClientDataset {
public:
    TXCloudCustomClientDataset();
    virtual ~TXCloudCustomClientDataset();
    TXCloudCustomClientDataset(const TXCloudCustomClientDataset&) = delete;
    TXCloudCustomClientDataset& operator=(const TXCloudCustomClientDataset&) = delete;

    // Field definitions.
    std::vector<TFieldDef>& FieldDefs() { return m_fieldDefs; }
    void AddFieldDef(const std::string& name, TFieldType type, std::int32_t size, bool required);
    // Builds the fields from the definitions and opens the table empty.
    void CreateDataSet();

    // Open and close. Opening a plain table creates it from its definitions.
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return m_state; }

    // Fields.
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TField& Fields(int index) { return *m_fields.at(static_cast<std::size_t>(index)); }
    TField* FindField(std::string_view name);
    TField& FieldByName(std::string_view name);

    // Navigation; RecNo counts from 1 and is 0 on an empty table.
    int RecordCount() const;
    int RecNo() const;
    void SetRecNo(int value);
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    // Moves to the first row whose field shows exactly this text.
    bool Locate(std::string_view fieldName, const std::string& text);

    // Editing.
    bool ReadOnly = false;
    bool CachedUpdates = false;
    bool LogChanges = true;
    void Append();
    void Edit();
    void Post();
    void Cancel();
    int ChangeCount() const { return static_cast<int>(m_changeLog.size()); }
    void MergeChangeLog() { m_changeLog.clear(); }
    virtual void Refresh();

    // Takes the source's fields and rows whole (the source is left empty and closed) and opens.
    void AssignData(TXCloudCustomClientDataset& source);

    // Events of the table.
    std::function<void(TXCloudCustomClientDataset&)> OnNewRecord;
    std::function<void(TXCloudCustomClientDataset&)> AfterOpen;
    std::function<void(TXCloudCustomClientDataset&)> AfterClose;
    std::function<void(TXCloudCustomClientDataset&)> AfterScroll;

    void AddObserver(IDataSetObserver* observer);
    void RemoveObserver(IDataSetObserver* observer);

    // Controls of observers are not told of changes while disabled.
    void DisableControls() { ++m_disableCount; }
    void EnableControls();

    // Read-only access to any row, for grids.
    bool CellIsNull(int row, int field) const;
    std::string CellText(int row, int field) const;

protected:
    virtual void DoOnNewRecord();
    virtual void InitFieldDefs() {}
    void Notify(TDataEvent event);
    void OpenTable();

private:
    friend class TField;
    // Where a blob's content sits in the arena; a zero length needs no chunk.
    struct BlobRef {
        std::uint32_t chunk = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct CellView {
        bool null = true;
        std::span<const std::uint8_t> bytes;
    };
    using Block = std::unique_ptr<std::uint8_t[]>;

    void BuildLayout();
    CellView CellOf(const std::uint8_t* row, int field) const;
    CellView CurrentCell(int field) const;
    const std::uint8_t* RowAt(int row) const;
    // Slot of a field in the row being edited, after the mode check.
    std::uint8_t* EditSlot(int field);
    void SetPresent(std::uint8_t* row, int field, bool present);
    BlobRef StoreBlob(std::span<const std::uint8_t> bytes);
    void CheckBrowse() const;
    void CheckRow(int row) const;
    void ClearFields();
    void Scrolled();

    std::vector<TFieldDef> m_fieldDefs;
    std::vector<std::unique_ptr<TField>> m_fields;

    // Layout of a row block, fixed while the table is open.
    std::vector<std::size_t> m_offsets;
    std::size_t m_bitmapSize = 0;
    std::size_t m_rowSize = 1;
    std::size_t m_rowsPerChunk = 1;

    // Rows in chunks of m_rowsPerChunk blocks: growing never copies what is stored.
    std::vector<Block> m_rowChunks;
    int m_rowCount = 0;
    std::vector<Block> m_blobChunks;
    std::size_t m_blobFill = 0; // chunk that takes small contents
    std::size_t m_blobFillUsed = 0;
    std::size_t m_blobFillSize = 0;

    std::vector<std::uint8_t> m_editRow;
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<int> m_changeLog;
    std::vector<IDataSetObserver*> m_observers;
    int m_disableCount = 0;
    bool m_pendingNotify = false;
};

} // namespace Kestova::CloudDb
