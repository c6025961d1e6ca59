/*
 * Presents a cloud dataset to Qt views as a flat table, with the dataset's records as rows, its
 * fields as columns and each cell's text as the value. A new dataset, a dataset change event or
 * the dataset's destruction resets the whole model. A scroll event only emits currentRowChanged,
 * so views reread everything only when the shape may have changed. Usable gates every query, so no
 * dataset or an inactive one gives zero rows and columns.
 */
#include "CloudDbDataSource.h"

namespace Kestova::CloudDb {

TXCloudDataSource::TXCloudDataSource(QObject* parent) : QAbstractTableModel(parent) {}

bool TXCloudDataSource::Usable() const {
    // While a row is being edited or appended the stored rows are still the browse ones.
    return DataSet() && DataSet()->Active();
}

void TXCloudDataSource::SetDataSet(TXCloudCustomClientDataset* dataSet) {
    beginResetModel();
    TDataSource::SetDataSet(dataSet);
    endResetModel();
}

int TXCloudDataSource::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !Usable() ? 0 : DataSet()->RecordCount();
}

int TXCloudDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !Usable() ? 0 : DataSet()->FieldCount();
}

QVariant TXCloudDataSource::data(const QModelIndex& index, int role) const {
    // The tooltip is the whole text, for a cell its column is too narrow for.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || !Usable() ||
        index.row() >= DataSet()->RecordCount() || index.column() >= DataSet()->FieldCount())
        return {};
    // A null cell gives an empty string, so it shows the same as an empty value.
    if (DataSet()->CellIsNull(index.row(), index.column()))
        return QString();
    return QString::fromStdString(DataSet()->CellText(index.row(), index.column()));
}

QVariant TXCloudDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !Usable())
        return {};
    // Row headers count from 1, so section 0 shows 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= DataSet()->FieldCount())
        return {};
    return QString::fromStdString(DataSet()->Fields(section).FieldName());
}

void TXCloudDataSource::DataSetEvent(TXCloudCustomClientDataset& dataSet, TDataEvent event) {
    if (event == TDataEvent::deDataSetChange) {
        beginResetModel();
        endResetModel();
    }
    if (event == TDataEvent::deDataSetChange || event == TDataEvent::deScroll)
        emit currentRowChanged(dataSet.Active() ? dataSet.RecNo() - 1 : -1);
    TDataSource::DataSetEvent(dataSet, event);
}

void TXCloudDataSource::DataSetDestroyed(TXCloudCustomClientDataset& dataSet) {
    // The base handler runs inside the reset, so views reread only after it has run.
    beginResetModel();
    TDataSource::DataSetDestroyed(dataSet);
    endResetModel();
}

} // namespace Kestova::CloudDb
