// A TV media backend for screen tests: saved connections in memory, answers set by the test,
// calls counted, and gates that hold an answer until the test opens them. Answers are handed out
// as copies: co_return of a member would move it away in this QCoro version.
#pragma once

#include "features/media/tv_media_backend.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

namespace vexo::test {

// Holds whoever waits on it until it opens.
class HoldGate : public QObject {
    Q_OBJECT
public:
    // Starts open, so a call passes without waiting unless the test closes the gate first.
    bool open = true;
    void close() { open = false; }
    // The flag changes before the signal because a resumed waiter tests it again in pass(); with
    // the flag still false it would go back to waiting.
    void release() {
        open = true;
        Q_EMIT opened();
    }
    // Loops rather than waiting once, so a waiter that wakes to find the gate closed again keeps
    // waiting.
    QCoro::Task<> pass() {
        while (!open)
            co_await qCoro(this, &HoldGate::opened);
    }
Q_SIGNALS:
    void opened();
};

// Methods that log a call do so before their gate, so a test can see that a held call has arrived.
// Failure flags and answers are read after the gate, so they can still be changed during the hold.
// Additions and updates end in store(), which keeps `saved` and the change signal in step.
class FakeTvMediaBackend : public TvMediaBackend {
    Q_OBJECT
public:
    // A test may fill this directly, but doing so emits no connectionsChanged.
    QList<TvServerConnection> saved;
    // Answers.
    QList<TvDiscoveredServer> found;
    bool discoverThrows = false;
    std::optional<TvOutsideOffer> outside;
    bool findThrows = false;
    // If this holds a connection, signing in also saves it; without one, `saved` stays as it was.
    TvSignInResult signIn;
    // Affects addManual() and update() only. setReach() and remove() have flags of their own, and
    // the discovered-server methods ignore it.
    bool saveFails = false;
    bool removeFails = false;
    bool setReachFails = false;
    TvOutsideCheck check = TvOutsideCheck::ok;
    bool checkThrows = false;
    bool outsideSession = false;
    // list() gives these for whichever connection and folder argument it gets.
    QList<TvServerEntry> entries;
    // Gates of the slow steps.
    HoldGate discoverGate, findGate, saveGate, signInGate, checkGate;
    // What was asked.
    QStringList calls;
    // Filled by both addManual() and update() before the gate, so a save that then fails is
    // recorded too.
    QList<TvManualServer> manual;
    QList<TvOutsideLogin> checked;
    // This and the two lists below grow together, so one index means one sign-in call. A missing
    // value stays distinct from an empty string.
    QList<std::optional<QString>> signInShares;
    QList<std::optional<QString>> signInUsers, signInPasswords;
    QList<bool> findFresh;
    // Shared by addDiscoveredWith() and setReach(), in call order; a setReach() that fails is
    // still recorded.
    QList<QPair<TvServerReach, std::optional<TvOutsideLogin>>> reaches;
    // Advances only when addManual() succeeds, as a failure throws first: the ids run m1, m2 and
    // so on without gaps.
    int nextId = 1;

    QList<TvServerConnection> connections() const override { return saved; }
    QCoro::Task<> loadConnections() override {
        calls << QStringLiteral("load");
        // Signals even though loading changes nothing in `saved`, so listeners still get their
        // notice.
        Q_EMIT connectionsChanged();
        co_return;
    }
    QCoro::Task<QList<TvServerEntry>> list(TvServerConnection c, std::optional<QString>) override {
        calls << QStringLiteral("list:") + c.id;
        co_return QList<TvServerEntry>(entries);
    }
    QCoro::Task<std::optional<QString>> resolveUrl(TvServerConnection, TvServerEntry) override { co_return std::nullopt; }
    QCoro::Task<QList<TvServerEntry>> listSubtitles(TvServerConnection, std::optional<QString>) override { co_return {}; }
    QCoro::Task<QList<TvSubtitleFile>> subtitlesFor(TvServerConnection, std::optional<QString>, QString,
                                                    QStringList) override {
        co_return {};
    }
    QCoro::Task<std::optional<TvSubtitleFile>> readSubtitle(TvServerConnection, TvServerEntry) override {
        co_return std::nullopt;
    }
    QCoro::Task<QList<TvServerConnection>> sameDeviceAs(TvServerConnection) override { co_return {}; }
    QCoro::Task<bool> openSession(TvServerConnection c) override {
        calls << QStringLiteral("session:") + c.id;
        co_return outsideSession;
    }
    // Answers with the id the entry already had and leaves `entries` untouched.
    QCoro::Task<QString> moveEntry(TvServerConnection, TvServerEntry e, std::optional<QString>) override { co_return e.id; }
    QCoro::Task<> deleteEntry(TvServerConnection, TvServerEntry) override { co_return; }
    QCoro::Task<QList<TvDiscoveredServer>> discover(qint64) override {
        calls << QStringLiteral("discover");
        co_await discoverGate.pass();
        if (discoverThrows)
            throw std::runtime_error("scan failed");
        co_return QList<TvDiscoveredServer>(found);
    }
    QCoro::Task<TvServerConnection> addDiscovered(TvDiscoveredServer s) override {
        calls << QStringLiteral("addDiscovered:") + s.id;
        co_return store(fromFound(s));
    }
    QCoro::Task<TvSignInResult> addDiscoveredSignIn(TvDiscoveredServer s, std::optional<QString> username,
                                                    std::optional<QString> password,
                                                    std::optional<QString> share) override {
        calls << QStringLiteral("signIn:") + s.id;
        signInUsers << username;
        signInPasswords << password;
        signInShares << share;
        co_await signInGate.pass();
        // Stored only once the gate lets go, so while sign-in is held the connection is not yet in
        // `saved`.
        if (signIn.connection)
            store(*signIn.connection);
        co_return TvSignInResult(signIn);
    }
    QCoro::Task<TvServerConnection> addDiscoveredWith(TvDiscoveredServer s, TvServerReach reach,
                                                      std::optional<TvOutsideLogin> login) override {
        calls << QStringLiteral("addDiscoveredWith:") + s.id;
        reaches << qMakePair(reach, login);
        // The login is kept only in `reaches`; the saved connection gets the reach but no outside
        // label or user.
        TvServerConnection c = fromFound(s);
        c.reach = reach;
        co_return store(c);
    }
    QCoro::Task<TvServerConnection> addManual(TvManualServer s) override {
        calls << QStringLiteral("addManual");
        manual << s;
        co_await saveGate.pass();
        if (saveFails)
            throw std::runtime_error("store failed");
        TvServerConnection c;
        c.id = QStringLiteral("m%1").arg(nextId++);
        // A blank name falls back to the host, here and in update().
        c.name = s.name.isEmpty() ? s.host : s.name;
        c.kind = s.kind;
        c.host = s.host;
        c.port = s.port;
        c.username = s.username;
        c.share = s.share;
        co_return store(c);
    }
    QCoro::Task<TvServerConnection> update(TvServerConnection c, TvManualServer s) override {
        calls << QStringLiteral("update:") + c.id;
        manual << s;
        co_await saveGate.pass();
        if (saveFails)
            throw std::runtime_error("store failed");
        // Works on the caller's copy, so the id and the fields not set here, such as the reach,
        // carry over. The unchanged id is what makes store() replace the old entry.
        c.name = s.name.isEmpty() ? s.host : s.name;
        c.kind = s.kind;
        c.host = s.host;
        c.port = s.port;
        c.username = s.username;
        c.share = s.share;
        co_return store(c);
    }
    QCoro::Task<TvServerConnection> setReach(TvServerConnection c, TvServerReach reach,
                                             std::optional<TvOutsideLogin> login) override {
        calls << QStringLiteral("setReach:") + c.id;
        reaches << qMakePair(reach, login);
        if (setReachFails)
            throw std::runtime_error("store failed");
        c.reach = reach;
        // Without a login, the outside label and user that came in with the connection are kept.
        if (login) {
            c.outsideLabel = login->address;
            c.outsideUser = login->username;
        }
        co_return store(c);
    }
    QCoro::Task<TvOutsideCheck> checkOutside(TvOutsideLogin login) override {
        calls << QStringLiteral("check");
        checked << login;
        co_await checkGate.pass();
        if (checkThrows)
            throw std::runtime_error("check failed");
        co_return check;
    }
    // The cancel test is not consulted, so a held look-up ends only when its gate is released.
    QCoro::Task<std::optional<TvOutsideOffer>> findOutside(QString host, Cancelled, bool fresh) override {
        calls << QStringLiteral("find:") + host;
        findFresh << fresh;
        co_await findGate.pass();
        if (findThrows)
            throw std::runtime_error("look-up failed");
        co_return std::optional<TvOutsideOffer>(outside);
    }
    QCoro::Task<> remove(TvServerConnection c) override {
        calls << QStringLiteral("remove:") + c.id;
        if (removeFails)
            throw std::runtime_error("store failed");
        // Matches by id alone. An unknown id removes nothing but still signals; a scripted failure
        // leaves the list as it was and sends no signal.
        saved.removeIf([&](const TvServerConnection &s) { return s.id == c.id; });
        Q_EMIT connectionsChanged();
        co_return;
    }

    // Builds a connection without saving it; the id doubles as the name.
    static TvServerConnection server(const QString &id, TvServerKind kind, const QString &host) {
        TvServerConnection c;
        c.id = id;
        c.name = id;
        c.kind = kind;
        c.host = host;
        return c;
    }

private:
    // The id is derived from the found server's: "a" becomes "saved-a". Adding the same server
    // twice therefore replaces its entry instead of making a second one.
    static TvServerConnection fromFound(const TvDiscoveredServer &s) {
        TvServerConnection c = server(QStringLiteral("saved-") + s.id, s.kind, s.host);
        c.name = s.name;
        return c;
    }
    // Replaces by id in place, keeping the list order, or appends when the id is new. The signal
    // comes after the change, so a listener that calls connections() sees the new state.
    TvServerConnection store(const TvServerConnection &c) {
        bool replaced = false;
        for (TvServerConnection &s : saved)
            if (s.id == c.id) {
                s = c;
                replaced = true;
            }
        if (!replaced)
            saved << c;
        Q_EMIT connectionsChanged();
        return c;
    }
};

}  // namespace vexo::test
