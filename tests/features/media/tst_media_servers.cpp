// Saved media servers: the JSON form of one server, and the list and its passwords in the real
// secure store (a keyring of this test's own service name).
#include "features/media/media_source_store.h"
#include "features/media/media_source_service.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// The outcome of a store call: the exception's code, or "" when it succeeded.
template <typename T>
QString codeOf(QCoro::Task<T> &&task, std::optional<T> *value = nullptr) {
    // The task is passed in as a parameter rather than captured, so it lives in the coroutine's
    // own frame for as long as the coroutine runs. A capture would belong to the lambda object
    // instead.
    auto wrapped = [](QCoro::Task<T> t, std::optional<T> *out) -> QCoro::Task<QString> {
        try {
            T v = co_await std::move(t);
            // Written on success alone: when the call throws, the caller's optional keeps what it
            // held before, so a test that reuses one variable must check the code first.
            if (out)
                *out = std::move(v);
            co_return QString();
        } catch (const MediaStoreException &e) {
            // Other exception types are not turned into a code here; they leave this coroutine as
            // exceptions.
            co_return e.code();
        }
    };
    // An empty result from await becomes "unfinished", which differs from "", so a call that did
    // not complete cannot pass for a successful one.
    return test::await(wrapped(std::move(task), value)).value_or(QStringLiteral("unfinished"));
}

// A separate overload because a task without a value has nothing to store in T v; the meaning of
// the returned text is the same as above.
QString codeOf(QCoro::Task<> &&task) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QString();
        } catch (const MediaStoreException &e) {
            co_return e.code();
        }
    };
    return test::await(wrapped(std::move(task))).value_or(QStringLiteral("unfinished"));
}


// Comparing dumped text also checks key order. This relies on Json keeping the order in which keys
// were parsed or added, since the expected texts run id, name, type and are not alphabetical.
QString dump(const Json &j) { return QString::fromStdString(j.dump()); }

// JSON texts are written with single quotes here for reading ease.
QString q(const char *text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }

// A password read from the store, "<none>" when there is none.
QString secret(QCoro::Task<std::optional<QString>> &&task) {
    // Two optionals are nested: the outer one is empty when the wait gave no result, the inner one
    // when the store has no password. They get different texts so a test can tell the two apart.
    const std::optional<std::optional<QString>> r = test::await(std::move(task));
    return r ? r->value_or(QStringLiteral("<none>")) : QStringLiteral("<unfinished>");
}

// Names no secretRef, so a stored server gets one only when upsert is also given a password.
// Passing this value again for an existing id therefore replaces the entry with one that has no
// reference.
MediaConnection smb(const QString &id, const QString &name = QStringLiteral("NAS")) {
    return MediaConnection({.id = id, .name = name, .type = MediaSourceType::smb, .host = "nas.local", .port = 445,
                            .basePath = "Movies", .share = "media", .username = "vexo", .domain = "WORKGROUP"});
}

// The fixture with both addresses. Its outside URL is https, which upsert demands, and neither
// address names a secret key until a password is saved with it.
MediaConnection davWithOutside(const QString &id) {
    return MediaConnection({.id = id, .name = "Home DAV", .type = MediaSourceType::webdav, .host = "192.168.1.5",
                            .port = 8080, .basePath = "/dav", .username = "me",
                            .outside = RemoteEndpoint("https://home.example.com:8443/dav", QString("far"), QString()),
                            .reach = MediaReach::both});
}

// Ids in list order, so comparing the result checks the position of servers as well as which ones
// are present.
QStringList idsOf(const MediaSourceStore &s) {
    QStringList out;
    for (const MediaConnection &c : s.servers())
        out << c.id();
    return out;
}

}  // namespace

// The slots share one messenger, one plugin and one SecureStore, while each store test builds its
// own MediaSourceStore on top. What one test leaves in the keyring would be seen by the next, so
// init clears the keys between them.
class TestMediaServers : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    // The process id in the service name keeps two runs at the same time from sharing keyring
    // entries.
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-media-servers-%1").arg(QCoreApplication::applicationPid())};
    // Talks to the plugin through the messenger, so its calls have no one to answer them until
    // initTestCase has run serve. It keeps the messenger's address, hence the messenger is
    // declared first.
    SecureStore m_secure{&m_messenger};

    // The stored text, "<none>" without an entry.
    QString raw(const QString &key = QString::fromLatin1(MediaSourceStore::kKey)) {
        // r is empty when the wait gave no result, and ok() is false when the read failed. Both
        // become "<error>", so a failed read is not mistaken for a missing entry.
        auto r = test::await(m_secure.read(key));
        if (!r || !r->ok())
            return QStringLiteral("<error>");
        return r->value.value_or(QStringLiteral("<none>"));
    }
    void putRaw(const QString &key, const QString &text) {
        auto w = test::await(m_secure.write(key, text));
        // The write reports its error as the value, so an unset inner value means success. QVERIFY
        // returns from this helper alone: the calling test runs on, though it is already marked as
        // failed.
        QVERIFY(w && !*w);
    }
    // The outcome is dropped on purpose of use: init wipes many keys that were not written, and
    // those must not fail a test.
    void wipe(const QString &key) { test::await(m_secure.remove(key)); }

private Q_SLOTS:
    // Must come before any read or write. Qt Test runs initTestCase once, ahead of the first init,
    // which already removes keys.
    void initTestCase() { m_plugin.serve(&m_messenger); }
    // Qt Test calls this before each test function and each data row. It clears the list and the
    // inside and outside passwords of the ids listed here; a new test that saves a password under
    // another id must add that id.
    void init() {
        wipe(MediaSourceStore::kKey);
        for (const char *id : {"a", "b", "c", "n"}) {
            wipe(QStringLiteral("server_secret_%1").arg(id));
            wipe(QStringLiteral("server_secret_%1_out").arg(id));
        }
    }
    // Clears once more after the last test, so its servers and passwords do not stay behind in the
    // real keyring.
    void cleanupTestCase() { init(); }

    // ---- the JSON form

    void readingAnElement_data() {
        // Each row pairs a stored element with the text expected when it is read and written
        // again. The two differ where reading fills in a default or drops a value.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");  // empty: the element does not read
        // The input has its keys in reverse, so the expected order can come only from toJson and
        // not from the text that was read.
        QTest::newRow("full smb, keys in order")
            << q("{'udn':'x','secretRef':'server_secret_a','domain':'W','username':'u','share':'s','basePath':'/b','port':445,'host':'h','type':'smb','name':'N','id':'a'}")
            << q("{'id':'a','name':'N','type':'smb','host':'h','port':445,'basePath':'/b','share':'s','username':'u','domain':'W','secretRef':'server_secret_a','udn':'x'}");
        QTest::newRow("empty basePath is kept, absent one not written")
            << q("{'id':'a','name':'','type':'webdav','host':'h','port':80,'basePath':''}")
            << q("{'id':'a','name':'','type':'webdav','host':'h','port':80,'basePath':''}");
        // Port 445 comes from the smb kind; the other rows show 80 for webdav, 21 for ftp and 8200
        // for dlna. A missing name or host is written as empty text.
        QTest::newRow("missing port takes the kind's port") << q("{'id':'a','type':'smb','host':'h'}")
                                                            << q("{'id':'a','name':'','type':'smb','host':'h','port':445}");
        QTest::newRow("unknown kind reads as dlna with its port") << q("{'id':'a','type':'nfs'}")
                                                                  << q("{'id':'a','name':'','type':'dlna','host':'','port':8200}");
        // A null counts as absent here and takes the default, unlike a value of the wrong type,
        // which makes the whole element fail in the last rows.
        QTest::newRow("null port and name") << q("{'id':'a','type':'ftp','port':null,'name':null}")
                                            << q("{'id':'a','name':'','type':'ftp','host':'','port':21}");
        QTest::newRow("a real port is truncated") << q("{'id':'a','type':'ftp','port':2121.9}")
                                                  << q("{'id':'a','name':'','type':'ftp','host':'','port':2121}");
        // The id is converted to text instead of being required, so a missing one becomes the four
        // letters null and the server still loads.
        QTest::newRow("missing id reads as null text") << q("{'type':'ftp'}")
                                                       << q("{'id':'null','name':'','type':'ftp','host':'','port':21}");
        QTest::newRow("numeric id reads as its text") << q("{'id':17,'type':'ftp'}")
                                                      << q("{'id':'17','name':'','type':'ftp','host':'','port':21}");
        QTest::newRow("secure only as JSON true") << q("{'id':'a','type':'webdav','secure':'true'}")
                                                  << q("{'id':'a','name':'','type':'webdav','host':'','port':80}");
        QTest::newRow("secure true is written") << q("{'id':'a','type':'webdav','secure':true}")
                                                << q("{'id':'a','name':'','type':'webdav','host':'','port':80,'secure':true}");
        QTest::newRow("empty secretRef is not written") << q("{'id':'a','type':'ftp','secretRef':''}")
                                                        << q("{'id':'a','name':'','type':'ftp','host':'','port':21}");
        QTest::newRow("reach without outside reads inside")
            << q("{'id':'a','type':'webdav','reach':'both'}") << q("{'id':'a','name':'','type':'webdav','host':'','port':80}");
        // Dropping the outside address also resets reach: 'outside' was asked for, but without an
        // address it falls back to inside, which is not written.
        QTest::newRow("plain http outside reads as none")
            << q("{'id':'a','type':'webdav','outside':{'url':'http://far.example.com/'},'reach':'outside'}")
            << q("{'id':'a','name':'','type':'webdav','host':'','port':80}");
        QTest::newRow("outside without host reads as none")
            << q("{'id':'a','type':'webdav','outside':{'url':'https:///x'},'reach':'both'}")
            << q("{'id':'a','name':'','type':'webdav','host':'','port':80}");
        // The nested outside object has a fixed key order too: url, username, secretRef, whatever
        // order it was read in.
        QTest::newRow("https outside with reach both")
            << q("{'id':'a','type':'webdav','reach':'both','outside':{'secretRef':'server_secret_a_out','username':'u','url':'https://far.example.com/d'}}")
            << q("{'id':'a','name':'','type':'webdav','host':'','port':80,'outside':{'url':'https://far.example.com/d','username':'u','secretRef':'server_secret_a_out'},'reach':'both'}");
        QTest::newRow("reach inside is not written")
            << q("{'id':'a','type':'webdav','reach':'inside','outside':{'url':'https://far.example.com'}}")
            << q("{'id':'a','name':'','type':'webdav','host':'','port':80,'outside':{'url':'https://far.example.com'}}");
        QTest::newRow("unknown reach reads inside")
            << q("{'id':'a','type':'webdav','reach':'far','outside':{'url':'https://far.example.com'}}")
            << q("{'id':'a','name':'','type':'webdav','host':'','port':80,'outside':{'url':'https://far.example.com'}}");
        QTest::newRow("isOutsideView is never read") << q("{'id':'a','type':'ftp','isOutsideView':true}")
                                                     << q("{'id':'a','name':'','type':'ftp','host':'','port':21}");
        // From here on the second column is empty. The text '445' is not converted to a number,
        // and the whole element is refused rather than given the default port.
        QTest::newRow("port as text fails") << q("{'id':'a','type':'smb','port':'445'}") << "";
        // A valid JSON number, but far too large for an int, so it has to be refused before any
        // conversion.
        QTest::newRow("port out of range fails") << q("{'id':'a','type':'smb','port':1e30}") << "";
        QTest::newRow("type not text fails") << q("{'id':'a','type':3}") << "";
        QTest::newRow("share not text fails") << q("{'id':'a','type':'smb','share':['x']}") << "";
        QTest::newRow("name not text fails") << q("{'id':'a','name':5}") << "";
        QTest::newRow("not an object fails") << q("['id','a']") << "";
    }
    void readingAnElement() {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        const std::optional<MediaConnection> c = MediaConnection::fromJson(Json::parse(stored.toStdString()));
        // An empty expected text marks a row that must not read. It cannot clash with a real
        // result, because a written server is at least an object with an id.
        if (written.isEmpty()) {
            QVERIFY(!c);
            return;
        }
        QVERIFY(c);
        QCOMPARE(dump(c->toJson()), written);
        // Holds for the row whose input says isOutsideView is true as well: the flag marks a view
        // made by outsideView and is not part of the stored form.
        QCOMPARE(c->isOutsideView(), false);
        // What is written reads back the same.
        QCOMPARE(MediaConnection::fromJson(c->toJson()), c);
    }

    void theConstructorKeepsReachInsideWithoutOutside() {
        const MediaConnection c({.id = "a", .type = MediaSourceType::webdav, .reach = MediaReach::outside});
        QCOMPARE(c.reach(), MediaReach::inside);
        // withReach replaces address and reach together, so asking for both with no address still
        // gives inside.
        QCOMPARE(c.withReach(MediaReach::both, std::nullopt).reach(), MediaReach::inside);
        const MediaConnection far = c.withReach(MediaReach::both, RemoteEndpoint("https://x.example.com", {}, {}));
        QCOMPARE(far.reach(), MediaReach::both);
        // far had an address and reach both; passing nullopt removes the address, and the
        // requested outside cannot stand without it.
        QCOMPARE(far.withReach(MediaReach::outside, std::nullopt).reach(), MediaReach::inside);
    }

    void copyWithReplacesOnlyWhatIsGiven() {
        const MediaConnection base = davWithOutside("a");
        // Fields not named in the braces stay unset and keep the value of base. Here host, port
        // and secure change, while the outside address and its reach carry over.
        const MediaConnection c = base.copyWith({.host = "10.0.0.9", .port = 81, .secure = true});
        QCOMPARE(c.host(), QString("10.0.0.9"));
        QCOMPARE(c.port(), 81);
        QCOMPARE(c.secure(), true);
        QCOMPARE(c.name(), base.name());
        QCOMPARE(c.basePath(), base.basePath());
        QCOMPARE(c.username(), base.username());
        QCOMPARE(c.outside(), base.outside());
        QCOMPARE(c.reach(), MediaReach::both);
        QCOMPARE(base.copyWith({}), base);
    }

    void outsideViewIsTheWebdavServerAtTheOutsideAddress() {
        // The space in the path is percent-encoded in the URL, and the endpoint has its own user
        // name and secret key, so the checks below can tell outside values from inside ones.
        const MediaConnection base = davWithOutside("a").withReach(
            MediaReach::outside, RemoteEndpoint("https://home.example.com:8443/my%20dav", QString("far"), "server_secret_a_out"));
        const std::optional<MediaConnection> v = base.outsideView();
        QVERIFY(v);
        QCOMPARE(v->id(), QString("a"));
        QCOMPARE(v->name(), base.name());
        QCOMPARE(v->type(), MediaSourceType::webdav);
        QCOMPARE(v->host(), QString("home.example.com"));
        QCOMPARE(v->port(), 8443);
        // The path is decoded: my%20dav in the URL becomes "my dav" as basePath.
        QCOMPARE(v->basePath(), QString("/my dav"));
        QCOMPARE(v->username(), QString("far"));
        QCOMPARE(v->secure(), true);
        QCOMPARE(v->secretRef(), QString("server_secret_a_out"));
        // The view has no outside address of its own, so its reach is inside, by the same rule the
        // constructor keeps.
        QCOMPARE(v->reach(), MediaReach::inside);
        QCOMPARE(v->isOutsideView(), true);
        QVERIFY(!v->outside() && !v->share() && !v->domain());
        // A URL with no port and no path: the view takes 443, the https port, and "/" as its
        // basePath.
        const MediaConnection bare = base.withReach(MediaReach::outside, RemoteEndpoint("https://home.example.com", {}, {}));
        QCOMPARE(bare.outsideView()->port(), 443);
        QCOMPARE(bare.outsideView()->basePath(), QString("/"));
        // A server without an outside address has no outside view, so callers must check the
        // optional before using it.
        QVERIFY(!smb("a").outsideView());
    }

    void streamsDirectlyAndDisplay() {
        // Covers the rule by kind and user: dlna streams directly even with a user, ftp and webdav
        // do so without one, and smb does not even then. An empty user name counts as no user.
        auto of = [](MediaSourceType t, std::optional<QString> user) {
            return MediaConnection({.id = "a", .type = t, .username = std::move(user)}).streamsDirectly();
        };
        QVERIFY(of(MediaSourceType::dlna, QString("u")));
        QVERIFY(of(MediaSourceType::webdav, std::nullopt));
        QVERIFY(of(MediaSourceType::ftp, QString()));
        QVERIFY(!of(MediaSourceType::ftp, QString("u")));
        QVERIFY(!of(MediaSourceType::webdav, QString("u")));
        QVERIFY(!of(MediaSourceType::smb, std::nullopt));
        // Port 443 is left out because it is the https default, and an empty path is shown as "/".
        // The next check keeps 8443 and drops user, password, query and fragment.
        QCOMPARE(RemoteEndpoint("https://h.example.com:443", {}, {}).display(), QString("h.example.com/"));
        QCOMPARE(RemoteEndpoint("https://u:p@h.example.com:8443/d?q=1#f", {}, {}).display(), QString("h.example.com:8443/d"));
        // Text that does not parse into a URL with a host is shown unchanged instead of as an
        // empty string.
        QCOMPARE(RemoteEndpoint("not a url", {}, {}).display(), QString("not a url"));
        QVERIFY(RemoteEndpoint::isSecureUrl(QString("HTTPS://h.example.com")));
        QVERIFY(!RemoteEndpoint::isSecureUrl(QString("http://h.example.com")));
        // The optional is typed because there is more than one argument form; no URL at all counts
        // as not secure.
        QVERIFY(!RemoteEndpoint::isSecureUrl(std::optional<QUrl>()));
    }

    void newIdsAndBlankServers() {
        // The prefix srv, then 10 to 13 lowercase base-36 digits, then two more that serve as the
        // sequence. An id is therefore 15 to 18 characters long.
        static const QRegularExpression form("^srv[0-9a-z]{10,13}[0-9a-z]{2}$");
        QStringList ids;
        for (int i = 0; i < 50; ++i)
            ids << MediaConnection::newId();
        for (const QString &id : ids)
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        // Ids made one after another differ in their sequence digits even within a microsecond.
        for (int i = 1; i < ids.size(); ++i)
            QVERIFY(ids[i].right(2) != ids[i - 1].right(2));
        // Stronger than the check on neighbours: no two of the 50 ids may be equal. Two base-36
        // digits have 36 * 36 = 1296 combinations, far more than the loop needs.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        const MediaConnection b = MediaSourceService::blank(MediaSourceType::ftp);
        QVERIFY(form.match(b.id()).hasMatch());
        QCOMPARE(b.port(), 21);
        // The id is new on each run, so it is put in through %1; the rest shows that a blank ftp
        // server holds nothing beyond its kind's defaults.
        QCOMPARE(dump(b.toJson()), QString(q("{'id':'%1','name':'','type':'ftp','host':'','port':21}")).arg(b.id()));
    }

    // ---- the store

    void serversRoundTripThroughTheSecureStore() {
        MediaSourceStore store(m_secure);
        QVERIFY(!store.loaded());
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        const MediaConnection dlna({.id = "c", .name = "TV box", .type = MediaSourceType::dlna, .host = "10.0.0.3",
                                    .port = 8200, .descUrl = "http://10.0.0.3:8200/rootDesc.xml", .udn = "uuid:1"});
        std::optional<MediaConnection> stored;
        // The caller's server names no key; upsert returns the server as stored, with the
        // reference built from its id. Later calls should start from that returned value to keep
        // the password.
        QCOMPARE(codeOf(store.upsert(smb("a"), QString("smb-pass")), &stored), QString());
        QCOMPARE(stored->secretRef(), QString("server_secret_a"));
        QCOMPARE(codeOf(store.upsert(davWithOutside("b"), QString("in-pass"), QString("out-pass")), &stored), QString());
        QCOMPARE(stored->outside()->secretRef(), QString("server_secret_b_out"));
        QCOMPARE(codeOf(store.upsert(dlna)), QString());
        QVERIFY(store.loaded());
        QCOMPARE(idsOf(store), QStringList({"a", "b", "c"}));
        // A lower bound, because the first upsert also loads the list and a load can emit changed
        // as well as the save itself.
        QVERIFY(changed.size() >= 3);
        QCOMPARE(raw("server_secret_a"), QString("smb-pass"));

        // Written as one JSON array in list order, keys in their fixed order.
        const Json saved = Json::parse(raw().toStdString());
        QVERIFY(saved.is_array() && saved.size() == 3);
        QCOMPARE(dump(saved[0]), QString(q("{'id':'a','name':'NAS','type':'smb','host':'nas.local','port':445,'basePath':'Movies','share':'media','username':'vexo','domain':'WORKGROUP','secretRef':'server_secret_a'}")));
        // Both passwords appear only as key names; the list holds no password text. The reach is
        // written here because both is not the default.
        QCOMPARE(dump(saved[1]), QString(q("{'id':'b','name':'Home DAV','type':'webdav','host':'192.168.1.5','port':8080,'basePath':'/dav','username':'me','secretRef':'server_secret_b','outside':{'url':'https://home.example.com:8443/dav','username':'far','secretRef':'server_secret_b_out'},'reach':'both'}")));

        // A second store over the same keyring, so what it returns was really saved and does not
        // come from the first store's memory.
        MediaSourceStore again(m_secure);
        QVERIFY(test::await(again.load()));
        // Checked apart from the await above, since load also finishes normally when the list
        // could not be read.
        QCOMPARE(again.loadState(), MediaSourceStore::LoadState::loaded);
        QCOMPARE(again.servers(), store.servers());
        QCOMPARE(secret(again.password(*again.byId("a"))), QString("smb-pass"));
        QCOMPARE(secret(again.outsidePassword(*again.byId("b"))), QString("out-pass"));
        // The outside view carries the outside key, so its password is the outside one.
        QCOMPARE(secret(again.password(*again.byId("b")->outsideView())), QString("out-pass"));
        QCOMPARE(secret(again.password(*again.byId("c"))), QString("<none>"));
        QCOMPARE(secret(again.outsidePassword(*again.byId("a"))), QString("<none>"));

        // Replacing keeps the place in the list.
        QCOMPARE(codeOf(again.upsert(smb("a", "Renamed"))), QString());
        QCOMPARE(idsOf(again), QStringList({"a", "b", "c"}));
        QCOMPARE(again.byId("a")->name(), QString("Renamed"));
        QCOMPARE(again.byId("a")->secretRef(), QString());  // the value given had none
    }

    void passwordsFollowWhatIsGiven() {
        MediaSourceStore store(m_secure);
        std::optional<MediaConnection> s;
        QCOMPARE(codeOf(store.upsert(smb("a"), QString("one")), &s), QString());
        // No password given: the key stays as the server names it.
        QCOMPARE(codeOf(store.upsert(s->copyWith({.name = "x"})), &s), QString());
        QCOMPARE(s->secretRef(), QString("server_secret_a"));
        QCOMPARE(raw("server_secret_a"), QString("one"));
        // An empty password deletes the key and the reference.
        QCOMPARE(codeOf(store.upsert(*s, QString("")), &s), QString());
        QCOMPARE(s->secretRef(), QString());
        QCOMPARE(raw("server_secret_a"), QString("<none>"));
        QVERIFY(!Json::parse(raw().toStdString())[0].contains("secretRef"));

        // Dropping the outside address deletes its password even without outsidePassword.
        QCOMPARE(codeOf(store.upsert(davWithOutside("b"), std::nullopt, QString("far-pass")), &s), QString());
        QCOMPARE(raw("server_secret_b_out"), QString("far-pass"));
        QCOMPARE(codeOf(store.upsert(s->withReach(MediaReach::inside, std::nullopt)), &s), QString());
        QCOMPARE(raw("server_secret_b_out"), QString("<none>"));
        QVERIFY(!s->outside());
        // An empty outside password clears the outside key but keeps the address and reach.
        QCOMPARE(codeOf(store.upsert(davWithOutside("b"), std::nullopt, QString("again")), &s), QString());
        QCOMPARE(codeOf(store.upsert(*s, std::nullopt, QString("")), &s), QString());
        QCOMPARE(s->outside()->secretRef(), QString());
        QCOMPARE(s->reach(), MediaReach::both);
        QCOMPARE(raw("server_secret_b_out"), QString("<none>"));
    }

    void anOutsideAddressMustBeHttps() {
        MediaSourceStore store(m_secure);
        // Loaded ahead of the spy, so a signal from the load is not counted and the check for zero
        // signals concerns the refused upsert alone.
        QVERIFY(test::await(store.load()));
        const MediaConnection plain = davWithOutside("n").withReach(
            MediaReach::both, RemoteEndpoint("http://home.example.com/dav", {}, {}));
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        // The address is checked before anything is written. Otherwise the two passwords could end
        // up in the keyring for a server that is not in the list.
        QCOMPARE(codeOf(store.upsert(plain, QString("pw"), QString("pw2"))), QString("outside"));
        QCOMPARE(raw(), QString("<none>"));
        QCOMPARE(raw("server_secret_n"), QString("<none>"));
        QCOMPARE(changed.size(), 0);
    }

    void removeDeletesTheServerThenItsPasswords() {
        MediaSourceStore store(m_secure);
        QCOMPARE(codeOf(store.upsert(davWithOutside("b"), QString("in"), QString("out"))), QString());
        QCOMPARE(codeOf(store.upsert(smb("a"))), QString());
        QCOMPARE(codeOf(store.remove("b")), QString());
        QCOMPARE(idsOf(store), QStringList({"a"}));
        QCOMPARE(raw("server_secret_b"), QString("<none>"));
        QCOMPARE(raw("server_secret_b_out"), QString("<none>"));
        QCOMPARE(Json::parse(raw().toStdString()).size(), size_t(1));
        // An unknown id still writes the unchanged list.
        wipe(MediaSourceStore::kKey);
        // The stored list was just wiped behind the store's back, so whatever is read below must
        // have been written by this remove from the list in memory.
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        // Removing an id that is not there succeeds, so calling remove twice for one server gives
        // no error.
        QCOMPARE(codeOf(store.remove("nobody")), QString());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(Json::parse(raw().toStdString())[0]["id"], Json("a"));
    }

    void aServerNeverReadsOrDeletesAnotherKey() {
        putRaw("profiles_v1_media_probe", "secret of someone else");
        // Both references name a key that exists but is not one of the names built from id a, so a
        // store that trusted the saved reference would return or delete it.
        const QString list = q("[{'id':'a','type':'ftp','username':'u','secretRef':'profiles_v1_media_probe',"
                               "'outside':{'url':'https://x.example.com','secretRef':'profiles_v1_media_probe'}}]");
        putRaw(MediaSourceStore::kKey, list);
        MediaSourceStore store(m_secure);
        QVERIFY(test::await(store.load()));
        QCOMPARE(secret(store.password(*store.byId("a"))), QString("<none>"));
        QCOMPARE(secret(store.outsidePassword(*store.byId("a"))), QString("<none>"));
        QCOMPARE(codeOf(store.remove("a")), QString());
        QCOMPARE(raw("profiles_v1_media_probe"), QString("secret of someone else"));
        // init does not know this key, so the test removes it itself.
        wipe("profiles_v1_media_probe");
    }

    void oneBadElementKeepsEveryServer() {
        // The port is text, which fromJson refuses; the id is still readable, and the last step of
        // this test depends on that.
        const QString bad = q("{'id':'b','name':'Old NAS','type':'smb','host':'nas','port':'445'}");
        putRaw(MediaSourceStore::kKey, QString(q("[{'id':'a','type':'ftp','host':'f'},%1,{'id':'c','type':'dlna'}]")).arg(bad));
        MediaSourceStore store(m_secure);
        QVERIFY(test::await(store.load()));
        QCOMPARE(store.loadState(), MediaSourceStore::LoadState::loaded);
        // The bad element sat between a and c. It is skipped, and the servers after it still load.
        QCOMPARE(idsOf(store), QStringList({"a", "c"}));
        QCOMPARE(store.unreadableCount(), 1);

        // Writing the list keeps the element that did not read, unchanged.
        QCOMPARE(codeOf(store.upsert(smb("n"))), QString());
        QCOMPARE(codeOf(store.remove("a")), QString());
        const Json saved = Json::parse(raw().toStdString());
        // The saved list holds c, n and the unreadable element: two read, one added, one removed,
        // one kept.
        QCOMPARE(saved.size(), size_t(3));
        // Unreadable elements are written after the readable ones, so this one has moved from the
        // middle to the end with its content intact.
        QCOMPARE(dump(saved[2]), dump(Json::parse(bad.toStdString())));
        MediaSourceStore again(m_secure);
        QVERIFY(test::await(again.load()));
        QCOMPARE(idsOf(again), QStringList({"c", "n"}));
        QCOMPARE(again.unreadableCount(), 1);
        // Saving a readable server under that id replaces the unreadable one.
        QCOMPARE(codeOf(again.upsert(smb("b"))), QString());
        QCOMPARE(again.unreadableCount(), 0);
        // Still three entries, now c, n and b. Had the old element been kept as well, there would
        // be four, with id b twice.
        QCOMPARE(Json::parse(raw().toStdString()).size(), size_t(3));
    }

    void aListThatCannotBeReadIsNeverWrittenOver_data() {
        QTest::addColumn<QString>("stored");
        // The first row is cut off and does not parse; the second is valid JSON but an object
        // instead of an array. Both must be handled alike.
        QTest::newRow("not JSON") << "[{\"id\":";
        QTest::newRow("not a list") << q("{'id':'a'}");
    }
    void aListThatCannotBeReadIsNeverWrittenOver() {
        QFETCH(QString, stored);
        putRaw(MediaSourceStore::kKey, stored);
        MediaSourceStore store(m_secure);
        // Setting servers by hand does not stand in for loading: load still reads the stored text
        // afterwards and ends up failed.
        store.setServersForTest({});
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        QVERIFY(test::await(store.load()));
        // A failed load emits changed too, so listeners learn that loading has ended.
        QCOMPARE(changed.size(), 1);
        // loaded() is true after a failure as well: it says the attempt is over, and loadState
        // tells how it went.
        QVERIFY(store.loaded());
        QCOMPARE(store.loadState(), MediaSourceStore::LoadState::failed);
        // Refused before the password is saved, as the check on server_secret_n below confirms.
        // Writing now would replace text that may still hold the user's servers.
        QCOMPARE(codeOf(store.upsert(smb("n"), QString("pw"))), QString("unreadable"));
        QCOMPARE(codeOf(store.remove("a")), QString("unreadable"));
        QCOMPARE(raw(), stored);
        QCOMPARE(raw("server_secret_n"), QString("<none>"));
    }

    void aStoreThatNeverLoadedReadsTheListBeforeWriting() {
        putRaw(MediaSourceStore::kKey, q("[{'id':'a','type':'ftp'}]"));
        MediaSourceStore store(m_secure);
        // No load is called first. If upsert started from its empty list in memory, server a would
        // be lost from the keyring; instead the result is a, then the new n.
        QCOMPARE(codeOf(store.upsert(smb("n"))), QString());
        QCOMPARE(idsOf(store), QStringList({"a", "n"}));
        QCOMPARE(Json::parse(raw().toStdString()).size(), size_t(2));
    }
};

// Supplies a main with a QCoreApplication, so the awaited tasks have an event loop and the test
// needs no display.
QTEST_GUILESS_MAIN(TestMediaServers)
#include "tst_media_servers.moc"
