/*
 * Tests what AdultLock guards behind the PIN and what it hides when adult content is off, for
 * channels, titles, saved copies and recordings. Each test builds a Fixture, which joins an
 * in-memory PIN store, settings and a small catalog to a real lock, then chooses the state through
 * the constructor flags and unlock(). The lock reaches the catalog, the active profile and the
 * support folder through callbacks into the fixture, so a test can change these midway. Two tests
 * also replace the static loader AdultLock::adultKeysIn and put it back at their end.
 */
#include "core/pbkdf2.h"
#include "core/text_helpers.h"
#include "core/worker.h"
#include "features/adult_guards.h"
#include "features/adult_lock.h"
#include "support/test_support.h"
#include "support/adult_lock_fakes.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

// Settings held in plain bools. The setters for the PIN values do nothing, so `set` keeps what
// Fixture chose whatever the lock writes back.
class Settings : public AdultLockSettings {
public:
    bool show = true;
    bool loaded() const override { return true; }
    bool showAdult() const override { return show; }
    void setShowAdult(bool on) override { show = on; }
    bool pinAtLaunch() const override { return false; }
    void setPinAtLaunch(bool) override {}
    bool set = true;  // "adultPinSet"
    bool pinSet() const override { return set; }
    void setPinSet(bool) override {}
};

// Apart from the fixed 0, a category gets only an id and a name, so nothing here marks one as
// adult: the lock's verdict has to follow from those two.
Category category(const QString &id, const QString &name) {
    return Category{id, name, normalizeForSearch(name), 0};
}

// The key is "live:" plus the normalized name, so "News 1" becomes "live:news 1", which
// recordings() spells out. Two channels whose names normalize alike would share a key.
std::shared_ptr<Channel> channel(const QString &name, const QString &cat) {
    auto c = std::make_shared<Channel>();
    c->name = name;
    c->searchName = normalizeForSearch(name);
    c->groupKey = c->searchName;
    c->key = "live:" + c->groupKey;
    c->catIds = {cat};
    c->variants.push_back(LiveVariant{});
    return c;
}

// Builds a movie or series whose key is the prefix and the id joined: "movie:" and 2 give
// "movie:2", the form the copy tests pass to the lock.
template <typename T>
std::shared_ptr<T> title(const QString &prefix, qint64 id, const QString &name, const QString &cat) {
    auto t = std::make_shared<T>();
    t->key = prefix + QString::number(id);
    t->name = t->title = name;
    t->searchName = normalizeForSearch(name);
    t->catIds = {cat};
    return t;
}

// News 1, Hot A (adult), News 2, Hot B (adult), News 3; an adult and an ordinary movie and series.
struct FixtureCatalog {
    std::vector<ChannelPtr> channels;
    MoviePtr movie, adultMovie;
    SeriesPtr series, adultSeries;
    CatalogPtr catalog;

    FixtureCatalog() {
        Catalog::Parts p;
        p.liveCategories = {category("1", "News"), category("2", "XXX Night")};
        p.movieCategories = {category("10", "Action"), category("11", "Erotik")};
        p.seriesCategories = {category("20", "Drama"), category("21", "Yetişkin +18")};
        for (const auto &[name, cat] : std::vector<std::pair<QString, QString>>{
                 {"News 1", "1"}, {"Hot: A", "2"}, {"News 2", "1"}, {"Hot B", "2"}, {"News 3", "1"}})
            channels.push_back(channel(name, cat));
        // Copied, not moved, because the tests go on indexing the fixture's own `channels` after
        // the catalog has taken its parts.
        p.channels = channels;
        movie = title<Movie>("movie:", 1, "Heat", "10");
        adultMovie = title<Movie>("movie:", 2, "Night", "11");
        series = title<Series>("series:", 3, "Lost", "20");
        adultSeries = title<Series>("series:", 4, "Late", "21");
        p.movies = {movie, adultMovie};
        p.series = {series, adultSeries};
        // The key index is filled by hand, so an item added to the lists above needs an entry here
        // too before a test can look it up by key.
        for (const ChannelPtr &c : channels)
            p.byKey.insert(c->key, c);
        for (const ItemPtr &i : std::vector<ItemPtr>{movie, adultMovie, series, adultSeries})
            p.byKey.insert(i->key, i);
        // This key and the channel name below belong to no item in the lists. They stand for adult
        // entries that have left the catalog but must still be recognized.
        p.hiddenKeys = {"movie:99"};
        p.hiddenChannelNames = {normalizeForSearch("Gone Adult")};
        catalog = std::make_shared<const Catalog>(std::move(p));
    }
};

// A lock over a fixture catalog, with a PIN set; `unlock` enters it.
struct Fixture {
    test::MemoryPinStore store;
    Settings settings;
    FixtureCatalog fc;
    // The lock is given the addresses of `store` and `settings`, so both must be declared before
    // it: they are then built first and destroyed last.
    AdultLock lock{&store, &settings};
    QString active = "A";
    QString support;

    explicit Fixture(bool showAdult = true, bool withPin = true) {
        settings.show = showAdult;
        settings.set = withPin;
        if (withPin) {
            const QString salt = "00112233445566778899aabbccddeeff";
            // The hash is made with the same salt and round count that the JSON records. Change
            // one without the other and unlock() no longer matches.
            store.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                    .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        }
        // Loading waits until the settings and the stored PIN are in place, so the lock starts
        // from the state the flags describe.
        QVERIFY(test::await(lock.load()));
        // The callbacks capture `this` and read the fields at each call. Tests can therefore
        // change `active` or `support` between two questions, but a Fixture must not be copied or
        // moved.
        lock.catalogSource = [this] { return fc.catalog; };
        lock.activeProfileId = [this] { return std::optional<QString>(active); };
        lock.supportFolder = [this] { return support.isEmpty() ? std::nullopt : std::optional<QString>(support); };
    }
    // Compares the result with PinCheck::ok, so a PIN that is not accepted fails the test here and
    // not in some later guard check.
    void unlock() { QCOMPARE(test::await(lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok)); }
    ChannelPtr ch(int i) const { return fc.channels[size_t(i)]; }
};

QStringList names(const std::vector<ChannelPtr> &list) {
    QStringList out;
    for (const ChannelPtr &c : list)
        out << c->name;
    return out;
}

}  // namespace

class TestAdultGuards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guardsItemsAndCategoriesWhileGuarding() {
        // The default fixture shows adult content, has a PIN and is not unlocked, which together
        // make the lock guard.
        Fixture f;
        QVERIFY(f.lock.guarding());
        QVERIFY(f.lock.guards(*f.ch(1)));
        QVERIFY(!f.lock.shows(*f.fc.adultMovie));
        QVERIFY(f.lock.guards(*f.fc.adultSeries));
        QVERIFY(f.lock.shows(*f.ch(0)));
        QVERIFY(f.lock.shows(*f.fc.movie));
        QVERIFY(f.lock.guardsCategory(Section::live, "2"));
        QVERIFY(f.lock.guardsCategory(Section::movies, "11"));
        QVERIFY(!f.lock.guardsCategory(Section::movies, "2"));  // another section's adult id
        QVERIFY(!f.lock.guardsCategory(Section::live, "1"));
    }

    // Not guarding: unlocked, no PIN, or adult content off. Nothing is guarded, lists come back whole.
    void nothingIsGuardedWhileNotGuarding_data() {
        QTest::addColumn<bool>("showAdult");
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<bool>("unlock");
        // Each row changes just one of the three conditions for guarding, so each is shown to be
        // enough on its own to lift it.
        QTest::newRow("unlocked") << true << true << true;
        QTest::newRow("no PIN") << true << false << false;
        QTest::newRow("adult content off") << false << true << false;
    }
    void nothingIsGuardedWhileNotGuarding() {
        QFETCH(bool, showAdult);
        QFETCH(bool, withPin);
        QFETCH(bool, unlock);
        Fixture f(showAdult, withPin);
        if (unlock)
            f.unlock();
        QVERIFY(!f.lock.guarding());
        QVERIFY(!f.lock.guards(*f.ch(1)));
        QVERIFY(!f.lock.guardsCategory(Section::live, "2"));
        QVERIFY(!f.lock.guardsCopy("A", "movie:2", true));
        QVERIFY(!f.lock.guardsRecording("Hot B", true, std::nullopt));
        QVERIFY(!f.lock.guardsRecordingFile("/rec/Vexo Player Kayıtlar/Hot B", "x.ts"));
        QCOMPARE(f.lock.visible(f.fc.channels), f.fc.channels);
        const std::vector<ItemPtr> items{f.fc.movie, f.fc.adultMovie};
        QCOMPARE(f.lock.unguarded(items), items);
    }

    void visibleDropsAdultItemsAndKeepsOtherElements() {
        Fixture f;
        QCOMPARE(names(f.lock.visible(f.fc.channels)), (QStringList{"News 1", "News 2", "News 3"}));
        // One list mixes series, movies and a channel. The adult ones of all three kinds go, and
        // the rest keep their order.
        const std::vector<ItemPtr> mixed{f.fc.adultSeries, f.fc.movie, f.fc.adultMovie, f.fc.series, f.ch(3)};
        QCOMPARE(f.lock.unguarded(mixed), (std::vector<ItemPtr>{f.fc.movie, f.fc.series}));
        const std::vector<QString> others{"a", "b"};  // not catalog items: kept
        QCOMPARE(f.lock.visible(others), others);
    }

    // With adult content on, all five channels are listed even while locked. With it off the adult
    // ones vanish, except the one now playing, which keeps its place: Hot B stays between News 2
    // and News 3.
    void shownChannelsKeepTheCurrentAdultChannel() {
        Fixture on(true);
        QCOMPARE(names(on.lock.shownChannels(on.fc.channels, on.ch(0))).size(), 5);
        Fixture off(false);
        QCOMPARE(names(off.lock.shownChannels(off.fc.channels, off.ch(3))),
                 (QStringList{"News 1", "News 2", "Hot B", "News 3"}));
        QCOMPARE(names(off.lock.shownChannels(off.fc.channels, off.ch(0))),
                 (QStringList{"News 1", "News 2", "News 3"}));
    }

    // From News 2 (index 2) on the list News 1, Hot A, News 2, Hot B, News 3.
    void zapTarget_data() {
        QTest::addColumn<bool>("showAdult");
        QTest::addColumn<bool>("unlock");
        QTest::addColumn<bool>("skipGuarded");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shown, up") << true << false << false << 1 << "Hot B";
        QTest::newRow("shown, down") << true << false << false << -1 << "Hot: A";
        // Index 3 is Hot B, which is guarded, so the search goes on in the same direction to index
        // 4, News 3.
        QTest::newRow("shown, skip guarded, up") << true << false << true << 1 << "News 3";
        QTest::newRow("shown, skip guarded, down") << true << false << true << -1 << "News 1";
        // Once unlocked nothing is guarded, so skipping has no effect and the neighbour Hot B is
        // taken.
        QTest::newRow("shown, unlocked, skip guarded") << true << true << true << 1 << "Hot B";
        QTest::newRow("hidden, up") << false << false << false << 1 << "News 3";
        QTest::newRow("hidden, down") << false << false << false << -1 << "News 1";
        // Steps count over the full list, hidden channels included: 2 + 2 = 4 is News 3. Counting
        // only the visible channels would wrap round to News 1.
        QTest::newRow("hidden, two up") << false << false << false << 2 << "News 3";
        // 2 + 3 = 5 wraps in a list of five to index 0, News 1.
        QTest::newRow("hidden, three up wraps") << false << false << false << 3 << "News 1";
        // 2 - 3 = -1 has to wrap to index 4, News 3; a bare C++ remainder would stay negative.
        QTest::newRow("hidden, three down wraps") << false << false << false << -3 << "News 3";
    }
    void zapTarget() {
        QFETCH(bool, showAdult);
        QFETCH(bool, unlock);
        QFETCH(bool, skipGuarded);
        QFETCH(int, step);
        QFETCH(QString, expected);
        Fixture f(showAdult);
        if (unlock)
            f.unlock();
        QCOMPARE(f.lock.zapTarget(f.fc.channels, f.ch(2), step, skipGuarded)->name, expected);
    }

    void zapTargetEdges() {
        Fixture f(false);
        QCOMPARE(f.lock.zapTarget({}, f.ch(0), 1), f.ch(0));  // empty list
        // Both others are hidden, so the search passes them, wraps round and ends on the channel
        // it started from, in either direction.
        const std::vector<ChannelPtr> oneAndAdult{f.ch(0), f.ch(1), f.ch(3)};
        QCOMPARE(f.lock.zapTarget(oneAndAdult, f.ch(0), 1), f.ch(0));  // every other one skipped
        QCOMPARE(f.lock.zapTarget(oneAndAdult, f.ch(0), -1), f.ch(0));
        const std::vector<ChannelPtr> withoutCurrent{f.ch(0), f.ch(2), f.ch(4)};
        QCOMPARE(f.lock.zapTarget(withoutCurrent, f.ch(3), 1), f.ch(0));  // not listed: +1 is the first
        // -1 - 1 = -2 wraps in a list of three to index 1, News 2, and not to the last entry.
        QCOMPARE(f.lock.zapTarget(withoutCurrent, f.ch(3), -1), f.ch(2));  // counted from index -1
    }

    // The third argument is the adult flag saved with the copy, if there is one. For the active
    // profile a yes from the flag, the catalog or the remembered keys is enough, and a saved "no"
    // does not overrule the others.
    void copiesOfTheActiveProfile() {
        Fixture f;
        QVERIFY(f.lock.guardsCopy("A", "movie:2", std::nullopt));  // by the catalog
        QVERIFY(f.lock.guardsCopy("A", "movie:2", false));          // the catalog wins over a stale flag
        QVERIFY(f.lock.guardsCopy("A", "movie:99", std::nullopt));  // removed from the catalog, remembered
        QVERIFY(f.lock.guardsCopy("A", "movie:1", true));           // a flagged copy is adult
        QVERIFY(!f.lock.guardsCopy("A", "movie:1", std::nullopt));
        QVERIFY(!f.lock.listsCopy("A", "movie:2", std::nullopt));  // locked: only copies that are not adult
        QVERIFY(f.lock.listsCopy("A", "movie:1", std::nullopt));
        f.unlock();
        QVERIFY(f.lock.listsCopy("A", "movie:2", std::nullopt));
        Fixture off(false);
        // Listing is not simply the opposite of guarding: with adult content off nothing is
        // guarded, yet adult copies must still be left out of lists.
        QVERIFY(!off.lock.listsCopy("A", "movie:2", std::nullopt));
        QVERIFY(off.lock.listsCopy("A", "movie:1", std::nullopt));
    }

    // For a profile that is not active, the adult keys are read from its folder in the background.
    // The test holds that read open to see the answers before the keys arrive, then completes it
    // and asks again.
    void copiesOfAnotherProfileWaitForItsKeys() {
        Fixture f;
        QTemporaryDir support;
        f.support = support.path();
        // A list file has to exist before the first question, because a profile without one gets
        // an empty set and the loader is not called, as profile C shows below.
        QVERIFY(QDir().mkpath(support.filePath("catalog/B")));
        QFile list(support.filePath("catalog/B/get_vod_streams.json"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("[]");
        list.close();

        QStringList readFolders;
        // Stays unfinished until the test adds a result, which keeps the lock in its waiting state
        // for as long as needed.
        std::shared_ptr<QPromise<QSet<QString>>> pending = std::make_shared<QPromise<QSet<QString>>>();
        pending->start();
        // The loader is a static member shared by all locks, and its replacement refers to locals
        // of this test, so the old one must be put back before they go.
        const auto previous = AdultLock::adultKeysIn;
        AdultLock::adultKeysIn = [&](QString folder) -> QCoro::Task<QSet<QString>> {
            readFolders << folder;
            return awaitFuture(pending->future());
        };
        // Attached before the first question, so that a signal sent too early would be counted as
        // well.
        QSignalSpy changed(&f.lock, &AdultLock::changed);

        QVERIFY(f.lock.guardsCopy("B", "movie:7", std::nullopt));   // being read: adult
        // While the keys are being read a saved flag decides, either way. Only a copy without a
        // flag is treated as adult for the time being.
        QVERIFY(!f.lock.guardsCopy("B", "movie:8", false));         // flagged not adult
        QVERIFY(f.lock.guardsCopy("B", "movie:8", true));           // flagged adult
        QVERIFY(f.lock.guardsCopy("B", "movie:8", std::nullopt));
        // Four questions have been asked by now, and the folder was handed to the loader once:
        // later questions join the read already under way.
        QCOMPARE(readFolders, QStringList{support.filePath("catalog/B")});  // read once

        pending->addResult(QSet<QString>{"movie:7"});
        pending->finish();
        // The result reaches the lock through the event loop, so the test waits for the signal
        // that tells listeners to ask again.
        QVERIFY(test::waitFor([&] { return changed.count() == 1; }));
        QVERIFY(f.lock.guardsCopy("B", "movie:7", std::nullopt));
        // The same question was answered with yes during the read. The set that arrived lacks
        // movie:8, so the copy is released.
        QVERIFY(!f.lock.guardsCopy("B", "movie:8", std::nullopt));
        QCOMPARE(readFolders.size(), 1);  // cached

        // A profile without list files, an id that is no profile id, no support folder: empty sets.
        QVERIFY(!f.lock.guardsCopy("C", "movie:7", std::nullopt));
        QVERIFY(!f.lock.guardsCopy("../B", "movie:7", std::nullopt));
        f.support.clear();
        // Profile D has not been asked about before, so no set kept from an earlier question can
        // answer for it.
        QVERIFY(!f.lock.guardsCopy("D", "movie:7", std::nullopt));
        QCOMPARE(readFolders.size(), 1);
        AdultLock::adultKeysIn = previous;
    }

    // Covers a switch of profile during a read: the lock must then go by the active catalog and
    // ignore the late result.
    void keysThatArriveAfterTheProfileBecameActiveAreDropped() {
        Fixture f;
        QTemporaryDir support;
        f.support = support.path();
        QVERIFY(QDir().mkpath(support.filePath("catalog/B")));
        QFile list(support.filePath("catalog/B/get_series.json"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // The file can stay empty, since it only has to exist: the keys come from the promise.
        list.close();
        auto pending = std::make_shared<QPromise<QSet<QString>>>();
        pending->start();
        const auto previous = AdultLock::adultKeysIn;
        AdultLock::adultKeysIn = [&](QString) -> QCoro::Task<QSet<QString>> {
            return awaitFuture(pending->future());
        };
        // Starts the read. With no flag and no keys yet, the copy counts as adult.
        QVERIFY(f.lock.guardsCopy("B", "movie:1", std::nullopt));
        f.active = "B";
        // movie:1 is ordinary in the catalog but adult in the pending set, so the answer tells
        // which of the two was used.
        QVERIFY(!f.lock.guardsCopy("B", "movie:1", std::nullopt));  // judged by the active catalog
        QSignalSpy changed(&f.lock, &AdultLock::changed);
        pending->addResult(QSet<QString>{"movie:1"});
        pending->finish();
        // No signal is expected, so there is nothing to wait for. Pending events are run first, or
        // the zero below would prove nothing.
        test::settle();
        QCOMPARE(changed.count(), 0);
        AdultLock::adultKeysIn = previous;
    }

    // The arguments are the channel name, the recording's own adult flag and the channel key, if
    // known. The flag alone is enough, a known key comes before the name, and the name is used
    // when there is no key.
    void recordings() {
        Fixture f;
        QVERIFY(f.lock.guardsRecording("Some name", true, std::nullopt));
        QVERIFY(f.lock.guardsRecording("HOT B", false, std::nullopt));       // by channel name, any case
        QVERIFY(f.lock.guardsRecording("Gone Adult", false, std::nullopt));  // removed channel's name
        QVERIFY(!f.lock.guardsRecording("Hot B", false, QString("live:news 1")));  // the key decides
        // The name is that of an ordinary channel but the key is Hot: A's, so the recording is
        // guarded.
        QVERIFY(f.lock.guardsRecording("News 1", false, f.ch(1)->key));
        QVERIFY(!f.lock.guardsRecording("News 1", false, std::nullopt));
        QVERIFY(!f.lock.listsRecording("Hot B", false, std::nullopt));
        f.unlock();
        QVERIFY(f.lock.listsRecording("Hot B", false, std::nullopt));
        Fixture off(false);
        QVERIFY(!off.lock.listsRecording("Hot B", false, std::nullopt));
        QVERIFY(off.lock.listsRecording("News 1", false, std::nullopt));
    }

    void recordingNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("channel");  // empty: not a recording's name
        QTest::newRow("minutes") << "Hot B 2026-01-31 20.15" << "Hot B";
        QTest::newRow("seconds and .ts") << "Hot B 2026-01-31 20.15.07.ts" << "Hot B";
        // The time-shift note, the counter and the extension all follow the stamp and must be
        // removed with it.
        QTest::newRow("time shift and counter") << "Hot B 2026-01-31 20.15 (-30s) (2).ts" << "Hot B";
        QTest::newRow("other extension") << "Hot B 2026-01-31 20.15.mkv" << "";
        QTest::newRow("colon time") << "Hot B 2026-01-31 20:15" << "";
        // In a regular expression `$` also matches before a final newline, so a pattern ending in
        // it would accept this name.
        QTest::newRow("trailing newline") << "Hot B 2026-01-31 20.15\n" << "";
        QTest::newRow("no channel") << " 2026-01-31 20.15" << "";
        QTest::newRow("one-letter channel") << "X 2026-01-31 20.15" << "X";
        // Only the last stamp ends the channel name; an earlier one belongs to it. Cutting at the
        // first would leave just "A".
        QTest::newRow("a stamp inside the channel") << "A 2025-12-31 23.59 B 2026-01-31 20.15.ts" << "A 2025-12-31 23.59 B";
        // The year is in Arabic-Indic digits. Only ASCII digits may count as a stamp.
        QTest::newRow("digits of another script") << QString::fromUtf8("Hot B ٢٠٢٦-01-31 20.15") << "";
        QTest::newRow("a date without a time") << "Hot B 2026-01-31.ts" << "";
        QTest::newRow("a plain film") << "Episode 00001 of a long series.mkv" << "";
        QTest::newRow("the stamp cut short") << "Hot B 2026-01-31 20." << "";
    }
    void recordingNames() {
        QFETCH(QString, name);
        QFETCH(QString, channel);
        // No result and an empty string compare as equal here, which is why an empty column can
        // mean "not a recording".
        QCOMPARE(recordingChannelOf(name).value_or(QString()), channel);
    }

    // Inside a recordings folder the folder below it names the channel and decides. The stamped
    // file name is used only when there is no such folder, and then only for files.
    void recordedFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("adult");
        QTest::newRow("adult channel's folder") << "/mnt/usb/Vexo Player Kayıtlar/Hot B" << "x.ts" << false << true;
        QTest::newRow("folder entry itself") << "/mnt/usb/Vexo Player Kayıtlar/Hot B" << "Hot B" << true << true;
        // The channel is "Hot: A". With the colon turned into a space the folder has two spaces in
        // a row, and it must still match.
        QTest::newRow("colon written as space")
            << "/mnt/usb/Vexo Player Kayıtlar/Hot  A/" << "a.ts" << false << true;
        // The file name points to an adult channel, but the folder's channel is ordinary and comes
        // first.
        QTest::newRow("ordinary folder") << "/mnt/usb/Vexo Player Kayıtlar/News 1" << "Hot B 2026-01-31 20.15.ts"
                                         << false << false;
        QTest::newRow("last recordings folder wins")
            << "/Vexo Player Kayıtlar/Hot B/Vexo Player Kayıtlar/News 1" << "a.ts" << false << false;
        // Share addresses arrive encoded: %20 is a space and %C4%B1 is the letter ı, so neither
        // folder name matches until decoded.
        QTest::newRow("percent-encoded")
            << "smb://nas/share/Vexo%20Player%20Kay%C4%B1tlar/Hot%20B" << "a.ts" << false << true;
        // "100%" ends in an incomplete escape, so the path is taken as it stands. Hot B is still
        // the folder right below the recordings folder, and the deeper one does not matter.
        QTest::newRow("broken escape tested undecoded")
            << "/Vexo Player Kayıtlar/Hot B/100%" << "a.ts" << false << true;
        QTest::newRow("nothing after the recordings folder, by name")
            << "/mnt/Vexo Player Kayıtlar/" << "Hot B 2026-01-31 20.15.ts" << false << true;
        QTest::newRow("file name outside") << "/movies" << "Hot B 2026-01-31 20.15.ts" << false << true;
        // Without a date and time the name is no recording's, even though it equals an adult
        // channel's.
        QTest::newRow("name not a recording's") << "/movies" << "Hot B.ts" << false << false;
        QTest::newRow("folder outside") << "/movies/Hot B" << "Hot B 2026-01-31 20.15" << true << false;
        // Night Cam is not in the catalog; the verdict comes from the addAdultFolder call in
        // recordedFiles().
        QTest::newRow("folder added by the recorder")
            << "/mnt/Vexo Player Kayıtlar/Night Cam" << "a.ts" << false << true;
    }
    void recordedFiles() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(bool, adult);
        // Each row runs under both settings. With adult content shown a match is guarded and not
        // hidden; with it off the same match is hidden and not guarded.
        Fixture f;
        f.lock.addAdultFolder("Night Cam");
        QCOMPARE(f.lock.guardsRecordingFile(path, name, isDir), adult);
        QVERIFY(!f.lock.hidesRecordingFile(path, name, isDir));  // shown: guarded, not hidden
        Fixture off(false);
        off.lock.addAdultFolder("Night Cam");
        QCOMPARE(off.lock.hidesRecordingFile(path, name, isDir), adult);
        QVERIFY(!off.lock.guardsRecordingFile(path, name, isDir));
    }

    void withoutACatalogNothingIsAdult() {
        Fixture f;
        // Everything else is as in the guarding tests: adult content on, a PIN set, no unlock. The
        // "movie:2" copy that is guarded there passes here because there is no catalog to judge it
        // by.
        f.lock.catalogSource = [] { return CatalogPtr(); };
        QVERIFY(!f.lock.guards(*f.ch(1)));
        QCOMPARE(f.lock.visible(f.fc.channels), f.fc.channels);
        QCOMPARE(f.lock.zapTarget(f.fc.channels, f.ch(0), 1), f.ch(1));
        QVERIFY(!f.lock.guardsCopy("A", "movie:2", std::nullopt));
    }
};

// Runs under a QCoreApplication, so no display is needed, while the tests that await coroutines
// and promises still have an event loop.
QTEST_GUILESS_MAIN(TestAdultGuards)
#include "tst_adult_guards.moc"
