// The TV player page on the real TV program under Xvfb with real libmpv: a 160×90 clip of the
// provider fixture plays full screen, OK brings up the overlay and back takes it down; a stream
// the fixture refuses ends on the error card with "Try again" focused, and the account's user
// name and password never reach the log; on a live page channel up swaps a red picture for a
// blue one.
#include "../player/media_fixture.h"
#include "core/pbkdf2.h"
#include "data/iptv_source.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv_live_page.h"
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

// A Qt message handler is a plain function pointer and can carry no state, so the captured lines
// and the handler to call next live at namespace scope.
QStringList g_log;
QtMessageHandler g_previous = nullptr;
// Passes each message on after storing it, so the test's normal output still shows what was logged
// during the capture.
void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    g_log << text;
    if (g_previous)
        g_previous(type, context, text);
}

// For id 101 this gives key "live:101", group key "101" and a single HD variant. The ids used
// below match the file names "101.ts" and "102.ts" that initTestCase hands to the provider.
ChannelPtr liveChannel(qint64 id, const QString &name) {
    auto c = std::make_shared<Channel>();
    c->key = "live:" + QString::number(id);
    c->groupKey = QString::number(id);
    c->name = name;
    c->variants.push_back(LiveVariant{id, name, "HD", 1, std::nullopt});
    return c;
}

}  // namespace

// The test functions share one running app and one provider, so each has to end back at navigator
// depth 1 with the provider's faults cleared, or the next one starts from the wrong screen or gets
// a refused stream.
class TestTvPlayerGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // The lock is given a pointer to this store. Members are destroyed in reverse order, so
    // declaring the store first makes it outlive the lock.
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    QTemporaryDir m_media;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    // Depth-first search that returns the first visible item with the name. Null means missing or
    // hidden alike. An item at opacity 0 still counts as visible, which is why the tests check
    // opacity separately.
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }
    // Gives an empty string when no tile has focus, so a comparison inside a wait just fails and
    // is tried again.
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(window());
        return t ? t->objectName() : QString();
    }
    // sendEvent delivers synchronously: the handlers have run by the time this returns, so a test
    // may check their direct effects on the next line. Animations and loading still need waitFor.
    void key(int k) {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &release);
    }
    // The account's name and password are path segments, so a player that logged its URL would
    // expose them; the log check below relies on that. The "/movie/" prefix is what the faults and
    // the request check match.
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
    // A page left playing goes on in the small window; every test starts without one.
    void init() { TvMiniPlayer::instance()->close(); }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::makeMedia(m_media.filePath("clip.mp4"), 30, {}, "160x90"));
        QFile clip(m_media.filePath("clip.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        m_provider = std::make_unique<test::ProviderFixture>();
        // Movie names such as "7.mp4" get no body of their own, so they are answered with this
        // clip.
        m_provider->setStreamBody(clip.readAll());
        for (const auto &[file, colour] : {std::pair{"101.ts", "red"}, std::pair{"102.ts", "blue"}}) {
            QVERIFY(test::makeMedia(m_media.filePath(file), 30, colour, "160x90"));
            QFile f(m_media.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setStreamBodyFor(file, f.readAll());
        }

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvApp") != nullptr; }));
        // Past the consent question to the home page.
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }));
        // Focus starts on the Allow button, so Left then Return picks the choice beside it. The
        // wait above matters because a key sent earlier would not start from that button.
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-player"));
        m_shots->attach(window());
    }

    void theClipPlaysAndTheOverlayComesAndGoes() {
        TvPlayerController *page = openFile(movieUrl("7.mp4"));
        QVERIFY(page);
        // Becomes null when the page is destroyed, so the end of the test can check for that
        // without touching a dangling pointer.
        QPointer<TvPlayerController> alive(page);
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") != nullptr; }));
        // The position has to pass 1500 ms as well, which shows that playback advances and is not
        // merely reported as playing.
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && page->positionMs() > 1500; }));
        QVERIFY(!page->failed());
        QVERIFY(!page->spinnerShown());
        const QList<test::ProviderFixture::Seen> &seen = m_provider->requests();
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const auto &r) { return r.path.startsWith("/movie/"); }));
        // The picture is on screen: the clip's test pattern is not black in the middle.
        QVERIFY(test::waitFor([&] {
            const QImage shot = window()->grabWindow();
            const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
            // The channels are summed: (20, 20, 20) gives 60 and still counts as black, while (30,
            // 20, 15) gives 65 and passes.
            return c.red() + c.green() + c.blue() > 60;
        }));
        QVERIFY(!page->overlayVisible());
        key(Qt::Key_Return);
        QVERIFY(page->overlayVisible());
        QVERIFY(page->video()->playing());
        // The visible flag changes with the key press, but the fade takes time, so the screenshot
        // waits for full opacity.
        QVERIFY(test::waitFor([&] { return find("tvPlayerOverlay") && find("tvPlayerOverlay")->opacity() == 1; }));
        QCOMPARE(find("tvPlayerTitle")->property("text").toString(), QString("Fixture clip"));
        m_shots->grab("overlay-black");

        // Back hides the overlay; a second back a second later leaves.
        key(Qt::Key_Escape);
        QVERIFY(!page->overlayVisible());
        // Depth 2 is the home page with the player on top, so the first back has not left the
        // page.
        QCOMPARE(nav()->depth(), 2);
        test::settle(1200);
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(test::waitFor([&] { return !alive; }));
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") == nullptr && find("tvHomeScreen") != nullptr; }));
    }

    void aRefusedStreamEndsOnTheCard() {
        // The capture starts before the page opens, so it covers opening, failure, retry and
        // leaving.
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
        // Just after Return the page may still show the old failure with the same focus. Waiting
        // first for either to change stops the next wait from passing on that stale state.
        QVERIFY(test::waitFor([&] { return !page->failed() || focused() != "tvPlayerCard.retry"; }));
        QVERIFY(test::waitFor([&] { return page->failed() && focused() == "tvPlayerCard.retry"; }));
        // Right reaches "Leave player", which leaves.
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvPlayerCard.leave"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        m_provider->clearFaults();
        // Restored before the loop so that g_log no longer grows while it is being read.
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
        // No overlay is up on a failed page, so one back is enough here, without the pause the
        // playing page needs.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        m_provider->clearFaults();
    }

    void channelUpSwapsThePicture() {
        TvPlayerScreen screen;
        screen.channels = {liveChannel(101, "Red"), liveChannel(102, "Blue")};
        screen.channel = screen.channels[0];
        TvPlayerServices services = TvPlayerServices::standard();
        auto source = std::make_shared<test::ProviderLiveSource>(m_provider->baseUrl(), m_provider->username(),
                                                                 m_provider->password());
        // The lambda holds a shared pointer, so the source lives as long as the services do, and
        // each call hands out the same one.
        services.source = [source] { return source; };
        TvPlayerController *page = tvOpenPlayer(nullptr, screen, services);
        QVERIFY(page);
        const auto centre = [&] {
            const QImage shot = window()->grabWindow();
            return shot.pixelColor(shot.width() / 2, shot.height() / 2);
        };
        QVERIFY(test::waitFor([&] {
            const QColor c = centre();
            // All three limits are needed: white (255, 255, 255) has enough red but fails on blue
            // and green.
            return c.red() > 180 && c.blue() < 80 && c.green() < 80;
        }));
        QCOMPARE(page->title(), QString("Red"));
        key(Qt::Key_ChannelUp);
        // The title changes with the key press itself, while the new picture has to load and is
        // waited for below.
        QCOMPARE(page->title(), QString("Blue"));
        QVERIFY(page->overlayVisible());
        QVERIFY(test::waitFor([&] {
            const QColor c = centre();
            return c.blue() > 180 && c.red() < 80 && c.green() < 80;
        }));
        QVERIFY(!page->failed());
        m_shots->grab("live-band-black");
        // The channel change brought the overlay up, so the first back is for the overlay and the
        // second, after the pause, leaves the page.
        key(Qt::Key_Escape);
        test::settle(1200);
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }

    void cleanupTestCase() {
        // The screenshot helper is attached to the app's window, so it goes before the app. The
        // global lock pointer is cleared last, before m_lock itself is destroyed along with this
        // object.
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPlayerGui)
#include "tst_tv_player_gui.moc"
