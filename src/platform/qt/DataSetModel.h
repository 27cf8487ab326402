#pragma once
// The data-aware grid: a table model over a data source. Rows are the data
// set's visible records, read by bookmark without moving its cursor (the
// record being edited or inserted is read from the edit buffer); columns are
// fields with a title, width, font colour and alignment. The model follows the
// data set's events; changes of structure are applied on the next turn of the
// event loop (or at once with Refresh), so bulk work costs one rescan.
#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dataset/DataSet.h"

class QTableView;

namespace platform {

struct GridColumn {
    std::string FieldName;
    QString Title;
    int Width = 64;
    QColor Color; // font colour; invalid: the grid's default
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment TitleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const;
    TDataSet *DataSet() const;

    // Without columns the grid shows every visible field under its name.
    void ClearColumns();
    void AddColumn(const GridColumn &column);
    const std::vector<GridColumn> &Columns() const { return columns_; }
    // A new title for a column (a language switch); the header follows.
    void SetColumnTitle(int column, const QString &title);

    // The grid's editing option: cells can be edited only while it is on.
    bool Editing() const { return editing_; }
    void SetEditing(bool value);

    // Row of the data set's current record (-1 when there is none).
    int CurrentRow();
    // Moves the cursor to a row, finishing a pending edit first.
    bool SetCurrentRow(int row);
    // Applies pending changes of the data set now.
    void Refresh();

    // Puts the model into a view: column widths, and the view's current row
    // and the cursor following each other. The header sizes itself to its
    // font and titles; the columns' widths are set on the view.
    void AttachToView(QTableView *view);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void currentRowChanged(int row);
    // A failed edit (the data set's message, ready to show; a value a field
    // refused comes with its column's title first).
    void editError(const QString &message);

private:
    class Link;
    void OnDataEvent(TDataEvent event, TField *field);
    void ScheduleRefresh(bool layout);
    std::vector<TBookmark> CollectRows() const;
    TField *ColumnField(int column) const;
    void ResolveFields() const;
    bool IsEditRow(int row) const;
    void EmitRowChanged(int row);
    void Report(const std::exception &e);
    void HandInEditor();

    std::unique_ptr<Link> link_;
    std::vector<GridColumn> columns_;
    QPointer<QTableView> view_; // the view attached last
    bool editing_ = false;
    bool pending_ = false;
    bool layoutPending_ = false;
    bool syncingView_ = false;
    bool settingData_ = false; // inside setData (the view is committing its editor)
    bool handingIn_ = false;
    // Bookmarks in row order; an empty bookmark marks the record being inserted.
    std::vector<TBookmark> rows_;
    int insertRow_ = -1; // row of the empty bookmark, -1 when none
    mutable std::unordered_map<TBookmark, int> rowOf_;
    mutable bool rowOfValid_ = false;
    mutable std::vector<TField *> fields_;
    mutable std::vector<GridColumn> defaultColumns_;
    mutable unsigned generation_ = ~0u;
    mutable TDataSet *resolvedFor_ = nullptr;
};

} // namespace platform
