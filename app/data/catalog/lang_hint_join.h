// The hint flags of texts joined by spaces, from the flags of each text (see langHintFlags).
#pragma once

#include <QString>

namespace vexo {

// Whether a hint pattern can match across the single space that joins `before` and `after`
// ("tr" "dub", "cift" "dil", "turk" "filmleri"). When it cannot, the flags of the two joined are
// the union of their flags: no pattern holds two spaces in a row, so a match never reaches past
// one neighbour, and a space has the same word boundary as the start or end of a text.
bool langHintsMayJoin(const QString &before, const QString &after);

}  // namespace vexo
