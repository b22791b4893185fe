// The TV player page on the real TV program under Xvfb with real libmpv: a 160×90 clip of the
// provider fixture plays full screen, OK brings up the overlay and back takes it down; a stream
// the fixture refuses ends on the error card with "Try again" focused, and the account's user
// name and password never reach the log.
#include "../player/media_fixture.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/screens/tv_player_controller.h"
#include "tv/screens/tv_player_open.h"
#include "tv/tv_root_model.h"
#include "tv/tv_video.h"
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

QStringList g_log;
QtMessageHandler g_previous = nullptr;
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    g_log << text;
    if (g_previous)
        g_previous(type, context, text);
}

}  // namespace

class TestTvPlayerGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    QTemporaryDir m_media;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(window());
        return t ? t->objectName() : QString();
    }
    void key(int k) {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &release);
    }
    QString movieUrl(const QString &file) const {
        return m_provider->baseUrl() + "/movie/" + m_provider->username() + "/" + m_provider->password() + "/" + file;
    }
    TvPlayerController *openFile(const QString &url) {
        TvPlayerScreen screen;
        screen.fileUrl = url;
        screen.fileTitle = QStringLiteral("Fixture clip");
        return tvOpenPlayer(nullptr, screen);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::makeMedia(m_media.filePath("clip.mp4"), 30, {}, "160x90"));
        QFile clip(m_media.filePath("clip.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->setStreamBody(clip.readAll());

        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        m_lock = std::make_unique<AdultLock>(&m_pins, nullptr);
        AdultLock::setInstance(m_lock.get());
        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        m_app->window()->setQuitFunction([] {});
        m_app->window()->resize(1280, 720);
        QString error;
        QVERIFY2(m_app->startApp(host::HostApp::Interface::Tv, &error, test::binaryDir() + QStringLiteral("/libApp.so")),
                 qPrintable(error));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QVERIFY(test::waitFor([&] { return find("tvApp") != nullptr; }));
        // Past the consent question to the home page.
        QVERIFY(test::waitFor([&] { return focused() == "tvConsentAllow"; }));
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-player"));
        m_shots->attach(window());
    }

    void theClipPlaysAndTheOverlayComesAndGoes() {
        TvPlayerController *page = openFile(movieUrl("7.mp4"));
        QVERIFY(page);
        QPointer<TvPlayerController> alive(page);
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") != nullptr; }));
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->positionMs() > 1500; }));
        QVERIFY(!page->failed());
        QVERIFY(!page->spinnerShown());
        const QList<test::ProviderFixture::Seen> &seen = m_provider->requests();
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const auto &r) { return r.path.startsWith("/movie/"); }));
        // The picture is on screen: the clip's test pattern is not black in the middle.
        QVERIFY(test::waitFor([&] {
            const QImage shot = window()->grabWindow();
            const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
            return c.red() + c.green() + c.blue() > 60;
        }));
        QVERIFY(!page->overlayVisible());
        key(Qt::Key_Return);
        QVERIFY(page->overlayVisible());
        QVERIFY(page->video()->playing());
        QVERIFY(test::waitFor([&] { return find("tvPlayerOverlay") && find("tvPlayerOverlay")->opacity() == 1; }));
        QCOMPARE(find("tvPlayerTitle")->property("text").toString(), QString("Fixture clip"));
        m_shots->grab("overlay-black");

        // Back hides the overlay; a second back a second later leaves.
        key(Qt::Key_Escape);
        QVERIFY(!page->overlayVisible());
        QCOMPARE(nav()->depth(), 2);
        test::settle(1200);
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(test::waitFor([&] { return !alive; }));
        QVERIFY(test::waitFor([&] { return focused() == "tvHomeAddAccount"; }));
    }

    void aRefusedStreamEndsOnTheCard() {
        g_log.clear();
        g_previous = qInstallMessageHandler(keepLog);
        m_provider->setFault("/movie/", test::Fault::status_(404));
        TvPlayerController *page = openFile(movieUrl("8.mp4"));
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->failed(); }));
        QVERIFY(test::waitFor([&] { return focused() == "tvPlayerCard.retry"; }));
        QVERIFY(test::waitFor([&] { return find("tvPlayerErrorCard") && find("tvPlayerErrorCard")->opacity() == 1; }));
        QCOMPARE(find("tvPlayerErrorText")->property("text").toString(), QString("Couldn't open the stream"));
        m_shots->grab("error-card-black");

        // Try again, still refused: the card comes back with the focus on it.
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !page->failed() || focused() != "tvPlayerCard.retry"; }));
        QVERIFY(test::waitFor([&] { return page->failed() && focused() == "tvPlayerCard.retry"; }));
        // Right reaches "Leave player", which leaves.
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvPlayerCard.leave"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        m_provider->clearFaults();
        qInstallMessageHandler(g_previous);
        for (const QString &line : std::as_const(g_log)) {
            QVERIFY2(!line.contains(m_provider->username()), qPrintable(line));
            QVERIFY2(!line.contains(m_provider->password()), qPrintable(line));
        }
    }

    void aFailedPageLeavesAtTheFirstBack() {
        m_provider->setFault("/movie/", test::Fault::drop());
        TvPlayerController *page = openFile(movieUrl("9.mp4"));
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->failed(); }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        m_provider->clearFaults();
    }

    void cleanupTestCase() {
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPlayerGui)
#include "tst_tv_player_gui.moc"
