// The TV's account form without a window: the address rules, what a pasted link does to the
// form, the field errors, the profile it saves and the login check against the provider fixture
// on 127.0.0.1 through the real Xtream and M3U sources and the real profile store.
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "tv/setup/tv_setup_screen.h"
#include "ui/shell_app_fixture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace vexo;
using test::Fault;
using test::ProviderFixture;

namespace {

// A one-entry list that init() serves under "/list.m3u". The tests only load the list itself and
// never ask for the entry's own address.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",News One\nhttp://127.0.0.1:1/one.ts\n";
// theLoginDecides() puts this page in place of the playlist at the same path, so the link still
// answers but its body is not a playlist.
const QByteArray kHtml = "<!DOCTYPE html><html><body>Login</body></html>";

}  // namespace

// Each test gets its own app state, provider and lock from init() and drives the form model as the
// screen would: set the fields, then submitUrl(), validate(), build() or saveNow(). The "_data"
// functions fill the tables for the tests of the same name, which Qt Test then runs once per row.
class TestTvSetup : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::unique_ptr<ProviderFixture> m_fixture;
    // The lock is given plain pointers to these two fakes. They are declared before m_lock, so
    // they are destroyed after it and the pointers stay valid for the lock's whole life.
    test::MemoryPinStore m_pins;
    test::MemoryLockSettings m_lockSettings;
    std::unique_ptr<AdultLock> m_lock;

    // Without a profile the form is for a new account; with one it edits that account. The profile
    // goes in after the state. A form for a stored account holds back its secrets when the lock
    // has a PIN, so a test sets or removes the PIN before calling this.
    std::unique_ptr<TvSetupScreenModel> form(std::optional<Profile> profile = std::nullopt) {
        auto m = std::make_unique<TvSetupScreenModel>();
        m->setState(m_app->state.get());
        m->setProfile(std::move(profile));
        return m;
    }
    // Runs the whole save, login check included, and waits up to 15 seconds for it. False covers
    // both a refused save and one that gave no result, so a test that expects a refusal also
    // compares the error text.
    bool save(TvSetupScreenModel &m) {
        // The lambda needs a name here: a coroutine lambda reads its captures from the closure
        // object, which must still exist when the coroutine resumes after the network answers.
        auto run = [&]() -> QCoro::Task<bool> { co_return co_await m.saveNow(); };
        const auto got = test::await(run(), 15000);
        return got && *got;
    }
    QList<Profile> saved() const { return m_app->state->profiles().profiles(); }
    // The provider is made anew for each test, so its base address is read at the time of the call
    // and must not be kept from one test to the next.
    QString m3uLink(const QString &path = "/list.m3u") const { return m_fixture->baseUrl() + path; }

private Q_SLOTS:
    void initTestCase() {
        // The hasher is static and shared by every lock, so setting it once is enough. This one
        // computes the hash directly, with no suspension point; setPin() needs it in
        // keptSecretsWithAPin().
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
    }
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({}));
        // The form logs in through the real sources, not the shell fixture's scripted ones.
        m_app->state->sourceFactory = [](const Profile &p) -> std::shared_ptr<IptvSource> { return sourceFor(p); };
        m_fixture = std::make_unique<ProviderFixture>();
        m_fixture->setFile("/list.m3u", kPlaylist, "audio/x-mpegurl");
        // The PIN store lives as long as the test object. Clearing it before the lock is built
        // keeps a PIN set by one test from hiding stored passwords in the next.
        m_pins.values.clear();
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        AdultLock::setInstance(m_lock.get());
    }
    // The order matters: the app goes before the lock, so none of its code can reach a destroyed
    // one, and the global instance is cleared before the lock it points to is deleted.
    void cleanup() {
        test::settle(20);
        m_fixture.reset();
        m_app.reset();
        AdultLock::setInstance(nullptr);
        m_lock.reset();
    }

    void addressRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("host");
        // Outer blanks go. The port stays in the normalized address but is not part of the host.
        QTest::newRow("plain") << "  http://tv.example:8080  " << "http://tv.example:8080" << "tv.example";
        QTest::newRow("doubled scheme") << "http://http://tv.example" << "http://tv.example" << "tv.example";
        // With several schemes in a row the last one wins, whatever their case: here "HTTPS" is
        // dropped, "http" stays, and the path is kept.
        QTest::newRow("https then http") << "HTTPS://http://tv.example/x" << "http://tv.example/x" << "tv.example";
        QTest::newRow("three schemes") << "http://https://http://tv.example" << "http://tv.example" << "tv.example";
        // A missing scheme is not added to the text, yet the host is still found.
        QTest::newRow("no scheme") << "tv.example:8080" << "tv.example:8080" << "tv.example";
        // Text without a usable host comes back unchanged with an empty host. The form tells this
        // case from an empty field, as the two rows in theFieldErrors_data() show.
        QTest::newRow("no host") << "http://" << "http://" << "";
        QTest::newRow("not an address") << "a b c" << "a b c" << "";
        QTest::newRow("empty") << "   " << "" << "";
    }
    void addressRules() {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(QString, host);
        QCOMPARE(tvNormalizeServerUrl(text), normalized);
        // The host is asked from the raw text, not from the normalized one, so tvServerHost() has
        // to cope with blanks and doubled schemes by itself.
        QCOMPARE(tvServerHost(text), host);
    }

    void aSubmittedLinkSetsTheTypeAndTheCredentials_data() {
        // Read only when "picked" is true; otherwise the form keeps the kind it starts with, which
        // is Xtream.
        QTest::addColumn<bool>("startM3u");  // picked by hand first?
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("next");
        // The "type=m3u_plus" in the query does not make this a playlist: a link with a login
        // stays Xtream and hands its username and password to the form.
        QTest::newRow("Xtream login link")
            << false << false << "http://tv.example:8080/get.php?username=anna&password=s3cret&type=m3u_plus" << false
            << "anna" << "s3cret" << "setup.user";
        // The path's ending decides here. A playlist needs no login, so the focus skips the user
        // and password fields and goes to the guide link.
        QTest::newRow(".m3u flips Xtream") << false << false << "http://cdn.example/lists/mine.m3u" << true << "" << ""
                                           << "setup.epg";
        QTest::newRow(".m3u8 flips Xtream") << false << false << "http://cdn.example/all.m3u8" << true << "" << ""
                                            << "setup.epg";
        QTest::newRow("picked Xtream stays") << false << true << "http://cdn.example/lists/mine.m3u" << false << ""
                                             << "" << "setup.user";
        // A kind picked by hand outranks the link, and the login in the link is then not copied
        // into the form either.
        QTest::newRow("picked M3U stays")
            << true << true << "http://tv.example/get.php?username=anna&password=s3cret" << true << "" << ""
            << "setup.epg";
    }
    void aSubmittedLinkSetsTheTypeAndTheCredentials() {
        QFETCH(bool, startM3u);
        QFETCH(bool, picked);
        QFETCH(QString, link);
        QFETCH(bool, m3u);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, next);
        auto m = form();
        // Picking the kind the form already has is not a no-op: pickKind(false) is what keeps the
        // ".m3u" link of the "picked Xtream stays" row from flipping the form.
        if (picked)
            m->pickKind(startM3u);
        // Created after the pick, so that only focus requests from setting and submitting the link
        // are recorded.
        QSignalSpy focus(m.get(), &TvSetupScreenModel::focusRequested);
        m->setUrl(link);
        m->submitUrl();
        QCOMPARE(m->m3u(), m3u);
        QCOMPARE(m->user(), user);
        QCOMPARE(m->pass(), pass);
        // The link field stays as typed.
        QCOMPARE(m->url(), link);
        QCOMPARE(focus.last().at(0).toString(), next);
    }

    // As long as pickKind() has not been called, each submitted link decides the kind again, so a
    // form turned into a playlist by one link turns back with the next.
    void aLoginLinkFlipsAnM3uFormUntilAChipIsPicked() {
        auto m = form();
        m->setUrl("http://cdn.example/lists/mine.m3u");
        m->submitUrl();
        QVERIFY(m->m3u());
        m->setUrl("http://tv.example:8080/get.php?username=anna&password=s3cret");
        m->submitUrl();
        QVERIFY(!m->m3u());
        QCOMPARE(m->user(), QString("anna"));
        // Typed values are not replaced by the link's.
        m->setUser("bob");
        // A link fills only empty fields. The user was typed and the password came from the
        // previous link; both are already set, so neither "carl" nor "other" gets in.
        m->setUrl("http://tv.example:8080/get.php?username=carl&password=other");
        m->submitUrl();
        QCOMPARE(m->user(), QString("bob"));
        QCOMPARE(m->pass(), QString("s3cret"));
    }

    void theFieldErrors_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("linkError");
        QTest::addColumn<QString>("userError");
        QTest::addColumn<QString>("passError");
        // The field that validate() sends the focus to; empty means that it asks for none.
        QTest::addColumn<QString>("focus");
        const QString example = "This doesn't look like a server address. Example: http://line.example.com:8080";
        // All the errors show at once, while the focus goes to the first wrong field from the top.
        QTest::newRow("all empty") << false << "" << "" << "" << "Enter the server address" << "Enter your username"
                                   << "Enter your password" << "setup.url";
        QTest::newRow("no host") << false << "http://" << "u" << "p" << example << "" << "" << "setup.url";
        // A username of blanks counts as missing, but a password of blanks is accepted, as the
        // next row shows, because blanks can be a real part of it.
        QTest::newRow("blank user") << false << "http://tv.example" << "   " << "p" << "" << "Enter your username" << ""
                                    << "setup.user";
        QTest::newRow("spaces are a password") << false << "http://tv.example" << "u" << "  " << "" << "" << ""
                                               << "";
        QTest::newRow("empty playlist") << true << "" << "" << "" << "Enter the playlist link" << "" << "" << "setup.url";
        QTest::newRow("playlist without host") << true << "http://" << "" << "" << example << "" << "" << "setup.url";
        // The part after "|" carries request headers. It is split off before the host is checked,
        // so it neither spoils a good address nor, in the row after this, makes up for a missing
        // one.
        QTest::newRow("playlist with headers") << true << "http://tv.example/list.m3u|User-Agent=Box/1&Referer=http://a/"
                                               << "" << "" << "" << "" << "" << "";
        QTest::newRow("headers without host") << true << "http://|User-Agent=Box/1" << "" << "" << example << "" << ""
                                              << "setup.url";
        // A line break or another control character is refused at its field, also percent-encoded
        // in the link's "|" headers.
        const QString control = "Holds a line break or another control character";
        // The raw text holds no control character here. "%0D%0A" becomes CR LF only when decoded,
        // so the check has to look at the decoded header value; a line break in it could start a
        // header of its own.
        QTest::newRow("user agent with CR LF") << true << "http://tv.example/list.m3u|User-Agent=x%0D%0AHost:%20evil.example"
                                               << "" << "" << control << "" << "" << "setup.url";
        QTest::newRow("user with LF") << false << "http://tv.example" << "u\nroot" << "p" << "" << control << ""
                                      << "setup.user";
        // A trailing CR is reported and not trimmed away silently, in line with the password being
        // taken exactly as typed.
        QTest::newRow("password with CR") << false << "http://tv.example" << "u" << "p\r" << "" << "" << control
                                          << "setup.pass";
    }
    // The name and the guide link have no line of their own: the form's message names them,
    // and nothing is sent.
    void controlCharactersInTheNameOrGuideAreNamed_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("epg");
        QTest::addColumn<QString>("message");
        QTest::newRow("name") << false << "Living\nroom" << ""
                              << "Name holds a line break or another control character. Remove it and try again.";
        QTest::newRow("guide link") << true << "" << "http://g.example/e.xml\r\nX: 1"
                                    << "Guide link holds a line break or another control character. Remove it and try again.";
    }
    void controlCharactersInTheNameOrGuideAreNamed() {
        QFETCH(bool, m3u);
        QFETCH(QString, name);
        QFETCH(QString, epg);
        QFETCH(QString, message);
        auto m = form();
        m->pickKind(m3u);
        m->setUrl(m3u ? "http://tv.example/list.m3u" : "http://tv.example");
        // An Xtream form also needs a login. Without these values validate() would fail on the
        // empty fields and the test would not show that the name alone is refused.
        if (!m3u) {
            m->setUser("u");
            m->setPass("p");
        }
        m->setName(name);
        if (m3u)
            m->setEpg(epg);
        QVERIFY(!m->validate());
        // The message goes to the form's general error, the one a failed login also uses, and the
        // link's own error line stays empty.
        QCOMPARE(m->connectError(), message);
        QCOMPARE(m->linkError(), QString());
    }
    void theFieldErrors() {
        QFETCH(bool, m3u);
        QFETCH(QString, link);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, linkError);
        QFETCH(QString, userError);
        QFETCH(QString, passError);
        QFETCH(QString, focus);
        auto m = form();
        m->pickKind(m3u);
        m->setUrl(link);
        m->setUser(user);
        m->setPass(pass);
        QSignalSpy focused(m.get(), &TvSetupScreenModel::focusRequested);
        // validate() must return true exactly when none of the three fields has an error.
        // submitUrl() is not called before it, so nothing from the link has been copied into the
        // other fields.
        QCOMPARE(m->validate(), linkError.isEmpty() && userError.isEmpty() && passError.isEmpty());
        QCOMPARE(m->linkError(), linkError);
        QCOMPARE(m->userError(), userError);
        QCOMPARE(m->passError(), passError);
        QCOMPARE(focused.isEmpty() ? QString() : focused.last().at(0).toString(), focus);
    }

    void theSavedProfile_data() {
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("savedName");
        QTest::addColumn<QString>("ua");
        // The doubled scheme, the path and the query all go, which leaves scheme, host and port.
        // With no name typed, the host without its port becomes the name.
        QTest::newRow("login link keeps the server part")
            << false << "http://http://tv.example:8080/get.php?username=anna&password=s3cret" << ""
            << "http://tv.example:8080" << "tv.example" << "";
        QTest::newRow("typed name") << false << "http://tv.example:8080" << "  Home  " << "http://tv.example:8080"
                                    << "Home" << "";
        // The ".m3u" before the "|" makes the form a playlist. "VLC%2F3.0" is decoded to "VLC/3.0"
        // and saved as the user agent, the Referer is dropped, and the saved address ends before
        // the "|".
        QTest::newRow("pipe headers: only the user agent")
            << true << "http://cdn.example/a.m3u|User-Agent=VLC%2F3.0&Referer=http%3A%2F%2Fref.example" << ""
            << "http://cdn.example/a.m3u" << "cdn.example" << "VLC/3.0";
    }
    void theSavedProfile() {
        QFETCH(bool, m3u);
        QFETCH(QString, link);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, savedName);
        QFETCH(QString, ua);
        auto m = form();
        m->setUrl(link);
        // Submitting has to come before build(): it is the step that sets the kind and takes the
        // login out of the link.
        m->submitUrl();
        QCOMPARE(m->m3u(), m3u);
        m->setName(name);
        const Profile p = m->build();
        QCOMPARE(p.url(), url);
        QCOMPARE(p.name(), savedName);
        QCOMPARE(p.ua().value_or(QString()), ua);
        if (link.contains("username=")) {
            QCOMPARE(p.username(), QString("anna"));
            QCOMPARE(p.password(), QString("s3cret"));
        }
    }

    // The user agent is stored apart from the address, so the edited link no longer shows it.
    // build() has to carry it over from the stored profile for as long as the link is unchanged.
    void anEditKeepsTheUserAgentWithoutRetyping() {
        const Profile stored("p1", "List", "http://cdn.example/a.m3u", "", "", ProfileKind::m3u, std::nullopt,
                             QString("VLC/3.0"));
        auto m = form(stored);
        QCOMPARE(m->url(), stored.url());
        m->setName("Renamed");
        QCOMPARE(m->build().ua(), std::optional<QString>("VLC/3.0"));
        // A new link drops it.
        m->setUrl("http://cdn.example/b.m3u");
        QCOMPARE(m->build().ua(), std::optional<QString>());
    }

    void aNewIdSkipsTheSavedOnes() {
        // Ids are "p" plus the time in milliseconds. The clock is held still so that the ids taken
        // below and the one the form makes start from the same number.
        ManualClockScope clock;
        const qint64 now = Clock::nowMs();
        const Profile a(QStringLiteral("p%1").arg(now), "A", "http://a.example", "u", "p", ProfileKind::xtream);
        const Profile b(QStringLiteral("p%1").arg(now + 1), "B", "http://b.example", "u", "p", ProfileKind::xtream);
        // The awaited value is itself an optional that holds an error when the write failed, so an
        // empty one means saved.
        QVERIFY(!*test::await(m_app->state->profiles().upsert(a)));
        QVERIFY(!*test::await(m_app->state->profiles().upsert(b)));
        auto m = form();
        m->setUrl("http://c.example");
        // "now" and "now + 1" are both taken, so the form counts up to "now + 2". Nothing is saved
        // here, so the second build() below starts from the same ids.
        QCOMPARE(m->build().id(), QStringLiteral("p%1").arg(now + 2));
        QVERIFY(QRegularExpression("^p\\d{13}$").match(m->build().id()).hasMatch());
    }

    void theLoginDecides_data() {
        QTest::addColumn<bool>("m3u");
        // Only a label that the test reads, not a fault set on the provider: "auth0" makes it send
        // a wrong password and "html" makes it swap the served file.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");  // empty: saved
        QTest::newRow("Xtream ok") << false << "" << "";
        QTest::newRow("wrong password") << false << "auth0" << "Wrong username or password.";
        QTest::newRow("M3U ok") << true << "" << "";
        QTest::newRow("no playlist") << true << "html" << "This link doesn't give an M3U playlist. Check the link.";
    }
    void theLoginDecides() {
        QFETCH(bool, m3u);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        auto m = form();
        if (m3u) {
            if (fault == "html")
                m_fixture->setFile("/list.m3u", kHtml, "text/html");
            m->setUrl(m3uLink());
        } else {
            m->setUrl(m_fixture->baseUrl());
            m->setUser(m_fixture->username());
            m->setPass(fault == "auth0" ? QString("not-the-password") : m_fixture->password());
        }
        const bool ok = save(*m);
        // Both outcomes must end the checking state, or the form would go on showing a login that
        // is already over.
        QVERIFY(!m->checking());
        QCOMPARE(m->connectError(), error);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QVERIFY(saved().isEmpty());
            // The form keeps what was typed.
            QVERIFY(!m->url().isEmpty());
            return;
        }
        QCOMPARE(saved().size(), 1);
        // No name was typed, so the saved name is the provider's host, without the port it listens
        // on.
        QCOMPARE(saved().first().name(), QString("127.0.0.1"));
        // A new account is opened.
        QVERIFY(m_app->state->active());
        QCOMPARE(m_app->state->active()->id(), saved().first().id());
    }

    void aSlowServerCanBeLeftWhileChecking() {
        m_fixture->setFault(ProviderFixture::kLogin, Fault::stallHead());
        auto m = form();
        m->setUrl(m_fixture->baseUrl());
        m->setUser(m_fixture->username());
        m->setPass(m_fixture->password());
        std::optional<bool> result;
        // Starts the save without waiting for it. The form and the result are passed as parameters
        // because those are kept in the coroutine's frame, while this temporary lambda and any
        // captures would be gone after the statement.
        [](TvSetupScreenModel *f, std::optional<bool> &out) -> QCoro::Task<> { out = co_await f->saveNow(); }(m.get(), result);
        // Waits until the provider has counted the login request, so that the check is left in the
        // middle of a request and not before it was sent.
        QVERIFY(test::waitFor([&] { return m->checking() && m_fixture->count(ProviderFixture::kLogin) == 1; }));
        QSignalSpy focus(m.get(), &TvSetupScreenModel::focusRequested);
        m->abandonCheck(false);
        QVERIFY(!m->checking());
        QCOMPARE(focus.last().at(0).toString(), QString("setup.save"));
        // Leaving must also end the pending saveNow(), although the server has not answered. It
        // returns false with no error text, since the user left and nothing failed.
        QVERIFY(test::waitFor([&] { return result.has_value(); }));
        QVERIFY(!*result);
        QVERIFY(m->connectError().isEmpty());
        QVERIFY(saved().isEmpty());
    }

    // With a PIN the form shows that a secret is stored without showing the secret, and build()
    // puts the stored value back as long as nothing was typed.
    void keptSecretsWithAPin() {
        QVERIFY(test::await(m_lock->setPin("4321")));
        const Profile xtream("p1", "Home", "http://tv.example:8080", "anna", "stored-pass", ProfileKind::xtream);
        auto m = form(xtream);
        QVERIFY(m->pass().isEmpty());
        QVERIFY(m->passKept());
        QCOMPARE(m->build().password(), QString("stored-pass"));
        m->setPass("typed");
        QVERIFY(!m->passKept());
        QCOMPARE(m->build().password(), QString("typed"));

        // A playlist has no password field and its address can itself contain the secret, so the
        // whole link is held back.
        const Profile list("p2", "List", "http://cdn.example/u/secret/list.m3u", "", "", ProfileKind::m3u);
        auto l = form(list);
        QVERIFY(l->url().isEmpty());
        QVERIFY(l->linkKept());
        QCOMPARE(l->build().url(), list.url());
        // One typed character ends the kept state, and emptying the field brings it back: an empty
        // field means "keep the stored link", not "remove it".
        l->setUrl("h");
        QVERIFY(!l->linkKept());
        l->setUrl("");
        QVERIFY(l->linkKept());
        // Without a PIN nothing is held back.
        QVERIFY(test::await(m_lock->removePin()));
        // These are new forms, opened after the PIN was removed, and they show the stored values
        // in full.
        QCOMPARE(form(list)->url(), list.url());
        QCOMPARE(form(xtream)->pass(), QString("stored-pass"));
    }

    void anEditOfAnotherAccountDoesNotSwitch() {
        // Saving runs the real login check, so both accounts need the provider's valid address and
        // login; only their ids and names differ.
        const Profile active("p1", "Active", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                             ProfileKind::xtream);
        const Profile other("p2", "Other", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                            ProfileKind::xtream);
        QVERIFY(!*test::await(m_app->state->profiles().upsert(active)));
        QVERIFY(!*test::await(m_app->state->profiles().upsert(other)));
        QVERIFY(m_app->open(active));
        auto m = form(other);
        m->setName("Renamed");
        QVERIFY(save(*m));
        QCOMPARE(m_app->state->active()->id(), QString("p1"));
        // The edit replaces the stored entry under its id "p2" and leaves it in its place, so it
        // is still the last one in the list.
        QCOMPARE(m_app->state->profiles().profiles().last().name(), QString("Renamed"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below, after the
// class it describes.
QTEST_MAIN(TestTvSetup)
#include "tst_tv_setup.moc"
