// The TV home in the real TV program under Xvfb, against the provider fixture, as a new user
// meets it: the welcome panel of a fresh data folder, the loading panel while the first list
// comes, the menu, tabs and columns by the arrows, and the error panel of a failed first load
// with its buttons. Screenshots of each state in the three theme variants.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "platform/platform_tag.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "support/x_keys.h"
#include "tv/home/tv_home_model.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvHomeApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;

    QQuickWindow *window() const { return m_app->window(); }
    test::TvWindowDriver m_drive{[this] { return window(); }};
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
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QGuiApplication::sendEvent(window(), &release);
    }
    TvHomeModel *vm() const {
        QQuickItem *home = find("tvHomeScreen");
        return home ? home->property("vm").value<TvHomeModel *>() : nullptr;
    }
    int tab() const { return vm() ? vm()->tab() : -1; }
    // Back until the player page is gone: a shown overlay takes the first back, and the page
    // leaves on a back a moment after it hid.
    void leavePlayer() {
        for (int i = 0; i < 4 && nav()->depth() > 1; ++i) {
            key(Qt::Key_Escape);
            test::waitFor([&] { return nav()->depth() == 1; }, 1500);
        }
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && !find("tvPlayerScreen"); }));
    }
    void shootAll(const QString &name) {
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            QVERIFY(!m_shots->grab(name + "-" + look.suffix).isEmpty());
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    Profile profile(const QString &id, const QString &name) const {
        return Profile(id, name, m_provider->baseUrl(), m_provider->username(), m_provider->password(), ProfileKind::xtream);
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(40, 30, 12);
        // The first two movies have a poster; the others show their names.
        QImage poster(120, 180, QImage::Format_RGB32);
        poster.fill(QColor(40, 110, 170));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(poster.save(&buffer, "PNG"));
        m_provider->setFile(QStringLiteral("/poster.png"), png, "image/png");
        Json movies = Json::array();
        for (int i = 1; i <= 30; ++i)
            movies.push_back({{"num", i},
                              {"name", "Movie " + std::to_string(i) + " (2024)"},
                              {"stream_type", "movie"},
                              {"stream_id", 2000 + i},
                              {"stream_icon", i <= 2 ? (m_provider->baseUrl() + "/poster.png").toStdString() : ""},
                              {"rating", "7.1"},
                              {"added", "1767225600"},
                              {"category_id", std::to_string(1 + i % 2)},
                              {"container_extension", i % 2 ? "mkv" : "mp4"}});
        m_provider->setActionJson(QStringLiteral("get_vod_streams"), movies);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-home"));
        m_shots->attach(window());
    }

    void aFreshFolderShowsTheWelcomePanel() {
        QVERIFY(test::waitFor([&] { return find("tvAnalyticsWelcome") != nullptr; }, test::kHangMs));
        QVERIFY(focusedIs("tvAnalyticsConsentAllow"));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        QVERIFY(find("tvHomePanel.welcome"));
        // The panel's first button has the first focus; the others step left to it.
        QVERIFY(focusedIs("tvHomeSetupWithPhone"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeAddAccount"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeMedia"));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvHomeAddAccount"));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvHomeSetupWithPhone"));
        // Left from the panel reaches the menu; right from the menu comes back to the panel.
        key(Qt::Key_Left);
        QVERIFY(focusedIs("menu.live"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeSetupWithPhone"));
        shootAll("welcome");
        // A button opens its page; back returns to the home with the focus where it was.
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeMedia"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2 && find("tvServerScreen") != nullptr; }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(focusedIs("tvHomeMedia"));
    }

    void anAccountLoadsThenTheMenuAndTabsMoveByArrows() {
        // The login answers slowly, so the first load shows its panel for a while.
        m_provider->setFault(test::ProviderFixture::kLogin, test::Fault::slow(24, 120));
        AppState *state = AppState::instance();
        const Profile p = profile("home1", "Living Room");
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomePanel.loading") != nullptr; }));
        shootAll("loading");
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        m_provider->clearFaults();
        // The panel's button went with the panel: the focus is repaired onto the first focus,
        // the Search entry.
        QVERIFY(focusedIs("menu.search"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.live"));
        key(Qt::Key_Up);
        QVERIFY(focusedIs("menu.search"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.live"));
        QVERIFY(find("tvHomeChannels"));
        shootAll("ready-live");
        // Passing over Multiview and resting on Movies shows the Movies tab.
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.multiview"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.movies"));
        QVERIFY(test::waitFor([&] { return tab() == 1; }));
        QVERIFY(test::waitFor([&] { return find("tvHomePosters") != nullptr; }));
        // Right: the category column's All row, then the grid (not the filter chips).
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        // A poster that loaded shows no name over it; one without a picture shows its name.
        QQuickItem *withPicture = find("tvPoster.movie:2001");
        QVERIFY(withPicture);
        QVERIFY(test::waitFor([&] { return findIn(withPicture, "tvPosterName") == nullptr; }));
        QVERIFY(find("tvPoster.movie:2003") && findIn(find("tvPoster.movie:2003"), "tvPosterName"));
        m_shots->grab("movies-grid-black");
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        // Left steps one tile back, then leaves the grid for the category row, then the menu.
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("menu.movies"));
        shootAll("ready-movies");
        // Back in the menu on another tab shows Live.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return tab() == 0; }));
        QVERIFY(focusedIs("menu.live"));
        QCOMPARE(nav()->depth(), 1);
    }

    // Keys held on the X server, which repeats them at its own delay and rate. OK held on a
    // poster opens its options once, and neither the repeats nor the release choose in them;
    // Down held from the grid's first row stops on its last row, and Down there stays there.
    void heldKeysOnThePosters() {
        test::XKeys x;
        QVERIFY2(x.ok(), "no X display with the test extension");
        QVERIFY(x.focus(window()));
        QVERIFY(focusedIs("menu.live"));
        x.tap(Qt::Key_Down);
        QVERIFY(focusedIs("menu.multiview"));
        x.tap(Qt::Key_Down);
        QVERIFY(focusedIs("menu.movies"));
        QVERIFY(test::waitFor([&] { return tab() == 1 && find("tvHomePosters") != nullptr; }));
        x.tap(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        x.tap(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        const QString poster = focused();
        QVERIFY(x.repeatDelayMs() > 0 && x.repeatDelayMs() < 1000);
        for (int ms : {1000, 1700, 3000, 5000}) {
            const QString held = QString::number(ms) + " ms";
            x.holdFor(Qt::Key_Return, ms);
            QVERIFY2(test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }), qPrintable(held));
            test::settle(400);
            QVERIFY2(find("tvOptionsDialog") != nullptr, qPrintable(held));
            QVERIFY2(find("tvPlayerScreen") == nullptr, qPrintable(held));
            // The dialog over the home, no page opened under it.
            QVERIFY2(nav()->depth() == 2, qPrintable(held));
            QVERIFY2(focused().startsWith("tvOption."), qPrintable(held + ": " + focused()));
            if (ms == 1700)
                m_shots->grab("poster-options-held-black");
            x.tap(Qt::Key_Escape);
            QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") == nullptr; }));
            QVERIFY2(focusedIs(poster), qPrintable(held + ": " + focused()));
        }
        // Row by row to the last, then once more.
        QString before;
        int downs = 0;
        for (; downs < 20 && focused() != before; ++downs) {
            before = focused();
            x.tap(Qt::Key_Down);
            test::settle(200);
            QVERIFY2(focused().startsWith("tvPoster."), qPrintable(focused() + " after " + before));
        }
        const QString last = before;
        QCOMPARE(focused(), last);
        for (int i = 1; i < downs; ++i) {
            x.tap(Qt::Key_Up);
            test::settle(150);
        }
        QVERIFY2(focusedIs(poster), qPrintable(focused()));
        // Held: the repeats come faster than the grid scrolls.
        x.holdFor(Qt::Key_Down, 2500);
        test::settle(400);
        QVERIFY2(focused() == last, qPrintable(focused()));
        x.holdFor(Qt::Key_Down, 1000);
        test::settle(400);
        QVERIFY2(focused() == last, qPrintable(focused()));
        m_shots->grab("posters-last-row-black");
        for (int i = 1; i < downs; ++i) {
            x.tap(Qt::Key_Up);
            test::settle(150);
        }
        QVERIFY2(focusedIs(poster), qPrintable(focused()));
        // Back to the menu for the tests after this one.
        x.tap(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
        x.tap(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return tab() == 0; }));
        QVERIFY(focusedIs("menu.live"));
    }

    void theListsByArrowsAndNumbers() {
        QVERIFY(focusedIs("menu.live"));
        // A category, then a channel by arrows; OK opens it and back returns to its row.
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Down);
        QVERIFY(test::waitFor([&] { return focused().startsWith("cat.") && focused() != "cat.*"; }));
        const QString category = focused();
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->selectedCategoryNode() == category; }));
        QCOMPARE(focused(), category);
        key(Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return focused().startsWith("tvChannel."); }));
        key(Qt::Key_Down);
        const QString row = vm()->channels()->items()[1]->key;
        QVERIFY(focusedIs("tvChannel." + row));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2 && find("tvPlayerScreen") != nullptr; }));
        QVERIFY(!find("placeholderPage"));
        leavePlayer();
        QVERIFY(find("tvHomeScreen"));
        QVERIFY(focusedIs("tvChannel." + row));
        // The heart beside the row.
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvChannelFavorite." + row));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return AppState::instance()->user()->isFavorite(row); }));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvChannel." + row));
        // Back to All, then typing 5 jumps to channel 5 of the whole list.
        key(Qt::Key_Left);
        QVERIFY(focusedIs(category));
        key(Qt::Key_Up);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return vm()->selectedCategoryNode() == "cat.*"; }));
        const TvHomeItems *rows = vm()->channels();
        int five = -1;
        for (int i = 0; i < rows->count() && five < 0; ++i)
            if (rows->numberAt(i) == 5)
                five = i;
        QVERIFY(five >= 0);
        key(Qt::Key_5);
        QVERIFY(test::waitFor([&] { return find("tvHomeDigits") != nullptr; }));
        m_shots->grab("live-digits-black");
        QVERIFY(test::waitFor([&] { return focused() == "tvChannel." + rows->items()[size_t(five)]->key; }));
        QVERIFY(!find("tvHomeDigits"));
        shootAll("live");

        // Some history and favourites, as other pages would leave them.
        UserStore *user = AppState::instance()->user();
        const CatalogPtr catalog = AppState::instance()->catalog();
        for (int i = 0; i < 6; ++i)
            user->addRecent(RecentEntry{catalog->movies()[size_t(i)]->key, Clock::nowMs(), std::nullopt, std::nullopt});
        user->saveProgress(catalog->movies()[4]->key, 40 * 60000, 90 * 60000);
        user->markWatched(catalog->movies()[3]->key, 90 * 60000);
        user->toggleFavorite(catalog->movies()[0]->key);
        user->toggleFavorite(catalog->series()[0]->key);
        // Movies: the Recently Watched row and the chips above the grid; a tile opens its page.
        key(Qt::Key_Left);
        QVERIFY(test::waitFor([&] { return focused() == "cat.*"; }));
        key(Qt::Key_Left);
        QVERIFY(focusedIs("menu.live"));
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.movies"));
        QVERIFY(test::waitFor([&] { return tab() == 1 && find("tvHomeRecentTiles") != nullptr; }));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvRecentTile."); }), qPrintable(focused()));
        shootAll("movies-recent");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2 && find("tvMovieScreen") != nullptr; }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(test::waitFor([&] { return focused().startsWith("tvRecentTile."); }));
        // Favorites: the channel rows and the posters under their headings.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return focused() == "menu.movies"; }));
        for (int i = 0; i < 2; ++i)
            key(Qt::Key_Down);
        QVERIFY(focusedIs("menu.favorites"));
        QVERIFY(test::waitFor([&] { return tab() == 3 && find("tvFavChannelsHeading") && find("tvFavPostersHeading"); }));
        // Right goes by ordinary movement into the view (no category column on this tab).
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvChannel.") || focused().startsWith("tvPoster."); }),
                 qPrintable(focused()));
        QVERIFY(m_drive.focusOn("tvChannel." + row));
        shootAll("favorites");
        key(Qt::Key_Escape);
        QVERIFY(focusedIs("menu.favorites"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return tab() == 0; }));
        QVERIFY(focusedIs("menu.live"));
    }

    // Favorites come a few lines a frame; arrows and page keys sent faster than any frame still
    // step line by line, down the channels into the posters and back up to the first row.
    void theFavoritesFollowAFocusFasterThanTheirLines() {
        QVERIFY(focusedIs("menu.live"));
        UserStore *user = AppState::instance()->user();
        const ItemList &live = AppState::instance()->catalog()->sectionItems(Section::live);
        QVERIFY(live.size() >= 30);
        for (const ItemPtr &i : live)
            if (!user->isFavorite(i->key))
                user->toggleFavorite(i->key);
        // Right on the entry shows its tab; Right again, before any frame, goes into its lines.
        QVERIFY(m_drive.focusOnItem(vm()->nodeIn(find("tvHomeScreen"), "menu.favorites")));
        key(Qt::Key_Right);
        QCOMPARE(tab(), 3);
        QCOMPARE(focused(), QString("menu.favorites"));
        key(Qt::Key_Right);
        QVERIFY2(focused().startsWith("tvChannel."), qPrintable(focused()));
        const QString beside = focused();
        const TvHomeItems *channels = vm()->favChannels();
        const auto channelAt = [&](int i) { return "tvChannel." + channels->items()[size_t(i)]->key; };
        const int last = channels->count() - 1;
        QCOMPARE(last + 1, int(live.size()));
        const int arrived = channels->indexOfKey(focused().mid(int(strlen("tvChannel."))));
        QVERIFY(arrived >= 0 && arrived < 10);
        const int pages = (last - arrived) / 10 - 1;
        for (int i = 0; i < pages; ++i)
            key(Qt::Key_PageDown);
        for (int i = arrived + 10 * pages; i < last; ++i)
            key(Qt::Key_Down);
        QCOMPARE(focused(), channelAt(last));
        // Into the first poster line (the tile below the row's middle).
        key(Qt::Key_Down);
        QVERIFY2(focused().startsWith("tvPoster."), qPrintable(focused()));
        const int poster = vm()->favPosters()->indexOfKey(focused().mid(int(strlen("tvPoster."))));
        QVERIFY(poster >= 0 && poster < 6);

        // Scrolled down, the first rows are gone; up again as fast.
        QQuickItem *view = find("tvHomeFavorites");
        QVERIFY(view);
        QVERIFY(test::waitFor([&] {
            QQuickItem *tile = TvFocusEngine::instance()->focusedTile(window());
            const QRectF r = tile->mapRectToItem(view, QRectF(0, 0, tile->width(), tile->height()));
            return r.top() >= 0 && r.bottom() <= view->height();
        }));
        QVERIFY(view->property("contentY").toDouble() > 0);
        shootAll("favorites-long");
        // A page opened from far down and closed again: the focus comes back to the same tile,
        // kept while the page covered the tab.
        const QPointer<QQuickItem> tile = TvFocusEngine::instance()->focusedTile(window());
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2; }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1; }));
        QVERIFY(tile);
        QVERIFY(test::waitFor([&] { return TvFocusEngine::instance()->focusedTile(window()) == tile.data(); }));
        key(Qt::Key_Up);
        QCOMPARE(focused(), channelAt(last));
        for (int i = 0; i < last / 10; ++i)
            key(Qt::Key_PageUp);
        for (int i = last % 10; i > 0; --i)
            key(Qt::Key_Up);
        QCOMPARE(focused(), channelAt(0));

        // With every line there, Right from the entry lands where it did before any was.
        QVERIFY(test::waitFor([&] { return view->property("contentY").toDouble() <= view->property("originY").toDouble() + 0.5; }));
        key(Qt::Key_Escape);
        QVERIFY(focusedIs("menu.favorites"));
        key(Qt::Key_Right);
        QCOMPARE(focused(), beside);
        key(Qt::Key_Escape);
        QVERIFY(focusedIs("menu.favorites"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return tab() == 0; }));
        QVERIFY(focusedIs("menu.live"));
        for (const ItemPtr &i : live)
            if (user->isFavorite(i->key))
                user->toggleFavorite(i->key);
    }

    void onTizenBackOnLiveAsksFirst() {
        QVERIFY(focusedIs("menu.live"));
        setPlatformTag(QStringLiteral("tizen"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") != nullptr; }));
        auto *message = qobject_cast<QQuickItem *>(find("tvConfirmMessage"));
        QVERIFY(message);
        QCOMPARE(message->property("text").toString(), QString("Exit Vexo Player?"));
        QCOMPARE(find("tvConfirmYes")->property("text").toString(), QString("Exit"));
        // "Cancel" has the first focus: OK at once stays in the app.
        QVERIFY(focusedIs("tvConfirmNo"));
        QCOMPARE(find("tvConfirmNo")->property("text").toString(), QString("Cancel"));
        m_shots->grab("tizen-exit-black");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvConfirmDialog") == nullptr; }));
        QVERIFY(find("tvHomeScreen"));
        QVERIFY(focusedIs("menu.live"));
        setPlatformTag(QStringLiteral("android-tv"));
    }

    // Page keys pressed faster than the list scrolls and makes its rows: every press counts, and
    // a jump past either end stops on the end row.
    void pageKeysFasterThanTheRowsDraw() {
        test::XKeys x;
        QVERIFY2(x.ok(), "no X display with the test extension");
        QVERIFY(x.focus(window()));
        QVERIFY(focusedIs("menu.live"));
        x.tap(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        const TvHomeItems *rows = vm()->channels();
        QCOMPARE(rows->count(), 40);
        const auto rowAt = [&](int i) { return "tvChannel." + rows->items()[size_t(i)]->key; };
        const auto landsOn = [&](int row) {
            const QString want = rowAt(row);
            QVERIFY2(test::waitFor([&] { return focused() == want; }), qPrintable(focused() + ", not " + want));
            test::settle(300);
            QCOMPARE(focused(), want);
        };
        // Into the list, and three pages down while the list still scrolls to show the first
        // row and the window is busy: the presses come together, past the rows already made.
        x.tap(Qt::Key_Right);
        x.tapsWhileBusy(Qt::Key_PageDown, 3, 20);
        landsOn(30);
        const auto press = [&](int k, int times, int row) {
            for (int i = 0; i < times; ++i)
                x.tap(k);
            landsOn(row);
        };
        press(Qt::Key_PageUp, 3, 0);
        press(Qt::Key_PageDown, 3, 30);
        press(Qt::Key_PageDown, 1, 39);
        press(Qt::Key_PageUp, 5, 0);
        x.tap(Qt::Key_Left);
        QVERIFY(focusedIs("cat.*"));
        x.tap(Qt::Key_Left);
        QVERIFY(focusedIs("menu.live"));
    }

    // A grid of two rows whose last ends above the menu's last entry: Down on it, pressed and
    // held, stays on the row.
    void downOnAShortGridStaysInIt() {
        // Seven films watched before, as the history of other evenings leaves them.
        UserStore *user = AppState::instance()->user();
        const CatalogPtr catalog = AppState::instance()->catalog();
        for (size_t i = 10; i < 17; ++i)
            user->markWatched(catalog->movies()[i]->key, 90 * 60000);
        test::XKeys x;
        QVERIFY2(x.ok(), "no X display with the test extension");
        QVERIFY(x.focus(window()));
        QVERIFY(focusedIs("menu.live"));
        for (const char *entry : {"menu.multiview", "menu.movies", "menu.series", "menu.favorites", "menu.watched"}) {
            x.tap(Qt::Key_Down);
            QVERIFY2(focusedIs(entry), qPrintable(focused()));
        }
        x.tap(Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return tab() == 4; }));
        if (test::waitFor([&] { return focused().startsWith("cat."); }, 1000))
            x.tap(Qt::Key_Right);
        // A Right while the tab is still coming shows it; the next goes into it.
        if (!test::waitFor([&] { return focused().startsWith("tvPoster."); }, 2000))
            x.tap(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        const int count = vm()->watchedPosters()->count();
        QVERIFY2(count > 5 && count <= 10, qPrintable(QString::number(count)));
        // Right lands beside the entry, on the last row; Down there, pressed and held.
        const QString last = focused();
        QVERIFY2(vm()->watchedPosters()->indexOfKey(last.mid(int(strlen("tvPoster.")))) >= 5, qPrintable(last));
        x.tap(Qt::Key_Down);
        test::settle(300);
        QVERIFY2(focused() == last, qPrintable(focused()));
        x.holdFor(Qt::Key_Down, 1500);
        test::settle(300);
        QVERIFY2(focused() == last, qPrintable(focused()));
        QVERIFY(!m_shots->grab("watched-down-black").isEmpty());
        x.tap(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
        x.tap(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return tab() == 0; }));
        QVERIFY(focusedIs("menu.live"));
    }

    void aFailedFirstLoadShowsTheErrorPanel() {
        m_provider->setFault("get_live_streams", test::Fault::status_(500));
        AppState *state = AppState::instance();
        const Profile p = profile("home2", "Bedroom");
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomePanel.error") != nullptr; }, test::kHangMs));
        QVERIFY(focusedIs("tvHomeRetry"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvHomeEditAccount"));
        shootAll("error");
        key(Qt::Key_Left);
        QVERIFY(focusedIs("tvHomeRetry"));
        // Try again once the provider answers: the list shows.
        m_provider->clearFaults();
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
    }

    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvHomeApp)
#include "tst_tv_home_gui.moc"
