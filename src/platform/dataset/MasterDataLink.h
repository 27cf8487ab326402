#pragma once
// The link a detail data set keeps to its master: it follows the master's
// data source and tells the detail when the master moves to another record,
// when one of the master fields changes, and when the master goes away.
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/DataSet.h"

namespace platform {

class TMasterDataLink : public TDataLink {
public:
    using TMasterEvent = std::function<void(TMasterDataLink &)>;

    // detail: the data set that follows the master (not owned).
    explicit TMasterDataLink(TDataSet *detail) : detail_(detail) {}

    TDataSet *Detail() const { return detail_; }
    // The master's source; a change re-reads the master fields and tells the
    // detail.
    void SetDataSource(TDataSource *source);

    // The master's fields the detail follows, ';'-separated.
    const std::string &FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string &names);
    // The master's fields of FieldNames (empty while the master is closed).
    const std::vector<TField *> &Fields() const { return fields_; }

    // The master is on another record, or one of its fields changed.
    TMasterEvent OnMasterChange;
    // The master closed, its source went away or is disabled.
    TMasterEvent OnMasterDisable;

protected:
    void DataEvent(TDataEvent event, TField *field) override;

private:
    // Looks the fields up again after the master opened, closed or changed
    // its layout, and tells the detail.
    void ActiveChanged();
    void RecordChanged(TField *field);

    TDataSet *detail_;
    std::string fieldNames_;
    std::vector<TField *> fields_;
    bool active_ = false;
};

} // namespace platform

using platform::TMasterDataLink;
