// The Home Media service and its saved-server list, in the form the start-up needs: the list
// with its loaded flag, lookups by id, and the show-hidden flag. Clients and browsing come later.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

enum class MediaSourceType { dlna, webdav, smb, ftp };

struct MediaConnection {
    QString id;
    QString name;
    MediaSourceType type = MediaSourceType::dlna;
};

class MediaSourceStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool loaded() const { return m_loaded; }
    const QList<MediaConnection> &servers() const { return m_servers; }
    std::optional<MediaConnection> byId(const QString &id) const;
    // Reads the saved servers; the secure-store entry is read once the server clients exist.
    QCoro::Task<> load();
    void setServersForTest(QList<MediaConnection> servers);

Q_SIGNALS:
    void changed();

private:
    bool m_loaded = false;
    QList<MediaConnection> m_servers;
};

class MediaSourceService : public QObject {
    Q_OBJECT
public:
    static MediaSourceService *instance();
    MediaSourceStore *store() { return &m_store; }
    bool showHidden() const { return m_showHidden; }
    void setShowHidden(bool on) { m_showHidden = on; }

private:
    MediaSourceStore m_store;
    bool m_showHidden = false;
};

}  // namespace vexo
