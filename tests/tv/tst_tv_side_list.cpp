// The TV side list over a catalog built here, a real user store and the real adult lock: where it
// opens and which row it focuses, category steps (wrap, refused adult PIN), favourites coming
// and going, the picker and back, series and episode picks, the episode tab's load, and the
// lock opening and closing while the list is shown.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_iptv_source.h"
#include "support/test_waits.h"
#include "tv/player/tv_side_list.h"

#include "state/theme/app_style.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

using namespace vexo;

namespace {

// Drives TvSideList over a small in-memory catalog, a user store in a temporary directory and an
// adult lock with fake storage, and reads the result back through its model roles, signals and
// pick(). Most tests build their own Fixture, whose services() hands the list callbacks into the
// fixture, so a test steers the list by changing fixture fields. Two gates can hold back a series
// answer or a PIN answer, which lets a test look at the list while it waits. The last test instead
// loads the QML page in a window and records which rows it reads.
Category category(const QString &id, const QString &name) { return Category{id, name, normalizeForSearch(name), 0}; }

// The key comes from the normalized name, so two channels whose names normalize alike would share
// one key and one byKey entry. Give each channel its own name.
ChannelPtr channel(const QString &name, QStringList cats) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = c->searchName;
    c->key = "live:" + c->groupKey;
    c->catIds = std::move(cats);
    c->variants.push_back(LiveVariant{});
    return c;
}

// The id goes into both the key and seriesId: series(31, "Dark") has the key "series:31", and 31
// is what HeldSource expects in answers and failing. The category is fixed to "20", so the catalog
// must offer that one.
SeriesPtr series(qint64 id, const QString &name) {
    auto s = std::make_shared<Series>();
    s->key = "series:" + QString::number(id);
    s->seriesId = id;
    s->name = s->title = name;
    s->searchName = normalizeForSearch(name);
    s->catIds = {"20"};
    return s;
}

// Built like series(), but fixed to category "10", the single movie category of the Fixture.
MoviePtr movie(qint64 id, const QString &name) {
    auto m = std::make_shared<Movie>();
    m->key = "movie:" + QString::number(id);
    m->streamId = id;
    m->name = m->title = name;
    m->searchName = normalizeForSearch(name);
    m->catIds = {"10"};
    return m;
}

Episode episode(const QString &id, int season, int number, const QString &title = "Ep") {
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = number;
    e.title = title;
    return e;
}

// Groups the episodes under their season number as a string key. For {a,1,1}, {b,2,1}, {c,2,2} the
// result holds "1" with a, and "2" with b and c. A season's array comes into being with its first
// push_back, and each title is "T" plus the id, which is why the rows later read "Tb" and "Tc".
Json episodesAnswer(const QList<std::tuple<QString, int, int>> &list) {
    Json seasons = Json::object();
    for (const auto &[id, season, number] : list)
        seasons[std::to_string(season)].push_back(
            {{"id", id.toStdString()}, {"season", season}, {"episode_num", number}, {"title", "T" + id.toStdString()}});
    return Json{{"episodes", seasons}};
}

// Series information held until the test opens the gate; failing ids throw.
class HeldSource : public test::FakeIptvSource {
public:
    // The base gets an empty script, as the tests here need no more than the series answers below.
    HeldSource() : FakeIptvSource(std::make_shared<Script>()) {}
    std::map<qint64, Json> answers;
    QSet<qint64> failing;
    // Shared, so that a waiting coroutine can hold its own reference.
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    // Filled before the wait, so a request that is still held is already counted.
    QList<qint64> asked;
    QCoro::Task<Json> seriesInfo(qint64 id) override {
        asked << id;
        // A local copy keeps the gate alive while the coroutine is suspended on its signal,
        // whatever happens to the member.
        std::shared_ptr<test::Gate> g = gate;
        if (g->closed)
            co_await qCoro(g.get(), &test::Gate::opened);
        // Looked up after the wait, so failing and answers count as they stand when the gate
        // opens, not when the question was asked.
        if (failing.contains(id))
            throw std::runtime_error("HTTP 502");
        // An id without an answer gives an empty object instead of an error; the "no episodes"
        // case relies on that.
        const auto it = answers.find(id);
        co_return it == answers.end() ? Json::object() : it->second;
    }
};

// Live: News (1) with 14 channels, XXX (2, adult) with Hot, Sport (3) with Spor (also in News).
// Movies: Action (10). Series: Drama (20) with Dark and Lost.
struct Fixture {
    // Declared first, so the manual time is in force before the lock is made and until after it is
    // gone. relock() moves it forward.
    ManualClockScope clock;
    // Must stand before user, whose initializer takes a path inside it.
    QTemporaryDir dir;
    test::MemoryPinStore pins;
    test::MemoryLockSettings settings{true, false, true};
    // Holds pointers to pins and settings, so both must be declared above it and be destroyed
    // after it.
    AdultLock lock{&pins, &settings};
    UserStore user{dir.filePath("user.json")};
    std::vector<ChannelPtr> channels;
    CatalogPtr catalog;
    std::shared_ptr<HeldSource> source = std::make_shared<HeldSource>();
    SeriesPtr dark = series(31, "Dark"), lost = series(32, "Lost");
    MoviePtr heat = movie(11, "Heat");
    // The answer both PIN gates give. The default is a refusal, so a test that needs the adult
    // rows has to set it or call unlock().
    bool pinGiven = false;
    // Counts item and category questions together.
    int pinAsks = 0;
    std::shared_ptr<test::Gate> pinGate = std::make_shared<test::Gate>();

    // With withAdultOnly the one live category is the adult one, and "Plain" belongs to none, so
    // "__all" is the only place to stand without a PIN.
    explicit Fixture(bool withAdultOnly = false) {
        Catalog::Parts p;
        if (withAdultOnly) {
            p.liveCategories = {category("2", "XXX Adult")};
            channels = {channel("Hot", {"2"}), channel("Plain", {})};
        } else {
            p.liveCategories = {category("1", "News"), category("2", "XXX Adult"), category("3", "Sport")};
            // "Spor" is in two categories and "Hot" in the adult one alone. With the ten Extra
            // channels, News holds Haber, CNN, Spor and Extra 1 to 10, which is 13 rows.
            channels = {channel("Haber", {"1"}), channel("CNN", {"1"}), channel("Spor", {"3", "1"}), channel("Hot", {"2"})};
            for (int i = 1; i <= 10; ++i)
                channels.push_back(channel("Extra " + QString::number(i), {"1"}));
        }
        p.movieCategories = {category("10", "Action")};
        p.seriesCategories = {category("20", "Drama")};
        p.channels = channels;
        p.movies = {heat};
        p.series = {dark, lost};
        // The key index is filled by hand with the same shared objects as the lists, so a lookup
        // by key and a walk over the rows meet the same item.
        for (const ChannelPtr &c : channels)
            p.byKey.insert(c->key, c);
        for (const ItemPtr &i : ItemList{heat, dark, lost})
            p.byKey.insert(i->key, i);
        catalog = std::make_shared<const Catalog>(std::move(p));
        const QString salt = "00112233445566778899aabbccddeeff";
        // The lock stores a salted hash, not the PIN. The rounds in the JSON must equal the rounds
        // passed to pbkdf2Hex, or the PIN that unlock() enters would not match. This has to be in
        // place before lock.load() below.
        pins.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                               .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        [[maybe_unused]] const bool loaded = test::await(lock.load());
        // Captures this, as services() does, so a Fixture must stay at its address for as long as
        // the lock or a list may call back.
        lock.catalogSource = [this] { return catalog; };
        [[maybe_unused]] const bool read = test::await(user.load());
    }

    // The callbacks read the fixture's members when they are called. A list must therefore be
    // destroyed before its Fixture, which declaring it after f ensures.
    TvSideListServices services() {
        TvSideListServices s;
        s.catalog = [this] { return catalog; };
        s.user = [this] { return &user; };
        s.source = [this] { return source; };
        s.lock = &lock;
        // As the PIN pad does: a given PIN opens the lock.
        auto answer = [this]() -> QCoro::Task<bool> {
            // Counted before the wait, so a test can see that a question was asked while the
            // answer is still held.
            ++pinAsks;
            std::shared_ptr<test::Gate> g = pinGate;
            if (g->closed)
                co_await qCoro(g.get(), &test::Gate::opened);
            // The lock is opened before true is returned, so by the time the list gets its answer
            // the adult rows are already allowed.
            if (pinGiven)
                co_await lock.check("1234", true);
            co_return pinGiven;
        };
        // Each gate keeps its own copy of the closure. The coroutine reads the captured this again
        // after a wait, so the closure has to outlive that wait.
        s.itemGate = [answer](QQuickItem *, ItemPtr) { return answer(); };
        s.categoryGate = [answer](QQuickItem *, Section, QString) { return answer(); };
        return s;
    }
    std::unique_ptr<TvSideList> open(TvSideListSetup setup) {
        return std::make_unique<TvSideList>(std::move(setup), services());
    }
    // Opens the list as the player does over a live channel. An unknown name gives a null current
    // item, because named() then returns nullptr.
    std::unique_ptr<TvSideList> live(const QString &name) {
        TvSideListSetup s;
        s.current = named(name);
        s.live = true;
        return open(std::move(s));
    }
    ChannelPtr named(const QString &name) const {
        for (const ChannelPtr &c : channels)
            if (c->name == name)
                return c;
        return nullptr;
    }
    // An await that brings no result counts as a wrong PIN, so a test stops at its QVERIFY instead
    // of going on with a closed lock.
    bool unlock() { return test::await(lock.check("1234", true)).value_or(PinCheck::wrong) == PinCheck::ok; }
    // The order matters: the time away runs between hidden and shown, so the clock must move
    // between the two calls. It goes 1000 past the limit to be clear of the boundary.
    void relock() {
        lock.appHidden();
        clock.clock.advance(AdultLock::kRelockAfterMs + 1000);
        lock.appShown();
    }
};

// Reads through the model's own data(), in row order, so a position in this list is also a row
// number for select() and toggleFavorite(). A missing name gives -1 from indexOf.
QStringList names(const TvSideList &list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.data(list.index(i), TvSideList::NameRole).toString();
    return out;
}

// Includes the entries the list adds itself, "__all" and "__fav", which are not in the catalog.
QStringList catIds(const TvSideList &list) {
    QStringList out;
    for (const SideCategory &c : list.categoryList())
        out << c.id;
    return out;
}

// The rows the page asked for: a row far from the focus row is never drawn.
class CountingSideList : public TvSideList {
public:
    using TvSideList::TvSideList;
    // Mutable because data() is const; a set because a row is read once per role and should count
    // once.
    mutable std::set<int> asked;
    // Notes the row at the moment of reading, so a row that the page makes and soon drops again is
    // still caught.
    QVariant data(const QModelIndex &index, int role) const override {
        asked.insert(index.row());
        return TvSideList::data(index, role);
    }
};

}  // namespace

class TestTvSideList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test. The labels and error texts are compared as English words, so the
    // machine's own language must not decide them.
    void init() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    void opensOnTheChannelsCategoryWithItsRowFourth() {
        Fixture f;
        auto list = f.live("Extra 9");
        QCOMPARE(list->categoryId(), QString("1"));
        QCOMPARE(list->categoryLabel(), QString("News"));
        const int at = int(names(*list).indexOf("Extra 9"));
        // At row 3 or above there is no scroll and the offset check would show nothing. It also
        // catches a name that was not found.
        QVERIFY(at > 3);
        QCOMPARE(list->focusIndex(), at);
        // Three rows stay above the focused one. In catalog order Extra 1 is row 3 and Extra 9 row
        // 11, so the list starts scrolled by 11 - 3 = 8 row extents.
        QCOMPARE(list->rowOffset(), (at - 3) * kTvSideRowExtent);
        QVERIFY(list->data(list->index(at), TvSideList::CurrentRole).toBool());
        QVERIFY(!list->data(list->index(0), TvSideList::CurrentRole).toBool());
        QCOMPARE(list->header(), QString("Channel List"));
        QCOMPARE(list->tabList(), std::vector<SideTab>{SideTab::live});
        // A row near the top is focused without a scroll.
        auto top = f.live("CNN");
        QCOMPARE(top->focusIndex(), 1);
        // Row 1 has fewer than three rows above it; the offset stops at 0 instead of going to -2
        // extents.
        QCOMPARE(top->rowOffset(), 0);
        // The playing channel as another object with the same key (a catalog read again, the
        // multiview's own copy) is found by its key.
        TvSideListSetup copy;
        copy.current = std::make_shared<Channel>(*f.named("Extra 9"));
        copy.live = true;
        auto again = f.open(std::move(copy));
        QCOMPARE(again->focusIndex(), at);
        QVERIFY(again->data(again->index(at), TvSideList::CurrentRole).toBool());
    }

    // An action row shows when its callback is set. Tracks and guide are given here and the
    // multiview callback is left out, so that row has to be missing.
    void actionRowsOnlyForWhatTheCallerHandsOver() {
        Fixture f;
        int guide = 0;
        TvSideListSetup s;
        s.current = f.named("CNN");
        s.live = true;
        s.onTracks = [] {};
        s.onGuide = [&guide] { ++guide; };
        auto list = f.open(s);
        QVERIFY(list->showTracks() && list->showGuide() && !list->showMultiview());
        QCOMPARE(list->tracksLabel(), QString("Audio, Subtitles & Picture"));
        QSignalSpy finished(list.get(), &TvSideList::finished);
        list->openGuide();
        QCOMPARE(guide, 1);
        QCOMPARE(finished.count(), 1);
        // An action row closes the list without a pick, so the caller does not mistake it for a
        // chosen channel.
        QVERIFY(!list->pick());
        // The multiview's list: the channel alone, no action rows.
        TvSideListSetup mv;
        mv.current = f.named("CNN");
        mv.live = true;
        auto plain = f.open(mv);
        QVERIFY(!plain->showTracks() && !plain->showGuide() && !plain->showMultiview());
        QCOMPARE(plain->header(), QString("Channel List"));
    }

    void categoryStepsWrapBothWays_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        // While the lock guards, "2" (adult) is offered but skipped; unlocked the steps go through it.
        QTest::newRow("right from the last wraps to the first") << "3" << 1 << "__all";
        QTest::newRow("left from the first wraps to the last") << "__all" << -1 << "3";
        QTest::newRow("right one") << "__all" << 1 << "1";
    }
    void categoryStepsWrapBothWays() {
        QFETCH(QString, start);
        QFETCH(int, step);
        QFETCH(QString, expected);
        Fixture f;
        // With the lock open no step meets a PIN question, so the wrap is tested on its own over
        // four stops: from index 3 a step of 1 lands on 0, and from index 0 a step of -1 lands on
        // 3.
        QVERIFY(f.unlock());
        auto list = f.live("CNN");
        QCOMPARE(catIds(*list), (QStringList{"__all", "1", "2", "3"}));
        // The list opens on News, the category of CNN, so the start of each row is reached through
        // the picker.
        list->openPicker();
        list->pickCat(start);
        QCOMPARE(list->categoryId(), start);
        // Made after pickCat, so the single signal counted below belongs to the step.
        QSignalSpy focus(list.get(), &TvSideList::focusCategoryLater);
        list->stepCat(step);
        QCOMPARE(list->categoryId(), expected);
        QCOMPARE(focus.count(), 1);
    }

    void oneCategoryDoesNotStep() {
        Fixture f;
        TvSideListSetup s;
        s.current = f.dark;
        s.episode = episode("e1", 1, 1);
        // On the episodes tab the categories are the seasons. Both episodes are in season 1, which
        // leaves one category and nowhere to step.
        s.episodes = {episode("e1", 1, 1), episode("e2", 1, 2)};
        auto list = f.open(s);
        QCOMPARE(list->tab(), SideTab::episodes);
        QCOMPARE(catIds(*list), QStringList{"1"});
        list->stepCat(1);
        list->stepCat(-1);
        QCOMPARE(list->categoryId(), QString("1"));
        QCOMPARE(f.pinAsks, 0);
    }

    void aRefusedAdultCategoryIsSkippedOrStays() {
        {
            Fixture f;
            auto list = f.live("CNN");
            QCOMPARE(list->categoryId(), QString("1"));
            // pinGate is not closed here, so the answer is there before stepCat returns and the
            // checks need no wait.
            f.pinGiven = false;
            list->stepCat(1);  // onto XXX: refused, so on to Sport
            QCOMPARE(f.pinAsks, 1);
            QCOMPARE(list->categoryId(), QString("3"));
            list->stepCat(-1);  // back over XXX the other way: refused, so News
            // A refusal is not remembered: coming back over the same category asks again.
            QCOMPARE(f.pinAsks, 2);
            QCOMPARE(list->categoryId(), QString("1"));
        }
        {
            // Every other category guarded: the list stays where it was.
            Fixture f(true);
            auto list = f.live("Plain");
            QCOMPARE(catIds(*list), (QStringList{"__all", "2"}));
            list->stepCat(1);
            // From "__all" the step meets "2", is refused, and the next stop is the start again.
            // The search has to end there after one question, not go round a second time.
            QCOMPARE(f.pinAsks, 1);
            QCOMPARE(list->categoryId(), QString("__all"));
        }
        {
            // Given: the adult category opens; a second step while the PIN is asked is refused.
            Fixture f;
            auto list = f.live("CNN");
            f.pinGiven = true;
            // Holds the answer so that the list stays in its asking state while the second step
            // comes in.
            f.pinGate->closed = true;
            list->stepCat(1);
            QVERIFY(list->asking());
            list->stepCat(1);
            QCOMPARE(f.pinAsks, 1);
            f.pinGate->open();
            // The coroutine resumes through the gate's signal, so the end of the question is
            // waited for.
            QVERIFY(test::waitFor([&] { return !list->asking(); }));
            QCOMPARE(list->categoryId(), QString("2"));
        }
    }

    void favouritesComeWithTheFirstAndKeepTheFocusIndex() {
        Fixture f;
        auto list = f.live("CNN");
        QVERIFY(!catIds(*list).contains("__fav"));
        const QStringList before = names(*list);
        // The row is looked up by name on each pass, so the loop does not depend on fixed row
        // numbers.
        for (const QString &name : {QString("Haber"), QString("CNN"), QString("Extra 1")})
            list->toggleFavorite(int(names(*list).indexOf(name)));
        // "__fav" is reachable; the rows did not change.
        QCOMPARE(catIds(*list).value(1), QString("__fav"));
        QCOMPARE(names(*list), before);
        QVERIFY(list->data(list->index(0), TvSideList::FavoriteRole).toBool());
        list->openPicker();
        list->pickCat("__fav");
        QCOMPARE(names(*list), (QStringList{"Haber", "CNN", "Extra 1"}));
        // Unmarking the middle one: focus stays at the same place.
        QSignalSpy later(list.get(), &TvSideList::focusRowLater);
        list->toggleFavorite(1);
        QCOMPARE(names(*list), (QStringList{"Haber", "Extra 1"}));
        // Row 1 was removed and Extra 1 moved up into its place, so the same index now names the
        // next row.
        QCOMPARE(list->focusIndex(), 1);
        QCOMPARE(later.count(), 1);
        // The last one: focus on the new last row.
        list->toggleFavorite(1);
        QCOMPARE(names(*list), QStringList{"Haber"});
        // One row is left, so index 1 no longer exists and the focus index drops to 0.
        QCOMPARE(list->focusIndex(), 0);
        // Another step from "__fav" still reaches the categories around it.
        list->stepCat(-1);
        QCOMPARE(list->categoryId(), QString("__all"));
    }

    void thePickerClosesAloneThenTheList() {
        Fixture f;
        auto list = f.live("CNN");
        QSignalSpy finished(list.get(), &TvSideList::finished);
        QSignalSpy category(list.get(), &TvSideList::focusCategoryLater);
        list->openPicker();
        QVERIFY(list->pickerOpen());
        // All, News, XXX Adult and Sport: the adult category is counted and offered while the lock
        // is closed; choosing it is what asks for the PIN.
        QCOMPARE(list->pickerHeader(), QString("Categories (4)"));
        QCOMPARE(list->chosenIndex(), 1);
        list->back();
        QVERIFY(!list->pickerOpen());
        QCOMPARE(list->categoryId(), QString("1"));
        // Closing the picker puts the focus back on the category row it was opened from, and the
        // list itself stays open.
        QCOMPARE(category.count(), 1);
        QCOMPARE(finished.count(), 0);
        list->back();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!list->pick());
        // A refused adult choice in the picker leaves it open.
        auto again = f.live("CNN");
        again->openPicker();
        again->pickCat("2");
        QVERIFY(again->pickerOpen());
        QCOMPARE(again->categoryId(), QString("1"));
    }

    // Goes to Sport and back before picking, so the channels handed over must come from the rows
    // shown at the pick and not from an earlier category.
    void aChannelPickZapsThroughTheRowsShown() {
        Fixture f;
        auto list = f.live("CNN");
        list->openPicker();
        list->pickCat("3");
        QCOMPARE(names(*list), QStringList{"Spor"});
        list->openPicker();
        list->pickCat("1");
        list->select(int(names(*list).indexOf("Extra 2")));
        QVERIFY(list->pick());
        QCOMPARE(list->pick()->item->key, f.named("Extra 2")->key);
        QStringList zap;
        for (const ChannelPtr &c : list->pick()->channels)
            zap << c->name;
        // Same channels in the same order as the rows, so channel up and down in the player follow
        // what was on screen.
        QCOMPARE(zap, names(*list));
        QVERIFY(!zap.contains("Hot"));
    }

    void aRelockFallsBackToAll() {
        Fixture f;
        QVERIFY(f.unlock());
        auto list = f.live("Hot");
        // Hot belongs to the adult category alone, and the lock is open, so the list may open
        // there.
        QCOMPARE(list->categoryId(), QString("2"));
        f.relock();
        // Locked again while shown: the adult category falls back to "All" without the rows of Hot.
        QCOMPARE(list->categoryId(), QString("__all"));
        QVERIFY(!names(*list).contains("Hot"));
        QVERIFY(f.unlock());
        QVERIFY(names(*list).contains("Hot"));
        // Opening the lock again brings the rows back but does not return to the category that was
        // left.
        QCOMPARE(list->categoryId(), QString("__all"));
    }

    void anUnlockShowsTheAdultRowsAtOnce() {
        Fixture f;
        auto list = f.live("CNN");
        list->openPicker();
        list->pickCat("__all");
        QVERIFY(!names(*list).contains("Hot"));
        QSignalSpy lockChanged(list.get(), &TvSideList::lockChanged);
        // The lock is opened from outside the list, without its PIN gates; the list has to notice
        // the change by itself.
        QVERIFY(f.unlock());
        QCOMPARE(lockChanged.count(), 1);
        QVERIFY(names(*list).contains("Hot"));
    }

    // Two ways to end without a pick: the unanswered id 31 gives an empty object, and the failing
    // id throws. Both must leave the list open with a text on the row.
    void seriesResolveOneAtATimeAndSayWhyNot_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("text");
        QTest::newRow("no episodes") << false << "No episodes in this series";
        QTest::newRow("failed answer") << true << "Couldn't load episodes";
    }
    void seriesResolveOneAtATimeAndSayWhyNot() {
        QFETCH(bool, fails);
        QFETCH(QString, text);
        Fixture f;
        if (fails)
            f.source->failing.insert(31);
        TvSideListSetup s;
        s.current = f.heat;
        auto list = f.open(s);
        QCOMPARE(list->tab(), SideTab::movies);
        list->setTab(int(SideTab::series));
        QCOMPARE(names(*list), (QStringList{"Dark", "Lost"}));
        // Closed before the select, so Dark stays resolving while the second select is tried.
        f.source->gate->closed = true;
        list->select(0);
        QCOMPARE(list->resolvingKey(), f.dark->key);
        QVERIFY(list->data(list->index(0), TvSideList::ResolvingRole).toBool());
        list->select(1);  // ignored while Dark resolves
        f.source->gate->open();
        QVERIFY(test::waitFor([&] { return list->resolvingKey().isEmpty(); }));
        // Only Dark was asked for: the select of Lost was dropped, not queued for later.
        QCOMPARE(f.source->asked, QList<qint64>{31});
        QVERIFY(!list->closed());
        QCOMPARE(list->data(list->index(0), TvSideList::SecondRole).toString(), text);
        QVERIFY(list->data(list->index(0), TvSideList::SecondErrorRole).toBool());
        // The error belongs to the row that failed; the other series row stays without one.
        QVERIFY(!list->data(list->index(1), TvSideList::SecondErrorRole).toBool());
        // A series that has episodes closes the list with its resume pick.
        f.source->answers[32] = episodesAnswer({{"l1", 1, 1}, {"l2", 1, 2}});
        list->select(1);
        QVERIFY(test::waitFor([&] { return list->closed(); }));
        QVERIFY(list->pick());
        QCOMPARE(list->pick()->item->key, f.lost->key);
        QCOMPARE(list->pick()->episodes.size(), size_t(2));
    }

    void theEpisodesTabLoadsAndSaysWhenItCannot() {
        {
            Fixture f;
            f.source->answers[31] = episodesAnswer({{"a", 1, 1}, {"b", 2, 1}, {"c", 2, 2}});
            // Closed before the list opens, because the load starts on opening when the setup
            // brings no episodes.
            f.source->gate->closed = true;
            TvSideListSetup s;
            s.current = f.dark;
            s.episode = episode("c", 2, 2);
            auto list = f.open(s);
            QCOMPARE(list->tab(), SideTab::episodes);
            QVERIFY(list->spinner());
            // Made while the load is held, so the one signal below comes from the rows arriving.
            QSignalSpy later(list.get(), &TvSideList::focusRowLater);
            f.source->gate->open();
            QVERIFY(test::waitFor([&] { return !list->spinner(); }));
            QCOMPARE(catIds(*list), (QStringList{"1", "2"}));
            // The playing episode is in season 2, so that season is chosen instead of the first
            // one.
            QCOMPARE(list->categoryId(), QString("2"));
            QCOMPARE(names(*list), (QStringList{"S2 E1  Tb", "S2 E2  Tc"}));
            QCOMPARE(list->focusIndex(), 1);
            QCOMPARE(later.count(), 1);
            // The load also records the ids in the user store, for the whole series and not just
            // the season shown.
            QCOMPARE(f.user.knownEpisodes(31).value_or(QStringList()), (QStringList{"a", "b", "c"}));
            list->select(0);
            QVERIFY(list->pick());
            QCOMPARE(list->pick()->episode->id, QString("b"));
            // The pick carries the episodes of both seasons although two rows were shown, so
            // playback can go on past the end of a season.
            QCOMPARE(list->pick()->episodes.size(), size_t(3));
        }
        {
            Fixture f;
            f.source->failing.insert(31);
            TvSideListSetup s;
            s.current = f.dark;
            s.episode = episode("c", 2, 2);
            auto list = f.open(s);
            QVERIFY(test::waitFor([&] { return !list->spinner(); }));
            QCOMPARE(list->count(), 0);
            QCOMPARE(list->emptyText(), QString("Couldn't load episodes"));
        }
    }

    void aClosedListIgnoresLateAnswers() {
        Fixture f;
        f.source->gate->closed = true;
        f.source->answers[31] = episodesAnswer({{"a", 1, 1}});
        TvSideListSetup s;
        s.current = f.heat;
        auto list = f.open(s);
        list->setTab(int(SideTab::series));
        list->select(0);
        list->back();
        QVERIFY(list->closed());
        f.source->gate->open();
        // Nothing is expected to change, so there is no condition to wait for; the late answer
        // just gets time to arrive before the check.
        test::settle();
        QVERIFY(!list->pick());
    }

    // The page over a long list, opened and again after the picker: only rows near the top
    // and near the focus row are made, never every row down to it.
    void aLongListMakesOnlyTheRowsNearTheFocus() {
        installAppStyle();
        QTemporaryDir dir;
        UserStore user(dir.filePath("user.json"));
        Catalog::Parts p;
        p.liveCategories = {category("1", "News")};
        for (int i = 0; i < 3000; ++i) {
            // The number is padded to four digits, as in "Channel 0007", and each name gives its
            // own key.
            ChannelPtr c = channel(QString("Channel %1").arg(i, 4, 10, QChar('0')), {"1"});
            p.byKey.insert(c->key, c);
            p.channels.push_back(c);
        }
        // Taken before p is moved into the catalog on the next line, which would leave its list
        // unusable.
        const ChannelPtr playing = p.channels[2990];
        const CatalogPtr catalog = std::make_shared<const Catalog>(std::move(p));
        TvSideListSetup setup;
        setup.current = playing;
        setup.live = true;
        TvSideListServices services;
        services.catalog = [catalog] { return catalog; };
        services.user = [&user] { return &user; };
        // Declared before the window, the engine and the page, so the page that reads it is
        // destroyed first.
        CountingSideList model(std::move(setup), std::move(services));
        QCOMPARE(model.focusIndex(), 2990);

        QQuickWindow window;
        window.resize(1280, 720);
        window.show();
        QQmlEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vexo/tv/player/TvSideList.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // setParentItem below sets just the visual parent, so the pointer keeps ownership and
        // deletes the page before its engine.
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"panel", QVariant::fromValue<QObject *>(&model)}})));
        QVERIFY(page);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        // True once the view has made the item for row 2990. itemAtIndex gives null for a row
        // without an item, and the view itself is missing while the picker is shown.
        const auto made = [&] {
            auto *list = page->findChild<QQuickItem *>("tvSideRows");
            QQuickItem *at = nullptr;
            if (list)
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, at), Q_ARG(int, 2990));
            return at != nullptr;
        };
        // Counts the rows read from 11 to 2899. Rows 0 to 10 are allowed because the view starts
        // at the top, and the rows from 2900 on surround the focus row.
        const auto farRows = [&] {
            return std::count_if(model.asked.begin(), model.asked.end(), [](int r) { return r > 10 && r < 2900; });
        };
        QVERIFY(test::waitFor(made));
        QCOMPARE(farRows(), 0);
        // The picker replaces the rows; choosing the category makes them again at the focus row.
        model.openPicker();
        QVERIFY(test::waitFor([&] { return page->findChild<QQuickItem *>("tvSidePicker") != nullptr; }));
        // Items taken off the page are deleted later through the event loop. Without this the old
        // rows could still be found, and made() would be true too early.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!made());
        // Forgets the first opening, so the second count covers just the rows made after the
        // picker.
        model.asked.clear();
        model.pickCat("1");
        QVERIFY(test::waitFor(made));
        QCOMPARE(farRows(), 0);
    }
};

QTEST_MAIN(TestTvSideList)
#include "tst_tv_side_list.moc"
