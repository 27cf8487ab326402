/*
 * Finds a record by field values using only a data set's public navigation. Key field names are
 * split and resolved to fields. Each record is matched against the key values, one value for one
 * field or an array for several. The current record is tried first. Otherwise the whole set is
 * scanned from the start with controls disabled, and the cursor returns to its bookmark when
 * nothing matches.
 */
#include "components/DataSetUtils.h"

#include <vector>

#include "platform/Trim.h"
#include "platform/dataset/AnsiText.h"

namespace {

std::vector<TField *> KeyFields(TDataSet &ds, const std::string &names)
{
    std::vector<TField *> out;
    size_t start = 0;
    // The <= lets the text after the last ';' be read. Names that are empty after trimming are
    // skipped, so "A; ;B" yields A and B.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        const std::string name(platform::Trim(std::string_view(names).substr(start, end - start)));
        if (!name.empty()) out.push_back(ds.FieldByName(name));
        start = end + 1;
    }
    return out;
}

bool FieldMatches(TField *field, const platform::Variant &key, TLocateOptions options)
{
    if (platform::IsStringType(field->DataType())) {
        // A null key matches only a null string field.
        if (key.IsNull()) return field->IsNull();
        std::string text = field->AsString();
        const std::string k = key.AsString();
        // Partial keys compare only the field's first k.size() characters. Example: "Smithson" is
        // cut to "Smith" for the key "Smith".
        if ((options & loPartialKey) && text.size() > k.size()) text.resize(k.size());
        return platform::AnsiCompare(text, k, (options & loCaseInsensitive) != 0) == 0;
    }
    // Non-string fields ignore both options and compare values exactly.
    return platform::VariantEquals(field->Value(), key);
}

bool RecordMatches(const std::vector<TField *> &fields, const platform::Variant &keys, TLocateOptions options)
{
    if (fields.size() == 1) {
        // One field accepts either a plain value or a one-element array.
        const platform::Variant &k =
            keys.IsArray() && keys.Items().size() == 1 ? keys.Items()[0] : keys;
        return FieldMatches(fields[0], k, options);
    }
    if (!keys.IsArray() || keys.Items().size() != fields.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!FieldMatches(fields[i], keys.Items()[i], options)) return false;
    return true;
}

} // namespace

bool LocateThrough(TDataSet &dataSet, const std::string &keyFields,
                   const platform::Variant &keyValues, TLocateOptions options)
{
    dataSet.CheckBrowseMode();
    // Both Bof and Eof mean the set has no records.
    if (dataSet.Bof() && dataSet.Eof()) return false;
    const std::vector<TField *> fields = KeyFields(dataSet, keyFields);
    if (fields.empty()) return false;
    if (RecordMatches(fields, keyValues, options)) return true;

    bool found = false;
    dataSet.DisableControls();
    try {
        const TBookmark saved = dataSet.GetBookmark();
        dataSet.First();
        while (!dataSet.Eof()) {
            if (RecordMatches(fields, keyValues, options)) {
                found = true;
                break;
            }
            dataSet.Next();
        }
        // A found record stays current. Otherwise the bookmark is restored if it is still valid.
        if (!found && dataSet.BookmarkValid(saved)) dataSet.GotoBookmark(saved);
    } catch (...) {
        // Controls are re-enabled on every path, including exceptions thrown while scanning.
        dataSet.EnableControls();
        throw;
    }
    dataSet.EnableControls();
    return found;
}
