// The account list over a real app state and profile store: rows, opening, editing, and removal
// with its confirmation, the downloads paragraph and the adult PIN checked by the real lock.
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "ui/accounts/account_test_env.h"
#include "ui/accounts/profiles_model.h"
#include "ui/shell/shell_nav.h"
#include "ui/shell_app_fixture.h"

#include <QLocale>
#include <QtTest>

using namespace vexo;

namespace {

// Every account built here shares the user "anna" and its password, so rows differ only in id,
// name and host. An empty url gives an account without a host.
Profile xtream(const QString &id, const QString &name, const QString &url = "http://tv.example:8080") {
    return Profile(id, name, url, "anna", "pw", ProfileKind::xtream);
}

}  // namespace

// Each test runs against a fresh app with two stored accounts, Alpha open and Beta idle. The model
// under test is built by list() and talks to m_env, which plays the dialogs and the navigation: a
// test sets its answers first, runs one action to its end, then reads what was asked, pushed or
// popped. The store, the app state and the lock are real, so results are read back from them as
// well as from the model.
class TestProfilesScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    // Shared with the model, while the test keeps its own reference to set answers and read
    // counters during a run.
    std::shared_ptr<test::AccountTestEnv> m_env;
    test::MemoryPinStore m_pins;
    test::MemoryLockSettings m_lockSettings;
    // Built on the addresses of the two members above; being declared after them, it is destroyed
    // before them.
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<ShellNav> m_nav;
    std::unique_ptr<DownloadService> m_downloads;
    const Profile m_a = xtream("pa", "Alpha");
    const Profile m_b = xtream("pb", "Beta");

    // The model borrows m_downloads through a raw pointer. Tests hold it in a local variable, so
    // it is gone before cleanup() starts taking the environment apart.
    std::unique_ptr<ProfilesModel> list() {
        auto m = std::make_unique<ProfilesModel>();
        m->setDownloads(m_downloads.get());
        m->setEnv(m_env);
        return m;
    }
    // Reads the store, not the model, so a test can tell a real removal from a row that merely
    // vanished.
    QStringList ids() const {
        QStringList out;
        for (const Profile &p : m_app->state->profiles().profiles())
            out << p.id();
        return out;
    }
    // Gives a null string when no account is open, so a comparison fails instead of dereferencing
    // nothing.
    QString activeId() const { return m_app->state->active() ? m_app->state->active()->id() : QString(); }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English));
        // The hash is still computed by PBKDF2, but directly inside the coroutine, which never
        // suspends. The hook is static, so setting it once covers the whole run.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
    }
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({m_a, m_b}));
        QVERIFY(m_app->openAndIdle(m_a));
        // The PIN store is a member and outlives each test. A PIN left by a removal() row would
        // still be there when removingTheActiveAccountOpensTheOther() runs, which supplies no
        // typed PIN.
        m_pins.values.clear();
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        m_nav = std::make_unique<ShellNav>();
        // Starting away from home lets a test tell "went home" from "stayed where it was".
        m_nav->setTab(ShellNav::settings);
        m_downloads = std::make_unique<DownloadService>();
        m_env = std::make_shared<test::AccountTestEnv>();
        // The environment gets plain pointers, so it is filled last, once the objects exist, and
        // owns none of them.
        m_env->appState = m_app->state.get();
        m_env->lock = m_lock.get();
        m_env->shellNav = m_nav.get();
    }
    void cleanup() {
        // Runs while the state, lock and navigation are still alive, and the settle lets resumed
        // coroutines finish. The environment is then released before the app and the lock it
        // points to.
        m_env->finishAll();
        test::settle(20);
        m_env.reset();
        m_app.reset();
        m_lock.reset();
    }

    void rowsShowAvatarAndSecondLine_data() {
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("xtream") << xtream("p1", "home") << "H" << QString::fromUtf8("anna • tv.example");
        // Without a host the separator goes too, leaving the bare user name.
        QTest::newRow("empty name, no host") << xtream("p2", "", "") << "?" << "anna";
        // The letter is "e" plus a combining accent, two code points. Taking just the first one
        // would give "E" without its accent.
        QTest::newRow("accented letter")
            << xtream("p3", QString::fromUtf8("e\u0301lan")) << QString::fromUtf8("E\u0301") << QString::fromUtf8("anna • tv.example");
        // Thumb and skin tone are each a surrogate pair, four UTF-16 units in all, and must stay
        // together as one avatar.
        QTest::newRow("emoji with a modifier") << xtream("p4", QString::fromUtf8("\U0001F44D\U0001F3FD fans"))
                                               << QString::fromUtf8("\U0001F44D\U0001F3FD")
                                               << QString::fromUtf8("anna • tv.example");
        // A playlist has no user, so a fixed label takes that place. Port, path and query stay out
        // of the subtitle.
        QTest::newRow("m3u") << Profile("p5", "List", "https://cdn.example:8443/a.m3u?k=1", "", "", ProfileKind::m3u)
                             << "L" << QString::fromUtf8("M3U • cdn.example");
    }
    void rowsShowAvatarAndSecondLine() {
        QFETCH(Profile, profile);
        QFETCH(QString, avatar);
        QFETCH(QString, subtitle);
        QCOMPARE(avatarLetter(profile.name()), avatar);
        QCOMPARE(accountSubtitle(profile), subtitle);
    }

    void theListFollowsTheStoreAndTheActiveProfile() {
        auto m = list();
        QCOMPARE(m->count(), 2);
        QCOMPARE(m->data(m->index(0), ProfilesModel::IdRole).toString(), QString("pa"));
        QVERIFY(m->data(m->index(0), ProfilesModel::ActiveRole).toBool());
        QVERIFY(!m->data(m->index(1), ProfilesModel::ActiveRole).toBool());
        // A change made elsewhere shows at once.
        QVERIFY(!test::await(m_app->state->profiles().upsert(xtream("pc", "Gamma"))).value());
        // Read without waiting: the new row must be there by the time the awaited upsert is done.
        QCOMPARE(m->count(), 3);
        QVERIFY(m_app->open(m_b));
        QVERIFY(test::waitFor([&] { return m->data(m->index(1), ProfilesModel::ActiveRole).toBool(); }));
        QVERIFY(!m->data(m->index(0), ProfilesModel::ActiveRole).toBool());
    }

    void selectingTheActiveAccountGoesBack() {
        auto m = list();
        // Also set in the next test, where backs stays 0: a way back is used only when the chosen
        // account is already open.
        m_env->back = true;
        QVERIFY(test::await(m->selectNow(m_a)));
        QCOMPARE(m_env->backs, 1);
        QCOMPARE(m_env->popsToFirst, 0);
        QCOMPARE(m_nav->tab(), int(ShellNav::settings));
    }

    void selectingAnotherAccountOpensItAndGoesHome() {
        auto m = list();
        m_env->back = true;
        QVERIFY(test::await(m->selectNow(m_b)));
        QCOMPARE(activeId(), QString("pb"));
        QCOMPARE(m_env->backs, 0);
        QCOMPARE(m_env->popsToFirst, 1);
        QCOMPARE(m_nav->tab(), int(ShellNav::home));
    }

    void editingReturnsToTheListOrOpens_data() {
        QTest::addColumn<QString>("edited");  // empty: a new account
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("popsToFirst");
        QTest::newRow("new account saved") << "" << true << "pn" << 1;
        QTest::newRow("new account left") << "" << false << "pa" << 0;
        QTest::newRow("other account saved stays") << "pb" << true << "pa" << 0;
        // The id stays "pa" whether or not the account is reopened, so only the pop and the
        // generation can tell this row from the one above.
        QTest::newRow("active account saved reopens") << "pa" << true << "pa" << 1;
    }
    void editingReturnsToTheListOrOpens() {
        QFETCH(QString, edited);
        QFETCH(bool, saved);
        QFETCH(QString, active);
        QFETCH(int, popsToFirst);
        auto m = list();
        std::optional<Profile> profile;
        if (!edited.isEmpty())
            profile = m_app->state->profiles().byId(edited);
        // The lambda takes its values as parameters because they are copied into the coroutine
        // frame. Captures would die with the temporary lambda while editNow still waits for the
        // page's answer.
        test::Outcome<bool> run([](ProfilesModel *m, std::optional<Profile> p) -> QCoro::Task<bool> {
            co_await m->editNow(p);
            co_return true;
        }(m.get(), profile));
        QCOMPARE(m_env->pushed.size(), size_t(1));
        QCOMPARE(m_env->pushed.front().route.name, QString("profileEdit"));
        QCOMPARE(m_env->pushed.front().route.profile, profile);
        const int opensBefore = m_app->state->generation();
        // copyWith keeps the id, so the edited account is still the same one. A new account is
        // stored by the test itself, since no real edit page runs.
        Profile result = profile ? profile->copyWith("Edited") : xtream("pn", "New");
        if (!profile)
            QVERIFY(!test::await(m_app->state->profiles().upsert(result)).value());
        // An invalid QVariant stands for leaving the page without saving.
        m_env->answerPush(saved ? QVariant::fromValue(result) : QVariant());
        QVERIFY(run.wait());
        QCOMPARE(activeId(), active);
        QCOMPARE(m_env->popsToFirst, popsToFirst);
        // Only an opened account moves the open generation on.
        QCOMPARE(m_app->state->generation() != opensBefore, popsToFirst == 1);
    }

    void removal_data() {
        QTest::addColumn<bool>("pinSet");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("typed");  // "-": the PIN dialog is cancelled
        QTest::addColumn<bool>("removed");
        QTest::newRow("no PIN: the confirmation is enough") << false << true << "" << true;
        QTest::newRow("cancelled confirmation") << false << false << "" << false;
        QTest::newRow("right PIN") << true << true << "2468" << true;
        QTest::newRow("wrong PIN") << true << true << "1357" << false;
        QTest::newRow("cancelled PIN") << true << true << "-" << false;
    }
    void removal() {
        QFETCH(bool, pinSet);
        QFETCH(bool, confirmed);
        QFETCH(QString, typed);
        QFETCH(bool, removed);
        if (pinSet)
            QVERIFY(test::await(m_lock->setPin("2468")));
        m_env->confirmAnswer = confirmed;
        if (typed != "-")
            m_env->typedPin = typed;
        auto m = list();
        // True for refused removals too: it shows that the flow ended, not that anything was
        // removed.
        QVERIFY(test::await(m->removeNow(m_b)));
        // The order matters: the confirmation comes first, and the PIN is asked for only after a
        // yes and only when one is set.
        QStringList asked{"confirm: Remove Beta?"};
        if (pinSet && confirmed)
            asked << "pin: Enter the adult content PIN to remove the IPTV account.";
        QCOMPARE(m_env->asked, asked);
        QCOMPARE(ids(), (removed ? QStringList{"pa"} : QStringList{"pa", "pb"}));
        QCOMPARE(m->count(), removed ? 1 : 2);
        QCOMPARE(m_env->toasts, removed ? QStringList{"IPTV account removed"} : QStringList{});
        QCOMPARE(activeId(), QString("pa"));
    }

    void removingTheActiveAccountOpensTheOther() {
        auto m = list();
        QVERIFY(test::await(m->removeNow(m_a)));
        QCOMPARE(ids(), QStringList{"pb"});
        // The switch to the remaining account may finish after removeNow does, hence the wait.
        QVERIFY(test::waitFor([&] { return activeId() == "pb"; }));
        QVERIFY(test::await(m->removeNow(m_b)));
        QCOMPARE(m->count(), 0);
        QVERIFY(!m_app->state->active());
        QVERIFY(!m->unreadable());  // an empty list is not a failure to read
    }

    void unfinishedDownloadsAddAParagraph_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("paragraph");
        QTest::newRow("paused") << int(OfflineStatus::paused) << true;
        QTest::newRow("queued") << int(OfflineStatus::queued) << true;
        QTest::newRow("running") << int(OfflineStatus::running) << true;
        QTest::newRow("finished only") << int(OfflineStatus::done) << false;
        QTest::newRow("failed only") << int(OfflineStatus::failed) << false;
    }
    void unfinishedDownloadsAddAParagraph() {
        QFETCH(int, status);
        QFETCH(bool, paragraph);
        auto put = [&](const QString &id, const QString &profile, OfflineStatus st) {
            OfflineItem i;
            i.id = id;
            i.profileId = profile;
            i.key = "movie:" + id;
            i.status = st;
            m_downloads->place(i);
        };
        put("d1", "pb", OfflineStatus(status));
        // Present in every row, so "finished only" and "failed only" would get the paragraph if
        // downloads were not filtered by account.
        put("d2", "pa", OfflineStatus::paused);  // another account's
        auto m = list();
        const QString base = "The account and its favorites, folders and watch history are removed from this device. "
                             "Your subscription with the provider isn't affected.";
        const QString extra = "\n\nIts unfinished downloads stop; finished downloads stay in Downloads.";
        QCOMPARE(m->removeMessage(m_b), paragraph ? base + extra : base);
    }
};

QTEST_MAIN(TestProfilesScreen)
#include "tst_profiles_screen.moc"
