// Live TV on the real TV program under Xvfb with real libmpv and the provider fixture's live
// mode (streams sent at their playing pace without end): channel up swaps a red picture for a
// blue one; a frozen stream shows "Reconnecting (1/5)" and comes back by itself; a stream that
// drops for good ends on the error card, above which a typed number shows, and from which the
// arrows move along the buttons and then change the channel; a channel of two qualities switches from one stream to the other with no
// black frame between them.
#include "../player/media_fixture.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_live.h"
#include "tv/player/tv_player_open.h"
#include "tv/player/tv_player_overlay.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv_live_page.h"
#include "tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QTimer>
#include <QtTest>

using namespace vexo;

namespace {

constexpr qint64 kClipMs = 8000;

ChannelPtr liveChannel(const QString &name, std::vector<LiveVariant> variants) {
    auto c = std::make_shared<Channel>();
    c->key = "live:" + name.toLower();
    c->groupKey = name.toLower();
    c->name = name;
    c->variants = std::move(variants);
    return c;
}

ChannelPtr oneStream(qint64 id, const QString &name) { return liveChannel(name, {LiveVariant{id, name, "HD", 1, {}}}); }

bool isRed(const QColor &c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }
bool isBlue(const QColor &c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; }

}  // namespace

class TestTvPlayerLiveGui : public QObject {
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
    test::TvWindowDriver m_tv{[this] { return window(); }};
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    QString focused() const { return m_tv.focused(); }
    void key(int k) { m_tv.key(k); }
    QColor centre() const {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
    int requestsFor(const QString &file) const {
        int n = 0;
        for (const auto &r : m_provider->requests())
            n += r.path.endsWith("/" + file);
        return n;
    }
    TvPlayerController *openLive(std::vector<ChannelPtr> channels) {
        TvPlayerScreen screen;
        screen.channels = std::move(channels);
        screen.channel = screen.channels[0];
        TvPlayerServices services = TvPlayerServices::standard();
        auto source = std::make_shared<test::ProviderLiveSource>(m_provider->baseUrl(), m_provider->username(),
                                                                 m_provider->password());
        services.source = [source] { return source; };
        return tvOpenPlayer(nullptr, screen, services);
    }
    // Where the active focus is, from the item up, for a failure's message.
    QString focusChain() const {
        QStringList chain;
        for (QQuickItem *i = window()->activeFocusItem(); i; i = i->parentItem())
            chain << (i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className()) : i->objectName());
        return "focus on " + chain.join(" < ");
    }
    void leave() {
        QQuickItem *top = nav()->currentItem();
        QPointer<QObject> page = top ? top->property("controller").value<QObject *>() : nullptr;
        // Back hides the overlay while it shows, then leaves. Back once more would reach the
        // home, where it opens the small window's choices.
        key(Qt::Key_Escape);
        test::settle(1200);
        if (nav()->depth() > 1)
            key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        // The home takes its focus back.
        QVERIFY2(test::waitFor([&] { return !focused().isEmpty(); }), qPrintable(focusChain()));
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") == nullptr; }));
        // A playing video reaches the small window when the page is released; it goes with it.
        QVERIFY(test::waitFor([&] { return !page; }));
        TvMiniPlayer::instance()->close();
    }

private Q_SLOTS:
    void init() { TvMiniPlayer::instance()->close(); }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        for (const auto &[file, colour] : {std::pair{"101.ts", "red"}, std::pair{"102.ts", "blue"}}) {
            QVERIFY(test::makeMedia(m_media.filePath(file), int(kClipMs / 1000), colour, "160x90"));
            QFile f(m_media.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setLiveStream(file, f.readAll(), kClipMs);
        }
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(m_tv.toHome());
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-player-live"));
        m_shots->attach(window());
    }

    void cleanup() {
        m_provider->clearFaults();
        TvPlayerLive::alongsideFailed = false;
    }

    void channelUpSwapsRedForBlue() {
        TvPlayerController *page = openLive({oneStream(101, "Red"), oneStream(102, "Blue")});
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return isRed(centre()); }));
        key(Qt::Key_ChannelUp);
        QCOMPARE(page->title(), QString("Blue"));
        QVERIFY(page->overlayVisible());  // the channel band
        QVERIFY(test::waitFor([&] { return isBlue(centre()); }));
        QVERIFY(!page->failed());
        m_shots->grab("band-after-zap");
        leave();
    }

    // The stream stops sending but holds its connection: the tick sees the picture stand, the
    // series reopens it, and the new connection flows again.
    void aFrozenStreamShowsTheChipAndRecovers() {
        TvPlayerController *page = openLive({oneStream(101, "Red"), oneStream(102, "Blue")});
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return isRed(centre()) && page->positionMs() > 1500; }));
        // A reconnect already under way (a busy machine can stand the picture) would open the
        // connection the freeze then holds: the freeze comes while the stream flows.
        QVERIFY(test::waitFor([&] { return !page->state().reconnecting; }));
        const int asked = requestsFor("101.ts");
        m_provider->freezeLive("101.ts");
        QVERIFY(test::waitFor([&] {
            QQuickItem *chip = find("tvPlayerReconnectChip");
            return chip && chip->property("text").toString() == "Reconnecting (1/5)";
        }));
        m_shots->grab("reconnect-chip");
        // Back on a connection opened after the freeze.
        QVERIFY2(test::waitFor([&] {
            return find("tvPlayerReconnectChip") == nullptr && !page->state().reconnecting && requestsFor("101.ts") > asked;
        }), qPrintable(QString("%1 requests, %2 before the freeze; reconnecting %3, failed %4")
                           .arg(requestsFor("101.ts")).arg(asked).arg(page->state().reconnecting).arg(page->failed())));
        QVERIFY(!page->failed());
        const qint64 at = page->positionMs();
        QVERIFY(test::waitFor([&] { return page->positionMs() > at + 1000; }));
        QVERIFY(isRed(centre()));
        leave();
    }

    // Every request for the stream is dropped from now on: five attempts, then the card. On the
    // card the channel arrows first walk its buttons, then change the channel.
    void aStreamDroppedForGoodEndsOnTheCard() {
        TvPlayerController *page = openLive({oneStream(101, "Red"), oneStream(102, "Blue")});
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return isRed(centre()) && page->positionMs() > 1500; }));
        m_provider->setFault("/live/", test::Fault::drop());
        m_provider->dropLive("101.ts");
        QVERIFY(test::waitFor([&] { return page->state().reconnecting; }));
        // 7.5 s of waits and up to 8 s after each of five reopens.
        QVERIFY(test::waitFor([&] { return page->failed(); }, 3 * test::kHangMs));
        QVERIFY(test::waitFor([&] { return focused() == "tvPlayerCard.retry"; }));
        QVERIFY(test::waitFor([&] { return find("tvPlayerErrorCard") && find("tvPlayerErrorCard")->opacity() == 1; }));
        QCOMPARE(find("tvPlayerErrorText")->property("text").toString(), QString("Couldn't open the stream"));
        QVERIFY(find("tvPlayerReconnectChip") == nullptr);
        m_shots->grab("dropped-card");

        // A typed number shows above the card; no channel 7 here.
        key(Qt::Key_7);
        QVERIFY(test::waitFor([&] { return find("tvPlayerDigits") != nullptr; }));
        QVERIFY(test::waitFor([&] { return page->digitsText() == "No channel 7 in this list"; }));
        QVERIFY(find("tvPlayerDigits"));
        QVERIFY(page->failed());
        m_shots->grab("number-over-card");
        QCOMPARE(focused(), QString("tvPlayerCard.retry"));

        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvPlayerCard.channels"));
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvPlayerCard.leave"));
        m_provider->clearFaults();
        key(Qt::Key_Right);  // nowhere further: the next channel
        QCOMPARE(page->title(), QString("Blue"));
        QVERIFY(!page->failed());
        QVERIFY(test::waitFor([&] { return isBlue(centre()); }));
        leave();
    }

    // FHD (blue) opens by its rank; choosing HD (red) opens it on a second video while blue
    // plays on, and the picture goes from blue to red with nothing dark between.
    void twoVariantsSwitchWithoutABlackFrame() {
        ChannelPtr duo = liveChannel("Duo", {LiveVariant{101, "Duo", "HD", 1, {}}, LiveVariant{102, "Duo", "FHD", 2, {}}});
        TvPlayerController *page = openLive({duo});
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return isBlue(centre()) && page->positionMs() > 1500 && page->state().started; }));
        QCOMPARE(page->qualityBadge(), QString("FHD (2 qualities)"));
        int samples = 0, dark = 0;
        QColor darkest = Qt::white;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            const QColor c = centre();
            ++samples;
            if (!isRed(c) && !isBlue(c)) {
                ++dark;
                darkest = c;
            }
        });
        sampler.start(15);
        page->livePart().applySource(0);
        QCOMPARE(page->qualityBadge(), QString("FHD → HD (2 qualities)"));
        QVERIFY(page->state().pendingVideo);
        QVERIFY(test::waitFor([&] { return !page->state().pendingVideo; }));
        QVERIFY(test::waitFor([&] { return isRed(centre()); }));
        test::settle(300);
        sampler.stop();
        QVERIFY(!TvPlayerLive::alongsideFailed);
        QCOMPARE(page->qualityBadge(), QString("HD (2 qualities)"));
        QVERIFY2(samples > 10, qPrintable(QString::number(samples)));
        QVERIFY2(dark == 0, qPrintable(QString("%1 of %2 samples neither red nor blue, e.g. %3")
                                           .arg(dark).arg(samples).arg(darkest.name())));
        page->overlay().showOverlay();  // the top bar with the badge
        QVERIFY(test::waitFor([&] { return find("tvPlayerQuality") != nullptr; }));
        m_shots->grab("after-quality-switch");
        leave();
    }

    void cleanupTestCase() {
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPlayerLiveGui)
#include "tst_tv_player_live_gui.moc"
