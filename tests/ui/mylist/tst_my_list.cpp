// My List: the shown items, counts and drop positions as plain functions, and the screen's model
// over a real app state and user store: strips, picking, back, account changes and every edit,
// including answers that arrive after another account took over.
#include "features/adult_lock.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/mylist/my_list_model.h"
#include "ui/series/choice_sheet.h"
#include "ui/shell/item_actions.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"

#include <QtTest>

using namespace vexo;

namespace {

QStringList names(const ItemList &items) {
    QStringList out;
    for (const ItemPtr &i : items)
        out << i->name;
    return out;
}

}  // namespace

class TestMyList : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::shared_ptr<test::ShellTestContext> m_ctx;
    std::unique_ptr<MyListModel> m_model;
    const Profile m_a = test::shellProfile("pa", "A");
    const Profile m_b = test::shellProfile("pb", "B");

    AppState *state() const { return m_app->state.get(); }
    UserStore *store() const { return state()->user(); }
    QString keyOf(const QString &name) const {
        for (const MoviePtr &i : state()->catalog()->movies())
            if (i->name == name)
                return i->key;
        return {};
    }
    QStringList stripIds() const {
        QStringList out;
        for (const QVariant &v : m_model->strips())
            out << (v.toMap().value("divider").toBool() ? QStringLiteral("-") : v.toMap().value("id").toString());
        return out;
    }
    QVariantMap strip(const QString &id) const {
        for (const QVariant &v : m_model->strips())
            if (v.toMap().value("id").toString() == id)
                return v.toMap();
        return {};
    }
    QStringList sheetRows() const {
        QStringList out;
        if (SheetModel *top = m_ctx->top())
            for (const SheetRow &r : top->rows())
                out << r.id;
        return out;
    }
    bool answerSheet(const QString &id) {
        if (!test::waitFor([&] { return m_ctx->top() != nullptr; }))
            return false;
        m_ctx->top()->close(id);
        test::settle();
        return true;
    }
    bool answerText(const QString &text) {
        if (!test::waitFor([&] { return qobject_cast<TextQuestion *>(m_ctx->top()) != nullptr; }))
            return false;
        qobject_cast<TextQuestion *>(m_ctx->top())->submit(text);
        test::settle();
        return true;
    }
    QStringList folderNames() const {
        QStringList out;
        for (const MyFolder &f : store()->folders())
            out << f.name;
        return out;
    }

private Q_SLOTS:
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        m_app->script("pa")->movies = {"Show 9", "Show 10", "Alpha", "Zulu"};
        m_app->script("pb")->movies = {"Other"};
        QVERIFY(m_app->start({m_a, m_b}));
        QVERIFY(m_app->openAndIdle(m_a));
        QVERIFY(store());
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = state();
        m_model = std::make_unique<MyListModel>();
        m_model->setServices(state(), nullptr);
        m_model->setContext(m_ctx);
    }
    void cleanup() {
        m_ctx->finishAll();
        test::settle(20);
        m_model.reset();
        m_ctx.reset();
        m_app.reset();
    }

    // --- the plain rules

    void itemsOfAList_data() {
        QTest::addColumn<bool>("guarding");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("shown");
        // Stored: Up, Heat, a key the catalog lost, Night (adult), Alien.
        QTest::newRow("stored order, lost key skipped") << false << "" << int(SortMode::provider)
                                                        << QStringList{"Up", "Heat", "Night", "Alien"};
        QTest::newRow("adult dropped while guarding") << true << "" << int(SortMode::provider)
                                                      << QStringList{"Up", "Heat", "Alien"};
        QTest::newRow("search") << false << "e" << int(SortMode::provider) << QStringList{"Heat", "Alien"};
        QTest::newRow("A to Z") << false << "" << int(SortMode::az) << QStringList{"Alien", "Heat", "Night", "Up"};
        QTest::newRow("Z to A") << false << "" << int(SortMode::za) << QStringList{"Up", "Night", "Heat", "Alien"};
    }
    void itemsOfAList() {
        QFETCH(bool, guarding);
        QFETCH(QString, query);
        QFETCH(int, sort);
        QFETCH(QStringList, shown);
        test::ShellCatalog c;
        test::ShellLock lock([&] { return c.catalog; });
        if (!guarding)
            QCOMPARE(test::await(lock.lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        QCOMPARE(lock.lock.guarding(), guarding);
        const QStringList stored{c.up->key, c.heat->key, "movie:999", c.night->key, c.alien->key};
        QCOMPARE(names(myListItems(*c.catalog, stored, &lock.lock, query, SortMode(sort))), shown);
    }

    void countsKeepLostKeysAndDropHiddenOnes() {
        test::ShellCatalog c;
        test::ShellLock lock([&] { return c.catalog; });
        const QStringList stored{c.up->key, "movie:999", c.night->key};
        // While guarding the adult film is left out; a key the catalog lost still counts.
        QCOMPARE(myListCount(c.catalog.get(), stored, &lock.lock), 2);
        QCOMPARE(test::await(lock.lock.check("1234", true)), std::optional<PinCheck>(PinCheck::ok));
        QCOMPARE(myListCount(c.catalog.get(), stored, &lock.lock), 3);
        Catalog::Parts p;
        p.hiddenKeys = {"movie:999"};
        const Catalog hiding(std::move(p));
        QCOMPARE(myListCount(&hiding, stored, nullptr), 2);
    }

    void aDropMovesOnlyTheDraggedKey() {
        test::ShellCatalog c;
        // The stored list holds a key the catalog no longer has between the shown ones.
        const QStringList stored{c.heat->key, "movie:999", c.alien->key, c.up->key};
        const ItemList shown = myListItems(*c.catalog, stored, nullptr, {}, SortMode::provider);
        QCOMPARE(names(shown), (QStringList{"Heat", "Alien", "Up"}));
        const auto move = myListDropMove(stored, shown, 2, 0);
        QVERIFY(move);
        QCOMPARE(*move, (std::pair<int, int>{3, 0}));
        QStringList after = stored;
        after.move(move->first, move->second);
        QCOMPARE(after, (QStringList{c.up->key, c.heat->key, "movie:999", c.alien->key}));
        QVERIFY(!myListDropMove(stored, shown, 1, 1));
        QVERIFY(!myListDropMove(stored, shown, 0, 3));
    }

    // --- the screen

    void stripsCountsAndPicks() {
        store()->toggleFavorite(keyOf("Alpha"));
        store()->toggleFavorite("movie:999999");
        const QString f = store()->createFolder("Weekend");
        store()->addToFolder(f, {keyOf("Zulu")});
        test::settle();
        QCOMPARE(stripIds(), (QStringList{"fav", f, "__new", "-", "__watched", "__following", "__downloads"}));
        QCOMPARE(strip("fav").value("count").toInt(), 2);  // the lost key counts
        QCOMPARE(strip(f).value("count").toInt(), 1);
        QVERIFY(strip(f).value("menu").toBool());
        QCOMPARE(strip("__watched").value("key").toString(), QString("myListWatched"));
        QCOMPARE(names(m_model->items()), QStringList{"Alpha"});
        QCOMPARE(m_model->currentName(), QString("Favorites"));
        m_model->pick(f);
        QCOMPARE(names(m_model->items()), QStringList{"Zulu"});
        QCOMPARE(m_model->currentName(), QString("Weekend"));
        // The three pages never become the shown list.
        for (const char *page : {"__watched", "__following", "__downloads"}) {
            m_model->pick(QString::fromLatin1(page));
            QCOMPARE(m_model->selectedList(), f);
        }
        test::settle();
        QCOMPARE(int(m_ctx->pushed.size()), 3);
        QCOMPARE(m_model->menuEntries().size(), 7);
    }

    void searchSortAndBack() {
        for (const char *n : {"Show 9", "Show 10", "Alpha"})
            store()->toggleFavorite(keyOf(QString::fromLatin1(n)));
        test::settle();
        m_model->setSortMode(int(SortMode::za));
        QCOMPARE(names(m_model->items()), (QStringList{"Show 10", "Show 9", "Alpha"}));
        QVERIFY(!m_model->dragAllowed());
        m_model->setSortMode(int(SortMode::provider));
        // New favourites go first: the stored order is the reverse of the taps.
        QCOMPARE(names(m_model->items()), (QStringList{"Alpha", "Show 10", "Show 9"}));
        m_model->setSearchText("  SHOW ");
        QCOMPARE(names(m_model->items()), (QStringList{"Show 10", "Show 9"}));
        QVERIFY(!m_model->dragAllowed());
        m_model->setSearchText("nothing");
        QVERIFY(m_model->items().empty());
        QVERIFY(m_model->queryActive());
        // Back: edit mode first, then the search, then the shell's turn.
        m_model->toggleEdit();
        QVERIFY(m_model->back());
        QVERIFY(!m_model->editing());
        QCOMPARE(m_model->searchText(), QString("nothing"));
        QSignalSpy cleared(m_model.get(), &MyListModel::searchCleared);
        QVERIFY(m_model->back());
        QCOMPARE(cleared.size(), 1);
        QVERIFY(m_model->searchText().isEmpty());
        QVERIFY(!m_model->back());
        QVERIFY(m_model->dragAllowed());
    }

    void editsThroughTheStore() {
        const QStringList keys{keyOf("Show 9"), keyOf("Show 10"), keyOf("Alpha"), keyOf("Zulu")};
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            store()->toggleFavorite(*k);
        test::settle();
        QCOMPARE(store()->folderItems("fav"), keys);
        m_model->toggleEdit();
        QVERIFY(m_model->editing());
        // Drag the third row to the top.
        m_model->drop(2, 0);
        test::settle();
        QCOMPARE(store()->folderItems("fav"), (QStringList{keys[2], keys[0], keys[1], keys[3]}));
        // A drop while sorted is ignored.
        m_model->setSortMode(int(SortMode::az));
        m_model->drop(0, 3);
        QCOMPARE(store()->folderItems("fav"), (QStringList{keys[2], keys[0], keys[1], keys[3]}));
        m_model->setSortMode(int(SortMode::provider));
        // Remove at once; the selection empties.
        m_model->toggle(0);
        m_model->toggle(3);
        QCOMPARE(m_model->selectedCount(), 2);
        m_model->removeSelected();
        QCOMPARE(m_model->selectedCount(), 0);
        QCOMPARE(store()->folderItems("fav"), (QStringList{keys[0], keys[1]}));
        // Move to a folder through the chooser: it offers only folders from Favorites.
        const QString f = store()->createFolder("Later");
        test::settle();
        m_model->toggle(1);
        m_model->moveSelected();
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(sheetRows(), (QStringList{"folder:" + f, "new"}));
        m_ctx->top()->activate("folder:" + f);
        test::settle();
        QCOMPARE(store()->folderItems("fav"), QStringList{keys[0]});
        QCOMPARE(store()->folderItems(f), QStringList{keys[1]});
        QCOMPARE(m_model->selectedCount(), 0);
        QCOMPARE(m_ctx->toasts.back().text, QString("Moved"));
    }

    void folderMenuRows_data() {
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("single") << 1 << 0 << QStringList{"rename", "delete"};
        QTest::newRow("first") << 3 << 0 << QStringList{"rename", "down", "delete"};
        QTest::newRow("middle") << 3 << 1 << QStringList{"rename", "up", "down", "delete"};
        QTest::newRow("last") << 3 << 2 << QStringList{"rename", "up", "delete"};
    }
    void folderMenuRows() {
        QFETCH(int, folders);
        QFETCH(int, index);
        QFETCH(QStringList, rows);
        QStringList ids;
        for (int i = 0; i < folders; ++i)
            ids << store()->createFolder("F" + QString::number(i));
        m_model->folderMenu(ids[index]);
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(sheetRows(), rows);
    }

    void folderOperations() {
        const QString a = store()->createFolder("One");
        const QString b = store()->createFolder("Two");
        test::settle();
        // New folder: blank answers make nothing; a name makes the folder the shown list.
        m_model->newFolder();
        QVERIFY(answerText("   "));
        QCOMPARE(folderNames(), (QStringList{"One", "Two"}));
        m_model->newFolder();
        QVERIFY(answerText("  Kids  "));
        QCOMPARE(folderNames(), (QStringList{"One", "Two", "Kids"}));
        QCOMPARE(m_model->selectedList(), store()->folders().last().id);
        // Rename trims; spaces only keep the old name.
        m_model->folderMenu(a);
        QVERIFY(answerSheet("rename"));
        QVERIFY(answerText("  First "));
        m_model->folderMenu(a);
        QVERIFY(answerSheet("rename"));
        QVERIFY(answerText("   "));
        QCOMPARE(folderNames(), (QStringList{"First", "Two", "Kids"}));
        // Move down, then up.
        m_model->folderMenu(a);
        QVERIFY(answerSheet("down"));
        QCOMPARE(folderNames(), (QStringList{"Two", "First", "Kids"}));
        m_model->folderMenu(a);
        QVERIFY(answerSheet("up"));
        QCOMPARE(folderNames(), (QStringList{"First", "Two", "Kids"}));
        // Deleting another folder keeps the shown list; deleting the shown one goes to Favorites.
        m_model->pick(b);
        m_ctx->confirmAnswer = true;
        m_model->folderMenu(a);
        QVERIFY(answerSheet("delete"));
        QVERIFY(test::waitFor([&] { return folderNames() == QStringList{"Two", "Kids"}; }));
        QCOMPARE(m_ctx->asked.back().title, QString("Delete \"First\"?"));
        QVERIFY(m_ctx->asked.back().destructive);
        QCOMPARE(m_model->selectedList(), b);
        m_model->folderMenu(b);
        QVERIFY(answerSheet("delete"));
        QVERIFY(test::waitFor([&] { return folderNames() == QStringList{"Kids"}; }));
        QCOMPARE(m_model->selectedList(), QString("fav"));
    }

    void answersAfterAnAccountChangeChangeNothing() {
        const QString a = store()->createFolder("One");
        store()->createFolder("Two");
        QPointer<UserStore> first = store();
        m_model->pick(a);
        m_model->toggleEdit();
        // The folder menu is open when the other account takes over.
        m_model->folderMenu(a);
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QVERIFY(m_app->openAndIdle(m_b));
        QVERIFY(test::waitFor([&] { return store() && store() != first; }));
        const QString other = store()->createFolder("Theirs");
        store()->createFolder("Also theirs");
        QVERIFY(answerSheet("down"));
        QCOMPARE(folderNames(), (QStringList{"Theirs", "Also theirs"}));
        // The screen went back to Favorites with edit mode off.
        QCOMPARE(m_model->selectedList(), QString("fav"));
        QVERIFY(!m_model->editing());
        // The first account's folders are as they were.
        QVERIFY(m_app->openAndIdle(m_a));
        QVERIFY(test::waitFor([&] { return store() && folderNames() == QStringList{"One", "Two"}; }));
        // A new folder asked for before the change is not made in the new account.
        m_model->newFolder();
        QVERIFY(test::waitFor([&] { return qobject_cast<TextQuestion *>(m_ctx->top()) != nullptr; }));
        QVERIFY(m_app->openAndIdle(m_b));
        QVERIFY(answerText("Late"));
        QCOMPARE(folderNames(), (QStringList{"Theirs", "Also theirs"}));
        QVERIFY(!other.isEmpty());
    }
};

QTEST_MAIN(TestMyList)
#include "tst_my_list.moc"
