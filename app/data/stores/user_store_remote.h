// The shapes a record from another device must have before the user store takes it. Another
// device's store only ever writes these shapes; anything else is dropped whole.
#pragma once

#include "core/json_file.h"

#include <string>

namespace vexo::remote {

// An item key ("movie:12", "live:tr: show", "ep:7", ...): a short lower-case family, ":", and
// a rest without control characters, 512 bytes at most.
bool isItemKey(const std::string &key);
// A series or folder id as the store writes them: decimal digits; "f" and digits.
bool isDecimalId(const std::string &id);
bool isFolderId(const std::string &id);

// Whether a synced change (key and value) may be merged.
bool acceptableChange(const std::string &changeKey, const Json &value);
// The record of an accepted "prog:", "ptr:" or "rec:" value, with only the fields the store reads.
Json cleanRecord(const std::string &changeKey, const Json &value);
// An accepted list value ("fav" or "folders"), duplicates dropped.
Json cleanList(const std::string &name, const Json &value);

// A rating item {"k", "s", "t"} from the ratings service.
bool acceptableRating(const Json &item);

}  // namespace vexo::remote
