// The TV side list and the right-edge panels on the real TV program under Xvfb with real libmpv,
// over an account on the provider fixture: OK on a playing channel opens its category's list with
// its row focused, a channel of another category plays and channel up follows that list, page
// down jumps ten rows at most; the guide from its row, stream info from the options panel, the
// episodes tab of a series, and the online subtitle panel of a movie.
#include "../player/media_fixture.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "platform/secure_store.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/player/tv_side_list.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

// Runs the TV program once for the whole class and drives it with key presses, finding items by
// their object names and checking focus, texts and picture. initTestCase prepares the streams, the
// lock and the account and waits for the home page; the tests then share that state. Each test
// opens a player with tvOpenPlayer, reaches the side list or a panel from it, and ends with
// leave(), because the next one starts from the home page. Playback, focus moves and page release
// take time, so most checks wait for a condition.
class TestTvSideListGui : public QObject {
    Q_OBJECT
    test::MemoryPinStore m_pins;
    // The lock works on m_pins and so stands below it. It stays alive until the test object goes,
    // after m_app has been reset.
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    // Gets the window through a callback, so it asks for the current one instead of keeping a
    // pointer.
    std::unique_ptr<test::TvWindowDriver> m_drive;
    QTemporaryDir m_media;
    // Filled on each focus change of the window; the failure messages print its last entries.
    QStringList m_focusLog;
    // Names the item and up to three of its parents, as "Class/objectName < Class/objectName".
    // With no focused item the result is empty, which shows in the log as a lost focus.
    QString chainOf(QQuickItem *item) const {
        QStringList chain;
        for (QQuickItem *i = item; i && chain.size() < 4; i = i->parentItem())
            chain << QString::fromLatin1(i->metaObject()->className()) + "/" + i->objectName();
        return chain.join(" < ");
    }

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_drive->find(name); }
    QString focused() const { return m_drive->focused(); }
    void key(int k) { m_drive->key(k); }
    CatalogPtr catalog() const { return AppState::instance()->catalog(); }
    // Asks for the catalog at each call. A key of another kind gives null through the dynamic
    // cast, so the tests check the result before using it.
    template <typename T>
    std::shared_ptr<const T> item(const QString &key) const {
        return std::dynamic_pointer_cast<const T>(catalog()->item(key));
    }
    // Waits for the focus on `name`; says where it is otherwise.
    bool focusIs(const QString &name) {
        if (test::waitFor([&] { return focused() == name; }, 8000))
            return true;
        // Names such as "tvSide.ep:22" hold a colon, which is replaced before the name becomes
        // part of a file name.
        m_shots->grab("failed-" + QString(name).replace(':', '_') + "-black");
        // Prints the last eight focus changes: with 20 entries it starts at 12, with 3 entries at
        // 0, since the difference is kept from going below zero.
        qWarning().noquote() << "focus on" << focused() << "instead of" << name << "; went:\n"
                             << m_focusLog.mid(std::max<qsizetype>(0, m_focusLog.size() - 8)).join("\n");
        return false;
    }
    // Leaves the player back to the home page.
    void leave() {
        QQuickItem *screen = find("tvPlayerScreen");
        // Taken before the first Escape, while the screen can still be found. When no player is
        // open it is null, and the wait for its release ends at once.
        QPointer<QObject> page = screen ? screen->property("controller").value<QObject *>() : nullptr;
        // An open panel or overlay may use up an Escape, so up to four are sent, each followed by
        // a short wait that ends as soon as the home page is the only route.
        for (int i = 0; i < 4 && nav()->depth() > 1; ++i) {
            key(Qt::Key_Escape);
            test::waitFor([&] { return nav()->depth() == 1; }, 1500);
        }
        QVERIFY2(test::waitFor([&] { return nav()->depth() == 1 && find("tvPlayerScreen") == nullptr; }),
                 qPrintable(QString::number(nav()->depth()) + " routes; focus went:\n" +
                            m_focusLog.mid(std::max<qsizetype>(0, m_focusLog.size() - 8)).join("\n")));
        // A playing video reaches the small window when the page is released; it goes with it.
        QVERIFY(test::waitFor([&] { return !page; }));
        // Comes last on purpose: closing the small window before the page is released would miss
        // the video that arrives with the release.
        TvMiniPlayer::instance()->close();
    }
    // The player screen of category "Live 1"'s channels, opened on one of them.
    TvPlayerScreen liveOneAt(const QString &key) const {
        TvPlayerScreen screen;
        screen.channel = item<Channel>(key);
        // The player gets the whole category as its channel list, so a later channel up shows
        // whether it still follows this list or the one picked from.
        for (const ItemPtr &i : sideItems(*catalog(), Section::live, "1", nullptr, nullptr))
            screen.channels.push_back(std::dynamic_pointer_cast<const Channel>(i));
        return screen;
    }
    // OK on the playing channel until the side list shows (the first OK may only raise the overlay).
    void openList() {
        // Looks for the list before each press. One OK too many would land on the focused row and
        // pick it.
        for (int i = 0; i < 3 && !find("tvSideList"); ++i) {
            key(Qt::Key_Return);
            test::waitFor([&] { return find("tvSideList") != nullptr; }, 1500);
        }
        QVERIFY(find("tvSideList"));
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before the app starts, so warnings from loading its pages count as well.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(24, 2, 2);
        const char *colours[] = {"red", "lime", "blue", "yellow"};
        // Gives each of the first four streams its own plain colour, so a test can tell from a
        // pixel which channel plays: 1001 is red, 1002 lime, 1003 blue and 1004 yellow.
        for (int i = 0; i < 4; ++i) {
            const QString file = QString::number(1001 + i) + ".ts";
            QVERIFY(test::makeMedia(m_media.filePath(file), 60, colours[i], "160x90"));
            QFile f(m_media.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setStreamBodyFor(file, f.readAll());
        }
        QVERIFY(test::makeMedia(m_media.filePath("clip.mp4"), 60, {}, "160x90"));
        QFile clip(m_media.filePath("clip.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        m_provider->setStreamBody(clip.readAll());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        Json listings = Json::array();
        const char *titles[] = {"Morning News", "Weather", "Evening Film"};
        // Three programmes of 1800 seconds, the first begun 600 seconds ago. They run from now -
        // 600 to now + 1200, then to now + 3000, then to now + 4800, so the first is on air when
        // the guide opens. The titles are sent as Base64.
        for (int i = 0; i < 3; ++i)
            listings.push_back({{"title", QString(titles[i]).toUtf8().toBase64().toStdString()},
                                {"start_timestamp", std::to_string(now - 600 + i * 1800)},
                                {"stop_timestamp", std::to_string(now - 600 + (i + 1) * 1800)}});
        // Stream 1002 belongs to channel 2, the one theGuideAndStreamInfoFromTheirRows opens the
        // guide on.
        m_provider->setShortEpg(1002, listings);

        // Installed before the app starts, so the program comes up with this lock and its
        // in-memory PINs.
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_drive = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        connect(window(), &QQuickWindow::activeFocusItemChanged, this,
                [this] { m_focusLog << chainOf(window()->activeFocusItem()); });
        // The first start asks for consent with the focus on Allow. Left moves off that button
        // before OK, so nothing is allowed by the test.
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        // No subtitle service key from another test: the online panel asks no service.
        for (const char *k : {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"})
            test::await(SecureStore().remove(QString::fromLatin1(k)));
        AppState *state = AppState::instance();
        const Profile p("side1", "Side list", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        // Two levels are checked: the outer value is missing when the await brought no result, and
        // the inner one is set when the write reported an error.
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        // The tests look up channels and series right away, so the account has to be loaded before
        // the first one runs.
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-side-list"));
        m_shots->attach(window());
    }

    void anotherCategorysChannelPlaysAndChannelUpFollowsIt() {
        const TvPlayerScreen screen = liveOneAt("live:channel 2");
        QVERIFY(screen.channel);
        TvPlayerController *page = tvOpenPlayer(nullptr, screen);
        QVERIFY(page);
        // Turns null when the page is destroyed, which the end of the test waits for; the plain
        // pointer would not show it.
        QPointer<TvPlayerController> alive(page);
        // The video object may not exist yet after opening, so it is tested before it is asked.
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing(); }));

        openList();
        QVERIFY(focusIs("tvSide.live:channel 2"));
        QCOMPARE(find("tvSideHeader")->property("text").toString(), QString("Channel List"));
        QCOMPARE(find("tvSideCategoryLabel")->property("text").toString(), QString("Live 1"));
        QVERIFY(find("tvSideTracks") && find("tvSideGuide") && find("tvSideMultiview") && find("tvSideFavHint"));
        m_shots->grab("live-list-black");

        // Page down: ten rows at most; its repeats do not move.
        key(Qt::Key_PageDown);
        // Live 1 holds the even channels here, so ten rows down from channel 2 is channel 2 + 10 *
        // 2 = 22.
        QVERIFY(focusIs("tvSide.live:channel 22"));
        for (int i = 0; i < 3; ++i) {
            // The last argument marks the event as an auto-repeat, as from a held key. It is sent
            // to the window directly because key() stands for a fresh press.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), true);
            QGuiApplication::sendEvent(window(), &repeat);
        }
        // No change is expected, so the test gives the repeats time to act and then checks that
        // the focus stayed.
        test::settle(300);
        QCOMPARE(focused(), QString("tvSide.live:channel 22"));
        key(Qt::Key_PageUp);
        QVERIFY(focusIs("tvSide.live:channel 2"));
        test::settle(400);  // the list scrolls back

        // Up to the category row, right to the next category, down into its rows.
        key(Qt::Key_Up);
        QCOMPARE(focused(), QString("tvSideCategory"));
        key(Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return find("tvSideCategoryLabel")->property("text").toString() == "Live 2"; }));
        // A category step keeps the focus on the category row, so Right can be pressed again
        // without going back up.
        QCOMPARE(focused(), QString("tvSideCategory"));
        key(Qt::Key_Down);
        // Live 2 holds the odd channels. The playing channel is not among them, so Down enters at
        // the first row.
        QVERIFY(focusIs("tvSide.live:channel 1"));
        key(Qt::Key_Down);
        QVERIFY(focusIs("tvSide.live:channel 3"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSideList") == nullptr; }));
        QVERIFY(test::waitFor([&] { return page->title() == item<Channel>("live:channel 3")->name; }));
        // The title alone would not prove that the picture changed. Channel 3 plays the blue
        // stream, so the middle pixel must be strongly blue with little red; limits are used
        // because decoded video does not give exact colours.
        QVERIFY(test::waitFor([&] {
            const QImage shot = window()->grabWindow();
            const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
            return c.blue() > 180 && c.red() < 80;
        }));
        // Channel up goes on through Live 2: channel 5 comes after channel 3 there, not channel 4.
        key(Qt::Key_ChannelUp);
        // Checked without a wait: the title has to change with the key press, before the new
        // stream plays.
        QCOMPARE(page->title(), item<Channel>("live:channel 5")->name);
        key(Qt::Key_ChannelDown);
        QCOMPARE(page->title(), item<Channel>("live:channel 3")->name);
        leave();
        // After leave() nothing may keep the player page alive.
        QVERIFY(test::waitFor([&] { return !alive; }));
    }

    // The category picker: every row the focus reaches by Up, the first included, shows its whole
    // ring inside the list.
    void thePickersRowsKeepTheirRing() {
        const TvPlayerScreen screen = liveOneAt("live:channel 2");
        QVERIFY(screen.channel);
        QPointer<TvPlayerController> alive(tvOpenPlayer(nullptr, screen));
        QVERIFY(alive);
        QVERIFY(test::waitFor([&] { return alive->video() && alive->video()->playing(); }));
        openList();
        QVERIFY(focusIs("tvSide.live:channel 2"));
        key(Qt::Key_Up);
        QVERIFY(focusIs("tvSideCategory"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return focused().startsWith("tvSidePick."); }));
        // Down to the last row, then Up to the first: each row's frame whole.
        QStringList seen;
        // Passes when the visible ring of the row lies inside the picker. The measured rectangles
        // are written to fault on each try, so a failure reports the last position seen.
        const auto frameFits = [&](const QString &at, QString *fault) {
            return test::waitFor([&] {
                QQuickItem *tile = find(at);
                QQuickItem *list = find("tvSidePicker");
                if (!tile || !list)
                    return false;
                QQuickItem *frame = nullptr;
                // A tile can contain more than one frame item; the visible one is the ring on
                // screen.
                for (QQuickItem *f : tile->findChildren<QQuickItem *>(QStringLiteral("tvFocusFrame")))
                    if (f->isVisible())
                        frame = f;
                // Until lit reaches 1 the highlight is still fading in, so the try is repeated
                // instead of measuring halfway.
                if (!frame || tile->property("lit").toDouble() < 1)
                    return false;
                // The ring and the list have different parents, so both are mapped to scene
                // coordinates before they are compared.
                const QRectF r = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
                const QRectF c = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
                *fault = QString("frame %1,%2 %3x%4 in list %5,%6 %7x%8")
                             .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                             .arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height());
                // Half a pixel of slack absorbs rounding: with the list's left edge at 100, a ring
                // starting at 99.6 passes and one at 99.4 does not.
                return c.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
            }, 3000);
        };
        for (const int k : {Qt::Key_Down, Qt::Key_Up}) {
            // At most 12 rows per direction, so a picker that never stops moving cannot hang the
            // test.
            for (int i = 0; i < 12 && focused().startsWith("tvSidePick."); ++i) {
                const QString at = focused();
                seen << at;
                QString fault;
                QVERIFY2(frameFits(at, &fault), qPrintable(at + ": " + fault));
                key(k);
                test::settle(300);
                // The focus did not move, so this is the end of the list. The break leaves the
                // inner loop alone, and the Up pass then begins on this last row.
                if (focused() == at)
                    break;
            }
            // Up from the first row may leave the picker, and then there is no row left to
            // measure.
            if (!focused().startsWith("tvSidePick."))
                break;
        }
        m_shots->grab("picker-top-black");
        // Guards against an empty success: with a ring measured on only one or two rows the loop
        // would have shown very little.
        QVERIFY2(seen.size() > 2, qPrintable(seen.join(' ')));
        qInfo().noquote() << "picker rows:" << seen.join(' ');
        // Escape is sent only while the picker still has the focus, to close it before leave()
        // starts.
        if (focused().startsWith("tvSidePick."))
            key(Qt::Key_Escape);
        leave();
        QVERIFY(test::waitFor([&] { return !alive; }));
    }

    void theGuideAndStreamInfoFromTheirRows() {
        TvPlayerScreen screen;
        screen.channel = item<Channel>("live:channel 2");
        // The player knows this one channel, yet the side list still opens on the channel's row,
        // with the guide and multiview rows above.
        screen.channels = {screen.channel};
        TvPlayerController *page = tvOpenPlayer(nullptr, screen);
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing(); }));
        openList();
        QVERIFY(focusIs("tvSide.live:channel 2"));
        // Above the first channel row come the category row, then the multiview row, then the
        // guide row, so two presses reach the multiview and a third the guide.
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(focused(), QString("tvSideMultiview"));
        key(Qt::Key_Up);
        QCOMPARE(focused(), QString("tvSideGuide"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSideList") == nullptr && find("tvGuideRow0") != nullptr; }));
        QVERIFY(focusIs("tvGuideRow0"));
        QCOMPARE(find("tvGuideTitle")->property("text").toString(), screen.channel->name + " · Schedule");
        m_shots->grab("guide-black");
        key(Qt::Key_Escape);
        // Both sides must agree: the panel is gone from the scene and the controller no longer
        // counts one as open. Otherwise the next OK could go to a panel that is not there.
        QVERIFY(test::waitFor([&] { return find("tvSidePanel") == nullptr && !page->panelOpen(); }));

        // Stream info: the side list's tracks row, then the options panel's last row.
        openList();
        QVERIFY(focusIs("tvSide.live:channel 2"));
        QVERIFY(m_drive->focusOn("tvSideTracks"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPanel-info") != nullptr; }));
        // The row can exist before it takes the focus, so focusing is tried again until it works.
        QVERIFY(test::waitFor([&] { return m_drive->focusOn("tvPanel-info"); }));
        key(Qt::Key_Return);
        QVERIFY(focusIs("tvInfoCard"));
        // The status line gives way once there is something to show, so the picture below is taken
        // with the card filled.
        QVERIFY(test::waitFor([&] { return find("tvInfoStatus") == nullptr; }));
        m_shots->grab("stream-info-black");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSidePanel") == nullptr && !page->panelOpen(); }));
        leave();
    }

    void theEpisodesTabAndTheOnlinePanel() {
        const SeriesPtr series = item<Series>("series:3001");
        QVERIFY(series);
        // Two seasons of three episodes with ids season * 10 + number: 11, 12, 13, 21, 22, 23.
        // Index 4 is therefore 22, season 2 episode 2, which the list must focus.
        std::vector<Episode> episodes;
        for (int s = 1; s <= 2; ++s)
            for (int e = 1; e <= 3; ++e)
                episodes.push_back(Episode{QString::number(s * 10 + e), s, e, "Chapter " + QString::number(e), "mp4"});
        TvPlayerScreen screen;
        screen.item = series;
        screen.episode = episodes[4];
        screen.playlist = episodes;
        TvPlayerController *page = tvOpenPlayer(nullptr, screen);
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return page->video() && page->video()->playing(); }));
        // With an episode playing, one Up opens the list on its episodes, where the live tests use
        // OK.
        key(Qt::Key_Up);
        QVERIFY(focusIs("tvSide.ep:22"));
        QCOMPARE(find("tvSideCategoryLabel")->property("text").toString(), QString("Season 2"));
        // A series shows tabs in place of the plain "Channel List" header that a live channel
        // gets.
        QVERIFY(find("tvSideTab3") && !find("tvSideHeader"));
        m_shots->grab("episodes-tab-black");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSideList") == nullptr && !page->panelOpen(); }));

        // The options panel's "Search the internet": without a service key, the key card.
        key(Qt::Key_Menu);
        QVERIFY(test::waitFor([&] { return find("tvPanel-online") != nullptr; }));
        QVERIFY(test::waitFor([&] { return m_drive->focusOn("tvPanel-online"); }));
        key(Qt::Key_Return);
        QVERIFY(focusIs("tvOnlineCard"));
        m_shots->grab("online-black");
        key(Qt::Key_Return);  // OK on the card closes the panel
        QVERIFY(test::waitFor([&] { return find("tvSidePanel") == nullptr && !page->panelOpen(); }));
        leave();
    }

    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        // Released while the window it is attached to still exists; the app goes last.
        m_shots.reset();
        // Takes the test's lock out of the global place before the app is torn down, while m_lock
        // still owns the object.
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvSideListGui)
#include "tst_tv_side_list_gui.moc"
