// What the player's side list offers: categories, the first category and the items, with the
// adult lock guarding and not guarding.
#include "core/pbkdf2.h"
#include "core/text_helpers.h"
#include "data/stores/user_store.h"
#include "features/adult_lock.h"
#include "player/side_list.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

Category category(const QString &id, const QString &name) { return Category{id, name, normalizeForSearch(name), 0}; }

// The key comes from the folded name, so "Spor Şov" becomes "live:spor sov", the key used in
// firstCategory_data. Names that fold to the same text would share a key and replace each other in
// the catalogue's map.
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

// Unlike a channel, a movie gets its key from its id, so renaming one here leaves keys such as
// "movie:3" valid.
std::shared_ptr<Movie> movie(qint64 id, const QString &name, QStringList cats) {
    auto m = std::make_shared<Movie>();
    m->key = "movie:" + QString::number(id);
    m->name = m->title = name;
    m->searchName = normalizeForSearch(name);
    m->catIds = std::move(cats);
    return m;
}

// Live: News (1), XXX Night (2, adult), Sport (3). Movies: Action (10), Erotik (11, adult).
struct Fixture {
    // The order of the members matters: `user` takes its path from `dir`, and `lock` keeps company
    // with `store` and `settings` by pointer, so these are declared first and destroyed last.
    QTemporaryDir dir;
    test::MemoryPinStore store;
    test::MemoryLockSettings settings{true, false, true};
    std::vector<ChannelPtr> channels;
    std::vector<MoviePtr> movies;
    CatalogPtr catalog;
    AdultLock lock{&store, &settings};
    UserStore user{dir.filePath("user.json")};

    Fixture() {
        Catalog::Parts p;
        p.liveCategories = {category("1", "News"), category("2", "XXX Night"), category("3", "Sport")};
        p.movieCategories = {category("10", "Action"), category("11", "Erotik")};
        // "Spor Şov" is in two categories, with 3 before 1; the first row of firstCategory_data
        // depends on that order.
        for (const auto &[name, cats] : std::vector<std::pair<QString, QStringList>>{
                 {"Haber Türk", {"1"}}, {"Hot A", {"2"}}, {"Spor Şov", {"3", "1"}}, {"Hot B", {"2"}}, {"CNN", {"1"}}})
            channels.push_back(channel(name, cats));
        // Category 99 is deliberately not among the movie categories, which gives the tests an
        // item whose category is unknown.
        movies = {movie(1, "Heat", {"10"}), movie(2, "Night", {"11"}), movie(3, "Çılgın", {"99"})};
        p.channels = channels;
        p.movies = movies;
        // Channels and movies share one map; the prefixes "live:" and "movie:" keep their keys
        // apart.
        for (const ChannelPtr &c : channels)
            p.byKey.insert(c->key, c);
        for (const MoviePtr &m : movies)
            p.byKey.insert(m->key, m);
        catalog = std::make_shared<const Catalog>(std::move(p));
        const QString salt = "00112233445566778899aabbccddeeff";
        // The stored record must be in place before lock.load() reads it. Its "rounds" must equal
        // the count given to pbkdf2Hex, and the hashed PIN must be the one unlock() enters, or the
        // check would not match.
        store.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        QVERIFY(test::await(lock.load()));
        // The lambda holds `this`, so a Fixture must stay where it was built and not be copied or
        // moved.
        lock.catalogSource = [this] { return catalog; };
        QVERIFY(test::await(user.load()));
    }
    // After this the items of the adult categories, 2 and 11, are no longer held back from lists
    // and searches.
    void unlock() { QCOMPARE(test::await(lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok)); }
};

QStringList ids(const std::vector<SideCategory> &list) {
    QStringList out;
    for (const SideCategory &c : list)
        out << c.id;
    return out;
}

QStringList names(const ItemList &list) {
    QStringList out;
    for (const ItemPtr &i : list)
        out << i->name;
    return out;
}

}  // namespace

// Each test builds its own Fixture, so an unlock, a favourite or a last category set in one test
// cannot reach another. The side list functions get the catalogue, the user store and the lock as
// arguments, and the user store may be null.
class TestSideList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void favouritesAppearOnlyWithAShownFavourite() {
        Fixture f;
        QVERIFY(f.lock.guarding());
        QCOMPARE(ids(sideCategories(*f.catalog, Section::live, &f.user, &f.lock)), QStringList({"__all", "1", "2", "3"}));
        // Without a user store there are no favourites, and the other categories stay the same.
        QCOMPARE(ids(sideCategories(*f.catalog, Section::live, nullptr, &f.lock)), QStringList({"__all", "1", "2", "3"}));
        // A favourite that is a guarded adult channel does not offer the category.
        f.user.toggleFavorite(f.channels[1]->key);
        // The favourite is only hidden, not removed: the same entry makes "__fav" appear after the
        // unlock below.
        QCOMPARE(ids(sideCategories(*f.catalog, Section::live, &f.user, &f.lock)), QStringList({"__all", "1", "2", "3"}));
        // A favourite of another section neither.
        f.user.toggleFavorite(f.movies[0]->key);
        QCOMPARE(ids(sideCategories(*f.catalog, Section::live, &f.user, &f.lock)).size(), 4);
        // Once the lock lets it show, it does.
        f.unlock();
        // "__fav" stands between "__all" and the catalogue's own categories, which the indexes
        // used below rely on.
        QCOMPARE(ids(sideCategories(*f.catalog, Section::live, &f.user, &f.lock)),
                 QStringList({"__all", "__fav", "1", "2", "3"}));
        const auto cats = sideCategories(*f.catalog, Section::live, &f.user, &f.lock);
        QCOMPARE(cats[1].label(false), QString("Favorites"));
        QCOMPARE(cats[1].label(true), QString("Favoriler"));
        QCOMPARE(cats[0].label(true), QString("Tümü"));
        // Only the two built-in entries are translated; a category from the catalogue keeps its
        // own name in both languages.
        QCOMPARE(cats[2].label(true), QString("News"));
        // This "__fav" comes from "Heat", the movie marked as a favourite above.
        QCOMPARE(ids(sideCategories(*f.catalog, Section::movies, &f.user, &f.lock)), QStringList({"__all", "__fav", "10", "11"}));
    }

    void firstCategory_data() {
        // The number is cast to Section: 0 is live and 1 is movies, so the rows depend on the
        // order of that enum.
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("currentKey");
        QTest::addColumn<QString>("lastLive");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("expected");
        QTest::newRow("channel's own first known category") << 0 << "live:spor sov" << "" << false << "3";
        QTest::newRow("movie with unknown categories") << 1 << "movie:3" << "" << false << "__all";
        // 10 is a real movie category, yet the result is "__all": the category remembered for live
        // is not used for movies.
        QTest::newRow("movie section without an item") << 1 << "" << "10" << false << "__all";
        QTest::newRow("item of another section") << 1 << "live:cnn" << "" << false << "__all";
        QTest::newRow("last live category") << 0 << "" << "3" << false << "3";
        // Category 2 still exists but is guarded, so it is passed over; the next row shows the
        // same value accepted after an unlock.
        QTest::newRow("last live category guarded") << 0 << "" << "2" << false << "__all";
        QTest::newRow("last live category unlocked") << 0 << "" << "2" << true << "2";
        QTest::newRow("last live category gone") << 0 << "" << "77" << false << "__all";
        QTest::newRow("no last live category") << 0 << "" << "" << false << "__all";
    }
    void firstCategory() {
        QFETCH(int, section);
        QFETCH(QString, currentKey);
        QFETCH(QString, lastLive);
        QFETCH(bool, unlocked);
        QFETCH(QString, expected);
        Fixture f;
        if (unlocked)
            f.unlock();
        // An empty column means that nothing was ever stored, not that an empty id was stored.
        if (!lastLive.isEmpty())
            f.user.setLastCategory("live", lastLive);
        // An empty key matches no item, so those rows pass a null pointer. `current` keeps a found
        // item alive during the call, which gets only the raw pointer.
        const ItemPtr current = f.catalog->item(currentKey);
        QCOMPARE(sideDefaultCategory(*f.catalog, Section(section), current.get(), &f.user, &f.lock), expected);
    }

    void itemsOfCategoriesAndSearches_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all hides guarded") << 0 << "__all" << "" << false << QStringList{"Haber Türk", "Spor Şov", "CNN"};
        QTest::newRow("all unlocked") << 0 << "__all" << "" << true << QStringList{"Haber Türk", "Hot A", "Spor Şov", "Hot B", "CNN"};
        QTest::newRow("category") << 0 << "1" << "" << false << QStringList{"Haber Türk", "Spor Şov", "CNN"};
        // Opening the adult category itself lists its items even while locked, whereas "__all" and
        // searches leave them out.
        QTest::newRow("inside the adult category") << 0 << "2" << "" << false << QStringList{"Hot A", "Hot B"};
        // CNN is not in category 3, so finding it shows that a query searches the whole section.
        // The spaces around the query and the letter case do not count.
        QTest::newRow("search ignores the category") << 0 << "3" << "  cnn " << false << QStringList{"CNN"};
        QTest::newRow("search folds letters") << 0 << "__all" << "spor sov" << false << QStringList{"Spor Şov"};
        QTest::newRow("search in adult category hides") << 0 << "2" << "hot" << false << QStringList{};
        QTest::newRow("search unlocked finds") << 0 << "1" << "hot" << true << QStringList{"Hot A", "Hot B"};
        // "Night" is hidden by its adult category, while "Çılgın" is listed although its category
        // 99 is unknown.
        QTest::newRow("movies all") << 1 << "__all" << "" << false << QStringList{"Heat", "Çılgın"};
        QTest::newRow("movie search plain letters") << 1 << "__all" << "cilgin" << false << QStringList{"Çılgın"};
        QTest::newRow("unknown category") << 1 << "55" << "" << false << QStringList{};
    }
    void itemsOfCategoriesAndSearches() {
        QFETCH(int, section);
        QFETCH(QString, category);
        QFETCH(QString, query);
        QFETCH(bool, unlocked);
        QFETCH(QStringList, expected);
        Fixture f;
        if (unlocked)
            f.unlock();
        QCOMPARE(names(sideItems(*f.catalog, Section(section), category, &f.user, &f.lock, query)), expected);
    }

    void favouritesKeepTheOrder() {
        Fixture f;
        f.user.toggleFavorite(f.channels[4]->key);
        f.user.toggleFavorite(f.channels[0]->key);
        f.user.toggleFavorite(f.channels[3]->key);  // guarded: hidden
        // CNN was marked first but is listed after "Haber Türk", as in the catalogue, so the list
        // does not follow the order of marking.
        QCOMPARE(names(sideItems(*f.catalog, Section::live, "__fav", &f.user, &f.lock)), QStringList({"Haber Türk", "CNN"}));
        QCOMPARE(names(sideItems(*f.catalog, Section::live, "__fav", nullptr, &f.lock)), QStringList());
        // All three keys are counted, including the guarded channel: hiding it is left to
        // sideItems.
        QCOMPARE(sideFavKeys(Section::live, &f.user).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSideList)
#include "tst_side_list.moc"
