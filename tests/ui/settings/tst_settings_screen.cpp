// The settings page's rows and flows over a real app state, key store and adult lock: the frame's
// home button, the accounts rows as profiles come and go, the list status line in both languages,
// merging channels, the device rows, the appearance, home media and download rows, privacy and
// sync, every adult flow with right, wrong and cancelled PINs, and the playback section.
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "core/app_version.h"
#include "desktop_startup.h"
#include "features/device_identity.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/media/media_source_service.h"
#include "features/media/posters/media_posters.h"
#include "features/media/tv_media_resume.h"
#include "features/rating_service.h"
#include "features/sync_service.h"
#include "fixtures/maker_fixture.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "player/multiview_layouts.h"
#include "ui/browse/grid_geometry.h"
#include "state/app_joins.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/shell_nav.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"

#include <QFileInfo>
#include <QtTest>

using namespace vexo;

namespace {

// The ids in page order. A row without an id adds an empty string, so positions still match those
// of the rows.
QStringList ids(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("id").toString();
    return out;
}

// Builds a catalog of exactly these sizes without an app or a provider. The load time is fixed at
// 7 March 2026, 15:05, so that the status line's date can be compared as text in both languages.
CatalogPtr countsCatalog(int channels, int movies, int series) {
    Catalog::Parts p;
    for (int i = 0; i < channels; ++i)
        p.channels.push_back(test::shellChannel("C" + QString::number(i), "1"));
    for (int i = 0; i < movies; ++i)
        p.movies.push_back(test::shellMovie(i + 1, "M" + QString::number(i), "10"));
    for (int i = 0; i < series; ++i)
        p.series.push_back(test::shellSeries(i + 1, "S" + QString::number(i), "20"));
    p.loadedAt = QDateTime(QDate(2026, 3, 7), QTime(15, 5));
    return std::make_shared<const Catalog>(std::move(p));
}

// The PIN dialog over the real lock: "cancel" dismisses, anything else is typed.
struct PinAnswers {
    // Answers are taken from the front, one for each prompt. An empty list counts as "cancel", so
    // a prompt the test did not plan for is refused and not let through.
    QStringList typed;
    int asks = 0;
    // Whether each prompt was asked with the wish to unlock, in order. Turning adult content on
    // asks with true; the other adult settings ask with false.
    QList<bool> unlockFlags;
};

}  // namespace

// Each test starts its own app state, but the language, adult lock, device identity, poster
// service, media sources and rating service are single instances for the whole process. What a
// test changes there reaches the tests after it unless it is put back.
class TestSettingsScreen : public QObject {
    Q_OBJECT

    struct Page {
        // A settings page without a window. The context takes the place of the shell: it records
        // pushed routes, toasts and confirmations and gives the answers the test has set.
        std::shared_ptr<test::ShellTestContext> ctx = std::make_shared<test::ShellTestContext>();
        std::unique_ptr<SettingsScreen> model = std::make_unique<SettingsScreen>();
        ShellNav nav;
        // The context is filled before setContext(), so the model finds the state and the
        // navigator in place the first time it builds its rows.
        explicit Page(AppState *state) {
            ctx->appState = state;
            ctx->shellNav = &nav;
            model->setContext(ctx);
        }
        // The destructor's body runs before any member is destroyed, so whatever finishAll() wakes
        // up can still use the model and the navigator.
        ~Page() { ctx->finishAll(); }
        // Redraws first, so the row shows what the test has just changed. Where a test has to
        // prove that a notice redraws the page by itself, it calls model->row() directly; using
        // this helper there would hide a missing notice.
        QVariantMap row(const QString &id) {
            model->redraw();
            return model->row(id);
        }
    };

    void english() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }
    void turkish() { UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish)); }

private Q_SLOTS:
    // Runs before each test function, so a test that ended in Turkish, even by failing halfway,
    // does not pass its language on.
    void init() { english(); }
    void cleanupTestCase() { english(); }

    // The limit is exclusive: 599 shows the home button and 600 does not. The back button depends
    // on the page not being the root and on nothing else, hence a narrow and a wide row for it,
    // with the same result.
    void theHomeButtonShowsOnlyOnARootPageBelow600_data() {
        QTest::addColumn<bool>("root");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("home");
        QTest::addColumn<bool>("back");
        QTest::newRow("root below 600") << true << 599.0 << true << false;
        QTest::newRow("root at 600") << true << 600.0 << false << false;
        QTest::newRow("root wide") << true << 1280.0 << false << false;
        QTest::newRow("not root, narrow") << false << 400.0 << false << true;
        QTest::newRow("not root, wide") << false << 900.0 << false << true;
    }
    void theHomeButtonShowsOnlyOnARootPageBelow600() {
        QFETCH(bool, root);
        QFETCH(double, width);
        QFETCH(bool, home);
        QFETCH(bool, back);
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        page.ctx->firstPage = root;
        page.model->setWindowWidth(width);
        QCOMPARE(page.model->homeButton(), home);
        QCOMPARE(page.model->backButton(), back);
        // The static rule and the model must agree, since the model gets the same two values
        // through its context and its window width.
        QCOMPARE(SettingsScreen::showsHomeButton(root, width), home);
        // Starts away from Home, so that goHome() has something to change.
        page.nav.setTab(ShellNav::settings);
        page.model->goHome();
        QCOMPARE(page.nav.tab(), int(ShellNav::home));
    }

    // The second row has three states: "Add IPTV Account" with no profile saved, the general "IPTV
    // Accounts" with one saved but not opened, and the profile's name once it is open. The refresh
    // row joins in the last state.
    void theAccountRowsFollowTheProfiles() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        QVariantList rows = page.model->rows();
        QCOMPARE(rows.value(0).toMap().value("kind").toString(), QString("header"));
        QCOMPARE(rows.value(0).toMap().value("title").toString(), QString("IPTV ACCOUNTS"));
        const QVariantMap first = rows.value(1).toMap();
        QCOMPARE(first.value("id").toString(), QString("addAccount"));
        QCOMPARE(first.value("title").toString(), QString("Add IPTV Account"));
        QCOMPARE(first.value("key").toString(), QString("settingsAddAccount"));
        QVERIFY(!ids(rows).contains("refresh"));

        // Saved and opened: the store's and the state's notices redraw the page by themselves.
        const Profile p = test::shellProfile("p1", "My TV");
        QVERIFY(test::await(app.state->profiles().upsert(p)));
        // Polled because the store's notice may reach the page a turn of the event loop later. The
        // rows are read without a redraw of the test's own.
        QTRY_COMPARE(page.model->rows().value(1).toMap().value("title").toString(), QString("IPTV Accounts"));
        QVERIFY(app.openAndIdle(p));
        QTRY_COMPARE(page.model->rows().value(1).toMap().value("title").toString(), QString("My TV"));
        QTRY_VERIFY(ids(page.model->rows()).contains("refresh"));
        QVERIFY(page.model->row("refresh").value("hint").toString().startsWith("Last updated: "));

        // The account row opens the accounts page; the transfer rows open their own routes.
        QVERIFY(test::await(page.model->tap("account")));
        QVERIFY(test::await(page.model->tap("sendToTv")));
        QVERIFY(test::await(page.model->tap("receive")));
        QVERIFY(test::await(page.model->tap("devices")));
        // The context records the pushes in order, so one comparison covers all four taps. The row
        // id and the route name can differ: "account" opens "accounts" and "receive" opens
        // "receiveFromPhone".
        QStringList pushed;
        for (const auto &r : page.ctx->pushed)
            pushed << r.route.name;
        QCOMPARE(pushed, (QStringList{"accounts", "sendToTv", "receiveFromPhone", "devices"}));
    }

    void theSectionsComeInTheirOrder() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        // Reads "plain", the heading as written; "title" holds it in capitals, as in "IPTV
        // ACCOUNTS", and would bring the language's capital rules into a test about order.
        QStringList headers;
        for (const QVariant &r : page.model->rows())
            if (r.toMap().value("kind") == "header")
                headers << r.toMap().value("plain").toString();
        QCOMPARE(headers, (QStringList{"IPTV Accounts", "Home Media", "Appearance", "Playback", "Downloads",
                                       "Privacy & History", "About", "Adult Content"}));
    }

    // The English rows cover the plural rule: 1 gives "1 channel" and "1 movie", 0 gives "0
    // movies", and "series" is the same for one and for two. In Turkish the noun stays unchanged
    // after a number.
    void theListStatusCountsTheCatalog_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("movies");
        QTest::addColumn<int>("series");
        QTest::addColumn<QString>("counts");
        QTest::newRow("en 1/0/2") << "en" << 1 << 0 << 2 << "1 channel, 0 movies, 2 series";
        QTest::newRow("en 2/1/1") << "en" << 2 << 1 << 1 << "2 channels, 1 movie, 1 series";
        QTest::newRow("tr 1/0/2") << "tr" << 1 << 0 << 2 << "1 kanal, 0 film, 2 dizi";
        QTest::newRow("tr 3/5/1") << "tr" << 3 << 5 << 1 << "3 kanal, 5 film, 1 dizi";
    }
    void theListStatusCountsTheCatalog() {
        QFETCH(QString, lang);
        QFETCH(int, channels);
        QFETCH(int, movies);
        QFETCH(int, series);
        QFETCH(QString, counts);
        // The language is chosen before the call because listStatus() writes its text in the
        // language set at that moment.
        lang == "tr" ? turkish() : english();
        const QString line = SettingsScreen::listStatus(countsCatalog(channels, movies, series).get());
        QVERIFY2(line.startsWith(lang == "tr" ? QString::fromUtf8("Son güncelleme: ") : QString("Last updated: ")),
                 qPrintable(line));
        QVERIFY2(line.endsWith(QString::fromUtf8(" • ") + counts), qPrintable(line));
        // The load time of 15:05 on 7 March reads day first with 24 hours in Turkish and month
        // first with 12 hours in English.
        QVERIFY2(line.contains(lang == "tr" ? "07.03 15:05" : "3/7 3:05"), qPrintable(line));
    }
    void anEmptyCatalogReadsNoList() {
        // An empty catalog and no catalog at all read the same, so callers may pass null before
        // anything is loaded.
        QCOMPARE(SettingsScreen::listStatus(Catalog::empty().get()), QString("No list"));
        QCOMPARE(SettingsScreen::listStatus(nullptr), QString("No list"));
        turkish();
        // This catalog does have a load time, yet with nothing in it the line leaves out the date
        // and says there is no list.
        QCOMPARE(SettingsScreen::listStatus(countsCatalog(0, 0, 0).get()), QString("Liste yok"));
    }
    void turkishHeadersCapitaliseTheDottedI() {
        turkish();
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        QCOMPARE(page.row("accountsHeader").value("title").toString(), QString::fromUtf8("IPTV HESAPLARI"));
        QCOMPARE(page.row("downloadsHeader").value("title").toString(), QString::fromUtf8("İNDİRMELER"));
        QCOMPARE(page.row("adultHeader").value("title").toString(), QString::fromUtf8("YETİŞKİN İÇERİK"));
    }

    void mergingChannelsRebuildsTheCatalog() {
        test::ShellApp app;
        // Three qualities of one channel and one other channel: merged they make 2, unmerged 4.
        app.script("p1")->live = {"TR: Show TV HD", "TR: Show TV SD", "TR: Show TV FHD", "TR: Kanal D"};
        const Profile p = test::shellProfile("p1", "My TV");
        QVERIFY(app.start({p}));
        QVERIFY(app.openAndIdle(p));
        QVERIFY(app.refresh());
        QTRY_VERIFY(app.state->catalog() && !app.state->catalog()->isEmpty());
        Page page(app.state.get());
        // Merging is on without the test having set it, so the counts below start from the
        // default.
        QVERIFY(page.row("mergeChannels").value("checked").toBool());
        const size_t merged = app.state->catalog()->channels().size();
        QCOMPARE(merged, size_t(2));
        QVERIFY(test::await(page.model->change("mergeChannels", false)));
        QVERIFY(!app.state->settings().mergeChannels());
        // The test asks for no refresh here: changing the switch is enough to have the catalog
        // rebuilt with all four channels.
        QTRY_COMPARE(app.state->catalog()->channels().size(), size_t(4));
        // Read without a forced redraw, which shows that the page also noticed the new catalog and
        // not just its own switch.
        QTRY_VERIFY(page.model->row("refresh").value("hint").toString().endsWith("4 channels, 0 movies, 0 series"));
        QVERIFY(!page.row("mergeChannels").value("checked").toBool());
        QVERIFY(test::await(page.model->change("mergeChannels", true)));
        QTRY_COMPARE(app.state->catalog()->channels().size(), size_t(2));

        QVERIFY(test::await(page.model->change("autoRefresh", false)));
        QVERIFY(!app.state->settings().autoRefreshOnOpen());
        QVERIFY(!page.row("autoRefresh").value("checked").toBool());
    }

    void theDeviceRowsFollowTheIdentity() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        // The badge follows the identity's count by its notice.
        DeviceIdentity *identity = DeviceIdentity::instance();
        identity->setNewDeviceCount(2);
        // A count of 0 takes the badge away but not the chevron, since the row still opens the
        // devices page.
        QCOMPARE(page.model->row("devices").value("badge").toInt(), 2);
        QCOMPARE(page.model->newDevices(), 2);
        QVERIFY(page.model->row("devices").value("chevron").toBool());
        identity->setNewDeviceCount(0);
        QCOMPARE(page.model->row("devices").value("badge").toInt(), 0);
        QVERIFY(page.model->row("devices").value("chevron").toBool());
        // The version is written out in full, so this line has to change together with the app's
        // version.
        QVERIFY(page.row("about").value("hint").toString().startsWith("Version 1.0.1 (28)\n"));
        // The part after the plus goes into brackets: "1.0.1+28" reads "1.0.1 (28)". With no plus,
        // or nothing after it, the number stands alone.
        QCOMPARE(appVersionLabelOf("1.0.1"), QString("1.0.1"));
        QCOMPARE(appVersionLabelOf("1.0.1+"), QString("1.0.1"));
        QCOMPARE(appVersionLabelOf("1.0.1+28"), QString("1.0.1 (28)"));

        // Captured by reference below, so clearing it later changes what the row reads without a
        // new page.
        QString label = "ABCD-EFGH-JKLM";
        page.model->deviceIdLabel = [&] { return label; };
        QStringList copied;
        // Takes the place of the clipboard, so the test sees exactly what was copied, and how
        // often.
        page.model->copyText = [&](QString text) { copied << text; };

        QVERIFY(page.row("deviceId").value("hint").toString().startsWith("ABCD-EFGH-JKLM\n"));
        QVERIFY(test::await(page.model->tap("deviceId")));
        // Just the id is copied, not the explanation that follows it in the hint after the line
        // break.
        QCOMPARE(copied, QStringList{"ABCD-EFGH-JKLM"});
        QCOMPARE(page.ctx->toasts.size(), size_t(1));
        QCOMPARE(page.ctx->toasts[0].text, QString("Device ID copied"));

        label.clear();
        // With no id the row shows a dash and cannot be tapped. A tap sent to the model anyway
        // must do nothing, so the counts of copies and toasts below stay at one.
        QVERIFY(page.row("deviceId").value("hint").toString().startsWith(QString::fromUtf8("—\n")));
        QVERIFY(!page.row("deviceId").value("tappable").toBool());
        QVERIFY(test::await(page.model->tap("deviceId")));
        QCOMPARE(copied.size(), 1);
        QCOMPARE(page.ctx->toasts.size(), size_t(1));
        QCOMPARE(page.row("about").value("key").toString(), QString("settingsAbout"));
    }

    void theAppearanceRowsStoreAtOnce() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        SettingsStore &s = app.state->settings();
        QCOMPARE(page.row("theme").value("selected").toInt(), int(AppThemeVariant::black));
        const QString file = s.path();
        page.model->choose("theme", int(AppThemeVariant::light));
        QCOMPARE(s.themeVariant(), AppThemeVariant::light);
        // The store delays its writes; flush() brings this one to the disk now, so that none is
        // pending when the file is removed below.
        QVERIFY(test::await(s.flush()));
        QTRY_VERIFY(QFileInfo::exists(file));
        // Choosing the theme shown writes nothing: the file, taken away, stays away.
        QFile::remove(file);
        page.model->choose("theme", int(AppThemeVariant::light));
        // Has to outlast the store's write delay, or the check could pass simply because a write
        // was still to come.
        test::settle(SettingsStore::kDebounceMs + 150);
        QVERIFY(!QFileInfo::exists(file));
        page.model->choose("theme", int(AppThemeVariant::dark));
        // The counterpart of the check above: a real change does bring the file back, so its
        // absence there meant that nothing was written.
        QTRY_VERIFY(QFileInfo::exists(file));
        page.model->choose("theme", int(AppThemeVariant::light));
        QCOMPARE(page.row("theme").value("selected").toInt(), int(AppThemeVariant::light));
        QCOMPARE(page.row("theme").value("below").toString(), QString("Light background for daytime use"));

        // Picks five columns and follows the number from the row to the store and on to the grid's
        // geometry, at three widths.
        page.model->choose("gridCols", 5);
        QCOMPARE(s.gridColumns(), 5);
        QCOMPARE(page.row("gridCols").value("selected").toInt(), 5);
        // The poster grids lay out the stored count: five in a row at any width.
        for (double width : {700.0, 1280.0, 1920.0})
            QCOMPARE(GridGeometry::of(QSizeF(width, 800), s.gridColumns(), false).columns, 5);
        // Zero hands the number back to the width. Five may still be right for one of the two
        // widths, so it is enough that the other gives something else.
        page.model->choose("gridCols", 0);
        QVERIFY(GridGeometry::of(QSizeF(1920, 800), s.gridColumns(), false).columns != 5 ||
                GridGeometry::of(QSizeF(700, 800), s.gridColumns(), false).columns != 5);
        QVERIFY(test::await(page.model->change("focusSearch", false)));
        QVERIFY(!s.focusSearchOnOpen());
        QVERIFY(test::await(page.model->change("showTitles", true)));
        QVERIFY(s.showPosterTitles());
        QVERIFY(test::await(page.model->change("showHidden", true)));
        QVERIFY(s.showHiddenFiles());
        // The switch must reach the running media service as well as the store. That service is
        // shared by the process, so the next lines switch it off again.
        QVERIFY(MediaSourceService::instance()->showHidden());
        QVERIFY(test::await(page.model->change("showHidden", false)));
        QVERIFY(!MediaSourceService::instance()->showHidden());
        QVERIFY(test::await(page.model->change("postersAuto", false)));
        QVERIFY(!s.homeMediaPostersAuto());

        // The OMDb key: trimmed, blanks clear it, a cancelled dialog keeps it.
        std::optional<QString> answer = QString("  abc123  ");
        // Keeps what the dialog was opened with, which must be the stored key after trimming, so
        // "abc123" without its spaces.
        QString shownWith;
        SettingsScreen::Dialogs d;
        // The lambda reads `answer` by reference, so the test changes the next reply by assigning
        // to it. An empty optional means cancelled, while a text of blanks is an answer and clears
        // the key.
        d.omdbKey = [&](QString current) -> QCoro::Task<std::optional<QString>> {
            shownWith = current;
            co_return answer;
        };
        page.model->setDialogs(d);
        QVERIFY(page.row("omdb").value("hint").toString().startsWith("Optional. You can get a free key at "));
        QVERIFY(test::await(page.model->editOmdbKey()));
        QCOMPARE(s.omdbKey(), QString("abc123"));
        QCOMPARE(page.row("omdb").value("hint").toString(), QString("Key saved"));
        answer = std::nullopt;
        QVERIFY(test::await(page.model->editOmdbKey()));
        QCOMPARE(shownWith, QString("abc123"));
        QCOMPARE(s.omdbKey(), QString("abc123"));
        answer = QString("   ");
        QVERIFY(test::await(page.model->editOmdbKey()));
        QCOMPARE(s.omdbKey(), QString());
        QVERIFY(page.row("omdb").value("hint").toString().startsWith("Optional."));
    }

    // "Show hidden files" changes the very next listing of a real Samba share, dot files and all.
    void showHiddenFilesChangesTheNextSambaListing() {
        // Declared first, so the server outlives the app state and the page that use it.
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        for (const char *name : {".hidden.mkv", "seen.mkv"}) {
            QFile f(smb.root() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        MediaConnection::Fields f;
        f.id = MediaConnection::newId();
        f.type = MediaSourceType::smb;
        f.host = smb.host();
        f.port = smb.port();
        f.username = QStringLiteral("vexo");
        // The connection names the user and the share but has no password; that is handed to
        // browse() separately.
        f.share = QStringLiteral("media");
        const MediaConnection conn(std::move(f));
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        // A failed listing gives no names, and since the checks below expect "seen.mkv" or
        // ".hidden.mkv", a server that cannot be reached fails the test.
        const auto listed = [&] {
            QStringList names;
            const auto entries = test::await(MediaSourceService::instance()->browse(conn, std::nullopt, QStringLiteral("vexo-pass")));
            if (entries)
                for (const MediaEntry &e : *entries)
                    names << e.name;
            return names;
        };
        // Off is set explicitly, because the media service is shared and an earlier test may have
        // left its own value.
        QVERIFY(test::await(page.model->change("showHidden", false)));
        QCOMPARE(listed(), QStringList{"seen.mkv"});
        QVERIFY(test::await(page.model->change("showHidden", true)));
        QVERIFY(listed().contains(".hidden.mkv"));
        // Going back to off shows that the change works in both directions and leaves the shared
        // service as the tests after it expect.
        QVERIFY(test::await(page.model->change("showHidden", false)));
        QCOMPARE(listed(), QStringList{"seen.mkv"});
    }

    void postersAutoOffAsksNoPosterForANewFile() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        MediaPosters &posters = MediaPosters::instance();
        // Counts the poster lookups; the replaced lookup finds nothing, so no online service is
        // asked.
        int lookups = 0;
        posters.setLookup([&](QString, std::optional<int>, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            ++lookups;
            co_return std::nullopt;
        });
        posters.gap = 0;
        // Marks the folder as one of films. Both fillFolder() calls below rely on it.
        posters.setMark("srv", "/Movies", PosterKind::movie);
        Page page(app.state.get());
        const QList<PosterEntry> added{{"/Movies/Heat (1995).mkv", "Heat (1995).mkv", false, true}};
        QVERIFY(test::await(page.model->change("postersAuto", false)));
        // The same folder and the same new file as in the second call, with the setting as the one
        // difference, so zero lookups here come from the switch and not from a file that was
        // unfit.
        QVERIFY(test::await(posters.fillFolder("srv", added, "Movies", {"/Movies"})));
        QCOMPARE(lookups, 0);
        QVERIFY(test::await(page.model->change("postersAuto", true)));
        QVERIFY(test::await(posters.fillFolder("srv", added, "Movies", {"/Movies"})));
        // At least one and not exactly one, as the number of tries made for one title is not what
        // this test is about.
        QVERIFY(lookups >= 1);
        // The poster service outlives this function, while its lookup refers to the local counter.
        // Both the mark and the lookup are therefore replaced before the counter is gone.
        posters.setMark("srv", "/Movies", std::nullopt);
        posters.setLookup([](QString, std::optional<int>, PosterKind) -> QCoro::Task<std::optional<MediaPoster>> {
            co_return std::nullopt;
        });
    }

    // The download settings keep a server's id, "dav1", and the row shows its name, with the
    // folder after a dot when one is set.
    void theDownloadLocationNamesTheSavedServer() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        MediaSourceStore *servers = MediaSourceService::instance()->store();
        QVERIFY(test::await(servers->load()));
        // Must come before the provider is copied below, since this call is what installs it on
        // the shared download service.
        DesktopStartup::installServerProviders(servers);
        MediaConnection::Fields f;
        f.id = "dav1";
        f.name = "Attic";
        f.type = MediaSourceType::webdav;
        f.host = "127.0.0.1";
        f.port = 8080;
        QVERIFY(test::await(servers->upsert(MediaConnection(f))));
        DownloadService downloads;
        // A service of the test's own borrows the shared one's view of the servers, so the default
        // destination set here stays out of the shared instance.
        downloads.destinationsProvider = DownloadService::instance()->destinationsProvider;
        Page page(app.state.get());
        page.model->setDownloadService(&downloads);
        // The hint has the explanation first and the destination after the line break; section()
        // from field 1 keeps what follows the first break.
        auto label = [&] { return page.row("downloadLocation").value("hint").toString().section('\n', 1); };
        QCOMPARE(label(), QString("This device"));
        downloads.setDefaultDest("dav1");
        downloads.setDefaultDestFolder("Movies");
        QCOMPARE(label(), QString::fromUtf8("Attic · Movies"));
        downloads.setDefaultDestFolder("");
        QCOMPARE(label(), QString("Attic"));
        QVERIFY(test::await(servers->remove("dav1")));
        // With the server gone the row falls back to this device, but the stored id is kept, as
        // the next line checks. The fallback is a matter of display and does not rewrite the
        // setting.
        QCOMPARE(label(), QString("This device"));
        QCOMPARE(downloads.defaultDest(), QString("dav1"));
    }

    void theSyncRowFollowsTheProfile() {
        test::ShellApp app;
        const Profile xtream = test::shellProfile("p1", "My TV");
        // A list address without user name or password, so there is nothing private to tie a
        // history to; the row explains this in its hint.
        const Profile open("p2", "Free list", "http://127.0.0.1:1/list.m3u", "", "", ProfileKind::m3u);
        QVERIFY(app.start({xtream, open}));
        SettingsStore &s = app.state->settings();
        // On from the start, so the unchecked rows below show that the switch displays whether
        // sync can work for the profile, not just the stored value.
        s.setSyncHistory(true);
        SyncService sync;
        AppLifecycle lifecycle;
        sync.init(&s, true, &lifecycle);
        int passes = 0;
        // Counts the passes in place of running them, so nothing goes over the network.
        sync.passOverride = [&]() -> QCoro::Task<> {
            ++passes;
            co_return;
        };
        Page page(app.state.get());
        page.model->setSyncService(&sync);
        QVariantMap r = page.row("sync");
        QVERIFY(!r.value("checked").toBool());
        QVERIFY(!r.value("enabled").toBool());
        QCOMPARE(r.value("hint").toString(), QString("Add an IPTV account first."));
        QVERIFY(!page.row("editHistory").value("enabled").toBool());
        // Without an account this row is left out altogether, and row() gives an empty map for an
        // id it does not find. The sync and history rows stay visible but disabled.
        QVERIFY(page.row("deleteRatings").isEmpty());

        QVERIFY(app.openAndIdle(open));
        r = page.row("sync");
        QVERIFY(!r.value("checked").toBool());
        QVERIFY(!r.value("enabled").toBool());
        QVERIFY(r.value("hint").toString().startsWith("This M3U list is public"));
        // A change sent to the disabled row must not start a pass, even though the stored setting
        // is on.
        QVERIFY(test::await(page.model->change("sync", true)));
        QCOMPARE(passes, 0);

        QVERIFY(app.openAndIdle(xtream));
        r = page.row("sync");
        // The setting was not touched between the two profiles, and with an account that can sync
        // it now shows as on.
        QVERIFY(r.value("checked").toBool());
        QVERIFY(r.value("enabled").toBool());
        QCOMPARE(r.value("hint2").toString(), QString("Not synced yet"));
        QVERIFY(test::await(page.model->change("sync", false)));
        QVERIFY(!s.syncHistory());
        // The second line tells when the last sync was, so it goes away while sync is off.
        QVERIFY(page.row("sync").value("hint2").toString().isEmpty());
        QVERIFY(test::await(page.model->change("sync", true)));
        QVERIFY(s.syncHistory());
        // Polled because change() may return before the pass has started.
        QTRY_VERIFY(passes >= 1);
    }

    // Against the stand-in of the maker's services: turning sync on runs a pass there, and
    // deleting the ratings sends their removal at once.
    void syncAndDeletedRatingsReachTheService() {
        // Declared before the app and the sync service, so it is still there while they shut down.
        test::MakerFixture maker;
        RatingService *ratings = RatingService::instance();
        const QUrl ratingsBase = ratings->apiBase;
        ratings->apiBase = QUrl(maker.baseUrl());
        // The rating service is shared by the process. The guard puts its address back even when a
        // failed check leaves the function early.
        auto restore = qScopeGuard([&] { ratings->apiBase = ratingsBase; });
        test::ShellApp app;
        const Profile xtream = test::shellProfile("p1", "My TV");
        QVERIFY(app.start({xtream}));
        SettingsStore &s = app.state->settings();
        // Off before the account opens, so that the pass counted below comes from turning the
        // switch on.
        s.setSyncHistory(false);
        QVERIFY(app.openAndIdle(xtream));
        // Two optionals are unwrapped: the outer one is empty when the wait itself failed, the
        // inner one when the profile has no account. Either gives an empty text, which the next
        // line refuses.
        const QString account = test::await(SyncService::accountFor(xtream)).value_or(std::nullopt).value_or(QString());
        QVERIFY(!account.isEmpty());
        SyncService sync;
        AppLifecycle lifecycle;
        sync.apiBase = QUrl(maker.baseUrl());
        sync.init(&s, true, &lifecycle);
        sync.attach(xtream, app.state->user());
        // Whatever attach() started has to end before the requests are counted, or it could be
        // mistaken for the pass under test.
        QVERIFY(test::waitFor([&] { return !sync.busy(); }));
        Page page(app.state.get());
        page.model->setSyncService(&sync);
        const qsizetype before = maker.syncRequests.size();
        QVERIFY(test::await(page.model->change("sync", true)));
        // Needs both conditions: a new request shows that the pass reached the service, and not
        // being busy shows that it ended, which the last sync time checked below depends on.
        QVERIFY(test::waitFor([&] { return maker.syncRequests.size() > before && !sync.busy(); }));
        QCOMPARE(QString::fromStdString(maker.syncRequests.back().value("account", std::string())), account);
        QVERIFY(sync.lastSynced().isValid());
        QVERIFY(page.row("sync").value("hint2").toString().startsWith("Last synced: "));
        // Sync is taken off the account here, as the rest of the test is about the ratings alone.
        sync.detach();

        app.state->user()->setMyRating("movie:1", 4);
        // Sends the rating now, so the service really holds one before the deletion. Otherwise the
        // zero at the end would have been true from the beginning.
        QVERIFY(test::await(ratings->flush()));
        QCOMPARE(maker.ratingsOf(account).size(), size_t(1));
        const qsizetype sent = maker.ratingRequests.size();
        page.ctx->confirmAnswer = true;
        QVERIFY(test::await(page.model->tap("deleteRatings")));
        // Sent before the page says so, not after the next debounce.
        QVERIFY(maker.ratingRequests.size() > sent);
        QVERIFY(maker.ratingRequests.back().contains("wipe"));
        QCOMPARE(maker.ratingsOf(account).size(), size_t(0));
    }

    void theLastSyncLineShowsTheTimeAloneToday() {
        // The current time is handed in, so the result does not depend on the day the test runs.
        // On the same date the time stands alone; for the day before, the date comes first, 12/16
        // in English and 16.12 in Turkish.
        const QDateTime now(QDate(2026, 12, 17), QTime(18, 0));
        QCOMPARE(SettingsScreen::lastSyncLine(std::nullopt, now), QString("Not synced yet"));
        QCOMPARE(SettingsScreen::lastSyncLine(QDateTime(QDate(2026, 12, 17), QTime(9, 15)), now),
                 QString("Last synced: 9:15 AM"));
        QCOMPARE(SettingsScreen::lastSyncLine(QDateTime(QDate(2026, 12, 16), QTime(9, 15)), now),
                 QString("Last synced: 12/16 9:15 AM"));
        turkish();
        QCOMPARE(SettingsScreen::lastSyncLine(QDateTime(QDate(2026, 12, 17), QTime(9, 15)), now),
                 QString::fromUtf8("Son eşitleme: 09:15"));
        QCOMPARE(SettingsScreen::lastSyncLine(QDateTime(QDate(2026, 12, 16), QTime(9, 15)), now),
                 QString::fromUtf8("Son eşitleme: 16.12 09:15"));
    }

    void deletingHistoryEmptiesBothStores() {
        test::ShellApp app;
        const Profile p = test::shellProfile("p1", "My TV");
        QVERIFY(app.start({p}));
        QVERIFY(app.openAndIdle(p));
        UserStore *user = app.state->user();
        QVERIFY(user);
        // Fills the account's own store with progress, a recent entry and a rating; the home media
        // positions below live in a second store, which the same row has to empty.
        user->saveProgress("movie:1", 60000, 600000);
        RecentEntry recent;
        recent.key = "movie:1";
        user->addRecent(recent);
        user->setMyRating("movie:1", 4);
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        // Loaded before the save, so that the entry is added to what is on the disk and the
        // emptying is seen on a store in use.
        QVERIFY(test::await(resume->load()));
        resume->save(TvMediaResume::keyFor("srv", "a.mkv"), 120000, 3600000);
        QVERIFY(resume->count() > 0);
        Page page(app.state.get());

        // First a refusal: the question must be asked as a destructive one with "Delete" as its
        // button, and nothing may be gone after a no.
        page.ctx->confirmAnswer = false;
        QVERIFY(test::await(page.model->tap("deleteHistory")));
        QVERIFY(user->progress("movie:1"));
        QVERIFY(page.ctx->asked.back().destructive);
        QCOMPARE(page.ctx->asked.back().yes, QString("Delete"));

        page.ctx->confirmAnswer = true;
        QVERIFY(test::await(page.model->tap("deleteHistory")));
        QVERIFY(!user->progress("movie:1"));
        QVERIFY(user->recent().isEmpty());
        QCOMPARE(resume->count(), 0);
        // Zero in memory is not enough. After the flush the file itself must hold an empty object,
        // or the positions would return at the next start.
        QVERIFY(test::await(resume->flush()));
        QFile file(app.state->root() + "/tv_media_resume.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("{}"));
        QCOMPARE(page.ctx->toasts.back().text, QString("Watch history deleted"));

        // Ratings have a row of their own, separate from the history; the confirmation is still
        // set to yes.
        QVERIFY(test::await(page.model->tap("deleteRatings")));
        QVERIFY(!user->myRating("movie:1"));
        QCOMPARE(page.ctx->toasts.back().text, QString("Your ratings were deleted."));
    }

    void aDeletionAnsweredAfterThePageClosedShowsNoToast() {
        test::ShellApp app;
        const Profile p = test::shellProfile("p1", "My TV");
        QVERIFY(app.start({p}));
        QVERIFY(app.openAndIdle(p));
        Page page(app.state.get());
        page.ctx->confirmAnswer = true;
        // Plays the page closing while the question is open: the answer is yes, but the page is no
        // longer there. The deletion must then not happen at all, so the saved progress is still
        // found below, and no toast appears.
        page.ctx->isMounted = false;
        app.state->user()->saveProgress("movie:1", 60000, 600000);
        QVERIFY(test::await(page.model->tap("deleteHistory")));
        QVERIFY(app.state->user()->progress("movie:1"));
        QVERIFY(page.ctx->toasts.empty());
    }

    void theCrashHintFollowsTheReporter() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        bool running = false;
        // A build with a report address (the test build has none).
        page.model->crashReportsPossible = [] { return true; };
        // Reads the local flag by reference, so the test can start and stop the reporter between
        // two readings of the row.
        page.model->crashReporterRunning = [&] { return running; };
        // The sentence belongs to one combination: the switch on and the reporter not yet running.
        // The steps go through off and stopped, on and stopped, on and running, then off and
        // stopped again, and only the second shows it.
        const QString second = "Turns on the next time you open the app.";
        app.state->settings().setCrashReporting(false);
        QVERIFY(!page.row("crashReporting").value("hint").toString().contains(second));
        QVERIFY(test::await(page.model->change("crashReporting", true)));
        QVERIFY(page.row("crashReporting").value("hint").toString().endsWith("\n" + second));
        running = true;
        QVERIFY(!page.row("crashReporting").value("hint").toString().contains(second));
        running = false;
        QVERIFY(test::await(page.model->change("crashReporting", false)));
        QVERIFY(!page.row("crashReporting").value("hint").toString().contains(second));

        QVERIFY(test::await(page.model->change("usageAnalytics", true)));
        QVERIFY(app.state->settings().usageAnalytics());
        // Beside the value, the store notes that the user has made a choice, so a chosen value can
        // be told from the default.
        QVERIFY(app.state->settings().usageAnalyticsChosen());
        QVERIFY(test::await(page.model->change("recordHistory", false)));
        QVERIFY(!app.state->settings().recordHistory());
    }

    // A build without a report address, as shipped: the switch never turns reporting on, and the
    // hint says so instead of promising the next start.
    void withoutAReportAddressTheHintSaysNoneAreSent() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        const QString none = "This version of the app doesn't send error reports.";
        // The note is checked with the switch off and then on, as it describes the build and not
        // the setting. The page's own check for a report address is left in place here.
        app.state->settings().setCrashReporting(false);
        QVERIFY(page.row("crashReporting").value("hint").toString().endsWith("\n" + none));
        QVERIFY(test::await(page.model->change("crashReporting", true)));
        const QString hint = page.row("crashReporting").value("hint").toString();
        QVERIFY2(!hint.contains("Turns on the next time"), qPrintable(hint));
        QVERIFY(hint.endsWith("\n" + none));
    }

    // ---- adult content over the real lock and key store

    void adultContentWithoutAPin() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        AdultLock *lock = AdultLock::instance();
        // The lock is one for the process, so it is joined to this test's state before it is
        // loaded and used.
        joinAdultLock(app.state.get());
        QVERIFY(test::await(lock->load()));
        // The PIN is kept in the system's key store, which outlives a run, so one left there is
        // removed to begin without a PIN.
        if (lock->hasPin())
            QVERIFY(test::await(lock->removePin()));
        Page page(app.state.get());
        PinAnswers pins;
        // Replies to the offer to set a PIN, taken from the front: the first is "Not now".
        QList<bool> offers{false};
        std::optional<QString> newPin;
        int offered = 0;
        SettingsScreen::Dialogs d;
        // Takes the place of the PIN dialog but asks the real lock. With no PIN set it agrees at
        // once without counting a prompt; otherwise the next scripted answer is checked. `unlock`
        // is passed on, so a right PIN opens the lock just when the page asked for that.
        d.askPin = [&](QString, bool unlock) -> QCoro::Task<bool> {
            if (!lock->hasPin())
                co_return true;
            ++pins.asks;
            pins.unlockFlags << unlock;
            const QString pin = pins.typed.isEmpty() ? QString("cancel") : pins.typed.takeFirst();
            if (pin == "cancel")
                co_return false;
            co_return co_await lock->check(pin, unlock) == PinCheck::ok;
        };
        d.offerPin = [&]() -> QCoro::Task<bool> {
            ++offered;
            co_return offers.isEmpty() ? false : offers.takeFirst();
        };
        d.askNewPin = [&]() -> QCoro::Task<std::optional<QString>> { co_return newPin; };
        page.model->setDialogs(d);

        // No PIN: shown at once, then the offer; "Not now" keeps it shown without a PIN.
        QVERIFY(test::await(page.model->change("showAdult", true)));
        QVERIFY(app.state->settings().showAdult());
        // One offer for turning the content on, and refusing it does not undo the switch.
        QCOMPARE(offered, 1);
        QVERIFY(!lock->hasPin());
        QVERIFY(page.row("showAdult").value("checked").toBool());
        // Asking at start makes no sense without a PIN, so the row stays visible but disabled,
        // with the reason as its hint.
        QVERIFY(!page.row("adultPinAtLaunch").value("enabled").toBool());
        QCOMPARE(page.row("adultPinAtLaunch").value("hint").toString(), QString("Set a PIN first to use this."));
        QVERIFY(!page.row("setPin").isEmpty());

        // Off and on again, this time taking the offer.
        QVERIFY(test::await(page.model->change("showAdult", false)));
        QVERIFY(!app.state->settings().showAdult());
        // The first reply has been used up, so the list is filled again, now with a yes, and
        // `newPin` answers the dialog that follows.
        offers = {true};
        newPin = "4321";
        QVERIFY(test::await(page.model->change("showAdult", true)));
        QVERIFY(lock->hasPin());
        QCOMPARE(page.ctx->toasts.back().text, QString("PIN saved"));
        // The rows trade places: "setPin" is gone once a PIN exists, and "changePin" and
        // "removePin" take over.
        QVERIFY(page.row("setPin").isEmpty());
        QVERIFY(!page.row("changePin").isEmpty());
        QVERIFY(!page.row("removePin").isEmpty());
        QVERIFY(page.row("adultPinAtLaunch").value("enabled").toBool());
        // Taken out of the key store again, so that the PIN does not reach another test or the
        // next run.
        QVERIFY(test::await(lock->removePin()));
    }

    void adultContentWithAPin() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        AdultLock *lock = AdultLock::instance();
        joinAdultLock(app.state.get());
        QVERIFY(test::await(lock->load()));
        // Set directly on the lock and not through the page, so the flows below begin with a known
        // PIN.
        QVERIFY(test::await(lock->setPin("1234")));
        Page page(app.state.get());
        PinAnswers pins;
        std::optional<QString> newPin;
        int offered = 0;
        SettingsScreen::Dialogs d;
        QStringList messages;
        // As in the test without a PIN, but the message is kept too, so that the wording of the
        // prompts can be compared at the end.
        d.askPin = [&](QString message, bool unlock) -> QCoro::Task<bool> {
            if (!lock->hasPin())
                co_return true;
            ++pins.asks;
            pins.unlockFlags << unlock;
            messages << message;
            const QString pin = pins.typed.isEmpty() ? QString("cancel") : pins.typed.takeFirst();
            if (pin == "cancel")
                co_return false;
            co_return co_await lock->check(pin, unlock) == PinCheck::ok;
        };
        d.offerPin = [&]() -> QCoro::Task<bool> {
            ++offered;
            co_return false;
        };
        d.askNewPin = [&]() -> QCoro::Task<std::optional<QString>> { co_return newPin; };
        page.model->setDialogs(d);
        SettingsStore &s = app.state->settings();

        // A wrong or cancelled PIN changes nothing.
        pins.typed = {"9999"};
        QVERIFY(test::await(page.model->change("showAdult", true)));
        // The stored value and the row are both checked: the switch must go back to off on the
        // page as well, not just stay off in the store.
        QVERIFY(!s.showAdult());
        QVERIFY(!page.row("showAdult").value("checked").toBool());
        pins.typed = {"cancel"};
        QVERIFY(test::await(page.model->change("showAdult", true)));
        QVERIFY(!s.showAdult());

        // On with the right PIN also unlocks; no offer with a PIN.
        pins.typed = {"1234"};
        QVERIFY(test::await(page.model->change("showAdult", true)));
        QVERIFY(s.showAdult());
        QVERIFY(lock->unlockedNow());
        QCOMPARE(pins.unlockFlags.back(), true);
        // The offer to set a PIN is for someone who has none, so it must not have been made here.
        QCOMPARE(offered, 0);
        // Off with the right PIN locks again.
        pins.typed = {"1234"};
        QVERIFY(test::await(page.model->change("showAdult", false)));
        QVERIFY(!s.showAdult());
        // Turning the content off asks for the PIN without unlocking and also closes the lock that
        // turning it on had opened.
        QVERIFY(!lock->unlockedNow());
        QCOMPARE(pins.unlockFlags.back(), false);

        // Hide in history and PIN at start ask without unlocking.
        const bool hideBefore = s.hideAdultWatched();
        pins.typed = {"0000"};
        QVERIFY(test::await(page.model->change("hideAdultWatched", !hideBefore)));
        QCOMPARE(s.hideAdultWatched(), hideBefore);
        pins.typed = {"1234"};
        QVERIFY(test::await(page.model->change("hideAdultWatched", !hideBefore)));
        QCOMPARE(s.hideAdultWatched(), !hideBefore);
        // A right PIN was just entered, yet the lock is still closed: confirming a setting is not
        // the same as opening the content.
        QVERIFY(!lock->unlockedNow());
        pins.typed = {"1234"};
        QVERIFY(test::await(page.model->change("adultPinAtLaunch", true)));
        QVERIFY(lock->pinAtLaunch());
        QVERIFY(page.row("adultPinAtLaunch").value("checked").toBool());
        QVERIFY(!lock->unlockedNow());

        // Change: the current PIN first, then the new one.
        pins.typed = {"cancel"};
        // The new PIN is ready even though the current one is cancelled, so if the page went on to
        // the second question, 55555 would be stored and the check of 1234 below would fail.
        newPin = "55555";
        QVERIFY(test::await(page.model->changeAdultPin()));
        // await() wraps its result in an optional, so the expected value is wrapped too; a wait
        // that ran out would compare as unequal.
        QCOMPARE(test::await(lock->check("1234")), std::optional<PinCheck>(PinCheck::ok));
        pins.typed = {"1234"};
        QVERIFY(test::await(page.model->changeAdultPin()));
        QCOMPARE(page.ctx->toasts.back().text, QString("PIN saved"));
        QCOMPARE(test::await(lock->check("55555")), std::optional<PinCheck>(PinCheck::ok));

        // Remove: "Ask for PIN at Start" goes off and is disabled with its hint.
        pins.typed = {"1234"};
        // The old PIN no longer counts after the change, so this attempt must leave the new one in
        // place.
        QVERIFY(test::await(page.model->removeAdultPin()));
        QVERIFY(lock->hasPin());
        pins.typed = {"55555"};
        QVERIFY(test::await(page.model->removeAdultPin()));
        QVERIFY(!lock->hasPin());
        QCOMPARE(page.ctx->toasts.back().text, QString("PIN removed"));
        const QVariantMap atStart = page.row("adultPinAtLaunch");
        QVERIFY(!atStart.value("checked").toBool());
        QVERIFY(!atStart.value("enabled").toBool());
        QCOMPARE(atStart.value("hint").toString(), QString("Set a PIN first to use this."));
        // The launch setting goes off in the store together with the PIN; otherwise the next start
        // would ask for a PIN that does not exist.
        QVERIFY(!s.adultPinAtLaunch());
        // After duplicates are dropped a single text must be left, which shows that the adult rows
        // ask with the same sentence.
        messages.removeDuplicates();
        QCOMPARE(messages, QStringList{"Enter the PIN for the adult content settings."});
    }

    // ---- playback

    void theSubtitleSizeStopsAtItsBounds_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("larger");
        QTest::newRow("0.6") << 0.6 << "60%" << false << true;
        QTest::newRow("1.0") << 1.0 << "100%" << true << true;
        QTest::newRow("2.0") << 2.0 << "200%" << true << false;
        // A value a hair above the limit, as repeated steps of 0.1 can leave it. It reads 60% but
        // still counts as above the bound, so one more step down is offered. The row after it
        // shows the rounding: 0.625 is 62.5% and reads 63%.
        QTest::newRow("0.6 from steps") << 0.6000000000000001 << "60%" << true << true;
        QTest::newRow("half away from zero") << 0.625 << "63%" << true << true;
    }
    void theSubtitleSizeStopsAtItsBounds() {
        QFETCH(double, scale);
        QFETCH(QString, percent);
        QFETCH(bool, smaller);
        QFETCH(bool, larger);
        test::ShellApp app;
        QVERIFY(app.start({}));
        // Stored directly and not reached through the buttons, so the row can be tested with
        // values that tapping would not give exactly.
        app.state->settings().setSubtitleScale(scale);
        Page page(app.state.get());
        const QVariantMap r = page.row("subtitleSize");
        QCOMPARE(r.value("hint").toString(), percent);
        QCOMPARE(r.value("canSmaller").toBool(), smaller);
        QCOMPARE(r.value("canLarger").toBool(), larger);
    }
    void theSizeButtonsStepByATenth() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        // Six steps of a tenth are enough to reach the lower bound from any size up to 1.2. From
        // 1.0 four would do, and the remaining taps must be held at 0.6.
        for (int i = 0; i < 6; ++i)
            QVERIFY(test::await(page.model->tap("subSmaller")));
        // Compared with a tolerance, because tenths are not exact in binary and the sum of the
        // steps may differ in the last digits.
        QVERIFY(qFuzzyCompare(app.state->settings().subtitleScale(), 0.6));
        QCOMPARE(page.row("subtitleSize").value("hint").toString(), QString("60%"));
        // From 0.6 to 2.0 takes 14 steps, so the last six press against the upper bound.
        for (int i = 0; i < 20; ++i)
            QVERIFY(test::await(page.model->tap("subLarger")));
        QVERIFY(qFuzzyCompare(app.state->settings().subtitleScale(), 2.0));
        QVERIFY(!page.row("subtitleSize").value("canLarger").toBool());
    }

    void controlsHideSnapsAndChangesOnlyItsMember() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        SettingsStore &s = app.state->settings();
        // Unusual values in the other members, so that a page which wrote its own defaults back
        // would be noticed.
        PlayerShortcuts::Changes c;
        c.singleSkipSeconds = 12;
        c.holdSpeed = 3.5;
        c.controlsHideSeconds = 6;
        s.setPlayerShortcuts(PlayerShortcuts().copyWith(c));
        Page page(app.state.get());
        // A stored time of 6 seconds is shown as the choice of 5, so the picker has something
        // selected even for a value it does not offer.
        QCOMPARE(page.row("controlsHide").value("selected").toInt(), 5);
        const PlayerShortcuts before = s.playerShortcuts();
        page.model->choose("controlsHide", 15);
        const PlayerShortcuts after = s.playerShortcuts();
        QCOMPARE(after.controlsHideSeconds(), 15);
        PlayerShortcuts::Changes only;
        only.controlsHideSeconds = 15;
        // The expected value is the earlier one with this single member replaced, so the
        // comparison also covers the skip of 12, the speed of 3.5 and the members the test does
        // not name.
        QVERIFY(after == before.copyWith(only));
        QCOMPARE(page.row("controlsHide").value("selected").toInt(), 15);
    }

    void languageChipsKeepTheOrderOfAdding() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        // No preferences: nothing chosen, native on.
        for (const QString &id : {"aw", "ab", "sr"}) {
            // The three lists offer the same number of languages, and with nothing stored none of
            // them may be selected.
            const QVariantList codes = page.row(id).value("codes").toList();
            QCOMPARE(codes.size(), 20);
            for (const QVariant &c : codes)
                QVERIFY(!c.toMap().value("selected").toBool());
        }
        QVERIFY(page.row("nativeOk").value("checked").toBool());
        QCOMPARE(page.row("aw").value("codes").toList().value(1).toMap().value("label").toString(), QString("English"));

        // The list grows to fr, then fr and en, then fr, en and de. The last toggle takes en out
        // again and leaves fr and de in their old order.
        page.model->toggleLang("aw", "fr");
        page.model->toggleLang("aw", "en");
        page.model->toggleLang("aw", "de");
        page.model->toggleLang("aw", "en");
        LangPrefs prefs = *LangPrefs::fromJson(app.state->settings().langPrefsJson());
        QCOMPARE(prefs.audioWanted, (QStringList{"fr", "de"}));
        // Switched on and off once more: en joins at the end and leaves again, so the other two
        // must not have moved.
        page.model->toggleLang("aw", "en");
        page.model->toggleLang("aw", "en");
        prefs = *LangPrefs::fromJson(app.state->settings().langPrefsJson());
        QCOMPARE(prefs.audioWanted, (QStringList{"fr", "de"}));
        // The other members stay as they were.
        page.model->toggleLang("sr", "tr");
        QVERIFY(test::await(page.model->change("nativeOk", false)));
        prefs = *LangPrefs::fromJson(app.state->settings().langPrefsJson());
        QCOMPARE(prefs.audioWanted, (QStringList{"fr", "de"}));
        QCOMPARE(prefs.subsRequired, QStringList{"tr"});
        QVERIFY(prefs.audioBlocked.isEmpty());
        QVERIFY(!prefs.nativeOk);
        // The app state keeps the preferences in parsed form, and these must match the stored JSON
        // after the last change, since the rest of the app reads them from there.
        QVERIFY(app.state->langPrefs() == prefs);

        // The rule on its own: a code switched on goes to the end, and one switched off is removed
        // with the others left in order.
        QCOMPARE(SettingsScreen::toggledCode({"a", "b"}, "c", true), (QStringList{"a", "b", "c"}));
        QCOMPARE(SettingsScreen::toggledCode({"a", "b", "c"}, "b", false), (QStringList{"a", "c"}));
    }

    void theMultiviewRowNamesTheLayoutOfTheOrientation() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        SettingsStore &s = app.state->settings();
        s.setMultiviewCount(3);
        Page page(app.state.get());
        // Wider than tall, so the row must name the layout for landscape; the model works out the
        // orientation from these two sizes.
        page.model->setWindowWidth(1280);
        page.model->setWindowHeight(800);
        const QString landscape = page.row("multiview").value("hint").toString();
        QCOMPARE(landscape, SettingsScreen::multiviewHint(s, false));
        QVERIFY2(landscape.startsWith(QString::fromUtf8("3 screens · ")), qPrintable(landscape));
        // The part after the dot is compared with the layout the player code itself gives for
        // three screens, so the label is not spelled out twice.
        QCOMPARE(landscape.section(QString::fromUtf8(" · "), 1), multiviewLayoutFor(&s, 3, false).label(false));
        int sheets = 0;
        SettingsScreen::Dialogs d;
        // The sheet changes the setting itself and returns nothing. The page has to read the store
        // again once the sheet is closed, which the last check sees by reading the row without a
        // forced redraw.
        d.multiviewSetup = [&]() -> QCoro::Task<> {
            ++sheets;
            s.setMultiviewCount(4);
            co_return;
        };
        page.model->setDialogs(d);
        QVERIFY(test::await(page.model->tap("multiview")));
        QCOMPARE(sheets, 1);
        QVERIFY(page.model->row("multiview").value("hint").toString().startsWith(QString::fromUtf8("4 screens · ")));
    }

    void theEncodingPickerStoresOnlyAChoice() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        SettingsStore &s = app.state->settings();
        Page page(app.state.get());
        QCOMPARE(page.row("encoding").value("hint").toString(), QString("Automatic"));
        std::optional<QString> pick = QString("windows-1254");
        QString shownWith;
        SettingsScreen::Dialogs d;
        d.encoding = [&](QString current) -> QCoro::Task<std::optional<QString>> {
            shownWith = current;
            co_return pick;
        };
        page.model->setDialogs(d);
        QVERIFY(test::await(page.model->tap("encoding")));
        // The dialog is handed the stored value, "auto", while the row shows the word "Automatic"
        // for it.
        QCOMPARE(shownWith, QString("auto"));
        QCOMPARE(s.subtitleEncoding(), QString("windows-1254"));
        QVERIFY(page.row("encoding").value("hint").toString() != QString("Automatic"));
        // Closing the picker without a choice keeps the encoding picked before and does not go
        // back to automatic.
        pick = std::nullopt;
        QVERIFY(test::await(page.model->tap("encoding")));
        QCOMPARE(s.subtitleEncoding(), QString("windows-1254"));
        QVERIFY(test::await(page.model->change("autoPlayNext", false)));
        QVERIFY(!s.autoPlayNext());
        QVERIFY(test::await(page.model->tap("shortcuts")));
        QVERIFY(test::await(page.model->tap("subServices")));
        // Pushes are recorded in order, so the last is that of the second tap and the one before
        // it that of the first. The row "subServices" opens the route "subtitleServices".
        QCOMPARE(page.ctx->pushed.back().route.name, QString("subtitleServices"));
        QCOMPARE(page.ctx->pushed[page.ctx->pushed.size() - 2].route.name, QString("shortcuts"));
    }

    void aHiddenPageRedrawsOnceShown() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        int redraws = 0;
        connect(page.model.get(), &SettingsScreen::rowsChanged, [&] { ++redraws; });
        // While the page is hidden, changes are noted but not drawn. Two settings change, yet
        // showing the page again gives one redraw and not two, and that one already has the latest
        // values.
        page.model->setActive(false);
        app.state->settings().setAutoPlayNext(false);
        app.state->settings().setShowPosterTitles(true);
        QCOMPARE(redraws, 0);
        page.model->setActive(true);
        QCOMPARE(redraws, 1);
        QVERIFY(!page.model->row("autoPlayNext").value("checked").toBool());
    }
};

// The class is declared in a .cpp file, so the output of moc has to be included after it; without
// that line the test would not link.
QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
