#pragma once
// The saved home media servers are one list in the session's keyring: a window test that sends,
// counts or offers them starts without what an earlier test left there.

#include "features/media/media_source_service.h"
#include "support/test_support.h"

namespace vexo::test {

inline void removeSavedServers() {
    MediaSourceStore *store = MediaSourceService::instance()->store();
    await(store->load());
    const QList<MediaConnection> saved = store->servers();
    for (const MediaConnection &m : saved)
        await(store->remove(m.id()));
}

}  // namespace vexo::test
