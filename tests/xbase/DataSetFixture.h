#pragma once
// Helpers the DBF data set's tests share.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "xbase/XBaseDataSet.h"

namespace dsfixture {

// Runs f and returns the message of what it raised ("(no error)" for none).
inline std::string Message(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no error)";
}

// A data set on the table `name`, made in dir by the table creator with the
// fields ("NAME;TYPE;LEN;DEC" each) and left closed.
inline std::unique_ptr<TXBaseDataSet> CreateTable(const testsupport::TempDir &dir, const std::string &name,
                                                  const std::vector<std::string> &fields, TxbDBFTypes type)
{
    auto ds = std::make_unique<TXBaseDataSet>();
    ds->SetDatabaseName(dir.path().string());
    ds->SetTableName(name);
    TCreateXBaseDataSet create;
    create.DBFTable = ds.get();
    create.DBFType = type;
    create.CreateFields = fields;
    EXPECT_TRUE(create.ExecuteCreate());
    return ds;
}

} // namespace dsfixture
