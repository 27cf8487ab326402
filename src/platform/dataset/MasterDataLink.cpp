/*
 * Keeps a detail data set informed about its master. It resolves the ';'-separated field names
 * against the master whenever the link's source, the names or the master's state change. It then
 * reduces master data events to OnMasterChange and OnMasterDisable calls, which fire only while
 * the detail is active.
 */
#include "platform/dataset/MasterDataLink.h"

#include <algorithm>

#include "platform/Trim.h"

namespace platform {

void TMasterDataLink::SetDataSource(TDataSource *source)
{
    // Setting the same source again does nothing, so the detail is not notified again.
    if (source == DataSource()) return;
    TDataLink::SetDataSource(source);
    ActiveChanged();
}

void TMasterDataLink::SetFieldNames(const std::string &names)
{
    if (names == fieldNames_) return;
    fieldNames_ = names;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged()
{
    active_ = Active();
    fields_.clear();
    if (active_) {
        TDataSet *master = DataSet();
        size_t start = 0;
        // The loop runs while start is at most the length, so the last name is read even without a
        // trailing ';'. Blank pieces are skipped, so "ID; Code;" yields ID and Code.
        while (start <= fieldNames_.size()) {
            size_t end = fieldNames_.find(';', start);
            if (end == std::string::npos) end = fieldNames_.size();
            const std::string name(Trim(std::string_view(fieldNames_).substr(start, end - start)));
            if (!name.empty()) fields_.push_back(master->FieldByName(name));
            start = end + 1;
        }
    }
    if (!detail_ || !detail_->Active()) return;
    // Found fields count as a change, while a closed master or an empty list counts as disable.
    if (active_ && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange(*this);
    } else if (OnMasterDisable) {
        OnMasterDisable(*this);
    }
}

void TMasterDataLink::RecordChanged(TField *field)
{
    // Changes made while the source is in dsSetKey state are ignored.
    if (!DataSource() || DataSource()->State() == dsSetKey) return;
    if (!detail_ || !detail_->Active() || fields_.empty()) return;
    // A single-field change matters only for a followed field, and nullptr stands for a
    // whole-record move.
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    if (OnMasterChange) OnMasterChange(*this);
}

void TMasterDataLink::DataEvent(TDataEvent event, TField *field)
{
    switch (event) {
    case deLayoutChange:
        ActiveChanged();
        break;
    case deUpdateState:
        // The fields are resolved again only when the master's active state has actually flipped.
        if (Active() != active_) ActiveChanged();
        break;
    case deFieldChange:
        RecordChanged(field);
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
        RecordChanged(nullptr);
        break;
    default:
        break;
    }
}

} // namespace platform
