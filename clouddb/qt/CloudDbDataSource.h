// TXCloudDataSource: the data source of a cloud dataset as a Qt item model, so a grid shows
// its rows and follows its current record.
#pragma once

#include "CloudDb.h"

#include <QAbstractTableModel>

namespace Kestova::CloudDb {

class TXCloudDataSource : public QAbstractTableModel, public TDataSource {
    Q_OBJECT
public:
    explicit TXCloudDataSource(QObject* parent = nullptr);

    void SetDataSet(TXCloudCustomClientDataset* dataSet) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void DataSetEvent(TXCloudCustomClientDataset& dataSet, TDataEvent event) override;
    void DataSetDestroyed(TXCloudCustomClientDataset& dataSet) override;

signals:
    // The dataset's current record moved; row counts from 0, -1 when there is none.
    void currentRowChanged(int row);

private:
    bool Usable() const;
};

} // namespace Kestova::CloudDb
