// The TV's outside-access questions: the address rules (normalising to https, the short display
// form), the loop between the reach dialog and the sign-in page, the note on the manual clock,
// the sign-in page's checks on a fake backend, and the real check against lighttpd WebDAV behind
// the TLS front (test CA trusted in-process), a plain page, a closed port and lighttpd's own TLS
// with a certificate nobody trusts (no request reaches it).
#include "core/clock.h"
#include "features/media/media_source_service.h"
#include "features/media/tv_media_adapter.h"
#include "fixtures/provider_fixture.h"
#include "fixtures/tls_front.h"
#include "support/fake_tv_media_backend.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_remote_access.h"

#include <QtTest>

using namespace vexo;

namespace {

using Pick = std::optional<std::optional<TvServerReach>>;

// A pick has two levels: an empty outer one means the dialog was left, an empty inner one means
// the sign-in-again tile, and a value is the chosen reach.
Pick choose(TvServerReach r) { return Pick(std::optional<TvServerReach>(r)); }
// The inner type is spelled out because Pick(std::nullopt) would empty the outer level and so mean
// that the dialog was left.
Pick again() { return Pick(std::optional<TvServerReach>()); }

// The reach dialog and the sign-in page as a script: the picks in turn, the logins in turn.
struct Script {
    // Both lists are used up from the front. An empty list answers like a user who leaves, so a
    // loop that asks more often than scripted ends instead of hanging.
    QList<Pick> picks;
    QList<std::optional<TvOutsideLogin>> logins;
    // The three lists below record what the loop handed to the dialog and the page, one entry per
    // showing, so their sizes also count the showings.
    QList<std::optional<TvServerReach>> dialogCurrent;
    QList<bool> dialogAgain;
    QList<std::optional<QString>> pageUsers;
    bool mounted = true;

    // The lambdas keep a pointer to this Script, so it must stay where it is and outlive every
    // copy of the returned steps.
    TvOutsideSteps steps() {
        TvOutsideSteps s;
        s.askReach = [this](QString, std::optional<TvServerReach> current, bool again) -> QCoro::Task<Pick> {
            dialogCurrent << current;
            dialogAgain << again;
            co_return picks.isEmpty() ? Pick() : picks.takeFirst();
        };
        s.signIn = [this](QString, std::optional<QString> user) -> QCoro::Task<std::optional<TvOutsideLogin>> {
            pageUsers << user;
            co_return logins.isEmpty() ? std::nullopt : logins.takeFirst();
        };
        s.mounted = [this] { return mounted; };
        return s;
    }
};

const TvOutsideLogin kLogin{QStringLiteral("https://nas.example.org/dav/"), QStringLiteral("vexo"), QStringLiteral("pw")};

}  // namespace

class TestTvRemoteAccess : public QObject {
    Q_OBJECT

    std::optional<TvOutsideLogin> connectWith(TvMediaBackend *backend, const QString &address, const QString &user,
                                              const QString &pass, QString *error) {
        // A new form for each call, so no text, error or busy state carries over from one attempt
        // to the next.
        TvOutsideSignInScreenModel form;
        form.setBackend(backend);
        form.setAddress(address);
        form.setUser(user);
        form.setPass(pass);
        const auto login = test::await(form.connectNow(), 30000);
        *error = form.error();
        // The outer level belongs to the wait and the inner one to the page. Both empties become
        // nullopt here, which is why the callers also compare the error text.
        return login ? *login : std::nullopt;
    }

private Q_SLOTS:
    // An empty expected text means the address is refused. Each accepted address ends in a slash,
    // which makes the last path segment a folder when names are resolved against it.
    void normalizes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalized");
        // A URL parser can take what stands before the first colon as the scheme, here the host
        // name, so an address with a port but no scheme needs care of its own.
        QTest::newRow("host, port and path, no scheme") << "nas.example.org:5006/webdav" << "https://nas.example.org:5006/webdav/";
        QTest::newRow("https without path") << "https://nas.example.org" << "https://nas.example.org/";
        QTest::newRow("trimmed, default port left out") << "  https://nas.example.org:443/dav/ " << "https://nas.example.org/dav/";
        // A login typed into the address must not end up in the address that is kept; user and
        // password have their own fields.
        QTest::newRow("user info, query and fragment dropped") << "https://u:p@nas.example.org/dav?x=1#top" << "https://nas.example.org/dav/";
        QTest::newRow("upper-case scheme") << "HTTPS://nas.example.org/a" << "https://nas.example.org/a/";
        // A plain http address is turned down, not quietly changed to https.
        QTest::newRow("http refused") << "http://nas.example.org/dav" << "";
        QTest::newRow("ftp refused") << "ftp://nas.example.org/dav" << "";
        QTest::newRow("empty") << "   " << "";
        // Three slashes leave the host empty, so the right scheme alone is not enough.
        QTest::newRow("no host") << "https:///dav" << "";
    }
    void normalizes() {
        QFETCH(QString, typed);
        QFETCH(QString, normalized);
        QCOMPARE(TvOutsideSignInScreenModel::normalized(typed).value_or(QString()), normalized);
    }

    // The scheme is dropped and a missing path becomes a slash. The port is left out only when it
    // is the default of that address's own scheme, so 443 vanishes on https but stays on http.
    void displays_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("443 and a path") << "https://nas.example.org:443/dav" << "nas.example.org/dav";
        QTest::newRow("8443 without path") << "https://nas.example.org:8443" << "nas.example.org:8443/";
        QTest::newRow("http's own port") << "http://nas.example.org:80/x" << "nas.example.org/x";
        QTest::newRow("443 on http is shown") << "http://nas.example.org:443/" << "nas.example.org:443/";
        QTest::newRow("no URL with a host") << "just some words" << "just some words";
        // A label already in the short form has no scheme to take off and comes back unchanged.
        QTest::newRow("saved label as it is") << "nas.example.org/dav/" << "nas.example.org/dav/";
    }
    void displays() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(tvDisplayAddress(address), shown);
    }

    // The focus index counts in the order of the choices, with outside at 1, so the two functions
    // have to change together. Without a current reach the focus starts on the first choice.
    void reachChoicesMarkTheCurrentAndOfferSignInLast() {
        const QVariantList plain = tvReachChoices(std::nullopt, false);
        QCOMPARE(plain.size(), 3);
        QCOMPARE(plain[0].toMap()["id"].toString(), "inside");
        QCOMPARE(plain[2].toMap()["id"].toString(), "both");
        QCOMPARE(tvReachFocusIndex(std::nullopt), 0);
        const QVariantList withLogin = tvReachChoices(TvServerReach::both, true);
        QCOMPARE(withLogin.size(), 4);
        QVERIFY(withLogin[2].toMap()["current"].toBool());
        QVERIFY(!withLogin[0].toMap()["current"].toBool());
        QCOMPARE(withLogin[3].toMap()["id"].toString(), "again");
        QCOMPARE(withLogin[3].toMap()["label"].toString(), "Sign in again (change user or password)");
        QCOMPARE(tvReachFocusIndex(TvServerReach::outside), 1);
        QCOMPARE(tvReachLabel(TvServerReach::inside), "Inside network (home only)");
    }

    void askLoop() {
        {  // Inside needs no page, also without any login.
            Script s;
            s.picks = {choose(TvServerReach::inside)};
            // After the address come the current reach, whether a login is kept, and the saved
            // user name. The star takes off the wait's own optional; what remains is empty when
            // the user leaves.
            const auto use = *test::await(tvAskOutsideUseWith(s.steps(), "nas.example.org/", std::nullopt, false, std::nullopt));
            QVERIFY(use && !use->login && use->reach == TvServerReach::inside);
            QVERIFY(s.pageUsers.isEmpty());
            QCOMPARE(s.dialogAgain, QList<bool>{false});
        }
        {  // A kept login: both from outside answers without a page.
            Script s;
            s.picks = {choose(TvServerReach::both)};
            const auto use = *test::await(tvAskOutsideUseWith(s.steps(), "a", TvServerReach::outside, true, "vexo"));
            // No login in the answer means only the reach changes and the kept login goes on
            // serving.
            QVERIFY(use && !use->login && use->reach == TvServerReach::both);
            QVERIFY(s.pageUsers.isEmpty());
            QCOMPARE(s.dialogAgain, QList<bool>{true});
        }
        {  // The sign-in-again tile: the page with the saved user name, the new login with the current reach.
            Script s;
            // The tile names no reach, so the answer has to take it from the current one passed
            // in, here outside.
            s.picks = {again()};
            s.logins = {kLogin};
            const auto use = *test::await(tvAskOutsideUseWith(s.steps(), "a", TvServerReach::outside, true, "vexo"));
            QVERIFY(use && use->login && use->reach == TvServerReach::outside);
            QCOMPARE(use->login->password, "pw");
            QCOMPARE(s.pageUsers, (QList<std::optional<QString>>{QString("vexo")}));
        }
        {  // A fresh choice of outside starts the page without a user name; Cancel brings the dialog back.
            Script s;
            s.picks = {choose(TvServerReach::outside), choose(TvServerReach::both)};
            s.logins = {std::nullopt, kLogin};
            // The run goes outside, Cancel, dialog, both, login. The reach comes from the second
            // pick, and the saved name "vexo" is passed in yet reaches neither page, because no
            // login is kept.
            const auto use = *test::await(tvAskOutsideUseWith(s.steps(), "a", std::nullopt, false, "vexo"));
            QVERIFY(use && use->login && use->reach == TvServerReach::both);
            QCOMPARE(s.pageUsers, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
            QCOMPARE(s.dialogCurrent.size(), 2);
        }
        {  // The tile is not offered without a kept login or for a home-only server.
            // With no picks the dialog is left at once, which is enough to see whether it was
            // offered the tile. Each call fails one of the two conditions: first no kept login,
            // then a reach of inside.
            Script s;
            test::await(tvAskOutsideUseWith(s.steps(), "a", TvServerReach::outside, false, std::nullopt));
            test::await(tvAskOutsideUseWith(s.steps(), "a", TvServerReach::inside, true, std::nullopt));
            QCOMPARE(s.dialogAgain, (QList<bool>{false, false}));
        }
        {  // Back in the dialog, or a screen that closed meanwhile: nothing.
            Script s;
            QVERIFY(!*test::await(tvAskOutsideUseWith(s.steps(), "a", std::nullopt, false, std::nullopt)));
            s.picks = {choose(TvServerReach::outside)};
            s.logins = {kLogin};
            auto steps = s.steps();
            // The original step is copied before it is replaced; a wrapper that called
            // steps.signIn would call itself.
            auto signIn = steps.signIn;
            steps.signIn = [&s, signIn](QString a, std::optional<QString> u) -> QCoro::Task<std::optional<TvOutsideLogin>> {
                // The screen goes away while the page is up and the page still returns a login.
                // The result must be empty all the same, so the loop has to ask mounted() again
                // after the page.
                s.mounted = false;
                co_return co_await signIn(a, u);
            };
            QVERIFY(!*test::await(tvAskOutsideUseWith(steps, "a", std::nullopt, false, std::nullopt)));
        }
    }

    // The rows stand on both sides of the limit. At the limit itself the work and the note's wait
    // would fall due in the same step, with no clear winner.
    void progressNoteOnTheManualClock_data() {
        QTest::addColumn<int>("workMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("shows");
        QTest::newRow("249 ms") << 249 << false << 0;
        QTest::newRow("249 ms, failing") << 249 << true << 0;
        QTest::newRow("251 ms") << 251 << false << 1;
        QTest::newRow("251 ms, failing") << 251 << true << 1;
        // Long work shows the note once; it is not repeated as time goes on.
        QTest::newRow("5 s") << 5000 << false << 1;
    }
    void progressNoteOnTheManualClock() {
        QFETCH(int, workMs);
        QFETCH(bool, fails);
        QFETCH(int, shows);
        // Time stands still until the test advances it, so 5000 ms of work costs no real waiting.
        ManualClockScope scope;
        int shown = 0, closed = 0;
        bool openAtEnd = false;
        TvProgressNote note;
        note.mounted = [] { return true; };
        note.show = [&] { ++shown; };
        note.close = [&] { ++closed; };
        // Everything is passed as a parameter, since a coroutine copies its parameters into its
        // frame, while captures stay in the lambda object.
        auto work = [](int ms, bool fail, bool *open, int *shownCount, int *closedCount) -> QCoro::Task<int> {
            // The state of the note is read after the delay, right before the work returns or
            // throws. That catches a note closed too early, which the final counts alone would
            // miss.
            co_await Clock::delay(ms);
            *open = *shownCount > *closedCount;
            if (fail)
                throw std::runtime_error("no answer");
            co_return 7;
        };
        std::optional<int> value;
        bool threw = false, done = false;
        // A throw from the work has to pass through the wrapper unchanged. Setting done after the
        // catch ends the loop below on both paths.
        auto run = [&]() -> QCoro::Task<> {
            try {
                value = co_await tvWithRemoteProgressWith(note, work(workMs, fails, &openAtEnd, &shown, &closed));
            } catch (const std::runtime_error &) {
                threw = true;
            }
            done = true;
        };
        auto task = run();
        // The note's wait resumes from the event loop: each millisecond gets its turn.
        for (int t = 0; t < workMs + 10 && !done; t += 1) {
            // A single step of 251 ms would make both waits due at once. One millisecond at a
            // time, the note's wait ends and is handled before the work does.
            scope.clock.advance(1);
            QCoreApplication::processEvents();
        }
        // The last continuations may still be queued when the loop ends, so they get a little real
        // time.
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        QCOMPARE(shown, shows);
        // Equal counts mean a note that was shown is also closed, after a failure as well as after
        // a result.
        QCOMPARE(closed, shows);
        // While the work ran the note was up (when it showed at all).
        QCOMPARE(openAtEnd, shows > 0);
        QCOMPARE(threw, fails);
        QCOMPARE(value.has_value(), !fails);
    }

    // The work lasts 1000 ms, far past the limit, and still has to be awaited to its end. A closed
    // screen costs the note, not the work.
    void progressNoteWaitsWithoutShowingForAClosedScreen() {
        ManualClockScope scope;
        int shown = 0;
        TvProgressNote note;
        note.mounted = [] { return false; };
        note.show = [&] { ++shown; };
        auto work = []() -> QCoro::Task<int> {
            co_await Clock::delay(1000);
            co_return 1;
        };
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await tvWithRemoteProgressWith(note, work());
            done = true;
        };
        auto task = run();
        // One big step will do here, as no note is expected whose turn would have to come first.
        scope.clock.advance(1000);
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        QCOMPARE(shown, 0);
    }

    // Each row names the field that gets the focus, the one the user has to correct.
    void signInChecksBeforeAnyRequest_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("focus");
        QTest::newRow("http") << "http://nas.example.org/dav" << "vexo" << TvOutsideSignInScreenModel::insecureText() << "remote.address";
        QTest::newRow("ftp") << "ftp://nas.example.org/" << "vexo" << TvOutsideSignInScreenModel::invalidText() << "remote.address";
        QTest::newRow("empty") << "" << "vexo" << TvOutsideSignInScreenModel::invalidText() << "remote.address";
        // Blanks count as no user name, so the name is trimmed before it is checked.
        QTest::newRow("user of blanks") << "https://nas.example.org/" << "   " << "Enter the user name." << "remote.user";
    }
    void signInChecksBeforeAnyRequest() {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, error);
        QFETCH(QString, focus);
        test::FakeTvMediaBackend backend;
        TvOutsideSignInScreenModel form;
        form.setBackend(&backend);
        form.setAddress(address);
        form.setUser(user);
        form.setPass("pw");
        // The spy is set up before the call because the page may ask for focus before connectNow()
        // first waits.
        QSignalSpy focused(&form, &TvServerPage::focusRequested);
        QVERIFY(!*test::await(form.connectNow()));
        QCOMPARE(form.error(), error);
        QCOMPARE(focused.last().first().toString(), focus);
        // Only a fault in the address opens the address for editing; a missing user name leaves it
        // closed.
        QCOMPARE(form.editingAddress(), focus == "remote.address");
        // The backend was not asked, so the password went nowhere for an address that is refused.
        QVERIFY(backend.checked.isEmpty());
        // What was typed stays.
        QCOMPARE(form.address(), address);
        QCOMPARE(form.user(), user);
        QVERIFY(TvOutsideSignInScreenModel::invalidText().startsWith("Enter a valid address, e.g. https://"));
    }

    // An empty error text stands for success, and the test derives from it whether a login comes
    // back and whether the page is left.
    void signInAnswersAndFailures_data() {
        QTest::addColumn<int>("check");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad login") << int(TvOutsideCheck::badLogin) << false << "Wrong user name or password.";
        QTest::newRow("not webdav") << int(TvOutsideCheck::notWebdav) << false << "This address doesn't answer as a WebDAV server.";
        QTest::newRow("insecure") << int(TvOutsideCheck::insecure) << false << TvOutsideSignInScreenModel::insecureText();
        QTest::newRow("unreachable") << int(TvOutsideCheck::unreachable) << false
                                     << "Can't reach this address. Check it and your internet connection, then try again.";
        // The scripted answer is ok, but the backend throws before giving it, so the text can only
        // come from the handling of the exception. It reads the same as for an unreachable
        // address.
        QTest::newRow("thrown") << int(TvOutsideCheck::ok) << true
                                << "Can't reach this address. Check it and your internet connection, then try again.";
        QTest::newRow("ok") << int(TvOutsideCheck::ok) << false << "";
    }
    void signInAnswersAndFailures() {
        QFETCH(int, check);
        QFETCH(bool, throws);
        QFETCH(QString, error);
        test::FakeTvMediaBackend backend;
        backend.check = TvOutsideCheck(check);
        backend.checkThrows = throws;
        TvOutsideSignInScreenModel form;
        form.setBackend(&backend);
        form.setAddress("nas.example.org:5006/webdav");
        form.setUser(" vexo ");
        // A password of blanks is accepted and passed on, unlike a user name of blanks, since
        // blanks can be part of a password.
        form.setPass("  ");
        QSignalSpy left(&form, &TvServerPage::left);
        QSignalSpy focused(&form, &TvServerPage::focusRequested);
        const auto login = *test::await(form.connectNow());
        QCOMPARE(backend.checked.size(), 1);
        QCOMPARE(backend.checked[0].address, "https://nas.example.org:5006/webdav/");
        QCOMPARE(backend.checked[0].username, "vexo");
        QCOMPARE(backend.checked[0].password, "  ");  // as typed
        QCOMPARE(form.error(), error);
        // The login and the signal that the page is left go together: both on success, neither on
        // a failure.
        QCOMPARE(login.has_value(), error.isEmpty());
        QCOMPARE(left.size(), error.isEmpty() ? 1 : 0);
        if (!error.isEmpty()) {
            // After a failure the form must be free again, or the next press would be taken for a
            // second one. The focus goes to the connect button, ready for another try.
            QVERIFY(!form.busy());
            QCOMPARE(focused.last().first().toString(), "remote.connect");
            QCOMPARE(form.user(), " vexo ");
            QCOMPARE(form.pass(), "  ");
        }
    }

    void aSecondPressWhileTestingAndALateAnswer() {
        test::FakeTvMediaBackend backend;
        // The closed gate holds back the backend's answer, so the form stays busy until release().
        backend.checkGate.close();
        auto form = std::make_unique<TvOutsideSignInScreenModel>();
        form->setBackend(&backend);
        form->setAddress("https://nas.example.org/");
        form->setUser("vexo");
        bool done = false;
        auto firstBody = [&]() -> QCoro::Task<> {
            co_await form->connectNow();
            done = true;
        };
        // The call runs up to the gate before it returns, so the request is already counted when
        // the second press comes.
        auto first = firstBody();
        QVERIFY(form->busy());
        // A press while busy must not send another request, so the count stays at one.
        form->connect();
        QCOMPARE(backend.checked.size(), 1);
        // The page closes while the test runs: the answer goes nowhere.
        QSignalSpy left(form.get(), &TvServerPage::left);
        // The suspended connectNow() outlives its page here. Once the gate opens it still has to
        // finish, or done would never turn true, and it must not touch the page or emit from it.
        form.reset();
        backend.checkGate.release();
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        QCOMPARE(left.size(), 0);
    }

    // ---- against real servers

    void realServers() {
        // These two are declared before the service, so they are destroyed after it and still
        // there while it shuts down.
        test::DataDir data;
        test::SecureStoreSession secure(QStringLiteral("tvremote"));
        MediaSourceService service;
        TvMediaAdapter adapter(&service);
        // The trust has to be in place before the first connection. It covers the certificates of
        // the fronts, not the one lighttpd uses on its own further down.
        QVERIFY(test::TestCa::trustInProcess());
        test::WebdavServer::Options o;
        o.user = "vexo";
        o.password = "vexo-pass";
        test::WebdavServer dav(o);
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        test::TlsFront front(dav.port());
        QVERIFY(front.listen());
        QString error;

        // The good login comes first: it shows that server, front and certificate work, so each
        // refusal after it comes from the one thing that was changed.
        auto login = connectWith(&adapter, front.baseUrl() + "/", "vexo", "vexo-pass", &error);
        QVERIFY2(login, qPrintable(error));
        QCOMPARE(login->address, front.baseUrl() + "/");
        QVERIFY(!connectWith(&adapter, front.baseUrl() + "/", "vexo", "wrong", &error));
        QCOMPARE(error, "Wrong user name or password.");

        // A plain web page behind the front.
        test::ProviderFixture page;
        test::TlsFront pageFront(page.port());
        QVERIFY(pageFront.listen());
        // The TLS part succeeds as before and the login is the same; only the answer behind it
        // isn't WebDAV.
        QVERIFY(!connectWith(&adapter, pageFront.baseUrl() + "/", "vexo", "vexo-pass", &error));
        QCOMPARE(error, "This address doesn't answer as a WebDAV server.");

        // Nobody listens.
        const QString closed = QStringLiteral("https://127.0.0.1:%1/").arg(test::freeTcpPort());
        // The port was free a moment ago and nothing was started on it, so the connection itself
        // fails.
        QVERIFY(!connectWith(&adapter, closed, "vexo", "vexo-pass", &error));
        QCOMPARE(error, TvOutsideSignInScreenModel::errorTextOf(TvOutsideCheck::unreachable));

        // lighttpd's own TLS with a certificate nobody trusts: no request, so no password, reaches it.
        test::WebdavServer::Options t = o;
        // User and password are copied from the working server, so the certificate is the only
        // reason to fail.
        t.tls = true;
        test::WebdavServer untrusted(t);
        QVERIFY2(untrusted.start(), qPrintable(untrusted.error()));
        QVERIFY(!connectWith(&adapter, untrusted.url() + "/", "vexo", "vexo-pass", &error));
        QCOMPARE(error, TvOutsideSignInScreenModel::errorTextOf(TvOutsideCheck::unreachable));
        // The error text is the same as for a closed port, so the server's log has to show that
        // the connection ended before a request was sent.
        QVERIFY(!untrusted.logText().contains("PROPFIND"));
    }
};

QTEST_MAIN(TestTvRemoteAccess)
#include "tst_tv_remote_access.moc"
