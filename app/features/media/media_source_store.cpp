/*
 * Keeps the servers in memory and mirrors them to the secure store as one JSON array, with each
 * password under a key derived from the server's id. Changes through upsert and remove first pass
 * ensureLoaded, then work on a copy of the list and hand it to persist, which replaces the members
 * only after the write has succeeded. Elements that do not parse travel beside the parsed ones and
 * are appended to the list when it is written. Since the object can be destroyed while a store
 * call is awaited, the coroutines work with a local copy of the SecureStore and check a QPointer
 * before touching members again.
 */
#include "features/media/media_source_store.h"

#include "core/log.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

QString insideKey(const QString &id) { return QString::fromLatin1(MediaSourceStore::kSecretPrefix) + id; }
QString outsideKey(const QString &id) { return insideKey(id) + u"_out"_s; }

// A server only ever refers to its own two password keys; any other key it carries (from an
// old list or another device) is never read or deleted, so no other secret can leave the store.
bool ownsKey(const MediaConnection &conn, const QString &key) {
    // An empty reference stands for no stored password, so callers can pass secretRef() without
    // checking it first.
    return !key.isEmpty() && (key == insideKey(conn.id()) || key == outsideKey(conn.id()));
}

// The id of a saved element that did not read, when it has a text one.
std::optional<QString> rawId(const Json &element) {
    if (!element.is_object())
        return std::nullopt;
    const auto it = element.find("id");
    // get<std::string>() throws on any other type, so an id such as the number 7 counts as no id.
    if (it == element.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An element without a text id gives none from rawId, which differs from every QString, so it is
// kept. Only elements with exactly this id go, because the caller is replacing or removing that
// server.
QList<Json> withoutId(const QList<Json> &unreadable, const QString &id) {
    QList<Json> out;
    for (const Json &e : unreadable)
        if (rawId(e) != id)
            out.append(e);
    return out;
}

}  // namespace

// Members are initialised in declaration order, so m_what is built from m_code and m_message after
// they have been moved into place. It is stored because what() hands out a pointer into it.
MediaStoreException::MediaStoreException(QString code, QString message, QString value)
    : m_code(std::move(code)), m_message(std::move(message)), m_value(std::move(value)),
      m_what((m_code + u": "_s + m_message).toUtf8()) {}

MediaSourceStore::MediaSourceStore(SecureStore secure, QObject *parent) : QObject(parent), m_secure(std::move(secure)) {}

// Results are gathered in locals and assigned only after the whole array has been read, so an
// early exit through fail leaves both lists alone.
QCoro::Task<> MediaSourceStore::load() {
    QPointer<MediaSourceStore> self(this);
    const SecureStore secure = m_secure;
    const SecureStoreRead r = co_await secure.read(QString::fromLatin1(kKey));
    if (!self)
        co_return;
    // m_state has to be set before this runs, because a listener to changed() may ask for
    // loadState() at once.
    auto finish = [this] {
        m_loaded = true;
        Q_EMIT changed();
    };
    auto fail = [&](const QString &why) {
        m_state = LoadState::failed;
        logLine(u"servers"_s, u"the saved servers cannot be read (%1); they are kept untouched"_s.arg(why));
        finish();
    };
    if (!r.ok()) {
        fail(r.error->code);
        co_return;
    }
    QList<MediaConnection> servers;
    QList<Json> unreadable;
    // No value and no error means nothing was saved yet: this ends as loaded with an empty list,
    // so a first server can be written.
    if (r.value) {
        Json list;
        try {
            list = Json::parse(r.value->toStdString());
        } catch (const std::exception &) {
            fail(u"bad_json"_s);
            co_return;
        }
        if (!list.is_array()) {
            fail(u"not_a_list"_s);
            co_return;
        }
        for (const Json &element : list) {
            if (std::optional<MediaConnection> c = MediaConnection::fromJson(element))
                servers.append(std::move(*c));
            else
                unreadable.append(element);
        }
        if (!unreadable.isEmpty())
            logLine(u"servers"_s, u"%1 saved server(s) cannot be read; they are kept as saved"_s.arg(unreadable.size()));
    }
    m_servers = std::move(servers);
    m_unreadable = std::move(unreadable);
    m_state = LoadState::loaded;
    finish();
}

std::optional<MediaConnection> MediaSourceStore::byId(const QString &id) const {
    for (const MediaConnection &c : m_servers)
        if (c.id() == id)
            return c;
    return std::nullopt;
}

// load() reports a failure through m_state instead of throwing, so the state is checked
// afterwards. It also throws when the store is gone, because the callers go on to use members.
QCoro::Task<> MediaSourceStore::ensureLoaded() {
    if (m_state == LoadState::loaded)
        co_return;
    QPointer<MediaSourceStore> self(this);
    co_await load();
    if (!self || m_state != LoadState::loaded)
        throw MediaStoreException(u"unreadable"_s, u"The saved servers could not be read; nothing is written over them"_s);
}

// Passwords are written before the list, so the saved list does not name a key that has yet to be
// written. `written` collects the new keys in case they must be taken back.
QCoro::Task<MediaConnection> MediaSourceStore::upsert(MediaConnection conn, std::optional<QString> password,
                                                      std::optional<QString> outsidePassword) {
    if (conn.outside() && !conn.outside()->secure())
        throw MediaStoreException(u"outside"_s, u"an outside address must be https"_s, conn.outside()->url());
    QPointer<MediaSourceStore> self(this);
    const SecureStore secure = m_secure;
    co_await ensureLoaded();

    MediaConnection::Fields f = conn.fields();
    f.isOutsideView = false;
    const QString key = insideKey(f.id);
    const QString outKey = outsideKey(f.id);
    // Decides whether a failure may delete the written keys. For a server already saved they must
    // stay, since the saved list can still refer to them.
    const bool isNew = !byId(f.id).has_value();
    QStringList written;
    // Three cases: none leaves the stored password and the given secretRef alone, an empty text
    // deletes the key, any other text is written.
    if (password) {
        if (!password->isEmpty()) {
            if (SecureStoreWrite e = co_await secure.write(key, *password))
                throw MediaStoreException(e->code, e->message);
            written << key;
            f.secretRef = key;
        } else {
            co_await secure.remove(key);
            f.secretRef.clear();
        }
    }
    if (!self)
        throw MediaStoreException(u"closed"_s, u"The server store is gone"_s);
    // The new record has no outside address, so the key to delete can only come from the saved
    // one. A given outsidePassword is ignored here.
    if (!f.outside) {
        const std::optional<MediaConnection> saved = byId(f.id);
        if (saved && saved->outside() && ownsKey(*saved, saved->outside()->secretRef()))
            co_await secure.remove(saved->outside()->secretRef());
    } else if (outsidePassword) {
        if (!outsidePassword->isEmpty()) {
            if (SecureStoreWrite e = co_await secure.write(outKey, *outsidePassword)) {
                // The inside password may have been written just above; without this a new server
                // would leave it behind.
                if (isNew)
                    for (const QString &k : written)
                        co_await secure.remove(k);
                throw MediaStoreException(e->code, e->message);
            }
            written << outKey;
            f.outside = f.outside->withSecret(outKey);
        } else {
            co_await secure.remove(outKey);
            f.outside = f.outside->withSecret(QString());
        }
    }
    if (!self)
        throw MediaStoreException(u"closed"_s, u"The server store is gone"_s);

    const MediaConnection stored(std::move(f));
    // A replaced server keeps its place in the list; a new one goes to the end.
    QList<MediaConnection> list = m_servers;
    bool replaced = false;
    for (MediaConnection &c : list) {
        if (c.id() == stored.id()) {
            c = stored;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        list.append(stored);
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the cleanup below needs it.
    std::optional<MediaStoreException> failed;
    try {
        co_await persist(std::move(list), withoutId(m_unreadable, stored.id()));
    } catch (const MediaStoreException &e) {
        failed = e;
    }
    if (failed) {
        // A new server's passwords must not stay behind without the server.
        if (isNew)
            for (const QString &k : written)
                co_await secure.remove(k);
        throw *failed;
    }
    co_return stored;
}

QCoro::Task<> MediaSourceStore::remove(QString id) {
    QPointer<MediaSourceStore> self(this);
    const SecureStore secure = m_secure;
    co_await ensureLoaded();
    // The keys are collected now because byId no longer finds the server once persist has run.
    QStringList keys;
    if (const std::optional<MediaConnection> saved = byId(id)) {
        if (ownsKey(*saved, saved->secretRef()))
            keys << saved->secretRef();
        if (saved->outside() && ownsKey(*saved, saved->outside()->secretRef()))
            keys << saved->outside()->secretRef();
    }
    QList<MediaConnection> list = m_servers;
    list.removeIf([&id](const MediaConnection &c) { return c.id() == id; });
    // Passwords go only once the list no longer names them.
    co_await persist(std::move(list), withoutId(m_unreadable, id));
    // Not reached when persist throws, so a server that stays in the list keeps its passwords.
    // Only locals are used, as the store may be gone by now.
    for (const QString &k : keys)
        co_await secure.remove(k);
}

QCoro::Task<> MediaSourceStore::persist(QList<MediaConnection> servers, QList<Json> unreadable) {
    Json list = Json::array();
    for (const MediaConnection &c : servers)
        list.push_back(c.toJson());
    for (const Json &e : unreadable)
        list.push_back(e);
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
    // and stop the whole list from being written.
    const QString text = QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
    QPointer<MediaSourceStore> self(this);
    const SecureStore secure = m_secure;
    if (SecureStoreWrite e = co_await secure.write(QString::fromLatin1(kKey), text)) {
        logLine(u"servers"_s, u"writing the servers failed (%1)"_s.arg(e->code));
        throw MediaStoreException(e->code, e->message);
    }
    // The list is already written at this point; only the members to update are gone.
    if (!self)
        co_return;
    m_servers = std::move(servers);
    m_unreadable = std::move(unreadable);
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> MediaSourceStore::readSecret(QString key) const {
    const SecureStore secure = m_secure;
    const SecureStoreRead r = co_await secure.read(key);
    // A failed read and a missing value both reach the caller as none.
    if (!r.ok())
        co_return std::nullopt;
    co_return r.value;
}

QCoro::Task<std::optional<QString>> MediaSourceStore::password(MediaConnection conn) const {
    if (!ownsKey(conn, conn.secretRef()))
        co_return std::nullopt;
    co_return co_await readSecret(conn.secretRef());
}

QCoro::Task<std::optional<QString>> MediaSourceStore::outsidePassword(MediaConnection conn) const {
    if (!conn.outside() || !ownsKey(conn, conn.outside()->secretRef()))
        co_return std::nullopt;
    co_return co_await readSecret(conn.outside()->secretRef());
}

void MediaSourceStore::setServersForTest(QList<MediaConnection> servers) {
    m_servers = std::move(servers);
    m_unreadable.clear();
    // Marked as loaded so that a later upsert or remove does not read the secure store and replace
    // these servers.
    m_state = LoadState::loaded;
    m_loaded = true;
    Q_EMIT changed();
}

}  // namespace vexo
