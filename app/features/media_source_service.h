// The Home Media service and its saved-server list, in the form the start-up needs: the list
// with its loaded flag, lookups by id, and the show-hidden flag. Clients and browsing come later.
#pragma once

#include "features/media/media_source_store.h"

#include <QObject>

namespace vexo {

class MediaSourceService : public QObject {
    Q_OBJECT
public:
    static MediaSourceService *instance();
    MediaSourceStore *store() { return &m_store; }
    bool showHidden() const { return m_showHidden; }
    void setShowHidden(bool on) { m_showHidden = on; }

    // A new unsaved server of the kind: a new id, the kind's default port, nothing else set.
    static MediaConnection blank(MediaSourceType type);
    static bool isLanHost(const QString &host);
    static bool canHaveOutside(const QString &host);

private:
    MediaSourceStore m_store;
    bool m_showHidden = false;
};

}  // namespace vexo
