/*
 * Tests, through Qt Test, how account-bound screens, the catalogue state content, its model, the
 * issue banners and the refresh actions react when the app state changes. A new app with two
 * profiles and a new test context are built for each test, so no state carries over. Tests open
 * profiles through the app, hold or fail downloads through the script of a profile id, and then
 * read signal spies, the models and what the context recorded: toasts, confirms, leaves and pushed
 * routes. Much of the work is asynchronous, so a gate is closed before the action it should hold,
 * and results are awaited before they are compared.
 */
#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_test_context.h"
#include "ui/widgets/account_bound.h"
#include "ui/widgets/catalog_state.h"
#include "ui/widgets/refresh_actions.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

// The status is a column type in stateContent_data(), and QTest::addColumn and QFETCH need it
// known to the meta-type system. The macro has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(vexo::CatalogStatus)

namespace {

using Toast = test::ShellTestContext::Toast;

// Pins the language, so the expected strings don't depend on the locale of the machine.
const AppLocalizations &en() { return AppLocalizationsEn::instance(); }

// Assigned by name to downloadFailure rather than called there, so the exception is built when the
// script asks for it.
std::exception_ptr outage() { return std::make_exception_ptr(XtreamException("Could not reach the server.")); }

// A detail page: it leaves its route when the account changes under it.
class DetailPage : public AccountBound {
public:
    // The context is borrowed: it must outlive the page, which holds when the page is a local of a
    // test and the context is released in cleanup().
    DetailPage(AppState *app, test::ShellTestContext *ctx) : AccountBound(app), m_ctx(ctx) {}
    int changes = 0;
    // Leaves two traces a test can compare: its own counter and, through leaveRouteOf(), the
    // context's leaves count.
    void onAccountChanged() override {
        ++changes;
        leaveRouteOf(*m_ctx);
    }

private:
    test::ShellTestContext *m_ctx;
};

}  // namespace

// Qt Test runs the private slots as tests, except init() and cleanup(), which wrap every test and
// every data row.
class TestAccountBound : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    // Shared because the refresh actions and the models' setContext() take the shared pointer;
    // DetailPage gets the raw one.
    std::shared_ptr<test::ShellTestContext> m_ctx;
    // The ids "pa" and "pb" matter: script() is looked up by them and accountId() is compared with
    // them.
    const Profile m_a = test::shellProfile("pa", "A");
    const Profile m_b = test::shellProfile("pb", "B");

    // Borrowed from m_app, so the pointer is good until cleanup() resets the app; don't keep it
    // across tests.
    AppState *state() const { return m_app->state.get(); }

private Q_SLOTS:
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({m_a, m_b}));
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = state();
    }
    // The order matters: pending work on the context is finished and given time to unwind while
    // both objects still exist. The context goes before the app, because its appState points into
    // the app.
    void cleanup() {
        m_ctx->finishAll();
        test::settle(20);
        m_ctx.reset();
        m_app.reset();
    }

    void rebindsOncePerAccountChange() {
        QVERIFY(m_app->openAndIdle(m_a));
        AccountBound bound(state());
        bound.setListens({"lists"});
        bound.start();
        QCOMPARE(bound.userStore(), state()->user());
        QCOMPARE(bound.accountId(), std::optional<QString>("pa"));
        QCOMPARE(bound.listenableCount(), 1);
        // The spies are attached after start(), so the first binding isn't counted and both begin
        // at 0.
        QSignalSpy changed(&bound, &AccountBound::accountChanged);
        QSignalSpy rebuild(&bound, &AccountBound::rebuild);

        // Notifications that keep account and store: nothing.
        QCOMPARE(m_app->refresh(), std::optional(RefreshOutcome{RefreshOutcomeKind::ok, {}}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rebuild.count(), 0);

        QVERIFY(m_app->openAndIdle(m_b));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bound.userStore(), state()->user());
        QCOMPARE(bound.accountId(), std::optional<QString>("pb"));
        QCOMPARE(bound.listenableCount(), 1);
        // The account change brings one rebuild of its own. The count then runs 0, 1 after the
        // switch, 2 after the folder, and stays 2 after markWatched(), whose counter isn't among
        // the listened names.
        QCOMPARE(rebuild.count(), 1);

        // The new store's named counter rebuilds; another counter does not.
        state()->user()->createFolder("Kids");
        QCOMPARE(rebuild.count(), 2);
        state()->user()->markWatched("movie:1");
        // Gives a late rebuild the chance to arrive, so the unchanged count below means something.
        test::settle(10);
        QCOMPARE(rebuild.count(), 2);
        QCOMPARE(changed.count(), 1);
    }

    void lastAccountRemoved() {
        QVERIFY(m_app->openAndIdle(m_a));
        AccountBound bound(state());
        bound.setListens({"lists", "history"});
        bound.start();
        QCOMPARE(bound.listenableCount(), 2);
        QSignalSpy changed(&bound, &AccountBound::accountChanged);
        // Deleting the profile that isn't open leaves the binding alone; deleting the open one,
        // the last left, is the single change counted below.
        QVERIFY(test::await(state()->deleteProfile(m_b)));
        QCOMPARE(changed.count(), 0);
        QVERIFY(test::await(state()->deleteProfile(m_a)));
        QVERIFY(test::waitFor([&] { return !state()->active(); }));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!bound.userStore());
        QVERIFY(!bound.accountId());
        // With no store there are no counters to listen to, so the count drops from 2 to 0
        // although both names are still set.
        QCOMPARE(bound.listenableCount(), 0);
    }

    // A screen that is not shown binds again but is neither reset nor rebuilt.
    void hiddenScreenRebindsQuietly() {
        QVERIFY(m_app->openAndIdle(m_a));
        DetailPage page(state(), m_ctx.get());
        page.setListens({"lists"});
        page.start();
        // Unmounted before the switch, so the account change finds the page hidden.
        page.setMounted(false);
        QSignalSpy rebuild(&page, &AccountBound::rebuild);
        QVERIFY(m_app->openAndIdle(m_b));
        QCOMPARE(page.userStore(), state()->user());
        QCOMPARE(page.changes, 0);
        QCOMPARE(m_ctx->leaves, 0);
        // The folder goes into the new store, to whose "lists" counter the page is now bound, so
        // the missing rebuild comes from being hidden and not from a stale binding.
        state()->user()->createFolder("Kids");
        QCOMPARE(rebuild.count(), 0);
    }

    void detailPageLeavesOnAccountChange() {
        QVERIFY(m_app->openAndIdle(m_a));
        DetailPage page(state(), m_ctx.get());
        // No listens are set: the account change reaches the page without any named counter.
        page.start();
        QVERIFY(m_app->openAndIdle(m_b));
        QCOMPARE(page.changes, 1);
        QCOMPARE(m_ctx->leaves, 1);
        // Stopped: later changes reach it no more.
        page.stop();
        QVERIFY(m_app->openAndIdle(m_a));
        QCOMPARE(page.changes, 1);
    }

    // Each row gives the inputs and the expected content; an empty view stands for nothing to show
    // in place of the catalogue.
    void stateContent_data() {
        QTest::addColumn<CatalogStatus>("status");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("actions");
        const QStringList retry{"retry", "editAccount"};
        QTest::newRow("no account") << CatalogStatus::noAccount << "" << "empty" << "No IPTV account yet"
                                    << "Add your IPTV account to watch live TV, movies and series. You can also play "
                                       "videos from your home network."
                                    << QStringList{"addAccount", "homeMedia"};
        QTest::newRow("loading") << CatalogStatus::loading << "" << "loading" << "" << "" << QStringList{};
        QTest::newRow("error with a text") << CatalogStatus::error << "Could not reach the server." << "empty"
                                           << "Couldn't load the list" << "Could not reach the server." << retry;
        // Without an error text the title is repeated as the message, so the message isn't blank.
        QTest::newRow("error without a text") << CatalogStatus::error << "" << "empty" << "Couldn't load the list"
                                              << "Couldn't load the list" << retry;
        QTest::newRow("empty") << CatalogStatus::empty << "" << "empty" << "This list is empty"
                               << "Your provider sent no channels, movies or series for this account. Try again later "
                                  "or check the account details."
                               << retry;
        // A leftover error text must not bring up a view once the list is ready.
        QTest::newRow("ready") << CatalogStatus::ready << "boom" << "" << "" << "" << QStringList{};
    }
    void stateContent() {
        QFETCH(CatalogStatus, status);
        QFETCH(QString, lastError);
        QFETCH(QString, view);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, actions);
        // The table can't hold an absent value, so an empty lastError is turned into nullopt here.
        // The third argument, a custom message, stays unset; noAccountTexts() covers it.
        const CatalogStateContent c = catalogStateContent(
            status, lastError.isEmpty() ? std::nullopt : std::optional(lastError), std::nullopt, en());
        QCOMPARE(c.view, view);
        QCOMPARE(c.title, title);
        QCOMPARE(c.message, message);
        // Flattened with the primary action first, so the comparison checks which button is which
        // as well as which ids are present.
        QStringList got;
        if (c.primary)
            got << c.primary->id;
        if (c.secondary)
            got << c.secondary->id;
        QCOMPARE(got, actions);
    }

    void noAccountTexts() {
        // A custom message replaces the default text but leaves both buttons in place.
        const auto own = catalogStateContent(CatalogStatus::noAccount, {}, QString("Add one to browse."), en());
        QCOMPARE(own.message, QStringLiteral("Add one to browse."));
        QCOMPARE(own.primary->label, QStringLiteral("Add IPTV account"));
        QCOMPARE(own.secondary->label, QStringLiteral("Home Media"));
        // Here the last argument replaces the title, while the button label still follows the
        // language passed in.
        const auto titled = noAccountContent(AppLocalizationsTr::instance(), {}, QString("Hi"));
        QCOMPARE(titled.title, QStringLiteral("Hi"));
        QCOMPARE(titled.primary->label, QString::fromUtf8("IPTV hesabı ekle"));
        QCOMPARE(catalogLoadingText("", en()), QStringLiteral("Loading list"));
        QCOMPARE(catalogLoadingText("Downloading list", en()), QStringLiteral("Downloading list"));
    }

    // The model follows the state: no account, then loading while the list downloads, then ready.
    void modelFollowsTheState() {
        CatalogStateModel model(state());
        QCOMPARE(model.view(), QStringLiteral("empty"));
        QCOMPARE(model.primary().value("id").toString(), QStringLiteral("addAccount"));
        QVERIFY(!model.refreshing());
        // Closed before the profile is opened; otherwise the download could finish before the
        // loading view is seen.
        m_app->script("pa")->downloadGate->closed = true;
        m_app->open(m_a);
        QVERIFY(test::waitFor([&] { return model.view() == "loading"; }));
        QVERIFY(model.refreshing());
        // Waits until the generic fallback text gives way to the text of the running download.
        QVERIFY(test::waitFor([&] { return model.loadingText() != "Loading list"; }));
        m_app->script("pa")->downloadGate->open();
        QVERIFY(test::waitFor([&] { return model.view().isEmpty(); }));
        QVERIFY(!model.refreshing());
        // A fixed status wins over the state's.
        model.setStatus(int(CatalogStatus::empty));
        QCOMPARE(model.title(), QStringLiteral("This list is empty"));
        // Its actions run on the context.
        model.setContext(m_ctx);
        m_ctx->firstPage = false;
        model.act("homeMedia");
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        QCOMPARE(m_ctx->pushed.back().route.name, QString(route::homeMedia));
    }

    void banners() {
        AccountInfo expired;
        expired.status = "Expired";
        // Set before the profile is opened, so that the opening already meets the expired account.
        m_app->script("pa")->account = expired;
        CatalogIssueBannersModel home(state());
        // The two models share one state and differ in this flag, which is why the expired account
        // shows in one and not in the other.
        home.setShowAccountIssue(true);
        CatalogIssueBannersModel browse(state());
        QVERIFY(!home.hasIssue() && !home.hasStale());
        QVERIFY(m_app->openAndIdle(m_a));
        QVERIFY(test::waitFor([&] { return home.hasIssue(); }));
        QCOMPARE(home.issueTitle(), QStringLiteral("Your IPTV subscription has expired"));
        QCOMPARE(home.issueBody(), QStringLiteral("Renew it with your provider to keep watching."));
        QCOMPARE(home.issueIcon(), QStringLiteral("event_busy"));
        QVERIFY(!browse.hasIssue());
        // A failed refresh over a shown list: the stale banner, until the phase leaves error.
        m_app->script("pa")->downloadFailure = outage;
        const auto outcome = m_app->refresh();
        QCOMPARE(outcome->kind, RefreshOutcomeKind::failed);
        QVERIFY(browse.hasStale());
        QCOMPARE(browse.staleText(), "Showing the saved list. Couldn't update: " + *outcome->message);
        m_app->script("pa")->downloadFailure = nullptr;
        QVERIFY(m_app->refresh());
        QVERIFY(!browse.hasStale());
        browse.setContext(m_ctx);
        browse.editAccount();
        QVERIFY(test::waitFor([&] { return !m_ctx->pushed.empty(); }));
        QCOMPARE(m_ctx->pushed.back().route.name, QString(route::profileEdit));
        QCOMPARE(m_ctx->pushed.back().route.profile, std::optional<Profile>(m_a));
    }

    void outcomeToasts() {
        using K = RefreshOutcomeKind;
        // The bool marks an error toast. The outer parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        QCOMPARE(refreshOutcomeToast({K::ok, {}}), (std::optional(std::pair<QString, bool>{"List updated", false})));
        QCOMPARE(refreshOutcomeToast({K::noAccount, {}}),
                 (std::optional(std::pair<QString, bool>{"Add an IPTV account first.", false})));
        // A failure's own message wins over the generic "Refresh failed"; a superseded refresh
        // yields no toast at all.
        QCOMPARE(refreshOutcomeToast({K::failed, QString("No route")}),
                 (std::optional(std::pair<QString, bool>{"No route", true})));
        QCOMPARE(refreshOutcomeToast({K::failed, {}}), (std::optional(std::pair<QString, bool>{"Refresh failed", true})));
        QVERIFY(!refreshOutcomeToast({K::superseded, {}}));
    }

    void refreshActions() {
        // Without a profile neither asks nor refreshes.
        QVERIFY(test::await(refreshWithConfirm(m_ctx)));
        QVERIFY(test::await(retryRefresh(m_ctx)));
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"Add an IPTV account first.", false},
                                                    {"Add an IPTV account first.", false}}));
        // The missing profile is noticed before the question, so even the confirming variant asks
        // nothing.
        QCOMPARE(m_ctx->confirms, 0);
        m_ctx->toasts.clear();
        QVERIFY(m_app->openAndIdle(m_a));
        // Taken as a baseline because opening the profile may itself download; the checks below
        // compare against it.
        const int downloads = m_app->script("pa")->downloads;

        // Answered No: no refresh, no toast.
        QVERIFY(test::await(refreshWithConfirm(m_ctx)));
        QCOMPARE(m_ctx->confirms, 1);
        QCOMPARE(m_app->script("pa")->downloads, downloads);
        QVERIFY(m_ctx->toasts.empty());

        m_ctx->confirmAnswer = true;
        QVERIFY(test::await(refreshWithConfirm(m_ctx)));
        QCOMPARE(m_app->script("pa")->downloads, downloads + 1);
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"List updated", false}}));

        m_app->script("pa")->downloadFailure = outage;
        QVERIFY(test::await(retryRefresh(m_ctx)));
        // The earlier "List updated" is still recorded, so the failure is the second toast.
        QCOMPARE(m_ctx->toasts.size(), size_t(2));
        QVERIFY(m_ctx->toasts.back().error);
        QCOMPARE(m_ctx->toasts.back().text, *state()->lastError());
        m_app->script("pa")->downloadFailure = nullptr;
    }

    // While a refresh runs the question is not asked, but "Try again" joins it and reports it.
    void whileRefreshing() {
        QVERIFY(m_app->openAndIdle(m_a));
        m_app->script("pa")->downloadGate->closed = true;
        // The count expected once the refresh has begun: if opening left it at 1, the wait is for
        // 2. From then on that download is held at the gate.
        const int downloads = m_app->script("pa")->downloads + 1;
        state()->refresh();
        QVERIFY(test::waitFor([&] { return m_app->script("pa")->downloads == downloads; }));
        m_ctx->confirmAnswer = true;
        QVERIFY(test::await(refreshWithConfirm(m_ctx)));
        QCOMPARE(m_ctx->confirms, 0);
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{QString::fromUtf8("The list is already refreshing…"), false}}));
        bool done = false;
        // The coroutine reaches its captures through the lambda object, so run and done must stay
        // alive until it has finished.
        auto run = [&]() -> QCoro::Task<> {
            co_await retryRefresh(m_ctx);
            done = true;
        };
        auto t = run();
        test::settle(20);
        // Still waiting while the gate is closed, which shows that the retry follows the running
        // refresh to its end.
        QVERIFY(!done);
        m_app->script("pa")->downloadGate->open();
        QVERIFY(test::waitFor([&] { return done; }));
        // The count is unchanged, so the retry joined the running download instead of starting
        // another.
        QCOMPARE(m_app->script("pa")->downloads, downloads);
        QCOMPARE(m_ctx->toasts.back(), (Toast{"List updated", false}));
    }

    // Superseded by opening another account, or the caller left: nothing is said.
    void silentOutcomes() {
        QVERIFY(m_app->openAndIdle(m_a));
        m_app->script("pa")->downloadGate->closed = true;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await retryRefresh(m_ctx);
            done = true;
        };
        auto t = run();
        // The refresh must be under way before the other account is opened, or there would be
        // nothing to supersede.
        QVERIFY(test::waitFor([&] { return state()->phase() == LoadPhase::refreshing; }));
        m_app->open(m_b);
        // Lets the old account's download run on after the switch, so its late end is what the
        // caller has to keep quiet about.
        m_app->script("pa")->downloadGate->open();
        QVERIFY(test::waitFor([&] { return done; }));
        QVERIFY(m_ctx->toasts.empty());
        // The second account must be idle first, so the next retry starts from a settled state.
        QVERIFY(test::waitFor([&] { return state()->phase() == LoadPhase::idle; }));

        m_ctx->isMounted = false;
        QVERIFY(test::await(retryRefresh(m_ctx)));
        QVERIFY(m_ctx->toasts.empty());
    }
};

// Runs on a QCoreApplication, without a GUI application, so what is tested here must not need one.
QTEST_GUILESS_MAIN(TestAccountBound)
#include "tst_account_bound.moc"
