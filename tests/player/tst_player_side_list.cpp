// The player's side list model over a small catalog: the tab it opens on and the row it marks
// and scrolls to, categories falling back to "All", a search shared by the tabs, the channels a
// pick from a search zaps through, the episodes tab, and series taps (one at a time, failures).
#include "core/pbkdf2.h"
#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "player_test_util.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_iptv_source.h"
#include "support/test_waits.h"
#include "ui/player/player_side_list_model.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Stores the normalised name beside the shown one, through the same normalizeForSearch the other
// builders use, so all fixture names are folded in one way.
Category category(const QString &id, const QString &name) { return Category{id, name, normalizeForSearch(name), 0}; }

// Key and group both come from the normalised name, so two channels whose names normalise alike
// would share one key and the later would replace the earlier in the Fixture's byKey. The order of
// cats matters: the first entry is the channel's own category when a search pick has to choose
// one.
std::shared_ptr<Channel> channel(const QString &name, QStringList cats) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = c->searchName;
    c->key = "live:" + c->groupKey;
    c->catIds = std::move(cats);
    c->variants.push_back(LiveVariant{});
    return c;
}

// Without a year the row has no "1995"-style subtitle to show, which is what lets a movie's
// progress appear instead.
std::shared_ptr<Movie> movie(qint64 id, const QString &name, QStringList cats, std::optional<int> year = {}) {
    auto m = std::make_shared<Movie>();
    m->key = "movie:" + QString::number(id);
    m->streamId = id;
    m->name = m->title = name;
    m->searchName = normalizeForSearch(name);
    m->catIds = std::move(cats);
    m->year = year;
    return m;
}

// Every series built here lands in category 20, the only series category the Fixture's catalog
// has.
std::shared_ptr<Series> series(qint64 id, const QString &name) {
    auto s = std::make_shared<Series>();
    s->key = "series:" + QString::number(id);
    s->seriesId = id;
    s->name = s->title = name;
    s->searchName = normalizeForSearch(name);
    s->catIds = {"20"};
    return s;
}

// The default title "Ep" is what ends row names such as "S2 E1 · Ep"; pass an empty title to get
// the numbered fallback instead.
Episode episode(const QString &id, int season, int number, const QString &title = "Ep") {
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = number;
    e.title = title;
    return e;
}

// Series information the test answers, one id at a time, held until released.
class HeldSource : public test::FakeIptvSource {
public:
    HeldSource() : FakeIptvSource(std::make_shared<Script>()) {}
    std::map<qint64, Json> answers;
    QSet<qint64> failing;
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    QList<qint64> asked;
    // Records the id first, so a test can see a request that is still held. Failure and answer are
    // looked up only after the gate opens, so either may be changed while the request waits. An id
    // in failing throws even if it also has an answer; an id with neither gives an empty object.
    QCoro::Task<Json> seriesInfo(qint64 id) override {
        asked << id;
        // The local copy lives in the coroutine frame and keeps this gate alive across the
        // suspension, even if a test puts another one in the member.
        std::shared_ptr<test::Gate> g = gate;
        // Only a closed gate is awaited: with an open one there may be no further opened signal,
        // and the wait would not end.
        if (g->closed)
            co_await qCoro(g.get(), &test::Gate::opened);
        if (failing.contains(id))
            throw std::runtime_error("HTTP 502");
        const auto it = answers.find(id);
        co_return it == answers.end() ? Json::object() : it->second;
    }
};

// Live: News (1) with Haber, CNN, Spor and 10 more; Sport (3) with Spor; XXX (2, adult) with Hot.
// Movies: Action (10) with Heat and Çılgın. Series: Drama (20) with Dark and Lost.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so dir must stay ahead of user,
    // which takes its path from it, and pins and settings ahead of lock, which keeps pointers to
    // them.
    QTemporaryDir dir;
    test::MemoryPinStore pins;
    test::MemoryLockSettings settings{true, false, true};
    AdultLock lock{&pins, &settings};
    UserStore user{dir.filePath("user.json")};
    std::vector<ChannelPtr> channels;
    CatalogPtr catalog;
    std::shared_ptr<HeldSource> source = std::make_shared<HeldSource>();
    SeriesPtr dark = series(31, "Dark"), lost = series(32, "Lost");
    // Heat has a year and Çılgın has none; the movie row test depends on that difference.
    MoviePtr heat = movie(11, "Heat", {"10"}, 1995), crazy = movie(12, "Çılgın", {"10"});

    // Fills the catalog, stores the PIN record, loads the lock and publishes it as the global
    // instance, then loads the user store. The lambdas capture this, so a Fixture must stay where
    // it was built.
    Fixture() {
        Catalog::Parts p;
        p.liveCategories = {category("1", "News"), category("2", "XXX Adult"), category("3", "Sport")};
        p.movieCategories = {category("10", "Action")};
        p.seriesCategories = {category("20", "Drama")};
        // Spor is in two categories with Sport first, so it can be picked through either. With the
        // ten extras below, News holds 13 channels: Haber, CNN, Spor, then Extra 1 to 10. Tests
        // count on both that number and that order.
        channels = {channel("Haber", {"1"}), channel("CNN", {"1"}), channel("Spor", {"3", "1"}), channel("Hot", {"2"})};
        for (int i = 1; i <= 10; ++i)
            channels.push_back(channel("Extra " + QString::number(i), {"1"}));
        // Copied, not moved: the Fixture's own list is still needed by named() and by the loop
        // below.
        p.channels = channels;
        p.movies = {heat, crazy};
        p.series = {dark, lost};
        for (const ChannelPtr &c : channels)
            p.byKey.insert(c->key, c);
        for (const ItemPtr &i : ItemList{heat, crazy, dark, lost})
            p.byKey.insert(i->key, i);
        catalog = std::make_shared<const Catalog>(std::move(p));
        const QString salt = "00112233445566778899aabbccddeeff";
        // The hash is made with the same salt and 1000 rounds that the record states, so a check
        // of "1234" matches. The record has to be in place before the lock loads.
        pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                               .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        QVERIFY(test::await(lock.load()));
        lock.catalogSource = [this] { return catalog; };
        AdultLock::setInstance(&lock);
        QVERIFY(test::await(user.load()));
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while the
    // lock still exists and does not dangle into the next test.
    ~Fixture() { AdultLock::setInstance(nullptr); }

    // The three sources are set before setSetup and load, so the model has its data when it first
    // builds rows. They point into this Fixture, so the model must go first; tests get that by
    // declaring the Fixture before the model.
    std::unique_ptr<PlayerSideListModel> open(SideListSetup setup) {
        auto m = std::make_unique<PlayerSideListModel>();
        m->catalogSource = [this] { return catalog; };
        m->store = [this] { return &user; };
        m->source = [this] { return source; };
        m->setSetup(std::move(setup));
        m->load();
        return m;
    }
    // Matches the exact shown name and gives null when there is none, which as setup.item would
    // mean that nothing plays.
    ChannelPtr named(const QString &name) const {
        for (const ChannelPtr &c : channels)
            if (c->name == name)
                return c;
        return nullptr;
    }
};

// Reads the names through the model's roles in row order, so a comparison checks the filter and
// the order together.
QStringList names(const PlayerSideListModel &m) {
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), PlayerSideListModel::NameRole).toString();
    return out;
}

QVariant role(const PlayerSideListModel &m, int row, int r) { return m.data(m.index(row), r); }

}  // namespace

// Each test builds its own Fixture, so progress, PIN state and source answers do not carry over.
// Only one may be alive at a time, because the adult lock instance is global.
class TestPlayerSideList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // For the episodes tab the category is the season number: S2E1 opens on "2". In the other tabs
    // it is the first category of the item playing, or "__all" when nothing plays.
    void opensOnWhatPlays_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("marked");  // the name of the marked row, "" for none
        QTest::newRow("nothing") << "" << int(SideTab::live) << "__all" << "";
        QTest::newRow("a channel") << "CNN" << int(SideTab::live) << "1" << "CNN";
        QTest::newRow("a movie") << "Heat" << int(SideTab::movies) << "10" << "Heat";
        QTest::newRow("a series without an episode") << "Dark" << int(SideTab::series) << "20" << "Dark";
        QTest::newRow("an episode of a series") << "Dark S2E1" << int(SideTab::episodes) << "2" << "S2 E1 · Ep";
    }
    void opensOnWhatPlays() {
        QFETCH(QString, what);
        QFETCH(int, tab);
        QFETCH(QString, category);
        QFETCH(QString, marked);
        Fixture f;
        SideListSetup setup;
        if (what == "CNN")
            setup.item = f.named("CNN");
        else if (what == "Heat")
            setup.item = f.heat;
        else if (what.startsWith("Dark"))
            setup.item = f.dark;
        // The item was already set to Dark above, since this name starts with "Dark" too. Index 2
        // is S2 E1, the first episode of the second season, so a model that simply opened the
        // first season would fail.
        if (what == "Dark S2E1") {
            setup.episodes = {episode("1", 1, 1), episode("2", 1, 2), episode("3", 2, 1), episode("4", 2, 2)};
            setup.episode = setup.episodes[2];
        }
        auto m = f.open(setup);
        QCOMPARE(m->tabValue(), tab);
        QCOMPARE(m->categoryId(), category);
        int current = -1;
        for (int i = 0; i < m->rowCount(); ++i)
            if (role(*m, i, PlayerSideListModel::CurrentRole).toBool())
                current = i;
        QCOMPARE(current >= 0 ? names(*m)[current] : QString(), marked);
        // With no marked row currentIndex is still 0, not -1, so it alone cannot tell whether
        // something is marked; CurrentRole does that.
        QCOMPARE(m->currentIndex(), std::max(current, 0));
        // Only a series offers its episodes.
        QCOMPARE(m->tabs().size(), what.startsWith("Dark") ? 4 : 3);
    }

    void theCurrentRowLandsFourthFromTheTop() {
        // Three rows stay above the current one, so rows 0 to 3 need no scrolling. Row 10 has 10 -
        // 3 = 7 rows scrolled away, and 392 / 7 gives 56 for each row.
        QCOMPARE(sideOffsetFor(0), 0);
        QCOMPARE(sideOffsetFor(2), 0);
        QCOMPARE(sideOffsetFor(3), 0);
        QCOMPARE(sideOffsetFor(10), 392);
        Fixture f;
        SideListSetup setup;
        setup.item = f.named("Extra 8");  // the 11th row of News
        auto m = f.open(setup);
        // Haber, CNN and Spor take rows 0 to 2 and Extra 1 is row 3, so Extra 8 is row 10.
        QCOMPARE(m->currentIndex(), 10);
        QCOMPARE(m->initialOffset(), 392);
        // Playing something the tab does not hold: nothing marked, at the top.
        m->setTab(int(SideTab::movies));
        QCOMPARE(m->currentIndex(), 0);
        QCOMPARE(m->initialOffset(), 0);
        QVERIFY(!role(*m, 0, PlayerSideListModel::CurrentRole).toBool());
    }

    void aGuardedOrVanishedCategoryFallsBackToAll() {
        Fixture f;
        // The right PIN unlocks the adult category first; otherwise the selection below would not
        // be open without one.
        QCOMPARE(test::await(f.lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        auto m = f.open({});
        m->selectCategory("2");  // unlocked: no PIN
        QCOMPARE(m->categoryId(), QString("2"));
        QCOMPARE(names(*m), QStringList{"Hot"});
        // Turning adult content off and on again locks it.
        QVERIFY(test::await(f.lock.setShowAdult(false)));
        QVERIFY(test::await(f.lock.setShowAdult(true)));
        QVERIFY(f.lock.guarding());
        // Nothing was called on the model since the lock changed, so it has to leave the guarded
        // category by itself. "All" must not become a way round the lock either: Hot stays out of
        // it.
        QCOMPARE(m->categoryId(), QString("__all"));
        QVERIFY(!names(*m).contains("Hot"));
    }

    void aSearchIsSharedByTheTabsButNotTheEpisodes() {
        Fixture f;
        SideListSetup setup;
        setup.item = f.dark;
        setup.episodes = {episode("1", 1, 1), episode("2", 2, 1)};
        // S1 E1 plays, so the episodes tab is on season 1 and the S2 episode is left out of its
        // rows.
        setup.episode = setup.episodes[0];
        auto m = f.open(setup);
        m->setTab(int(SideTab::live));
        QVERIFY(m->showCategory());
        m->setQuery("spo");
        QCOMPARE(names(*m), QStringList{"Spor"});
        QVERIFY(!m->showCategory());
        m->setTab(int(SideTab::movies));
        // The query "spo" came along from the live tab, and no movie matches it.
        QCOMPARE(names(*m), QStringList{});
        QCOMPARE(m->emptyText(), QString("No results found"));
        m->setQuery("cilgin");  // plain letters find the Turkish name
        QCOMPARE(names(*m), QStringList{QString::fromUtf8("Çılgın")});
        m->setTab(int(SideTab::episodes));
        // The query "cilgin" is still set but is not applied here, or this row would be gone. One
        // row and not two, because the season still filters.
        QCOMPARE(names(*m), QStringList{"S1 E1 · Ep"});
        QVERIFY(!m->showSearch());
        QVERIFY(!m->showCategory());  // hidden until the query is cleared elsewhere
        m->setTab(int(SideTab::live));
        m->clearSearch();
        m->setTab(int(SideTab::episodes));
        QVERIFY(m->showCategory());
    }

    void aChannelPickedFromASearchZapsThroughItsCategory() {
        Fixture f;
        SideListSetup setup;
        setup.item = f.named("Haber");
        auto m = f.open(setup);
        m->selectCategory("3");  // Sport: only Spor
        // The spy is created once the list is set up. Each takeFirst below empties it again, so
        // the next read belongs to the next tap.
        QSignalSpy picked(m.get(), &PlayerSideListModel::picked);
        const auto zapNames = [](const std::vector<ChannelPtr> &list) {
            QStringList out;
            for (const ChannelPtr &c : list)
                out << c->name;
            return out;
        };
        // Without a search: the rows shown.
        m->tap(0);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(zapNames(picked.takeFirst().at(0).value<PlayerPick>().channels), QStringList{"Spor"});
        // From a search: the remembered category when it holds the channel…
        m->setQuery("spor");
        m->tap(0);
        // Sport is the remembered category and holds Spor, so the zap list is Sport's single
        // channel, not the 13 of News, where Spor also is.
        QCOMPARE(zapNames(picked.takeFirst().at(0).value<PlayerPick>().channels), QStringList{"Spor"});
        // …else the channel's own first category.
        m->setQuery("cnn");
        m->tap(0);
        const PlayerPick cnn = picked.takeFirst().at(0).value<PlayerPick>();
        QCOMPARE(cnn.item->name, QString("CNN"));
        // CNN is not in Sport, so the list comes from its first category, News: 3 named channels
        // and 10 extras make 13, although the search itself showed CNN.
        QCOMPARE(zapNames(cnn.channels).size(), 13);
        QVERIFY(zapNames(cnn.channels).contains("Haber"));
    }

    void theEpisodesTabLoadsTheSeries() {
        Fixture f;
        // Set before the model opens, because opening on the episodes tab already sends the
        // request.
        f.source->failing.insert(31);
        SideListSetup setup;
        setup.item = f.dark;
        setup.episode = episode("3", 2, 1);  // playing, but the list is not known yet
        auto m = f.open(setup);
        QCOMPARE(m->tabValue(), int(SideTab::episodes));
        QVERIFY(test::waitFor([&] { return !m->loading(); }));
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(m->emptyText(), QString("Couldn't load episodes"));
        // Coming back to the tab tries again.
        f.source->failing.clear();
        // Episodes are grouped under their season as a string key, here "2". The empty title makes
        // the row fall back to the episode number, "Episode 1".
        Json list = Json::array();
        list.push_back({{"id", "3"}, {"episode_num", 1}, {"season", 2}, {"title", ""}});
        f.source->answers[31] = Json{{"episodes", Json{{"2", list}}}};
        // Leaving for another tab and returning is what starts the second request; clearing the
        // failure alone does not.
        m->setTab(int(SideTab::series));
        m->setTab(int(SideTab::episodes));
        QVERIFY(test::waitFor([&] { return m->rowCount() == 1; }));
        QCOMPARE(names(*m), QStringList{"S2 E1 · Episode 1"});
        // The mark is found although the playing episode was given before any list existed.
        QVERIFY(role(*m, 0, PlayerSideListModel::CurrentRole).toBool());
        // A successful load also writes the series' episode ids to the user store.
        QCOMPARE(f.user.knownEpisodes(31), std::optional<QStringList>(QStringList{"3"}));
    }

    void seriesTapsResolveOneAtATime() {
        Fixture f;
        SideListSetup setup;
        setup.item = f.lost;
        auto m = f.open(setup);
        QCOMPARE(names(*m), QStringList({"Dark", "Lost"}));
        QSignalSpy picked(m.get(), &PlayerSideListModel::picked);
        // Closed only now, so the request started by the tap is held and its in-between state can
        // be checked.
        f.source->gate->closed = true;
        f.source->answers[31] = Json{{"episodes", Json::object()}};
        m->tap(0);
        QTRY_COMPARE(f.source->asked, QList<qint64>{31});
        QVERIFY(role(*m, 0, PlayerSideListModel::ResolvingRole).toBool());
        m->tap(1);  // a second series while the first resolves: nothing
        // Gives the event loop a chance to run, so a second request started by mistake would show
        // up in asked.
        test::spin();
        QCOMPARE(f.source->asked, QList<qint64>{31});
        f.source->gate->open();
        QTRY_VERIFY(!role(*m, 0, PlayerSideListModel::ResolvingRole).toBool());
        // An answer without episodes ends the resolving but gives no pick; the row tells the
        // reason in its subtitle, marked as an error.
        QCOMPARE(picked.size(), 0);
        QCOMPARE(role(*m, 0, PlayerSideListModel::SubtitleRole).toString(), QString("No episodes in this series"));
        QVERIFY(role(*m, 0, PlayerSideListModel::SubtitleErrorRole).toBool());
        // A failing request reads as a load failure; a series with episodes gives its pick.
        f.source->failing.insert(31);
        m->tap(0);
        QTRY_COMPARE(role(*m, 0, PlayerSideListModel::SubtitleRole).toString(), QString("Couldn't load episodes"));
        Json list = Json::array();
        list.push_back({{"id", "71"}, {"episode_num", 1}, {"season", 1}});
        list.push_back({{"id", "72"}, {"episode_num", 2}, {"season", 1}});
        f.source->answers[32] = Json{{"episodes", Json{{"1", list}}}};
        // With episode 71 watched, the pick must move on to 72 and still carry both episodes.
        f.user.markWatched("ep:71", 2400000);
        m->tap(1);
        QTRY_COMPARE(picked.size(), 1);
        const PlayerPick pick = picked.first().at(0).value<PlayerPick>();
        QCOMPARE(pick.item, ItemPtr(f.lost));
        QCOMPARE(pick.episode->id, QString("72"));
        QCOMPARE(pick.episodes.size(), size_t(2));
        // The first row's failure stays with it.
        QCOMPARE(role(*m, 0, PlayerSideListModel::SubtitleRole).toString(), QString());
    }

    void movieRowsShowTheYearOrTheProgress() {
        Fixture f;
        // Heat is at 600000 of 6000000, a tenth, yet its row shows the year; Çılgın is at 3000000
        // of 6000000, which gives the 0.5 below.
        f.user.saveProgress(f.heat->key, 600000, 6000000);
        f.user.saveProgress(f.crazy->key, 3000000, 6000000);
        SideListSetup setup;
        setup.item = f.heat;
        auto m = f.open(setup);
        QCOMPARE(names(*m), QStringList({"Heat", QString::fromUtf8("Çılgın")}));
        QCOMPARE(role(*m, 0, PlayerSideListModel::SubtitleRole).toString(), QString("1995"));
        QCOMPARE(role(*m, 0, PlayerSideListModel::ProgressRole).toDouble(), -1.0);  // the year wins
        QCOMPARE(role(*m, 1, PlayerSideListModel::ProgressRole).toDouble(), 0.5);
        QVERIFY(!role(*m, 1, PlayerSideListModel::WatchedRole).toBool());
        // The model is not reloaded after this, so the roles must follow the store. Being watched
        // replaces the half-way progress, which goes back to -1, the value for no progress.
        f.user.markWatched(f.crazy->key, 6000000);
        QVERIFY(role(*m, 1, PlayerSideListModel::WatchedRole).toBool());
        QCOMPARE(role(*m, 1, PlayerSideListModel::ProgressRole).toDouble(), -1.0);
    }
};

QTEST_MAIN(TestPlayerSideList)
#include "tst_player_side_list.moc"
