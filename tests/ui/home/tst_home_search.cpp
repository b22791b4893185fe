// Home's search rows, account line and more menu over a small catalog and a real adult lock.
#include "l10n/app_localizations.h"
#include "ui/home/home_search.h"
#include "ui/home/home_search_model.h"
#include "ui/shell/shell_nav.h"
#include "support/test_support.h"
#include "ui/shell_catalog_fixture.h"

#include <QtTest>

using namespace vexo;

namespace {

const AppLocalizations &en() { return AppLocalizationsEn::instance(); }
// Named differently from en() because accountLine() has a local flag called turkish, which would
// hide a function of that name.
const AppLocalizations &vexoTurkish() { return AppLocalizationsTr::instance(); }

QStringList names(const ItemList &items) {
    QStringList out;
    for (const ItemPtr &i : items)
        out << i->name;
    return out;
}

// Live: News 1, Café TV, Hot Cafe (adult); movies: Café Society and 57 "Film nn" with a rating
// order that is the reverse of the provider order; series: Cafe Stories.
struct HomeCatalog {
    CatalogPtr catalog;
    ItemList movies;
    // Builds the catalog by hand, including the rating order and the key index, so the tests know
    // every match and its place.
    HomeCatalog() {
        Catalog::Parts p;
        p.liveCategories = {test::shellCategory("1", "News"), test::shellCategory("2", "XXX Night")};
        p.movieCategories = {test::shellCategory("10", "Films")};
        p.seriesCategories = {test::shellCategory("20", "Drama")};
        p.channels = {test::shellChannel("News 1", "1"), test::shellChannel(QString::fromUtf8("Café TV"), "1"),
                      test::shellChannel("Hot Cafe", "2")};
        p.movies.push_back(test::shellMovie(1, QString::fromUtf8("Café Society"), "10"));
        // The number is padded to two digits, so "film 0" matches exactly Film 01 to Film 09. Ids
        // start at 101, which makes "movie:103" Film 03.
        for (int i = 1; i <= 57; ++i)
            p.movies.push_back(test::shellMovie(100 + i, QString("Film %1").arg(i, 2, 10, QChar('0')), "10"));
        p.series = {test::shellSeries(7, "Cafe Stories", "20")};
        ItemList rating;
        // Walking backwards puts Film 57 first and Café Society last, so a result in rating order
        // can't be mistaken for one in provider order.
        for (auto it = p.movies.rbegin(); it != p.movies.rend(); ++it)
            rating.push_back(*it);
        p.orders[int(Section::movies)][int(SortMode::rating)] = rating;
        // Favourites are given to the search as keys, so items need an entry here to be found by
        // them.
        for (const auto &c : p.channels)
            p.byKey.insert(c->key, c);
        for (const auto &m : p.movies)
            p.byKey.insert(m->key, m);
        for (const auto &s : p.series)
            p.byKey.insert(s->key, s);
        catalog = std::make_shared<const Catalog>(std::move(p));
    }
};

}  // namespace

// The tests cover two layers: plain functions that turn a catalog, a query and a lock into rows or
// texts, and the model that runs such a search in the background and reports to the shell's
// navigation. The catalog is shared and never changed. Unlocking does change the lock, so init()
// makes a new one for every test and every data row, and each starts locked.
class TestHomeSearch : public QObject {
    Q_OBJECT
    HomeCatalog m_cat;
    std::unique_ptr<test::ShellLock> m_lock;

private Q_SLOTS:
    // The lock gets a function that returns the catalog, and not the catalog itself.
    void init() { m_lock = std::make_unique<test::ShellLock>([this] { return m_cat.catalog; }); }

    void searchRows_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("favorites");  // keys
        QTest::addColumn<QStringList>("favoriteRow");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("anything");
        // The spaces around the word don't count. Live TV has one match and not two because Hot
        // Cafe is adult and the lock is closed.
        QTest::newRow("cafe finds Café in every section")
            << "  cafe " << QStringList{} << QStringList{}
            << QStringList{"Live TV (1)", "Movies (1)", "Series (1)"} << true;
        QTest::newRow("accents on the query side too")
            << QString::fromUtf8("CAFÉ") << QStringList{} << QStringList{}
            << QStringList{"Live TV (1)", "Movies (1)", "Series (1)"} << true;
        // Favourites keep the order of the given keys, 103 before 101, and not the catalog's. They
        // are still counted in the section row, so its title says all nine.
        QTest::newRow("favourites first, missing keys skipped")
            << "film 0" << QStringList{"movie:999", "movie:103", "movie:101"} << QStringList{"Film 03", "Film 01"}
            << QStringList{"Movies (9)"} << true;
        // The catalog has 58 movies, but Café Society doesn't match.
        QTest::newRow("57 matches, full count in the title") << "film" << QStringList{} << QStringList{}
                                                             << QStringList{"Movies (57)"} << true;
        // Being a favourite doesn't get an adult channel past the lock, and the hidden match must
        // not count as a result either.
        QTest::newRow("only an adult channel matches") << "hot" << QStringList{"live:hot cafe"} << QStringList{}
                                                       << QStringList{} << false;
        QTest::newRow("nothing") << "zzz" << QStringList{} << QStringList{} << QStringList{} << false;
    }
    void searchRows() {
        QFETCH(QString, typed);
        QFETCH(QStringList, favorites);
        QFETCH(QStringList, favoriteRow);
        QFETCH(QStringList, titles);
        QFETCH(bool, anything);
        // The typed text goes through homeQuery() first, as the rows with spaces, capitals and
        // accents need.
        const HomeSearchResults r = searchHome(*m_cat.catalog, homeQuery(typed), favorites, &m_lock->lock, en());
        QCOMPARE(names(r.favorites), favoriteRow);
        QStringList got;
        for (const HomeSearchRow &row : r.rows)
            got << row.title;
        QCOMPARE(got, titles);
        QCOMPARE(r.anything, anything);
    }

    void aSectionRowKeepsTheFirstFortyInRatingOrder() {
        const HomeSearchResults r = searchHome(*m_cat.catalog, homeQuery("film"), {}, &m_lock->lock, en());
        // Checked before front() is called, which must not happen on an empty list.
        QCOMPARE(r.rows.size(), size_t(1));
        const HomeSearchRow &row = r.rows.front();
        QCOMPARE(row.section, Section::movies);
        QCOMPARE(row.total, 57);
        QCOMPARE(int(row.items.size()), kHomeSearchRowCap);
        // The cap is applied after sorting by rating: forty items counted down from Film 57 end at
        // 57 - 39 = 18. The total above still says 57.
        QCOMPARE(row.items.front()->name, QString("Film 57"));
        QCOMPARE(row.items.back()->name, QString("Film 18"));
    }

    void theAdultChannelShowsOnceUnlocked() {
        // The unlock must have finished before the search, which goes by the state of the lock
        // when it is called.
        QCOMPARE(test::await(m_lock->lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        const HomeSearchResults r = searchHome(*m_cat.catalog, homeQuery("hot"), {}, &m_lock->lock, en());
        QVERIFY(r.anything);
        QCOMPARE(names(r.rows.front().items), QStringList{"Hot Cafe"});
    }

    void accountLine_data() {
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<bool>("profile");
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<bool>("info");
        QTest::addColumn<qint64>("expiresInMs");  // 0: no expiry
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        // The extra second or so in the rows below keeps the expiry clear of an exact day
        // boundary. From noon on March 10, three days and one second is March 13 with 3 whole days
        // left.
        const qint64 day = 86'400'000;
        QTest::newRow("no profile") << false << false << false << false << qint64(0) << "No IPTV account" << 0;
        QTest::newRow("three days left, warning") << false << true << false << true << 3 * day + 1000
                                                  << QString::fromUtf8("Home • Expires: 3/13/2026 (3 days)") << 1;
        QTest::newRow("one day") << false << true << false << true << day + 5000
                                 << QString::fromUtf8("Home • Expires: 3/11/2026 (1 day)") << 1;
        // Ten hours ahead is still the same date. Less than a day left counts as 0 days, which is
        // a warning and not yet "expired".
        QTest::newRow("ten hours is 0 days") << false << true << false << true << 10 * 3'600'000LL
                                             << QString::fromUtf8("Home • Expires: 3/10/2026 (0 days)") << 1;
        QTest::newRow("two days ago, error") << false << true << false << true << -2 * day - 1000
                                             << QString::fromUtf8("Home • Expires: 3/8/2026 (expired)") << 2;
        QTest::newRow("ten days, muted") << false << true << false << true << 10 * day + 1000
                                         << QString::fromUtf8("Home • Expires: 3/20/2026 (10 days)") << 0;
        QTest::newRow("xtream without expiry") << false << true << false << true << qint64(0)
                                               << QString::fromUtf8("Home • No expiry") << 0;
        // The same input as the row before except for the m3u flag, which leaves the expiry part
        // out altogether.
        QTest::newRow("m3u without expiry") << false << true << true << true << qint64(0) << "Home" << 0;
        QTest::newRow("no account info") << false << true << false << false << qint64(0) << "Home" << 0;
        QTest::newRow("turkish") << true << true << false << true << 3 * day + 1000
                                 << QString::fromUtf8("Home • Bitiş: 13.03.2026 (3 gün)") << 1;
        QTest::newRow("turkish expired") << true << true << false << true << -2 * day - 1000
                                         << QString::fromUtf8("Home • Bitiş: 08.03.2026 (süresi doldu)") << 2;
    }
    void accountLine() {
        QFETCH(bool, turkish);
        QFETCH(bool, profile);
        QFETCH(bool, m3u);
        QFETCH(bool, info);
        QFETCH(qint64, expiresInMs);
        QFETCH(QString, text);
        QFETCH(int, tone);
        // A fixed time at noon, so the dates in the expected texts hold on whatever day the test
        // runs.
        const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
        std::optional<AccountInfo> account;
        if (info) {
            // Account info without an expiry and no account info at all are separate cases, so the
            // expiry is set only when the row gives one.
            account = AccountInfo{};
            if (expiresInMs != 0)
                account->expiry = now.addMSecs(expiresInMs);
        }
        // The namespace is needed because this test function has the same name and would hide the
        // one under test.
        const AccountLine line = vexo::accountLine(profile ? std::optional<QString>("Home") : std::nullopt, account, m3u,
                                                   now, turkish ? vexoTurkish() : en());
        QCOMPARE(line.text, text);
        QCOMPARE(int(line.tone), tone);
    }

    // The search runs off the UI thread: the dashboard stays until results come, and of queries
    // typed in quick succession only the last one's results are shown.
    void theLastQueryWins() {
        // Declared before the model, which is given a pointer to it, so it is destroyed after the
        // model.
        ShellNav nav;
        HomeSearchModel m;
        m.setServices(nullptr, &m_lock->lock, &nav);
        m.catalogSource = [this] { return m_cat.catalog; };
        QStringList shown;
        // Titles are added up over all signals and never cleared. An answer for one of the earlier
        // queries would leave its own "Movies (…)" title in the list and fail the comparison
        // below.
        connect(&m, &HomeSearchModel::resultsChanged, this, [&] {
            if (m.searching())
                for (const HomeSearchRow &row : m.results().rows)
                    shown << row.title;
        });
        m.queryChanged("film");
        QVERIFY(m.busy());
        QVERIFY(!m.searching());  // no "No results found" before the first answer
        // These calls follow each other without a return to the event loop, so the second and
        // third replace a query whose answer hasn't been shown.
        m.queryChanged("film 0");
        m.queryChanged("cafe");
        QCOMPARE(m.query(), QString("cafe"));
        QVERIFY(test::waitFor([&] { return !m.busy(); }));
        QVERIFY(m.searching());
        QCOMPARE(shown, (QStringList{"Live TV (1)", "Movies (1)", "Series (1)"}));
        // Clearing shows the dashboard at once and drops a search still running.
        m.queryChanged("film");
        m.clearSearch();
        QVERIFY(!m.busy());
        QVERIFY(!m.searching());
        // Gives a late answer to the dropped search time to arrive; it must not bring the results
        // back.
        test::settle(50);
        QVERIFY(!m.searching());
        QCOMPARE(m.results().rows.size(), size_t(0));
    }

    void backClearsTextFirst() {
        ShellNav nav;
        HomeSearchModel m;
        m.setServices(nullptr, &m_lock->lock, &nav);
        QVERIFY(!m.onBack());  // nothing typed: the shell's own back handling
        m.setText("  ");       // spaces, reported before the delay ran out, still count
        QVERIFY(nav.homeSearchActive());
        // True means the model used up the back press by clearing the text. The next press finds
        // nothing to clear and returns false, which leaves it to the shell.
        QVERIFY(m.onBack());
        QCOMPARE(m.text(), QString());
        QVERIFY(!nav.homeSearchActive());
        QVERIFY(!m.onBack());
        m.queryChanged("heat");
        QCOMPARE(m.query(), QString("heat"));
        QVERIFY(m.onBack());
        QVERIFY(m.query().isEmpty());
    }

    void seeAllHandsTheTypedTextToTheSectionTab() {
        ShellNav nav;
        HomeSearchModel m;
        m.setServices(nullptr, &m_lock->lock, &nav);
        m.queryChanged(QString::fromUtf8(" Café "));
        m.seeAll(int(Section::movies));
        QCOMPARE(nav.tab(), int(ShellNav::movies));
        // The text is handed over as typed, with its spaces and accent, and not in the form used
        // for searching.
        QCOMPARE(nav.pendingQuery(), std::optional<PendingPair>(PendingPair(Section::movies, QString::fromUtf8(" Café "))));
    }

    void theFieldIsFocusedOnlyOnce_data() {
        QTest::addColumn<int>("off");  // the fact turned against focusing; -1: none
        QTest::addColumn<bool>("focus");
        QTest::newRow("all conditions") << -1 << true;
        // One row for each entry of the flags array below; the two have to be kept the same
        // length.
        for (int i = 0; i < 7; ++i)
            QTest::newRow(qPrintable(QString("condition %1 fails").arg(i))) << i << false;
    }
    void theFieldIsFocusedOnlyOnce() {
        QFETCH(int, off);
        QFETCH(bool, focus);
        // The one combination that allows focusing: the first and last facts must be false and the
        // five between them true. Each data row then flips a single fact, so every condition is
        // shown to block focusing by itself.
        AutofocusFacts f{false, true, true, true, true, true, false};
        bool *flags[] = {&f.alreadyDone, &f.mounted, &f.settingOn, &f.hasList, &f.homeTab, &f.currentPage, &f.textFieldFocused};
        if (off >= 0)
            *flags[off] = !*flags[off];
        QCOMPARE(shouldAutofocus(f), focus);
    }

    void theMoreMenuOffersRefreshOnlyWithAProfile() {
        // Writes each entry as value=label with the icon in brackets, so one list comparison
        // covers content, order and the absence of other entries.
        auto values = [](const std::vector<MoreMenuEntry> &entries) {
            QStringList out;
            for (const MoreMenuEntry &e : entries)
                out << e.value + "=" + e.label + (e.icon.isEmpty() ? "" : " (" + e.icon + ")");
            return out;
        };
        QCOMPARE(values(moreMenuEntries(true, en())), (QStringList{"refresh=Refresh list (refresh)", "accounts=IPTV Accounts (manage_accounts)"}));
        QCOMPARE(values(moreMenuEntries(false, en())), QStringList{"accounts=IPTV Accounts (manage_accounts)"});
        QCOMPARE(values(moreMenuEntries(false, vexoTurkish())), QStringList{QString::fromUtf8("accounts=IPTV Hesapları (manage_accounts)")});
    }
};

QTEST_MAIN(TestHomeSearch)
#include "tst_home_search.moc"
