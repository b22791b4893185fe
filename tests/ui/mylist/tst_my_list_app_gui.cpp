// My List on the real app over the provider fixture: the favourites grid with its strips, a
// folder, the narrow menu, and a drag in the edit list whose order reaches the user file.
// Screenshots land in $VEXO_SHOTS_DIR/mylist.
#include "data/stores/user_store.h"
#include "fixtures/provider_fixture.h"
#include "ui/mylist/my_list_model.h"
#include "ui/real_app.h"
#include "ui/shell/shell_nav.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

class TestMyListApp : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    QStringList m_keys;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    UserStore *user() const { return m_app.state()->user(); }
    MyListModel *model() const {
        QQuickItem *screen = find("myListScreen");
        return screen ? screen->property("myList").value<MyListModel *>() : nullptr;
    }
    QPoint centreOf(QQuickItem *item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(4, 6, 2);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("mylist"), &error), qPrintable(error));
        window()->resize(1100, 720);
        const Profile profile("pfix", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        for (const MoviePtr &m : m_app.state()->catalog()->movies())
            m_keys << m->key;
        QVERIFY(m_keys.size() >= 4);
        for (int i = 0; i < 4; ++i)
            user()->toggleFavorite(m_keys[i]);
        user()->toggleFavorite(m_app.state()->catalog()->channels().front()->key);
        const QString folder = user()->createFolder("Weekend");
        user()->addToFolder(folder, {m_keys[4], m_keys[5]});
    }

    void cleanupTestCase() { m_app.removeProfiles(); }

    void theTabShowsFavouritesAndFolders() {
        ShellNav::instance()->setTab(ShellNav::myList);
        QVERIFY(test::waitFor([&] { return model() && find("myListGrid"); }, vexo::test::kHangMs));
        QVERIFY(find("myListStrips"));
        QVERIFY(test::waitFor([&] { return find("myListTile4") != nullptr; }));
        m_app.shots().settle();
        m_app.shots().grab("01-favourites");
        QVERIFY(m_app.click("myListFolder0"));
        QVERIFY(test::waitFor([&] { return model()->items().size() == 2; }));
        m_app.shots().settle();
        m_app.shots().grab("02-folder");
        // Narrow: the strips give way to the folder menu.
        window()->resize(560, 720);
        QVERIFY(test::waitFor([&] { return find("myListFolderMenu") && !find("myListStrips"); }));
        QVERIFY(m_app.click("myListFolderMenu"));
        QVERIFY(test::waitFor([&] { return find("myListMenu_fav") != nullptr; }));
        m_app.shots().settle();
        m_app.shots().grab("03-narrow-menu");
        QVERIFY(m_app.click("myListMenu_fav"));
        QVERIFY(test::waitFor([&] { return model()->selectedList() == "fav"; }));
        window()->resize(1100, 720);
    }

    void aDragReordersAndTheOrderIsSaved() {
        QVERIFY(m_app.click("myListEdit"));
        QVERIFY(test::waitFor([&] { return find("myListHandle2") && find("myListEditRow0"); }));
        m_app.shots().settle();
        m_app.shots().grab("04-edit-list");
        QStringList expected = user()->folderItems("fav");
        expected.move(2, 0);
        const QPoint from = centreOf(find("myListHandle2"));
        const QPoint to(from.x(), centreOf(find("myListEditRow0")).y() - 10);
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window(), QPoint(from.x(), from.y() + (to.y() - from.y()) * step / 8), 20);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
        QVERIFY(test::waitFor([&] { return user()->folderItems("fav") == expected; }));
        m_app.shots().settle();
        m_app.shots().grab("05-after-drag");
        // What a restart reads: the file on disk.
        QVERIFY(test::waitFor([&] {
            UserStore fresh(user()->path());
            return test::await(fresh.load()) && fresh.folderItems("fav") == expected;
        }, vexo::test::kHangMs));
        QVERIFY(m_app.click("myListEdit"));
    }
};

QTEST_MAIN(TestMyListApp)
#include "tst_my_list_app_gui.moc"
