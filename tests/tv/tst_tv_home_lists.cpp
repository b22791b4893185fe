// The lists of the TV home over a real app state, the real adult lock and the manual clock: the
// category column with the adult PIN and its fallbacks, channel numbers and typed numbers, the
// jump offset, channel rows (variants, hearts), the refocus after item options, the watch filter
// per section (off the UI thread for big sections), Recently Watched and the Favorites view.
#include "tv/tv_home_fixture.h"

#include "core/clock.h"
#include "state/focus/tv_focus_engine.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// Parameter and function share a name; inside the body the int wins, which is why the value is
// read through data() directly. An out-of-range row gives an invalid index rather than a
// neighbouring row.
QVariant role(const TvHomeItems &m, int row, int role) { return m.data(m.index(row), role); }

// Keys in row order, so comparing two of these lists checks content and order at once.
QStringList modelKeys(const TvHomeItems &m) { return keysOf(m.items()); }

// The Favorites lines as text ("h:c", "c:<key>@<row>", "h:p", "p:<key>,<key>@<first row>"), and
// the same built afresh from the two favourites models.
QStringList linesOf(const TvHomeFavoriteLines &m) {
    // The text is built only from what a view can read through index() and data(), so an in-place
    // change that updates the inner lists but not the roles shows up as a difference.
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) {
        const QModelIndex at = m.index(i);
        const QString kind = at.data(TvHomeFavoriteLines::LineKindRole).toString();
        const QString row = QStringLiteral("@") + QString::number(at.data(TvHomeFavoriteLines::ItemRowRole).toInt());
        if (kind == "channel") {
            out << "c:" + at.data(TvHomeItems::KeyRole).toString() + row;
        } else if (kind == "posters") {
            QStringList keys;
            for (const QVariant &p : at.data(TvHomeFavoriteLines::PostersRole).toList())
                keys << p.toMap().value("itemKey").toString();
            // A mismatch adds an extra entry instead of failing here. The comparison with the
            // expected list then fails, and the printed list shows which poster line was wrong.
            if (at.data(TvHomeFavoriteLines::SpanRole).toInt() != keys.size())
                out << "span differs";
            out << "p:" + keys.join(',') + row;
        } else {
            // Any kind other than "channel", "posters" and "channelsHeading" ends up as "h:p", so
            // a new kind of line would need its own branch here to be told apart.
            out << (kind == "channelsHeading" ? "h:c" : "h:p");
        }
    }
    return out;
}

// The reference for linesOf: it derives the lines from the current content alone, with no memory
// of earlier changes. It must produce exactly the same text format, or every comparison between
// the two fails.
QStringList freshLinesOf(const TvHomeItems &channels, const TvHomeItems &posters) {
    QStringList out;
    const QStringList c = modelKeys(channels), p = modelKeys(posters);
    // A heading exists only when its list has entries; two empty lists give no lines at all.
    if (!c.isEmpty())
        out << "h:c";
    for (int i = 0; i < c.size(); ++i)
        out << "c:" + c[i] + "@" + QString::number(i);
    if (!p.isEmpty())
        out << "h:p";
    // Posters are grouped in sixes and labelled with the index of their first one. Eight posters
    // give "@0" with six keys and "@6" with the remaining two, as mid() stops at the end of the
    // list.
    for (int i = 0; i < p.size(); i += 6)
        out << "p:" + p.mid(i, 6).join(',') + "@" + QString::number(i);
    return out;
}

}  // namespace

// Each test function, and each data row of a data-driven one, runs between init() and cleanup()
// and so gets its own fixture. The platform tag, the PIN hasher and the session watch filters live
// outside the fixture and have to be set by hand.
class TestTvHomeLists : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeFixture> m_fx;

    AppState *state() const { return m_fx->state(); }
    UserStore *user() const { return m_fx->user(); }

private Q_SLOTS:
    void init() {
        // The PIN hash is computed inside the coroutine itself. The lambda captures nothing and
        // takes its strings by value, so the coroutine frame owns all it needs even if the
        // caller's arguments are gone.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        // The tag is set before the fixture is built, so whatever reads it during construction
        // already sees the TV platform.
        setPlatformTag(QStringLiteral("android-tv"));
        WatchFilter::session().clear();
        m_fx = std::make_unique<HomeFixture>();
    }
    void cleanup() {
        // The fixture is destroyed first, while the TV tag is still in place; only then are the
        // process-wide values put back for the next test.
        m_fx.reset();
        setPlatformTag(QStringLiteral("desktop"));
        WatchFilter::session().clear();
    }

    // The gate stands in for the PIN dialog. While answer is false it refuses without suspending;
    // once true it opens the real lock with the PIN and then accepts category 9 only.
    void anAdultCategoryAsksThePinAndFallsBackWhenGuardedAgain() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        bool answer = false;
        int asked = 0;
        m->categoryGate = [&](Section, QString id) -> QCoro::Task<bool> {
            ++asked;
            if (answer)
                co_await m_fx->lock->lock.check("1234", true);
            co_return answer && id == "9";
        };
        m->selectCategory("1");
        // An ordinary category must not reach the gate at all, so the counter is still zero after
        // selecting News.
        QCOMPARE(asked, 0);
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::optional<QString>("1"));
        // A refusal keeps the selection as it was.
        m->selectCategory("9");
        // The refusing path has nothing to wait for, so the result can be checked straight after
        // the call.
        QCOMPARE(asked, 1);
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::optional<QString>("1"));
        answer = true;
        m->selectCategory("9");
        // Accepting awaits the lock's PIN check, so the selection may change only after the event
        // loop has run; hence the wait here and not after the refusal.
        QVERIFY(waitFor([&] { return m->categoryOf(TvHomeModel::Live) == std::optional<QString>("9"); }));
        QCOMPARE(keysOf(m->items()), QStringList{"live:x1"});
        QVERIFY(!m->showRecent());  // only on All
        // The lock closes again after a long absence: the selection falls back to All.
        m_fx->lock->lock.appHidden();
        // The absence is the manual time between appHidden() and appShown(). One second past the
        // limit keeps the test clear of the exact boundary.
        clock.clock.advance(AdultLock::kRelockAfterMs + 1000);
        m_fx->lock->lock.appShown();
        QVERIFY(m_fx->lock->lock.guarding());
        // No selection call is made after the relock: the model has to notice by itself that the
        // chosen category is guarded again. std::nullopt stands for All.
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::nullopt);
        QVERIFY(!keysOf(m->items()).contains("live:x1"));
    }

    // Two cases that look alike are kept apart: a catalog with nothing in it says nothing about
    // the categories, while a filled catalog that lacks one means that it is gone.
    void aRefreshRemovingTheCategoryShowsAllAndAnEmptyCatalogKeepsIt() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->selectCategory("2");
        m->selectTab(TvHomeModel::Movies);
        m->selectCategory("10");
        // With the empty catalog, category 2 is missing too, yet the selection survives, so a
        // later refresh can bring the user back to the same place.
        QVERIFY(m_fx->openWith(Catalog::empty()));
        QCOMPARE(m->status(), CatalogStatus::empty);
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::optional<QString>("2"));
        // This catalog has content but no Sports category, so only the Live selection is dropped.
        // The Movies selection is judged against its own section and stays.
        QVERIFY(m_fx->openWith(homeCatalog({.withSports = false})));
        QCOMPARE(m->categoryOf(TvHomeModel::Live), std::nullopt);
        QCOMPARE(m->categoryOf(TvHomeModel::Movies), std::optional<QString>("10"));
    }

    // Columns: whether streams are merged, the category to select (empty text for All), and for
    // each visible row the expected number and variant count. Both lists need one entry per row,
    // since channelNumbers() indexes them together.
    void channelNumbers_data() {
        QTest::addColumn<bool>("merged");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::addColumn<QList<int>>("variants");
        QTest::newRow("provider numbers") << false << "1" << QList<qint64>{5, 7} << QList<int>{0, 0};
        QTest::newRow("positions when none") << false << "2" << QList<qint64>{1, 2} << QList<int>{0, 0};
        // The first two channels bring their own numbers, 5 and 7. The other two have none and
        // show their position in the list on screen, here 3 and 4; under category 2 alone the same
        // two show 1 and 2.
        QTest::newRow("all, mixed") << false << "" << QList<qint64>{5, 7, 3, 4} << QList<int>{0, 0, 0, 0};
        // Merged streams: the whole list's positions, whatever the category.
        QTest::newRow("merged, all") << true << "" << QList<qint64>{1, 2, 3, 4} << QList<int>{2, 3, 0, 0};
        // Unlike the unmerged case, the category does not restart the count: its two channels are
        // third and fourth in the whole list and keep 3 and 4.
        QTest::newRow("merged, category") << true << "2" << QList<qint64>{3, 4} << QList<int>{0, 0};
    }
    void channelNumbers() {
        QFETCH(bool, merged);
        QFETCH(QString, category);
        QFETCH(QList<qint64>, numbers);
        QFETCH(QList<int>, variants);
        QVERIFY(m_fx->openWith(homeCatalog({.merged = merged})));
        auto m = m_fx->model();
        m->selectCategory(category);
        const TvHomeItems &rows = *m->channels();
        // The row count is checked first, because the loop reads numbers[i] and variants[i] for
        // each row of the model.
        QCOMPARE(rows.count(), int(numbers.size()));
        for (int i = 0; i < rows.count(); ++i) {
            QCOMPARE(rows.numberAt(i), numbers[i]);
            QCOMPARE(role(rows, i, TvHomeItems::NumberRole).toLongLong(), numbers[i]);
            QCOMPARE(role(rows, i, TvHomeItems::VariantsRole).toInt(), variants[i]);
        }
        // A typed number finds the row that shows it.
        const qint64 last = numbers.last();
        // The number typed is often not the row plus one. In "provider numbers" it is 7 and must
        // lead to row 1; in "merged, category" it is 4 and also leads to row 1.
        const QString digits = QString::number(last);
        // Qt's digit keys have consecutive codes, so adding the digit's value to Key_0 gives its
        // key.
        for (QChar c : digits)
            QVERIFY(m->pageKey(Qt::Key_0 + c.digitValue(), 0, false));
        QSignalSpy scrolled(m.get(), &TvHomeModel::scrollToRow);
        // Select commits the digits at once, so this test needs no manual clock. The spy is
        // created after typing and would not count a scroll that happened during it.
        QVERIFY(m->pageKey(Qt::Key_Select, 0, false));
        QCOMPARE(scrolled.size(), 1);
        QCOMPARE(scrolled[0][0].toInt(), int(numbers.size()) - 1);
        QCOMPARE(m->jumpKey(), rows.items().back()->key);
    }

    // All steps share one model, so the jump target carries over from one to the next. The manual
    // clock makes the commit delay exact: nothing commits until the test advances it or presses an
    // OK key.
    void typedNumbers() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        QSignalSpy focus(m.get(), &TvHomeModel::focusRequested);
        const auto type = [&](const QString &digits) {
            for (QChar c : digits)
                QVERIFY(m->pageKey(Qt::Key_0 + c.digitValue(), 0, false));
        };
        // A fifth digit starts a new number; 1200 ms after the last digit it commits.
        type("12345");
        // Four digits are the most a number holds. "1234" is dropped when the 5 arrives, and the
        // remaining "5" is the provider number of live:n1.
        QCOMPARE(m->digits(), QString("5"));
        clock.clock.advance(1199);
        // One millisecond before the limit nothing has been committed. The empty key also shows
        // that the discarded 1234 never became a jump.
        QCOMPARE(m->jumpKey(), QString());
        clock.clock.advance(1);
        QCOMPARE(m->digits(), QString());
        QCOMPARE(m->jumpKey(), QString("live:n1"));
        QCOMPARE(focus.last()[0].toString(), QString("home.jump"));
        QCOMPARE(focus.last()[1].toInt(), int(TvHomeModel::AfterFrameRoute));
        // Channel numbers start at 1; leading zeros are dropped.
        for (const QString &zero : {QString("0"), QString("00")}) {
            // Both "0" and "00" read as channel 0, which no row carries, so the notice shows the
            // value rather than the digits as typed.
            type(zero);
            clock.clock.advance(1200);
            QCOMPARE(m_fx->notices.last(), QString("No channel 0 in this list"));
        }
        // "007" is read as 7, the provider number of live:n2, although that channel stands in the
        // second row.
        type("007");
        clock.clock.advance(1200);
        QCOMPARE(m->jumpKey(), QString("live:n2"));
        // A number no row carries leaves the jump target where it was.
        type("42");
        QVERIFY(m->pageKey(Qt::Key_Return, 0, false));
        QCOMPARE(m_fx->notices.last(), QString("No channel 42 in this list"));
        QCOMPARE(m->jumpKey(), QString("live:n2"));
        // OK without digits goes to the focused control; other keys leave the digits running.
        QVERIFY(!m->pageKey(Qt::Key_Select, 0, false));
        type("5");
        // Returning false leaves the key to normal focus movement, while the pending "5" still
        // commits when its time is up.
        QVERIFY(!m->pageKey(Qt::Key_Down, 0, false));
        QCOMPARE(m->digits(), QString("5"));
        clock.clock.advance(1200);
        QCOMPARE(m->jumpKey(), QString("live:n1"));
        // From the menu on Live the jump works too.
        m->setMenuFocused(true);
        type("7");
        QVERIFY(m->pageKey(Qt::Key_Enter, 0, false));
        QCOMPARE(m->jumpKey(), QString("live:n2"));
        // On Movies digits are not taken.
        m->selectTab(TvHomeModel::Movies);
        QVERIFY(!m->pageKey(Qt::Key_3, 0, false));
        QCOMPARE(m->digits(), QString());
    }

    // The expected offset is index * extent - viewport / 2 + extent / 2, limited to 0 and content
    // height minus viewport.
    void theJumpOffsetCentresTheRow_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<qreal>("offset");
        const qreal extent = TvHomeModel::rowExtentFor(1280);  // 74
        // 1000 rows, a viewport of 600: the middle row stands in the middle, the ends clamp.
        QTest::newRow("first") << 0 << qreal(0);
        // 3 * 74 - 300 + 37 = -41, above the top of the list, so the offset becomes 0.
        QTest::newRow("fourth") << 3 << qreal(0);
        // 500 * 74 - 300 + 37 = 36737, well inside the range, so the centring formula applies
        // unchanged.
        QTest::newRow("middle") << 500 << qreal(500 * extent - 300 + extent / 2);
        // Centring would give 999 * 74 - 300 + 37 = 73663, but the content ends at 74000 and the
        // last full viewport starts at 73400.
        QTest::newRow("last") << 999 << qreal(1000 * extent - 600);
    }
    void theJumpOffsetCentresTheRow() {
        QFETCH(int, index);
        QFETCH(qreal, offset);
        const qreal extent = TvHomeModel::rowExtentFor(1280);
        QCOMPARE(extent, qreal(74));
        // At 1280 the extent is 64 + 10. At 1920 the 64 grows by half to 96 and the 10 is added as
        // it is, giving 106.
        QCOMPARE(TvHomeModel::rowExtentFor(1920), qreal(106));  // the 10 px do not scale
        QCOMPARE(TvHomeModel::jumpOffset(index, extent, 600, 1000 * extent), offset);
    }

    // The rows reference is taken once and read again after each toggle, so the change must reach
    // the existing model. The row's heart, its spoken text and the notice are checked together
    // because they have to agree.
    void theHeartFollowsTheStore() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        const TvHomeItems &rows = *m->channels();
        QCOMPARE(role(rows, 0, TvHomeItems::SpokenRole).toString(), QString("5 News One"));
        m->toggleFavorite(0, "channels");
        QVERIFY(user()->isFavorite("live:n1"));
        QVERIFY(role(rows, 0, TvHomeItems::FavoriteRole).toBool());
        QCOMPARE(role(rows, 0, TvHomeItems::SpokenRole).toString(), QString("5 News One, Favorites"));
        QCOMPARE(m_fx->notices.last(), QString("Added to Favorites: News One"));
        m->toggleFavorite(0, "channels");
        QVERIFY(!role(rows, 0, TvHomeItems::FavoriteRole).toBool());
        QCOMPARE(m_fx->notices.last(), QString("Removed from Favorites: News One"));
    }

    // Row numbers here refer to the filtered list, which shrinks with each step. refocus() returns
    // an empty text when it has put the focus on a tile, and otherwise the name of the control to
    // focus.
    void theFocusLandsWhereTheChangedTileStood() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        m->setWatchFilter(WatchFilter::unwatched);
        QCOMPARE(modelKeys(*m->posters()), (QStringList{"movie:1", "movie:2", "movie:4"}));
        // This replaces the options dialog: it marks the chosen item as watched, which removes it
        // from the unwatched list, and returns true.
        m->itemOptions = [&](ItemPtr item, ItemList) -> QCoro::Task<bool> {
            user()->markWatched(item->key, 60000);
            co_return true;
        };
        QSignalSpy refocus(m.get(), &TvHomeModel::refocusRequested);
        // The middle tile goes: the one now at its place takes the focus.
        m->options("posters", 1);
        QVERIFY(waitFor([&] { return refocus.size() == 1; }));
        QCOMPARE(refocus.last()[0].toInt(), 1);
        // Marking movie:2 leaves movie:1 and movie:4. Row 1 still exists and now holds movie:4, so
        // the place stays the same and the tile changes.
        QCOMPARE(m->refocus(1), QString());
        QCOMPARE(m->jumpKey(), QString("movie:4"));
        // The last tile goes: the new last one.
        m->options("posters", 1);
        QVERIFY(waitFor([&] { return refocus.size() == 2; }));
        // After movie:4 is gone only row 0 is left, so the requested row 1 is limited to the last
        // row, movie:1.
        QCOMPARE(m->refocus(refocus.last()[0].toInt()), QString());
        QCOMPARE(m->jumpKey(), QString("movie:1"));
        QVERIFY(role(*m->posters(), 0, TvHomeItems::JumpRole).toBool());
        // The list empties: the tab's menu entry.
        m->options("posters", 0);
        QVERIFY(waitFor([&] { return refocus.size() == 3; }));
        QCOMPARE(m->refocus(0), QString("menu.movies"));
        // Channels have no options.
        m->selectTab(TvHomeModel::Live);
        m->options("channels", 0);
        // The count is still that of the three poster steps, so the call for a channel asked for
        // no refocus.
        QCOMPARE(refocus.size(), 3);
    }

    void theWatchFilterIsPerSectionForTheRun() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        m->setWatchFilter(WatchFilter::watched);
        m->selectTab(TvHomeModel::Series);
        QCOMPARE(m->watchFilter(), WatchFilter(WatchFilter::all));
        m->selectTab(TvHomeModel::Movies);
        QCOMPARE(m->watchFilter(), WatchFilter(WatchFilter::watched));
        // Another page of the same run sees it; the next start of the app does not.
        auto other = m_fx->model();
        // A second model over the same state picks up the filter without being told, because the
        // choice is kept in WatchFilter::session() and not in the model.
        other->selectTab(TvHomeModel::Movies);
        QCOMPARE(other->watchFilter(), WatchFilter(WatchFilter::watched));
        WatchFilter::session().clear();
        // The existing model falls back to All as well, so it reads the session value on each call
        // instead of holding a copy.
        QCOMPARE(m->watchFilter(), WatchFilter(WatchFilter::all));
    }

    // The result computed off the UI thread is checked against filterPlain(), and the grid is
    // checked to reach it through row changes. The section is 500 items above the threshold, so
    // the background path is the one taken.
    void aBigSectionFiltersOffTheUiThreadToThePlainList() {
        QVERIFY(m_fx->openWith(homeCatalog({.extraMovies = TvHomeModel::kFilterOffThreadFrom + 500})));
        // These ids run from movie:100 to movie:2893 in steps of seven. With movie:2 they make the
        // 401 watched movies counted further down, so the generated section has to contain them
        // all.
        for (int i = 0; i < 400; ++i)
            user()->markWatched(QStringLiteral("movie:%1").arg(100 + i * 7), 60000);
        user()->markWatched("movie:2", 60000);
        user()->saveProgress("movie:4", 60000, 3600000);  // started, not watched
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        // A copy of the section's list, taken before any filter is set, serves as the common input
        // for each expected result.
        const ItemList section = *m->sectionList();
        // The grid changes in place: the first tiles that stay keep their rows, none is reset.
        TvHomeItems *grid = m->moviePosters();
        // The tester follows the model's signals for the whole test and reports a broken insert,
        // remove or move as a test failure.
        QAbstractItemModelTester tester(grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int resets = grid->resets();
        // A persistent index follows its row through inserts and removals and turns invalid once
        // that row is removed. A reset would invalidate them all, so they show whether tiles
        // really stayed.
        QList<QPersistentModelIndex> firstRows;
        for (int row = 0; row < 30; ++row)
            firstRows << QPersistentModelIndex(grid->index(row));
        // Unwatched comes first because the persistent indexes were taken under All and are
        // compared in that pass only. Ending on Watched sets up the count checks after the loop.
        for (WatchFilter f : {WatchFilter(WatchFilter::unwatched), WatchFilter(WatchFilter::watched),
                              WatchFilter(WatchFilter::all), WatchFilter(WatchFilter::watched)}) {
            m->setWatchFilter(f.index());
            // While the background run is going the grid may still show the previous result, so
            // nothing is compared before it ends.
            QVERIFY(waitFor([&] { return !m->filtering(); }));
            const ItemList plain = TvHomeModel::filterPlain(section, f, user());
            QCOMPARE(keysOf(m->items()), keysOf(plain));
            QCOMPARE(modelKeys(*grid), keysOf(plain));
            QCOMPARE(m->count(), int(plain.size()));
            QCOMPARE(grid->resets(), resets);
            // The grid has five tiles to a line. The flag depends on the row, so it must also be
            // refreshed for tiles that stayed but moved up after a removal.
            for (int row = 0; row < grid->count(); ++row)
                QCOMPARE(role(*grid, row, TvHomeItems::FirstRole).toBool(), row % 5 == 0);
            if (f == WatchFilter::unwatched) {
                // From All: the unwatched tiles on top stayed, the watched one went.
                for (int row = 0; row < 30; ++row) {
                    const QString key = keysOf(section)[row];
                    QCOMPARE(firstRows[row].isValid(), !user()->isWatched(key));
                    if (firstRows[row].isValid())
                        QCOMPARE(firstRows[row].data(TvHomeItems::KeyRole).toString(), key);
                }
            }
        }
        QCOMPARE(m->count(), 401);
        // A watched change gives a new run; the same key does not.
        const int runs = m->filterRuns();
        m->items();
        QCOMPARE(m->filterRuns(), runs);
        user()->markWatched("movie:1", 60000);
        // Both conditions are needed: filtering() alone could be false before the new run begins.
        // Marking movie:1 brings the count from 401 to 402.
        QVERIFY(waitFor([&] { return !m->filtering() && m->count() == 402; }));
        QCOMPARE(m->filterRuns(), runs + 1);
    }

    void recentlyWatched() {
        QVERIFY(m_fx->openWith(homeCatalog({.extraMovies = 50})));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        QVERIFY(!m->showRecent());
        // Only a series in the history: on Movies the row shows its hint until All is chosen.
        user()->addRecent(RecentEntry{"series:7", Clock::nowMs(), QString("e1"), QString("S1 · B2")});
        // The row can be visible while its list is empty: the history has an entry, but it is a
        // series and the Movies tab shows only movies until All is chosen.
        QVERIFY(m->showRecent());
        QCOMPARE(m->recent()->count(), 0);
        m->setRecentAll(true);
        QCOMPARE(modelKeys(*m->recent()), QStringList{"series:7"});
        QCOMPARE(role(*m->recent(), 0, TvHomeItems::RecentLabelRole).toString(), QString("S1 · E2"));
        // The choice is saved per section, so switching it on for movies must leave the series
        // setting alone. The Series tab lists series:7 even without it.
        QVERIFY(state()->settings().tvRecentAll("movie"));
        QVERIFY(!state()->settings().tvRecentAll("series"));
        m->selectTab(TvHomeModel::Series);
        QVERIFY(!m->recentAll());
        QCOMPARE(m->recent()->count(), 1);
        m->selectTab(TvHomeModel::Movies);
        m->setRecentAll(false);
        // Missing, guarded and adult entries are skipped; at most 40 are kept.
        user()->addRecent(RecentEntry{"movie:999999", Clock::nowMs(), std::nullopt, std::nullopt});
        // This adds movie:100 to movie:144, newest last. The list runs newest first and stops at
        // 40, so movie:144 leads.
        for (int i = 0; i < 45; ++i)
            user()->addRecent(RecentEntry{QStringLiteral("movie:%1").arg(100 + i), Clock::nowMs(), std::nullopt, std::nullopt});
        // The adult movie is now the newest entry and would stand first if the guard did not leave
        // it out.
        user()->addRecent(RecentEntry{"movie:3", Clock::nowMs(), std::nullopt, std::nullopt});
        QCOMPARE(m->recent()->count(), 40);
        QVERIFY(!modelKeys(*m->recent()).contains("movie:3"));
        QCOMPARE(modelKeys(*m->recent()).first(), QString("movie:144"));
        // Unlocked, the adult movie still stays out while "hideAdultWatched" is on.
        QVERIFY(await(m_fx->lock->lock.check("1234", true)) == PinCheck::ok);
        QCOMPARE(modelKeys(*m->recent()).first(), QString("movie:144"));
        state()->settings().setHideAdultWatched(false);
        // Leaving the tab and returning comes between the settings change and the check, so this
        // does not test whether an open tab follows the setting at once.
        m->selectTab(TvHomeModel::Series);
        m->selectTab(TvHomeModel::Movies);
        QCOMPARE(modelKeys(*m->recent()).first(), QString("movie:3"));
        // With history recording off there is no row.
        state()->settings().setRecordHistory(false);
        m->selectTab(TvHomeModel::Series);
        m->selectTab(TvHomeModel::Movies);
        QVERIFY(!m->showRecent());
        QCOMPARE(m->recent()->count(), 0);
    }

    void recentTilesShowProgressOrTheBadge() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        // Position 30 minutes of 60 gives the 0.5 expected for movie:1. movie:2 is marked watched
        // instead and shows the badge with a progress of 0, so a tile never gets both here.
        user()->saveProgress("movie:1", 30 * 60000, 60 * 60000);
        user()->markWatched("movie:2", 60 * 60000);
        user()->addRecent(RecentEntry{"movie:1", Clock::nowMs(), std::nullopt, std::nullopt});
        user()->addRecent(RecentEntry{"movie:2", Clock::nowMs(), std::nullopt, std::nullopt});
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        const TvHomeItems &row = *m->recent();
        QCOMPARE(modelKeys(row), (QStringList{"movie:2", "movie:1"}));
        QVERIFY(role(row, 0, TvHomeItems::WatchedRole).toBool());
        QCOMPARE(role(row, 0, TvHomeItems::ProgressRole).toDouble(), 0.0);
        QVERIFY(!role(row, 1, TvHomeItems::WatchedRole).toBool());
        QCOMPARE(role(row, 1, TvHomeItems::ProgressRole).toDouble(), 0.5);
        QCOMPARE(role(row, 0, TvHomeItems::SpokenRole).toString(), QString("Alien, Watched"));
    }

    void postersShowTheWatchMark() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        // The three remembered episodes supply the total and the one marked supplies the count,
        // which gives "1/3".
        user()->rememberSeriesEpisodes(7, {"e1", "e2", "e3"});
        user()->markEpisodesWatched("series:7", {{"e1", 60000}});
        user()->markWatched("movie:2", 60000);
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Series);
        const TvHomeItems &grid = *m->posters();
        QCOMPARE(modelKeys(grid), QStringList{"series:7"});
        // A partly watched series: the count badge and its label, no check.
        QVERIFY(!role(grid, 0, TvHomeItems::WatchedRole).toBool());
        QCOMPARE(role(grid, 0, TvHomeItems::WatchCountRole).toString(), QString("1/3"));
        QCOMPARE(role(grid, 0, TvHomeItems::SpokenRole).toString(), QString("Lost, 1/3 watched"));
        // With e1 already marked, these two complete the three. The count text must then
        // disappear, as the check mark takes its place.
        user()->markEpisodesWatched("series:7", {{"e2", 60000}, {"e3", 60000}});
        QVERIFY(role(grid, 0, TvHomeItems::WatchedRole).toBool());
        QCOMPARE(role(grid, 0, TvHomeItems::WatchCountRole).toString(), QString());
        QCOMPARE(role(grid, 0, TvHomeItems::SpokenRole).toString(), QString("Lost, Watched"));
        m->selectTab(TvHomeModel::Movies);
        const TvHomeItems &movies = *m->posters();
        // movie:3 is missing because the adult lock is still guarding in this test.
        QCOMPARE(modelKeys(movies), (QStringList{"movie:1", "movie:2", "movie:4"}));
        QVERIFY(role(movies, 1, TvHomeItems::WatchedRole).toBool());
        QCOMPARE(role(movies, 1, TvHomeItems::WatchLabelRole).toString(), QString("Watched"));
        QCOMPARE(role(movies, 0, TvHomeItems::WatchLabelRole).toString(), QString());
        QCOMPARE(role(movies, 0, TvHomeItems::SpokenRole).toString(), QString("Heat"));
        // The Series grid keeps its rows while hidden.
        QCOMPARE(modelKeys(grid), QStringList{"series:7"});
        // posters() returns a different model for each section. That is why the grid reference
        // taken on the Series tab still shows the series after the switch.
        QVERIFY(&grid != &movies);
    }

    void recentTilesKeepTheirRowsWhenTheyMove() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        for (const QString &k : {"movie:1", "movie:2", "movie:4"})
            user()->addRecent(RecentEntry{k, Clock::nowMs(), std::nullopt, std::nullopt});
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Movies);
        const TvHomeItems &row = *m->recent();
        QAbstractItemModelTester tester(m->recent(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Entries are listed with the latest added first, so adding 1, 2, 4 gives 4, 2, 1.
        QCOMPARE(modelKeys(row), (QStringList{"movie:4", "movie:2", "movie:1"}));
        const int resets = row.resets();
        QSignalSpy moved(m->recent(), &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(m->recent(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(m->recent(), &QAbstractItemModel::rowsRemoved);
        // Watched again: the tile moves to the front instead of the row being rebuilt.
        user()->addRecent(RecentEntry{"movie:1", Clock::nowMs(), std::nullopt, std::nullopt});
        QCOMPARE(modelKeys(row), (QStringList{"movie:1", "movie:4", "movie:2"}));
        // The repeated key must be recognised as the same tile: one move signal, not a removal
        // followed by an insert, which would lose the tile's delegate and focus.
        QCOMPARE(moved.size(), 1);
        // A series watched now comes in with its episode label; a vanished entry goes.
        m->setRecentAll(true);
        user()->addRecent(RecentEntry{"series:7", Clock::nowMs(), QString("e1"), QString("S1 · E2")});
        QCOMPARE(modelKeys(row), (QStringList{"series:7", "movie:1", "movie:4", "movie:2"}));
        QCOMPARE(role(row, 0, TvHomeItems::RecentLabelRole).toString(), QString("S1 · E2"));
        QCOMPARE(role(row, 1, TvHomeItems::RecentLabelRole).toString(), QString());
        QVERIFY(!inserted.isEmpty());
        m->setRecentAll(false);
        QCOMPARE(modelKeys(row), (QStringList{"movie:1", "movie:4", "movie:2"}));
        QVERIFY(!removed.isEmpty());
        QCOMPARE(row.resets(), resets);
        // Every step ends on the list a fresh model would show.
        QCOMPARE(row.count(), 3);
        QCOMPARE(role(row, 0, TvHomeItems::KeyRole).toString(), QString("movie:1"));
    }

    void hiddenTabsKeepTheirRowsUntilTheCatalogChanges() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        TvHomeCategories *live = m->liveCategories();
        TvHomeItems *movies = m->moviePosters();
        QCOMPARE(live->rowCount(), 4);  // All, News, Sports, XXX Night
        m->selectTab(TvHomeModel::Movies);
        QCOMPARE(movies->count(), 3);
        QSignalSpy liveResets(live, &QAbstractItemModel::modelReset);
        QSignalSpy movieResets(movies, &QAbstractItemModel::modelReset);
        // Away and back: nothing is rebuilt; the selection still reaches the hidden column.
        for (int tab : {int(TvHomeModel::Favorites), int(TvHomeModel::Live), int(TvHomeModel::Series),
                        int(TvHomeModel::Movies), int(TvHomeModel::Live)})
            m->selectTab(tab);
        m->selectCategory("2");
        // Row 0 is All and row 1 News, so category 2, Sports, is row 2.
        QCOMPARE(live->data(live->index(2), TvHomeCategories::SelectedRole).toBool(), true);
        QCOMPARE(liveResets.size(), 0);
        QCOMPARE(movieResets.size(), 0);
        QCOMPARE(movies->count(), 3);
        QCOMPARE(m->categories(), live);
        // A new catalog empties the hidden ones.
        QVERIFY(m_fx->openWith(homeCatalog()));
        // The new catalog has the same content, yet the hidden grid is emptied: it is the change
        // of catalog that counts, not a difference in the lists. Live is the open tab and is
        // filled again at once.
        QCOMPARE(movies->count(), 0);
        QCOMPARE(m->movieCategories()->rowCount(), 1);
        QCOMPARE(live->rowCount(), 4);
    }

    void theFavoritesView() {
        QVERIFY(m_fx->openWith(homeCatalog()));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Favorites);
        QCOMPARE(m->listKind(), QString("empty"));
        QCOMPARE(m->emptyList().value("title").toString(), QString("Favorites"));
        // Only channels: no posters heading; numbers count within the favourites.
        user()->toggleFavorite("live:s2");
        user()->toggleFavorite("live:n2");
        user()->toggleFavorite("live:s1");
        QCOMPARE(modelKeys(*m->favChannels()), (QStringList{"live:s1", "live:n2", "live:s2"}));
        QCOMPARE(m->favPosters()->count(), 0);
        // live:s1 and live:s2 have no provider number and show their places in the favourites, 1
        // and 3. live:n2 stands second but keeps its own 7.
        QCOMPARE(m->favChannels()->numberAt(0), qint64(1));
        QCOMPARE(m->favChannels()->numberAt(1), qint64(7));
        QCOMPARE(m->favChannels()->numberAt(2), qint64(3));
        // Only posters: no channels heading. The adult movie stays hidden while guarded.
        for (const QString &k : {"live:s2", "live:n2", "live:s1"})
            user()->toggleFavorite(k);
        user()->toggleFavorite("movie:1");
        user()->toggleFavorite("movie:3");
        user()->toggleFavorite("series:7");
        QCOMPARE(m->favChannels()->count(), 0);
        QCOMPARE(modelKeys(*m->favPosters()), (QStringList{"series:7", "movie:1"}));
        // Three posters were toggled, but the count covers what is shown, so the guarded movie:3
        // is not in it.
        QCOMPARE(m->count(), 2);
        QCOMPARE(m->listKind(), QString("favorites"));
        QVERIFY(m->keyHint().isEmpty());
    }

    // The view's lines follow every change of the favourites in place: the lines of channels
    // that stay keep their place in the view, posters regroup in sixes, headings come and go.
    void theFavoritesLinesChangeInPlace() {
        QVERIFY(m_fx->openWith(homeCatalog({.extraMovies = 12})));
        auto m = m_fx->model();
        m->selectTab(TvHomeModel::Favorites);
        TvHomeFavoriteLines *lines = m->favLines();
        QAbstractItemModelTester tester(lines, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Compares the lines reached by successive changes with those built from scratch out of
        // the same two lists, so a step needs no expected list of its own.
        const auto same = [&] { return linesOf(*lines) == freshLinesOf(*m->favChannels(), *m->favPosters()); };
        for (const QString &k : {"live:s2", "live:n2", "live:s1"})
            user()->toggleFavorite(k);
        for (int i = 0; i < 7; ++i)
            user()->toggleFavorite(QStringLiteral("movie:%1").arg(100 + i));
        user()->toggleFavorite("series:7");
        QCOMPARE(linesOf(*lines),
                 (QStringList{"h:c", "c:live:s1@0", "c:live:n2@1", "c:live:s2@2", "h:p",
                              "p:series:7,movie:106,movie:105,movie:104,movie:103,movie:102@0", "p:movie:101,movie:100@6"}));
        const int resets = lines->resets();
        const QPersistentModelIndex n2 = lines->index(2);
        QSignalSpy changed(lines, &QAbstractItemModel::dataChanged);
        // The steps build on one another, so their order matters: each toggles a key on or off
        // depending on what earlier steps left. The text is also matched in the loop to pick the
        // extra checks of the second step.
        const struct {
            const char *what;
            QStringList toggle;
        } steps[] = {
            {"a channel above goes", {"live:s1"}},
            {"a poster of the first row goes: the rest move up", {"movie:104"}},
            {"posters come back: a third row", {"movie:107", "movie:108", "movie:109", "movie:110", "movie:111", "movie:104"}},
            {"a channel comes", {"live:n1"}},
            {"the channels go, and their heading", {"live:n1", "live:n2", "live:s2"}},
            {"the posters go", {"series:7", "movie:100", "movie:101", "movie:102", "movie:103", "movie:104", "movie:105",
                                "movie:106", "movie:107", "movie:108", "movie:109", "movie:110", "movie:111"}},
            {"a channel comes to an empty list", {"live:s1"}},
        };
        for (const auto &step : steps) {
            // Clearing the spy limits the signals to those of the current step; otherwise an
            // earlier change could satisfy the check for moved posters.
            changed.clear();
            for (const QString &k : step.toggle)
                user()->toggleFavorite(k);
            QVERIFY2(same(), step.what);
            QCOMPARE(lines->resets(), resets);
            // The line of the channel News Two stays its own while the channel is listed.
            if (m->favChannels()->indexOfKey("live:n2") >= 0) {
                QVERIFY(n2.isValid());
                QCOMPARE(n2.data(TvHomeItems::KeyRole).toString(), QString("live:n2"));
                // The line keeps its identity while its source row changes: when live:n1 arrives
                // in front, live:n2 goes from item row 0 to 1 and the role has to say so.
                QCOMPARE(n2.data(TvHomeFavoriteLines::ItemRowRole).toInt(), m->favChannels()->indexOfKey("live:n2"));
            }
            // The rows whose posters moved are told so.
            if (QString(step.what).startsWith("a poster of")) {
                QCOMPARE(lines->lineOf("favPosters", 5), 4);
                QCOMPARE(lines->lineOf("favPosters", 6), 5);
                // One signal must span both poster lines and name PostersRole: removing movie:104
                // pulls movie:101 up from the second line, so the content of both changes while
                // the lines stay.
                QVERIFY(std::any_of(changed.begin(), changed.end(), [](const QList<QVariant> &args) {
                    return args[0].toModelIndex().row() <= 4 && args[1].toModelIndex().row() >= 5 &&
                           args[2].value<QList<int>>().contains(TvHomeFavoriteLines::PostersRole);
                }));
            }
        }
        // The fifth step removed live:n2 from the favourites, so its line is gone and the index
        // must not have moved on to another one.
        QVERIFY(!n2.isValid());
        QCOMPARE(linesOf(*lines), (QStringList{"h:c", "c:live:s1@0"}));
        // Leaving the tab empties the lines.
        m->selectTab(TvHomeModel::Live);
        QCOMPARE(lines->rowCount(), 0);
    }
};

// waitFor() and the signals need the application object that this macro's main() creates. The
// class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included after the
// definition.
QTEST_MAIN(TestTvHomeLists)
#include "tst_tv_home_lists.moc"
