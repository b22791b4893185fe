// The account editor against the provider fixture on 127.0.0.1, through the real Xtream and M3U
// sources and the real profile store in a private key store.
#include "core/pbkdf2.h"
#include "data/stores/profile_store.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "ui/accounts/account_test_env.h"
#include "ui/accounts/profile_edit_model.h"
#include "ui/shell_app_fixture.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

using namespace vexo;
using test::Fault;
using test::ProviderFixture;

namespace {

// One named entry is enough for a link to be accepted as a playlist and saved.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",News One\nhttp://127.0.0.1:1/one.ts\n";
// Served in the playlist's place for the case where the request succeeds but the answer is no
// playlist.
const QByteArray kHtml = "<!DOCTYPE html><html><body>Login</body></html>";

}  // namespace

// Each test gets a fresh app, provider, lock and environment from init(). It builds a model with
// editor(), sets fields the way the form would, and runs save() to the end. What happened is then
// read from four sides: the error texts of the model, the requests the provider counted, the
// accounts in the store and the results the environment was closed with.
class TestProfileEdit : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::unique_ptr<ProviderFixture> m_fixture;
    // Shared with the models made by editor(). It holds plain pointers to the app state and the
    // lock, so it is let go before both.
    std::shared_ptr<test::AccountTestEnv> m_env;
    // The lock keeps pointers to this store and to the settings below, so both are declared before
    // it and outlive it.
    test::MemoryPinStore m_pins;
    test::MemoryLockSettings m_lockSettings;
    std::unique_ptr<AdultLock> m_lock;

    // The environment is set before the profile, because whether a stored secret may go into its
    // field depends on the lock the environment gives. Without a profile the editor is for a new
    // account.
    std::unique_ptr<ProfileEditModel> editor(std::optional<Profile> profile = std::nullopt) {
        auto m = std::make_unique<ProfileEditModel>();
        m->setEnv(m_env);
        m->setProfile(std::move(profile));
        return m;
    }
    std::optional<Profile> save(ProfileEditModel &m) {
        // Named rather than passed as a temporary: the coroutine reaches the model through this
        // lambda's capture, so the lambda must live until the wait is over.
        auto run = [&]() -> QCoro::Task<std::optional<Profile>> { co_return co_await m.saveNow(); };
        auto got = test::await(run(), 15000);
        // There are two layers: the outer one is empty when the wait ran out, the inner one when
        // the model refused to save. Both come back as no profile.
        return got ? *got : std::nullopt;
    }
    // Call this before editor(), since the tests expect the secrets to be held back as soon as the
    // profile is set.
    void setPin() {
        QVERIFY(test::await(m_lock->setPin("4321")));
        QVERIFY(m_lock->hasPin());
    }
    QList<Profile> saved() const { return m_app->state->profiles().profiles(); }
    QString m3uLink(const QString &path = "/list.m3u") const { return m_fixture->baseUrl() + path; }

private Q_SLOTS:
    void initTestCase() {
        // The tests compare the error texts word for word in English, whatever the language of the
        // machine.
        QLocale::setDefault(QLocale(QLocale::English));
        // The hasher is a static shared by all locks, so setting it once is enough. This one
        // computes the hash directly in the call, with the rounds it is given.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
    }
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        QVERIFY(m_app->start({}));
        m_fixture = std::make_unique<ProviderFixture>();
        m_fixture->setFile("/list.m3u", kPlaylist, "audio/x-mpegurl");
        // The store outlives a single test; a PIN left in it would make the next test's editor
        // hold its secrets back.
        m_pins.values.clear();
        m_lock = std::make_unique<AdultLock>(&m_pins, &m_lockSettings);
        m_env = std::make_shared<test::AccountTestEnv>();
        m_env->appState = m_app->state.get();
        m_env->lock = m_lock.get();
    }
    void cleanup() {
        // Pages still open are answered with an empty value, so that code waiting in push() can
        // run to its end while the environment exists.
        m_env->finishAll();
        // Gives the code resumed above a turn of the event loop before its objects go away.
        test::settle(20);
        // Goes first because it points into the app and the lock, which are released below.
        m_env.reset();
        m_fixture.reset();
        m_app.reset();
        m_lock.reset();
    }

    // --- pasted links

    void pastedLinksAreClassified_data() {
        // Each row gives one pasted text and the state of the whole form after it. fromLink is
        // true only in the two rows where both a user and a password were found in the link.
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("m3u");
        QTest::addColumn<bool>("playlistLine");
        QTest::addColumn<QString>("field");  // the address field afterwards
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("fromLink");
        // The address is cut to scheme, host and port, and the two credentials move to their own
        // fields; type and output are dropped. The kind stays Xtream although the link asks for a
        // playlist.
        QTest::newRow("get.php with credentials")
            << "http://tv.example:8080/get.php?username=anna&password=s3cret&type=m3u_plus&output=ts" << false << false
            << "http://tv.example:8080" << "anna" << "s3cret" << true;
        // Only the script name and the query are cut off; the path before them belongs to the
        // server address and stays.
        QTest::newRow("player_api.php under a path")
            << "https://tv.example/panel/player_api.php?username=anna&password=s3cret" << false << false
            << "https://tv.example/panel" << "anna" << "s3cret" << true;
        QTest::newRow(".m3u path") << "http://cdn.example/lists/mine.m3u" << true << true
                                   << "http://cdn.example/lists/mine.m3u" << "" << "" << false;
        // The query is part of a playlist link, so the token must survive.
        QTest::newRow(".m3u8 with a query") << "https://cdn.example/live/all.m3u8?token=abc" << true << true
                                            << "https://cdn.example/live/all.m3u8?token=abc" << "" << "" << false;
        // Recognised by its path, without a .m3u ending. The credentials in the path are not taken
        // apart, as the link works only as a whole.
        QTest::newRow("playlist/user/pass path") << "http://tv.example:8000/playlist/anna/s3cret/m3u_plus" << true << true
                                                 << "http://tv.example:8000/playlist/anna/s3cret/m3u_plus" << "" << ""
                                                 << false;
        // Half a login is not used: the address is still shortened, but the user name stays out of
        // its field as well.
        QTest::newRow("get.php without a password keeps the kind")
            << "http://tv.example:8080/get.php?username=anna&type=m3u" << false << false << "http://tv.example:8080"
            << "" << "" << false;
        // The part after the bar stays encoded in the field; it is taken apart only when the
        // account is saved.
        QTest::newRow("pipe headers stay in the field")
            << "http://cdn.example/a.m3u|User-Agent=VLC%2F3.0&Referer=http%3A%2F%2Fref.example" << true << true
            << "http://cdn.example/a.m3u|User-Agent=VLC%2F3.0&Referer=http%3A%2F%2Fref.example" << "" << "" << false;
        QTest::newRow("a plain server address") << "tv.example:8080" << false << false << "tv.example:8080" << ""
                                                << "" << false;
    }
    void pastedLinksAreClassified() {
        QFETCH(QString, pasted);
        QFETCH(bool, m3u);
        QFETCH(bool, playlistLine);
        QFETCH(QString, field);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(bool, fromLink);
        auto m = editor();
        m->setUrl(pasted);  // one change of more than six characters: a paste
        QCOMPARE(m->isM3u(), m3u);
        QCOMPARE(m->linkIsPlaylist(), playlistLine);
        QCOMPARE(m->url(), field);
        QCOMPARE(m->user(), user);
        QCOMPARE(m->pass(), pass);
        QCOMPARE(m->fromLink(), fromLink);
    }

    void typingClassifiesOnlyWhenTheFieldIsLeft() {
        auto m = editor();
        const QString link = "http://cdn.example/x.m3u";
        // Feeds the link one character at a time, 24 calls in all, so no single change is large
        // enough to count as a paste.
        for (int i = 1; i <= link.size(); ++i)
            m->setUrl(link.left(i));
        // The complete link is in the field by now, yet the kind must not jump while the user may
        // still be typing.
        QVERIFY(!m->isM3u());
        m->urlFocusLost();
        QVERIFY(m->isM3u());
        QVERIFY(m->linkIsPlaylist());
    }

    void aKindPickedByHandStays() {
        auto m = editor();
        // False picks Xtream. After that neither the paste nor the explicit applyLink() may change
        // the kind, although the link ends in .m3u.
        m->pickKind(false);
        m->setUrl("http://cdn.example/lists/mine.m3u");
        m->applyLink();
        QVERIFY(!m->isM3u());
        QVERIFY(!m->linkIsPlaylist());
    }

    void noSchemeSaysPlainHttp_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("notice");
        // A URL parser can take the part before the colon for a scheme; here it is a host, so the
        // notice has to appear.
        QTest::newRow("host and port") << "tv.example:8080" << true;
        QTest::newRow("http") << "http://tv.example:8080" << false;
        QTest::newRow("https") << "https://tv.example" << false;
        // An empty field has no address to say anything about.
        QTest::newRow("empty") << "" << false;
    }
    void noSchemeSaysPlainHttp() {
        QFETCH(QString, address);
        QFETCH(bool, notice);
        auto m = editor();
        m->setUrl(address);
        QCOMPARE(m->plainHttp(), notice);
    }

    void failureTextsNeverAdvisePlainHttp_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Everything from the comma on is cut and the full stop put back, so a whole sentence
        // remains.
        QTest::newRow("en") << "Couldn't make a secure connection. Check the address, or try http:// instead of https://."
                            << "Couldn't make a secure connection. Check the address.";
        // This wording has no comma before the advice, so the cut cannot rely on one.
        QTest::newRow("tr") << QString::fromUtf8("Güvenli bağlantı kurulamadı. Adresi kontrol edin ya da https:// yerine http:// deneyin.")
                            << QString::fromUtf8("Güvenli bağlantı kurulamadı. Adresi kontrol edin.");
        QTest::newRow("other texts stay") << "Wrong username or password." << "Wrong username or password.";
    }
    void failureTextsNeverAdvisePlainHttp() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withoutPlainHttpAdvice(text), shown);
    }

    // --- login through the real sources

    void loginAgainstTheFixture_data() {
        QTest::addColumn<bool>("m3u");
        // Names what goes wrong: "auth0" changes the password that is sent, the others change what
        // the provider answers.
        QTest::addColumn<QString>("fault");  // "", "auth0", "html", "403"
        QTest::addColumn<QString>("error");  // empty: saved
        QTest::newRow("Xtream ok") << false << "" << "";
        QTest::newRow("Xtream auth 0") << false << "auth0" << "Wrong username or password.";
        QTest::newRow("Xtream not JSON") << false << "html"
                                         << "The server didn't return a valid Xtream response. Check the URL.";
        QTest::newRow("M3U 200") << true << "" << "";
        QTest::newRow("M3U 403") << true << "403"
                                 << "The server refused this link (403). It may have expired, or the provider may "
                                    "not allow this app.";
        QTest::newRow("M3U not a playlist") << true << "html" << "This link doesn't give an M3U playlist. Check the link.";
    }
    void loginAgainstTheFixture() {
        QFETCH(bool, m3u);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        auto m = editor();
        QString password = m_fixture->password();
        if (m3u) {
            // The 403 refuses the request itself, while the HTML page is delivered normally and
            // has to be recognised as no playlist.
            if (fault == "403")
                m_fixture->setFault("/list.m3u", Fault::status_(403));
            else if (fault == "html")
                m_fixture->setFile("/list.m3u", kHtml, "text/html");
            // Set in one go, so it counts as a paste, and the .m3u ending switches the editor to
            // the M3U kind.
            m->setUrl(m3uLink());
        } else {
            // The provider keeps its real credentials and turns the login down by itself.
            if (fault == "auth0")
                password = "not-the-password";
            else if (fault == "html")
                m_fixture->setFault(ProviderFixture::kLogin, Fault::html());
            m->setUrl(m_fixture->baseUrl());
            m->setUser(m_fixture->username());
            m->setPass(password);
        }
        // Read before saving, so that the time in the new id can be bounded from both sides.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const std::optional<Profile> got = save(*m);
        QVERIFY(!m->busy());
        QCOMPARE(m->error(), error);
        // A failed login leaves no trace: no profile comes back, none is stored and the page stays
        // open.
        if (!error.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(saved().isEmpty());
            QVERIFY(m_env->closes.empty());
            // Any change of the address hides the error.
            m->setUrl(m->url() + "/");
            QVERIFY(m->error().isEmpty());
            return;
        }
        QVERIFY(got);
        // The same profile must come back from the call, lie in the store and be handed to whoever
        // opened the page.
        QCOMPARE(saved(), QList<Profile>{*got});
        QCOMPARE(m_env->closes.size(), size_t(1));
        QCOMPARE(m_env->closes.front().value<Profile>(), *got);
        // A new account: "p" and the milliseconds of the device clock.
        QVERIFY(QRegularExpression("^p\\d{13}$").match(got->id()).hasMatch());
        // Drops the "p" and reads the rest as a number, which must lie between the clock before
        // the save and the clock now.
        const qint64 ms = got->id().mid(1).toLongLong();
        QVERIFY(ms >= before && ms <= QDateTime::currentMSecsSinceEpoch());
        // No name typed: the host of the address.
        QCOMPARE(got->name(), QString("127.0.0.1"));
        QCOMPARE(got->kind(), m3u ? ProfileKind::m3u : ProfileKind::xtream);
        if (!m3u) {
            QCOMPARE(got->username(), m_fixture->username());
            QCOMPARE(got->password(), m_fixture->password());
        }
    }

    void passwordsAreSavedAsTyped() {
        // The provider compares the password with its spaces, so a trimmed one would fail to log
        // in.
        m_fixture->setCredentials("anna", "  pass with spaces ");
        auto m = editor();
        m->setUrl(m_fixture->baseUrl());
        // The user name is trimmed, unlike the password, and is stored as "anna".
        m->setUser("  anna ");
        // Spaces alone count as no password, although spaces around a real one are kept.
        m->setPass("   ");
        QVERIFY(!save(*m));
        QCOMPARE(m->passError(), QString("Required"));
        QCOMPARE(m_fixture->count(ProviderFixture::kLogin), 0);  // nothing was sent
        m->setPass("  pass with spaces ");
        const auto got = save(*m);
        QVERIFY(got);
        QCOMPARE(got->username(), QString("anna"));
        QCOMPARE(got->password(), QString("  pass with spaces "));
    }

    void requiredFieldsAreCheckedBeforeAnythingIsSent() {
        auto m = editor();
        // All three fields are marked in the same attempt; the check does not stop at the first
        // empty one.
        QVERIFY(!save(*m));
        QCOMPARE(m->urlError(), QString("Required"));
        QCOMPARE(m->userError(), QString("Required"));
        QCOMPARE(m->passError(), QString("Required"));
        QVERIFY(m_fixture->requests().isEmpty());
    }

    // A line break or another control character in a field is refused at that field before
    // anything is sent, also when it is percent-encoded in the link's "|name=value" headers.
    void controlCharactersAreRefusedAtTheirField_data() {
        QTest::addColumn<bool>("m3u");
        // Added to the end of the base URL or the playlist link, so an empty value leaves the
        // address as it is. The field column tells which error text is read.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("epg");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        const QString under = "Holds a line break or another control character";
        // Decoded, %0D%0A is a line break, and the rest would go out as a header line of its own.
        QTest::newRow("link user agent with CR LF")
            << true << "|User-Agent=x%0D%0AHost:%20evil.example" << "" << "" << "" << "" << "url" << under;
        QTest::newRow("link referer with LF") << true << "|Referer=http%3A%2F%2Fref.example%0A" << "" << "" << "" << ""
                                              << "url" << under;
        QTest::newRow("link user agent with NUL") << true << "|User-Agent=My%20Player%00" << "" << "" << "" << ""
                                                  << "url" << under;
        QTest::newRow("xtream user with LF") << false << "" << "anna\nroot" << "p" << "" << "" << "user" << under;
        // A control character at the very end is refused too, not quietly cut off.
        QTest::newRow("xtream password with CR") << false << "" << "anna" << "p\r" << "" << "" << "pass" << under;
        // The name and the guide link report through the general error, so the text itself has to
        // say which field is meant.
        QTest::newRow("name with a tab") << true << "" << "" << "" << "My\tList" << "" << "error"
                                         << "Name holds a line break or another control character. Remove it and try again.";
        QTest::newRow("guide link with LF") << true << "" << "" << "" << "" << "http://g.example/e.xml\nX: 1" << "error"
                                            << "Guide link holds a line break or another control character. Remove it and try again.";
    }
    void controlCharactersAreRefusedAtTheirField() {
        QFETCH(bool, m3u);
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, name);
        QFETCH(QString, epg);
        QFETCH(QString, field);
        QFETCH(QString, text);
        auto m = editor();
        // With a header part behind it the link must still be recognised as a playlist, which the
        // next check confirms.
        m->setUrl((m3u ? m3uLink() : m_fixture->baseUrl()) + url);
        QCOMPARE(m->isM3u(), m3u);
        if (!m3u) {
            m->setUser(user);
            m->setPass(pass);
        }
        m->setName(name);
        if (m3u)
            m->setEpg(epg);
        QVERIFY(!save(*m));
        // Picks the error of the expected field; any name other than the three listed reads the
        // general error.
        const QString shown = field == "url"    ? m->urlError()
                              : field == "user" ? m->userError()
                              : field == "pass" ? m->passError()
                                                : m->error();
        QCOMPARE(shown, text);
        QVERIFY(m_fixture->requests().isEmpty());  // nothing was sent
        QVERIFY(saved().isEmpty());
    }

    // A plain user agent in the link is taken as it is.
    void pipeHeadersGiveTheUserAgent() {
        auto m = editor();
        // The user agent is percent-encoded here: "My%20Player%2F2" becomes "My Player/2".
        m->setUrl(m3uLink() + "|User-Agent=My%20Player%2F2&Referer=http%3A%2F%2Fref.example");
        QVERIFY(m->isM3u());
        const auto got = save(*m);
        QVERIFY(got);
        // The header part is gone from the stored address, as its user agent now has a field of
        // its own.
        QCOMPARE(got->url(), m3uLink());
        QCOMPARE(got->ua(), std::optional<QString>("My Player/2"));
        // Checked first because last() needs a list with something in it.
        QVERIFY(!m_fixture->requests().isEmpty());
        QCOMPARE(m_fixture->requests().last().header("User-Agent"), QByteArray("My Player/2"));
    }

    void editingKeepsTheId() {
        const Profile stored("pkeep", "Mine", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                             ProfileKind::xtream);
        // value() unwraps the wait; the store's own result inside must then be empty or false for
        // the account to count as stored.
        QVERIFY(!test::await(m_app->state->profiles().upsert(stored)).value());
        auto m = editor(stored);
        QVERIFY(m->editing());
        QCOMPARE(m->url(), m_fixture->baseUrl());
        QCOMPARE(m->pass(), m_fixture->password());  // no PIN: nothing is held back
        m->setName("Renamed");
        const auto got = save(*m);
        QVERIFY(got);
        QCOMPARE(got->id(), QString("pkeep"));
        // Saving under the same id replaces the stored account; a new id would have left two.
        QCOMPARE(saved().size(), 1);
        QCOMPARE(saved().first().name(), QString("Renamed"));
    }

    // --- secrets behind the PIN

    void aStoredPasswordWaitsForThePin() {
        setPin();
        const Profile stored("pxt", "Mine", m_fixture->baseUrl(), m_fixture->username(), m_fixture->password(),
                             ProfileKind::xtream);
        QVERIFY(!test::await(m_app->state->profiles().upsert(stored)).value());
        auto m = editor(stored);
        QVERIFY(m->pass().isEmpty());
        // The field is empty although a password is stored, and this note is what tells the user
        // so.
        QVERIFY(m->passKeptNote());
        // A wrong or cancelled PIN shows nothing.
        m_env->typedPin = "0000";
        // True means only that the call ran to its end, also with a wrong PIN, so the outcome is
        // read from the model.
        QVERIFY(test::await(m->toggleObscureNow()));
        QVERIFY(m->obscure());
        QVERIFY(m->pass().isEmpty());
        // No typed PIN stands for a cancelled dialog.
        m_env->typedPin.reset();
        QVERIFY(test::await(m->toggleObscureNow()));
        QVERIFY(m->pass().isEmpty());
        // Both attempts asked for the PIN; the refusal of the first did not end the asking.
        QCOMPARE(m_env->asked.size(), 2);
        // Saving with the field left empty keeps the stored password.
        m->setName("Kept");
        // The dialog is still set to cancel, so no right PIN can have helped this save.
        auto got = save(*m);
        QVERIFY(got);
        QCOMPARE(got->password(), m_fixture->password());
        // The right PIN fills the field and shows it.
        auto again = editor(*got);
        m_env->typedPin = "4321";
        QVERIFY(test::await(again->toggleObscureNow()));
        QVERIFY(!again->obscure());
        QCOMPARE(again->pass(), m_fixture->password());
        QVERIFY(!again->passKeptNote());
        // A password the user typed is shown and hidden without a PIN.
        const int asks = m_env->asked.size();
        // The field holds the password by now, so this call only hides it and the number of
        // questions stays the same.
        QVERIFY(test::await(again->toggleObscureNow()));
        QVERIFY(again->obscure());
        QCOMPARE(m_env->asked.size(), asks);
    }

    void aStoredLinkWaitsForThePin() {
        setPin();
        // The guide link names the same secret as the playlist link, so it is held back too.
        const QString link = m3uLink() + "?username=anna&password=s3cretpw";
        m_fixture->setFile("/list.m3u", kPlaylist, "audio/x-mpegurl");
        // Also carries a guide link and a user agent, to see that saving with held-back fields
        // loses neither.
        const Profile stored("pm3", "List", link, "", "", ProfileKind::m3u,
                             m_fixture->baseUrl() + "/xmltv.php?username=anna&password=s3cretpw", QString("Kodi/20"));
        QVERIFY(!test::await(m_app->state->profiles().upsert(stored)).value());
        auto m = editor(stored);
        QVERIFY(m->isM3u());
        QVERIFY(m->url().isEmpty());
        QVERIFY(m->linkKept());
        QVERIFY(m->epg().isEmpty());
        QVERIFY(m->epgKeptNote());
        // The held-back address leaves the field empty, and that must not be mistaken for an
        // address without a scheme.
        QVERIFY(!m->plainHttp());
        // A wrong PIN leaves it held back.
        m_env->typedPin = "1111";
        QVERIFY(test::await(m->showLinkNow()));
        QVERIFY(m->linkKept());
        // Saving unchanged keeps the link, the guide link and the user agent.
        auto got = save(*m);
        QVERIFY(got);
        QCOMPARE(got->url(), link);
        QCOMPARE(got->epg(), stored.epg());
        QCOMPARE(got->ua(), std::optional<QString>("Kodi/20"));
        // The right PIN puts both into their fields.
        auto again = editor(*got);
        m_env->typedPin = "4321";
        // One PIN answer releases both links, so the guide link needs no second question.
        QVERIFY(test::await(again->showLinkNow()));
        QVERIFY(!again->linkKept());
        QCOMPARE(again->url(), link);
        QCOMPARE(again->epg(), *stored.epg());
    }
};

QTEST_MAIN(TestProfileEdit)
#include "tst_profile_edit.moc"
