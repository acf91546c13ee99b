// The table of live part records: the 32-bit handles that IAttachment.DataPtr hands out and
// accepts.
//
// A record handed to clients is shared by the list that holds it and by every Attachment bound to
// it, so it lives as long as any of them refers to it; an Attachment used after its message was
// closed or released still answers from its record. A handle names one record for the record's
// whole life and is never given to another one: the put of DataPtr accepts exactly the handles of
// records that are still alive, and nothing else (0 included).
#pragma once

#include <cstdint>
#include <memory>

#include "automation/types.h"
#include "parts.h"

namespace orvela {

// Gives every record of `list` that has none a handle. The list's entries are replaced by
// pointers to the same records whose last release also removes the handle from the table.
// Throws std::bad_alloc when the table cannot grow (records published before stay published).
void PublishRecords(PartList& list);

// The handle of a published record; 0 for a record without one.
LONG RecordHandle(const std::shared_ptr<CMimePart>& record);

// The live record that `handle` names, or null.
std::shared_ptr<CMimePart> FindRecord(LONG handle);

// How many records are in the table now (for tests of the library's own code).
size_t PublishedRecordCount();

}  // namespace orvela
