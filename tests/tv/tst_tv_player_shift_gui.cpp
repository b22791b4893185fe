// Pausing and going back in live TV on the real TV program under Xvfb, with the real recorder,
// relay and libmpv against a live stream paced by the fixture, whose picture carries ffmpeg's
// running clock: a pause keeps the channel in the ring on disk and play goes on from the paused
// point; fast-forward after the question comes back to live; on a channel being recorded three
// rewind presses replay 15 s behind live, down shows the timeline in timeline mode, forward comes
// back to live on the held upstream, and play 10 s after a pause goes on 10 s behind live.
#include "../features/media/live_fixture.h"
#include "../player/media_fixture.h"
#include "features/adult_lock.h"
#include "features/recording/live_tee.h"
#include "features/recording/tv_recorder.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/focus/tv_focus_engine.h"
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
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;


class TestTvPlayerShiftGui : public QObject {
    Q_OBJECT
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::LiveFixture> m_up;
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
    TvPlayerController *openLive() {
        TvPlayerScreen screen;
        auto c = std::make_shared<Channel>();
        c->key = "live:101";
        c->groupKey = "101";
        c->name = "Clock";
        c->variants.push_back(LiveVariant{101, "Clock", "HD", 1, std::nullopt});
        screen.channel = c;
        screen.channels = {c};
        TvPlayerServices services = TvPlayerServices::standard();
        auto source = std::make_shared<test::OneLiveSource>(m_up->url("/live.ts"));
        services.source = [source] { return source; };
        // The record key records on this TV, without the target dialog of the record controls.
        services.recording.toggleRecord = [](QQuickItem *, TvVideo *video, QString channel, QString key,
                                             QString url) -> QCoro::Task<TvRecordAnswer> {
            TvRecorder *rec = TvRecorder::instance();
            if (rec->recordingVideo() == video) {
                co_await rec->stop();
                co_return TvRecordAnswer{};
            }
            const QString relay = co_await rec->start(video, channel, key, rec->targets().last(), url);
            co_return TvRecordAnswer{std::nullopt, relay};
        };
        return tvOpenPlayer(nullptr, screen, services);
    }
    static qint64 position(TvPlayerController *page) { return page->video() ? page->video()->position() : 0; }

private Q_SLOTS:
    // A page left playing goes on in the small window; every test starts without one.
    void init() { TvMiniPlayer::instance()->close(); }
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // testsrc draws its running clock; 90 s so the loop never comes back within a test.
        QVERIFY(test::makeMedia(m_media.filePath("clock.ts"), 90, {}, "320x240"));
        m_up = std::make_unique<test::LiveFixture>();
        m_up->clip = test::fileBytes(m_media.filePath("clock.ts"));
        m_up->pieceMs = 40;
        m_up->pieceBytes = qint64(m_up->clip.size() / 90.0 / 25.0 * 1.2) / 188 * 188;
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return find("tvApp") != nullptr; }));
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-shift"));
        m_shots->attach(window());
    }

    // Paused: the ring fills on disk; play goes on from the paused point; fast-forward asks and
    // comes back to live.
    void pauseKeepsTheChannelAndPlayGoesOn() {
        QPointer<TvPlayerController> page = openLive();
        QVERIFY(page);
        TvRecorder *rec = TvRecorder::instance();
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing() && position(page) > 2000; }));
        QVERIFY(LiveTee::shared()->owns(*rec->relayOf(page->video())));  // the channel goes through the relay
        key(Qt::Key_MediaPause);
        QVERIFY(test::waitFor([&] { return rec->isShifting(page->video()); }));
        QCOMPARE(page->statusChip(), QString("Paused: the channel is being kept — ▶ goes on from here"));
        QVERIFY(test::waitFor([&] { return find("tvPlayerStatusChip") != nullptr; }));
        m_shots->grab("shift-note");
        const qint64 paused = position(page);
        const QString ring = rec->shiftPlace()->folder + "/shift";
        QVERIFY(test::waitFor([&] { return test::bytesUnder(ring) > 0 && *rec->shiftBehind(page->video()) >= 4000; }));
        key(Qt::Key_MediaPlay);
        QVERIFY(test::waitFor([&] { return page->video()->playing() && position(page) > paused + 1000; }));
        // From the paused second, not from live 4 s later.
        QVERIFY2(position(page) < paused + 3500, qPrintable(QString("%1 after %2").arg(position(page)).arg(paused)));
        QVERIFY(page->liveHint().size() > 0);
        QCOMPARE(page->liveHint()[0].toMap().value("text").toString(), QString("Back to Live"));

        key(Qt::Key_AudioForward);
        // A yes/no question: "Keep Watching" focused first, "Back to Live" beside it, nothing else.
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") != nullptr; }));
        QVERIFY(!find("tvOptionsCancel"));
        QCOMPARE(focused(), QString("tvConfirmNo"));
        QCOMPARE(find("tvConfirmNo")->property("text").toString(), QString("Keep Watching"));
        QCOMPARE(find("tvConfirmYes")->property("text").toString(), QString("Back to Live"));
        m_shots->grab("back-to-live-question");
        key(Qt::Key_Right);
        QCOMPARE(focused(), QString("tvConfirmYes"));
        key(Qt::Key_Right);  // the yes button is the last one
        QCOMPARE(focused(), QString("tvConfirmYes"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !rec->isShifting(page->video()) && !page->state().behindLive; }));
        QVERIFY(test::waitFor([&] { return page->video()->playing() && position(page) > 1000; }));
        QVERIFY(!QFileInfo::exists(ring));
        key(Qt::Key_Escape);
        test::settle(1200);
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        // The video reaches the small window when the page is released, after its transition.
        QVERIFY(test::waitFor([&] { return !page; }));
    }

    // Recording: three rewind presses replay 15 s behind live; down shows the timeline in its
    // mode; the recording stops with the page.
    void rewindOnARecordedChannel() {
        QPointer<TvPlayerController> page = openLive();
        QVERIFY(page);
        TvRecorder *rec = TvRecorder::instance();
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing(); }));
        key(Qt::Key_MediaRecord);
        QVERIFY(test::waitFor([&] { return rec->recordingVideo() == page->video(); }));
        QVERIFY(test::waitFor([&] { return rec->rewindWindow(page->video()).value_or(0) >= 20000; }, test::kHangMs * 2));
        QVERIFY(test::waitFor([&] { return page->video()->playing(); }));
        page->overlay().showOverlay();
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_AudioRewind);
        QCOMPARE(page->state().rewindTo, std::optional<qint64>(15000));
        QVERIFY(test::waitFor([&] { return rec->isReplaying(page->video()); }));
        QVERIFY(test::waitFor([&] { return page->video()->playing() && position(page) > 500; }));
        const qint64 behind = *rec->replayBehind(page->video());
        QVERIFY2(behind >= 14000 && behind < 19000, qPrintable(QString::number(behind)));
        page->overlay().showOverlay();
        key(Qt::Key_Down);
        QVERIFY(page->lineMode());
        QVERIFY(test::waitFor([&] { return find("tvLiveTimelineSel") != nullptr; }));
        QVERIFY(page->timelineValue().endsWith(" behind live"));
        m_shots->grab("timeline-mode");
        key(Qt::Key_Return);
        QVERIFY(!page->lineMode());
        QVERIFY(find("tvLiveTimelineKnob") != nullptr);

        // Forward to under 1 s is live again, on the upstream connection the relay held.
        const int connections = m_up->connections;
        for (int i = 0; i < 4; ++i)
            key(Qt::Key_AudioForward);
        QVERIFY(test::waitFor([&] { return !rec->isReplaying(page->video()) && !page->state().rewindTo; }));
        QVERIFY(test::waitFor([&] {
            return !page->state().opening && page->state().started && page->video()->playing() &&
                   LiveTee::shared()->feedCount(*rec->captureRelayUrl()) >= 1;
        }));
        QCOMPARE(m_up->connections, connections);
        QCOMPARE(page->timelineValue(), QString("Live"));

        // Paused on the recorded channel: play 10 s later goes on 10 s behind live.
        key(Qt::Key_MediaPause);
        QVERIFY(rec->isReplaying(page->video()));
        QCOMPARE(page->statusChip(), QString("Paused; the recording goes on — ▶ continues from here"));
        m_shots->grab("record-note");
        QVERIFY(test::waitFor([&] { return *rec->replayBehind(page->video()) >= 10000; }));
        key(Qt::Key_MediaPlay);
        // The video listener reports the replay as playing: the distance holds from there.
        QVERIFY(test::waitFor([&] { return page->video()->playing() && !page->video()->buffering(); }));
        const qint64 later = *rec->replayBehind(page->video());
        QVERIFY2(later >= 10000 && later < 13000, qPrintable(QString::number(later)));

        const QString id = rec->currentRecording()->id;
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        test::settle(1200);
        key(Qt::Key_Escape);
        const TvVideo *recorded = page->video();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && !page; }));
        // The playing channel goes on in the small window, still recorded; closing it stops that.
        QCOMPARE(TvMiniPlayer::instance()->video(), recorded);
        QCOMPARE(rec->recordingVideo(), recorded);
        TvMiniPlayer::instance()->close();
        QVERIFY(test::waitFor([&] { return !rec->currentRecording(); }));
        QVERIFY(test::await(rec->remove(id)));
    }

    void cleanupTestCase() {
        m_shots.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvPlayerShiftGui)
#include "tst_tv_player_shift_gui.moc"
