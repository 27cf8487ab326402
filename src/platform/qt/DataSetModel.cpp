/*
 * Presents a data set as a Qt table model. Each row is a bookmark of the data set. Cells are read
 * through the column's field: for the record under the cursor or in edit, the field is read in
 * place; for other rows, the read is bracketed by BeginRowRead and EndRowRead. Data-set events
 * come in through Link and go to OnDataEvent. Structural events only set pending_ and
 * layoutPending_ and queue a single Refresh. That Refresh either resets the model or reports a
 * one-row insert or removal. AttachToView keeps the view's current row and the data set's cursor
 * following each other. syncingView_ stops that pair from feeding back into itself.
 */
#include "platform/qt/DataSetModel.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QEvent>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace platform {

namespace {

// Lets the view take a key or a click only after the model has caught up with
// the data set. Keys typed fast after an insert (or a delete) arrive in one
// batch, before the event loop turns again; they must meet the rows the data
// set has now, not the rows of before.
class CatchUpBeforeInput : public QObject {
public:
    CatchUpBeforeInput(QObject *parent, std::function<void()> catchUp) : QObject(parent), catchUp_(std::move(catchUp)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Applying a queued Refresh here means a key or click pressed right after an insert
            // lands on the rows the data set has now.
            catchUp_();
            break;
        default:
            break;
        }
        // Returns the base result, so the event still reaches the view.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> catchUp_;
};

} // namespace

// Forwards every data-link event to the owning model, which holds this link through link_.
class DataSetModel::Link : public TDataLink {
public:
    explicit Link(DataSetModel *owner) : owner_(owner) {}

protected:
    void DataEvent(TDataEvent event, TField *field) override { owner_->OnDataEvent(event, field); }

private:
    DataSetModel *owner_;
};

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent), link_(std::make_unique<Link>(this)) {}

// Detaching first stops data events from reaching a model that is being destroyed.
DataSetModel::~DataSetModel() { link_->SetDataSource(nullptr); }

void DataSetModel::SetDataSource(TDataSource *source)
{
    link_->SetDataSource(source);
    // Marking a layout change makes the immediate Refresh reset the whole model. The queued call
    // it also posts then finds pending_ cleared and does nothing.
    ScheduleRefresh(true);
    Refresh();
}

TDataSource *DataSetModel::DataSource() const { return link_->DataSource(); }

TDataSet *DataSetModel::DataSet() const
{
    TDataSource *s = link_->DataSource();
    // A disabled source counts as having no data set, so every reader sees null.
    return s && s->Enabled() ? s->DataSet() : nullptr;
}

void DataSetModel::ClearColumns()
{
    beginResetModel();
    columns_.clear();
    // Spoiling the cached generation makes the next ResolveFields rebuild fields_ instead of
    // reusing the old mapping.
    generation_ = ~0u;
    endResetModel();
}

void DataSetModel::AddColumn(const GridColumn &column)
{
    const int n = static_cast<int>(columns_.size());
    // The first added column replaces a different number of default columns, so only a full reset
    // describes that change correctly.
    if (n == 0) {
        // The default columns give way to the owner's.
        beginResetModel();
        columns_.push_back(column);
        generation_ = ~0u;
        endResetModel();
        return;
    }
    beginInsertColumns(QModelIndex(), n, n);
    columns_.push_back(column);
    generation_ = ~0u;
    endInsertColumns();
}

void DataSetModel::SetColumnTitle(int column, const QString &title)
{
    if (column < 0 || column >= static_cast<int>(columns_.size())) return;
    columns_[static_cast<size_t>(column)].Title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void DataSetModel::SetEditing(bool value)
{
    if (editing_ == value) return;
    editing_ = value;
    // An empty role list tells the view that everything, flags included, may have changed for
    // every cell.
    if (!rows_.empty() && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
}

// ---------------------------------------------------------------- fields of the columns

void DataSetModel::ResolveFields() const
{
    TDataSet *ds = DataSet();
    const unsigned gen = ds ? ds->FieldsGeneration() : 0;
    // The cache is keyed by data set and fields generation: until either changes, the field
    // pointers and default columns are reused.
    if (ds == resolvedFor_ && gen == generation_) return;
    resolvedFor_ = ds;
    generation_ = gen;
    fields_.clear();
    defaultColumns_.clear();
    if (!ds) return;
    if (columns_.empty()) {
        if (!ds->Active()) return; // a closed data set shows no columns
        for (int i = 0; i < ds->FieldCount(); ++i) {
            TField *f = ds->Fields()[i];
            if (!f->Visible()) continue;
            GridColumn c;
            c.FieldName = f->FieldName();
            c.Title = FromCp1251(f->DisplayLabel());
            defaultColumns_.push_back(c);
            fields_.push_back(f);
        }
    } else {
        // Columns map to fields by name, one entry per column, in the columns' order.
        for (const GridColumn &c : columns_) fields_.push_back(ds->FindField(c.FieldName));
    }
}

TField *DataSetModel::ColumnField(int column) const
{
    ResolveFields();
    if (column < 0 || column >= static_cast<int>(fields_.size())) return nullptr;
    return fields_[static_cast<size_t>(column)];
}

// ---------------------------------------------------------------- rows

std::vector<TBookmark> DataSetModel::CollectRows() const
{
    std::vector<TBookmark> rows;
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active()) return rows;
    rows = ds->GetRowBookmarks();
    // The record being inserted has no bookmark yet, so an empty bookmark stands for it. If the
    // anchor is found, the empty bookmark goes before the anchor row. If the anchor is at the end
    // or is not found, it goes after the last row. For example, rows [A,B,C] with anchor B become
    // [A,empty,B,C].
    if (ds->State() == dsInsert) {
        TBookmark anchor;
        bool atStart = false, atEnd = false;
        ds->InsertAnchor(anchor, atStart, atEnd);
        size_t at = rows.size();
        if (atStart) {
            at = 0;
        } else if (!atEnd) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i] == anchor) { at = i; break; }
        }
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), TBookmark());
    }
    return rows;
}

void DataSetModel::ScheduleRefresh(bool layout)
{
    // Layout requests accumulate, so a queued plain refresh still resets the model if any caller
    // asked for a reset.
    layoutPending_ = layoutPending_ || layout;
    if (pending_) return;
    pending_ = true;
    // Input may have made the view catch up before the loop comes round.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // pending_ may already be cleared by the input filter or a direct Refresh, which makes
            // this queued call a no-op.
            if (pending_) Refresh();
        },
        Qt::QueuedConnection);
}

void DataSetModel::Refresh()
{
    TDataSet *ds = DataSet();
    // New fields (an open, a close, other columns) change the columns themselves.
    const bool fieldsChanged = ds != resolvedFor_ || (ds && ds->FieldsGeneration() != generation_);
    const bool layout = layoutPending_ || fieldsChanged;
    pending_ = layoutPending_ = false;
    std::vector<TBookmark> rows = CollectRows();
    // The bookmark-to-row map describes the old rows, so CurrentRow must rebuild it.
    rowOfValid_ = false;
    // While the structure changes the view must not drive the cursor.
    syncingView_ = true;
    if (layout) {
        beginResetModel();
        rows_.swap(rows);
        endResetModel();
    } else if (rows.size() == rows_.size()) {
        const bool sameRows = rows == rows_;
        rows_.swap(rows);
        const int last = rowCount() - 1, lastColumn = columnCount() - 1;
        if (last >= 0 && lastColumn >= 0) {
            // The record being edited reports its own changes field by field;
            // telling the view it changed as a whole would put the stored
            // values back into a cell editor the user is typing in.
            int editRow = -1;
            // Only when the row list is unchanged can the edited row be skipped, since its index
            // is then the same as before.
            if (sameRows && ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
                const TBookmark edited = ds->State() == dsInsert ? TBookmark() : ds->GetBookmark();
                const auto it = std::find(rows_.begin(), rows_.end(), edited);
                if (it != rows_.end()) editRow = static_cast<int>(it - rows_.begin());
            }
            if (editRow < 0) {
                emit dataChanged(index(0, 0), index(last, lastColumn));
            } else {
                // For example, with 5 rows and the edit on row 2, rows 0-1 and 3-4 are reported
                // and row 2 is left alone.
                if (editRow > 0) emit dataChanged(index(0, 0), index(editRow - 1, lastColumn));
                if (editRow < last) emit dataChanged(index(editRow + 1, 0), index(last, lastColumn));
            }
        }
    } else {
        // One row more or fewer (an insert, a post of a new record, a delete):
        // tell the view exactly, so it keeps its place.
        const std::vector<TBookmark> &big = rows.size() > rows_.size() ? rows : rows_;
        const std::vector<TBookmark> &small = rows.size() > rows_.size() ? rows_ : rows;
        // The lists are compared for exactly one extra bookmark. `at` advances over the common
        // prefix, and the rest must match shifted by one. For example, old [A,B,C] and new
        // [A,X,B,C] give at=1, reported as an insert of row 1. Any other difference falls back to
        // a reset.
        bool single = big.size() == small.size() + 1;
        size_t at = 0;
        if (single) {
            while (at < small.size() && big[at] == small[at]) ++at;
            for (size_t i = at; i < small.size() && single; ++i) single = big[i + 1] == small[i];
        }
        if (!single) {
            beginResetModel();
            rows_.swap(rows);
            endResetModel();
        } else if (rows.size() > rows_.size()) {
            beginInsertRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
            rows_.swap(rows);
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
            rows_.swap(rows);
            endRemoveRows();
        }
    }
    syncingView_ = false;
    // The insert row is found again in the new rows, because CurrentRow returns it while the data
    // set is inserting.
    insertRow_ = -1;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].empty()) { insertRow_ = static_cast<int>(i); break; }
    // Emitted after every refresh so that the view re-aligns with the cursor on the new rows.
    emit currentRowChanged(CurrentRow());
}

int DataSetModel::CurrentRow()
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty()) return -1;
    // While inserting, the cursor's record is the empty bookmark, which the map cannot look up.
    if (ds->State() == dsInsert) return insertRow_;
    if (!rowOfValid_) {
        rowOf_.clear();
        rowOf_.reserve(rows_.size());
        // Built lazily on first use after a refresh. With duplicate bookmarks, emplace keeps the
        // first row.
        for (size_t i = 0; i < rows_.size(); ++i) rowOf_.emplace(rows_[i], static_cast<int>(i));
        rowOfValid_ = true;
    }
    const auto it = rowOf_.find(ds->GetBookmark());
    // A cursor on a record outside rows_ gives -1.
    return it == rowOf_.end() ? -1 : it->second;
}

bool DataSetModel::IsEditRow(int row) const
{
    TDataSet *ds = DataSet();
    if (!ds || row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const TBookmark &bm = rows_[static_cast<size_t>(row)];
    // The empty-bookmark row is the edit row only while inserting; any other row is the edit row
    // only in edit state on the cursor's bookmark.
    if (bm.empty()) return ds->State() == dsInsert;
    return ds->State() == dsEdit && bm == ds->GetBookmark();
}

bool DataSetModel::SetCurrentRow(int row)
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const TBookmark target = rows_[static_cast<size_t>(row)];
    try {
        // The record being inserted cannot be reached by bookmark, so selecting its row succeeds
        // only while the data set is still inserting.
        if (target.empty()) return ds->State() == dsInsert; // the record being inserted
        // Staying on the current record skips CheckBrowseMode, so an edit in progress on it is not
        // posted.
        if ((ds->State() == dsEdit || ds->State() == dsBrowse) && !ds->IsEmpty() && ds->GetBookmark() == target)
            return true;
        ds->CheckBrowseMode();
        ds->GotoBookmark(target);
        return true;
    } catch (const std::exception &e) {
        Report(e);
        return false;
    }
}

void DataSetModel::Report(const std::exception &e) { emit editError(FromCp1251(e.what())); }

// The data set is about to post its record, or to leave it: what was typed
// into the view's open cell editor goes in first and the editor closes. Left
// open, the editor would stay on a row that moves and later commit to a record
// the cursor has left, and moving there drops a record being inserted.
void DataSetModel::HandInEditor()
{
    TDataSet *ds = DataSet();
    // settingData_ means the view is already committing through setData. handingIn_ guards against
    // re-entry from the commit that this method itself triggers.
    if (!view_ || !ds || settingData_ || handingIn_) return;
    const QModelIndex current = view_->currentIndex();
    QWidget *editor = current.isValid() ? view_->indexWidget(current) : nullptr;
    QAbstractItemDelegate *delegate = editor ? view_->itemDelegateForIndex(current) : nullptr;
    // An editor is open only if the view holds an index widget at its current cell.
    if (!delegate || current.row() >= static_cast<int>(rows_.size())) return;
    // Only into the record the data set holds: the cursor is not moved from here.
    const bool onRecord = IsEditRow(current.row()) ||
                          (ds->State() == dsBrowse && !ds->IsEmpty() &&
                           rows_[static_cast<size_t>(current.row())] == ds->GetBookmark());
    if (!onRecord) return;
    handingIn_ = true;
    // commitData makes the view call setData with the editor's text. closeEditor then removes the
    // editor without moving to another cell.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    handingIn_ = false;
}

void DataSetModel::EmitRowChanged(int row)
{
    if (row < 0 || row >= rowCount() || columnCount() == 0) return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DataSetModel::OnDataEvent(TDataEvent event, TField *)
{
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        // A field or record change touches only the cursor's record, so only its row is repainted.
        EmitRowChanged(CurrentRow());
        break;
    case deDataSetScroll:
        // While a refresh is pending, rows_ may not contain the new cursor position; the pending
        // Refresh emits the row itself.
        if (!pending_) emit currentRowChanged(CurrentRow());
        break;
    case deDataSetChange:
        ScheduleRefresh(false);
        break;
    case deUpdateState: {
        TDataSet *ds = DataSet();
        // This happens at once rather than queued, because data() and ResolveFields would
        // otherwise reach for fields that are about to be destroyed.
        if (!ds || !ds->Active()) {
            // Closing: the fields are about to go, so drop everything now.
            syncingView_ = true;
            beginResetModel();
            rows_.clear();
            insertRow_ = -1;
            rowOfValid_ = false;
            resolvedFor_ = nullptr;
            fields_.clear();
            defaultColumns_.clear();
            generation_ = ~0u;
            endResetModel();
            syncingView_ = false;
            ScheduleRefresh(true);
        } else {
            ScheduleRefresh(false);
        }
        break;
    }
    case deLayoutChange:
        ScheduleRefresh(true);
        break;
    case deCheckBrowseMode:
    case deUpdateRecord:
        // The editor's text must reach the record before it is posted or left.
        HandInEditor();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- the model interface

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid()) return 0;
    if (!columns_.empty()) return static_cast<int>(columns_.size());
    ResolveFields();
    return static_cast<int>(defaultColumns_.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return QVariant();
    const GridColumn *col = nullptr;
    ResolveFields();
    // With owner columns, the column index is used directly; default columns are bounds-checked
    // against defaultColumns_.
    if (!columns_.empty()) col = &columns_[static_cast<size_t>(index.column())];
    else if (index.column() < static_cast<int>(defaultColumns_.size()))
        col = &defaultColumns_[static_cast<size_t>(index.column())];
    if (!col) return QVariant();

    switch (role) {
    case Qt::ForegroundRole:
        return col->Color.isValid() ? QVariant(col->Color) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant(static_cast<int>(col->Alignment));
    case Qt::DisplayRole:
    case Qt::EditRole:
        break;
    default:
        return QVariant();
    }

    TDataSet *ds = DataSet();
    TField *field = ColumnField(index.column());
    if (!ds || !ds->Active() || !field) return QVariant();
    const TBookmark &bm = rows_[static_cast<size_t>(index.row())];
    try {
        std::string text;
        const bool editRow = IsEditRow(index.row());
        // The record under the cursor, or the record in edit, is read from the field as it stands,
        // so typed but unposted values show.
        if (editRow || (ds->State() == dsBrowse && !ds->IsEmpty() && bm == ds->GetBookmark())) {
            text = role == Qt::EditRole ? field->Text() : field->DisplayText();
        } else if (!bm.empty() && ds->BeginRowRead(bm)) {
            try {
                text = role == Qt::EditRole ? field->Text() : field->DisplayText();
            } catch (...) {
                ds->EndRowRead();
                throw;
            }
            ds->EndRowRead();
        } else {
            return QVariant();
        }
        return FromCp1251(text);
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers fall back to Qt's default numbering.
    if (orientation == Qt::Vertical) return QAbstractTableModel::headerData(section, orientation, role);
    ResolveFields();
    const std::vector<GridColumn> &cols = columns_.empty() ? defaultColumns_ : columns_;
    if (section < 0 || section >= static_cast<int>(cols.size())) return QVariant();
    const GridColumn &c = cols[static_cast<size_t>(section)];
    switch (role) {
    case Qt::DisplayRole: return c.Title;
    case Qt::TextAlignmentRole: return QVariant(static_cast<int>(c.TitleAlignment));
    default: return QVariant();
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    TDataSet *ds = DataSet();
    TField *field = ColumnField(index.column());
    // All five conditions must hold for a cell to be editable.
    if (editing_ && ds && ds->Active() && field && !field->ReadOnly() && ds->CanModify()) f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Routing through flags keeps setData to the same editability rules as the view.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    TDataSet *ds = DataSet();
    TField *field = ColumnField(index.column());
    if (!ds || !field) return false;
    settingData_ = true;
    // Clears settingData_ on every return path, including the early ones below.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{settingData_};
    if (!SetCurrentRow(index.row())) return false;
    try {
        const std::string text = ToCp1251(value.toString());
        if (ds->State() == dsBrowse) {
            // An unchanged value in browse mode returns without calling Edit, so the record is not
            // put into edit state.
            if (text == field->Text()) return true; // nothing changed: stay in browse
            ds->Edit();
        }
        field->SetText(text);
        return true;
    } catch (const std::exception &e) {
        // The field refused the value and kept its own: say which column and why.
        const QString title = headerData(index.column(), Qt::Horizontal).toString();
        emit editError(title.isEmpty() ? FromCp1251(e.what()) : title + QStringLiteral(": ") + FromCp1251(e.what()));
        return false;
    }
}

void DataSetModel::AttachToView(QTableView *view)
{
    view_ = view;
    view->setModel(this);
    auto applyWidths = [this, view] {
        ResolveFields();
        const std::vector<GridColumn> &cols = columns_.empty() ? defaultColumns_ : columns_;
        for (size_t c = 0; c < cols.size(); ++c) view->setColumnWidth(static_cast<int>(c), cols[c].Width);
    };
    applyWidths();
    // A reset or a column insert recreates the view's header sections, so widths are applied again
    // each time.
    connect(this, &QAbstractItemModel::modelReset, view, applyWidths);
    connect(this, &QAbstractItemModel::columnsInserted, view, applyWidths);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                if (syncingView_ || !current.isValid()) return;
                // If the cursor cannot move, for example because a post failed, the view is sent
                // back to the cursor's row.
                if (!SetCurrentRow(current.row())) emit currentRowChanged(CurrentRow());
            });
    // Owned by the model: it goes with the model, whichever of the two goes first.
    auto *gate = new CatchUpBeforeInput(this, [this] {
        if (pending_) Refresh();
    });
    view->installEventFilter(gate);
    // Key presses go to the view and mouse presses to its viewport, so both need the filter.
    view->viewport()->installEventFilter(gate);
    connect(this, &DataSetModel::currentRowChanged, view, [this, view](int row) {
        QItemSelectionModel *sel = view->selectionModel();
        if (!sel || row < 0 || row >= rowCount()) return;
        const int column = sel->currentIndex().isValid() ? sel->currentIndex().column() : 0;
        // The view's current column is kept, and nothing happens if the view is already on the
        // row.
        if (sel->currentIndex().row() == row) return;
        // Prevents the selection change below from driving SetCurrentRow back into the data set.
        syncingView_ = true;
        sel->setCurrentIndex(index(row, std::max(column, 0)), QItemSelectionModel::ClearAndSelect);
        syncingView_ = false;
    });
}

} // namespace platform
