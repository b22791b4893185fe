// The user's credentials for the online subtitle services, kept in the secure store.
#pragma once

#include "platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

class SubtitleAccounts : public QObject {
    Q_OBJECT
public:
    // defaultKey: the app's own OpenSubtitles key, a build setting (empty unless a build sets it).
    explicit SubtitleAccounts(SecureStore store = SecureStore(), QString defaultKey = {}, QObject *parent = nullptr);

    bool loaded() const { return m_loaded; }
    const std::optional<QString> &openSubtitlesKey() const { return m_osKey; }
    const std::optional<QString> &openSubtitlesUser() const { return m_osUser; }
    const std::optional<QString> &openSubtitlesPassword() const { return m_osPassword; }
    const std::optional<QString> &subsourceKey() const { return m_subsourceKey; }

    QString effectiveOpenSubtitlesKey() const;
    bool hasOpenSubtitles() const { return !effectiveOpenSubtitlesKey().isEmpty(); }
    bool hasSubSource() const { return !m_subsourceKey.value_or(QString()).isEmpty(); }
    bool any() const { return hasOpenSubtitles() || hasSubSource(); }

    // Reads the four entries once per instance; after a failed read nothing is taken and the
    // next load reads them again.
    QCoro::Task<> load();
    // The key and the user trimmed, the password as typed; empty values delete their entries.
    QCoro::Task<> save(std::optional<QString> key, QString user, QString password, QString subsourceKey);

Q_SIGNALS:
    void changed();

private:
    SecureStore m_store;
    QString m_defaultKey;
    bool m_loaded = false;
    std::optional<QString> m_osKey;
    std::optional<QString> m_osUser;
    std::optional<QString> m_osPassword;
    std::optional<QString> m_subsourceKey;
};

}  // namespace vexo
