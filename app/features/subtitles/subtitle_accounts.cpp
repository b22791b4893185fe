#include "features/subtitles/subtitle_accounts.h"

namespace vexo {

namespace {

const char *const kEntries[] = {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"};

}  // namespace

SubtitleAccounts::SubtitleAccounts(SecureStore store, QString defaultKey, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_defaultKey(std::move(defaultKey))
{
}

QString SubtitleAccounts::effectiveOpenSubtitlesKey() const
{
    const QString own = m_osKey.value_or(QString());
    return own.isEmpty() ? m_defaultKey : own;
}

QCoro::Task<> SubtitleAccounts::load()
{
    if (m_loaded)
        co_return;
    QPointer<SubtitleAccounts> self(this);
    std::optional<QString> read[4];
    for (int i = 0; i < 4; ++i) {
        const SecureStoreRead r = co_await m_store.read(QString::fromLatin1(kEntries[i]));
        if (!self)
            co_return;
        // A keyring that is shut (or any other failure) is asked again by the next load: it
        // may be opened meanwhile, in the app or elsewhere.
        if (!r.ok())
            co_return;
        read[i] = r.value;
    }
    // A save that ran meanwhile holds what the user typed last.
    if (m_loaded)
        co_return;
    m_osKey = read[0];
    m_osUser = read[1];
    m_osPassword = read[2];
    m_subsourceKey = read[3];
    m_loaded = true;
    Q_EMIT changed();
}

QCoro::Task<> SubtitleAccounts::save(std::optional<QString> key, QString user, QString password, QString subsourceKey)
{
    QPointer<SubtitleAccounts> self(this);
    m_osKey = key ? std::optional<QString>(key->trimmed()) : std::nullopt;
    m_osUser = user.trimmed();
    m_osPassword = password;
    m_subsourceKey = subsourceKey.trimmed();
    const std::optional<QString> values[] = {m_osKey, m_osUser, m_osPassword, m_subsourceKey};
    // All four writes start before any is awaited.
    std::vector<QCoro::Task<SecureStoreWrite>> writes;
    for (int i = 0; i < 4; ++i) {
        // Blanks may belong to a password; everything else was trimmed above.
        const QString value = values[i].value_or(QString());
        const QString entry = QString::fromLatin1(kEntries[i]);
        writes.push_back(value.isEmpty() ? m_store.remove(entry) : m_store.write(entry, value));
    }
    for (auto &w : writes)
        co_await std::move(w);  // store errors are not the caller's concern
    if (!self)
        co_return;
    m_loaded = true;
    Q_EMIT changed();
}

}  // namespace vexo
