// Helper of check_dataset_interop.py: a table created by the table creator,
// filled, browsed, edited, appended to and deleted from through the DBF data
// set and the draw grid's model, as the program does it.
//
//   dataset_interop <dir> <3|4|F>
//       writes <dir>/PEOPLE.DBF (dBase III, dBase IV or FoxPro, with memo) and
//       prints one line per record in record order: deleted flag, then the
//       fields, tab-separated; text in UTF-8, dates as yyyy-mm-dd or "-".
//       Also writes <dir>/DRAWS.DBF as the program's draw tables are made
//       (dBase IV, YEAR, DRAW, P1..P6), three draws appended.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/dataset/AnsiText.h"
#include "platform/qt/DataSetModel.h"
#include "xbase/XBaseDataSet.h"

namespace {

void Fail(const std::string &what)
{
    std::fprintf(stderr, "dataset_interop: %s\n", what.c_str());
    std::exit(1);
}

void Check(bool ok, const std::string &what)
{
    if (!ok)
        Fail(what);
}

std::string Utf8(const std::string &cp1251) { return platform::ToUtf8(cp1251); }

void Append(TXBaseDataSet &t, const std::string &name, int age, double born, bool active, double salary,
            const std::string &note)
{
    t.Append();
    t.FieldByName("NAME")->SetAsString(platform::Cp1251(name));
    t.FieldByName("AGE")->SetAsInteger(age);
    if (born > 0)
        t.FieldByName("BORN")->SetAsDateTime(born);
    t.FieldByName("ACTIVE")->SetAsBoolean(active);
    t.FieldByName("SALARY")->SetAsFloat(salary);
    if (!note.empty())
        t.FieldByName("NOTE")->SetAsString(platform::Cp1251(note));
    t.Post();
}

// The model's column of a field.
int Column(platform::DataSetModel &model, const char *name)
{
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString() == QString::fromLatin1(name))
            return c;
    Fail(std::string("no column ") + name);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        Fail("usage: dataset_interop <dir> <3|4|F>");
    const std::string flavour = argv[2];
    try {
        TXBaseDataSet table;
        table.SetDatabaseName(argv[1]);
        table.SetTableName("PEOPLE");
        TCreateXBaseDataSet create;
        create.DBFTable = &table;
        create.DBFType = flavour == "3" ? TxbDBFTypes::DBaseIII
                         : flavour == "F" ? TxbDBFTypes::FoxPro2
                                          : TxbDBFTypes::DBaseIV;
        create.CreateFields = {"NAME;C;20;0", "AGE;N;3;0", "BORN;D;8;0", "ACTIVE;L;1;0", "SALARY;N;10;2",
                               "NOTE;M;10;0"};
        Check(create.ExecuteCreate(), "create");

        Append(table, "Иванов Иван", 41, platform::DateNumber(1983, 5, 17), true, 1234.5, "Первая заметка");
        Append(table, "Petrov", 35, platform::DateNumber(1989, 12, 31), false, 99.99, "");
        Append(table, "Сидорова", 28, 0, true, 0, "second note");
        Append(table, "Smith", 60, platform::DateNumber(1964, 2, 29), false, -5.25, "");
        table.Close();

        // Browsed and edited again, through the grid.
        table.Open();
        TDataSource source(&table);
        platform::DataSetModel model;
        model.SetDataSource(&source);
        model.SetEditing(true);
        Check(model.rowCount() == 4, "four rows");
        const int name = Column(model, "NAME"), age = Column(model, "AGE"), born = Column(model, "BORN");
        Check(model.data(model.index(0, name)).toString() == QString::fromUtf8("Иванов Иван"), "row 1 shown");
        Check(model.data(model.index(3, born)).toString() == QString::fromUtf8("29.02.1964"), "row 4 date shown");
        // Painting every cell leaves the cursor where it was.
        Check(model.SetCurrentRow(1), "move to row 2");
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                model.data(model.index(r, c));
        Check(table.RecNo() == 2, "cursor stays on row 2");
        table.Next();
        Check(table.RecNo() == 3 && model.CurrentRow() == 2, "next after painting");
        Check(model.setData(model.index(1, name), QString::fromUtf8("Петров Пётр")), "edit row 2 name");
        Check(model.setData(model.index(1, age), QString::fromLatin1("36")), "edit row 2 age");
        Check(model.SetCurrentRow(2), "move to row 3"); // posts row 2
        Check(model.setData(model.index(2, born), QString::fromLatin1("01.03.1996")), "edit row 3 date");
        Check(model.SetCurrentRow(0), "move to row 1");
        model.Refresh();

        // One more record, and one deleted.
        table.Append();
        model.Refresh();
        Check(model.rowCount() == 5, "insert row shown");
        Check(model.setData(model.index(4, name), QString::fromUtf8("Ёлкин")), "new row name");
        Check(model.setData(model.index(4, age), QString::fromLatin1("19")), "new row age");
        table.Post();
        model.Refresh();
        Check(model.SetCurrentRow(3), "move to row 4");
        table.Delete();
        model.Refresh();
        Check(model.rowCount() == 4, "deleted row gone");
        Check(model.data(model.index(3, name)).toString() == QString::fromUtf8("Ёлкин"), "last row");

        // What a reader must find, record by record (deleted ones included).
        table.SetUseDeleted(true);
        table.First();
        while (!table.Eof()) {
            // The deletion flag is the first byte of the record buffer.
            std::vector<char> record(static_cast<size_t>(table.Handler()->RecordLength()));
            Check(table.GetCurrentRecord(record.data()), "current record");
            const bool deleted = record[0] == '*';
            TField *b = table.FieldByName("BORN");
            std::string bornText = "-";
            if (!b->IsNull()) {
                int y, m, d;
                platform::DecodeDateNumber(b->AsDateTime(), y, m, d);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
                bornText = buf;
            }
            std::printf("%d\t%s\t%d\t%s\t%d\t%.2f\t%s\n", deleted ? 1 : 0,
                        Utf8(table.FieldByName("NAME")->AsString()).c_str(), table.FieldByName("AGE")->AsInteger(),
                        bornText.c_str(), table.FieldByName("ACTIVE")->AsBoolean() ? 1 : 0,
                        table.FieldByName("SALARY")->AsFloat(), Utf8(table.FieldByName("NOTE")->AsString()).c_str());
            table.Next();
        }
        table.Close();

        TXBaseDataSet draws;
        draws.SetDatabaseName(argv[1]);
        draws.SetTableName("DRAWS.DBF");
        create.DBFTable = &draws;
        create.DBFType = TxbDBFTypes::DBaseIV;
        create.AutoOverwrite = true;
        create.CreateFields = {"YEAR;N;9;0", "DRAW;N;9;0"};
        for (int i = 1; i <= 6; ++i)
            create.CreateFields.push_back("P" + std::to_string(i) + ";N;15;0");
        Check(create.ExecuteCreate(), "create draws");
        for (int d = 1; d <= 3; ++d) {
            draws.Append();
            draws.FieldByName("YEAR")->SetAsInteger(2024);
            draws.FieldByName("DRAW")->SetAsInteger(d);
            for (int i = 1; i <= 6; ++i)
                draws.FieldByName("P" + std::to_string(i))->SetAsInteger(d * 7 + i);
            draws.Post();
        }
        draws.Close();
    } catch (const std::exception &e) {
        Fail(e.what());
    }
    return 0;
}
