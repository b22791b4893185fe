// The answer of the maker's sync and ratings services, read and checked before anything of it
// is used. Both answer {"server_time", "cursor", "epoch", "reset", "items", "more"}.
#pragma once

#include "core/json_file.h"

#include <QString>

#include <optional>

namespace vexo {

struct MakerReply {
    static constexpr size_t kMaxItems = 5000;

    std::optional<qint64> serverTime;
    std::optional<qint64> cursor;
    std::optional<QString> epoch;  // read only where asked for
    bool reset = false;
    bool more = false;
    Json items = Json::array();
};

// Throws std::runtime_error, naming `what` ("sync", "ratings"), on a value that is not a JSON
// object, a member of the wrong type, or more than kMaxItems items.
MakerReply readMakerReply(const Json &doc, const char *what, bool withEpoch);

}  // namespace vexo
