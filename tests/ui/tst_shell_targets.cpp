// What the shell opens for a tapped notification, over a real app state with fake IPTV sources:
// another account's target asks to switch, a missing item or list shows its toast, a live target
// keeps the players, the launch gate holds everything back, and the devices screen.
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "features/follow_service.h"
#include "shell_app_fixture.h"
#include "shell_test_context.h"
#include "support/adult_lock_fakes.h"
#include "ui/shell/shell_model.h"
#include "ui/shell/shell_nav.h"

#include <QtTest>
#include "support/test_waits.h"

using namespace vexo;

namespace {

// The expected toast texts are compared whole, so a change of wording in the shell has to be made
// here as well.
const QString kGone = "The item in this notification is no longer in your list.";
const QString kNoList = "Couldn't open the notification because the list isn't available.";
const QString kRemoved = "The IPTV account of this notification has been removed.";

// A lock whose launch gate is up until the PIN "1234" is entered.
struct LaunchLock {
    // The lock keeps pointers to the store and the settings. Members are built in this order and
    // destroyed in reverse, so both are there for the lock's whole life.
    test::MemoryPinStore store;
    test::MemoryLockSettings settings{false, true, true};
    AdultLock lock{&store, &settings};
    LaunchLock() {
        // The hasher is static and stays replaced for the rest of the run. This one computes the
        // hash in place when it is called.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        const QString salt = "00112233445566778899aabbccddeeff";
        // The record must carry the same salt and round count that the hash was made with, or
        // entering the PIN would compute a different hash and the gate would never open.
        store.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        // Waits for the stored record to be read, so that start() can ask at once whether the gate
        // is up.
        test::await(lock.load());
    }
};

}  // namespace

// A test puts a target or screen name into m_follows, the shell model reacts to it, and the test
// context records what the model did: routes pushed, toasts, questions asked and players closed.
// The tests then read those records, so no window is needed.
class TestShellTargets : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::shared_ptr<test::ShellTestContext> m_ctx;
    std::unique_ptr<FollowService> m_follows;
    std::unique_ptr<ShellModel> m_shell;
    std::unique_ptr<LaunchLock> m_lock;
    const Profile m_a = test::shellProfile("pa", "Home IPTV");
    const Profile m_b = test::shellProfile("pb", "Cabin IPTV");

    // The shell up over an app state with both profiles and `open` active.
    bool start(const std::optional<Profile> &open, bool gate = false) {
        // Both accounts are scripted with the same film. The account switch test depends on such
        // overlap: it takes a key from the first account and expects it to open in the second.
        m_app = std::make_unique<test::ShellApp>();
        m_app->script("pa")->movies = {"Heat"};
        m_app->script("pb")->movies = {"Heat"};
        if (!m_app->start({m_a, m_b}))
            return false;
        if (open && !m_app->openAndIdle(*open))
            return false;
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = m_app->state.get();
        if (gate) {
            m_lock = std::make_unique<LaunchLock>();
            // A gate that is not up would make the gate test pointless, so this counts as a failed
            // start.
            if (!m_lock->lock.gateUp())
                return false;
            m_ctx->lock = &m_lock->lock;
        }
        m_follows = std::make_unique<FollowService>();
        m_shell = std::make_unique<ShellModel>();
        // The context and the follow service are handed over before started(), so the model has
        // both when it begins to look for pending targets.
        m_shell->setContext(m_ctx);
        m_shell->setFollows(m_follows.get());
        m_shell->started();
        test::settle(20);
        return true;
    }
    // Gives the key of the first catalog entry that is a channel, or of the first that is not when
    // live is false. The result is empty if there is none, which itemTargets() checks before using
    // it. A profile must be open.
    QString keyOf(bool live) const {
        const CatalogPtr c = m_app->state->catalog();
        for (auto it = c->byKey().begin(); it != c->byKey().end(); ++it)
            if ((std::dynamic_pointer_cast<const Channel>(it.value()) != nullptr) == live)
                return it.key();
        return {};
    }
    QStringList toasts() const {
        QStringList out;
        for (const auto &t : m_ctx->toasts)
            out << t.text;
        return out;
    }
    // Keeps the order of the pushes, so a test can also check which page came first.
    QStringList pushedNames() const {
        QStringList out;
        for (const auto &p : m_ctx->pushed)
            out << p.route.name;
        return out;
    }

private Q_SLOTS:
    // Anything still open in the context is finished first, while the shell is alive to take the
    // answer. The shell then goes before the follow service it points to, and the context before
    // the app state and lock it points to. The null check covers a start() that failed before the
    // context was made.
    void cleanup() {
        if (m_ctx)
            m_ctx->finishAll();
        test::settle(20);
        m_shell.reset();
        m_follows.reset();
        m_ctx.reset();
        m_app.reset();
        m_lock.reset();
        ShellNav::instance()->reset();
    }

    void pendingTargetRules() {
        QVERIFY(start(m_a));
        const CatalogPtr c = m_app->state->catalog();
        const QString key = keyOf(true);
        using R = std::pair<bool, bool>;  // item found, resolved
        // Reduces the result to two flags. Found means there is an item to open; resolved without
        // found means that waiting longer will not bring one.
        auto run = [&](const CatalogPtr &cat, NotificationTarget t, std::optional<QString> active) {
            auto [item, resolved] = ShellModel::pendingTarget(cat, t, active);
            return R{item != nullptr, resolved};
        };
        // An empty catalog decides nothing, so the target stays unresolved and can wait for the
        // list.
        QCOMPARE(run(Catalog::empty(), {key, std::nullopt}, QString("pa")), R(false, false));
        // The key is in this catalog, yet it is not returned, because the target names another
        // account. A target without an account, two lines down, is looked up in whichever list is
        // active.
        QCOMPARE(run(c, {key, QString("pb")}, QString("pa")), R(false, true));
        QCOMPARE(run(c, {key, QString("pa")}, QString("pa")), R(true, false));
        QCOMPARE(run(c, {key, std::nullopt}, QString("pa")), R(true, false));
        // With a loaded list, a key that is absent is settled: the item is gone.
        QCOMPARE(run(c, {"movie:999999", std::nullopt}, QString("pa")), R(false, true));
    }

    void itemTargets_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("playerCloses");
        QTest::newRow("live channel keeps the players") << true << false << "player" << 0;
        QTest::newRow("movie closes the players") << false << false << "movie" << 1;
        QTest::newRow("missing item") << false << true << "" << 0;
    }
    void itemTargets() {
        QFETCH(bool, live);
        QFETCH(bool, missing);
        QFETCH(QString, route);
        QFETCH(int, playerCloses);
        QVERIFY(start(m_a));
        const QString key = missing ? QString("movie:999999") : keyOf(live);
        QVERIFY(!key.isEmpty());
        m_follows->setOpenTarget(NotificationTarget{key, QString("pa")});
        // A cleared target is the sign that the shell has dealt with it. The pause after it lets a
        // late push or toast arrive before the records are compared.
        QTRY_VERIFY(!m_follows->openTarget());
        test::settle(20);
        QCOMPARE(pushedNames(), route.isEmpty() ? QStringList() : QStringList{route});
        QCOMPARE(toasts(), missing ? QStringList{kGone} : QStringList());
        QCOMPARE(m_ctx->playerCloses, playerCloses);
        // Open popups are dismissed once when a page is about to appear, and left alone when there
        // is only a toast to show.
        QCOMPARE(m_ctx->popupPops, missing ? 0 : 1);
        QCOMPARE(m_ctx->confirms, 0);
    }

    void noListShowsItsToast() {
        // No profile is opened, so there is no list and none on its way. The shell gives up at
        // once with a toast instead of waiting.
        QVERIFY(start(std::nullopt));
        m_follows->setOpenTarget(NotificationTarget{"live:x", std::nullopt});
        QTRY_VERIFY(!m_follows->openTarget());
        QCOMPARE(toasts(), QStringList{kNoList});
        QVERIFY(m_ctx->pushed.empty());
    }

    void aLoadingListKeepsTheTargetPending() {
        QVERIFY(start(std::nullopt));
        // The gate has to be closed before the profile is opened, or the download could finish
        // before the test sees the loading state.
        m_app->script("pa")->downloadGate->closed = true;
        QFuture<void> opening = m_app->state->openProfile(m_a);
        QTRY_COMPARE(m_app->state->catalogStatus(), CatalogStatus::loading);
        m_follows->setOpenTarget(NotificationTarget{"live:tr show tv hd", std::nullopt});
        // Gives the shell time to drop the target or show a toast by mistake; a check made at once
        // would prove nothing.
        test::settle(30);
        QVERIFY(m_follows->openTarget());
        QVERIFY(toasts().isEmpty());
        m_app->script("pa")->downloadGate->open();
        QTRY_VERIFY(!m_follows->openTarget());
        // The opening still uses the app state, which cleanup() destroys, so it has to finish
        // first.
        QVERIFY(test::waitFor([&] { return opening.isFinished(); }));
    }

    void anotherAccount_data() {
        QTest::addColumn<bool>("switchAccount");
        QTest::newRow("cancel drops it") << false;
        QTest::newRow("switch opens it when the catalog arrives") << true;
    }
    void anotherAccount() {
        QFETCH(bool, switchAccount);
        QVERIFY(start(m_a));
        const QString key = keyOf(true);
        // The answer is set before the target, since the question may be asked as soon as the
        // target arrives.
        m_ctx->confirmAnswer = switchAccount;
        m_follows->setOpenTarget(NotificationTarget{key, QString("pb")});
        QTRY_COMPARE(m_ctx->confirms, 1);
        QCOMPARE(m_ctx->asked.front().title, QString("Switch IPTV account?"));
        QCOMPARE(m_ctx->asked.front().message,
                 QString::fromUtf8("This notification belongs to the IPTV account “Cabin IPTV”. Switch to that "
                                   "account to open it."));
        QCOMPARE(m_ctx->asked.front().yes, QString("Switch account"));
        QCOMPARE(m_ctx->asked.front().no, QString("Cancel"));
        QVERIFY(!m_ctx->asked.front().destructive);
        if (!switchAccount) {
            // Cancel removes the target instead of leaving it pending, so the question does not
            // come back, and the active account stays the same.
            QTRY_VERIFY(!m_follows->openTarget());
            test::settle(20);
            QVERIFY(m_ctx->pushed.empty());
            QCOMPARE(m_app->state->active()->id(), QString("pa"));
            return;
        }
        // The account changes first, and the page follows only when the new catalog has the item,
        // so each step gets its own wait. The question must still have been asked just once at the
        // end.
        QTRY_COMPARE(m_app->state->active()->id(), QString("pb"));
        QTRY_COMPARE(pushedNames(), QStringList{"player"});
        QVERIFY(!m_follows->openTarget());
        // Closed for the switch; the live channel itself keeps them.
        QCOMPARE(m_ctx->playerCloses, 1);
        QCOMPARE(m_ctx->confirms, 1);
        QVERIFY(toasts().isEmpty());
    }

    // The id matches neither profile, so there is nothing to switch to: the shell shows the toast
    // without asking.
    void removedAccount() {
        QVERIFY(start(m_a));
        m_follows->setOpenTarget(NotificationTarget{keyOf(true), QString("gone")});
        QTRY_VERIFY(!m_follows->openTarget());
        QCOMPARE(toasts(), QStringList{kRemoved});
        QCOMPARE(m_ctx->confirms, 0);
    }

    void theLaunchGateHoldsTargetsBack() {
        QVERIFY(start(m_a, true));
        m_follows->setOpenTarget(NotificationTarget{keyOf(true), std::nullopt});
        m_follows->setOpenScreen("devices");
        // Both the item and the screen are waiting now. Nothing may be pushed while the gate is
        // up, and neither request may be lost.
        test::settle(30);
        QVERIFY(m_follows->openTarget());
        QVERIFY(m_ctx->pushed.empty());
        const auto checked = test::await(m_lock->lock.check("1234", true));
        QVERIFY(checked);
        QVERIFY(!m_lock->lock.gateUp());
        // Unlocking releases both requests without setting them again, the item first and the
        // devices screen second.
        QTRY_COMPARE(pushedNames(), (QStringList{"player", "devices"}));
        QVERIFY(!m_follows->openTarget());
        QVERIFY(m_follows->openScreen().isEmpty());
    }

    // The name may carry a profile id after an @ sign. No id or the id of the active profile opens
    // the screen directly; the id of another profile asks for a switch first.
    void devicesScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("leftPending");
        QTest::newRow("devices") << "devices" << false << false << true << false;
        QTest::newRow("devices@ active profile") << "devices@pa" << false << false << true << false;
        QTest::newRow("devices@ nothing after") << "devices@" << false << false << true << false;
        QTest::newRow("devices@ other, switch") << "devices@pb" << true << true << true << false;
        QTest::newRow("devices@ other, cancel") << "devices@pb" << true << false << false << false;
        // A name the shell does not handle is left in the follow service, not cleared, and causes
        // no question or push.
        QTest::newRow("another screen stays pending") << "settings" << false << false << false << true;
    }
    void devicesScreen() {
        QFETCH(QString, screen);
        QFETCH(bool, asks);
        QFETCH(bool, answer);
        QFETCH(bool, opens);
        QFETCH(bool, leftPending);
        QVERIFY(start(m_a));
        m_ctx->confirmAnswer = answer;
        m_follows->setOpenScreen(screen);
        // In the rows that expect no question the count is 0 from the start, so the check below
        // would pass too early without this pause.
        test::settle(30);
        QTRY_COMPARE(m_ctx->confirms, asks ? 1 : 0);
        if (opens)
            QTRY_COMPARE(pushedNames(), QStringList{"devices"});
        // The wait above ends at the first push. This pause and the second comparison make sure
        // that no further page follows, and that a cancelled switch pushes none.
        test::settle(20);
        QCOMPARE(pushedNames(), opens ? QStringList{"devices"} : QStringList());
        QCOMPARE(m_follows->openScreen().isEmpty(), !leftPending);
        if (asks && answer)
            QCOMPARE(m_app->state->active()->id(), QString("pb"));
    }
};

QTEST_MAIN(TestShellTargets)
#include "tst_shell_targets.moc"
