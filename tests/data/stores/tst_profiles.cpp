/*
 * Checks Profile by itself (address clean-up, JSON, ids) and then ProfileStore on top of a secret
 * store reached through a messenger and a host plug-in. The store tests share one saved entry,
 * which is wiped before each test function so that none sees another's list. They usually seed
 * that entry as raw text, load a store, change it, and compare three things: the list in memory,
 * the number of change signals and the text that was saved. A store has to be loaded successfully
 * before it accepts writes, and several tests hold it to that.
 */
#include "data/stores/profile_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// The + and & in the password would change if it were ever passed through URL encoding or decoding
// on the way to the store, so the restart test can compare it character by character.
Profile xtream(const QString &id, const QString &name = QStringLiteral("Home")) {
    return Profile(id, name, QStringLiteral("http://tv.example.com:8080"), QStringLiteral("user"),
                   QStringLiteral("p+ss&word"), ProfileKind::xtream);
}

// Folds the outcome of an awaited write into one string: "unfinished" when the await gave no
// result, the error's code when the write failed, and an empty string on success. Comparing with
// QString() therefore means "finished without error".
QString codeOf(const std::optional<SecureStoreWrite> &w) {
    if (!w)
        return QStringLiteral("unfinished");
    return *w ? (*w)->code : QString();
}

QStringList idsOf(const ProfileStore &s) {
    QStringList out;
    for (const Profile &p : s.profiles())
        out << p.id();
    return out;
}

}  // namespace

// m_messenger is declared before m_secure, which holds its address. Members are destroyed in
// reverse order, so the messenger outlives its user.
class TestProfiles : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    // The restart test builds a second plug-in with this same name to reach the same saved entry,
    // so the two strings must stay equal.
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-profiles")};
    SecureStore m_secure{&m_messenger};

    // Removing an entry that does not exist has to succeed too, since this also runs when nothing
    // has been saved yet.
    void wipe() { QCOMPARE(codeOf(test::await(m_secure.remove(QString::fromLatin1(ProfileStore::kKey)))), QString()); }
    // Writes past ProfileStore, so a test can plant text that the store itself would never
    // produce, such as broken JSON.
    void putRaw(const QString &text) {
        QCOMPARE(codeOf(test::await(m_secure.write(QString::fromLatin1(ProfileStore::kKey), text))), QString());
    }
    // An absent entry gives an empty optional. A read that failed or did not finish gives
    // "<error>" instead, so it cannot pass for an absent entry in the tests that expect nothing to
    // be saved.
    std::optional<QString> raw() {
        auto r = test::await(m_secure.read(QString::fromLatin1(ProfileStore::kKey)));
        return r && r->ok() ? r->value : std::optional<QString>(QStringLiteral("<error>"));
    }

private Q_SLOTS:
    // Runs once, ahead of the first init(). The order matters because wipe() needs the plug-in to
    // be answering on the messenger.
    void initTestCase() { m_plugin.serve(&m_messenger); }
    void init() { wipe(); }
    void cleanupTestCase() { wipe(); }

    // ---- Profile

    void baseOfAnAddress_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        // The outer blanks, the query and the script name go, and only the scheme is put in lower
        // case: the host keeps its capitals and the port stays.
        QTest::newRow("blanks, HTTPS, port, php tail with query")
            << "  HTTPS://Tv.Example.com:8080/player_api.php?username=a&password=b  " << "https://Tv.Example.com:8080";
        QTest::newRow("no scheme, two trailing slashes") << "tv.example.com//" << "http://tv.example.com";
        // The script name is matched with its case, so Get.php is treated as an ordinary part of
        // the path and is not cut off.
        QTest::newRow("capital Get.php stays") << "http://h/Get.php" << "http://h/Get.php";
        QTest::newRow("get.php tail") << "http://h:80/sub/get.php?x=1" << "http://h:80/sub";
        QTest::newRow("first php file cuts") << "http://h/get.php/player_api.php" << "http://h";
        QTest::newRow("other scheme gets http in front") << "ftp://h" << "http://ftp://h";
    }
    void baseOfAnAddress() {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QCOMPARE(Profile("a", "n", url, "", "", ProfileKind::xtream).base(), base);
    }

    void playlistUrlOfALink_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper-case scheme only") << "HTTP://Host/Get.php?Type=M3U" << "http://Host/Get.php?Type=M3U";
        QTest::newRow("no scheme") << " host/list.m3u " << "http://host/list.m3u";
        QTest::newRow("other scheme kept") << "RTSP+X.y-z://h/p" << "rtsp+x.y-z://h/p";
        QTest::newRow("digit first is no scheme") << "1http://h" << "http://1http://h";
    }
    void playlistUrlOfALink() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(Profile("a", "n", url, "", "", ProfileKind::m3u).playlistUrl(), expected);
    }

    void jsonReadsAndWrites_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");  // empty: the read fails
        QTest::newRow("no credentials read as empty")
            << QByteArray(R"({"id":"a","name":"n","url":"u"})")
            << QByteArray(R"({"id":"a","name":"n","url":"u","username":"","password":""})");
        // The input has its keys in another order on purpose: output follows a fixed order, with
        // kind, epg and ua last and written only when they carry something. An xtream profile
        // writes no kind, as the row above shows.
        QTest::newRow("null credentials, m3u, epg and ua")
            << QByteArray(R"({"ua":"UA","id":"a","name":"n","url":"u","username":null,"kind":"m3u","epg":"e"})")
            << QByteArray(R"({"id":"a","name":"n","url":"u","username":"","password":"","kind":"m3u","epg":"e","ua":"UA"})");
        // The kind is compared with its case. An unknown value falls back to xtream and does not
        // make the read fail.
        QTest::newRow("M3U in capitals is xtream")
            << QByteArray(R"({"id":"a","name":"n","url":"u","kind":"M3U"})")
            << QByteArray(R"({"id":"a","name":"n","url":"u","username":"","password":""})");
        QTest::newRow("null epg is none")
            << QByteArray(R"({"id":"a","name":"n","url":"u","epg":null})")
            << QByteArray(R"({"id":"a","name":"n","url":"u","username":"","password":""})");
        QTest::newRow("number name fails") << QByteArray(R"({"id":"a","name":1,"url":"u"})") << QByteArray();
        QTest::newRow("missing url fails") << QByteArray(R"({"id":"a","name":"n"})") << QByteArray();
        // Absent and null credentials read as empty, but a value of the wrong type rejects the
        // whole profile. The epg row below follows the same rule.
        QTest::newRow("number password fails")
            << QByteArray(R"({"id":"a","name":"n","url":"u","password":5})") << QByteArray();
        QTest::newRow("list epg fails") << QByteArray(R"({"id":"a","name":"n","url":"u","epg":[]})") << QByteArray();
        QTest::newRow("not an object fails") << QByteArray(R"(["a"])") << QByteArray();
        QTest::newRow("path id fails") << QByteArray(R"({"id":"../x","name":"n","url":"u"})") << QByteArray();
    }
    void jsonReadsAndWrites() {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        const auto p = Profile::fromJson(Json::parse(in.toStdString()));
        if (out.isEmpty()) {
            QVERIFY(!p);
            return;
        }
        QVERIFY(p);
        // Compares the dumped text and not the parsed value, so a change in key order fails as
        // well.
        QCOMPARE(QByteArray::fromStdString(p->toJson().dump()), out);
    }

    void idsThatBecomePathsAreChecked_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters digits _ -") << "Ab_9-x" << true;
        QTest::newRow("64 characters") << QString(64, 'a') << true;
        QTest::newRow("65 characters") << QString(65, 'a') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent folder") << "../x" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("ç") << false;
        // A regular expression that ends in $ would also match before a final line feed, so this
        // row guards the way the end of the id is checked.
        QTest::newRow("line feed at the end") << "abc\n" << false;
    }
    void idsThatBecomePathsAreChecked() {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(Profile::isValidId(id), valid);
    }

    void copyWithKeepsEverythingButTheName() {
        const Profile p("a", "old", "u", "us", "pw", ProfileKind::m3u, QString("e"), QString("ua"));
        const Profile c = p.copyWith("new");
        QCOMPARE(c.name(), QString("new"));
        // Renaming the copy back must give the original again, so a field lost on the way shows up
        // as a difference without being listed here.
        QCOMPARE(c.copyWith("old"), p);
    }

    // ---- ProfileStore over the real secret service

    void profilesPersistAcrossAStoreRestart() {
        {
            // The inner block destroys this store before the second one loads, so the saved entry
            // is all that passes between them. Loading with no entry counts as loaded with an
            // empty list, not as a failure.
            ProfileStore store(m_secure);
            test::await(store.load());
            QCOMPARE(store.loadState(), ProfileStore::LoadState::loaded);
            QVERIFY(store.profiles().isEmpty());
            QCOMPARE(codeOf(test::await(store.upsert(xtream("one")))), QString());
            QCOMPARE(codeOf(test::await(store.upsert(Profile("two", "Playlist", "http://h/l.m3u", "", "",
                                                              ProfileKind::m3u, QString("http://h/epg.xml"))))),
                     QString());
        }
        // A new store and a new plug-in over the same keyring.
        abi::Messenger messenger;
        host::SecureStoragePlugin plugin(QStringLiteral("vexo-test-profiles"));
        plugin.serve(&messenger);
        ProfileStore again{SecureStore(&messenger)};
        test::await(again.load());
        QCOMPARE(idsOf(again), QStringList({"one", "two"}));
        QCOMPARE(again.byId("one")->password(), QString("p+ss&word"));
        QCOMPARE(again.byId("two")->kind(), ProfileKind::m3u);
        QCOMPARE(again.byId("two")->epg(), std::optional<QString>("http://h/epg.xml"));
        QVERIFY(!again.byId("three"));
    }

    void upsertKeepsThePlaceAndNotifies() {
        ProfileStore store(m_secure);
        test::await(store.load());
        // The spy is attached after load(), so it counts the signals of the writes alone.
        QSignalSpy changed(&store, &ProfileStore::changed);
        test::await(store.upsertAll({xtream("a"), xtream("b"), xtream("c")}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(codeOf(test::await(store.upsert(xtream("b", "Renamed")))), QString());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(idsOf(store), QStringList({"a", "b", "c"}));
        QCOMPARE(store.byId("b")->name(), QString("Renamed"));
        // Known ids are replaced where they stand and new ones go to the end: "a" stays first with
        // its new name, although "d" comes before it in the argument.
        test::await(store.upsertAll({xtream("d"), xtream("a", "A2")}));
        QCOMPARE(idsOf(store), QStringList({"a", "b", "c", "d"}));
        QCOMPARE(store.byId("a")->name(), QString("A2"));
        QCOMPARE(codeOf(test::await(store.remove("b"))), QString());
        QCOMPARE(idsOf(store), QStringList({"a", "c", "d"}));
        // One signal for each successful call, however many profiles it carries: two upsertAll,
        // one upsert and one remove make four.
        QCOMPARE(changed.size(), 4);
        const Json stored = Json::parse(raw()->toStdString());
        QCOMPARE(stored.size(), size_t(3));
        QCOMPARE(QString::fromStdString(stored[0]["name"].get<std::string>()), QString("A2"));
    }

    void anEmptyUpsertAllNeitherWritesNorNotifies() {
        putRaw(QStringLiteral("[]"));
        ProfileStore store(m_secure);
        test::await(store.load());
        QSignalSpy changed(&store, &ProfileStore::changed);
        // The entry is removed behind the loaded store's back. If the empty call wrote anything,
        // raw() below would find a value again.
        wipe();  // a write would bring the entry back
        QCOMPARE(codeOf(test::await(store.upsertAll({}))), QString());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(raw(), std::optional<QString>());
    }

    void anUnreadableListIsNeverOverwritten_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("code");
        QTest::newRow("not JSON") << R"([{"id":"a","name":"n","url":"u"})" << "bad_json";
        QTest::newRow("not a list") << R"({"id":"a"})" << "bad_json";
        // One bad element fails the whole list, the good "a" included. Were "b" just skipped, the
        // next write would save the list without it.
        QTest::newRow("one broken element")
            << R"([{"id":"a","name":"n","url":"u"},{"id":"b","name":7,"url":"u"}])" << "bad_profile";
        QTest::newRow("an id that is a path") << R"([{"id":"../x","name":"n","url":"u"}])" << "bad_profile";
    }
    void anUnreadableListIsNeverOverwritten() {
        QFETCH(QString, stored);
        QFETCH(QString, code);
        putRaw(stored);
        ProfileStore store(m_secure);
        // Here the spy is attached before load(), so the zero below also covers the failed load.
        QSignalSpy changed(&store, &ProfileStore::changed);
        test::await(store.load());
        QCOMPARE(store.loadState(), ProfileStore::LoadState::failed);
        QCOMPARE(store.loadError()->code, code);
        QVERIFY(store.profiles().isEmpty());
        QCOMPARE(codeOf(test::await(store.upsert(xtream("new")))), QString("unreadable"));
        QCOMPARE(codeOf(test::await(store.upsertAll({xtream("new")}))), QString("unreadable"));
        QCOMPARE(codeOf(test::await(store.remove("a"))), QString("unreadable"));
        QVERIFY(store.profiles().isEmpty());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(raw(), std::optional<QString>(stored));  // the saved text is untouched
    }

    void aMissingStoreDoesNotWipeTheSavedList() {
        putRaw(QStringLiteral(R"([{"id":"keep","name":"n","url":"u"}])"));
        abi::Messenger bare;  // a host without the secure-store plug-in
        // With nothing answering on this messenger the read ends in an error. That must become
        // failed and not an empty loaded list, or the next upsert would replace the saved "keep"
        // entry.
        ProfileStore store{SecureStore(&bare)};
        test::await(store.load());
        QCOMPARE(store.loadState(), ProfileStore::LoadState::failed);
        QCOMPARE(store.loadError()->code, abi::MethodResult::missingPluginCode());
        QCOMPARE(codeOf(test::await(store.upsert(xtream("new")))), QString("unreadable"));
        // Once the store answers again, a new load reads the list and writes are allowed.
        ProfileStore real(m_secure);
        test::await(real.load());
        QCOMPARE(idsOf(real), QStringList({"keep"}));
    }

    void writesBeforeTheFirstLoadAreRefused() {
        putRaw(QStringLiteral(R"([{"id":"keep","name":"n","url":"u"}])"));
        ProfileStore store(m_secure);
        // No load() has run, so the store cannot know what is saved. The refusal has its own code,
        // apart from the "unreadable" that follows a failed load.
        QCOMPARE(codeOf(test::await(store.upsert(xtream("new")))), QString("not_loaded"));
        QCOMPARE(raw(), std::optional<QString>(R"([{"id":"keep","name":"n","url":"u"}])"));
    }

    void aFailedWriteReachesTheCaller() {
        ProfileStore store(m_secure);
        test::await(store.load());
        QCOMPARE(store.loadState(), ProfileStore::LoadState::loaded);
        // The plug-in goes away after the load.
        QSignalSpy changed(&store, &ProfileStore::changed);
        // An empty handler takes the plug-in off the channel, so the write below fails as it would
        // on a host without one.
        m_messenger.setHandler(abi::Side::Host, QString::fromLatin1(SecureStore::kChannel), {});
        const QString code = codeOf(test::await(store.upsert(xtream("x"))));
        // The plug-in is put back before any comparison. A failing QCOMPARE leaves the function at
        // once, and later tests could then no longer reach the store in wipe().
        m_plugin.serve(&m_messenger);
        QCOMPARE(code, abi::MethodResult::missingPluginCode());
        QCOMPARE(idsOf(store), QStringList({"x"}));  // memory changed, nobody was told
        QCOMPARE(changed.size(), 0);
        QCOMPARE(raw(), std::optional<QString>());
    }

    void invalidIdsAreRefusedOnUpsert() {
        ProfileStore store(m_secure);
        test::await(store.load());
        QCOMPARE(codeOf(test::await(store.upsert(xtream("../x")))), QString("invalid_id"));
        // A batch is checked as a whole before anything changes: the valid "ok" is not added
        // either, neither in memory nor in the saved entry.
        QCOMPARE(codeOf(test::await(store.upsertAll({xtream("ok"), xtream("a/b")}))), QString("invalid_id"));
        QVERIFY(store.profiles().isEmpty());
        QCOMPARE(raw(), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
