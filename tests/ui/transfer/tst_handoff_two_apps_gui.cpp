// Both sides of a delivery for real, as two people with two computers meet them: this program's
// app sends from "Send to a TV or another device", and a second app, started from this program
// in a process of its own over its own data folder and its own keyring (a session bus and keyring
// daemon of its own), receives on "Get from another device". Both talk to the maker's stand-in
// over HTTPS on 127.0.0.1. The second app takes the code from its own page, the first types it;
// two accounts with their secrets, the theme, the PIN record and a WebDAV server with its
// password arrive, and they work there: the accounts load their lists, the PIN opens, the server
// lets the password that arrived sign in. Afterwards no file of either data folder holds a
// password, the secret of a link or the PIN hash. Screenshots of both sides land in
// $VEXO_SHOTS_DIR/handoff-sender and $VEXO_SHOTS_DIR/handoff-receiver.
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/device_identity.h"
#include "features/handoff/handoff_receiver.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "state/handoff_receive_model.h"
#include "support/private_keyring.h"
#include "support/server_harness.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"
#include "ui/transfer/send_to_tv_screen.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QtTest>

#include <cstdio>

using namespace vexo;

namespace {

const QString kXtreamPass = QStringLiteral("fixture-pass");
const QString kLinkSecret = QStringLiteral("m3u-link-secret-9");
const QString kDavUser = QStringLiteral("vexo");
const QString kDavPass = QStringLiteral("dav-pass-77");
const QString kPin = QStringLiteral("4821");

// What the receiving app reports to the sender's side: one line each, on its standard output.
void report(const char *what, const QString &value) {
    std::printf("@@%s %s\n", what, qPrintable(value));
    std::fflush(stdout);
}

AppState *state() { return AppState::instance(); }

}  // namespace

// The receiving app, in the second process. Its environment names its data folder, its keyring's
// bus, the stand-in's address, and the sender's provider and WebDAV addresses to check against.
class ReceiverApp : public QObject {
    Q_OBJECT
    test::RealApp m_app;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool shows(const QString &name, int ms = 20000) {
        return test::waitFor([&] { return find(name) != nullptr; }, ms);
    }
    HandoffReceiveModel *page() const {
        QQuickItem *p = find(QStringLiteral("receiveFromPhoneScreen"));
        return p ? p->property("model").value<HandoffReceiveModel *>() : nullptr;
    }
    bool stage(const char *name, int ms = 20000) {
        return test::waitFor([&] { return page() && page()->stageName() == QLatin1String(name); }, ms);
    }

private Q_SLOTS:
    void initTestCase() {
        // The stand-in's certificate comes from the sender's test authority.
        const QSslCertificate ca(qgetenv("VEXO_TWO_APPS_CA"));
        QVERIFY(!ca.isNull());
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificate(ca);
        QSslConfiguration::setDefaultConfiguration(conf);
        const QUrl api(qEnvironmentVariable("VEXO_TWO_APPS_API"));
        QVERIFY(api.isValid());
        DeviceIdentity::instance()->apiBase = api;
        handoffAddresses() = {api, QStringLiteral("https://vexo.example")};
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("handoff-receiver"), &error), qPrintable(error));
        m_app.nav()->setPageTransitionMs(0);
    }

    void receivesEverything() {
        // A new user's app: nothing saved yet.
        QVERIFY(state()->profiles().profiles().isEmpty());
        QVERIFY(!AdultLock::instance()->hasPin());
        ShellNav::instance()->setTab(ShellNav::settings);
        QVERIFY(shows(QStringLiteral("settingsScreen")));
        QVERIFY(m_app.click(QStringLiteral("settingsReceive")));
        QVERIFY(m_app.settledOn(QStringLiteral("receiveFromPhoneScreen")));
        QVERIFY2(stage("waiting"), qPrintable(page() ? page()->stageName() + " " + page()->failureName() : QString("no page")));
        QCOMPARE(find(QStringLiteral("handoffReceiveCode"))->property("text").toString(), page()->code());
        report("security", page()->keyCode());
        report("code", page()->code());

        // The other computer sends; the offer names everything.
        QVERIFY(stage("received", 180000));
        QVERIFY(shows(QStringLiteral("handoffIncoming")));
        QCOMPARE(find(QStringLiteral("handoffIncoming"))->property("text").toString(),
                 QStringLiteral("A computer is sending 2 accounts, settings, the adult content PIN and 1 Home Media server."));
        report("delivery", find(QStringLiteral("handoffOfferCodeText"))->property("text").toString());
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("incoming")).isEmpty());
        QVERIFY(m_app.click(QStringLiteral("handoffAccept")));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }, 60000));
        report("accepted", QStringLiteral("yes"));

        // The accounts, with their secrets, in this app's own stores; both load their lists.
        const QList<Profile> profiles = state()->profiles().profiles();
        QCOMPARE(profiles.size(), 2);
        std::optional<Profile> xtream, m3u;
        for (const Profile &p : profiles)
            (p.kind() == ProfileKind::xtream ? xtream : m3u) = p;
        QVERIFY(xtream && m3u);
        QCOMPARE(xtream->password(), kXtreamPass);
        QCOMPARE(xtream->url(), qEnvironmentVariable("VEXO_TWO_APPS_PROVIDER"));
        QVERIFY(m3u->url().contains(kLinkSecret));
        for (const Profile &p : {*xtream, *m3u}) {
            state()->openProfile(p);  // followed below by its catalog
            QVERIFY2(test::waitFor([&] {
                         return state()->active() && state()->active()->id() == p.id() && state()->catalog() &&
                                !state()->catalog()->isEmpty();
                     }, 60000),
                     qPrintable(p.name()));
        }
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("home-after")).isEmpty());

        // The theme of the other computer, and its PIN.
        QCOMPARE(state()->settings().themeVariant(), AppThemeVariant::light);
        QVERIFY(AdultLock::instance()->hasPin());
        QCOMPARE(*test::await(AdultLock::instance()->check(QStringLiteral("0000"))), PinCheck::wrong);
        QCOMPARE(*test::await(AdultLock::instance()->check(kPin)), PinCheck::ok);

        // The server with its password: a sign-in with the password from this app's keyring lists
        // its folder, as the server's page signs in; a wrong password does not.
        MediaSourceStore *media = MediaSourceService::instance()->store();
        QVERIFY(test::await(media->load()));
        QCOMPARE(media->servers().size(), 1);
        const MediaConnection dav = media->servers().first();
        QCOMPARE(dav.type(), MediaSourceType::webdav);
        QCOMPARE(dav.port(), qEnvironmentVariableIntValue("VEXO_TWO_APPS_DAV_PORT"));
        const QString arrived = test::await(media->password(dav))->value_or(QString());
        QCOMPARE(arrived, kDavPass);
        QStringList names;
        QString why;
        const auto signIn = [&]() -> QCoro::Task<> {
            try {
                for (const MediaEntry &e : co_await MediaSourceService::instance()->browse(dav, std::nullopt, arrived))
                    names << e.name;
            } catch (const std::exception &e) {
                why = QString::fromUtf8(e.what());
            } catch (...) {
                why = QStringLiteral("failed");
            }
        };
        QVERIFY(test::await(signIn()));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(names.contains(QStringLiteral("Films")), qPrintable(names.join(", ")));
        bool refused = false;
        const auto wrongPassword = [&]() -> QCoro::Task<> {
            try {
                co_await MediaSourceService::instance()->browse(dav, std::nullopt, QStringLiteral("not-the-password"));
            } catch (...) {
                refused = true;
            }
        };
        QVERIFY(test::await(wrongPassword()));
        QVERIFY(refused);

        // Everything this app holds goes to its files before the sender looks at them.
        QVERIFY(test::await(state()->flushAll()));
        report("checked", QStringLiteral("yes"));
    }
};

// The sending app, in this process, and the second process around it.
class TestHandoffTwoApps : public QObject {
    Q_OBJECT
    test::RealApp m_app;
    test::DataDir m_data;
    QTemporaryDir m_otherData;
    test::PrivateKeyring m_otherKeyring;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<test::TlsFront> m_front;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<test::WebdavServer> m_dav;
    QProcess m_other;
    QByteArray m_otherOut;
    QByteArray m_otherErr;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    bool shows(const QString &name) { return test::waitFor([&] { return find(name) != nullptr; }, 20000); }
    SendToTvScreen *page() const {
        QQuickItem *p = find(QStringLiteral("sendToTvScreen"));
        return p ? p->property("model").value<SendToTvScreen *>() : nullptr;
    }
    bool step(const char *name, int ms = 20000) {
        return test::waitFor([&] { return page() && page()->stepName() == QLatin1String(name); }, ms);
    }
    // The value of the other app's last report of that kind, once it came.
    std::optional<QString> reported(const char *what, int ms = 120000) {
        const QByteArray marker = QByteArray("@@") + what + ' ';
        std::optional<QString> value;
        test::waitFor([&] {
            m_otherOut += m_other.readAllStandardOutput();
            m_otherErr += m_other.readAllStandardError();
            for (const QByteArray &line : m_otherOut.split('\n'))
                if (line.startsWith(marker))
                    value = QString::fromUtf8(line.mid(marker.size()));
            return value.has_value() || m_other.state() == QProcess::NotRunning;
        }, ms);
        return value;
    }
    QString otherLog() const { return QString::fromUtf8(m_otherOut.right(6000) + "\n" + m_otherErr.right(6000)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(test::TestCa::trustInProcess());
        m_maker = std::make_unique<test::MakerFixture>();
        m_front = std::make_unique<test::TlsFront>(m_maker->port());
        QVERIFY(m_front->listen());
        DeviceIdentity::instance()->apiBase = QUrl(m_front->baseUrl());
        handoffAddresses() = {QUrl(m_front->baseUrl()), QStringLiteral("https://vexo.example")};
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        // The provider both accounts come from: the player API, and a playlist link with its secret.
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(4, 4, 2);
        m_provider->setFile(QStringLiteral("/get.php"),
                            "#EXTM3U\n#EXTINF:-1 tvg-id=\"one\" group-title=\"News\",News One\n" +
                                m_provider->baseUrl().toUtf8() + "/live/one.ts\n",
                            "audio/x-mpegurl");
        m_dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = kDavUser, .password = kDavPass});
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        QVERIFY(test::writeTree(m_dav->root(), {{"Films/Arrival (2016).mkv", "video"}}));
        QString error;
        QVERIFY2(m_otherKeyring.start(&error), qPrintable(error));
        QVERIFY2(m_app.start(QStringLiteral("handoff-sender"), &error), qPrintable(error));
        m_app.nav()->setPageTransitionMs(0);
        test::RealApp::removeServers();
    }
    void cleanupTestCase() {
        if (m_other.state() != QProcess::NotRunning) {
            m_other.kill();
            m_other.waitForFinished(5000);
        }
        test::await(AdultLock::instance()->removePin());
        test::await(MediaSourceService::instance()->store()->remove(QStringLiteral("srvdav")));
        m_app.removeProfiles();
    }

    void everythingArrivesAndWorksInTheOtherApp() {
        // This computer: two accounts with secrets, a PIN, a WebDAV server with its password, the
        // light theme.
        const QString link = m_provider->baseUrl() + QStringLiteral("/get.php?username=dora&password=") + kLinkSecret +
                             QStringLiteral("&type=m3u_plus");
        const auto written = test::await(m_app.state()->profiles().upsertAll(
            {Profile(QStringLiteral("pliving"), QStringLiteral("Living room"), m_provider->baseUrl(), m_provider->username(),
                     kXtreamPass, ProfileKind::xtream),
             Profile(QStringLiteral("plink"), QStringLiteral("Linked list"), link, QString(), QString(), ProfileKind::m3u)}));
        QVERIFY(written && !written->has_value());
        QVERIFY(test::await(AdultLock::instance()->setPin(kPin)));
        const std::optional<QVariantMap> record = AdultLock::instance()->pinRecord();
        QVERIFY(record);
        MediaConnection::Fields f;
        f.id = QStringLiteral("srvdav");
        f.name = QStringLiteral("Attic");
        f.type = MediaSourceType::webdav;
        f.host = QStringLiteral("127.0.0.1");
        f.port = m_dav->port();
        f.username = kDavUser;
        MediaSourceStore *media = MediaSourceService::instance()->store();
        QVERIFY(test::await(media->load()));
        QVERIFY(test::await(media->upsert(MediaConnection(f), kDavPass)));
        m_app.state()->settings().setThemeVariant(AppThemeVariant::light);

        // The other computer: its own app, data folder and keyring, waiting with a code.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEXO_TWO_APPS_RECEIVER", "1");
        env.insert("VEXO_TWO_APPS_API", m_front->baseUrl());
        env.insert("VEXO_TWO_APPS_CA", QString::fromLatin1(test::TestCa::instance().ca.toPem()));
        env.insert("VEXO_TWO_APPS_PROVIDER", m_provider->baseUrl());
        env.insert("VEXO_TWO_APPS_DAV_PORT", QString::number(m_dav->port()));
        env.insert("VEXO_DATA_DIR", m_otherData.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(m_otherKeyring.address()));
        m_other.setProcessEnvironment(env);
        m_other.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(m_other.waitForStarted(10000));
        const std::optional<QString> security = reported("security");
        const std::optional<QString> code = reported("code");
        QVERIFY2(security && code, qPrintable(otherLog()));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3} \\d{3}$")).match(*security).hasMatch());

        // This app's user types the code the other screen shows. The other app's window takes the
        // keys when it is shown, which may come after the code it reported: the user clicks back here
        // until this window has them.
        QVERIFY(test::waitFor([&] {
            if (!m_app.window()->isActive())
                m_app.window()->requestActivate();
            QTest::qWait(100);
            return m_app.window()->isActive();
        }, 20000));
        test::settle(300);
        QVERIFY(m_app.window()->isActive());
        ShellNav::instance()->setTab(ShellNav::settings);
        QVERIFY(shows(QStringLiteral("settingsScreen")));
        QVERIFY(m_app.click(QStringLiteral("settingsSendToTv")));
        QVERIFY(m_app.settledOn(QStringLiteral("sendToTvScreen")));
        QVERIFY(step("connect"));
        QVERIFY(m_app.click(QStringLiteral("handoffCode")));
        for (const QChar c : code->toLower())
            if (c.isLetterOrNumber())  // the grouping is the field's own
                QTest::keyClick(m_app.window(), c.toLatin1());
        QTest::keyClick(m_app.window(), Qt::Key_Return);
        QVERIFY(step("form"));
        // The same security code on both screens: the key is the other app's own.
        QCOMPARE(find(QStringLiteral("handoffSecurityText"))->property("text").toString(), *security);
        QVERIFY(shows(QStringLiteral("handoffAccount-pliving")));
        QVERIFY(shows(QStringLiteral("handoffAccount-plink")));
        QVERIFY(shows(QStringLiteral("handoffPin")));
        QVERIFY(m_app.click(QStringLiteral("handoffServersSwitch")));
        QVERIFY(test::waitFor([&] { return page()->sendServers() && page()->sendPin() && page()->sendSettings(); }));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("form")).isEmpty());
        QVERIFY(m_app.click(QStringLiteral("handoffSend")));
        // The user checked the other screen: the same code.
        QVERIFY(shows(QStringLiteral("confirmYes")));
        QVERIFY(test::waitFor([&] { return find(QStringLiteral("confirmYes"))->isVisible(); }));
        test::settle(300);
        QVERIFY(m_app.click(QStringLiteral("confirmYes")));
        QVERIFY(shows(QStringLiteral("adultPinField")));
        QVERIFY(m_app.click(QStringLiteral("adultPinField")));
        QVERIFY(test::waitFor([&] { return m_app.find(QStringLiteral("adultPinField"))->hasActiveFocus(); }));
        for (const QChar ch : kPin)
            QTest::keyClick(m_app.window(), ch.toLatin1());
        QVERIFY(m_app.click(QStringLiteral("adultPinOk")));
        QVERIFY(step("sent"));
        // The other screen shows this page's delivery code beside what arrived.
        const std::optional<QString> delivery = reported("delivery");
        QVERIFY2(delivery, qPrintable(otherLog()));
        QCOMPARE(find(QStringLiteral("handoffDeliveryCodeText"))->property("text").toString(), *delivery);

        // The other app accepts; this page follows it to the end.
        QVERIFY2(reported("accepted", 180000), qPrintable(otherLog()));
        QVERIFY(step("received", 60000));
        QVERIFY(shows(QStringLiteral("handoffReceived")));
        m_app.shots().settle();
        QVERIFY(!m_app.shots().grab(QStringLiteral("received")).isEmpty());
        QVERIFY(m_app.click(QStringLiteral("handoffDone")));

        // The other app checked what arrived and ended well.
        QVERIFY2(reported("checked", 300000), qPrintable(otherLog()));
        QVERIFY(test::waitFor([&] { return m_other.state() == QProcess::NotRunning; }, 60000));
        m_otherOut += m_other.readAllStandardOutput();
        m_otherErr += m_other.readAllStandardError();
        QCOMPARE(m_other.exitStatus(), QProcess::NormalExit);
        QVERIFY2(m_other.exitCode() == 0, qPrintable(otherLog()));

        // No file of either data folder holds a secret.
        QVERIFY(test::await(m_app.state()->flushAll()));
        const QByteArray hash = record->value(QStringLiteral("hash")).toString().toUtf8();
        QVERIFY(hash.size() >= 32);
        int files = 0;
        for (const QString &folder : {m_data.path(), m_otherData.path()}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (!file.open(QIODevice::ReadOnly))
                    continue;  // a socket or a file the app keeps to itself
                ++files;
                const QByteArray bytes = file.readAll();
                for (const QByteArray &secret : {kXtreamPass.toUtf8(), kLinkSecret.toUtf8(), kDavPass.toUtf8(), hash})
                    QVERIFY2(!bytes.contains(secret), qPrintable(file.fileName() + QStringLiteral(" holds a secret")));
            }
        }
        QVERIFY(files > 2);  // both apps wrote their files
    }
};

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (qEnvironmentVariableIsSet("VEXO_TWO_APPS_RECEIVER")) {
        ReceiverApp receiver;
        return QTest::qExec(&receiver, argc, argv);
    }
    TestHandoffTwoApps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handoff_two_apps_gui.moc"
