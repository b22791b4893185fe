/*
 * Keeps the account list in memory and saves it as one JSON text in the secure store. load() has
 * to succeed before changes are accepted; until then, and after a failed read, refusal() answers
 * with an error. An accepted change is made in memory first, then write() stores the whole list
 * and emits changed() on success. The secure store calls are awaited, so the object may be
 * destroyed meanwhile; a QPointer taken beforehand tells whether its members may still be touched.
 */
#include "data/stores/profile_store.h"

#include "core/log.h"
#include "data/stores/account_fields.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Refused whatever the form did: such a value would reach request lines and headers.
SecureStoreError controlCharacterRefusal(AccountField field) {
    return SecureStoreError{QStringLiteral("invalid_") + accountFieldKey(field), controlCharacterText(field)};
}

}  // namespace

ProfileStore::ProfileStore(SecureStore secure, QObject *parent) : QObject(parent), m_secure(std::move(secure)) {}

QCoro::Task<> ProfileStore::load() {
    QPointer<ProfileStore> self(this);
    // A local copy lives in the coroutine frame, so the awaited call does not lean on a member of
    // a store that may be gone.
    const SecureStore secure = m_secure;
    const SecureStoreRead r = co_await secure.read(QString::fromLatin1(kKey));
    if (!self)
        co_return;
    // Setting the failed state is what protects the stored text: refusal() then blocks the changes
    // that would write this emptied list over it.
    auto fail = [this](QString code, QString message) {
        m_profiles.clear();
        m_state = LoadState::failed;
        m_loadError = SecureStoreError{std::move(code), std::move(message)};
        logLine(u"profiles"_s, u"the saved profiles cannot be read (%1); they are kept untouched"_s.arg(m_loadError->code));
    };
    if (!r.ok()) {
        fail(r.error->code, r.error->message);
        co_return;
    }
    // No stored value is a normal first start, not a failure, so the state becomes loaded and the
    // first account can be added.
    if (!r.value) {  // nothing saved yet
        m_state = LoadState::loaded;
        m_loadError.reset();
        co_return;
    }
    Json list;
    try {
        list = Json::parse(r.value->toStdString());
    } catch (const std::exception &) {
        fail(u"bad_json"_s, u"The saved profile list is not JSON"_s);
        co_return;
    }
    if (!list.is_array()) {
        fail(u"bad_json"_s, u"The saved profile list is not a list"_s);
        co_return;
    }
    QList<Profile> read;
    for (const Json &element : list) {
        std::optional<Profile> p = Profile::fromJson(element);
        // One unreadable entry fails the whole load. Skipping it would lose that account at the
        // next write, which replaces the complete list.
        if (!p) {
            fail(u"bad_profile"_s, u"A saved profile cannot be read"_s);
            co_return;
        }
        read.append(std::move(*p));
    }
    m_profiles = std::move(read);
    m_state = LoadState::loaded;
    m_loadError.reset();
}

std::optional<Profile> ProfileStore::byId(const QString &id) const {
    for (const Profile &p : m_profiles)
        if (p.id() == id)
            return p;
    return std::nullopt;
}

std::optional<SecureStoreError> ProfileStore::refusal() const {
    switch (m_state) {
    case LoadState::notLoaded:
        return SecureStoreError{u"not_loaded"_s, u"The profiles are not loaded yet"_s};
    case LoadState::failed:
        return SecureStoreError{u"unreadable"_s, u"The saved profiles could not be read; nothing is written over them"_s};
    case LoadState::loaded:
        break;
    }
    return std::nullopt;
}

// Replaces a profile of the same id where it stands, so an edit keeps its place in the list; a new
// id goes to the end.
void ProfileStore::put(const Profile &profile) {
    for (Profile &p : m_profiles) {
        if (p.id() == profile.id()) {
            p = profile;
            return;
        }
    }
    m_profiles.append(profile);
}

QCoro::Task<SecureStoreWrite> ProfileStore::upsert(Profile profile) {
    // The checks come before put(), so a refused profile changes neither the memory nor the saved
    // list.
    if (auto refused = refusal())
        co_return refused;
    if (!Profile::isValidId(profile.id()))
        co_return SecureStoreError{u"invalid_id"_s, u"A profile id may only hold letters, digits, \"_\" and \"-\""_s};
    if (const auto field = controlCharacterField(profile))
        co_return controlCharacterRefusal(*field);
    put(profile);
    co_return co_await write();
}

QCoro::Task<SecureStoreWrite> ProfileStore::upsertAll(QList<Profile> profiles) {
    // Nothing to add counts as success without a write, even when the profiles are not loaded.
    if (profiles.isEmpty())
        co_return std::nullopt;
    if (auto refused = refusal())
        co_return refused;
    // The whole batch is checked before the first put(), so one bad profile keeps all of them out.
    // The accepted batch then needs a single write.
    for (const Profile &p : profiles)
        if (!Profile::isValidId(p.id()))
            co_return SecureStoreError{u"invalid_id"_s, u"A profile id may only hold letters, digits, \"_\" and \"-\""_s};
    for (const Profile &p : profiles)
        if (const auto field = controlCharacterField(p))
            co_return controlCharacterRefusal(*field);
    for (const Profile &p : profiles)
        put(p);
    co_return co_await write();
}

QCoro::Task<SecureStoreWrite> ProfileStore::remove(QString id) {
    if (auto refused = refusal())
        co_return refused;
    QPointer<ProfileStore> self(this);
    QList<QPair<qsizetype, Profile>> removed;
    // Places are noted before the removal, in rising order, because the undo below relies on both.
    for (qsizetype i = 0; i < m_profiles.size(); ++i)
        if (m_profiles.at(i).id() == id)
            removed.append({i, m_profiles.at(i)});
    m_profiles.removeIf([&id](const Profile &p) { return p.id() == id; });
    SecureStoreWrite error = co_await write();
    // The saved list still names the profile: so does the store, at its old place.
    if (error && self && !byId(id)) {
        // Inserting in rising order makes each old index right again: from A, B, C, D with 1 and 3
        // removed, B goes back to 1, then D to 3. The list may have shrunk during the wait, so the
        // index is capped at its end. If the id was added again meanwhile, the condition above
        // skips the undo.
        for (const auto &[at, p] : removed)
            m_profiles.insert(std::min(at, m_profiles.size()), p);
    }
    co_return error;
}

QCoro::Task<SecureStoreWrite> ProfileStore::write() {
    Json list = Json::array();
    for (const Profile &p : m_profiles)
        list.push_back(p.toJson());
    // The replace handler swaps invalid UTF-8 for a replacement character, where the default would
    // throw. The text is made before the wait, so later changes to the list do not affect this
    // write.
    const QString text = QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
    QPointer<ProfileStore> self(this);
    const SecureStore secure = m_secure;
    SecureStoreWrite error = co_await secure.write(QString::fromLatin1(kKey), text);
    if (error) {
        logLine(u"profiles"_s, u"writing the profiles failed (%1)"_s.arg(error->code));
        co_return error;
    }
    // The write has succeeded even if the store is gone by now; only the signal needs a living
    // object.
    if (self)
        Q_EMIT self->changed();
    co_return std::nullopt;
}

}  // namespace vexo
