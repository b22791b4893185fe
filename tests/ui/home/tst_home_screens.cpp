// Home's dashboard rows, tile sizes and card texts, and the history and follows lists, from small
// fixture catalogs and a real user store in a temporary folder.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "ui/follows/follows_model.h"
#include "ui/history/history_model.h"
#include "ui/home/home_dashboard.h"
#include "ui/shell_catalog_fixture.h"

#include <QtTest>

using namespace vexo;

namespace {

// Each test passes its language explicitly, so the expected texts don't depend on the language of
// the machine that runs them.
const AppLocalizations &en() { return AppLocalizationsEn::instance(); }
const AppLocalizations &turkish() { return AppLocalizationsTr::instance(); }

// Turns items into names in list order, so one comparison checks both which items are there and
// how they are sorted.
QStringList names(const ItemList &items) {
    QStringList out;
    for (const ItemPtr &i : items)
        out << i->name;
    return out;
}

QStringList titles(const std::vector<HomeRow> &rows) {
    QStringList out;
    for (const HomeRow &r : rows)
        out << r.title;
    return out;
}

// Gives the first row of a kind, or nullptr, which the tests use to check that a row is absent.
// The pointer leads into the vector passed in, so it must not be used after that vector is
// assigned anew.
const HomeRow *rowOf(const std::vector<HomeRow> &rows, HomeRow::Kind kind) {
    for (const HomeRow &r : rows)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

// A live-only catalog: 35 channels in "All" (provider order), the first three again in "Top"
// (a repeat of the Channels row's start), two in "Sports" and one adult category.
CatalogPtr liveOnly() {
    // Movies and series stay empty, which is what makes the dashboard offer live category rows in
    // place of the ones a full catalog gets.
    Catalog::Parts p;
    p.liveCategories = {test::shellCategory("1", "All"), test::shellCategory("2", "Top"),
                        test::shellCategory("3", "Sports"), test::shellCategory("4", "XXX Night")};
    for (int i = 1; i <= 35; ++i)
        p.channels.push_back(test::shellChannel(QString("Ch %1").arg(i), "1"));
    auto hot = test::shellChannel("Hot", "4");
    p.channels.push_back(hot);
    // Hot is already the 36th channel here, so the copy stops after 35 to keep the adult channel
    // out of "All".
    ItemList all(p.channels.begin(), p.channels.begin() + 35);
    p.liveByCategory.insert("1", all);
    p.liveByCategory.insert("2", ItemList(all.begin(), all.begin() + 3));
    // Channel 11 is put before channel 5 on purpose: a row that sorted by provider order, and not
    // by the category's own list, would show them the other way round.
    p.liveByCategory.insert("3", ItemList{all[10], all[4]});
    p.liveByCategory.insert("4", ItemList{hot});
    for (const auto &c : p.channels)
        p.byKey.insert(c->key, c);
    return std::make_shared<const Catalog>(std::move(p));
}

}  // namespace

// Each test records some viewing in a user store, builds a list from that store and a catalog, and
// compares the result. The catalog is made once and shared by all tests, so they must not change
// it. The store and its folder are made anew by init() for every test and every data row, so
// nothing watched, followed or marked in one reaches the next.
class TestHomeScreens : public QObject {
    Q_OBJECT
    test::ShellCatalog m_cat;
    std::unique_ptr<test::DataDir> m_dir;
    std::unique_ptr<UserStore> m_user;

    // Fills in only the catalog and the store; lock, settings and stored filter keep their
    // defaults until a test sets them. Both are plain pointers, so the caller has to keep the
    // catalog alive while the inputs are in use.
    HomeInputs inputs(const Catalog &c) {
        HomeInputs in;
        in.catalog = &c;
        in.user = m_user.get();
        return in;
    }
    // The order of calls is the order of watching: the item passed last is the newest and is
    // expected first in the lists.
    void watch(const ItemPtr &item, std::optional<QString> episode = {}, std::optional<QString> label = {}) {
        m_user->addRecent(RecentEntry{item->key, Clock::nowMs(), std::move(episode), std::move(label)});
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<test::DataDir>();
        m_user = std::make_unique<UserStore>(m_dir->file("user_p1.json"));
        // The load has to finish before a test writes to the store. If it fails, Qt Test skips the
        // test function that would have followed.
        QVERIFY(test::await(m_user->load()));
    }
    void cleanup() {
        // The store goes before its folder, so it never outlives the place its file is in.
        m_user.reset();
        m_dir.reset();
    }

    void rowsOfAFullCatalog() {
        watch(m_cat.heat);
        watch(m_cat.news);
        m_user->toggleFavorite(m_cat.lost->key);
        m_user->toggleFavorite("movie:999");  // not in the catalog: skipped
        const auto rows = homeDashboard(inputs(*m_cat.catalog), en());
        // The full list pins the order and also that no other row appears. QCOMPARE leaves the
        // function when it fails, so the lookups below run only if all seven rows came.
        QCOMPARE(titles(rows), (QStringList{"Recently Watched", "Favorites", "Channels", "Top 20 Movies",
                                            "Top 20 Series", "Recently Added Movies", "Recently Added Series"}));
        const HomeRow *recent = rowOf(rows, HomeRow::Kind::recent);
        QCOMPARE(names(recent->items), (QStringList{"News 1", "Heat"}));  // newest first
        QCOMPARE(recent->actions, (QStringList{"edit", "clear"}));
        // Chips cover only the sections found among the watched items; no series was watched, so
        // there is none for series.
        QCOMPARE(recent->chips, (std::vector<Section>{Section::live, Section::movies}));
        QVERIFY(!recent->chipSelected);
        QCOMPARE(names(rowOf(rows, HomeRow::Kind::favorites)->items), QStringList{"Lost"});
        // No category rows beside movies; a top row with nothing rated stays empty.
        QVERIFY(!rowOf(rows, HomeRow::Kind::category));
        QVERIFY(rowOf(rows, HomeRow::Kind::topMovies)->items.empty());
        QCOMPARE(rowOf(rows, HomeRow::Kind::channels)->identity, QString("homeChannels"));
    }

    void recentChips_data() {
        QTest::addColumn<QStringList>("watched");  // item names, oldest first
        QTest::addColumn<QString>("stored");       // "homeRecent", "-" for none
        QTest::addColumn<int>("chips");
        QTest::addColumn<int>("selected");  // -1: "All"
        QTest::addColumn<QStringList>("shown");
        // Both titles are movies, so there is nothing to choose between and the row gets no chips.
        QTest::newRow("one section, no chips") << QStringList{"Heat", "Alien"} << "-" << 0 << -1
                                               << QStringList{"Alien", "Heat"};
        QTest::newRow("two sections, All") << QStringList{"Heat", "News 1"} << "-" << 2 << -1
                                           << QStringList{"News 1", "Heat"};
        QTest::newRow("filter movies") << QStringList{"Heat", "News 1"} << "movie" << 2 << int(Section::movies)
                                       << QStringList{"Heat"};
        // A stored filter for a section with nothing watched would leave the row empty. It counts
        // as "All" instead: nothing is selected and both items show.
        QTest::newRow("absent section stored: all shown") << QStringList{"Heat", "News 1"} << "series" << 2 << -1
                                                          << QStringList{"News 1", "Heat"};
    }
    void recentChips() {
        QFETCH(QStringList, watched);
        QFETCH(QString, stored);
        QFETCH(int, chips);
        QFETCH(int, selected);
        QFETCH(QStringList, shown);
        // The names are the outer loop, so items are watched in the order the data row gives and
        // not in catalog order.
        for (const QString &n : watched)
            for (const ItemPtr &i : m_cat.all())
                if (i->name == n)
                    watch(i);
        HomeInputs in = inputs(*m_cat.catalog);
        // Without a stored value the option stays unset, which is a different input from a stored
        // text.
        if (stored != "-")
            in.homeRecent = stored;
        const auto rows = homeDashboard(in, en());
        const HomeRow *recent = rowOf(rows, HomeRow::Kind::recent);
        QVERIFY(recent);
        QCOMPARE(int(recent->chips.size()), chips);
        QCOMPARE(recent->chipSelected ? int(*recent->chipSelected) : -1, selected);
        QCOMPARE(names(recent->items), shown);
    }

    void recentRowRules() {
        watch(m_cat.night);  // adult movie
        watch(m_cat.heat);
        // The label is stored with the Turkish "B" for the episode, yet the English dashboard
        // below must show "S2 · E5": the letter follows the language of the call and not that of
        // the stored text.
        watch(m_cat.lost, QString("e5"), QString::fromUtf8("S2 · B5"));
        m_user->saveProgress(m_cat.heat->key, 30'000, 120'000);
        m_user->saveEpisodeProgress(m_cat.lost->key, "e5", 60'000, 120'000);
        HomeInputs in = inputs(*m_cat.catalog);
        // No lock at all: the adult movie still stays out while hideAdultWatched is on.
        auto rows = homeDashboard(in, en());
        auto recent = rowOf(rows, HomeRow::Kind::recent);
        QCOMPARE(names(recent->items), (QStringList{"Lost", "Heat"}));
        // Labels and progress run parallel to the items. Heat has no episode, so it still takes up
        // a place with an empty label. Progress is position over duration: 60,000 / 120,000 = 0.5
        // for Lost and 30,000 / 120,000 = 0.25 for Heat.
        QCOMPARE(recent->labels, (std::vector<QString>{QString::fromUtf8("S2 · E5"), QString()}));
        QCOMPARE(recent->progress[0], std::optional<double>(0.5));
        QCOMPARE(recent->progress[1], std::optional<double>(0.25));
        in.hideAdultWatched = false;
        rows = homeDashboard(in, en());
        QCOMPARE(rowOf(rows, HomeRow::Kind::recent)->items.size(), size_t(3));
        // Guarded by the lock: out whatever the setting.
        test::ShellLock lock([this] { return m_cat.catalog; });
        // The setting is still off from the step before, so the drop from three items to two comes
        // from the lock alone.
        in.lock = &lock.lock;
        rows = homeDashboard(in, en());
        QCOMPARE(rowOf(rows, HomeRow::Kind::recent)->items.size(), size_t(2));
        // Turning history off hides the row even though the store still holds the three entries.
        in.recordHistory = false;
        rows = homeDashboard(in, en());
        QVERIFY(!rowOf(rows, HomeRow::Kind::recent));
        in.user = nullptr;
        const auto bare = homeDashboard(in, en());
        QVERIFY(!rowOf(bare, HomeRow::Kind::recent) && !rowOf(bare, HomeRow::Kind::favorites));
    }

    void liveOnlyCategoryRows() {
        const CatalogPtr c = liveOnly();
        const auto rows = homeDashboard(inputs(*c), en());
        // "All" and "Top" only repeat the start of the Channels row and "XXX Night" is adult, so
        // of the four categories just Sports gets a row.
        QCOMPARE(titles(rows), (QStringList{"Channels", "Sports"}));
        const HomeRow &channels = rows[0];
        QCOMPARE(channels.items.size(), size_t(30));
        // The player gets every shown channel, not only the 30 tiles.
        QCOMPARE(channels.channelList.size(), size_t(36));
        QCOMPARE(rows[1].identity, QString("homeCategory.3"));
        QCOMPARE(names(rows[1].items), (QStringList{"Ch 11", "Ch 5"}));
        QCOMPARE(rows[1].actions, QStringList{"seeAll"});
    }

    void tileWidths_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("tile");
        QTest::addColumn<double>("strip");
        QTest::addColumn<double>("channel");
        QTest::newRow("400") << 400.0 << 84.0 << 126.0 << 113.4;
        // 936 / 5.5 is about 170.18 and has no short decimal form, so the expected widths are
        // written as the calculation. In all three rows the strip is 1.5 tiles wide and the
        // channel tile 1.35.
        QTest::newRow("1000") << 1000.0 << 936.0 / 5.5 << 1.5 * 936.0 / 5.5 << 1.35 * 936.0 / 5.5;
        QTest::newRow("1500") << 1500.0 << 180.0 << 270.0 << 243.0;
    }
    void tileWidths() {
        QFETCH(double, window);
        QFETCH(double, tile);
        QFETCH(double, strip);
        QFETCH(double, channel);
        const HomeTileMetrics m = homeTileMetrics(window);
        // The widths come from divisions, so they are compared with a relative tolerance. That
        // works because none of the expected values is zero.
        QVERIFY(qFuzzyCompare(m.tile, tile));
        QVERIFY(qFuzzyCompare(m.strip, strip));
        QVERIFY(qFuzzyCompare(m.channelTile, channel));
        // A check against a plain number, apart from the formula in the data: 170.18 times 10
        // rounds to 1702.
        if (window == 1000.0)
            QCOMPARE(qRound(m.tile * 10), 1702);
    }

    void sectionCards() {
        // The widths are written as four equal shares. Between a share of 140 and one of 127.9 the
        // first flag goes off and the three values after it drop to zero, while the last goes back
        // to 10 instead of staying at 8.
        QCOMPARE(sectionCardMetrics(4 * 158.0), (SectionCardMetrics{true, 20, 6, 10, 10}));
        QCOMPARE(sectionCardMetrics(4 * 140.0), (SectionCardMetrics{true, 18, 4, 8, 8}));
        QCOMPARE(sectionCardMetrics(4 * 127.9), (SectionCardMetrics{false, 0, 0, 0, 10}));
        // English takes the singular for exactly 1, so 0 is plural, and "series" is the same in
        // both. Turkish keeps one form after every number.
        QCOMPARE(sectionCardSubtitle(Section::live, 1, en()), QString("1 channel"));
        QCOMPARE(sectionCardSubtitle(Section::live, 12, en()), QString("12 channels"));
        QCOMPARE(sectionCardSubtitle(Section::live, 1, turkish()), QString("1 kanal"));
        QCOMPARE(sectionCardSubtitle(Section::movies, 1, en()), QString("1 movie"));
        QCOMPARE(sectionCardSubtitle(Section::movies, 0, en()), QString("0 movies"));
        QCOMPARE(sectionCardSubtitle(Section::movies, 7, turkish()), QString("7 film"));
        QCOMPARE(sectionCardSubtitle(Section::series, 1, en()), QString("1 series"));
        QCOMPARE(sectionCardSubtitle(Section::series, 3, en()), QString("3 series"));
        QCOMPARE(sectionCardSubtitle(Section::series, 3, turkish()), QString("3 dizi"));
        QCOMPARE(recentChipLabel(std::nullopt, turkish()), QString::fromUtf8("Tümü"));
    }

    void historyLists() {
        watch(m_cat.news);
        watch(m_cat.night);
        watch(m_cat.heat);
        m_user->addRecent(RecentEntry{"movie:404", Clock::nowMs(), {}, {}});  // gone from the catalog
        QCOMPARE(names(ItemList{}), QStringList{});
        // Four entries are recorded. The missing movie is dropped in both calls, and the flag
        // decides about the adult one: two are left with it on, three with it off.
        auto listed = historyEntries(*m_cat.catalog, *m_user, nullptr, true);
        QCOMPARE(listed.size(), size_t(2));
        QCOMPARE(listed[0].item->name, QString("Heat"));
        QCOMPARE(historyEntries(*m_cat.catalog, *m_user, nullptr, false).size(), size_t(3));
        // Watched: movies to the end and a partly watched series.
        m_user->markWatched(m_cat.alien->key, 100'000);
        // Three watched episodes make one entry for the series, so together with Alien the list
        // has two.
        m_user->markEpisodesWatched(m_cat.lost->key, {{"e1", 1000}, {"e2", 1000}, {"e3", 1000}});
        QCOMPARE(names(watchedList(*m_cat.catalog, *m_user, nullptr, true)).size(), 2);
        QCOMPARE(watchedEpisodesText(3, en()), QString("3 episodes watched"));
        QCOMPARE(watchedEpisodesText(1, en()), QString("1 episode watched"));
        QCOMPARE(watchedEpisodesText(3, turkish()), QString::fromUtf8("3 bölüm izlendi"));
    }

    void followsLists() {
        // With the clock held, reminder 3 starts at exactly the time handed to followsView. On a
        // running clock it would already lie in the past, and the case of equal times would go
        // untested.
        ManualClockScope clock;
        const qint64 now = Clock::nowMs();
        m_user->followSeries(m_cat.lost->seriesId, "Lost", 1, 0);
        m_user->followSeries(8, "", 0, 0);    // adult series "Late"
        m_user->followSeries(555, "", 4, 0);  // gone: "#555"
        auto reminder = [&](int id, const char *ch, qint64 start, const char *title) {
            m_user->addReminder(Json{{"id", id}, {"ch", ch}, {"cn", "News 1"}, {"t", title}, {"s", start}});
        };
        // The later show is added first, so the expected order can only come from sorting by start
        // time.
        reminder(1, "live:news 1", now + 7'200'000, "Late Show");
        reminder(2, "live:news 1", now + 3'600'000, "Early Show");
        reminder(3, "live:news 1", now, "Starting Now");  // not strictly later
        reminder(4, "live:hot a", now + 60'000, "Adult");
        test::ShellLock lock([this] { return m_cat.catalog; });
        // While locked, the adult series and the adult reminder are left out. Series 555 stays
        // although the catalog lacks it: its id stands in for the title and it can't be opened.
        FollowsView v = followsView(*m_user, m_cat.catalog.get(), &lock.lock, Clock::now(), en());
        QCOMPARE(v.series.size(), size_t(2));
        QCOMPARE(v.series[0].title, QString("Lost"));
        QCOMPARE(v.series[0].subtitle, QString("1 episode known"));
        QVERIFY(v.series[0].opens);
        QCOMPARE(v.series[1].title, QString("#555"));
        QCOMPARE(v.series[1].subtitle, QString("4 episodes known"));
        QVERIFY(!v.series[1].opens);
        QCOMPARE(v.reminders.size(), size_t(2));
        QCOMPARE(v.reminders[0].title, QString("Early Show"));
        QCOMPARE(v.reminders[1].title, QString("Late Show"));
        QVERIFY(v.reminders[0].subtitle.startsWith(QString::fromUtf8("News 1 · ")));
        // Unlocked: the adult ones come back.
        QVERIFY(test::await(lock.lock.check("1234", true)));
        // The view has to be built again after unlocking. Reminder 3 is still out, so three of the
        // four reminders are listed.
        v = followsView(*m_user, m_cat.catalog.get(), &lock.lock, Clock::now(), en());
        QCOMPARE(v.series.size(), size_t(3));
        QCOMPARE(v.reminders.size(), size_t(3));
        QCOMPARE(knownEpisodesText(0, en()), QString("0 episodes known"));
        QCOMPARE(knownEpisodesText(0, turkish()), QString::fromUtf8("0 bölüm biliniyor"));
        const QDateTime t = QDateTime(QDate(2026, 3, 7), QTime(21, 5));
        // The language sets the order of day and month, the padding and the 12 or 24 hour clock,
        // not just the words.
        QCOMPARE(reminderStartText(t, en()), QString("3/7 9:05 PM"));
        QCOMPARE(reminderStartText(t, turkish()), QString("07.03 21:05"));
    }
};

// Nothing here needs a window, so the tests run on a core application, which still has the event
// loop that waiting for the store needs.
QTEST_GUILESS_MAIN(TestHomeScreens)
#include "tst_home_screens.moc"
