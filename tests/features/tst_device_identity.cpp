// The device identity: its id and secret in the real secure store (a keyring of this test's own,
// which some cases lock), and its check-in against our stand-in of the maker's service over
// HTTPS on 127.0.0.1.
#include "core/app_version.h"
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/device_identity.h"
#include "features/sync_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "platform/device_info.h"
#include "platform/host_link.h"
#include "platform/lifecycle.h"
#include "platform/secure_store.h"
#include "plugins/device_info_plugin.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QtTest>

using namespace vexo;

namespace {

const QString kAlphabetShape = QStringLiteral("^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{12}$");

// A file that can't be opened reads as empty bytes, the same as an empty file.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file closes as the helper returns, so the bytes are on disk for whatever reads the path
// next. A failed QVERIFY leaves only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Parsing runs with exceptions off: a missing or malformed cache gives a discarded value, for
// which is_object() is false, so the caller can check it instead of catching.
Json cacheOf(const test::DataDir &dir) {
    return Json::parse(readAll(dir.file(DeviceIdentity::kCacheFile)).toStdString(), nullptr, false);
}

// An absent text matches no pattern, so a missing id or secret fails the check without being
// dereferenced.
bool matches(const QString &pattern, const std::optional<QString> &text) {
    return text && QRegularExpression(pattern).match(*text).hasMatch();
}

// Exchanges the stand-in holds until the test answers them.
struct Held {
    // Kept in order of arrival, so index 0 is the oldest request. QPointer turns null when its
    // exchange is destroyed, for instance after the client has given up.
    QList<QPointer<HttpExchange>> exchanges;
    // Does nothing for an index out of range or an exchange that is gone, because value() then
    // gives a null pointer.
    void answer(int i, const QByteArray &body, int status = 200) {
        if (exchanges.value(i))
            exchanges[i]->respond(status, body, "application/json");
    }
};

}  // namespace

// The keyring, messenger, plugin and store last for the whole run. The HTTPS service is built anew
// before each test and each data row, so the check-in bodies start empty and their indexes count
// from 0 within one test.
class TestDeviceIdentity : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    // Declared before the store, which takes its address: members are destroyed in reverse, so the
    // messenger outlives it.
    abi::Messenger m_messenger;
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-identity")};
    SecureStore m_store{&m_messenger};
    std::unique_ptr<test::MakerFixture> m_maker;
    // Forwards to the port of m_maker, so it is created after the maker and torn down before it,
    // here by member order and in cleanup() by hand.
    std::unique_ptr<test::TlsFront> m_front;

    // An identity on the real store, pointed at the stand-in, with a known model.
    std::unique_ptr<DeviceIdentity> identity(std::optional<QString> model = QStringLiteral("ThinkPad X1 Carbon")) {
        auto id = std::make_unique<DeviceIdentity>();
        id->secureStore = m_store;
        id->apiBase = QUrl(m_front->baseUrl());
        // Answers with no delay of its own, so these identities don't run into the three-second
        // wait for the model. Passing std::nullopt as the model would stand for a device that
        // doesn't know its own.
        id->modelSource = [model]() -> QCoro::Task<std::optional<QString>> { co_return model; };
        return id;
    }
    // Needs the keyring open, which is why init() unlocks before calling it. The results aren't
    // checked, since there may be nothing to remove.
    void clearStore() {
        test::await(m_store.remove(DeviceIdentity::kIdKey));
        test::await(m_store.remove(DeviceIdentity::kSecretKey));
    }
    // An absent entry comes back as an empty string, which is also how the load() table writes
    // "none", so the two compare directly.
    QString stored(const char *key) { return test::await(m_store.read(key))->value.value_or(QString()); }
    // Waits until the stand-in has had `n` check-ins and the identity is idle.
    bool checkedIn(DeviceIdentity &id, int n) {
        // The wait accepts more than n so that a surplus check-in ends it at once; the second line
        // then demands exactly n. With n = 2 and three bodies the wait succeeds and the result is
        // false. Waiting for idle matters too: a body is recorded before its answer has come back,
        // so lastCheckIn() could still be the old one.
        return test::waitFor([&] { return m_maker->checkinBodies.size() >= n && !id.checkingIn(); }, 20000) &&
               m_maker->checkinBodies.size() == n;
    }

private Q_SLOTS:
    // The keyring is started and made this process's own before the plugin begins to serve, so
    // that the store calls of the tests go to it.
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_keyring.useInThisProcess();
        m_plugin.serve(&m_messenger);
        // Lets this process accept the certificate of the local HTTPS front.
        // anUntrustedCertificateGivesFalse() takes that trust away for one call.
        QVERIFY(test::TestCa::trustInProcess());
        // Fixes the locale that check-in bodies report, whatever the machine runs with. Empty
        // LC_ALL and LC_MESSAGES count as unset, so LANG decides and gives "en_US".
        qputenv("LC_ALL", "");
        qputenv("LC_MESSAGES", "");
        qputenv("LANG", "en_US.UTF-8");
    }

    // Runs before each data row as well. Without the clearing, a row would load the id and secret
    // that the row before it had stored.
    void init() {
        QVERIFY(test::PrivateKeyring::setLocked(false));
        clearStore();
        m_maker = std::make_unique<test::MakerFixture>();
        // The front needs the maker's port, so the maker has to exist first.
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
    }

    // Runs after a failed test too. A check that fails while load() has the keyring locked returns
    // early, and the unlocking here opens it again.
    void cleanup() {
        test::PrivateKeyring::setLocked(false);
        m_front.reset();
        m_maker.reset();
    }

    void versionLabels_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("label");
        // Follows kAppVersion, which splits at the plus sign into name and build. Raising the app
        // version means changing this row, the check in versionLabels() and the "app_version" text
        // in theBodyHoldsItsMembersInOrder().
        QTest::newRow("this release") << QString::fromLatin1(kAppVersion) << QStringLiteral("1.0.1 (28)");
        QTest::newRow("no build number") << QStringLiteral("2.0.0") << QStringLiteral("2.0.0");
        // A plus sign with nothing after it gives the bare name, not a name with empty brackets.
        QTest::newRow("empty build number") << QStringLiteral("2.0.0+") << QStringLiteral("2.0.0");
        // Splitting at "+" gives "2.0", "5" and "x"; the first two make "2.0 (5)" and the third is
        // dropped.
        QTest::newRow("only the first two parts") << QStringLiteral("2.0+5+x") << QStringLiteral("2.0 (5)");
    }
    void versionLabels() {
        QFETCH(QString, version);
        QFETCH(QString, label);
        QCOMPARE(appVersionLabelOf(version), label);
        QCOMPARE(appVersionLabel(), QStringLiteral("1.0.1 (28)"));
    }

    void idsSecretsAndLabels() {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = DeviceIdentity::newDeviceId();
            QVERIFY2(matches(kAlphabetShape, id), qPrintable(id));
            seen.insert(id);
            const QString secret = DeviceIdentity::newSecret();
            QVERIFY2(matches(QStringLiteral("^[0-9a-f]{32}$"), secret), qPrintable(secret));
        }
        // Twelve places of 32 symbols make 2^60 possible ids, so if they are drawn evenly a repeat
        // among 200 is out of the question in practice; a repeat points at the generator.
        QCOMPARE(seen.size(), 200);
        QCOMPARE(DeviceIdentity::formatDeviceId(QStringLiteral("ABCDEFGHJKLM")), QStringLiteral("ABCD-EFGH-JKLM"));
        // An identity that hasn't loaded has no id, and its label is empty, without dashes.
        QCOMPARE(DeviceIdentity().deviceIdLabel(), QString());
        // A secret may be longer than the 32 digits newSecret() makes: 40 and 64 pass, 65 and 31
        // don't. Stored secrets of other lengths within the range are therefore kept by load().
        QVERIFY(DeviceIdentity::isValidSecret(QString(40, QLatin1Char('a'))));
        QVERIFY(DeviceIdentity::isValidSecret(QString(64, QLatin1Char('0'))));
        QVERIFY(!DeviceIdentity::isValidSecret(QString(65, QLatin1Char('0'))));
        QVERIFY(!DeviceIdentity::isValidSecret(QString(31, QLatin1Char('0'))));
        // The length is right here, so only the capitals can make it fail.
        QVERIFY(!DeviceIdentity::isValidSecret(QString(32, QLatin1Char('A'))));
    }

    // The expected values follow from one order of steps: characters outside the allowed set
    // become blanks, runs of blanks shrink to one, the ends are trimmed, the text is cut at 40 and
    // trimmed again. If nothing is left there is no model.
    void cleanModels_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("clean");  // empty: none
        QTest::newRow("kept") << QStringLiteral("MacBook Pro (16-inch, 2021)") << QStringLiteral("MacBook Pro (16-inch, 2021)");
        QTest::newRow("blanks") << QStringLiteral("  ThinkPad\tX1  Carbon\n Gen 9 ") << QStringLiteral("ThinkPad X1 Carbon Gen 9");
        QTest::newRow("signs") << QString::fromUtf8("Galaxy™ S21+ 5G") << QStringLiteral("Galaxy S21+ 5G");
        // Each letter outside A-Z and the apostrophe turn into a blank: " a r  s PC", which
        // shrinks and trims to "a r s PC". Deleting them instead would give "ars PC".
        QTest::newRow("letters outside A-Z") << QString::fromUtf8("Çağrı's PC") << QStringLiteral("a r s PC");
        QTest::newRow("no-break space") << QString::fromUtf8("x\u00a0y") << QStringLiteral("x y");
        QTest::newRow("allowed marks") << QStringLiteral("a/b.c,d_e+f-g") << QStringLiteral("a/b.c,d_e+f-g");
        // The input has 50 characters. The first 40 are 39 letters and the space, so the trim has
        // to come after the cut to leave 39.
        QTest::newRow("cut at 40 and trimmed") << QString(39, QLatin1Char('A')) + QStringLiteral(" BBBBBBBBBB")
                                               << QString(39, QLatin1Char('A'));
        QTest::newRow("exactly 40") << QString(40, QLatin1Char('z')) << QString(40, QLatin1Char('z'));
        // Every character turns into a blank, and trimming then leaves nothing.
        QTest::newRow("only signs") << QString::fromUtf8("™®©") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void cleanModels() {
        QFETCH(QString, model);
        QFETCH(QString, clean);
        QCOMPARE(DeviceIdentity::cleanDeviceModel(model).value_or(QString()), clean);
    }

    // The first variable that isn't empty wins, in the order LC_ALL, LC_MESSAGES, LANG, and its
    // value is cut at the first full stop.
    void locales_data() {
        QTest::addColumn<QByteArray>("all");
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("locale");
        QTest::newRow("LANG") << QByteArray() << QByteArray() << QByteArray("tr_TR.UTF-8") << QStringLiteral("tr_TR");
        QTest::newRow("LC_MESSAGES first") << QByteArray() << QByteArray("de_DE.ISO-8859-1") << QByteArray("tr_TR.UTF-8")
                                           << QStringLiteral("de_DE");
        // Cutting at the full stop removes the "@euro" modifier along with the encoding.
        QTest::newRow("LC_ALL first") << QByteArray("fr_FR.UTF-8@euro") << QByteArray("de_DE") << QByteArray("tr_TR")
                                      << QStringLiteral("fr_FR");
        QTest::newRow("no full stop") << QByteArray() << QByteArray() << QByteArray("C") << QStringLiteral("C");
    }
    void locales() {
        QFETCH(QByteArray, all);
        QFETCH(QByteArray, messages);
        QFETCH(QByteArray, lang);
        QFETCH(QString, locale);
        qputenv("LC_ALL", all);
        qputenv("LC_MESSAGES", messages);
        qputenv("LANG", lang);
        QCOMPARE(platformLocaleName(), locale);
        // Puts back the values of initTestCase(), because the later check-in tests expect
        // "locale":"en_US".
        qputenv("LC_ALL", "");
        qputenv("LC_MESSAGES", "");
        qputenv("LANG", "en_US.UTF-8");
    }

    void deviceModelFromTheHost() {
        QTemporaryDir root;
        // The plugin takes the root of the tree as a parameter, so a temporary directory can play
        // the part of the system's hardware table.
        const QString dmi = root.filePath("class/dmi/id");
        QVERIFY(QDir().mkpath(dmi));
        // A messenger of its own, attached through HostLink, because DeviceInfo::model() is static
        // and takes no messenger.
        abi::Messenger messenger;
        host::DeviceInfoPlugin plugin(root.path());
        plugin.serve(&messenger);
        HostLink::attachMessenger(&messenger);
        // No table: nothing.
        QCOMPARE(*test::await(DeviceInfo::model()), std::optional<QString>());
        // A product name of blanks only counts as missing, so the product version is used in its
        // place.
        writeFile(dmi + "/product_name", "  \n");
        writeFile(dmi + "/product_version", "ThinkPad X1 Carbon Gen 9\n");
        QCOMPARE(*test::await(DeviceInfo::model()), std::optional<QString>("ThinkPad X1 Carbon Gen 9"));
        // The version file is still there, so this shows that the name comes first. It also shows
        // that the files are read again on each call: the answer changes without a new plugin.
        writeFile(dmi + "/product_name", "20XW0055GE\n");
        QCOMPARE(*test::await(DeviceInfo::model()), std::optional<QString>("20XW0055GE"));
        // The messenger is local to this test, so it has to be detached before it goes out of
        // scope. With nothing attached, the model is simply absent and the call still completes.
        HostLink::detach();
        QCOMPARE(*test::await(DeviceInfo::model()), std::optional<QString>());
    }

    // --- Loading -----------------------------------------------------------------------------

    void load_data() {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("storedId");      // "" none
        QTest::addColumn<QString>("storedSecret");  // "" none
        QTest::addColumn<QByteArray>("cache");      // "" no file
        QTest::addColumn<QString>("id");            // "new": a fresh id; else this one
        QTest::addColumn<QString>("secret");        // "new": a fresh 32-digit one; else this one
        QTest::addColumn<bool>("inStore");          // both are in the store afterwards
        QTest::addColumn<bool>("cacheKeepsSecret");

        const QString none, fresh = QStringLiteral("new");
        const QString good = QStringLiteral("ABCDEFGHJK23");
        // Forty digits: valid, but not the 32 of a newly made secret, so a kept secret can't be
        // mistaken for a fresh one.
        const QString hex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        const QString legacy = QStringLiteral("fedcba9876543210fedcba9876543210");
        // A cache that still holds a secret in the clear. Its id has a valid shape, so a row that
        // doesn't use it turns it down for its source, not its form.
        const QByteArray legacyCache = R"({"deviceId":"ZZZZYYYYXXXX","deviceSecret":"fedcba9876543210fedcba9876543210"})";
        const QByteArray noFile;
        auto row = [&](const char *name, bool locked, const QString &storedId, const QString &storedSecret, const QByteArray &cache,
                       const QString &id, const QString &secret, bool inStore, bool cacheKeepsSecret) {
            QTest::newRow(name) << locked << storedId << storedSecret << cache << id << secret << inStore << cacheKeepsSecret;
        };
        row("fresh", false, none, none, noFile, fresh, fresh, true, false);
        row("stored kept", false, good, hex40, noFile, good, hex40, true, false);
        // The id and the secret are judged separately: a malformed id is replaced while the good
        // secret next to it stays. The upper-case secret below is the same rule the other way
        // round.
        row("lower-case id", false, QStringLiteral("abcdefghjk23"), hex40, noFile, fresh, hex40, true, false);
        row("11-character id", false, QStringLiteral("ABCDEFGHJK2"), hex40, noFile, fresh, hex40, true, false);
        row("13-character id", false, QStringLiteral("ABCDEFGHJK234"), hex40, noFile, fresh, hex40, true, false);
        row("upper-case secret", false, good, hex40.toUpper(), noFile, good, fresh, true, false);
        // With the store open, only the secret is taken from the file; the id there is passed over
        // and a fresh one made. The secret moves into the store and leaves the file.
        row("legacy secret adopted", false, none, none, legacyCache, fresh, legacy, true, false);
        row("store's secret wins over legacy", false, good, hex40, legacyCache, good, hex40, true, false);
        // A locked store can't be read, so the cached id keeps the device recognisable. The secret
        // has no copy in the file, so one is made for this run and not stored.
        row("locked: cached id", true, none, none, R"({"deviceId":"ABCDEFGHJK23"})", good, fresh, false, false);
        row("locked: cached id of the wrong shape", true, none, none, R"({"deviceId":"abcdefghjk23"})", fresh, fresh, false, false);
        // The store can't take the secret over while it is locked, so the file has to keep it:
        // removing it there would destroy the only copy.
        row("locked: legacy secret used and kept", true, none, none, legacyCache, QStringLiteral("ZZZZYYYYXXXX"), legacy, false,
            true);
    }
    void load() {
        QFETCH(bool, locked);
        QFETCH(QString, storedId);
        QFETCH(QString, storedSecret);
        QFETCH(QByteArray, cache);
        QFETCH(QString, id);
        QFETCH(QString, secret);
        QFETCH(bool, inStore);
        QFETCH(bool, cacheKeepsSecret);

        test::DataDir dir;
        // A write resolves to something that is false on success, hence the negation inside
        // QVERIFY.
        if (!storedId.isEmpty())
            QVERIFY(!*test::await(m_store.write(DeviceIdentity::kIdKey, storedId)));
        if (!storedSecret.isEmpty())
            QVERIFY(!*test::await(m_store.write(DeviceIdentity::kSecretKey, storedSecret)));
        if (!cache.isEmpty())
            writeFile(dir.file(DeviceIdentity::kCacheFile), cache);
        // Locking comes after the seeding, which needs an open store, and before init(), which
        // must find it shut.
        if (locked)
            QVERIFY(test::PrivateKeyring::setLocked(true));

        auto identity = this->identity();
        identity->apiBase = QUrl();  // loading only
        QVERIFY(test::await(identity->init(dir.path(), QStringLiteral("desktop"))));

        const std::optional<QString> gotId = identity->deviceId();
        const std::optional<QString> gotSecret = identity->deviceSecret();
        if (id == "new") {
            QVERIFY2(matches(kAlphabetShape, gotId), qPrintable(gotId.value_or("none")));
            // Shape alone wouldn't show that a stored value was replaced, so it must also differ
            // from what the row had put in the store.
            QVERIFY(gotId != storedId);
        } else {
            QCOMPARE(gotId, std::optional<QString>(id));
        }
        if (secret == "new") {
            QVERIFY(matches(QStringLiteral("^[0-9a-f]{32}$"), gotSecret));
            QVERIFY(gotSecret != storedSecret);
        } else {
            QCOMPARE(gotSecret, std::optional<QString>(secret));
        }
        QCOMPARE(identity->deviceIdLabel(), DeviceIdentity::formatDeviceId(*gotId));

        // Opened only after init() has finished, so that the store can be read back without the
        // identity having seen it open.
        if (locked)
            QVERIFY(test::PrivateKeyring::setLocked(false));
        if (inStore) {
            QCOMPARE(stored(DeviceIdentity::kIdKey), *gotId);
            QCOMPARE(stored(DeviceIdentity::kSecretKey), *gotSecret);
        } else {
            // Nothing was written while the store was shut.
            QCOMPARE(stored(DeviceIdentity::kIdKey), storedId);
            QCOMPARE(stored(DeviceIdentity::kSecretKey), storedSecret);
        }
        const Json file = cacheOf(dir);
        QVERIFY(file.is_object());
        // The id goes into the file in every row, whether or not the store could be used. A later
        // start with the store locked depends on that copy.
        QCOMPARE(QString::fromStdString(file.value("deviceId", std::string())), *gotId);
        QCOMPARE(file.contains("deviceSecret"), cacheKeepsSecret);
        // A secret made or read in this run never reaches the file in the clear.
        if (!cacheKeepsSecret)
            QVERIFY(!readAll(dir.file(DeviceIdentity::kCacheFile)).contains(gotSecret->toUtf8()));

        // Once loaded, nothing changes them.
        QVERIFY(test::await(identity->load()));
        // In the locked rows the store is open by now and still empty, so a load that consulted it
        // again could end with a different identity in the middle of a run.
        QCOMPARE(identity->deviceId(), gotId);
        QCOMPARE(identity->deviceSecret(), gotSecret);
    }

    void aSecondStartReadsTheSameIdentity() {
        test::DataDir dir;
        auto first = identity();
        first->apiBase = QUrl();
        QVERIFY(test::await(first->init(dir.path(), QStringLiteral("desktop"))));
        // A separate object with nothing in memory: its values can only come from the store and
        // directory the first one filled.
        auto second = identity();
        second->apiBase = QUrl();
        QVERIFY(test::await(second->init(dir.path(), QStringLiteral("desktop"))));
        QCOMPARE(second->deviceId(), first->deviceId());
        QCOMPARE(second->deviceSecret(), first->deviceSecret());
    }

    // --- Check-in ----------------------------------------------------------------------------

    void theBodyHoldsItsMembersInOrder() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        // With a service address set, init() starts a check-in by itself; the test makes no call
        // for the first body.
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        // The body is compared as text, not as parsed JSON, because the order of the members is
        // part of what is checked. The version goes out raw, as "1.0.1+28", not as the label
        // "1.0.1 (28)".
        const QString base = QStringLiteral(R"({"device_id":"%1","platform":"desktop","app_version":"1.0.1+28",)"
                                            R"("locale":"en_US","device_secret":"%2")")
                                 .arg(*id->deviceId(), *id->deviceSecret());
        // No account: no model either.
        QCOMPARE(QString::fromUtf8(m_maker->checkinBodies[0]), base + QLatin1Char('}'));
        QVERIFY(id->lastCheckIn());

        id->setSyncAccount(QStringLiteral("acc1"));
        // Passing true sends although the first check-in has only just been applied; a plain
        // checkIn() would be held back by the 30 minutes.
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(QString::fromUtf8(m_maker->checkinBodies[1]),
                 base + QStringLiteral(R"(,"account":"acc1","model":"ThinkPad X1 Carbon"})"));

        // A model that cleans to nothing is left out.
        auto blank = identity(QString::fromUtf8("™™"));
        // An account may be set before init(), and the check-in that init() starts then carries
        // it.
        blank->setSyncAccount(QStringLiteral("acc1"));
        QVERIFY(test::await(blank->init(dir.path(), QStringLiteral("android-tv"), &life)));
        // The count runs on across identities, since they all talk to the same fixture: two from
        // the first object and this one.
        QVERIFY(checkedIn(*blank, 3));
        QVERIFY(m_maker->checkinBodies[2].contains(R"("platform":"android-tv")"));
        // The closing brace right after the account shows that the member is missing altogether,
        // not sent empty.
        QVERIFY(m_maker->checkinBodies[2].endsWith(R"("account":"acc1"})"));

        // Loaded without a platform: "macos".
        DeviceIdentity bare;
        bare.secureStore = m_store;
        bare.apiBase = QUrl(m_front->baseUrl());
        QVERIFY(test::await(bare.load()));
        // Sends without being forced, because this object has had no check-in applied yet.
        QCOMPARE(*test::await(bare.checkIn()), true);
        QVERIFY(m_maker->checkinBodies[3].contains(R"("platform":"macos")"));
    }

    void everyCheckInCarriesTheModel() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        // Set before init() so that the first of the three bodies has an account as well; without
        // one the model would be left out.
        id->setSyncAccount(QStringLiteral("acc1"));
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(m_maker->checkinBodies.size(), 3);
        for (const auto &body : m_maker->checkinBodies)
            QVERIFY2(body.endsWith(R"("model":"ThinkPad X1 Carbon"})"), body.constData());
    }

    void withoutAnIdNothingIsSent() {
        DeviceIdentity id;
        id.apiBase = QUrl(m_front->baseUrl());
        // Forcing lifts only the time limit. With no id loaded the call ends in false before any
        // request is made.
        QCOMPARE(*test::await(id.checkIn(true)), false);
        QVERIFY(m_maker->checkinBodies.isEmpty());
    }

    void theModelIsWaitedForAtMostThreeSeconds() {
        ManualClockScope clock;
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        // Keeps init() from starting a check-in that would sit in the wait for the model; the
        // address is set once loading is over.
        id->apiBase = QUrl();
        // A model source that does not answer within the wait.
        id->modelSource = []() -> QCoro::Task<std::optional<QString>> {
            // An hour on the manual clock, which moves only by advance(), so this source stays
            // silent for the whole test.
            co_await Clock::delay(3600 * 1000);
            co_return QStringLiteral("late");
        };
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        id->apiBase = QUrl(m_front->baseUrl());
        id->setSyncAccount(QStringLiteral("acc"));
        // Shared with the coroutine, so the place for the result still exists if a failed check
        // ends the test before the check-in does.
        auto done = std::make_shared<std::optional<bool>>();
        // The pointer and the result come in as parameters, which are copied into the coroutine's
        // frame. Captures would live in this temporary lambda, which is gone after the statement
        // while the coroutine is still suspended.
        [](DeviceIdentity *i, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await i->checkIn(true);
        }(id.get(), done);
        // Gives the check-in time to reach its wait before the clock moves; otherwise the 3000 ms
        // would be counted from a later moment.
        test::settle(100);
        QVERIFY(m_maker->checkinBodies.isEmpty());
        clock.clock.advance(2999);
        test::settle(100);
        QVERIFY(m_maker->checkinBodies.isEmpty());
        // 2999 + 1 = 3000 ms: the wait ends exactly at three seconds, and the check-in goes out
        // without the model instead of failing.
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return done->has_value(); }));
        QCOMPARE(**done, true);
        QVERIFY(m_maker->checkinBodies[0].endsWith(R"("account":"acc"})"));
    }

    void theThrottleCountsFromTheLastAppliedCheckIn() {
        ManualClockScope clock;
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        const QDateTime first = *id->lastCheckIn();
        // A check-in that is held back still gives true, so the result alone doesn't tell whether
        // a request was sent; the number of bodies does.
        QCOMPARE(*test::await(id->checkIn()), true);
        clock.clock.advance(29 * 60 * 1000);
        QCOMPARE(*test::await(id->checkIn()), true);
        QCOMPARE(m_maker->checkinBodies.size(), 1);
        QCOMPARE(*id->lastCheckIn(), first);

        // 30 minutes on, a failure sends and keeps the last time, so the next one sends again.
        clock.clock.advance(60 * 1000);
        // Returning true tells the fixture that the interceptor has dealt with the exchange and it
        // should send no answer of its own. The clock now stands at 29 + 1 = 30 minutes, and the
        // limit no longer holds at that point.
        m_maker->interceptCheckin = [](HttpExchange *e, const Json &) {
            e->respond(500, R"({"detail":"down"})", "application/json");
            return true;
        };
        QCOMPARE(*test::await(id->checkIn()), false);
        QCOMPARE(m_maker->checkinBodies.size(), 2);
        QCOMPARE(*id->lastCheckIn(), first);
        m_maker->interceptCheckin = nullptr;
        // Sends with the clock unmoved since the failure, because the time still counts from the
        // first success.
        QCOMPARE(*test::await(id->checkIn()), true);
        QCOMPARE(m_maker->checkinBodies.size(), 3);
        QVERIFY(*id->lastCheckIn() > first);
        QCOMPARE(*test::await(id->checkIn()), true);
        QCOMPARE(m_maker->checkinBodies.size(), 3);
    }

    void theForegroundChecksInNotAFocusChange() {
        ManualClockScope clock;
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        // Past the 30 minutes, so the time limit can't be what holds back a check-in after the
        // focus change.
        clock.clock.advance(31 * 60 * 1000);
        // Losing and regaining the focus keeps the window in sight: no check-in.
        life.setApplicationState(Qt::ApplicationInactive);
        life.setApplicationState(Qt::ApplicationActive);
        // That nothing is sent can't be waited for as a condition, so the test lets some time pass
        // and counts afterwards.
        test::settle(200);
        QCOMPARE(m_maker->checkinBodies.size(), 1);
        life.setWindowVisibility(QWindow::Minimized);
        life.setWindowVisibility(QWindow::Windowed);
        QVERIFY(checkedIn(*id, 2));
        // Within 30 minutes of that one, a return sends nothing.
        life.setWindowVisibility(QWindow::Minimized);
        life.setWindowVisibility(QWindow::Windowed);
        test::settle(200);
        QCOMPARE(m_maker->checkinBodies.size(), 2);
        // A second init replaces the listener rather than adding one.
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        // init() sends even though the last check-in is less than 30 minutes old: the limit
        // doesn't apply to a start.
        QVERIFY(checkedIn(*id, 3));
        clock.clock.advance(31 * 60 * 1000);
        life.setWindowVisibility(QWindow::Minimized);
        life.setWindowVisibility(QWindow::Windowed);
        QVERIFY(checkedIn(*id, 4));
        // Gives a leftover listener from the first init() time to show itself as a fifth body.
        test::settle(200);
        QCOMPARE(m_maker->checkinBodies.size(), 4);
    }

    void alertsCountOnlyForTheAccountOfTheCall() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        m_maker->devicesOf("acc").alerts = Json::parse(R"([{"id":1},{"id":2},{"id":3}])");
        QSignalSpy counts(id.get(), &DeviceIdentity::newDeviceCountChanged);
        id->setSyncAccount(QStringLiteral("acc"));
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(id->newDeviceCount(), 3);
        // An answer without "alerts" gives 0.
        m_maker->interceptCheckin = [](HttpExchange *e, const Json &) {
            // An empty object is a valid answer: the call succeeds and the count drops from 3 to
            // 0.
            e->respond(200, "{}", "application/json");
            return true;
        };
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(id->newDeviceCount(), 0);
        // One signal for 0 to 3 and one for 3 to 0.
        QCOMPARE(counts.size(), 2);
        // Setting the account again changes nothing; another one resets the count at once.
        m_maker->interceptCheckin = nullptr;
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(id->newDeviceCount(), 3);
        QSignalSpy changes(id.get(), &DeviceIdentity::changed);
        id->setSyncAccount(QStringLiteral("acc"));
        QCOMPARE(changes.size(), 0);
        id->setSyncAccount(QStringLiteral("other"));
        QCOMPARE(id->newDeviceCount(), 0);
        // A new account and the reset of the count it brings are announced together, in a single
        // signal.
        QCOMPARE(changes.size(), 1);
        // Without an account the count is 0 whatever the answer says.
        id->setSyncAccount(std::nullopt);
        m_maker->interceptCheckin = [](HttpExchange *e, const Json &) {
            e->respond(200, R"({"alerts":4})", "application/json");
            return true;
        };
        QCOMPARE(*test::await(id->checkIn(true)), true);
        QCOMPARE(id->newDeviceCount(), 0);
    }

    void anOlderAnswerAfterANewerOneChangesNothing() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        id->setSyncAccount(QStringLiteral("acc"));
        Held held;
        m_maker->interceptCheckin = [&held](HttpExchange *e, const Json &) {
            held.exchanges << QPointer<HttpExchange>(e);
            return true;
        };
        // Made after the account was set, so the signal from that change isn't among those counted
        // at the end.
        QSignalSpy changes(id.get(), &DeviceIdentity::changed);
        std::optional<bool> older, newer;
        auto run = [](DeviceIdentity *i, std::optional<bool> *out) -> QCoro::Task<> { *out = co_await i->checkIn(true); };
        run(id.get(), &older);
        // The second call starts only once the first has arrived, which fixes index 0 as the older
        // request and index 1 as the newer.
        QVERIFY(test::waitFor([&] { return held.exchanges.size() == 1; }));
        run(id.get(), &newer);
        QVERIFY(test::waitFor([&] { return held.exchanges.size() == 2; }));
        QVERIFY(id->checkingIn());

        // Answered in reverse: the newer request gets 5 first, and the older one's 9 comes in
        // afterwards and must not replace it.
        held.answer(1, R"({"alerts":5})");
        QVERIFY(test::waitFor([&] { return newer.has_value(); }));
        QCOMPARE(*newer, true);
        QCOMPARE(id->newDeviceCount(), 5);
        const QDateTime applied = *id->lastCheckIn();
        // The older one still runs: the state says so.
        QVERIFY(id->checkingIn());

        held.answer(0, R"({"alerts":9})");
        QVERIFY(test::waitFor([&] { return older.has_value(); }));
        // The older request did succeed, so its caller gets true; its count and time are just not
        // applied.
        QCOMPARE(*older, true);
        QCOMPARE(id->newDeviceCount(), 5);
        QCOMPARE(*id->lastCheckIn(), applied);
        QVERIFY(!id->checkingIn());
        // Each start and each end told the listeners.
        QCOMPARE(changes.size(), 4);
    }

    void anAccountChangedDuringTheCallLeavesTheCount() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        id->setSyncAccount(QStringLiteral("a"));
        Held held;
        m_maker->interceptCheckin = [&held](HttpExchange *e, const Json &) {
            held.exchanges << QPointer<HttpExchange>(e);
            return true;
        };
        std::optional<bool> result;
        [](DeviceIdentity *i, std::optional<bool> *out) -> QCoro::Task<> { *out = co_await i->checkIn(true); }(id.get(), &result);
        QVERIFY(test::waitFor([&] { return held.exchanges.size() == 1; }));
        // The request has already gone out for "a", so the 7 in its answer says nothing about "b",
        // whose count starts at 0.
        id->setSyncAccount(QStringLiteral("b"));
        held.answer(0, R"({"alerts":7})");
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QCOMPARE(*result, true);
        QCOMPARE(id->newDeviceCount(), 0);
        QVERIFY(id->lastCheckIn());
    }

    void failuresGiveFalseAndKeepTheLastTime_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The body is a valid answer with its own count, so only the status can make this row
        // fail, and an applied 2 would show against the expected 1.
        QTest::newRow("500") << 500 << QByteArray(R"({"alerts":2})");
        QTest::newRow("not an object") << 200 << QByteArray("[1,2]");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        QTest::newRow("empty") << 200 << QByteArray();
        // A count of the wrong type makes the whole answer a failure, unlike a missing "alerts",
        // which counts as 0.
        QTest::newRow("alerts as text") << 200 << QByteArray(R"({"alerts":"3"})");
    }
    void failuresGiveFalseAndKeepTheLastTime() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        id->setSyncAccount(QStringLiteral("acc"));
        // One alert brings the count to 1 before the failure, so that a reset to 0 would be
        // noticed.
        m_maker->devicesOf("acc").alerts = Json::parse(R"([{"id":1}])");
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));
        const QDateTime last = *id->lastCheckIn();
        QCOMPARE(id->newDeviceCount(), 1);
        m_maker->interceptCheckin = [status, body](HttpExchange *e, const Json &) {
            e->respond(status, body, "application/json");
            return true;
        };
        QCOMPARE(*test::await(id->checkIn(true)), false);
        QCOMPARE(*id->lastCheckIn(), last);
        QCOMPARE(id->newDeviceCount(), 1);
        QVERIFY(!id->checkingIn());
    }

    void anUntrustedCertificateGivesFalse() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        // Loading happens without a check-in, so the one below is the first contact with the
        // service and lastCheckIn() starts out empty.
        id->apiBase = QUrl();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        id->apiBase = QUrl(m_front->baseUrl());
        const QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        QSslConfiguration plain = trusting;
        // Only the system's authorities remain, without the test's own, so the front's certificate
        // can't be verified.
        plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(plain);
        const bool result = *test::await(id->checkIn(true));
        // Put back before the checks: a failing QCOMPARE returns at once and would leave the later
        // tests without trust in the front. That is why the result is kept in a variable first.
        QSslConfiguration::setDefaultConfiguration(trusting);
        QCOMPARE(result, false);
        QVERIFY(m_maker->checkinBodies.isEmpty());
        QVERIFY(!id->lastCheckIn());
    }

    void anAnswerPastTheDeadlineGivesFalse() {
        test::DataDir dir;
        AppLifecycle life;
        auto id = identity();
        id->apiBase = QUrl();
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        id->apiBase = QUrl(m_front->baseUrl());
        QCOMPARE(id->deadlineMs, qint64(12000));
        // Measured in real time, as this test has no manual clock, so the default of 12 seconds is
        // shortened.
        id->deadlineMs = 300;
        Held held;
        m_maker->interceptCheckin = [&held](HttpExchange *e, const Json &) {
            held.exchanges << QPointer<HttpExchange>(e);
            return true;
        };
        QElapsedTimer t;
        t.start();
        QCOMPARE(*test::await(id->checkIn(true)), false);
        // Leaves plenty of slack over 300 ms but stays below 12 seconds, so a call that went by
        // the default deadline would fail here.
        QVERIFY(t.elapsed() < 5000);
        // The request did arrive, so false comes from the missing answer and not from a failed
        // connection.
        QCOMPARE(held.exchanges.size(), 1);
        QVERIFY(!id->lastCheckIn());
        QVERIFY(!id->checkingIn());
    }

    // The sync service hands the account code over and forces one check-in per new code.
    void attachingAProfileChecksInOncePerNewCode() {
        test::DataDir dir;
        // Started before the identity loads, so the search for the secret covers the lines written
        // during init() too.
        test::LogCapture log;
        // The shared instance is used because SyncService is given no identity: it hands the code
        // to this one, as the check on syncAccount() shows.
        DeviceIdentity *id = DeviceIdentity::instance();
        id->secureStore = m_store;
        id->apiBase = QUrl(m_front->baseUrl());
        id->modelSource = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Latitude 7440"); };
        AppLifecycle life;
        QVERIFY(test::await(id->init(dir.path(), QStringLiteral("desktop"), &life)));
        QVERIFY(checkedIn(*id, 1));

        SettingsStore settings(dir.file("settings.json"));
        UserStore store(dir.file("user_p1.json"));
        SyncService sync;
        sync.init(&settings, true, &life);
        const Profile profile(QStringLiteral("p1"), QStringLiteral("Home"), QStringLiteral("http://provider.test:8080"),
                              QStringLiteral("alice"), QStringLiteral("pw"), ProfileKind::xtream);
        // Worked out apart from attach(), so the code that arrives at the identity has something
        // independent to be compared with.
        const QString code = test::await(SyncService::accountFor(profile))->value();
        sync.attach(profile, &store);
        QVERIFY(checkedIn(*id, 2));
        QCOMPARE(id->syncAccount(), std::optional<QString>(code));
        const QByteArray body = m_maker->checkinBodies[1];
        QVERIFY(body.endsWith(QStringLiteral(R"("account":"%1","model":"Latitude 7440"})").arg(code).toUtf8()));

        // Same profile, same code: no new check-in is forced, and the count stays at 2.
        sync.attach(profile, &store);
        test::settle(300);
        QCOMPARE(m_maker->checkinBodies.size(), 2);
        sync.detach();

        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(code), qPrintable(line));
            QVERIFY2(!line.contains(*id->deviceSecret()), qPrintable(line));
        }
        // Failures log too; neither the code nor the secret goes with them.
        m_maker->interceptCheckin = [](HttpExchange *e, const Json &) {
            e->respond(500);
            return true;
        };
        QCOMPARE(*test::await(id->checkIn(true)), false);
        // Makes sure the failure really was logged; otherwise the search below could pass for lack
        // of anything to find.
        QVERIFY(log.contains(QStringLiteral("check-in failed")));
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(code), qPrintable(line));
            QVERIFY2(!line.contains(*id->deviceSecret()), qPrintable(line));
        }
        // The instance outlives this test, so the account is taken off it.
        id->setSyncAccount(std::nullopt);
    }
};

// Runs on a core application without a GUI. The window states in these tests are plain enum values
// handed to AppLifecycle, so no window or display is needed.
QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
