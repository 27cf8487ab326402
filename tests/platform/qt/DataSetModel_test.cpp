/*
 * Drives DataSetModel over an in-memory table through a data source and checks that the Qt model
 * shows its records and fields. It also checks that the model follows the table's edits, inserts,
 * deletes, bulk loads and reopening, and that it writes edits back only when editing is on. A
 * QTableView's current row and the table cursor must stay in step. Several checks come after
 * Settle, which processes pending Qt events before the model is read.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>

#include "components/MemoryData.h"
#include "platform/CodePage.h"
#include "platform/dataset/AnsiText.h"
#include "platform/qt/DataSetModel.h"

using platform::DataSetModel;
using platform::GridColumn;

namespace {

// Each test gets a fresh table of four fields holding draws 1 to 3 of 2004, with P1 left empty,
// and a model bound to it.
struct Grid : ::testing::Test {
    TExMemoryData t;
    TDataSource src{&t};
    DataSetModel model;

    void SetUp() override
    {
        t.FieldDefs().Add("DATE", ftDateTime);
        t.FieldDefs().Add("YEAR", ftInteger);
        t.FieldDefs().Add("DRAW", ftInteger);
        t.FieldDefs().Add("P1", ftInteger);
        t.Open();
        for (int d = 1; d <= 3; ++d) Add(d);
        model.SetDataSource(&src);
    }

    void Add(int draw)
    {
        t.Append();
        t.FieldByName("DATE")->SetAsDateTime(platform::DateNumber(2004, 1, draw));
        t.FieldByName("YEAR")->SetAsInteger(2004);
        t.FieldByName("DRAW")->SetAsInteger(draw);
        t.Post();
    }

    // Reads the display text the model gives for one cell.
    QString Cell(int row, int col) { return model.data(model.index(row, col)).toString(); }
    static void Settle() { QCoreApplication::processEvents(); }
};

} // namespace

TEST_F(Grid, ShowsRowsAndColumnsWithoutMovingTheCursor)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 4); // default columns: every field
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "DRAW");

    // Adding columns replaces the default field list, so the count drops from 4 to 3; an invalid
    // QColor gives no foreground role.
    model.AddColumn({"DATE", QString::fromUtf8("Дата"), 60, QColor(0, 128, 0), Qt::AlignCenter, Qt::AlignCenter});
    model.AddColumn({"DRAW", "Draw", 45, QColor(255, 0, 0), Qt::AlignCenter, Qt::AlignCenter});
    model.AddColumn({"P1", "P1", 25, QColor(), Qt::AlignCenter, Qt::AlignCenter});
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Дата"));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    // Rows are zero-based, so record 2 is row 1.
    t.SetRecNo(2);
    EXPECT_EQ(Cell(0, 0), "01.01.2004");
    EXPECT_EQ(Cell(2, 1), "3");
    EXPECT_EQ(Cell(1, 2), ""); // empty field
    EXPECT_EQ(t.RecNo(), 2);   // painting left the cursor alone
    EXPECT_EQ(model.CurrentRow(), 1);
}

TEST_F(Grid, FollowsEditsInsertsAndDeletes)
{
    int inserted = 0, removed = 0, resets = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    // An edit shows at once from the edit buffer, before it is posted.
    t.SetRecNo(2);
    // Only row 1, the record being edited, shows the buffer; Cancel then brings back the stored
    // value.
    t.Edit();
    t.FieldByName("DRAW")->SetAsInteger(20);
    EXPECT_EQ(Cell(1, 2), "20");
    EXPECT_EQ(Cell(0, 2), "1");
    t.Cancel();
    Settle();
    EXPECT_EQ(Cell(1, 2), "2");

    // An inserted record shows as a row of its own where it will land.
    t.Insert();
    t.FieldByName("DRAW")->SetAsInteger(15);
    Settle();
    // With the cursor on record 2, the new record takes row 1 and the former row 1 moves down to
    // row 2.
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model.CurrentRow(), 1);
    EXPECT_EQ(Cell(1, 2), "15");
    EXPECT_EQ(Cell(2, 2), "2");
    t.Post();
    Settle();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(Cell(1, 2), "15");

    // Deleting the inserted record removes its row through rowsRemoved, not a model reset.
    t.Delete();
    Settle();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0); // the view keeps its place
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Cell(1, 2), "2");

    // Bulk work with the controls off costs one refresh.
    t.DisableControls();
    // 3 records plus draws 4 to 100 make 100 rows.
    for (int d = 4; d <= 100; ++d) Add(d);
    t.EnableControls();
    Settle();
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(Cell(99, 2), "100");

    t.EmptyTable();
    Settle();
    EXPECT_EQ(model.rowCount(), 0);
    // After Close the model has neither rows nor columns.
    t.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);

    // Reopened with other fields of the same number: the columns follow.
    t.FieldDefs().Clear();
    for (const char *name : {"A", "B", "C", "D"}) t.FieldDefs().Add(name, ftInteger);
    t.Open();
    // With default columns, the headers now name the new fields A to D.
    t.AppendRecord({1, 2, 3, 4});
    Settle();
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "D");
    EXPECT_EQ(Cell(0, 3), "4");
}

TEST_F(Grid, EditingOnlyWhenAllowed)
{
    const QModelIndex cell = model.index(2, 3);
    // Editing is off until SetEditing(true), so flags lack ItemIsEditable and setData refuses.
    EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(cell, "7"));

    model.SetEditing(true);
    EXPECT_TRUE(model.flags(cell) & Qt::ItemIsEditable);
    t.First();
    // The cursor was on record 1; writing to row 2 moves it to record 3 and leaves the table in
    // edit state.
    EXPECT_TRUE(model.setData(cell, "7")); // moves to the row and edits it
    EXPECT_EQ(t.State(), dsEdit);
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(Cell(2, 3), "7");

    // Another row: the pending edit is posted first.
    EXPECT_TRUE(model.setData(model.index(0, 3), "9"));
    // Post saves the 9 in record 1, while record 3 kept the 7 posted when the cursor left it.
    EXPECT_EQ(t.RecNo(), 1);
    t.Post();
    t.SetRecNo(3);
    EXPECT_EQ(t.FieldByName("P1")->AsInteger(), 7);

    QStringList errors;
    QObject::connect(&model, &DataSetModel::editError, [&](const QString &m) { errors << m; });
    // Invalid text makes setData return false and emit editError, and the field is not changed.
    EXPECT_FALSE(model.setData(model.index(1, 3), "x"));
    // The message names the column; the record keeps its value.
    EXPECT_EQ(errors, QStringList{"P1: 'x' is not a valid integer value"});
    EXPECT_FALSE(t.Modified());
    EXPECT_EQ(Cell(1, 3), "");

    t.Cancel();
    // A read-only field turns off ItemIsEditable for its column.
    t.FieldByName("P1")->SetReadOnly(true);
    EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
}

TEST_F(Grid, ViewAndCursorFollowEachOther)
{
    QTableView view;
    model.AddColumn({"DRAW", "Draw", 45, QColor(), Qt::AlignCenter, Qt::AlignCenter});
    model.AttachToView(&view);
    // AttachToView applies the column's width of 45, and retitling the column keeps that width.
    EXPECT_EQ(view.columnWidth(0), 45);
    // The header is as tall as its titles need.
    EXPECT_GE(view.horizontalHeader()->sizeHint().height(), view.horizontalHeader()->fontMetrics().height());
    model.SetColumnTitle(0, QStringLiteral("Tirage"));
    EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal).toString(), "Tirage");
    EXPECT_EQ(view.columnWidth(0), 45);

    // Moving the view's current index moves the table cursor to the same record, and cursor moves
    // come back to the view's current row.
    view.selectionModel()->setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(t.RecNo(), 3);
    t.First();
    Settle();
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 0);
    t.Next();
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 1);
}
