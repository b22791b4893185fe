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

        // The user makes a default keyring, opens Settings, then goes up from a button of its first
        // card to the notice's button and presses OK.
        QVERIFY(setDefaultAlias(m_collection));
        for (int i = 0; i < 6 && !m_tv.focused().startsWith("menu."); ++i)
            m_tv.key(Qt::Key_Left);
        for (int i = 0; i < 14 && m_tv.focused() != "menu.settings"; ++i)
            m_tv.key(Qt::Key_Down);
        QCOMPARE(m_tv.focused(), QString("menu.settings"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.find("tvSettingsScreen") != nullptr && !m_tv.focused().isEmpty() && !m_tv.focused().startsWith("menu."); }));
        // Its second button: the page's first focus is not the one to come back to.
        m_tv.key(Qt::Key_Right);
        QString below;
        for (int i = 0; i < 8 && m_tv.focused() != "tvKeyringUnlock"; ++i) {
            below = m_tv.focused();
            m_tv.key(Qt::Key_Up);
        }
        QCOMPARE(m_tv.focused(), QString("tvKeyringUnlock"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_tv.find("tvKeyringNotice") == nullptr; }, test::kHangMs));
        // The button went with the notice: the settings tile the user came up from has the focus
        // again, and the remote moves on from there.
        QVERIFY2(test::waitFor([&] { return m_tv.focused() == below; }), qPrintable(m_tv.focused() + " instead of " + below));
        QQuickItem *page = m_tv.find("tvSettingsScreen");
        QVERIFY(page);
        bool onPage = false;
        for (QQuickItem *i = m_app->window()->activeFocusItem(); i; i = i->parentItem())
            onPage = onPage || i == page;
        QVERIFY(onPage);
        shots.grab("keyring-gone-focus-back");
        m_tv.key(Qt::Key_Down);
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty() && m_tv.focused() != below; }), qPrintable(m_tv.focused()));
        shots.grab("keyring-back-home");
    }

    void cleanupTestCase() {
        if (!m_collection.isEmpty())
            setDefaultAlias(m_collection);
    }
};

QTEST_MAIN(TestTvKeyringAbsent)
#include "tst_tv_keyring_absent_gui.moc"
