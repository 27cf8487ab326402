#pragma once
// Locating a record by field values through the public navigation of any
// data set.
#include <string>

#include "platform/dataset/DataSet.h"

// Finds the first record whose key fields (names separated by ';') hold the
// key values (a single value for one field, an array for several). Options:
// loCaseInsensitive, loPartialKey (string fields only). The current record is
// tested first and kept when it matches; when nothing matches the cursor
// goes back to where it was.
bool LocateThrough(TDataSet &dataSet, const std::string &keyFields,
                   const platform::Variant &keyValues, TLocateOptions options);
