// What the TV player does with the settings the TV settings page stores: the subtitle style
// reaches the engine at the open and the moment it is stored (real libmpv takes every value),
// the skip amount moves a real libmpv position on ◀ ▶ and a hold is one plain skip while hold
// to fast-forward is off, and the controls hide after the chosen seconds (manual clock).
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/subtitle_engine_style.h"
#include "tv_player_fixture.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

Q_DECLARE_METATYPE(vexo::SubtitleStyle)

namespace {

SubtitleStyle bigYellowBold() {
    SubtitleStyle::Changes c;
    c.scale = 1.5;
    c.textColor = 0xFFF2C037u;
    c.backgroundColor = 0x00000000u;
    c.outline = false;
    c.bold = true;
    return SubtitleStyle::defaults().copyWith(c);
}

// A page over real libmpv: the services the page needs to play a file, nothing else.
struct RealPage {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings;
    AppLifecycle lifecycle;
    std::unique_ptr<TvPlayerController> c;

    RealPage() {
        settings = std::make_unique<SettingsStore>(dir.filePath("settings.json"), SecureStore(nullptr));
    }
    void start(const QString &file) {
        TvPlayerServices s;
        s.settings = [this] { return settings.get(); };
        s.user = [] { return nullptr; };
        s.downloads.available = [] { return false; };
        s.downloads.hasActive = [] { return false; };
        s.downloads.pauseForPlayback = [] {};
        s.downloads.resumeAfterPlayback = [] {};
        s.wakeLock = [](bool) {};
        s.accessibleNavigation = [] { return false; };
        s.lifecycle = &lifecycle;
        s.closeSmallWindow = [] {};
        s.makeVideo = [] { return std::make_shared<MediaKitVideo>(); };
        s.tracker = [](int) { return std::unique_ptr<PlaybackTracker>(); };
        s.platformTag = "android-tv";
        c = std::make_unique<TvPlayerController>(fileScreen(QUrl::fromLocalFile(file).toString()), s);
        c->popPage = [] {};
        c->create();
        c->firstFrame();
    }
    ~RealPage() {
        c.reset();
        test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs);
    }
    EnginePlayer *engine() const {
        auto *v = qobject_cast<MediaKitVideo *>(c->video());
        return v ? v->player() : nullptr;
    }
    bool key(int k, Phase phase) { return c->key(k, int(phase)); }
    // The engine's position settled within half a second of `ms`.
    bool near(qint64 ms) const {
        return test::waitFor([&] { return qAbs(c->video()->position() - ms) < 500; }, vexo::test::kHangMs);
    }
};

}  // namespace

class TestTvSettingsMore : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    QString m_clip;

private Q_SLOTS:
    void initTestCase() {
        MpvEngine::setGlobalOptions({{"vo", "null"}, {"ao", "null"}});
        m_clip = m_media.filePath("clip.mp4");
        QVERIFY(makeMedia(m_clip, 60, {}, "160x120"));
    }

    // Every value the style gives the engine is one real libmpv takes and reads back as given.
    void realEngineTakesTheStyle_data() {
        QTest::addColumn<SubtitleStyle>("style");
        QTest::newRow("default: white over a dark box, outlined") << SubtitleStyle::defaults();
        QTest::newRow("150% yellow bold, no box, no outline") << bigYellowBold();
        QTest::newRow("60% pink") << SubtitleStyle::defaults().copyWith({.scale = 0.6, .textColor = 0xFFFFB3D9u});
    }
    void realEngineTakesTheStyle() {
        QFETCH(SubtitleStyle, style);
        MediaKitVideo v;
        for (const auto &[name, value] : subtitleEngineProperties(style)) {
            QVERIFY2(test::await(v.player()->setEngineProperty(name, value)), qPrintable(name + "=" + value));
            const std::optional<QString> back = *test::await(v.player()->getEngineProperty(name));
            QVERIFY2(back, qPrintable(name));
            if (name == "sub-scale" || name == "sub-border-size")
                QCOMPARE(back->toDouble(), value.toDouble());
            else
                QCOMPARE(back->toUpper(), value.toUpper());
        }
        v.dispose();
    }

    // The page gives its video the stored style at the open, and a style stored while it plays
    // reaches the running engine at once.
    void theStoredStyleReachesThePlayingEngine() {
        Page p(fileScreen(), [](Page &pg) { pg.settings->setSubtitleStyle(bigYellowBold()); });
        p.open();
        QVERIFY(test::waitFor([&] { return p.engine()->value("sub-color") == "#FFF2C037"; }));
        QCOMPARE(p.engine()->value("sub-scale"), QString("1.50"));
        QCOMPARE(p.engine()->value("sub-bold"), QString("yes"));
        QCOMPARE(p.engine()->value("sub-border-size"), QString("0"));
        QCOMPARE(p.engine()->value("sub-back-color"), QString("#00000000"));

        p.settings->setSubtitleStyle(SubtitleStyle::defaults().copyWith({.scale = 1.1, .textColor = 0xFF00E5FFu}));
        QVERIFY(test::waitFor([&] { return p.engine()->value("sub-color") == "#FF00E5FF"; }));
        QCOMPARE(p.engine()->value("sub-scale"), QString("1.10"));
        QCOMPARE(p.engine()->value("sub-bold"), QString("no"));
        QCOMPARE(p.engine()->value("sub-border-size"), QString("3"));
        QCOMPARE(p.engine()->value("sub-back-color"), QString("#AA000000"));
        // Other settings stored meanwhile send the engine nothing again.
        const qsizetype sets = p.engine()->propertySets.size();
        p.settings->setAutoPlayNext(false);
        test::spin();
        QCOMPARE(p.engine()->propertySets.size(), sets);
    }

    // A skip of 10 s on ◀ ▶ over real libmpv; with hold to fast-forward off a held key is one
    // plain skip, with it on the hold starts fast forward.
    void skipAmountMovesTheRealEngine() {
        RealPage p;
        PlayerShortcuts::Changes ch;
        ch.singleSkipSeconds = 10;
        ch.holdToSeekEnabled = false;
        p.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(ch));
        p.start(m_clip);
        QVERIFY(test::waitFor([&] { return p.c->video()->duration() > 50'000 && p.c->video()->position() > 0; },
                              vexo::test::kHangMs));
        p.c->video()->pause();
        QVERIFY(test::waitFor([&] { return !p.c->video()->playing(); }, vexo::test::kHangMs));
        p.c->video()->seekTo(5'000);
        QVERIFY(p.near(5'000));

        QVERIFY(p.key(Qt::Key_Right, Phase::down));
        p.key(Qt::Key_Right, Phase::up);
        QVERIFY(p.near(15'000));
        QVERIFY(p.key(Qt::Key_Left, Phase::down));
        p.key(Qt::Key_Left, Phase::up);
        QVERIFY(p.near(5'000));

        // Held: the repeats add nothing to the first press.
        QVERIFY(p.key(Qt::Key_Right, Phase::down));
        for (int i = 0; i < 4; ++i)
            p.key(Qt::Key_Right, Phase::repeat);
        p.key(Qt::Key_Right, Phase::up);
        QVERIFY(p.near(15'000));
        test::settle(300);
        QVERIFY(qAbs(p.c->video()->position() - 15'000) < 500);
        QVERIFY(!p.c->state().scanning);

        ch.holdToSeekEnabled = true;
        p.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(ch));
        QVERIFY(p.key(Qt::Key_Right, Phase::down));
        p.key(Qt::Key_Right, Phase::repeat);
        QVERIFY(p.c->state().scanning);
        p.key(Qt::Key_Right, Phase::up);
    }

    void controlsHideAfterTheChosenSeconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("3 s") << 3;
        QTest::newRow("8 s") << 8;
        QTest::newRow("15 s") << 15;
    }
    void controlsHideAfterTheChosenSeconds() {
        QFETCH(int, seconds);
        Page p(fileScreen(), [&](Page &pg) {
            PlayerShortcuts::Changes ch;
            ch.controlsHideSeconds = seconds;
            pg.settings->setPlayerShortcuts(PlayerShortcuts::defaults().copyWith(ch));
        });
        p.open();
        p.engine()->setPlayback(true, false, 3000);
        p.c->overlay().hideControls();
        // A remote key brings the controls up; they stay for the chosen time, then go.
        QVERIFY(p.key(Qt::Key_Return));
        QVERIFY(p.c->overlayVisible());
        QVERIFY(!p.pausedEngine());
        p.advance(seconds * 1000 - 10);
        QVERIFY(p.c->overlayVisible());
        p.advance(20);
        QVERIFY(!p.c->overlayVisible());
    }
};

QTEST_MAIN(TestTvSettingsMore)
#include "tst_tv_settings_more.moc"
