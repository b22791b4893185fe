// What the TV settings' language, encoding and adult rows change elsewhere, in the real TV
// program under Xvfb with real libmpv, the real adult lock over a private keyring and an account
// on the provider fixture, every choice made with the remote on the settings page:
// - Turkish picked in the language panel for audio and subtitles makes the TV player switch an
//   MKV (made by ffmpeg, English, German and Turkish audio and subtitle tracks) to its Turkish
//   tracks, where it plays the English ones without the wish;
// - the encoding picked in the encoding panel decides how a subtitle file beside a played file
//   reaches the engine (a Windows-1254 file, UTF-8 with and without a byte order mark);
// - adult content on shows the account's adult category on TV home behind the PIN (a changed PIN
//   takes over from the old one at once, a removed one lets it open freely), off hides it.
#include "../player/media_fixture.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "platform/secure_store.h"
#include "player/engine_player.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/private_keyring.h"
#include "support/test_support.h"
#include "tv/home/tv_home_lists.h"
#include "tv/home/tv_home_model.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// The text is cut after each escape because a C++ hex escape takes every hex digit that follows:
// without the cut after \xfe, the "e" of "Ayşe" would become part of the number.
const QByteArray kTurkish1254 = "\xde" "imdi Ay\xfe" "e geliyor";  // "Şimdi Ayşe geliyor" in Windows-1254
// One id serves two places: the provider's category list and the node name "cat.9" that the adult
// test looks for on home, so both change together.
const char *kAdultCategory = "9";

// One cue from zero to one minute, as long as the media made below, so the line is due wherever
// playback stands. It takes and returns bytes, so the line keeps the encoding the caller gave it.
QByteArray srt(const QByteArray &line) { return "1\r\n00:00:00,000 --> 00:01:00,000\r\n" + line + "\r\n\r\n"; }

}  // namespace

// All tests share one running app, one account and one settings store, and Qt Test runs the slots
// in the order they are declared. What one test stores is still there for the next, which is why
// the language test empties its wishes again and each encoding row picks its own encoding first.
class TestTvSettingsLangGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::PrivateKeyring m_keyring;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;
    QTemporaryDir m_media;
    // A guarded pointer: it turns null when the controller is destroyed, so the polling lambdas
    // and cleanup() can test it at any moment after the page has gone.
    QPointer<TvPlayerController> m_page;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const { return test::waitFor([&] { return focused() == name; }); }
    void key(int k) { m_tv->key(k); }
    SettingsStore &settings() const { return AppState::instance()->settings(); }
    // True once the top route exists and has finished opening. The helpers wait for it after a
    // page change, so the next key does not arrive halfway through one.
    bool settled() const {
        return nav()->currentRoute() && nav()->currentRoute()->status() == NavRoute::Status::completed;
    }
    // Looked up anew on every call and null while home is not in the scene, so callers that poll
    // test it before use.
    TvHomeModel *home() const {
        QQuickItem *h = find("tvHomeScreen");
        return h ? h->property("vm").value<TvHomeModel *>() : nullptr;
    }
    // Null when the page has gone, when it has no video yet, or when its video is not the libmpv
    // one, since the cast then fails.
    EnginePlayer *engine() const {
        auto *v = m_page ? qobject_cast<MediaKitVideo *>(m_page->video()) : nullptr;
        return v ? v->player() : nullptr;
    }
    // Two optionals are folded into one: the outer says whether the await gave a result, the inner
    // whether the engine had a value. An empty result equals no string, so a wait for a certain
    // track simply goes on polling.
    std::optional<QString> engineProperty(const QString &name) {
        EnginePlayer *e = engine();
        return e ? test::await(e->getEngineProperty(name)).value_or(std::nullopt) : std::nullopt;
    }
    // Builds the path as kind, user name, password, file: "movie" and "8.mp4" give
    // <base>/movie/<user>/<password>/8.mp4. The last part has to be a name given to
    // setStreamBodyFor in initTestCase().
    QString streamUrl(const QString &kind, const QString &file) const {
        return m_provider->baseUrl() + "/" + kind + "/" + m_provider->username() + "/" + m_provider->password() + "/" + file;
    }

    // Home menu → Settings, then the control focused (scrolled into view).
    void openSettings() {
        // Works only from TV home, where the menu entry can take the focus; callers leave the
        // player or an earlier settings visit first.
        QVERIFY(m_tv->focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr && settled(); }));
    }
    void focusControl(const QString &name) { QVERIFY2(m_tv->focusSettingsControl(name), qPrintable(focused())); }
    void leaveSettings() {
        key(Qt::Key_Escape);
        // Three conditions together: the settings screen is gone, only the root page is left on
        // the navigator, and that page has settled. Only then do the home menu helpers have
        // something to focus.
        QVERIFY(test::waitFor([&] { return !find("tvSettingsScreen") && nav()->depth() == 1 && settled(); }));
    }
    // The language panel of that row: each code's row toggled with OK, then Back.
    void toggleLanguages(const QString &row, const QStringList &codes) {
        // OK flips a language rather than setting it, so a second call with the same code takes it
        // out again. The Turkish test uses this to empty its wishes.
        focusControl(row);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvLangPanel") != nullptr; }));
        // The panel opens with the focus on Turkish. Waiting for that makes sure the keys that
        // follow go to the panel and not to the row behind it.
        QVERIFY(focusedIs("tvLang-tr"));
        for (const QString &code : codes) {
            QVERIFY(m_tv->focusOn("tvLang-" + code));
            key(Qt::Key_Return);
        }
        // OK leaves this panel open so that several languages can be flipped in one visit; Back is
        // what closes it.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvLangPanel") == nullptr; }));
    }
    void chooseEncoding(const QString &id) {
        focusControl("tvSubEncoding");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") != nullptr; }));
        QVERIFY(m_tv->focusOn("tvEncoding-" + id));
        key(Qt::Key_Return);
        // Unlike in the language panel, OK here both picks and closes, so no Back is sent; a Back
        // at this point would go to the settings page itself.
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") == nullptr; }));
        // The store is checked apart from the panel, so a player opened next is sure to find the
        // new encoding there.
        QVERIFY(test::waitFor([&] { return settings().subtitleEncoding() == id; }));
    }
    bool padShown() { return m_tv->pinPadShown(); }
    bool padGone() { return m_tv->pinPadGone(); }
    void typePin(const QString &pin) { QVERIFY2(m_tv->enterPin(pin), qPrintable(focused())); }
    // The film of the fixture account, with all three of its audio and subtitle tracks listed.
    void playFilm() {
        TvPlayerScreen screen;
        auto m = std::make_shared<Movie>();
        m->key = "movie:7";
        // The id and the extension below have to match the body the fixture serves as "7.mkv".
        m->streamId = 7;
        m->name = m->title = "Three Languages";
        m->containerExtension = "mkv";
        screen.item = m;
        m_page = tvOpenPlayer(nullptr, screen);
        QVERIFY(m_page);
        // Playing alone is not enough: callers read track ids straight after this, so all three
        // audio and all three subtitle tracks must be listed too. The page is tested on every poll
        // because it may close meanwhile.
        QVERIFY(test::waitFor([&] {
            return m_page && m_page->video() && m_page->video()->playing() && m_page->video()->audioTracks().size() == 3 &&
                   m_page->video()->subtitleTracks().size() == 3;
        }, test::kHangMs));
    }
    // Gives the id of the first track in that language, or an empty string if there is none;
    // callers check for empty before comparing the id with the engine's.
    QString trackOf(const QList<TvTrack> &tracks, const QString &language) const {
        for (const TvTrack &t : tracks)
            if (t.language == language)
                return t.id;
        return {};
    }
    void leavePlayer() {
        // With no page left nothing is popped, and the wait below then only confirms that the
        // player screen is gone.
        if (m_page && m_page->popPage)
            m_page->popPage();
        QVERIFY(test::waitFor([&] { return !find("tvPlayerScreen") && settled(); }));
    }
    void shootAll(const QString &name) {
        for (auto v : {AppThemeVariant::black, AppThemeVariant::dark, AppThemeVariant::light}) {
            m_shots->setLooks(v);
            test::settle(150);
            m_shots->grab(name + "-" + appThemeVariantName(v));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    // The Live tab's category column on TV home.
    void showLiveCategories() {
        // Focus alone switches home to the Live tab, with no OK. Right then moves into the
        // category column, and any row there will do, since callers go on to focus the one they
        // want.
        QVERIFY(m_tv->focusOn("menu.live"));
        QVERIFY(test::waitFor([&] { return home() && home()->tab() == 0; }));
        key(Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return focused().startsWith("cat."); }));
    }
    // The names as home lists them now, in list order, so a test can compare the whole list; empty
    // when home is not up.
    QStringList channelNames() const {
        QStringList names;
        if (TvHomeModel *h = home())
            for (const ItemPtr &i : h->channels()->items())
                names << i->name;
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        // The film: English, German and Turkish audio (three tones) and subtitles, English first.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!ffmpeg.isEmpty());
        // The order of the inputs fixes the numbers in the maps below: 0 is the picture, 1 to 3
        // the tones, 4 to 6 the subtitle files. For Turkish, i = 2, so its audio is "3:a" (660 Hz)
        // and its subtitles "6:s".
        QStringList inputs{"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25"};
        QStringList maps{"-map", "0:v"};
        const char *languages[] = {"eng", "ger", "tur"};
        const char *lines[] = {"Hello there", "Hallo", "Merhaba"};
        for (int i = 0; i < 3; ++i)
            inputs << "-f" << "lavfi" << "-i" << QString("sine=frequency=%1:sample_rate=48000").arg(440 + 110 * i);
        for (int i = 0; i < 3; ++i) {
            const QString path = m_media.filePath(QString("s%1.srt").arg(i));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(srt(lines[i]));
            f.close();
            inputs << "-i" << path;
        }
        for (int i = 0; i < 3; ++i)
            maps << "-map" << QString("%1:a").arg(1 + i);
        for (int i = 0; i < 3; ++i)
            maps << "-map" << QString("%1:s").arg(4 + i);
        // The specifiers count output streams of each kind from zero, in the order they were
        // mapped. Index i therefore names the same language for sound and subtitles, but only
        // while the maps and this loop run in the same order.
        QStringList meta;
        for (int i = 0; i < 3; ++i)
            meta << QString("-metadata:s:a:%1").arg(i) << QString("language=") + languages[i]
                 << QString("-metadata:s:s:%1").arg(i) << QString("language=") + languages[i];
        const QString mkv = m_media.filePath("film.mkv");
        QProcess p;
        // The generated picture and tones have no end of their own. "-t 60" stands after the last
        // input, so it limits the output; without it ffmpeg would keep writing.
        p.start(ffmpeg, QStringList{"-hide_banner", "-loglevel", "error", "-y"} + inputs + QStringList{"-t", "60"} + maps +
                            QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt"} + meta +
                            QStringList{mkv});
        QVERIFY(p.waitForFinished(test::kHangMs) && p.exitCode() == 0);
        const QString clip = m_media.filePath("clip.mp4");
        QVERIFY(test::makeMedia(clip, 60, {}, "320x180"));

        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(2, 2, 1);
        // Beside the two live categories an adult one with a channel of its own.
        m_provider->setActionJson("get_live_categories",
                                  Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}},
                                               {{"category_id", "2"}, {"category_name", "Sports"}, {"parent_id", 0}},
                                               {{"category_id", kAdultCategory}, {"category_name", "XXX 18+"}, {"parent_id", 0}}}));
        Json live = Json::array();
        const std::pair<const char *, const char *> channels[] = {{"News One", "1"}, {"Sports One", "2"}, {"Night Channel", kAdultCategory}};
        int n = 0;
        for (const auto &[name, cat] : channels) {
            ++n;
            // The counter gives each channel its own stream id (1001, 1002, 1003), and category_id
            // ties it to one of the three categories above.
            live.push_back({{"num", n}, {"name", name}, {"stream_type", "live"}, {"stream_id", 1000 + n},
                            {"stream_icon", ""}, {"epg_channel_id", ""}, {"added", "1767225600"},
                            {"category_id", cat}, {"tv_archive", 0}});
        }
        m_provider->setActionJson("get_live_streams", live);
        // The names are the last part of the requested address: the film with id 7 asks for
        // "7.mkv", and the encoding test asks for "8.mp4" through streamUrl().
        for (const auto &[name, path] : {std::pair{"7.mkv", mkv}, std::pair{"8.mp4", clip}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setStreamBodyFor(name, f.readAll());
        }

        QString why;
        // The keyring has to be running and in use before the app starts, so that the PIN record
        // the app keeps goes to this one and not to the user's own.
        QVERIFY2(m_keyring.start(&why), qPrintable(why));
        m_keyring.useInThisProcess();
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        // Leaving a player here disposes its video (else the next film opens in the small window).
        AppState::instance()->settings().setTvMiniPlayer(false);
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        QVERIFY(m_tv->toHome());
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-settings-lang"));
        m_shots->attach(window());
        // With no page or popup animation, the waits on settled() and on closing panels end sooner
        // and screenshots do not catch a half-open page.
        nav()->setPageTransitionMs(0);
        nav()->setPopupTransitionMs(0);
        AppState *state = AppState::instance();
        const Profile account("lang1", "Den", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(account));
        // The outer optional shows that the await gave a result; the inner one has to be empty for
        // the account to count as saved.
        QVERIFY(written && !written->has_value());
        state->openProfile(account);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        // The starting point the adult test builds on: the category hidden and no PIN stored.
        QVERIFY(!AdultLock::instance()->showAdult());
        QVERIFY(!AdultLock::instance()->hasPin());
    }
    void cleanupTestCase() {
        // Qt Test calls this even when initTestCase() stopped early, so neither the settings nor
        // the app can be taken for granted here.
        if (AppState::instance()->hasSettings())
            AppState::instance()->settings().setTvMiniPlayer(true);
        // The stored PIN record is removed through the app's own messenger, so this has to come
        // before the app is reset.
        if (m_app)
            test::await(SecureStore(m_app->messenger()).remove(AdultLock::kRecordKey));
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        m_app.reset();
    }
    // Runs after every test and every data row, failed ones too. The Turkish test and each
    // encoding row end with the player still open and count on this to bring the app back to home
    // for the next one.
    void cleanup() {
        if (m_page)
            leavePlayer();
        if (find("tvSettingsScreen"))
            leaveSettings();
    }

    void turkishWantedPicksTheTurkishTracks() {
        // Without a wish the engine's own choice stays: the first audio track.
        playFilm();
        // The ids are read from the real track lists rather than assumed. They still hold for the
        // later openings because the same file is played each time.
        const QString english = trackOf(m_page->video()->audioTracks(), "eng");
        const QString turkish = trackOf(m_page->video()->audioTracks(), "tur");
        const QString turkishSub = trackOf(m_page->video()->subtitleTracks(), "tur");
        QVERIFY(!english.isEmpty() && !turkish.isEmpty() && !turkishSub.isEmpty());
        QVERIFY(test::waitFor([&] { return engineProperty("aid") == english; }));
        QVERIFY(engineProperty("sid") != turkishSub);
        leavePlayer();

        openSettings();
        toggleLanguages("tvLangAudioWanted", {"tr"});
        toggleLanguages("tvLangSubs", {"tr"});
        const std::optional<LangPrefs> prefs = LangPrefs::fromJson(settings().langPrefsJson());
        QVERIFY(prefs);
        // The two rows fill different lists: the audio row ends up in audioWanted, the subtitle
        // row in subsRequired.
        QCOMPARE(prefs->audioWanted, QStringList{"tr"});
        QCOMPARE(prefs->subsRequired, QStringList{"tr"});
        QCOMPARE(find("tvLangAudioWanted")->property("text").toString(), QString("Audio Languages I Want: Turkish"));
        leaveSettings();

        playFilm();
        QVERIFY(test::waitFor([&] { return engineProperty("aid") == turkish; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return engineProperty("sid") == turkishSub; }, test::kHangMs));
        // The selected id alone would not show that the track is in use; the Turkish line coming
        // out of the engine does.
        QVERIFY(test::waitFor([&] { return engine()->subtitleText().trimmed() == "Merhaba"; }, test::kHangMs));
        // The player's own record of the audio track has to agree with what the engine reports.
        QCOMPARE(m_page->video()->audioTrackId(), std::optional<QString>(turkish));
        m_shots->grab("turkish-tracks");
        leavePlayer();

        // Emptied again, the wishes no longer move the tracks.
        openSettings();
        toggleLanguages("tvLangAudioWanted", {"tr"});
        toggleLanguages("tvLangSubs", {"tr"});
        QVERIFY(!LangPrefs::fromJson(settings().langPrefsJson())->active());
        leaveSettings();
        playFilm();
        QVERIFY(test::waitFor([&] { return engineProperty("aid") == english; }));
    }

    // The subtitle file beside a played file, decoded with the encoding chosen in the panel.
    void theChosenEncodingReachesTheEngine_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("shown");
        const QString turkish = QString::fromUtf8("Şimdi Ayşe geliyor");
        const QByteArray utf8 = turkish.toUtf8();
        QTest::newRow("Windows-1254 file, Windows-1254") << srt(kTurkish1254) << "cp1254" << turkish;
        // The same bytes with no encoding named: the automatic choice has to arrive at the Turkish
        // text by itself.
        QTest::newRow("Windows-1254 file, Automatic") << srt(kTurkish1254) << "auto" << turkish;
        // The counter-example: bytes 0xDE and 0xFE are Ş and ş in Windows-1254 but Þ and þ in
        // ISO-8859-1. The wrong letters prove that the chosen encoding is really applied.
        QTest::newRow("Windows-1254 file, ISO-8859-1")
            << srt(kTurkish1254) << "iso-8859-1" << QString::fromUtf8("Þimdi Ayþe geliyor");
        // Text that is UTF-8 keeps its letters although another encoding was picked; the row below
        // expects the same when a byte order mark leads the file.
        QTest::newRow("UTF-8 file, Windows-1254") << srt(utf8) << "cp1254" << turkish;
        QTest::newRow("UTF-8 file with a byte order mark, ISO-8859-1")
            << QByteArray("\xef\xbb\xbf") + srt(utf8) << "iso-8859-1" << turkish;
    }
    void theChosenEncodingReachesTheEngine() {
        QFETCH(QByteArray, file);
        QFETCH(QString, encoding);
        QFETCH(QString, shown);
        openSettings();
        chooseEncoding(encoding);
        leaveSettings();
        TvPlayerScreen screen;
        screen.fileUrl = streamUrl("movie", "8.mp4");
        screen.fileTitle = "Clip.mp4";
        // Hands over one subtitle file as raw bytes, whatever it is asked for, so all decoding is
        // left to the player. The file shares its base name with the "Clip.mp4" title above.
        screen.subtitleLoader = [file](QString) -> QCoro::Task<QList<TvSubtitleFile>> {
            TvSubtitleFile f;
            f.name = "Clip.tr.srt";
            f.bytes = file;
            co_return QList<TvSubtitleFile>{f};
        };
        m_page = tvOpenPlayer(nullptr, screen);
        QVERIFY(m_page);
        // The cue lasts as long as the clip, so the line can be compared whenever the engine first
        // reports it.
        QVERIFY(test::waitFor([&] { return engine() && engine()->subtitleText().trimmed() == shown; }, test::kHangMs));
        if (encoding == "iso-8859-1")
            m_shots->grab(QString("subtitle-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    }

    // One long path, each step resting on the one before: hidden, shown behind PIN 2468, opened,
    // locked again by the change to 1357, open without a PIN, hidden again.
    void adultContentShowsItsCategoryOnHome() {
        AdultLock *lock = AdultLock::instance();
        showLiveCategories();
        const QString adult = QString("cat.") + kAdultCategory;
        // The ordinary categories are checked first, so the missing adult one cannot be explained
        // by a column that has not filled yet.
        QVERIFY(find("cat.1") && find("cat.2"));
        QVERIFY(!find(adult));
        QVERIFY(!channelNames().contains("Night Channel"));

        // On, a PIN set from the offer: the category shows, behind the PIN.
        openSettings();
        focusControl("tvShowAdult");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") != nullptr; }));
        QVERIFY(m_tv->focusOn("tvConfirmYes"));
        key(Qt::Key_Return);
        QVERIFY(padShown());
        typePin("2468");
        // The pad stays open between the two entries and only its message changes. Waiting for the
        // message keeps the second entry from being typed into the first step.
        QVERIFY(test::waitFor([&] { return find("tvPinPad") && find("tvPinPad")->property("message").toString() ==
                                                                    "Enter the new PIN once more."; }));
        typePin("2468");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return lock->showAdult() && lock->hasPin() && lock->guarding(); }, test::kHangMs));
        leaveSettings();
        showLiveCategories();
        QVERIFY(test::waitFor([&] { return find(adult) != nullptr; }, test::kHangMs));
        // Locked, its channel stays out of the other lists and the category asks the PIN.
        QVERIFY(!channelNames().contains("Night Channel"));
        QVERIFY(m_tv->focusOn(adult));
        key(Qt::Key_Return);
        QVERIFY(padShown());
        m_shots->grab("adult-category-pin");
        key(Qt::Key_Escape);
        QVERIFY(padGone());
        // Backing out of the pad leaves the selection where it was, on the row for all categories.
        QCOMPARE(home()->selectedCategoryNode(), QString("cat.*"));
        QVERIFY(m_tv->focusOn(adult));
        key(Qt::Key_Return);
        QVERIFY(padShown());
        typePin("2468");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return home()->selectedCategoryNode() == adult; }));
        QVERIFY(test::waitFor([&] { return channelNames() == QStringList{"Night Channel"}; }));
        m_shots->grab("adult-category-open");

        // A changed PIN locks again: the old one no longer opens the category, the new one does.
        openSettings();
        focusControl("tvAdultPinChange");
        key(Qt::Key_Return);
        QVERIFY(padShown());
        // Changing takes three entries on one pad: the current PIN, then the new one twice.
        typePin("2468");
        QVERIFY(test::waitFor([&] { return find("tvPinPad") && find("tvPinPad")->property("message").toString() ==
                                                                    "Enter a new 4- or 5-digit PIN."; }, test::kHangMs));
        typePin("1357");
        QVERIFY(test::waitFor([&] { return find("tvPinPad") && find("tvPinPad")->property("message").toString() ==
                                                                    "Enter the new PIN once more."; }));
        typePin("1357");
        QVERIFY(padGone());
        // The category was opened with the old PIN just before, so this waits for the lock to
        // guard again before home is looked at.
        QVERIFY(test::waitFor([&] { return lock->guarding(); }, test::kHangMs));
        leaveSettings();
        showLiveCategories();
        QVERIFY(!channelNames().contains("Night Channel"));
        QVERIFY(m_tv->focusOn(adult));
        key(Qt::Key_Return);
        QVERIFY(padShown());
        typePin("2468");
        // A wrong PIN leaves the pad open, so the right one is typed straight after it without
        // pressing OK on the category again.
        QVERIFY(test::waitFor([&] { return find("tvPinMessage") && find("tvPinMessage")->property("text").toString() == "Wrong PIN"; }));
        typePin("1357");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return home()->selectedCategoryNode() == adult; }));

        // Without a PIN the category opens at once and its channel is in every list.
        openSettings();
        focusControl("tvAdultPinRemove");
        key(Qt::Key_Return);
        QVERIFY(padShown());
        // Removing the PIN asks for the current one first, which is 1357 by now.
        typePin("1357");
        QVERIFY(padGone());
        QVERIFY(test::waitFor([&] { return !lock->hasPin(); }, test::kHangMs));
        leaveSettings();
        showLiveCategories();
        // The adult category is still selected from the step before, so the row for all categories
        // has to be chosen before its full list can be checked.
        QVERIFY(m_tv->focusOn("cat.*"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return home()->selectedCategoryNode() == "cat.*"; }));
        QVERIFY(test::waitFor([&] { return channelNames().contains("Night Channel") && channelNames().contains("News One"); }));
        QVERIFY(m_tv->focusOn(adult));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return home()->selectedCategoryNode() == adult; }));
        QVERIFY(!find("tvPinPad"));

        // Off: the category and its channel are gone.
        openSettings();
        focusControl("tvShowAdult");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !lock->showAdult(); }));
        // With the PIN removed earlier, switching adult content off asks for nothing.
        QVERIFY(!find("tvPinPad"));
        leaveSettings();
        showLiveCategories();
        QVERIFY(test::waitFor([&] { return !find(adult); }, test::kHangMs));
        // The adult category was the selected one when it disappeared, so home has to fall back to
        // all categories rather than keep a row that no longer exists.
        QCOMPARE(home()->selectedCategoryNode(), QString("cat.*"));
        QVERIFY(!channelNames().contains("Night Channel"));
        QVERIFY(channelNames().contains("News One"));
    }
};

QTEST_MAIN(TestTvSettingsLangGui)
#include "tst_tv_settings_lang_gui.moc"
