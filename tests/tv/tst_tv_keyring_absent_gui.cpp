// The real TV program over a keyring daemon of the test's own whose default alias names no
// collection (as a desktop that never made a login keyring): the keyring notice says that nothing
// can be saved, and once a default keyring is there again its "Try again", reached with the
// remote, finds it and the notice goes.
#include "support/private_keyring.h"
#include "support/test_support.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

bool setDefaultAlias(const QString &path) {
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                    "org.freedesktop.Secret.Service", "SetAlias");
    m << QString("default") << QVariant::fromValue(QDBusObjectPath(path));
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

class TestTvKeyringAbsent : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    test::PrivateKeyring m_keyring;
    QString m_collection;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        m_keyring.useInThisProcess();
        m_collection = test::PrivateKeyring::defaultCollection();
        QVERIFY(!m_collection.isEmpty());
    }

    void theNoticeSaysNothingCanBeSavedUntilAKeyringIsThere() {
        QVERIFY(setDefaultAlias("/"));
        QVERIFY(test::PrivateKeyring::defaultCollection().isEmpty());
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        test::UiShots shots(QStringLiteral("tv-keyring-absent"));
        shots.attach(m_app->window());
        QVERIFY(m_tv.toHome());

        QVERIFY(test::waitFor([&] { return m_tv.find("tvKeyringNotice") != nullptr; }, test::kHangMs));
        QVERIFY2(m_tv.find("tvKeyringText")->property("text").toString().startsWith("No keyring can keep your accounts"),
                 qPrintable(m_tv.find("tvKeyringText")->property("text").toString()));
        QCOMPARE(m_tv.find("tvKeyringUnlock")->property("text").toString(), QString("Try again"));
        shots.grab("no-keyring-home");

        // The user makes a default keyring, then goes up to the notice's button and presses OK.
        QVERIFY(setDefaultAlias(m_collection));
        for (int i = 0; i < 8 && m_tv.focused() != "tvKeyringUnlock"; ++i)
            m_tv.key(Qt::Key_Up);
        QCOMPARE(m_tv.focused(), QString("tvKeyringUnlock"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.find("tvKeyringNotice") == nullptr; }, test::kHangMs));
        shots.grab("keyring-back-home");
    }

    void cleanupTestCase() {
        if (!m_collection.isEmpty())
            setDefaultAlias(m_collection);
    }
};

QTEST_MAIN(TestTvKeyringAbsent)
#include "tst_tv_keyring_absent_gui.moc"
