// The TV's listing rules (order, scheme, playability) and the TV media adapter over a service
// whose saved servers the test sets: the address in use per reach and session choice, the TV
// view of a saved server, the edit rows with their passwords in the real secure store, sign-in
// outcomes without a network, and the answers for a server that is gone.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "features/media/tv_media_backend.h"
#include "features/media/webdav/webdav_probe.h"
#include "fixtures/provider_fixture.h"
#include "platform/platform_tag.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// Builds a listing entry. Without an explicit id the id is "/" plus the name, so entry("a") gets
// "/a", and two entries of the same name need ids of their own to be told apart. The id is built
// before the name is moved away; the other way round it would be made from a moved-from string.
TvServerEntry entry(QString name, bool folder = false, QString id = {}) {
    TvServerEntry e;
    e.id = id.isEmpty() ? QStringLiteral("/") + name : id;
    e.name = std::move(name);
    e.isFolder = folder;
    return e;
}

// A connection with a fresh id that is not in any store yet; upsert() or setServersForTest() puts
// it there. `more` runs after the defaults are set and so overrides them, but the port already
// follows from the `type` argument: changing f.type inside `more` would leave the old type's port
// behind.
MediaConnection saved(MediaSourceType type, std::function<void(MediaConnection::Fields &)> more = {}) {
    MediaConnection::Fields f;
    f.id = MediaConnection::newId();
    f.name = QStringLiteral("Home");
    f.type = type;
    f.host = QStringLiteral("192.168.1.20");
    f.port = MediaSourceTypeX::defaultPort(type);
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

// The outside address the tests share. Its URL carries an explicit port and a path on purpose: the
// endpoint and label tests expect 8443, "/dav" and the host to be taken out of this string, so
// changing the default here changes their expected values too.
RemoteEndpoint outside(QString url = QStringLiteral("https://home.example.net:8443/dav"), QString user = "far") {
    return RemoteEndpoint(std::move(url), std::move(user), QString());
}

// Turns a finished outcome into one string to compare, so wait() comes first. The two TV exception
// types are tried before the general error text because their own texts, such as "connection
// gone", are what the tests compare. The `template` keyword is needed since the type of `o`
// depends on T.
template <typename T>
QString failureText(Outcome<T> &o) {
    if (o.ok())
        return QStringLiteral("ok");
    if (const auto e = o.template errorAs<TvFileActionException>())
        return e->text();
    if (const auto e = o.template errorAs<TvStateError>())
        return QString::fromUtf8(e->what());
    return o.errorText();
}

// The same idea for a task without a value: an inner coroutine awaits it and returns "ok" or the
// failure's text, and "unfinished" stands for a wait that gave no result. The task is handed over
// as a parameter, not a capture, so that it lives in the coroutine's own frame while it is
// awaited.
QString failureOfVoid(QCoro::Task<> task) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QStringLiteral("ok");
        } catch (const TvFileActionException &e) {
            co_return e.text();
        } catch (const std::exception &e) {
            co_return QString::fromUtf8(e.what());
        }
    };
    return test::await(wrapped(std::move(task))).value_or(QStringLiteral("unfinished"));
}

}  // namespace

// Each test builds its own adapter over the shared service, so the adapter, a local, is gone
// before cleanup() drops that service. Saved servers are set up through the store and read back
// from it, which shows what was really kept and not just what the adapter answered. Functions
// ending in _data supply the rows for the test of the same name.
class TestTvMediaBackend : public QObject {
    Q_OBJECT
    std::unique_ptr<test::DataDir> m_data;
    // Declared after the data directory and before the service, so that destruction, which runs in
    // reverse, takes the service down first and the directory last.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<MediaSourceService> m_svc;

    // Looks the store up through the current service on each call. init() makes a new service for
    // every test and row, so a reference from here must not outlive the test that took it.
    MediaSourceStore &store() { return *m_svc->store(); }

    // Saves and returns the connection as the store hands it back. Tests go on with this result
    // and not with their argument, since things such as hasPassword() and the secret's reference
    // are read from it. A failed or unfinished save gives a default-constructed connection. No
    // password argument means that none is passed on, which differs from passing an empty one.
    MediaConnection upsert(const MediaConnection &c, std::optional<QString> password = std::nullopt,
                           std::optional<QString> outsidePassword = std::nullopt) {
        const auto got = test::await(store().upsert(c, std::move(password), std::move(outsidePassword)));
        return got.value_or(MediaConnection());
    }
    // Reads the password through the stored row. An unknown id, an unfinished read and a server
    // without a password all come back as nullopt, so a test that expects none should know from
    // elsewhere that the server is still there.
    std::optional<QString> passwordOf(const QString &id) {
        const std::optional<MediaConnection> c = store().byId(id);
        return c ? test::await(store().password(*c)).value_or(std::nullopt) : std::nullopt;
    }

private Q_SLOTS:
    // Runs before each test and each data row. The old objects are reset before new ones are made
    // because a plain assignment would construct the new one while the old still exists; the data
    // directory in particular is left over from the previous test, as cleanup() does not drop it.
    // The service comes after the directory and the secure session, and loading the store comes
    // last.
    void init() {
        m_data.reset();
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvmedia"));
        m_svc = std::make_unique<MediaSourceService>();
        QVERIFY(test::await(store().load()));
    }
    // Removes the test's servers through the store while the secure session is still open, and
    // only then lets both go. The loop runs over a copy of the list, since every remove changes
    // the store's own.
    void cleanup() {
        if (m_svc) {
            const QList<MediaConnection> left = store().servers();
            for (const MediaConnection &c : left)
                test::await(store().remove(c.id()));
        }
        m_svc.reset();
        m_secure.reset();
        // The tag is process-wide and the playability test leaves it at "tizen"; without this the
        // tests after it would run as that platform.
        setPlatformTag(QStringLiteral("desktop"));
    }

    // ---- listing rules

    void order_data() {
        QTest::addColumn<QList<TvServerEntry>>("given");
        QTest::addColumn<QStringList>("expected");
        // By name alone "a" would come first, so this row passes only if the folder flag is
        // compared before the name.
        QTest::newRow("a folder before a file") << QList<TvServerEntry>{entry("a"), entry("b", true)} << QStringList{"b", "a"};
        // Compared character by character, "Episode 10" would precede "Episode 2", because '1' is
        // less than '2'. The digits have to be read as whole numbers.
        QTest::newRow("episode numbers by value")
            << QList<TvServerEntry>{entry("Episode 10"), entry("Episode 2"), entry("Episode 1")}
            << QStringList{"Episode 1", "Episode 2", "Episode 10"};
        // By code point Ç, É and İ come after all the plain letters, which would push these three
        // names behind "Jale". The expected order keeps each beside its base letter: Cam, Çay,
        // Dora.
        QTest::newRow("Turkish and accented letters with their base letters")
            << QList<TvServerEntry>{entry("Jale"), entry(QString::fromUtf8("İzmir")), entry("Hakan"), entry(QString::fromUtf8("Çay")),
                                    entry("Cam"), entry(QString::fromUtf8("Émile")), entry("Dora"), entry("Fox")}
            << QStringList{"Cam", QString::fromUtf8("Çay"), "Dora", QString::fromUtf8("Émile"), "Fox", "Hakan",
                           QString::fromUtf8("İzmir"), "Jale"};
        // All forms of i count as one letter here, so the second letter decides: l in ılık, n in
        // İnci, ş in Işık. "Hakan" and "Jale" on either side show that the whole group sorts at i.
        QTest::newRow("dotted and dotless i with i")
            << QList<TvServerEntry>{entry(QString::fromUtf8("Işık")), entry("Jale"), entry(QString::fromUtf8("ılık")),
                                    entry(QString::fromUtf8("İnci")), entry("Hakan")}
            << QStringList{"Hakan", QString::fromUtf8("ılık"), QString::fromUtf8("İnci"), QString::fromUtf8("Işık"), "Jale"};
        // A case-sensitive comparison would put "ALPHA2" before "Alpha", as 'L' is less than 'l',
        // and would differ from the order wanted here. Folded, "alpha" is a prefix of "alpha2" and
        // comes first.
        QTest::newRow("case folded") << QList<TvServerEntry>{entry("beta"), entry("Alpha"), entry("ALPHA2")}
                                     << QStringList{"Alpha", "ALPHA2", "beta"};
        // The entries are given in the reverse of the expected order, so a sort that merely keeps
        // equal names in their input order fails this row.
        QTest::newRow("equal names by id")
            << QList<TvServerEntry>{entry("Film", false, "/z/Film"), entry("Film", false, "/a/Film")}
            << QStringList{"/a/Film", "/z/Film"};
    }
    void order() {
        QFETCH(QList<TvServerEntry>, given);
        QFETCH(QStringList, expected);
        const QList<TvServerEntry> before = given;
        const QList<TvServerEntry> sorted = sortTvEntries(given);
        QCOMPARE(given, before);  // the argument stays as it was
        QStringList got;
        // Names are what most rows compare, but equal names cannot show which entry came first. A
        // row whose first expected string starts with a slash is therefore compared by id, which
        // means that no row can expect a name starting with one, and that the expected list may
        // not be empty.
        const bool byId = expected.first().startsWith('/');
        for (const TvServerEntry &e : sorted)
            got << (byId ? e.id : e.name);
        QCOMPARE(got, expected);
    }

    void playability_data() {
        QTest::addColumn<QString>("address");  // "<none>": no address
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("here");
        QTest::addColumn<int>("onTizen");
        // Three outcomes: playable, unsupported everywhere, and playable except on Tizen. In these
        // rows only http and https stay playable on Tizen; ftp, content, file and local paths turn
        // into notOnTizen, while an address that is unsupported here remains plainly unsupported
        // there.
        const int ok = int(TvPlayability::ok), no = int(TvPlayability::unsupported), nt = int(TvPlayability::notOnTizen);
        QTest::newRow("http") << "http://h/a.mkv" << "http" << ok << ok;
        QTest::newRow("HTTP in capitals") << "HTTP://h/a.mkv" << "http" << ok << ok;
        QTest::newRow("https") << "https://h/a.mkv" << "https" << ok << ok;
        QTest::newRow("ftp") << "ftp://h/a.mkv" << "ftp" << ok << nt;
        QTest::newRow("content") << "content://media/1" << "content" << ok << nt;
        // A path has no scheme and still plays because it starts with a slash; "a.mkv" below has
        // neither and is unsupported.
        QTest::newRow("local path") << "/x" << "" << ok << nt;
        QTest::newRow("file address") << "file:///x.mkv" << "file" << ok << nt;
        QTest::newRow("smb") << "smb://h/share/a.mkv" << "smb" << no << no;
        QTest::newRow("rtsp") << "rtsp://h/live" << "rtsp" << no << no;
        QTest::newRow("bare name") << "a.mkv" << "" << no << no;
        // The separator sits at position 0, so there is nothing in front of it to serve as a
        // scheme.
        QTest::newRow("scheme separator first") << "://h/a" << "" << no << no;
        QTest::newRow("no address") << "<none>" << "" << no << no;
    }
    void playability() {
        QFETCH(QString, address);
        QFETCH(QString, scheme);
        QFETCH(int, here);
        QFETCH(int, onTizen);
        const std::optional<QString> a = address == "<none>" ? std::nullopt : std::optional<QString>(address);
        // A missing scheme and an empty one are compared as the same thing here, so the rows with
        // "" do not say which of the two is returned.
        QCOMPARE(tvUrlScheme(a).value_or(QString()), scheme);
        QCOMPARE(int(tvPlayabilityOf(a, false)), here);
        QCOMPARE(int(tvPlayabilityOf(a, true)), onTizen);
        // Without the flag: the platform the TV start set.
        setPlatformTag(QStringLiteral("android-tv"));
        QCOMPARE(int(tvPlayabilityOf(a)), here);
        setPlatformTag(QStringLiteral("tizen"));
        QCOMPARE(int(tvPlayabilityOf(a)), onTizen);
    }

    // ---- the adapter

    void endpointPerReachAndSession_data() {
        // The session's choice counts only in the rows with reach both. Reach inside ignores a
        // choice of outside, and reach outside ignores a choice of home. The last row has no
        // outside address to go to and so ends up at home despite its reach.
        QTest::addColumn<int>("reach");
        QTest::addColumn<bool>("hasOutside");
        QTest::addColumn<int>("choice");  // -1: none yet
        QTest::addColumn<bool>("usesOutside");
        const int in = int(MediaReach::inside), out = int(MediaReach::outside), both = int(MediaReach::both);
        QTest::newRow("inside") << in << true << -1 << false;
        QTest::newRow("inside, chosen outside") << in << true << 1 << false;
        QTest::newRow("outside") << out << true << -1 << true;
        QTest::newRow("outside, chosen home") << out << true << 0 << true;
        QTest::newRow("both, no choice yet") << both << true << -1 << false;
        QTest::newRow("both, chose home") << both << true << 0 << false;
        QTest::newRow("both, chose outside") << both << true << 1 << true;
        QTest::newRow("outside without an address") << out << false << -1 << false;
    }
    void endpointPerReachAndSession() {
        QFETCH(int, reach);
        QFETCH(bool, hasOutside);
        QFETCH(int, choice);
        QFETCH(bool, usesOutside);
        const MediaConnection s = saved(MediaSourceType::dlna, [&](MediaConnection::Fields &f) {
            if (hasOutside)
                f.outside = outside();
            f.reach = MediaReach(reach);
        });
        // Maps the column to the optional the adapter takes: -1 is no choice, 0 is false for home
        // and 1 is true for outside.
        const MediaConnection at =
            TvMediaAdapter::endpointFor(s, choice < 0 ? std::nullopt : std::optional<bool>(choice == 1));
        QCOMPARE(at.isOutsideView(), usesOutside);
        QCOMPARE(at.host(), usesOutside ? QString("home.example.net") : QString("192.168.1.20"));
        // The saved server is DLNA so that the change of type shows: its outside view is WebDAV,
        // whatever the server speaks at home.
        QCOMPARE(at.type(), usesOutside ? MediaSourceType::webdav : MediaSourceType::dlna);
        if (usesOutside) {
            QCOMPARE(at.port(), 8443);
            QCOMPARE(at.basePath(), std::optional<QString>("/dav"));
        }
        // A DLNA server can be managed only while its session is on the outside WebDAV address.
        store().setServersForTest({s});
        // A new adapter has no session choice of its own, and the column's choice was given only
        // to endpointFor() above. So the row "both, chose outside" expects canManage() to be
        // false, although the endpoint computed for it was the outside one.
        TvMediaAdapter adapter(m_svc.get());
        // (This adapter has made no session choice: reach both stays at home.)
        QCOMPARE(adapter.canManage(TvMediaAdapter::toConn(s)), reach == int(MediaReach::outside) && hasOutside);
    }

    void theTvViewOfASavedServer() {
        // Every field here asks for a fallback: the empty name is replaced by the host, the user
        // name of two spaces does not count as a login, and reach outside without an address reads
        // as inside.
        const MediaConnection unnamed = saved(MediaSourceType::smb, [](MediaConnection::Fields &f) {
            f.name.clear();
            f.username = QStringLiteral("  ");
            f.share = QStringLiteral("media");
            f.reach = MediaReach::outside;  // no outside address: reads inside
        });
        TvServerConnection c = TvMediaAdapter::toConn(unnamed);
        QCOMPARE(c.name, QString("192.168.1.20"));
        QCOMPARE(c.kind, TvServerKind::smb);
        QCOMPARE(c.port, std::optional<int>(445));
        QCOMPARE(c.share, std::optional<QString>("media"));
        QCOMPARE(c.reach, TvServerReach::inside);
        QVERIFY(!c.outsideLabel && !c.outsideUser);
        QVERIFY(!c.authenticated());  // a blank user name
        const MediaConnection far = saved(MediaSourceType::webdav, [](MediaConnection::Fields &f) {
            f.username = QStringLiteral("me");
            f.outside = outside();
            f.reach = MediaReach::both;
        });
        c = TvMediaAdapter::toConn(far);
        QCOMPARE(c.name, QString("Home"));
        QCOMPARE(c.reach, TvServerReach::both);
        QCOMPARE(c.outsideLabel, std::optional<QString>("home.example.net:8443/dav"));
        QCOMPARE(c.outsideUser, std::optional<QString>("far"));
        QVERIFY(c.authenticated());
        c = TvMediaAdapter::toConn(saved(MediaSourceType::webdav, [](MediaConnection::Fields &f) {
            f.outside = outside("https://home.example.net");
            f.reach = MediaReach::outside;
        }));
        QCOMPARE(c.outsideLabel, std::optional<QString>("home.example.net/"));
        QCOMPARE(c.reach, TvServerReach::outside);
    }

    void updateRewritesFieldByField() {
        TvMediaAdapter adapter(m_svc.get());
        // Starts from a row with nearly every optional field filled, so that each one the change
        // of kind, host and port must clear is seen to go, and each one that the form cannot
        // express is seen to stay.
        const MediaConnection smb = upsert(saved(MediaSourceType::smb, [](MediaConnection::Fields &f) {
            f.basePath = QStringLiteral("Films");
            f.share = QStringLiteral("media");
            f.username = QStringLiteral("vexo");
            f.domain = QStringLiteral("WORKGROUP");
            f.descUrl = QStringLiteral("http://192.168.1.20:8200/rootDesc.xml");
            f.udn = QStringLiteral("uuid:1");
            f.outside = outside();
            f.reach = MediaReach::both;
        }), QStringLiteral("secret"));
        QVERIFY(smb.hasPassword());
        // The form's name is blank and its host has spaces around it: the host is trimmed and then
        // also used as the name. The share is filled in although the new kind is WebDAV, where it
        // must not be stored.
        TvManualServer form{TvServerKind::webdav, QStringLiteral("  "), QStringLiteral(" nas.local "), 443,
                            QStringLiteral("vexo"), std::nullopt, QStringLiteral("media")};
        // The task is held in an Outcome and not simply awaited, so that a failure can be printed
        // with its text.
        Outcome<TvServerConnection> done(adapter.update(TvMediaAdapter::toConn(smb), form));
        QVERIFY(done.wait());
        QVERIFY2(done.ok(), qPrintable(done.errorText()));
        const MediaConnection now = *store().byId(smb.id());
        QCOMPARE(now.type(), MediaSourceType::webdav);
        QCOMPARE(now.name(), QString("nas.local"));
        QCOMPARE(now.host(), QString("nas.local"));
        QCOMPARE(now.port(), 443);
        // The form has no field for https; for WebDAV, port 443 is what sets it.
        QVERIFY(now.secure());
        QVERIFY(!now.basePath() && !now.domain() && !now.udn() && !now.descUrl() && !now.share());
        // The secret's reference has to survive the rewrite, since the kept password is found
        // through it. The outside address and the reach are not in the form either and are carried
        // over from the stored row.
        QCOMPARE(now.secretRef(), smb.secretRef());
        QCOMPARE(now.outside()->url(), outside().url());
        QCOMPARE(now.reach(), MediaReach::both);
        QCOMPARE(passwordOf(smb.id()), std::optional<QString>("secret"));  // no new password: kept
        QCOMPARE(done.value().id, smb.id());

        // A blank password with a user name keeps the stored one; no user name removes it.
        form.password = QStringLiteral("   ");
        QVERIFY(test::await(adapter.update(TvMediaAdapter::toConn(now), form)));
        QCOMPARE(passwordOf(smb.id()), std::optional<QString>("secret"));
        form.username = QStringLiteral(" ");
        QVERIFY(test::await(adapter.update(TvMediaAdapter::toConn(now), form)));
        QVERIFY(!passwordOf(smb.id()));
        QVERIFY(!store().byId(smb.id())->username());
    }

    void updateKeepsWhatTheSameAddressOwns() {
        TvMediaAdapter adapter(m_svc.get());
        // Port 8080 does not imply https, so the secure flag of this row can only be kept from
        // what is stored. An update that worked it out from the port again would turn it off when
        // the server is merely renamed.
        const MediaConnection dav = upsert(saved(MediaSourceType::webdav, [](MediaConnection::Fields &f) {
            f.port = 8080;
            f.secure = true;  // https on another port
            f.basePath = QStringLiteral("/dav");
            f.descUrl = QStringLiteral("http://x/desc.xml");
        }));
        // Same kind, host and port as stored, only the name differs. That is why the secure flag
        // and the description address stay; the share is dropped because the kind is WebDAV.
        TvManualServer form{TvServerKind::webdav, QStringLiteral("Renamed"), QStringLiteral("192.168.1.20"), 8080,
                            std::nullopt, std::nullopt, QStringLiteral("ignored")};
        QVERIFY(test::await(adapter.update(TvMediaAdapter::toConn(dav), form)));
        MediaConnection now = *store().byId(dav.id());
        QCOMPARE(now.name(), QString("Renamed"));
        QVERIFY(now.secure());
        QCOMPARE(now.basePath(), std::optional<QString>("/dav"));
        QCOMPARE(now.descUrl(), std::optional<QString>("http://x/desc.xml"));
        QVERIFY(!now.share());
        form.port = 8081;  // another address: the description and the secure flag go
        QVERIFY(test::await(adapter.update(TvMediaAdapter::toConn(now), form)));
        now = *store().byId(dav.id());
        QVERIFY(!now.secure());
        QVERIFY(!now.descUrl());
        // The base path outlives a change of port as long as the kind remains WebDAV. In the test
        // above it went, where the kind changed from SMB.
        QCOMPARE(now.basePath(), std::optional<QString>("/dav"));
    }

    void addManualCleansTheForm() {
        TvMediaAdapter adapter(m_svc.get());
        Outcome<TvServerConnection> added(adapter.addManual(
            {TvServerKind::other, QString(), QStringLiteral(" 10.0.0.5 "), 8200, QStringLiteral("  "), QStringLiteral("pw"), std::nullopt}));
        QVERIFY(added.wait() && added.ok());
        const MediaConnection s = *store().byId(added.value().id);
        QCOMPARE(s.type(), MediaSourceType::dlna);  // kinds without a server type store DLNA
        QCOMPARE(s.name(), QString("10.0.0.5"));
        QVERIFY(!s.username());
        // The blank user name is dropped but the password is stored all the same. The sign-in path
        // below differs: without a user it stores nothing.
        QCOMPARE(passwordOf(s.id()), std::optional<QString>("pw"));
        Outcome<TvServerConnection> dav(adapter.addManual(
            {TvServerKind::webdav, QStringLiteral(" NAS "), QStringLiteral("nas"), 443, QStringLiteral("me"), QStringLiteral(" "), std::nullopt}));
        QVERIFY(dav.wait() && dav.ok());
        const MediaConnection d = *store().byId(dav.value().id);
        QVERIFY(d.secure());
        QCOMPARE(d.name(), QString("NAS"));
        // Here a password of one space counts as blank. Sign-in instead keeps spaces as typed, so
        // the two paths cannot share one rule for cleaning passwords.
        QVERIFY(!passwordOf(d.id()));  // a blank password stores none
        QCOMPARE(adapter.connections().size(), 2);
    }

    void signInStoresThePasswordAsTyped_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");  // "<none>": nothing stored
        // Only a truly empty password is left out when there is a user; three spaces are stored as
        // three spaces. Without a user even "pw" is not stored.
        QTest::newRow("user, empty password") << "vexo" << "" << "<none>";
        QTest::newRow("user, spaces") << "vexo" << "   " << "   ";
        QTest::newRow("user, password") << " vexo " << "pw" << "pw";
        QTest::newRow("no user") << "  " << "pw" << "<none>";
    }
    void signInStoresThePasswordAsTyped() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, stored);
        TvMediaAdapter adapter(m_svc.get());
        // A DLNA candidate comes back from the autodetector without a probe.
        Outcome<TvSignInResult> r(adapter.addDiscoveredSignIn({QString(), "10.0.0.9", TvServerKind::dlna, "gone-id"}, user,
                                                              password, std::nullopt));
        QVERIFY(r.wait());
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QVERIFY(r.value().connection && !r.value().failure);
        // The candidate was given without a name, so its host stands in for one.
        QCOMPARE(r.value().connection->name, QString("10.0.0.9"));
        const std::optional<QString> got = passwordOf(r.value().connection->id);
        QCOMPARE(got.value_or("<none>"), stored);
    }

    void aThrowingAutodetectorIsUnreachable() {
        // The second constructor argument supplies the autodetector. When it throws, the exception
        // must not reach the caller: the task finishes normally with a result whose failure is
        // unreachable, and no server is saved.
        TvMediaAdapter adapter(m_svc.get(), []() -> ServerAutodetect { throw std::runtime_error("no detector"); });
        Outcome<TvSignInResult> r(adapter.addDiscoveredSignIn({"NAS", "10.0.0.9", TvServerKind::smb, "x"}, QString("u"),
                                                              QString("p"), std::nullopt));
        QVERIFY(r.wait() && r.ok());
        QCOMPARE(r.value().failure, std::optional<TvSignInFailure>(TvSignInFailure::unreachable));
        QVERIFY(r.value().shares.isEmpty() && !r.value().connection);
        QVERIFY(store().servers().isEmpty());
    }

    void reachChangesAndTheirStateErrors() {
        TvMediaAdapter adapter(m_svc.get());
        const MediaConnection dav = upsert(saved(MediaSourceType::webdav));
        // This view is taken once, before any change, and passed to every call below. The steps
        // build on one another through the stored row, so their order matters.
        const TvServerConnection c = TvMediaAdapter::toConn(dav);
        Outcome<TvServerConnection> none(adapter.setReach(c, TvServerReach::both, std::nullopt));
        QVERIFY(none.wait());
        QCOMPARE(failureText(none), QString("no outside address"));
        Outcome<TvServerConnection> http(adapter.setReach(c, TvServerReach::both, TvOutsideLogin{"http://far.example/", "u", "p"}));
        QVERIFY(http.wait());
        QVERIFY(!http.ok());
        // The refused http address must leave the row untouched: the login is checked before
        // anything is written that a reader could see.
        QVERIFY(!store().byId(dav.id())->outside());
        Outcome<TvServerConnection> far(
            adapter.setReach(c, TvServerReach::both, TvOutsideLogin{"https://far.example/dav", " u ", "outpw"}));
        QVERIFY(far.wait() && far.ok());
        QCOMPARE(far.value().reach, TvServerReach::both);
        QCOMPARE(far.value().outsideUser, std::optional<QString>("u"));
        QCOMPARE(test::await(store().outsidePassword(*store().byId(dav.id()))).value_or(std::nullopt),
                 std::optional<QString>("outpw"));
        // No login is given and `c` still shows no outside address, yet the call succeeds, because
        // the address stored by the previous step is used. The first call failed with the same
        // missing login as nothing was stored then.
        Outcome<TvServerConnection> outOnly(adapter.setReach(c, TvServerReach::outside, std::nullopt));
        QVERIFY(outOnly.wait() && outOnly.ok());
        QCOMPARE(outOnly.value().reach, TvServerReach::outside);
        // Going back to inside alone forgets the outside address and its password, so a later
        // change to outside needs a login again.
        Outcome<TvServerConnection> home(adapter.setReach(c, TvServerReach::inside, std::nullopt));
        QVERIFY(home.wait() && home.ok());
        QVERIFY(!store().byId(dav.id())->outside());
        QVERIFY(!test::await(store().outsidePassword(*store().byId(dav.id()))).value_or(std::nullopt));
    }

    void aServerThatIsGone() {
        TvMediaAdapter adapter(m_svc.get());
        // An id that no stored server has. Questions about such a server get empty or false
        // answers, so a screen still showing it does not fail, while actions that would change
        // something throw.
        TvServerConnection gone;
        gone.id = QStringLiteral("no-such-server");
        gone.kind = TvServerKind::smb;
        const TvServerEntry file = entry("a.mkv");
        QVERIFY(test::await(adapter.list(gone, std::nullopt)).value().isEmpty());
        QVERIFY(test::await(adapter.listSubtitles(gone, std::nullopt)).value().isEmpty());
        QVERIFY(test::await(adapter.subtitlesFor(gone, std::nullopt, "a.mkv", {"tr"})).value().isEmpty());
        QVERIFY(test::await(adapter.sameDeviceAs(gone)).value().isEmpty());
        // Two optionals are nested here: the outer one tells that the task finished, the inner one
        // is the adapter's answer and must be empty.
        QVERIFY(!*test::await(adapter.resolveUrl(gone, file)));
        QVERIFY(!*test::await(adapter.readSubtitle(gone, file)));
        QCOMPARE(test::await(adapter.openSession(gone)), std::optional<bool>(false));
        QVERIFY(!adapter.canMoveInto(gone, file, QString("/x")));
        QVERIFY(!adapter.canManage(gone));
        Outcome<QString> moved(adapter.moveEntry(gone, file, std::nullopt));
        QVERIFY(moved.wait());
        QCOMPARE(failureText(moved), QString("TvFileActionException(failed)"));
        QCOMPARE(failureOfVoid(adapter.deleteEntry(gone, file)), QString("TvFileActionException(failed)"));
        // The form is empty as well, and the error is still about the missing connection.
        Outcome<TvServerConnection> updated(adapter.update(gone, {}));
        QVERIFY(updated.wait());
        QCOMPARE(failureText(updated), QString("connection gone"));
        Outcome<TvServerConnection> reach(adapter.setReach(gone, TvServerReach::inside, std::nullopt));
        QVERIFY(reach.wait());
        QCOMPARE(failureText(reach), QString("connection gone"));
    }

    void checkOutsideWithoutAHostSendsNothing_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("expected");
        QTest::newRow("a bare word") << "example" << int(TvOutsideCheck::unreachable);
        QTest::newRow("a scheme alone") << "https://" << int(TvOutsideCheck::unreachable);
        // The host contains a space and the port is above 65535, so the URL cannot be parsed.
        QTest::newRow("not parsable") << "https://exa mple.net:99999/" << int(TvOutsideCheck::unreachable);
        QTest::newRow("plain http") << "http://127.0.0.1:%1/dav" << int(TvOutsideCheck::insecure);
    }
    void checkOutsideWithoutAHostSendsNothing() {
        QFETCH(QString, address);
        QFETCH(int, expected);
        // A real listener, so that a request sent by mistake would be counted. The plain http row
        // is the one aimed at it: its "%1" is replaced by the port chosen by the system, and the
        // address must be turned down for its scheme alone.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&listener, &QTcpServer::newConnection, this, [&] { ++connections; });
        if (address.contains("%1"))
            address = address.arg(listener.serverPort());
        TvMediaAdapter adapter(m_svc.get());
        const auto got = test::await(adapter.checkOutside({address, "u", "p"}));
        QVERIFY(got);
        QCOMPARE(int(*got), expected);
        // New connections are reported through the event loop, so a late one gets time to arrive
        // before the count is compared.
        test::settle(100);
        QCOMPARE(connections, 0);
    }

    void theScanHooks_data() {
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("unset") << false << false << QStringList{"scan"};
        QTest::newRow("unset, failing scan") << false << true << QStringList{"scan"};
        QTest::newRow("set") << true << false << QStringList{"before", "scan", "after"};
        // The hook after the scan must run even when the scan throws, and the error must still
        // reach the caller. The test checks the two separately, by the order of the steps and by
        // the message.
        QTest::newRow("set, failing scan") << true << true << QStringList{"before", "scan", "after"};
    }
    void theScanHooks() {
        QFETCH(bool, hooks);
        QFETCH(bool, fails);
        QFETCH(QStringList, seen);
        QStringList got;
        // The hooks are static and hold references to this function's list. They are cleared on
        // every way out, a failed check included; otherwise a later scan would write to a list
        // that no longer exists. The guard is declared after the list and so runs before the list
        // is destroyed.
        auto guard = qScopeGuard([] {
            TvMediaAdapter::beforeScan = {};
            TvMediaAdapter::afterScan = {};
        });
        if (hooks) {
            TvMediaAdapter::beforeScan = [&got]() -> QCoro::Task<> {
                got << "before";
                co_return;
            };
            TvMediaAdapter::afterScan = [&got]() -> QCoro::Task<> {
                got << "after";
                co_return;
            };
        }
        QString error;
        // Catches the scan's error inside a coroutine and keeps its text. The lambda is a named
        // local because its captures live in the lambda object, which has to last until the
        // coroutine has finished.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await TvMediaAdapter::aroundScan([&got, fails]() -> QCoro::Task<> {
                    got << "scan";
                    if (fails)
                        throw std::runtime_error("scan broke");
                    // This makes the lambda a coroutine, so the exception above is carried by its
                    // task and appears when the task is awaited, not when the lambda is called.
                    co_return;
                });
            } catch (const std::runtime_error &e) {
                error = QString::fromUtf8(e.what());
            }
        };
        QVERIFY(test::await(run()));
        QCOMPARE(got, seen);
        QCOMPARE(error, fails ? QString("scan broke") : QString());
    }

    // The session's choice of a server of reach both: home until openSession answers outside,
    // and gone after setReach and remove.
    void theSessionChoice() {
        // Listening once and closing again yields a port on which nothing answers. The number is
        // read before close(), since a closed server no longer reports it, and it is kept so that
        // the same port can be opened again later.
        QTcpServer home;
        QVERIFY(home.listen(QHostAddress::LocalHost));
        const quint16 closed = home.serverPort();
        home.close();  // nobody answers at home now
        const MediaConnection both = upsert(saved(MediaSourceType::webdav, [&](MediaConnection::Fields &f) {
            f.host = QStringLiteral("127.0.0.1");
            f.port = closed;
            f.outside = outside(QStringLiteral("https://127.0.0.1:1/dav"));
            f.reach = MediaReach::both;
        }));
        TvMediaAdapter adapter(m_svc.get());
        const TvServerConnection c = TvMediaAdapter::toConn(both);
        // Reach both starts at home: an outside address alone does not move the endpoint before a
        // session has been opened.
        QVERIFY(!adapter.endpoint(both).isOutsideView());
        QCOMPARE(test::await(adapter.openSession(c)), std::optional<bool>(true));
        QCOMPARE(adapter.sessionChoice(both.id()), std::optional<bool>(true));
        QVERIFY(adapter.endpoint(both).isOutsideView());
        // The reach stays the same and no login is given, yet the session's choice is dropped, so
        // the endpoint is at home again until the next openSession().
        QVERIFY(test::await(adapter.setReach(c, TvServerReach::both, std::nullopt)));
        QVERIFY(!adapter.sessionChoice(both.id()));
        QVERIFY(!adapter.endpoint(*store().byId(both.id())).isOutsideView());
        // Home answers again: the session stays at home.
        QVERIFY(home.listen(QHostAddress::LocalHost, closed));
        QCOMPARE(test::await(adapter.openSession(c)), std::optional<bool>(false));
        // The choice is now stored as false, which is different from having none: openSession()
        // has decided for home. Removing the server takes this away as well.
        QCOMPARE(adapter.sessionChoice(both.id()), std::optional<bool>(false));
        QVERIFY(test::await(adapter.remove(c)));
        QVERIFY(!adapter.sessionChoice(both.id()));
        QVERIFY(!store().byId(both.id()));
    }

    void addDiscoveredWithAnOutsideAddress() {
        TvMediaAdapter adapter(m_svc.get());
        // The id is one that this adapter has not seen in any scan. The kind given here is then
        // not relied on, and the server is saved as DLNA.
        const TvDiscoveredServer found{"NAS", "10.0.0.7", TvServerKind::webdav, "not-remembered"};
        // Reach outside without a login has no address to use, so the server is added with reach
        // inside instead of being refused.
        Outcome<TvServerConnection> home(adapter.addDiscoveredWith(found, TvServerReach::outside, std::nullopt));
        QVERIFY(home.wait() && home.ok());
        QCOMPARE(home.value().kind, TvServerKind::dlna);  // no longer remembered: a DLNA server
        QCOMPARE(home.value().reach, TvServerReach::inside);
        QCOMPARE(home.value().name, QString("NAS"));
        Outcome<TvServerConnection> far(
            adapter.addDiscoveredWith(found, TvServerReach::both, TvOutsideLogin{"https://far.example/dav", " me ", "outpw"}));
        QVERIFY(far.wait() && far.ok());
        QCOMPARE(far.value().reach, TvServerReach::both);
        QCOMPARE(far.value().outsideLabel, std::optional<QString>("far.example/dav"));
        const MediaConnection s = *store().byId(far.value().id);
        QCOMPARE(test::await(store().outsidePassword(s)).value_or(std::nullopt), std::optional<QString>("outpw"));
        // Counted just before the refused call, so that the check below shows that the http
        // address left no half-added server behind, however many the earlier steps saved.
        const int before = int(store().servers().size());
        Outcome<TvServerConnection> http(
            adapter.addDiscoveredWith(found, TvServerReach::outside, TvOutsideLogin{"http://far.example/dav", "me", "pw"}));
        QVERIFY(http.wait());
        QVERIFY(!http.ok());
        QVERIFY2(http.errorText().contains("https"), qPrintable(http.errorText()));
        QCOMPARE(int(store().servers().size()), before);
    }

    void findOutsidePassesThrough() {
        // The detector is a replaceable static function. The real one is put back when the test
        // ends, also after a failed check, because the fake refers to the local `runs`.
        const auto real = MediaSourceService::detectOutside;
        auto restore = qScopeGuard([&] { MediaSourceService::detectOutside = real; });
        QList<QStringList> runs;
        MediaSourceService::detectOutside = [&runs](QStringList hosts, std::function<bool()>)
            -> QCoro::Task<QMap<QString, RemoteAccessReport>> {
            runs << hosts;
            QMap<QString, RemoteAccessReport> out;
            const QUrl u(QStringLiteral("https://home.example.net:5001/webdav/"));
            RemoteAccessReport r;
            // The candidate is taken from the same URL as the probe, so host and port agree:
            // port(443) gives 5001 here and would give 443 only if the URL named no port.
            r.candidates << RemoteCandidate{u.host(), u.port(443), {RemoteSource::ptr}};
            // Status 207 is WebDAV's Multi-Status reply. The real classifier turns it into the
            // probe, so the offer is made from a report shaped like a real one.
            r.probes << classifyDavProbe(u, 207, {});
            out.insert(QStringLiteral("192.168.1.20"), r);
            co_return out;
        };
        TvMediaAdapter adapter(m_svc.get());
        const auto offer = test::await(adapter.findOutside(QStringLiteral("192.168.1.20"), {}, false));
        QVERIFY(offer && *offer);
        QCOMPARE((*offer)->address, QString("https://home.example.net:5001/webdav/"));
        // A public name has no outside address of its own to find: nothing is asked.
        const auto none = test::await(adapter.findOutside(QStringLiteral("example.com"), {}, false));
        QVERIFY(none && !*none);
        // One recorded run for two calls: the public name was turned away before the detector was
        // reached.
        QCOMPARE(runs, QList<QStringList>{{"192.168.1.20"}});
    }

    void theStartInstallsOneBackend() {
        // Holds whether or not a backend is there already: if there is one, it must be the
        // adapter.
        QVERIFY(!tvMediaBackend() || tvMediaAdapter());
        installTvMediaAdapter();
        TvMediaBackend *first = tvMediaBackend();
        QVERIFY(first);
        // The adapter pointer is cast to the backend type so that both sides of the comparison
        // have the same type.
        QCOMPARE(static_cast<TvMediaBackend *>(tvMediaAdapter()), first);
        installTvMediaAdapter();
        QCOMPARE(tvMediaBackend(), first);
        // A second backend is refused and the first stays. Had it been accepted, the process-wide
        // backend would point at this test's service, which cleanup() destroys.
        QVERIFY(!installTvMediaBackend(std::make_unique<TvMediaAdapter>(m_svc.get())));
        QCOMPARE(tvMediaBackend(), first);
    }
};

// The tests need an event loop for their tasks, sockets and timers, but no window, so a core
// application without a GUI is enough.
QTEST_GUILESS_MAIN(TestTvMediaBackend)
#include "tst_tv_media_backend.moc"
