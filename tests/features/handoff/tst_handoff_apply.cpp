// Applying a handoff to the real stores over a private keyring, at a frozen clock.
#include "core/clock.h"
#include "core/redact.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/handoff/handoff_apply.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "support/server_harness.h"
#include "plugins/secure_storage_plugin.h"
#include "support/adult_lock_fakes.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

constexpr qint64 kNowMs = 1767225600000;

Json parse(const std::string &text) { return Json::parse(text); }

HandoffAccount xtream(const QString &url, const QString &user, const QString &password, const QString &name = QString()) {
    return HandoffAccount{ProfileKind::xtream, name, url, user, password, std::nullopt, std::nullopt};
}

HandoffAccount m3u(const QString &url, const QString &name = QString(), std::optional<QString> epg = std::nullopt,
                   std::optional<QString> ua = std::nullopt) {
    return HandoffAccount{ProfileKind::m3u, name, url, QString(), QString(), epg, ua};
}

HandoffMedia server(const std::string &conn, std::optional<QString> password = std::nullopt, std::optional<QString> outside = std::nullopt) {
    return HandoffMedia{parse(conn), password, outside};
}

// One receiving device: its stores on a keyring service of its own.
struct Device {
    explicit Device(const QString &service)
        : plugin(service),
          secure(&messenger),
          profiles(secure),
          settings(dir.file(QStringLiteral("settings.json")), secure),
          pins(secure),
          lock(&pins, &lockSettings),
          media(secure) {
        plugin.serve(&messenger);
        test::await(profiles.load());
        test::await(settings.load());
        test::await(lock.load());
        test::await(media.load());
    }
    HandoffApplyContext context() {
        HandoffApplyContext c;
        c.profiles = &profiles;
        c.settings = &settings;
        c.adult = &lock;
        c.media = &media;
        c.activeProfile = [this] { return active; };
        c.openProfile = [this](Profile p) -> QCoro::Task<> {
            opened.append(p);
            if (failOpening)
                throw std::runtime_error("the source did not open");
            active = p;
            co_return;
        };
        c.rebuildFromCache = [this] { ++rebuilds; };
        c.forcedCheckIn = [this] { ++checkIns; };
        return c;
    }
    // Whether it finished, and without a failure.
    std::optional<bool> apply(const HandoffPayload &payload, bool open = true) {
        auto run = [](HandoffPayload p, HandoffApplyContext c, bool o) -> QCoro::Task<bool> {
            try {
                co_await applyHandoff(std::move(p), std::move(c), o);
                co_return true;
            } catch (...) {
                co_return false;
            }
        };
        return test::await(run(payload, context(), open));
    }
    QString raw(const char *key) {
        const auto r = test::await(secure.read(QString::fromLatin1(key)));
        return r && r->ok() ? r->value.value_or(QStringLiteral("<none>")) : QStringLiteral("<error>");
    }

    test::DataDir dir;
    abi::Messenger messenger;
    host::SecureStoragePlugin plugin;
    SecureStore secure;
    ProfileStore profiles;
    SettingsStore settings;
    test::MemoryLockSettings lockSettings;
    SecurePinRecordStore pins;
    AdultLock lock;
    MediaSourceStore media;
    std::optional<Profile> active;
    QList<Profile> opened;
    bool failOpening = false;
    int rebuilds = 0;
    int checkIns = 0;
};

HandoffPayload payloadOf(QList<HandoffAccount> accounts, std::optional<int> active = std::nullopt) {
    HandoffPayload p;
    p.sid = QStringLiteral("AbCdEfGhIjKlMn_-");
    p.exp = kNowMs / 1000 + 600;
    p.accounts = std::move(accounts);
    p.active = active;
    return p;
}

}  // namespace

class TestHandoffApply : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    int m_devices = 0;
    std::unique_ptr<ManualClockScope> m_clock;

    std::unique_ptr<Device> device() {
        return std::make_unique<Device>(QStringLiteral("vexo-test-apply-%1").arg(++m_devices));
    }

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_keyring.useInThisProcess();
    }
    void init() { m_clock = std::make_unique<ManualClockScope>(kNowMs); }
    void cleanup() { m_clock.reset(); }

    void accountKeys() {
        QCOMPARE(handoffAccountKey(ProfileKind::m3u, QStringLiteral(" HTTP://Host/List.m3u "), QStringLiteral("x")),
                 QStringLiteral("m3u|http://Host/List.m3u"));
        QCOMPARE(handoffAccountKey(ProfileKind::m3u, QStringLiteral("host/l.m3u"), QString()), QStringLiteral("m3u|http://host/l.m3u"));
        QCOMPARE(handoffAccountKey(ProfileKind::xtream, QStringLiteral("HTTP://TV.Example:80/player_api.php?x=1"), QStringLiteral(" ali ")),
                 QStringLiteral("xtream|tv.example|ali"));
        QCOMPARE(handoffAccountKey(ProfileKind::xtream, QStringLiteral("tv.example:8080/"), QStringLiteral("ali")),
                 QStringLiteral("xtream|tv.example:8080|ali"));
    }

    void theSameAccountTwice() {
        auto d = device();
        const auto p = payloadOf({xtream("http://tv:8080", "ali", "old", "First"), xtream("http://TV:8080/", "ali", "new", "Second")}, 0);
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QCOMPARE(d->profiles.profiles().size(), 1);
        const Profile saved = d->profiles.profiles().first();
        QCOMPARE(saved.id(), QStringLiteral("p%1").arg(kNowMs));
        QCOMPARE(saved.password(), QStringLiteral("new"));
        QCOMPARE(saved.name(), QStringLiteral("Second"));
        // Both entries stand for that one profile: the active one is it.
        QCOMPARE(d->opened.size(), 1);
        QCOMPARE(d->opened.first().id(), saved.id());
        QCOMPARE(d->checkIns, 1);
    }

    void anIdenticalAccountIsNotWrittenButCounts() {
        auto d = device();
        const Profile mine(QStringLiteral("p1"), QStringLiteral("Home"), QStringLiteral("http://tv:8080"), QStringLiteral("ali"),
                           QStringLiteral("pw"), ProfileKind::xtream);
        QVERIFY(test::await(d->profiles.upsert(mine)));
        QSignalSpy writes(&d->profiles, &ProfileStore::changed);
        QCOMPARE(d->apply(payloadOf({m3u("http://other/l.m3u", "Other"), xtream("http://tv:8080", "ali", "pw", "Home")}, 1)),
                 std::optional<bool>(true));
        QCOMPARE(writes.count(), 1);  // only the new account
        QCOMPARE(d->profiles.profiles().size(), 2);
        QCOMPARE(d->opened.first().id(), QStringLiteral("p1"));
        writes.clear();
        d->opened.clear();
        QCOMPARE(d->apply(payloadOf({xtream("http://tv:8080", "ali", "pw", "Home")}, 0)), std::optional<bool>(true));
        QCOMPARE(writes.count(), 0);
        QCOMPARE(d->opened.first().id(), QStringLiteral("p1"));
    }

    void aRenamedXtreamAccountReplacesTheSavedOne() {
        auto d = device();
        QVERIFY(test::await(d->profiles.upsert(Profile(QStringLiteral("p1"), QStringLiteral("Old"), QStringLiteral("http://tv:8080"),
                                                         QStringLiteral("ali"), QStringLiteral("pw"), ProfileKind::xtream,
                                                         QStringLiteral("http://guide"), QStringLiteral("UA/1")))));
        QCOMPARE(d->apply(payloadOf({xtream("http://tv:8080", "ali", "pw2", "New")})), std::optional<bool>(true));
        QCOMPARE(d->profiles.profiles().size(), 1);
        const Profile p = d->profiles.profiles().first();
        QCOMPARE(p.id(), QStringLiteral("p1"));
        QCOMPARE(p.name(), QStringLiteral("New"));
        QCOMPARE(p.password(), QStringLiteral("pw2"));
        QCOMPARE(p.epg(), std::optional<QString>());
        QCOMPARE(p.ua(), std::optional<QString>());
    }

    void anM3uAccountKeepsItsGuideAndAgent() {
        auto d = device();
        QVERIFY(test::await(d->profiles.upsert(Profile(QStringLiteral("p1"), QStringLiteral("List"), QStringLiteral("http://m/l.m3u"),
                                                         QString(), QString(), ProfileKind::m3u, QStringLiteral("http://guide"),
                                                         QStringLiteral("UA/1")))));
        QCOMPARE(d->apply(payloadOf({m3u("HTTP://m/l.m3u")})), std::optional<bool>(true));
        const Profile p = d->profiles.profiles().first();
        QCOMPARE(d->profiles.profiles().size(), 1);
        QCOMPARE(p.name(), QStringLiteral("List"));  // no name given: the match's
        QCOMPARE(p.url(), QStringLiteral("HTTP://m/l.m3u"));
        QCOMPARE(p.epg(), std::optional<QString>(QStringLiteral("http://guide")));
        QCOMPARE(p.ua(), std::optional<QString>(QStringLiteral("UA/1")));
        QCOMPARE(d->apply(payloadOf({m3u("http://m/l.m3u", "", QStringLiteral("http://g2"))})), std::optional<bool>(true));
        QCOMPARE(d->profiles.profiles().first().epg(), std::optional<QString>(QStringLiteral("http://g2")));
        QCOMPARE(d->profiles.profiles().first().ua(), std::optional<QString>(QStringLiteral("UA/1")));
    }

    void twoNewIdsAtOneInstant() {
        auto d = device();
        const QString taken = QStringLiteral("p%1").arg(kNowMs);
        QVERIFY(test::await(d->profiles.upsert(Profile(taken, "X", "http://x/l.m3u", "", "", ProfileKind::m3u))));
        QCOMPARE(d->apply(payloadOf({m3u("http://a/l.m3u"), m3u("http://b/l.m3u")})), std::optional<bool>(true));
        QStringList ids;
        for (const Profile &p : d->profiles.profiles())
            ids << p.id();
        QCOMPARE(ids, (QStringList{taken, QStringLiteral("p%1").arg(kNowMs + 1), QStringLiteral("p%1").arg(kNowMs + 2)}));
        // A name from the host when none came.
        QCOMPARE(d->profiles.profiles()[1].name(), QStringLiteral("a"));
    }

    void aUrlThatIsNoAddressIsNamedByItsRedactedForm() {
        auto d = device();
        const QString url = QStringLiteral("http://alice:s3cret@bad host/get.php?username=alice&password=s3cret");
        QCOMPARE(d->apply(payloadOf({m3u(url)})), std::optional<bool>(true));
        const QString name = d->profiles.profiles().first().name();
        QCOMPARE(name, redactUrls(url));
        QVERIFY2(!name.contains(QStringLiteral("s3cret")), qPrintable(name));
        QCOMPARE(d->profiles.profiles().first().url(), url);
    }

    void thePinRecord() {
        auto d = device();
        QVERIFY(test::await(d->lock.setPin(QStringLiteral("2468"))));
        const auto before = d->lock.pinRecord();
        HandoffPayload p = payloadOf({});
        p.adult = HandoffAdult{parse(R"({"salt":"00112233445566778899aabbccddeeff","hash":"abababababababababababababababababababababababababababababababab","rounds":10000})"), false};
        d->settings.setHideAdultWatched(true);
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QCOMPARE(d->lock.pinRecord(), before);  // an existing PIN wins
        QVERIFY(d->settings.hideAdultWatched());  // false never turns it off
        // Without a PIN the record is taken; hideWatched true turns the setting on.
        auto e = device();
        QVERIFY(test::await(e->pins.remove(QString::fromLatin1(AdultLock::kRecordKey))));
        QVERIFY(test::await(e->lock.load()));
        e->settings.setHideAdultWatched(false);
        p.adult = HandoffAdult{parse(R"({"salt":"00112233445566778899aabbccddeeff","hash":"abababababababababababababababababababababababababababababababab","rounds":12000})"), true};
        QCOMPARE(e->apply(p), std::optional<bool>(true));
        QVERIFY(e->lock.hasPin());
        QCOMPARE(e->lock.pinRecord()->value(QStringLiteral("rounds")).toInt(), 12000);
        QVERIFY(e->settings.hideAdultWatched());
        // A record that is no record is ignored without failing the apply.
        auto f = device();
        QVERIFY(test::await(f->pins.remove(QString::fromLatin1(AdultLock::kRecordKey))));
        QVERIFY(test::await(f->lock.load()));
        p.adult = HandoffAdult{parse(R"({"salt":"","hash":"","rounds":-5})"), true};
        QCOMPARE(f->apply(p), std::optional<bool>(true));
        QVERIFY(!f->lock.hasPin());
        QVERIFY(test::await(d->lock.removePin()));
        QVERIFY(test::await(e->lock.removePin()));
    }

    void whatOpens_data() {
        QTest::addColumn<std::optional<int>>("activeIndex");
        QTest::addColumn<bool>("appHasActive");
        QTest::addColumn<QString>("opened");
        QTest::newRow("the sender's active") << std::optional<int>(1) << true << QStringLiteral("B");
        QTest::newRow("outside the list, none active") << std::optional<int>(5) << false << QStringLiteral("A");
        QTest::newRow("outside the list, one active") << std::optional<int>(5) << true << QString();
        QTest::newRow("none, none active") << std::optional<int>() << false << QStringLiteral("A");
        QTest::newRow("negative, one active") << std::optional<int>(-1) << true << QString();
    }
    void whatOpens() {
        QFETCH(std::optional<int>, activeIndex);
        QFETCH(bool, appHasActive);
        QFETCH(QString, opened);
        auto d = device();
        if (appHasActive)
            d->active = Profile(QStringLiteral("p0"), QStringLiteral("Mine"), QStringLiteral("http://mine/l.m3u"), QString(), QString(),
                                ProfileKind::m3u);
        QCOMPARE(d->apply(payloadOf({m3u("http://a/l.m3u", "A"), m3u("http://b/l.m3u", "B")}, activeIndex)), std::optional<bool>(true));
        QCOMPARE(d->opened.isEmpty() ? QString() : d->opened.first().name(), opened);
        QCOMPARE(d->opened.size(), opened.isEmpty() ? 0 : 1);
        // Without opening, nothing opens.
        d->opened.clear();
        QCOMPARE(d->apply(payloadOf({m3u("http://a/l.m3u", "A")}, 0), false), std::optional<bool>(true));
        QVERIFY(d->opened.isEmpty());
    }

    void settingsAndTheCatalog() {
        auto d = device();
        d->active = Profile(QStringLiteral("p0"), QStringLiteral("Mine"), QStringLiteral("http://mine/l.m3u"), QString(), QString(),
                            ProfileKind::m3u);
        d->settings.setMergeChannels(true);
        HandoffPayload p = payloadOf({});
        p.settings = parse(R"({"mergeChannels":false,"theme":"light","omdbKey":"Key9","lastProfile":"px","backdrop":"image"})");
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QCOMPARE(d->rebuilds, 1);
        QVERIFY(!d->settings.mergeChannels());
        QCOMPARE(d->settings.themeVariant(), AppThemeVariant::light);
        QCOMPARE(d->settings.omdbKey(), QStringLiteral("Key9"));
        QVERIFY(!d->settings.lastProfileId());  // not a portable setting
        test::await(d->settings.flush());
        QFile file(d->settings.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(!written.contains("Key9"));  // the OMDb key lives in the secure store
        // The same value again rebuilds nothing; neither does a change that opens a profile.
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QCOMPARE(d->rebuilds, 1);
        p.settings = parse(R"({"mergeChannels":true})");
        p.accounts = {m3u("http://a/l.m3u")};
        p.active = 0;
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QCOMPARE(d->rebuilds, 1);
        QCOMPARE(d->opened.size(), 1);
    }

    void servers() {
        auto d = device();
        const MediaConnection nas({.id = "srvNas", .name = "NAS", .type = MediaSourceType::smb, .host = "NAS.lan", .port = 445, .share = "films",
                                   .username = "ali"});
        const MediaConnection dlna({.id = "srvTv", .name = "TV", .type = MediaSourceType::dlna, .host = "10.0.0.3", .port = 8200,
                                    .udn = "uuid:1234"});
        const MediaConnection dav({.id = "srvDav", .name = "Dav", .type = MediaSourceType::webdav, .host = "dav.lan", .port = 80});
        QVERIFY(test::await(d->media.upsert(nas, QStringLiteral("old-pass"))));
        QVERIFY(test::await(d->media.upsert(dlna)));
        QVERIFY(test::await(d->media.upsert(dav, QStringLiteral("dav-pass"))));
        const QString nasRef = d->media.byId("srvNas")->secretRef();
        QVERIFY(!nasRef.isEmpty());
        HandoffPayload p = payloadOf({});
        p.media = QList<HandoffMedia>{
            // Matches the NAS by host in another case: its id and secret reference stay.
            server(R"({"id":"x1","name":"NAS 2","type":"smb","host":"nas.LAN","port":445,"share":"films","username":"ali","secretRef":"adult_pin_v1"})",
                   QStringLiteral("new-pass")),
            // DLNA by UDN though the host moved.
            server(R"({"id":"x2","name":"TV","type":"dlna","host":"10.0.0.99","port":8200,"udn":"uuid:1234"})"),
            server(R"({"id":"x3","name":"Blank","type":"ftp","host":"   ","port":21})", QStringLiteral("p")),
            server(R"({"id":"x4","name":"Plain out","type":"webdav","host":"w.lan","port":80,"outside":{"url":"http:\/\/w.example\/"},"reach":"both"})"),
            // New servers: an id that would reach another server's outside password, one a
            // saved server has, a good one.
            server(R"({"id":"srvDav_out","name":"Sneaky","type":"ftp","host":"f1.lan","port":21})", QStringLiteral("f1")),
            server(R"({"id":"srvDav","name":"Taken","type":"ftp","host":"f2.lan","port":21})", QStringLiteral("f2")),
            server(R"({"id":"srvGood1","name":"Good","type":"webdav","host":"g.lan","port":80,"outside":{"url":"https:\/\/g.example\/","username":"o","secretRef":"profiles_v1"},"reach":"outside"})",
                   QStringLiteral("in"), QStringLiteral("out")),
            server(R"({"id":"bad","type":"smb","host":"h","port":"445"})"),
        };
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        const QList<MediaConnection> all = d->media.servers();
        QCOMPARE(all.size(), 6);
        const auto n = d->media.byId("srvNas");
        QVERIFY(n);
        QCOMPARE(n->name(), QStringLiteral("NAS 2"));
        QCOMPARE(n->host(), QStringLiteral("nas.LAN"));
        QCOMPARE(n->secretRef(), nasRef);
        QCOMPARE(test::await(d->media.password(*n)).value(), std::optional<QString>(QStringLiteral("new-pass")));
        QCOMPARE(d->media.byId("srvTv")->host(), QStringLiteral("10.0.0.99"));
        QCOMPARE(test::await(d->media.password(*d->media.byId("srvDav"))).value(), std::optional<QString>(QStringLiteral("dav-pass")));
        QStringList names;
        for (const MediaConnection &c : all)
            names << c.name();
        QVERIFY(!names.contains(QStringLiteral("Blank")));
        QVERIFY(!names.contains(QStringLiteral("Plain out")));
        for (const MediaConnection &c : all) {
            if (c.name() == QLatin1String("Sneaky") || c.name() == QLatin1String("Taken")) {
                QVERIFY2(c.id().startsWith(QLatin1String("srv")) && c.id() != QLatin1String("srvDav_out") && c.id() != QLatin1String("srvDav"),
                         qPrintable(c.id()));
                QVERIFY(c.id().contains(QLatin1Char('h')));
            }
            QVERIFY(c.secretRef() != QLatin1String("adult_pin_v1"));
            if (c.outside())
                QVERIFY(c.outside()->secretRef() != QLatin1String("profiles_v1"));
        }
        const auto good = d->media.byId("srvGood1");
        QVERIFY(good && good->outside());
        QCOMPARE(good->reach(), MediaReach::outside);
        QCOMPARE(test::await(d->media.outsidePassword(*good)).value(), std::optional<QString>(QStringLiteral("out")));
        QCOMPARE(test::await(d->media.password(*good)).value(), std::optional<QString>(QStringLiteral("in")));
        // The stores the incoming references named are untouched.
        QCOMPARE(d->raw("adult_pin_v1"), QStringLiteral("<none>"));
        QVERIFY(!d->raw("servers_v1").contains(QStringLiteral("adult_pin_v1")));
    }

    void sameServerRules() {
        auto conn = [](const std::string &j) { return *MediaConnection::fromJson(parse(j)); };
        using handoff_apply::sameServer;
        QVERIFY(sameServer(conn(R"({"type":"smb","host":"A","port":445})"), conn(R"({"type":"smb","host":"a","port":445,"share":""})")));
        QVERIFY(!sameServer(conn(R"({"type":"smb","host":"a","port":445})"), conn(R"({"type":"ftp","host":"a","port":445})")));
        QVERIFY(!sameServer(conn(R"({"type":"smb","host":"a","port":445})"), conn(R"({"type":"smb","host":"a","port":446})")));
        QVERIFY(!sameServer(conn(R"({"type":"smb","host":"a","username":"x"})"), conn(R"({"type":"smb","host":"a","username":"X"})")));
        QVERIFY(sameServer(conn(R"({"type":"dlna","host":"a","udn":"u1"})"), conn(R"({"type":"dlna","host":"b","udn":"u1"})")));
        QVERIFY(!sameServer(conn(R"({"type":"dlna","host":"a","udn":""})"), conn(R"({"type":"dlna","host":"b","udn":""})")));
        QVERIFY(sameServer(conn(R"({"type":"dlna","host":"a","udn":""})"), conn(R"({"type":"dlna","host":"a","udn":"u2"})")));
    }

    // A failure after the profiles were written fails the apply; the same payload again leaves
    // one profile per account and one server per server.
    void applyingAgainConverges() {
        auto d = device();
        HandoffPayload p = payloadOf({xtream("http://tv:8080", "ali", "pw", "Home"), m3u("http://m/l.m3u", "List", QStringLiteral("http://g"))}, 1);
        p.media = QList<HandoffMedia>{server(R"({"id":"srvA","name":"NAS","type":"smb","host":"nas","port":445})", QStringLiteral("pw")),
                                      server(R"({"id":"","name":"FTP","type":"ftp","host":"f","port":21})", QStringLiteral("fp"))};
        p.settings = parse(R"({"theme":"dark"})");
        d->failOpening = true;
        QCOMPARE(d->apply(p), std::optional<bool>(false));
        QCOMPARE(d->profiles.profiles().size(), 2);  // written before the failure
        d->failOpening = false;
        m_clock->clock.advance(5000);
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        const QString profiles = d->raw("profiles_v1");
        const QString servers = d->raw("servers_v1");
        m_clock->clock.advance(5000);
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QCOMPARE(d->raw("profiles_v1"), profiles);
        QCOMPARE(d->raw("servers_v1"), servers);
        QCOMPARE(Json::parse(profiles.toStdString()).size(), size_t(2));
        QCOMPARE(Json::parse(servers.toStdString()).size(), size_t(2));
    }

    // A handed-off WebDAV server with its password lists its root on the receiving side.
    void aHandedOffWebdavServerLists() {
        m_clock.reset();  // real time for the server and the client
        test::WebdavServer dav({.user = "vexo", .password = "dav-pw"});
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QDir(dav.root()).mkpath(QStringLiteral("Films"));
        QFile film(dav.root() + QStringLiteral("/Films/Arrival.mkv"));
        QVERIFY(film.open(QIODevice::WriteOnly));
        film.write("x");
        film.close();
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), dav.root()});
        auto d = device();
        HandoffPayload p = payloadOf({});
        Json conn = Json::object();
        conn["id"] = "srvHome";
        conn["name"] = "Home NAS";
        conn["type"] = "webdav";
        conn["host"] = "127.0.0.1";
        conn["port"] = dav.port();
        conn["username"] = "vexo";
        p.media = QList<HandoffMedia>{HandoffMedia{conn, QStringLiteral("dav-pw"), std::nullopt}};
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        const auto saved = d->media.byId(QStringLiteral("srvHome"));
        QVERIFY(saved);
        const auto password = test::await(d->media.password(*saved));
        QVERIFY(password && *password);
        auto listing = test::await(MediaSourceService::instance()->browse(*saved, std::nullopt, **password));
        QVERIFY(listing);
        QStringList names;
        for (const MediaEntry &e : *listing)
            names << e.name;
        QVERIFY2(names.contains(QStringLiteral("Films")), qPrintable(names.join(',')));
        // Without the password the server refuses: the password came with the handoff.
        bool refused = false;
        auto without = [&]() -> QCoro::Task<> {
            try {
                co_await MediaSourceService::instance()->browse(*saved, std::nullopt, QString());
            } catch (...) {
                refused = true;
            }
        };
        QVERIFY(test::await(without()));
        QVERIFY(refused);
    }

    void noSecretReachesTheDisk() {
        auto d = device();
        HandoffPayload p = payloadOf({xtream("http://tv:8080", "ali", "Xtr3am-Pass", "Home"),
                                      m3u("http://m/get.php?username=bob&password=L1nk-Secret", "List")},
                                     0);
        p.adult = HandoffAdult{parse(R"({"salt":"5a175a175a175a17","hash":"feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface","rounds":10000})"), true};
        p.media = QList<HandoffMedia>{server(R"({"id":"srvA","name":"NAS","type":"smb","host":"nas","port":445})", QStringLiteral("Serv3r-Pass"))};
        p.settings = parse(R"({"theme":"dark","omdbKey":"Omdb5ecret"})");
        QVERIFY(test::await(d->pins.remove(QString::fromLatin1(AdultLock::kRecordKey))));
        QVERIFY(test::await(d->lock.load()));
        QCOMPARE(d->apply(p), std::optional<bool>(true));
        QVERIFY(d->lock.hasPin());
        test::await(d->settings.flush());
        int files = 0;
        QDirIterator it(d->dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            ++files;
            for (const char *secret : {"Xtr3am-Pass", "L1nk-Secret", "feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface", "Serv3r-Pass", "Omdb5ecret"})
                QVERIFY2(!bytes.contains(secret), qPrintable(f.fileName() + " holds " + secret));
        }
        QVERIFY(files >= 1);  // settings.json at least
        QVERIFY(test::await(d->lock.removePin()));
    }
};

QTEST_GUILESS_MAIN(TestHandoffApply)
#include "tst_handoff_apply.moc"
