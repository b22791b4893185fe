// The TV player's options panel: which sections show per kind of page, platform and settings,
// the title, the first focus, the delay and subtitle-size steps and their limits, track names,
// the sleep chips counting down, quality presses during a switch; on the page: one panel at a
// time, replaced videos kept until it closes, the action run after the close, the aspect key.
#include "tv_player_fixture.h"

#include "l10n/ui_language.h"
#include "player/sleep_timer.h"
#include "tv/player/tv_player_options.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// A video whose tracks and values the test sets; it records what the panel asked of it.
class PanelVideo : public TvVideo {
public:
    // The panel reads these through the overrides below, so a test may change them before building
    // a panel. Only the select calls write aid and sid from outside the tests, which makes them
    // proof that a press arrived.
    QList<TvTrack> audio, subs;
    std::optional<QString> aid, sid;
    // Each call is appended, so a value sent twice shows up twice; delaySteps counts on that at
    // the limit.
    QList<double> audioDelays, subDelays, speeds;
    // Set by dispose and never cleared, so a test that holds its own pointer can see when the page
    // has let the video go.
    bool gone = false;

    QCoro::Task<> open(QString, bool, std::optional<qint64>) override { co_return; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seekTo(qint64) override {}
    QCoro::Task<> setSpeed(double rate) override {
        speeds << rate;
        co_return;
    }
    QCoro::Task<> setVolume(double) override { co_return; }
    double volume() const override { return 1; }
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    bool completed() const override { return false; }
    bool playing() const override { return true; }
    bool buffering() const override { return false; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    QList<TvTrack> audioTracks() const override { return audio; }
    QList<TvTrack> subtitleTracks() const override { return subs; }
    std::optional<QString> audioTrackId() const override { return aid; }
    std::optional<QString> subtitleTrackId() const override { return sid; }
    // The id is stored before the listeners hear of it, so a listener that reads audioTrackId
    // finds the new one. A QCoro::Task starts at once and nothing here suspends, so the change is
    // done when the call returns.
    QCoro::Task<> selectAudio(QString id) override {
        aid = id;
        notifyListeners();
        co_return;
    }
    // An empty id is kept as it is and leaves no subtitle track selected; that is also the state
    // every PanelVideo starts in.
    QCoro::Task<> selectSubtitle(std::optional<QString> id) override {
        sid = id;
        notifyListeners();
        co_return;
    }
    QCoro::Task<> addSubtitle(QString, std::optional<QString>, std::optional<QString>) override { co_return; }
    QCoro::Task<> setSubtitleDelay(double s) override {
        subDelays << s;
        co_return;
    }
    QCoro::Task<> setAudioDelay(double s) override {
        audioDelays << s;
        co_return;
    }
    QCoro::Task<StreamInfo> streamInfo() override { co_return StreamInfo{}; }
    QObject *output() const override { return nullptr; }
    void dispose() override {
        gone = true;
        markDisposed();
    }
};

// Holds the values behind the panel's callbacks and stands in for the player page. The lambdas
// capture this, so a Panel must stay where it is and outlive the options object; each test
// declares it first, so that it is destroyed last.
struct Panel {
    PanelVideo video;
    double audioDelay = 0, subDelay = 0;
    std::optional<double> speed = 1.0;
    // The index of the source being switched to, empty while no switch runs.
    std::optional<int> busy;
    // The index of the source that plays; -1 matches none of them.
    int playing = -1;
    QList<int> switched;
    std::unique_ptr<SettingsStore> store;
    QTemporaryDir dir;
    TvOptionsInputs in;

    Panel() {
        // The fields are id, language and title. Subtitle 4 has neither language nor title, so
        // both kinds of row are present.
        video.audio = {{"1", "eng", std::nullopt}, {"2", "ger", std::nullopt}};
        video.subs = {{"3", "eng", "SDH"}, {"4", std::nullopt, std::nullopt}};
        video.aid = "1";
        // Created in the body because dir is declared after store: in an initializer list the path
        // would be asked for before dir exists.
        store = std::make_unique<SettingsStore>(dir.filePath("settings.json"), SecureStore(nullptr));
        in.video = [this] { return &video; };
        // The delays and the speed go through getter and setter pairs, so a test can change the
        // plain member directly and call rebuild to have the rows follow.
        in.audioDelay = [this] { return audioDelay; };
        in.storeAudioDelay = [this](double v) { audioDelay = v; };
        in.subDelay = [this] { return subDelay; };
        in.storeSubDelay = [this](double v) { subDelay = v; };
        in.speed = [this] { return speed; };
        in.storeSpeed = [this](double v) { speed = v; };
        in.currentSource = [this] { return playing; };
        in.onSource = [this](int i) { switched << i; };
        in.busySource = [this] { return busy; };
        in.settings = [this] { return store.get(); };
        // Together with the speed callback these two describe a movie page; the live case takes
        // all three away again.
        in.endOfTitle = true;
        in.showOnline = true;
    }
    // Hands over the inputs as they are now. After a change to in itself, such as its list of
    // sources, call this again, as titleAndQuality does.
    std::unique_ptr<TvPlayerOptions> make() { return std::make_unique<TvPlayerOptions>(in); }
};

// Every control key and every heading and text of the rows, in order.
QStringList shown(const TvPlayerOptions &p) {
    QStringList out;
    for (const QVariant &v : p.rows()) {
        const QVariantMap r = v.toMap();
        // Only filled fields count, so an empty text cannot become the first entry, which
        // titleAndQuality reads as the title. A step row adds both its minus and its plus key.
        for (const char *f : {"text", "key", "minusKey", "plusKey"})
            if (r.contains(f) && !r.value(f).toString().isEmpty())
                out << r.value(f).toString();
        for (const QVariant &c : r.value("chips").toList())
            out << c.toMap().value("key").toString();
    }
    return out;
}

// Finds a row by its key, minus key or value key, and otherwise a chip inside a row, in which case
// the chip's own map is returned and not the row's. An unknown key gives an empty map, whose
// values read as false or as an empty string.
QVariantMap rowOf(const TvPlayerOptions &p, const QString &key) {
    for (const QVariant &v : p.rows()) {
        const QVariantMap r = v.toMap();
        // The plus key is not compared, so a step row has to be looked up by its minus or value
        // key.
        if (r.value("key") == key || r.value("minusKey") == key || r.value("valueKey") == key)
            return r;
        for (const QVariant &c : r.value("chips").toList())
            if (c.toMap().value("key") == key)
                return c.toMap();
    }
    return {};
}

QString stepValue(const TvPlayerOptions &p, const QString &minusKey) { return rowOf(p, minusKey).value("value").toString(); }

}  // namespace

// Most tests drive a TvPlayerOptions alone on top of Panel; the last two run the player controller
// through Page.
class TestTvPlayerOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sleep timer is one shared instance. sleepCountdown leaves it waiting for the end of the
    // title, and without this the next test would start with that choice.
    void cleanup() { SleepTimer::instance()->cancel(); }

    // The strings in present and absent are compared with what shown returns, so they can be
    // control keys as well as headings.
    void sectionsPerKindAndTag_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("store");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("movie") << false << "android-tv" << true
                               << QStringList{"tvSpeed1.0", "tvSleepEnd", "tvPanel-online", "tvSubDelay-0.1", "tvSubSize+"}
                               << QStringList{};
        // A live page has no speed, no sleep until the end and no online search, but keeps the
        // timed sleep chips and the subtitle steps.
        QTest::newRow("live") << true << "android-tv" << true
                              << QStringList{"tvSubDelay-0.1", "tvSubSize+", "tvSleep30", "tvPanel-info"}
                              << QStringList{"tvSpeed1.0", "tvSleepEnd", "tvPanel-online"};
        // On this tag the subtitle delay and size steps go, while the choice of subtitles and the
        // audio delay stay.
        QTest::newRow("tizen") << false << "tizen" << true << QStringList{"tvSub-off", "tvSub-3", "tvAudioDelay0.1"}
                               << QStringList{"tvSubDelay-0.1", "tvSubSize+", "tvSubSize-"};
        // The size is kept in the settings, so without them its heading goes too; the delay has
        // its own callbacks and stays.
        QTest::newRow("no settings") << false << "android-tv" << false << QStringList{"tvSubDelay0.1"}
                                     << QStringList{"tvSubSize+", "Subtitle size"};
    }
    void sectionsPerKindAndTag() {
        QFETCH(bool, live);
        QFETCH(QString, tag);
        QFETCH(bool, store);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        Panel f;
        f.in.platformTag = tag;
        // There is no live flag in the inputs: the page kind shows only in what it leaves out,
        // here the speed callback itself and two switches.
        if (live) {
            f.in.speed = {};
            f.in.endOfTitle = false;
            f.in.showOnline = false;
        }
        // The callback is emptied, which is not the same as one that returns null.
        if (!store)
            f.in.settings = {};
        const auto p = f.make();
        const QStringList s = shown(*p);
        // The key is passed as the message, so a failure names the missing control.
        for (const QString &k : present)
            QVERIFY2(s.contains(k), qPrintable(k));
        for (const QString &k : absent)
            QVERIFY2(!s.contains(k), qPrintable(k));
    }

    // One source is no choice: no quality rows, and the title speaks of audio first. With two, the
    // title begins with the quality, the heading counts them and only the playing one is selected.
    void titleAndQuality() {
        Panel f;
        f.in.sources = {"HD"};
        auto p = f.make();
        QCOMPARE(shown(*p).first(), QString("Audio, Subtitles & Picture"));
        QVERIFY(!shown(*p).contains("tvQuality-0"));
        f.in.sources = {"HD", "FHD"};
        f.playing = 1;
        p = f.make();
        const QStringList s = shown(*p);
        QCOMPARE(s.first(), QString("Quality, Audio & Subtitles"));
        QVERIFY(s.contains("Quality (2)"));
        QCOMPARE(rowOf(*p, "tvQuality-1").value("selected").toBool(), true);
        QCOMPARE(rowOf(*p, "tvQuality-0").value("selected").toBool(), false);
    }

    // Without tracks a sentence takes their place and the audio delay goes, while aspect, sleep
    // and info remain. None of those is offered as the first focus, so the name is empty.
    void noTracks() {
        Panel f;
        f.video.audio.clear();
        f.video.subs.clear();
        const auto p = f.make();
        const QStringList s = shown(*p);
        QVERIFY(s.contains("This stream has no other audio or subtitle tracks."));
        for (const char *k : {"tvAspect-fit", "tvAspect-ratio21x9", "tvSleepOff", "tvPanel-info"})
            QVERIFY2(s.contains(k), k);
        QVERIFY(!s.contains("tvAudioDelay0.1"));
        QCOMPARE(p->initialFocus(), QString());
    }

    // When the panel is opened for the sources, the focus goes to the first variant that is not
    // playing: 0 if the third plays, 1 if the first does. Otherwise the order is the current audio
    // track, the current subtitle row, the playing variant, then nothing.
    void initialFocus_data() {
        QTest::addColumn<bool>("focusSources");
        QTest::addColumn<int>("variants");
        QTest::addColumn<int>("playing");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("subs");
        QTest::addColumn<QString>("focus");
        QTest::newRow("sources, third plays") << true << 3 << 2 << true << true << "tvQuality-0";
        QTest::newRow("sources, first plays") << true << 3 << 0 << true << true << "tvQuality-1";
        QTest::newRow("sources, none plays") << true << 3 << -1 << true << true << "tvQuality-0";
        // A single variant gives an empty name even though audio and subtitle rows exist; there is
        // no falling back to them.
        QTest::newRow("sources, one variant") << true << 1 << 0 << true << true << "";
        QTest::newRow("current audio") << false << 3 << 1 << true << true << "tvAudio-2";
        // No subtitle track is selected in this test, so the current subtitle row is the off row.
        QTest::newRow("subtitles off") << false << 3 << 1 << false << true << "tvSub-off";
        QTest::newRow("playing variant") << false << 3 << 1 << false << false << "tvQuality-1";
        QTest::newRow("nothing") << false << 1 << 0 << false << false << "";
    }
    void initialFocus() {
        QFETCH(bool, focusSources);
        QFETCH(int, variants);
        QFETCH(int, playing);
        QFETCH(bool, audio);
        QFETCH(bool, subs);
        QFETCH(QString, focus);
        Panel f;
        f.in.focusSources = focusSources;
        for (int i = 0; i < variants; ++i)
            f.in.sources << "Q" + QString::number(i);
        f.playing = playing;
        // The second track, so that focus on the current row can be told apart from focus on the
        // first row.
        f.video.aid = "2";
        if (!audio)
            f.video.audio.clear();
        if (!subs)
            f.video.subs.clear();
        QCOMPARE(f.make()->initialFocus(), focus);
    }

    void delaySteps() {
        // The arguments are value, step and limit. 10.0 + 0.1 would be 10.1 and stops at 10;
        // -59.95 - 0.1 would be -60.05 and stops at -60.
        QCOMPARE(tvDelayStep(10.0, 0.1, 10), 10.0);
        QCOMPARE(tvDelayStep(-59.95, -0.1, 60), -60.0);
        QCOMPARE(tvDelayStep(0.1, -0.1, 60), 0.0);
        Panel f;
        const auto p = f.make();
        QVERIFY(p->press("tvAudioDelay0.1"));
        QVERIFY(p->press("tvAudioDelay0.1"));
        QVERIFY(p->press("tvAudioDelay0.1"));
        // Three presses from 0 add up to 0.3, and the video is sent the new total, not the step.
        QCOMPARE(stepValue(*p, "tvAudioDelay-0.1"), QString("0.3 s"));
        QCOMPARE(f.video.audioDelays.last(), 0.3);
        // Written past the panel, so it takes a rebuild before the rows know of it.
        f.audioDelay = 10.0;
        p->rebuild();
        p->press("tvAudioDelay0.1");
        QCOMPARE(stepValue(*p, "tvAudioDelay-0.1"), QString("10.0 s"));
        f.subDelay = -59.9;
        p->rebuild();
        p->press("tvSubDelay-0.1");
        p->press("tvSubDelay-0.1");
        QCOMPARE(f.subDelay, -60.0);
        // The first press goes from -59.9 to -60.0, the second stays there, and the video is told
        // both times.
        QCOMPARE(f.video.subDelays, (QList<double>{-60.0, -60.0}));
        QCOMPARE(stepValue(*p, "tvSubDelay-0.1"), QString("-60.0 s"));
    }

    // One press changes the scale by 0.1, shown as ten points: 200% becomes 190%. At 2.0 the plus
    // key and at 0.6 the minus key leave the value alone.
    void subtitleSize() {
        Panel f;
        f.store->setSubtitleStyle(f.store->subtitleStyle().copyWith({.scale = 2.0}));
        const auto p = f.make();
        QCOMPARE(rowOf(*p, "tvSubSizeValue").value("value").toString(), QString("200%"));
        p->press("tvSubSize+");
        QCOMPARE(rowOf(*p, "tvSubSizeValue").value("value").toString(), QString("200%"));
        p->press("tvSubSize-");
        QCOMPARE(rowOf(*p, "tvSubSizeValue").value("value").toString(), QString("190%"));
        f.store->setSubtitleStyle(f.store->subtitleStyle().copyWith({.scale = 0.6}));
        p->rebuild();
        p->press("tvSubSize-");
        QCOMPARE(f.store->subtitleStyle().scale(), 0.6);
        QCOMPARE(rowOf(*p, "tvSubSizeValue").value("value").toString(), QString("60%"));
    }

    // A known language code becomes its name, with the title joined on. An unknown code is shown
    // as it is, an empty one counts as none and leaves the title, and with neither the id makes
    // the name. The expected texts are the English ones.
    void trackNames() {
        const AppLocalizations &l = UiLanguage::instance()->l10n();
        QCOMPARE(tvTrackName(l, {"1", "eng", "SDH"}), QString("English · SDH"));
        QCOMPARE(tvTrackName(l, {"3", std::nullopt, std::nullopt}), QString("Track 3"));
        QCOMPARE(tvTrackName(l, {"5", "klingon", std::nullopt}), QString("klingon"));
        QCOMPARE(tvTrackName(l, {"6", "", "Commentary"}), QString("Commentary"));
    }

    void tracksAndChipsReachTheVideo() {
        Panel f;
        const auto p = f.make();
        QSignalSpy rows(p.get(), &TvPlayerOptions::rowsChanged);
        p->press("tvAudio-2");
        QCOMPARE(f.video.aid, std::optional<QString>("2"));
        QCOMPARE(rowOf(*p, "tvAudio-2").value("selected").toBool(), true);
        p->press("tvSub-4");
        QCOMPARE(f.video.sid, std::optional<QString>("4"));
        // Choosing a track must also take the mark off the row that turns subtitles off.
        QCOMPARE(rowOf(*p, "tvSub-off").value("selected").toBool(), false);
        p->press("tvAspect-ratio4x3");
        QCOMPARE(f.video.aspect(), VideoAspect::ratio4x3);
        // Fill, which cuts the picture, brings an explaining line; 4:3 does not.
        QVERIFY(!shown(*p).contains("tvAspectNote"));
        p->press("tvAspect-fill");
        QCOMPARE(rowOf(*p, "tvAspectNote").value("text").toString(),
                 QString("Fill: the screen is filled, the edges are cut off"));
        p->press("tvSpeed1.5");
        QCOMPARE(f.video.speeds, QList<double>{1.5});
        QCOMPARE(rowOf(*p, "tvSpeed1.5").value("selected").toBool(), true);
        // Five controls were pressed and each has to refresh the rows at least once; more signals
        // are allowed, so the count is not exact.
        QVERIFY(rows.size() >= 5);
    }

    void sleepCountdown() {
        // Time moves only by advance from here on, so the captions can be compared to the second.
        ManualClockScope clock;
        Panel f;
        const auto p = f.make();
        QCOMPARE(rowOf(*p, "tvSleepOff").value("selected").toBool(), true);
        p->press("tvSleep30");
        QCOMPARE(rowOf(*p, "tvSleep30").value("selected").toBool(), true);
        QCOMPARE(rowOf(*p, "tvSleepOff").value("selected").toBool(), false);
        QCOMPARE(p->sleepCaption(), QString("Stops in 30:00"));
        clock.clock.advance(1000);
        QCOMPARE(p->sleepCaption(), QString("Stops in 29:59"));
        // With the second above this makes 30:01 since the press, past the end of the timer. The
        // rows must return to off without the test calling rebuild.
        clock.clock.advance(30 * 60000);
        QCOMPARE(rowOf(*p, "tvSleepOff").value("selected").toBool(), true);
        QCOMPARE(p->sleepCaption(), QString());
        // This choice has no time to count, so the caption is a fixed sentence.
        p->press("tvSleepEnd");
        QCOMPARE(p->sleepCaption(), QString("Stops when this ends"));
    }

    // While source 1 is being opened, its row is marked busy and a press on source 0 is dropped,
    // not queued. Once busy is empty and 1 plays, the same press goes through as index 0.
    void qualityPressDuringSwitch() {
        Panel f;
        f.in.sources = {"HD", "FHD"};
        f.playing = 0;
        f.busy = 1;
        const auto p = f.make();
        QCOMPARE(rowOf(*p, "tvQuality-1").value("busy").toBool(), true);
        p->press("tvQuality-0");
        QVERIFY(f.switched.isEmpty());
        f.busy.reset();
        f.playing = 1;
        p->rebuild();
        QCOMPARE(rowOf(*p, "tvQuality-1").value("busy").toBool(), false);
        QCOMPARE(rowOf(*p, "tvQuality-1").value("selected").toBool(), true);
        p->press("tvQuality-0");
        QCOMPARE(f.switched, QList<int>{0});
    }

    // A label alone does not make an action pressable, and a refused press leaves the panel open.
    // The first accepted one finishes it with the part of the key after "tvPanel-"; later presses
    // return false and send nothing more.
    void actionsCloseOnce() {
        Panel f;
        f.in.prevLabel = "Previous";
        f.in.nextLabel = "Next";
        const auto p = f.make();
        QSignalSpy done(p.get(), &TvPlayerOptions::finished);
        QVERIFY(!p->press("tvPanel-next"));  // next is not enabled
        QVERIFY(p->press("tvPanel-info"));
        QVERIFY(!p->press("tvPanel-prev"));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].toString(), QString("info"));
    }

    // The page: one panel at a time, the replaced video kept until it closes, the action after.
    void pageOpensOnePanel() {
        Page page(movieScreen());
        page.open();
        int shows = 0;
        // Becomes null if the panel is destroyed, so the check before the press below is a real
        // one.
        QPointer<TvPlayerOptions> shownPanel;
        // Takes the place of the panel's window: the page waits on this task, which ends when the
        // panel reports finished, and takes its result as the chosen action. An invalid value
        // means closed without an action.
        page.c->tracksPanel = [&](TvPlayerOptions *panel) -> QCoro::Task<std::optional<QString>> {
            ++shows;
            shownPanel = panel;
            const QVariant action = co_await qCoro(panel, &TvPlayerOptions::finished);
            co_return action.isValid() ? std::optional<QString>(action.toString()) : std::nullopt;
        };
        QSignalSpy info(page.c.get(), &TvPlayerController::infoRequested);
        page.c->openTracks();
        QVERIFY(page.c->panelOpen());
        page.c->openTracks();
        QCOMPARE(shows, 1);
        // The test keeps a share of its own, so gone can still be read after the page has dropped
        // the video from its list.
        auto old = std::make_shared<PanelVideo>();
        page.s().retired.push_back(old);
        // Gives pending events a chance to run, so an early disposal would show in the next check.
        spin();
        QVERIFY(!old->gone);
        QVERIFY(shownPanel);
        shownPanel->press("tvPanel-info");
        // The press only ends the awaited task; the page closes the panel and passes the action on
        // afterwards, so the signal is waited for.
        QVERIFY(waitFor([&] { return info.size() == 1; }));
        QVERIFY(!page.c->panelOpen());
        QVERIFY(old->gone);
        QVERIFY(page.s().retired.empty());
    }

    void aspectKey() {
        Page page(movieScreen());
        page.open();
        page.video()->setAspect(VideoAspect::ratio4x3);
        page.c->key(Qt::Key_Yellow, int(Phase::down));
        QCOMPARE(page.video()->aspect(), VideoAspect::fit);
        QCOMPARE(page.c->statusChip(), QString("Fit: the whole picture, with bars at the edges"));
        // Holding the key sends repeats, and these must not run through the aspects.
        page.c->key(Qt::Key_Yellow, int(Phase::repeat));
        QCOMPARE(page.video()->aspect(), VideoAspect::fit);
        page.advance(2000);
        page.c->key(Qt::Key_Yellow, int(Phase::down));
        QCOMPARE(page.video()->aspect(), VideoAspect::fill);
        QCOMPARE(page.c->statusChip(), QString("Fill: the screen is filled, the edges are cut off"));
        // This is 4000 ms after the first press and 2000 ms after the second: the chip is still
        // there because the second press started its time again. At 2600 ms after that press it is
        // gone.
        page.advance(2000);
        QVERIFY(!page.c->statusChip().isEmpty());
        page.advance(600);
        QCOMPARE(page.c->statusChip(), QString());
    }
};

// The test class is declared in a .cpp, so its moc output has to be included below it.
QTEST_MAIN(TestTvPlayerOptions)
#include "tst_tv_player_options.moc"
