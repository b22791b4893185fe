// The TV player's options panel on the real TV program under Xvfb with real libmpv: on a movie
// (an MKV made by ffmpeg with English and German audio and two subtitle tracks) the menu key
// opens the panel on the playing audio row, German audio and a subtitle row change the engine's
// tracks, the subtitle delay reaches "sub-delay" and 1.5× plays faster; on a live channel of two
// qualities the panel is titled for the quality choice.
#include "../player/media_fixture.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "player/tv_video.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv_live_page.h"
#include "tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace vexo;

namespace {

// Replaces only the movie address. The id and the extension are ignored, so any movie opened
// through this source plays the one file.
class MovieSource : public test::OneLiveSource {
public:
    MovieSource(QString live, QString movie) : OneLiveSource(std::move(live)), m_movie(std::move(movie)) {}
    QString movieUrl(qint64, QString) const override { return m_movie; }

private:
    QString m_movie;
};

}  // namespace

// All tests share one running app and one provider, set up once in initTestCase. cleanup brings
// the navigator back to its root page, so that a test does not depend on how the one before it
// ended.
class TestTvPlayerOptionsGui : public QObject {
    Q_OBJECT
    test::MemoryPinStore m_pins;
    // Declared after m_pins, whose address it is given, and before m_app: members are destroyed in
    // reverse order, so the app goes first and the pin store last.
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    // A function and not a window pointer, because m_app is still empty when this member is built.
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    QTemporaryDir m_media;
    // The test does not own the page; the pointer turns null when the page is destroyed, which
    // cleanup checks.
    QPointer<TvPlayerController> m_page;
    QString m_live, m_movie;

    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }
    // A missing item reads as an empty text, so a comparison with the expected text fails instead
    // of crashing.
    QString textOf(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // True once the current route has finished its transition; until then a key could arrive while
    // the page is still coming in.
    bool settled() const {
        return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed;
    }
    // Everything is the standard set except the source. It is made once per call and shared by the
    // lambda, so repeated requests get the same object. The addresses are copied here, so
    // initTestCase must have filled them.
    TvPlayerServices services() const {
        TvPlayerServices s = TvPlayerServices::standard();
        auto source = std::make_shared<MovieSource>(m_live, m_movie);
        s.source = [source] { return source; };
        return s;
    }
    // Asks libmpv itself and not the app's own record of it. The result is empty when there is no
    // media player yet or the wait brings no answer, so it can be polled inside waitFor. m_page
    // must be alive.
    std::optional<QString> engine(const QString &name) {
        auto *v = qobject_cast<MediaKitVideo *>(m_page->video());
        if (!v || !v->player())
            return std::nullopt;
        return test::await(v->player()->getEngineProperty(name)).value_or(std::nullopt);
    }
    bool panelShown() const { return find("tvPlayerOptions") && settled(); }

private Q_SLOTS:
    // A page left playing goes on in the small window; every test starts without one.
    void init() { TvMiniPlayer::instance()->close(); }
    void initTestCase() {
        // Mistakes in QML reach the program only as logged warnings; this turns the matching ones
        // into failures.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!ffmpeg.isEmpty());
        const QString srtA = m_media.filePath("a.srt"), srtB = m_media.filePath("b.srt");
        // One cue that covers the whole minute of the film, so each file is a valid subtitle track
        // from start to end.
        for (const auto &[path, line] : {std::pair{srtA, "Hello there"}, std::pair{srtB, "Hallo"}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("1\n00:00:00,000 --> 00:01:00,000\n") + line + "\n\n");
        }
        const QString mkv = m_media.filePath("film.mkv");
        QProcess p;
        // The order of the -map options fixes the order of the tracks: English before German for
        // audio and for subtitles, which the movie test relies on when it takes the entry at index
        // 1. The generated picture and tones have no end of their own, so -t 60 is what lets
        // ffmpeg finish.
        p.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=320x180:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                         "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-i", srtA, "-i", srtB, "-t",
                         "60", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s", "-c:v",
                         "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0",
                         "language=eng", "-metadata:s:a:1", "language=ger", "-metadata:s:s:0", "language=eng",
                         "-metadata:s:s:0", "title=SDH", "-metadata:s:s:1", "language=ger", mkv});
        QVERIFY(p.waitForFinished(test::kHangMs) && p.exitCode() == 0);
        const QString clip = m_media.filePath("news.ts");
        QVERIFY(test::makeMedia(clip, 90, {}, "320x240"));

        m_provider = std::make_unique<test::ProviderFixture>();
        // The names are the last parts of the addresses built below; both have to change together.
        for (const auto &[name, path] : {std::pair{"7.mkv", mkv}, std::pair{"101.ts", clip}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setStreamBodyFor(name, f.readAll());
        }
        const QString base = m_provider->baseUrl() + "/%1/" + m_provider->username() + "/" + m_provider->password();
        m_live = base.arg("live") + "/101.ts";
        m_movie = base.arg("movie") + "/7.mkv";

        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Either page may come first, depending on whether the welcome question is still open; it
        // has to be answered before the home screen can be reached.
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") || find("tvHomeScreen"); }));
        if (find("tvAnalyticsWelcome")) {
            m_tv.key(Qt::Key_Left);
            m_tv.key(Qt::Key_Return);
        }
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-player-options"));
        m_shots->attach(m_app->window());
        // Without transitions a route completes at once, which keeps the waits short and the
        // screenshots free of half-moved pages.
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
    }

    // The order matters: a panel left open by a failed test lies above the player, so it is closed
    // first and only then the page below it is popped. Depth 1 means that just the root page is
    // left.
    void cleanup() {
        if (find("tvPlayerOptions")) {
            m_tv.key(Qt::Key_Escape);
            QVERIFY(test::waitFor([&] { return !find("tvPlayerOptions"); }));
        }
        if (m_page && m_page->popPage)
            m_page->popPage();
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
    }

    // The steps build on each other in one open panel, in the order audio, subtitles, delay,
    // speed, close.
    void tracksDelaysAndSpeedOnAMovie() {
        TvPlayerScreen screen;
        auto m = std::make_shared<Movie>();
        m->key = "movie:7";
        m->streamId = 7;
        m->name = m->title = "Fixture Film";
        m->containerExtension = "mkv";
        screen.item = m;
        m_page = tvOpenPlayer(nullptr, screen, services());
        QVERIFY(m_page);
        // The track lists and the current audio id can come later than the start of playback. All
        // are waited for, because the id is dereferenced and the lists are indexed further down.
        QVERIFY(test::waitFor([&] {
            return m_page->video() && m_page->video()->playing() && m_page->video()->audioTracks().size() == 2 &&
                   m_page->video()->subtitleTracks().size() == 2 && m_page->video()->audioTrackId();
        }));

        m_tv.key(Qt::Key_Menu);
        QVERIFY(test::waitFor([&] { return panelShown(); }));
        QVERIFY(m_page->panelOpen());
        QCOMPARE(textOf("tvPanelTitle"), QString("Audio, Subtitles & Picture"));
        // The row is worked out from the id the player reports, and waited for because the focus
        // may settle after the route does.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvAudio-" + *m_page->video()->audioTrackId(); }));
        m_shots->grab("movie-panel");

        // German audio: the row under the playing English one.
        const TvTrack german = m_page->video()->audioTracks().at(1);
        QCOMPARE(german.language, std::optional<QString>("ger"));
        m_tv.key(Qt::Key_Down);
        QCOMPARE(m_tv.focused(), "tvAudio-" + german.id);
        m_tv.key(Qt::Key_Return);
        // First the engine must have switched, then the video object must report the same id,
        // since that is what the panel reads.
        QVERIFY(test::waitFor([&] { return engine("aid") == german.id; }));
        QVERIFY(test::waitFor([&] { return m_page->video()->audioTrackId() == german.id; }));

        // The second subtitle row.
        const TvTrack second = m_page->video()->subtitleTracks().at(1);
        QVERIFY(m_tv.focusOn("tvSub-" + second.id));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return engine("sid") == second.id; }));
        // The row is looked up again on each try, so one that was created anew by the change is
        // still found.
        QVERIFY(test::waitFor([&] {
            QQuickItem *row = find("tvSub-" + second.id);
            return row && row->property("selected").toBool();
        }));

        // Subtitle delay twice up: 0.2 s on the engine.
        QVERIFY(m_tv.focusOn("tvSubDelay0.1"));
        m_tv.key(Qt::Key_Return);
        // The rows change after a press. The second Return may only be sent when the focus is on
        // the same step again, or it would press something else.
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "tvSubDelay0.1"; }));
        m_tv.key(Qt::Key_Return);
        // Two steps of 0.1 make 0.2. The engine answers in text, so the number is parsed and
        // compared with a small tolerance.
        QVERIFY(test::waitFor([&] {
            const std::optional<QString> d = engine("sub-delay");
            return d && std::abs(d->toDouble() - 0.2) < 1e-6;
        }));
        QCOMPARE(textOf("tvSubDelayValue"), QString("0.2 s"));

        // 1.5×: the engine's speed, and the position runs ahead of the wall clock.
        QVERIFY(m_tv.focusOn("tvSpeed1.5"));
        m_tv.key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] {
            const std::optional<QString> s = engine("speed");
            return s && std::abs(s->toDouble() - 1.5) < 1e-6;
        }));
        QVERIFY(test::waitFor([&] {
            QQuickItem *chip = find("tvSpeed1.5");
            return chip && chip->property("selected").toBool();
        }));
        m_shots->grab("movie-panel-changed");
        const qint64 from = m_page->positionMs();
        QElapsedTimer wall;
        wall.start();
        // At 1.5× the position gains about 3000 ms in 2000 ms, at normal speed about 2000; the
        // bound of 1.25 asks for more than 2500 and so tells the two apart. The two seconds at
        // least keep a short jump at the start from passing.
        QVERIFY(test::waitFor([&] {
            const qint64 ran = m_page->positionMs() - from;
            return wall.elapsed() >= 2000 && ran > wall.elapsed() * 1.25;
        }));

        // Back closes the panel; the player has the focus and its overlay again.
        m_tv.key(Qt::Key_Escape);
        // The item on screen and the controller's own flag are both waited for, as they need not
        // change in the same moment.
        QVERIFY(test::waitFor([&] { return !find("tvPlayerOptions") && !m_page->panelOpen(); }));
        QVERIFY(m_page->overlayVisible());
    }

    void qualityChoiceOnALiveChannel() {
        TvPlayerScreen screen;
        auto c = std::make_shared<Channel>();
        c->key = "live:101";
        c->groupKey = "101";
        c->name = "News 24";
        // Two variants in one channel are what makes the quality section and its title appear;
        // their order here gives the row numbers.
        c->variants.push_back(LiveVariant{101, "News 24", "HD", 1, std::nullopt});
        c->variants.push_back(LiveVariant{102, "News 24 FHD", "FHD", 2, std::nullopt});
        screen.channel = c;
        screen.channels = {c};
        m_page = tvOpenPlayer(nullptr, screen, services());
        QVERIFY(m_page);
        QVERIFY(test::waitFor([&] { return m_page->video() && m_page->video()->playing(); }));
        m_tv.key(Qt::Key_Menu);
        QVERIFY(test::waitFor([&] { return panelShown(); }));
        QCOMPARE(textOf("tvPanelTitle"), QString("Quality, Audio & Subtitles"));
        QVERIFY(find("tvQuality-0") && find("tvQuality-1"));
        // A live channel has no speed choice and no end to sleep until.
        QVERIFY(!find("tvSpeed1.0"));
        QVERIFY(!find("tvSleepEnd"));
        QVERIFY(find("tvPanel-info"));
        // The row of the variant that plays is the selected one.
        QVERIFY(m_page->state().variant);
        // Which variant starts is left open: stream 101 is entry 0 and 102 is entry 1, so the
        // expected row follows from what really plays.
        const QString playing = m_page->state().variant->streamId == 101 ? "tvQuality-0" : "tvQuality-1";
        const QString other = playing == "tvQuality-0" ? "tvQuality-1" : "tvQuality-0";
        // Waited for, because the mark may come after the row. Once it is there, the other row
        // must not carry it as well.
        QVERIFY(test::waitFor([&] { return find(playing) && find(playing)->property("selected").toBool(); }));
        QVERIFY(!find(other)->property("selected").toBool());
        m_shots->grab("live-two-qualities");
        m_tv.key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !find("tvPlayerOptions") && !m_page->panelOpen(); }));
    }
};

// As in the other test program, the moc output for the class in this .cpp has to follow it.
QTEST_MAIN(TestTvPlayerOptionsGui)
#include "tst_tv_player_options_gui.moc"
