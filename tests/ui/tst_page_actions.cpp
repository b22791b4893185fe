/*
 * Checks the functions that open pages from the shell: which route they push, which list goes
 * along, when a PIN is asked and when a tab is switched instead. The functions run against a
 * scripted context that records pushed routes, PIN questions and dropped focus, with a lock
 * reading a small catalogue beside it. init builds these parts anew for a test, and cleanup ends
 * the context before its lock and navigator are replaced. Data rows name the catalogue's items, so
 * they depend on its names and on which items count as guarded.
 */
#include "state/app_state.h"
#include "ui/shell/page_actions.h"
#include "ui/shell/shell_nav.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"

#include <QtTest>

#include <cmath>

using namespace vexo;

namespace {

// Reduces a list to names, so that a failed comparison prints something readable instead of
// pointers.
QStringList names(const ItemList &list) {
    QStringList out;
    for (const ItemPtr &i : list)
        out << i->name;
    return out;
}

}  // namespace

class TestPageActions : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellCatalog> m_cat;
    // The lock reads the catalogue through m_cat, and the context keeps plain pointers to the lock
    // and the navigator. These must therefore outlive the context, which is why cleanup drops the
    // context first.
    std::unique_ptr<test::ShellLock> m_lock;
    std::unique_ptr<ShellNav> m_nav;
    std::shared_ptr<test::ShellTestContext> m_ctx;

    // Returns the first item with this name, or null when there is none. A misspelt name in a data
    // row thus reaches the tested function as a null item.
    ItemPtr byName(const QString &name) const {
        for (const ItemPtr &i : m_cat->all())
            if (i->name == name)
                return i;
        return nullptr;
    }

private Q_SLOTS:
    void init() {
        m_cat = std::make_unique<test::ShellCatalog>();
        m_lock = std::make_unique<test::ShellLock>([this] { return m_cat->catalog; });
        m_nav = std::make_unique<ShellNav>();
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->lock = &m_lock->lock;
        m_ctx->shellNav = m_nav.get();
    }
    void cleanup() {
        // Waiting pages are finished while the context still exists, and the event loop then gets
        // 10 ms, so that coroutines woken by this can run to their end before the context goes.
        m_ctx->finishAll();
        test::settle(10);
        m_ctx.reset();
    }

    void openItem_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<bool>("pin");  // the PIN dialog's answer
        QTest::addColumn<int>("pinAsks");
        QTest::addColumn<QString>("route");  // empty: nothing opens
        QTest::addColumn<QStringList>("handedOn");
        // Three of these are guarded while the lock is closed: Night, Hot A and Late. What may be
        // handed on is therefore Heat, Alien and Lost, in their old order.
        const QStringList mixed{"Heat", "Night", "Alien", "Hot A", "Lost", "Late"};
        // A channel gets a list of just itself, although three were given.
        QTest::newRow("channel opens with itself only")
            << "News 1" << QStringList{"News 1", "News 2", "Hot A"} << true << 0 << "player" << QStringList{"News 1"};
        QTest::newRow("movie list less guarded items")
            << "Heat" << mixed << true << 0 << "movie" << QStringList{"Heat", "Alien", "Lost"};
        QTest::newRow("movie without list") << "Alien" << QStringList{} << true << 0 << "movie" << QStringList{};
        QTest::newRow("series") << "Lost" << mixed << true << 0 << "series" << QStringList{};
        // The PIN opens the chosen film only: Night itself is still left out of the list that goes
        // with it.
        QTest::newRow("guarded movie, PIN entered")
            << "Night" << mixed << true << 1 << "movie" << QStringList{"Heat", "Alien", "Lost"};
        QTest::newRow("guarded movie, PIN refused") << "Night" << mixed << false << 1 << "" << QStringList{};
        QTest::newRow("guarded series, PIN refused") << "Late" << QStringList{} << false << 1 << "" << QStringList{};
        QTest::newRow("guarded channel, PIN refused") << "Hot A" << QStringList{} << false << 1 << "" << QStringList{};
    }
    void openItem() {
        QFETCH(QString, item);
        QFETCH(QStringList, list);
        QFETCH(bool, pin);
        QFETCH(int, pinAsks);
        QFETCH(QString, route);
        QFETCH(QStringList, handedOn);
        m_ctx->pinAnswer = [pin](const ItemPtr &) { return pin; };
        std::optional<ItemList> given;
        // An empty column stands for a caller that passes no list at all, so the optional stays
        // unset instead of holding an empty list.
        if (!list.isEmpty()) {
            given = ItemList{};
            for (const QString &n : list)
                given->push_back(byName(n));
        }
        QVERIFY(test::await(vexo::openItem(m_ctx, byName(item), given)));
        QCOMPARE(m_ctx->pinAsks, pinAsks);
        // Focus is dropped in all cases, also when the PIN is refused and nothing opens.
        QCOMPARE(m_ctx->focusDrops > 0, true);
        if (route.isEmpty()) {
            QVERIFY(m_ctx->pushed.empty());
            return;
        }
        QCOMPARE(m_ctx->pushed.size(), size_t(1));
        const PageRoute &r = m_ctx->pushed.front().route;
        QCOMPARE(r.name, route);
        QVERIFY(r.item == byName(item));
        QCOMPARE(names(r.list), handedOn);
    }

    // The PIN was entered but the caller left the screen meanwhile: nothing opens.
    void pinEnteredAfterTheCallerLeft() {
        m_ctx->pinAnswer = [this](const ItemPtr &) {
            // The caller goes away while the question is open, before the right answer comes back.
            // The check for a mounted caller must therefore come after the PIN, not only before
            // it.
            m_ctx->isMounted = false;
            return true;
        };
        QVERIFY(test::await(vexo::openItem(m_ctx, byName("Night"))));
        QCOMPARE(m_ctx->pinAsks, 1);
        QVERIFY(m_ctx->pushed.empty());
    }

    // With adult content unlocked nothing is guarded and the list passes whole.
    void unlockedListPassesWhole() {
        // Unlocks the real lock first. Night then opens without a question and also stays in the
        // list, unlike in the rows above.
        QCOMPARE(test::await(m_lock->lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        QVERIFY(test::await(vexo::openItem(m_ctx, byName("Night"), ItemList{byName("Heat"), byName("Night")})));
        QCOMPARE(m_ctx->pinAsks, 0);
        QCOMPARE(names(m_ctx->pushed.at(0).route.list), (QStringList{"Heat", "Night"}));
    }

    // The tab is switched only when both conditions hold: a first page and a width of at least
    // 600. So 600 counts as wide, 599.5 does not, and a detail page of 700 still gets a pushed
    // page.
    void openSettingsByWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<bool>("tab");  // true: switches the tab, false: pushes the page
        QTest::newRow("tab screen, 700 wide") << 700.0 << true << true;
        QTest::newRow("tab screen, exactly 600") << 600.0 << true << true;
        QTest::newRow("detail page, 700 wide") << 700.0 << false << false;
        QTest::newRow("tab screen, 500 wide") << 500.0 << true << false;
        QTest::newRow("tab screen, 599.5 wide") << 599.5 << true << false;
        // Comparisons such as "at least 600" are false for NaN, so an unknown width must end up on
        // the narrow side.
        QTest::newRow("width not a number") << double(NAN) << true << false;
    }
    void openSettingsByWidth() {
        QFETCH(double, width);
        QFETCH(bool, firstPage);
        QFETCH(bool, tab);
        m_ctx->width = width;
        m_ctx->firstPage = firstPage;
        QCOMPARE(inWideShell(*m_ctx), tab);
        QVERIFY(test::await(openSettings(m_ctx)));
        // Settings is tab 5 and home media, further down, tab 6. In the narrow case the navigator
        // stays on tab 0 and a page is pushed instead.
        QCOMPARE(m_nav->tab(), tab ? 5 : 0);
        QCOMPARE(m_ctx->pushed.size(), size_t(tab ? 0 : 1));
        if (!tab)
            QCOMPARE(m_ctx->pushed.back().route.name, QString(route::settings));
        // Back to the first tab, so that the second half cannot pass on the tab left by the first.
        m_nav->setTab(0);
        QVERIFY(test::await(openHomeMedia(m_ctx)));
        QCOMPARE(m_nav->tab(), tab ? 6 : 0);
        // Pushed pages add up over the two calls: one after settings, two after home media.
        QCOMPARE(m_ctx->pushed.size(), size_t(tab ? 0 : 2));
        if (!tab)
            QCOMPARE(m_ctx->pushed.back().route.name, QString(route::homeMedia));
        QCOMPARE(m_ctx->focusDrops, 2);
    }

    void plainPages() {
        QVERIFY(test::await(openAccounts(m_ctx)));
        QVERIFY(test::await(openDownloads(m_ctx)));
        QVERIFY(test::await(openWatched(m_ctx)));
        QVERIFY(test::await(openFollows(m_ctx)));
        QStringList routes;
        // A plus sign marks a route whose flag is set, which lets one comparison cover names and
        // flags; only the history page carries it.
        for (const auto &p : m_ctx->pushed)
            routes << p.route.name + (p.route.flag ? "+" : "");
        QCOMPARE(routes, (QStringList{"accounts", "downloads", "history+", "follows"}));
        QCOMPARE(m_ctx->focusDrops, 4);
    }

    // Without a profile the editor opens empty; leaving it without saving opens nothing.
    void editAccountWithoutProfile() {
        AppState app;
        m_ctx->appState = &app;
        bool finished = false;
        // The opener waits until the editor page is closed, so it runs as a task of its own, and
        // the flag tells when it has come to its end. Awaiting it directly would block before the
        // page could be closed.
        auto run = [&]() -> QCoro::Task<> {
            co_await openEditAccount(m_ctx);
            finished = true;
        };
        auto t = run();
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        QCOMPARE(m_ctx->pushed.at(0).route.name, QString(route::profileEdit));
        QVERIFY(!m_ctx->pushed.at(0).route.profile);
        // Closes the editor with an empty result, as leaving it without saving does.
        m_ctx->pushed.at(0).waiter->finish(QVariant());
        QVERIFY(test::waitFor([&] { return finished; }));
        QVERIFY(!app.active());
        // The state has no active account and its generation is still 0, so nothing was opened on
        // the way out.
        QCOMPARE(app.generation(), 0);
    }
};

// A core application is enough here, as the pages are only recorded as routes and no window is
// shown.
QTEST_GUILESS_MAIN(TestPageActions)
#include "tst_page_actions.moc"
