// The header of an object stream that a later revision makes readers read,
// held to the one layout every reader reads alike. Readers measured take
// its members in different ways: one keeps the first of an object number
// listed twice, others the one the cross-reference entry's index names;
// one reads the members one after another, each cut at the offset of the
// next, and gives up on a stream whose offsets go back, where others seek
// to each member and read it whole; one refuses a stream whose header
// lists fewer objects than /N says, where another reads what is there.
#pragma once

#include "document/document.h"
#include "document/object_cache.h"

namespace quenz::pdf::integrity {

// Refuses (-96, naming the stream and the object) the decoded object
// stream `stream` unless its header lists /N pairs before /First, each
// object number once, at offsets that only grow, and each member's text
// ends at or before the offset of the next. Members that do not parse are
// left to whoever reads them. Called once for each stream, on its newest
// definition.
void check_object_stream_layout(document* doc, const objstm_cache_entry& stream);

}  // namespace quenz::pdf::integrity
