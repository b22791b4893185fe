// The shell's shared views on a real window: they load without a QML warning, their buttons reach
// the shell functions, and a gallery of them is written as a screenshot to look at.
#include "data/stores/user_store.h"
#include "ui/shell/item_actions.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_catalog_fixture.h"
#include "ui/shell_test_context.h"
#include "ui/widgets/catalog_state.h"
#include "ui/widgets/watch_mark.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace vexo;

namespace {

// The page has no data of its own: show() sets its root properties while it is being created, so a
// model left out keeps the empty or null default. Each state view is named "state_" plus its index
// in the list, which makes the order of the states part of what the test relies on when it looks
// for a button.
const char *kGallery = R"(
import QtQuick
import Vexo
Rectangle {
    id: page
    width: 1180; height: 860
    color: "#000000"
    property var states: []
    property var banners: null
    property var marks: []
    property var sheet: null
    property var chooser: null
    Row {
        x: 10; y: 10; spacing: 10
        Repeater {
            model: page.states
            Rectangle {
                required property var modelData
                required property int index
                width: 280; height: 420; color: "#111114"; border.color: "#27272a"
                CatalogStateView { objectName: "state_" + index; anchors.fill: parent; model: parent.modelData }
            }
        }
    }
    CatalogIssueBanners { x: 10; y: 440; width: 700; model: page.banners }
    RefreshStrip { x: 10; y: 436; width: 700; active: true }
    Row {
        x: 20; y: 640; spacing: 24
        Repeater {
            model: page.marks
            Column {
                required property var modelData
                spacing: 8
                Rectangle {
                    width: 90; height: 130; color: "#3f3f46"; radius: 6
                    WatchMarkBadge { anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 6; mark: parent.parent.modelData }
                }
                WatchedChip { mark: parent.modelData }
            }
        }
    }
    Rectangle {
        x: 730; y: 440; width: 210; height: 410; color: "#18181b"; radius: 12
        ItemSheetView { anchors.fill: parent; model: page.sheet }
    }
    Rectangle {
        x: 950; y: 440; width: 220; height: 410; color: "#18181b"; radius: 12
        ItemSheetView { anchors.fill: parent; model: page.chooser }
    }
}
)";

// The alias makes the dialog readable as a property of the root item, so the test can hand it a
// question and open it from C++.
const char *kQuestion = R"(
import QtQuick
import Vexo
Item {
    width: 600; height: 400
    property alias dialog: dlg
    TextQuestionDialog { id: dlg; anchors.centerIn: parent; width: 360 }
}
)";

}  // namespace

// Each test gets a fresh app, catalog and context from init(), loads one of the QML texts above
// with show(), and then drives it with real mouse and key events. Items are looked up by
// objectName. The context records what the views asked the shell to do, in pushed and toasts, and
// the tests read the results there.
class TestShellWidgets : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::unique_ptr<test::ShellCatalog> m_cat;
    // Shared because the provider set in init() hands the same context to the views that ask for
    // it. It keeps a plain pointer to the state inside m_app, so it has to go before m_app does.
    std::shared_ptr<test::ShellTestContext> m_ctx;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem *find(const QString &name) const { return findIn(m_view->contentItem(), name); }
    // Depth-first search that returns the first visible match, or null. A null start is allowed,
    // so lookups can be nested: findIn(find("state_0"), "catalogStatePrimary") gives null when the
    // outer item is absent. Starting at a subtree matters for names that can occur in several
    // state views.
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (!item)
            return nullptr;
        // isVisible() is the effective visibility, so an item under a hidden parent does not
        // count. A hidden match does not end the search, and a visible item of the same name
        // further on is still found.
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *hit = findIn(child, name))
                return hit;
        return nullptr;
    }

    // Compiles the QML text, creates its root with the given properties and shows it in a new
    // window. Each failure gives null, so callers must check the result before they use the page.
    // The objects behind the properties stay owned by the caller.
    QQuickItem *show(const char *qml, const QVariantMap &props) {
        m_view = std::make_unique<QQuickView>();
        // Needed before setData(), which already resolves the "import Vexo" line of the text.
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent c(m_view->engine());
        // The text is passed in directly, so nothing is read from this URL. It is the base for
        // relative paths and the name shown in error messages.
        c.setData(qml, QUrl("qrc:/test/Gallery.qml"));
        if (c.isError()) {
            qCritical().noquote() << c.errorString();
            return nullptr;
        }
        auto *root = qobject_cast<QQuickItem *>(c.createWithInitialProperties(props));
        if (!root) {
            qWarning() << c.errorString();
            return nullptr;
        }
        m_view->setContent(QUrl(), &c, root);
        m_view->resize(int(root->width()), int(root->height()));
        m_view->show();
        m_view->requestActivate();
        // Exposure is needed for clicks and screenshots, activation for keyboard focus: without it
        // a field would not get active focus and key presses would not reach it.
        if (!QTest::qWaitForWindowExposed(m_view.get()) || !QTest::qWaitForWindowActive(m_view.get()))
            return nullptr;
        return root;
    }

    // Clicks the middle of the item, which must not be null. Mouse events take window coordinates,
    // so the centre is mapped out of the item's own: a 100 x 40 item at (20, 640) is clicked at
    // (70, 660).
    void click(QQuickItem *item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void init() {
        // The pattern matches any text, so a single warning fails the test. It is set first so
        // that starting the app is covered too, and per test because Qt Test drops it after each
        // one.
        QTest::failOnWarning(QRegularExpression(".*"));
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({test::shellProfile("pa", "Home IPTV")}));
        m_cat = std::make_unique<test::ShellCatalog>();
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = m_app->state.get();
        m_ctx->firstPage = false;
        // The asking object is ignored: every view gets the same recorded context.
        setShellContextProvider([this](QObject *) { return m_ctx; });
    }
    // The order matters. The provider goes first because its lambda captures this object, then the
    // view, whose items may use the context. The context must still exist for finishAll() and the
    // short settling time, and it is released before the app whose state it points to.
    void cleanup() {
        setShellContextProvider(nullptr);
        m_view.reset();
        m_ctx->finishAll();
        test::settle(20);
        m_ctx.reset();
        m_app.reset();
    }

    void gallery() {
        AccountInfo expired;
        // Scripted before the profile is opened, so the login done while opening already reports
        // the expired account.
        expired.status = "Expired";
        expired.expiry = QDateTime(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC);
        m_app->script("pa")->account = expired;
        QVERIFY(m_app->openAndIdle(test::shellProfile("pa", "Home IPTV")));
        // Set only after the profile has opened, so the first load succeeds and just the refresh
        // fails. That leaves an older list in place, which is what the stale banner needs.
        m_app->script("pa")->downloadFailure = [] {
            return std::make_exception_ptr(XtreamException("Could not reach the server."));
        };
        QVERIFY(m_app->refresh());

        // Owns the models while the QVariantList carries plain pointers to them. Holding them by
        // unique_ptr keeps those addresses valid when the vector grows.
        std::vector<std::unique_ptr<CatalogStateModel>> states;
        QVariantList stateList;
        // This order decides the names in the page: noAccount becomes state_0 and error becomes
        // state_2, the two whose buttons are clicked below.
        for (CatalogStatus s : {CatalogStatus::noAccount, CatalogStatus::loading, CatalogStatus::error,
                                CatalogStatus::empty}) {
            states.push_back(std::make_unique<CatalogStateModel>(m_app->state.get()));
            states.back()->setStatus(int(s));
            stateList << QVariant::fromValue<QObject *>(states.back().get());
        }
        CatalogIssueBannersModel banners(m_app->state.get());
        banners.setShowAccountIssue(true);
        QVERIFY(banners.hasIssue() && banners.hasStale());
        // The date survives the refresh's second login.
        QCOMPARE(banners.issueBody(), QString("It expired on 11/30/2026. Renew it with your provider to keep watching."));

        UserStore &store = *m_app->state->user();
        // Three of ten known episodes are marked, so series 7 is only partly watched, while heat
        // is marked as a whole.
        store.rememberSeriesEpisodes(7, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
        store.markEpisodesWatched("series:7", {{"1", 0}, {"2", 0}, {"3", 0}});
        store.markWatched(m_cat->heat->key);
        const WatchMarkEnv env{m_cat->catalog, nullptr, true, true};
        QVariantList marks;
        for (const ItemPtr &i : ItemList{m_cat->heat, m_cat->lost, m_cat->alien})
            marks << QVariant::fromValue(WatchMark::of(&store, *i, env));
        const QString kids = store.createFolder("Kids");
        store.addToFolder(kids, {"movie:2", "movie:4"});
        ItemActionSheet sheet(m_ctx, &store, m_cat->heat, kids, ItemList{m_cat->heat});
        FolderChooser chooser(m_ctx, &store, std::nullopt);

        QQuickItem *root = show(kGallery, {{"states", stateList},
                                           {"banners", QVariant::fromValue<QObject *>(&banners)},
                                           {"marks", marks},
                                           {"sheet", QVariant::fromValue<QObject *>(&sheet)},
                                           {"chooser", QVariant::fromValue<QObject *>(&chooser)}});
        QVERIFY(root);
        QVERIFY(find("watchedBadge"));
        QVERIFY(find("watchedCount"));
        QVERIFY(find("accountIssueBanner"));
        QVERIFY(find("staleListBanner"));
        QVERIFY(find("markUpTo"));
        QTest::qWait(100);
        const QString dir = vexo::test::binaryDir() + "/screenshots";
        // save() does not create missing folders and would return false.
        QDir().mkpath(dir);
        QVERIFY(m_view->grabWindow().save(dir + "/shell_widgets.png"));
        qInfo().noquote() << "screenshot:" << dir + "/shell_widgets.png";

        // The no-account view's buttons reach the shell functions through the view's context.
        QQuickItem *add = findIn(find("state_0"), "catalogStatePrimary");
        QVERIFY(add);
        click(add);
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        QCOMPARE(m_ctx->pushed.back().route.name, QString(route::profileEdit));
        // The error view's second button adds a second page, so the count must reach 2 before
        // back() is read; until then back() is still the first button's page.
        click(findIn(find("state_2"), "catalogStateSecondary"));
        QVERIFY(test::waitFor([&] { return m_ctx->pushed.size() == 2; }));
        QCOMPARE(m_ctx->pushed.back().route.profile->id(), QStringLiteral("pa"));
        // A row of the sheet runs its action.
        click(find("markUpTo"));
        QVERIFY(test::waitFor([&] { return !sheet.isOpen(); }));
        QCOMPARE(m_ctx->toasts.back().text, QStringLiteral("Marked as watched"));
        m_app->script("pa")->downloadFailure = nullptr;
    }

    // The field is focused at once; Enter answers what was typed, spaces and all.
    void textQuestion() {
        TextQuestion question("New folder", "Folder name", "");
        // Stays an invalid QVariant until the sheet asks to close. An empty text would still be
        // valid, so isValid() tells "not answered yet" from "answered with nothing".
        QVariant answer;
        connect(&question, &SheetModel::closeRequested, this, [&](const QVariant &v) { answer = v; });
        QQuickItem *root = show(kQuestion, {});
        QVERIFY(root);
        QObject *dialog = root->property("dialog").value<QObject *>();
        dialog->setProperty("question", QVariant::fromValue<QObject *>(&question));
        QMetaObject::invokeMethod(dialog, "open");
        // Key events go to the item with focus, so typing before this point could lose the first
        // letters.
        QVERIFY(test::waitFor([&] { return find("textQuestionField") && find("textQuestionField")->hasActiveFocus(); }));
        for (const char ch : std::string(" Kids "))
            QTest::keyClick(m_view.get(), ch);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return answer.isValid(); }));
        QCOMPARE(answer.toString(), QStringLiteral(" Kids "));
    }
};

QTEST_MAIN(TestShellWidgets)
#include "tst_shell_widgets_gui.moc"
