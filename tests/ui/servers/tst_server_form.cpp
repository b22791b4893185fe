// The server form and the outside-access sheets: the rules of the fields (signature, password to
// store, kind change, ports), the outside address parse, the reach question and the sign-in, the
// waiting dialog on the manual clock, and tests against the harness's ProFTPD, Samba and
// lighttpd WebDAV (also behind the TLS front with the test CA, and with an untrusted certificate).
#include "core/clock.h"
#include "features/media/media_source_service.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/test_waits.h"
#include "ui/servers/home_media_kinds.h"
#include "ui/servers/outside_access.h"
#include "ui/servers/server_form_sheet.h"
#include "ui/servers/server_screen.h"
#include "features/media/webdav/webdav_client.h"
#include "ui/shell_test_context.h"

#include <QScopeGuard>
#include <QtTest>

using namespace vexo;

namespace {

// The id is fixed, so tests can tell an edit, which keeps it, from a new server. The function
// passed as more runs after the fields above are set and can therefore override them too.
MediaConnection server(MediaSourceType type, QString host, int port, std::function<void(MediaConnection::Fields &)> more = {}) {
    MediaConnection::Fields f;
    f.id = QStringLiteral("srv1");
    f.name = QStringLiteral("Attic");
    f.type = type;
    f.host = std::move(host);
    f.port = port;
    if (more)
        more(f);
    return MediaConnection(std::move(f));
}

// A task started now whose value the test reads once it is done.
template <typename T>
struct Started {
    // The value stays unset until the task is done. For a task that itself returns an optional
    // this makes two layers: the outer says that it finished, the inner whether it had an answer.
    std::optional<T> value;
    bool done = false;
    QCoro::Task<> task;
};

// A sheet's question cannot be awaited directly, because it ends only after the test has answered
// the sheet. The task is started here instead, and the test waits for a sheet, acts on it and then
// waits for done.
template <typename T>
std::shared_ptr<Started<T>> start(QCoro::Task<T> &&task) {
    auto s = std::make_shared<Started<T>>();
    // The task and the state are parameters and not captures. The lambda object is gone at the end
    // of this statement while the coroutine goes on, and captures would die with the object;
    // parameters are kept in the coroutine's frame.
    s->task = [](QCoro::Task<T> t, std::shared_ptr<Started<T>> s) -> QCoro::Task<> {
        // The value is stored before done is set, so a test that sees done can read the value.
        s->value = co_await std::move(t);
        s->done = true;
    }(std::move(task), s);
    return s;
}

QString chooseShareText() { return QStringLiteral("This server has several shares; pick one."); }

}  // namespace

class TestServerForm : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStoreSession> m_secure;
    // The sign-in checker and the outside lookup are static and tests replace them. The real ones
    // are kept here so that cleanup() can put them back.
    OutsideSignInSheet::Checker m_realChecker;
    decltype(MediaSourceService::detectOutside) m_realDetect;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }

    // With neither connection the form is for a new server, existing makes it an edit, and prefill
    // only fills the fields of a new one.
    std::shared_ptr<ServerFormSheet> form(std::shared_ptr<test::ShellTestContext> ctx,
                                          std::optional<MediaConnection> existing = std::nullopt,
                                          std::optional<MediaConnection> prefill = std::nullopt) {
        return std::make_shared<ServerFormSheet>(std::move(existing), std::move(prefill), ctx);
    }

private Q_SLOTS:
    void initTestCase() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("serverform"));
        m_realChecker = OutsideSignInSheet::checker;
        m_realDetect = MediaSourceService::detectOutside;
        test::await(svc().store()->load());
    }
    // This runs after every test function and every data row, also after a failed one. A fake
    // checker, a remembered outside lookup or a saved server therefore never reaches the next
    // test.
    void cleanup() {
        OutsideSignInSheet::checker = m_realChecker;
        MediaSourceService::detectOutside = m_realDetect;
        svc().forgetOutsideForTest();
        svc().store()->setServersForTest({});
    }

    // ---- outside addresses

    void parsesOutsideAddresses_data() {
        // An empty result column stands for a refusal. The accepted rows show what is tidied:
        // spaces are trimmed, https is assumed when no scheme is typed, a final slash is added,
        // and user info, query and fragment are dropped.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("host only") << "nas.example" << "https://nas.example/";
        QTest::newRow("final slash added") << "https://nas.example/webdav" << "https://nas.example/webdav/";
        QTest::newRow("port kept") << " nas.example:5001/dav/ " << "https://nas.example:5001/dav/";
        QTest::newRow("query and fragment dropped") << "https://nas.example/dav?x=1#top" << "https://nas.example/dav/";
        QTest::newRow("user info dropped") << "https://me:pw@nas.example/dav/" << "https://nas.example/dav/";
        QTest::newRow("http refused") << "http://nas.example/dav/" << "";
        QTest::newRow("ftp refused") << "ftp://nas.example/" << "";
        QTest::newRow("empty") << "   " << "";
        QTest::newRow("no host") << "https:///dav/" << "";
    }
    void parsesOutsideAddresses() {
        QFETCH(QString, typed);
        QFETCH(QString, parsed);
        const std::optional<QUrl> url = parseOutsideAddress(typed);
        // An unset result is compared as an empty string, which no accepted address can be.
        QCOMPARE(url ? url->toString() : QString(), parsed);
    }

    void cleartextAndReachTexts() {
        // Spaces and capitals do not hide a plain http address. An address without a scheme is not
        // cleartext, because the parser above turns it into https.
        QVERIFY(isCleartextAddress(" HTTP://nas/"));
        QVERIFY(!isCleartextAddress("https://nas/"));
        QVERIFY(!isCleartextAddress("nas/"));
        const RemoteEndpoint out("https://nas.example/webdav/", QStringLiteral("me"), QString());
        const MediaConnection plain = server(MediaSourceType::dlna, "192.168.1.4", 8200);
        QVERIFY(!remoteReachTag(plain));
        // The tag follows the reach and not the mere presence of an outside address: a server used
        // only at home shows none even though the address is stored.
        QVERIFY(!remoteReachTag(plain.withReach(MediaReach::inside, out)));
        QCOMPARE(remoteReachTag(plain.withReach(MediaReach::both, out)).value_or(""), "Home + Outside");
        QCOMPARE(remoteReachTag(plain.withReach(MediaReach::outside, out)).value_or(""), "Outside");
        // An unset check result has no error text, unlike the two failures below it.
        QVERIFY(!remoteCheckError(std::nullopt));
        QCOMPARE(remoteCheckError(WebdavCheck::badLogin).value_or(""), "Wrong user name or password.");
        QCOMPARE(remoteCheckError(WebdavCheck::unreachable).value_or(""),
                 "Can't reach this address. Check it and your internet connection, then try again.");
    }

    // ---- the waiting dialog

    void remoteProgressShowsOnlyAfter250ms_data() {
        // The rows lie on both sides of the 250 ms limit, with an answer and with a failure, since
        // a dialog that has been shown must also close when the work throws.
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("249 ms") << 249 << false << false;
        QTest::newRow("251 ms") << 251 << false << true;
        QTest::newRow("fails at 100 ms") << 100 << true << false;
        QTest::newRow("fails at 400 ms") << 400 << true << true;
    }
    void remoteProgressShowsOnlyAfter250ms() {
        QFETCH(int, answerMs);
        QFETCH(bool, fails);
        QFETCH(bool, dialog);
        // Time moves only when the test advances it, so a difference of 2 ms is exact whatever the
        // machine's speed.
        ManualClockScope clock;
        auto ctx = std::make_shared<test::ShellTestContext>();
        // The lambda captures nothing and takes its values as parameters, so the coroutine owns
        // them across the delay.
        auto work = [](int ms, bool fails) -> QCoro::Task<int> {
            co_await Clock::delay(ms);
            if (fails)
                throw std::runtime_error("lookup failed");
            co_return 42;
        };
        bool threw = false;
        std::optional<int> value;
        bool done = false;
        // This coroutine does use captures. That works because runner is a named variable that
        // outlives the task, and the test waits for done before it leaves.
        auto runner = [&]() -> QCoro::Task<> {
            try {
                value = co_await withRemoteProgress(ctx, work(answerMs, fails));
            } catch (const std::runtime_error &) {
                threw = true;
            }
            done = true;
        };
        QCoro::Task<> t = runner();
        // The clock goes forward one millisecond at a time with the event loop run in between, so
        // the dialog's timer and the work's timer each fire at their own moment. The loop ends one
        // millisecond before the answer.
        for (int ms = 0; ms < answerMs - 1; ++ms) {
            clock.clock.advance(1);
            test::settle(0);
        }
        test::settle(20);
        // The time is now answerMs - 1. The 249 ms row is at 248 and shows nothing, the 251 ms row
        // is at 250 and has just got its dialog, the 400 ms row is at 399 and has had one for a
        // while.
        QCOMPARE(ctx->shown.size(), size_t(answerMs - 1 >= 250 ? 1 : 0));
        if (!ctx->shown.empty()) {
            QVERIFY(ctx->shown[0].model);
            QCOMPARE(ctx->shown[0].model->kind(), QStringLiteral("remoteChecking"));
            // The dialog cannot be dismissed, and its waiter is still open: only the end of the
            // work may close it.
            QVERIFY(!ctx->shown[0].model->dismissible());
            QVERIFY(!ctx->shown[0].waiter->done);
        }
        // The last millisecond lets the work answer or throw.
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        // The count is checked again, because an answer just below the limit must not be followed
        // by a late dialog.
        QCOMPARE(ctx->shown.size(), size_t(dialog ? 1 : 0));
        if (dialog) {
            QCOMPARE(ctx->shown[0].dialog, true);
            // The waiter is done after an answer and after a throw alike, so a failure leaves no
            // dialog behind.
            QVERIFY(ctx->shown[0].waiter->done);
        }
        QCOMPARE(threw, fails);
        QCOMPARE(value.has_value(), !fails);
        // The timer for the dialog has to be cancelled when the work ends first; a timer still
        // active here would fire after its caller has gone.
        QCOMPARE(clock.clock.activeTimers(), 0);
    }

    // ---- the reach question

    void reachQuestionRoads() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        int checks = 0;
        // The fake accepts one exact combination. It thereby checks that the full https address
        // and the trimmed user name arrive, although the sheet shows the address without its
        // scheme and the test types spaces.
        OutsideSignInSheet::checker = [&](QString url, QString user, QString password) -> QCoro::Task<WebdavCheck> {
            // The count shows whether a sign-in attempt got as far as the checker or was refused
            // by the sheet itself.
            ++checks;
            co_return url == "https://nas.example/webdav/" && user == "me" && password == "pw" ? WebdavCheck::ok
                                                                                              : WebdavCheck::badLogin;
        };
        const MediaConnection fresh = server(MediaSourceType::dlna, "192.168.1.4", 8200);
        const QUrl offered("https://nas.example/webdav/");

        // Inside: no address, no password.
        auto inside = start(askOutsideUse(ctx, fresh, offered));
        QVERIFY(test::waitFor([&] { return ctx->top(); }));
        auto *reach = qobject_cast<ReachSheet *>(ctx->top());
        QVERIFY(reach);
        QCOMPARE(reach->message(), "It can also be reached from outside your home at nas.example/webdav/.");
        // A server without a stored outside login has the three ways of use; the fourth option,
        // signing in again, appears in the next test.
        QCOMPARE(reach->options().size(), 3);
        reach->activate("inside");
        QVERIFY(test::waitFor([&] { return inside->done; }));
        // The outer optional is the finished task, the inner one the choice. A user who gives up
        // leaves the inner one empty, as the last part of this test shows.
        QVERIFY(inside->value->has_value());
        QCOMPARE((*inside->value)->server.reach(), MediaReach::inside);
        QVERIFY(!(*inside->value)->server.outside());
        // An unset password means that there is nothing to store for the outside.
        QVERIFY(!(*inside->value)->outsidePassword);

        // Outside, a dismissed sign-in goes back to the reach sheet; then both with a login.
        auto both = start(askOutsideUse(ctx, fresh, offered));
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        ctx->top()->activate("outside");
        // The wait asks for the type of the sheet and not just for any sheet, because the reach
        // sheet may still be on top for a moment.
        QVERIFY(test::waitFor([&] { return qobject_cast<OutsideSignInSheet *>(ctx->top()); }));
        ctx->dismissTop();
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        ctx->top()->activate("both");
        QVERIFY(test::waitFor([&] { return qobject_cast<OutsideSignInSheet *>(ctx->top()); }));
        auto *signIn = qobject_cast<OutsideSignInSheet *>(ctx->top());
        QCOMPARE(signIn->addressText(), "nas.example/webdav/");
        // A name of blanks counts as empty and is refused before the checker is called, so the
        // count stays at 0.
        signIn->setUser("  ");
        test::await(signIn->connect());
        QCOMPARE(signIn->errorText(), "Enter the user name.");
        QCOMPARE(checks, 0);
        signIn->setUser(" me ");
        signIn->setPassword("wrong");
        test::await(signIn->connect());
        QCOMPARE(signIn->errorText(), "Wrong user name or password.");
        // After a wrong password the same sheet has to accept another attempt, so it must not stay
        // busy.
        QVERIFY(!signIn->busy());
        signIn->setPassword("pw");
        test::await(signIn->connect());
        QVERIFY(test::waitFor([&] { return both->done; }));
        QVERIFY(both->value->has_value());
        const OutsideChoice &c = **both->value;
        QCOMPARE(c.server.reach(), MediaReach::both);
        QCOMPARE(c.server.outside()->url(), "https://nas.example/webdav/");
        QCOMPARE(c.server.outside()->username().value_or(""), "me");
        // The password is not stored at this point, so the endpoint has no reference to one yet.
        // The password travels beside the server in outsidePassword for whoever saves it.
        QVERIFY(c.server.outside()->secretRef().isEmpty());
        QCOMPARE(c.outsidePassword.value_or(""), "pw");

        // A dismissed reach sheet gives up.
        auto gaveUp = start(askOutsideUse(ctx, fresh, offered));
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        ctx->dismissTop();
        QVERIFY(test::waitFor([&] { return gaveUp->done; }));
        QVERIFY(!gaveUp->value->has_value());
        ctx->finishAll();
    }

    void reachQuestionOfAServerThatSignsInOutside() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        int checks = 0;
        OutsideSignInSheet::checker = [&](QString, QString, QString) -> QCoro::Task<WebdavCheck> {
            ++checks;
            co_return WebdavCheck::ok;
        };
        // The non-empty reference is what makes this a server that already has a login outside.
        const RemoteEndpoint out("https://nas.example/webdav/", QStringLiteral("me"), QStringLiteral("server_secret_srv1_out"));
        const MediaConnection saved = server(MediaSourceType::dlna, "192.168.1.4", 8200).withReach(MediaReach::both, out);

        // Outside while a login is there: nothing asked, the address kept.
        auto kept = start(askOutsideUse(ctx, saved, QUrl(out.url()), MediaReach::both));
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        const QVariantList options = qobject_cast<ReachSheet *>(ctx->top())->options();
        QCOMPARE(options.size(), 4);
        // The third option is "both", the reach passed in, and is shown as the current one.
        QCOMPARE(options[2].toMap()["current"].toBool(), true);
        QCOMPARE(options[3].toMap()["key"].toString(), "remoteSignInAgain");
        ctx->top()->activate("outside");
        QVERIFY(test::waitFor([&] { return kept->done; }));
        QCOMPARE((*kept->value)->server.reach(), MediaReach::outside);
        // The whole endpoint is compared, including its reference, so a switch to outside use
        // keeps the stored login without asking for it again.
        QCOMPARE(*(*kept->value)->server.outside(), out);
        QVERIFY(!(*kept->value)->outsidePassword);
        QCOMPARE(checks, 0);

        // Sign in again: the saved address and user, the reach as it was.
        auto again = start(askOutsideUse(ctx, saved, QUrl(out.url()), MediaReach::both));
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        ctx->top()->activate("signInAgain");
        QVERIFY(test::waitFor([&] { return qobject_cast<OutsideSignInSheet *>(ctx->top()); }));
        auto *signIn = qobject_cast<OutsideSignInSheet *>(ctx->top());
        QCOMPARE(signIn->user(), "me");
        // Only the user name is required. An empty password is passed to the checker like any
        // other.
        signIn->setPassword("");
        test::await(signIn->connect());
        QVERIFY(test::waitFor([&] { return again->done; }));
        QCOMPARE(checks, 1);
        QCOMPARE((*again->value)->server.reach(), MediaReach::both);
        // The old reference is dropped because the password just typed replaces the stored one.
        QVERIFY((*again->value)->server.outside()->secretRef().isEmpty());
        // The fallback "x" tells a password that is set but empty from one that is not set; with
        // an empty fallback both would pass. Other tests below use the same trick.
        QCOMPARE((*again->value)->outsidePassword.value_or("x"), "");
        ctx->finishAll();
    }

    void signInRefusesCleartextBeforeSending() {
        int checks = 0;
        OutsideSignInSheet::checker = [&](QString, QString, QString) -> QCoro::Task<WebdavCheck> {
            ++checks;
            co_return WebdavCheck::ok;
        };
        OutsideSignInSheet sheet(QUrl("https://nas.example/webdav/"), QStringLiteral("me"));
        // The sheet starts with the offered address as fixed text. The test opens it for editing
        // before it types another one.
        sheet.editAddress();
        sheet.setAddress("http://nas.example/webdav/");
        sheet.setPassword("pw");
        test::await(sheet.connect());
        QCOMPARE(checks, 0);
        // The address field stays open, since it is the address that has to be corrected.
        QVERIFY(sheet.editingAddress());
        QCOMPARE(sheet.errorText(), "Use an https:// address: the password is never sent over the internet unencrypted.");
        // This is https but has no host, so it gets past the cleartext rule and fails in the
        // parser, which has a message of its own.
        sheet.setAddress("https://");
        test::await(sheet.connect());
        QCOMPARE(sheet.errorText(), "Enter a valid address, e.g. https://nas.example/webdav/");
        QCOMPARE(checks, 0);
    }

    // ---- the form's rules

    void initialValues() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto fresh = form(ctx);
        QCOMPARE(fresh->type(), MediaSourceType::dlna);
        QCOMPARE(fresh->port(), "8200");
        QCOMPARE(fresh->pass(), "");
        QVERIFY(!fresh->advancedExpanded());
        QCOMPARE(fresh->title(), "Add Server");

        // The share opens the advanced part, and the reference to a stored password brings up the
        // mask.
        const MediaConnection stored = server(MediaSourceType::smb, "nas", 445, [](auto &f) {
            f.share = "media";
            f.username = "me";
            f.secretRef = "server_secret_srv1";
        });
        auto edit = form(ctx, stored);
        QCOMPARE(edit->title(), "Edit Server");
        // The field shows a fixed mask, never the password. As long as the mask is untouched,
        // passwordToSave() is unset, which means that the stored password stays.
        QCOMPARE(edit->pass(), QString::fromUtf8("••••••••"));
        QVERIFY(!edit->passwordChanged());
        QVERIFY(edit->advancedExpanded());  // a share
        QVERIFY(!edit->passwordToSave());

        const MediaConnection noPassword = server(MediaSourceType::webdav, "nas", 80);
        auto plain = form(ctx, noPassword);
        QCOMPARE(plain->pass(), "");
        QVERIFY(!plain->advancedExpanded());
        // A found server fills a new one: not an edit, no mask.
        auto prefilled = form(ctx, std::nullopt, stored);
        QCOMPARE(prefilled->title(), "Add Server");
        QCOMPARE(prefilled->pass(), "");
        QCOMPARE(prefilled->share(), "media");
        // A prefilled server gets a new id, so saving it cannot overwrite the one it was filled
        // from.
        QVERIFY(prefilled->build()->id() != stored.id());
    }

    // The rows cover an empty name, a port that is no number, a typed port with spaces and an
    // empty port. The two unusable ports give the default of the kind, 21 for FTP and 8200 for
    // DLNA.
    void buildsTheServer_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("builtName");
        QTest::addColumn<int>("builtPort");
        QTest::addColumn<bool>("hasPath");
        QTest::newRow("empty name: the host") << int(MediaSourceType::smb) << "  " << "445" << "nas.lan" << 445 << true;
        QTest::newRow("port no number: default") << int(MediaSourceType::ftp) << "Box" << "abc" << "Box" << 21 << true;
        QTest::newRow("typed port") << int(MediaSourceType::webdav) << "Box" << " 8080 " << "Box" << 8080 << true;
        QTest::newRow("dlna: no path, user") << int(MediaSourceType::dlna) << "TV" << "" << "TV" << 8200 << false;
    }
    void buildsTheServer() {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, port);
        QFETCH(QString, builtName);
        QFETCH(int, builtPort);
        QFETCH(bool, hasPath);
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        // Without a host there is nothing to build, so the result is unset.
        QVERIFY(!f->build());
        // The kind is set before the port, because a change of kind may replace the port in the
        // field.
        f->setType(type);
        f->setName(name);
        f->setHost(" nas.lan ");
        f->setPort(port);
        // All fields are filled for every kind, also those a kind does not have. The checks below
        // show that build() trims them and leaves out what does not apply: share and domain stay
        // only for SMB, the user for all but DLNA, https only for WebDAV.
        f->setPath(" /films ");
        f->setUser(" me ");
        f->setShare(" media ");
        f->setDomain(" WORK ");
        f->setHttps(true);
        const std::optional<MediaConnection> built = f->build();
        QVERIFY(built);
        QCOMPARE(built->host(), "nas.lan");
        QCOMPARE(built->name(), builtName);
        QCOMPARE(built->port(), builtPort);
        QCOMPARE(built->basePath().has_value(), hasPath);
        QCOMPARE(built->username().has_value(), type != int(MediaSourceType::dlna));
        QCOMPARE(built->share().has_value(), type == int(MediaSourceType::smb));
        QCOMPARE(built->domain().has_value(), type == int(MediaSourceType::smb));
        QCOMPARE(built->secure(), type == int(MediaSourceType::webdav));
        QCOMPARE(built->reach(), MediaReach::inside);
    }

    void anEditKeepsWhatTheFormDoesNotShow() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        const RemoteEndpoint out("https://nas.example/webdav/", QStringLiteral("me"), QStringLiteral("server_secret_srv1_out"));
        // The description address, the device id and the outside endpoint have no field in the
        // form. An edit that built the server from the fields alone would lose them, so each is
        // compared with the stored one.
        const MediaConnection stored = server(MediaSourceType::dlna, "192.168.1.4", 8200, [&](auto &f) {
                                           f.descUrl = "http://192.168.1.4:8200/rootDesc.xml";
                                           f.udn = "uuid:abc";
                                       }).withReach(MediaReach::both, out);
        auto f = form(ctx, stored);
        f->setName("Renamed");
        const MediaConnection built = *f->build();
        QCOMPARE(built.id(), stored.id());
        QCOMPARE(built.descUrl(), stored.descUrl());
        QCOMPARE(built.udn(), stored.udn());
        QCOMPARE(built.outside(), stored.outside());
        QCOMPARE(built.reach(), MediaReach::both);
        QCOMPARE(f->passwordToSave().value_or("x"), "");  // DLNA: any stored password goes
    }

    // passwordToSave() has three answers: unset keeps the stored password, empty removes it, and
    // text replaces it. The signature stands for the fields a test has been run with, so a save
    // can see whether they changed since.
    void passwordToSaveAndSignature() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        const MediaConnection stored = server(MediaSourceType::smb, "nas", 445, [](auto &f) { f.secretRef = "server_secret_srv1"; });
        auto f = form(ctx, stored);
        const QString before = f->signature();
        // Nine parts need eight separators. U+0001 cannot be typed in an ordinary way, so two
        // different sets of fields do not run together into the same text.
        QCOMPARE(before.count(QChar(0x0001)), 8);
        QVERIFY(before.startsWith(QStringLiteral("smb") + QChar(0x0001) + "nas" + QChar(0x0001) + "445"));
        QVERIFY(before.endsWith(QChar(0x0001) + QStringLiteral("false")));
        // The mask, written back as it is (a click, a cursor move), changes nothing.
        f->setPass(f->pass());
        QVERIFY(!f->passwordChanged());
        QVERIFY(!f->passwordToSave());
        QCOMPARE(f->signature(), before);
        f->setPass("");
        QCOMPARE(f->passwordToSave().value_or("x"), "");
        QCOMPARE(f->signature(), before);  // an emptied field signs like an untouched one
        f->setPass(" secret ");
        // Spaces in a password are kept, unlike those around the host and the user name, because
        // they can be part of it.
        QCOMPARE(f->passwordToSave().value_or(""), " secret ");
        QVERIFY(f->signature().contains(QChar(0x0001) + QStringLiteral(" secret ") + QChar(0x0001)));
        const QString typed = f->signature();
        // Domain and https belong to the signature too: a change of either makes an earlier test
        // result out of date.
        f->setDomain("WORK");
        QVERIFY(f->signature() != typed);
        const QString withDomain = f->signature();
        f->setHttps(true);
        QVERIFY(f->signature() != withDomain);
    }

    // Only a port the user did not choose follows the kind. Going from SMB to FTP, 445 is the old
    // default and becomes 21, an empty field becomes 21 too, and 4450 stays.
    void kindChangeKeepsATypedPort_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("after");
        QTest::newRow("old default") << "445" << "21";
        QTest::newRow("empty") << "" << "21";
        QTest::newRow("typed") << "4450" << "4450";
    }
    void kindChangeKeepsATypedPort() {
        QFETCH(QString, port);
        QFETCH(QString, after);
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::smb));
        QCOMPARE(f->port(), "445");
        f->setPort(port);
        f->setType(int(MediaSourceType::ftp));
        QCOMPARE(f->port(), after);
        // -1 means not tested, 0 a failed test and 1 a good one. A change of kind leaves no result
        // standing.
        QCOMPARE(f->testResult(), -1);
    }

    // A number outside 1 to 65535 is refused with a message. Text that is no number is not an
    // error, because build() then takes the default port.
    void portsOutsideTheRangeAreRefused_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("refused");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("70000") << "70000" << true;
        QTest::newRow("-1") << "-1" << true;
        QTest::newRow("65535") << "65535" << false;
        QTest::newRow("no number") << "x" << false;
    }
    void portsOutsideTheRangeAreRefused() {
        QFETCH(QString, port);
        QFETCH(bool, refused);
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setHost("127.0.0.1");
        f->setPort(port);
        // The form is still a DLNA one, which saves without a test, so nothing but the port
        // decides between result and refusal.
        test::await(f->save());
        QCOMPARE(f->errorText() == "Enter a port from 1 to 65535.", refused);
        QCOMPARE(f->result().has_value(), !refused);
        QCOMPARE(ctx->shown.size(), size_t(0));
    }

    void emptyHostToasts() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setHost("   ");
        // The inner value is what test() answered; await hands it back as an optional. Testing and
        // saving each put up the toast, which makes two.
        QCOMPARE(*test::await(f->test()), false);
        test::await(f->save());
        QCOMPARE(ctx->toasts.size(), size_t(2));
        QCOMPARE(ctx->toasts[0].text, "Please enter the host or IP address.");
        QVERIFY(ctx->toasts[0].error);
        QVERIFY(!f->result());
    }

    // A port is shown only when it is not the default of the kind, so 443 under https and 21 for
    // FTP are left out while 8080 and 2121 appear. SMB shows the share in place of a path.
    void descriptionsAndFailureTexts() {
        QCOMPARE(ServerFormSheet::describe(server(MediaSourceType::webdav, "nas", 443, [](auto &f) { f.secure = true; })),
                 "https://nas/");
        QCOMPARE(ServerFormSheet::describe(server(MediaSourceType::webdav, "nas", 8080, [](auto &f) { f.basePath = "/dav/"; })),
                 "http://nas:8080/dav/");
        QCOMPARE(ServerFormSheet::describe(server(MediaSourceType::smb, "nas", 445, [](auto &f) { f.share = "media"; })),
                 QString::fromUtf8("nas · media"));
        QCOMPARE(ServerFormSheet::describe(server(MediaSourceType::ftp, "nas", 21)), "nas/");
        QCOMPARE(ServerFormSheet::describe(server(MediaSourceType::ftp, "nas", 2121)), "nas:2121/");
        QCOMPARE(ServerFormSheet::failureText(AutodetectFailure::notFound, MediaSourceType::smb), "No SMB found at this address.");
        QCOMPARE(ServerFormSheet::failureText(AutodetectFailure::unreachable, MediaSourceType::ftp),
                 "Couldn't reach the server. Is the address right and the device on? FTP may be off on this device.");
        QCOMPARE(homeMediaTypeLabel(MediaSourceType::webdav), "WebDAV");
        QCOMPARE(homeMediaTypeIcon(MediaSourceType::smb), "folder_shared");
    }

    void aDlnaServerSavesWithoutATest() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setHost("127.0.0.1");
        // Nobody listens on the free port, so a save that tried to connect would fail here.
        f->setPort(QString::number(test::freeTcpPort()));
        test::await(f->save());
        QVERIFY(f->result());
        // The password is set and empty: a DLNA server keeps none, so one stored earlier would be
        // removed.
        QCOMPARE(f->result()->password.value_or("x"), "");
        QCOMPARE(f->testResult(), -1);
        // Its test lists the top folder: nobody answers.
        auto t = form(ctx);
        t->setHost("127.0.0.1");
        t->setPort(QString::number(test::freeTcpPort()));
        QCOMPARE(*test::await(t->test()), false);
        QCOMPARE(t->testResult(), 0);
        QVERIFY(!t->errorText().isEmpty());
    }

    void aNewServerAtAHomeAddressIsAskedAboutOutsideAccess() {
        // The fake lookup finds one outside address with an open WebDAV folder for each host it is
        // asked about. The form then has something to ask, and no network is needed.
        MediaSourceService::detectOutside = [](QStringList hosts, std::function<bool()>) -> QCoro::Task<QMap<QString, RemoteAccessReport>> {
            QMap<QString, RemoteAccessReport> out;
            for (const QString &h : hosts) {
                RemoteAccessReport r;
                r.candidates.append(RemoteCandidate{"nas.example", 443, {RemoteSource::tls}});
                DavProbeResult p;
                p.url = QUrl("https://nas.example/webdav/");
                p.kind = DavProbeKind::open;
                p.status = 207;
                r.probes.append(p);
                out.insert(h, r);
            }
            co_return out;
        };
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setHost("192.168.50.7");
        // save() returns no value and start() needs one, so it is wrapped to return true. The form
        // is passed as a parameter so that the coroutine keeps it alive.
        auto saving = start([](std::shared_ptr<ServerFormSheet> f) -> QCoro::Task<bool> {
            co_await f->save();
            co_return true;
        }(f));
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        // Dismissed: the form stays open and unsaved.
        ctx->dismissTop();
        QVERIFY(test::waitFor([&] { return saving->done; }));
        // Giving up on the question also gives up the save. The form has to be usable again, so it
        // is open and no longer marked as checking.
        QVERIFY(!f->result());
        QVERIFY(f->isOpen());
        QVERIFY(!f->checkingOutside());
        // Inside: a home-only server.
        auto again = start([](std::shared_ptr<ServerFormSheet> f) -> QCoro::Task<bool> {
            co_await f->save();
            co_return true;
        }(f));
        QVERIFY(test::waitFor([&] { return qobject_cast<ReachSheet *>(ctx->top()); }));
        ctx->top()->activate("inside");
        QVERIFY(test::waitFor([&] { return again->done; }));
        QVERIFY(f->result());
        QCOMPARE(f->result()->server.reach(), MediaReach::inside);
        QVERIFY(!f->result()->server.outside());

        // An edit is never asked.
        const MediaConnection stored = server(MediaSourceType::dlna, "192.168.50.7", 8200);
        auto edit = form(ctx, stored);
        // The context has shown sheets before, so the number is compared with the one just before
        // the edit and not with zero.
        const size_t before = ctx->shown.size();
        test::await(edit->save());
        QVERIFY(edit->result());
        QCOMPARE(ctx->shown.size(), before);
        ctx->finishAll();
    }

    // ---- against real servers

    void autodetectFillsFtp() {
        test::FtpServer ftp;
        if (!ftp.start())
            QSKIP(qPrintable(ftp.error()));
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::ftp));
        f->setHost("127.0.0.1");
        f->setPort(QString::number(ftp.port()));
        f->setUser("vexo");
        f->setPass("vexo-pass");
        // The server runs on a port chosen by the harness, so the test proves that the typed port
        // is tried and not only the default one.
        QVERIFY(*test::await(f->test()));
        QCOMPARE(f->testResult(), 1);
        QCOMPARE(f->foundText(), "127.0.0.1:" + QString::number(ftp.port()) + "/");
        // Unchanged fields: saving tests nothing again.
        const QString tested = f->signature();
        test::await(f->save());
        QVERIFY(f->result());
        QCOMPARE(f->result()->password.value_or(""), "vexo-pass");
        QCOMPARE(f->signature(), tested);

        // A wrong password: the badLogin text, and "Save anyway" on save.
        auto wrong = form(ctx);
        wrong->setType(int(MediaSourceType::ftp));
        wrong->setHost("127.0.0.1");
        wrong->setPort(QString::number(ftp.port()));
        wrong->setUser("vexo");
        wrong->setPass("nope");
        // No test was run before, so save() runs one itself. When it fails the form gives no
        // result and offers to save all the same, for a server that is only off at the moment, for
        // example.
        test::await(wrong->save());
        QVERIFY(!wrong->result());
        QCOMPARE(wrong->errorText(), ServerFormSheet::failureText(AutodetectFailure::badLogin, MediaSourceType::ftp));
        QVERIFY(wrong->offerSaveAnyway());
        // With true the failed test no longer stands in the way.
        test::await(wrong->save(true));
        QVERIFY(wrong->result());
    }

    // FTP sends the password readable, so the form asks before it does so beyond the home network.
    // The address is from a range reserved for documentation, where no real server answers.
    void plainFtpPasswordsOutsideTheHomeNeedConsent() {
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::ftp));
        f->setHost("203.0.113.7");
        f->setUser("vexo");
        QVERIFY(!f->asksPlainPassword());  // no password yet
        f->setPass("vexo-pass");
        QVERIFY(f->asksPlainPassword());
        // Refused before anything is sent (no answer would come from that address anyway).
        QVERIFY(!*test::await(f->test()));
        QVERIFY2(f->errorText().contains("unencrypted"), qPrintable(f->errorText()));
        // Without the tick the built server does not allow it, so the consent has to be given and
        // is never assumed.
        QVERIFY(!f->build()->allowPlainPassword());
        const QString before = f->signature();
        // The tick clears the message and the old result and changes the signature, so the next
        // save runs the test that was refused before.
        f->setPlainPassword(true);
        QVERIFY(f->errorText().isEmpty());  // the tick answers the question
        QCOMPARE(f->testResult(), -1);
        QVERIFY(f->build()->allowPlainPassword());
        QVERIFY(f->signature() != before);  // a consent given after a test is tested again
        // The consent is saved with the server and read back.
        const std::optional<MediaConnection> back = MediaConnection::fromJson(f->build()->toJson());
        QVERIFY(back && back->allowPlainPassword());
        // A server stored without the consent is read back as not allowing it.
        QVERIFY(!MediaConnection::fromJson(server(MediaSourceType::ftp, "203.0.113.7", 21).toJson())->allowPlainPassword());
        // An edit starts from what was saved.
        auto edit = form(ctx, *back);
        QVERIFY(edit->plainPassword());

        // Asked only where plain FTP would carry a password out of the home.
        const QList<std::function<void(ServerFormSheet &)>> quiet{
            [](ServerFormSheet &s) { s.setHost("192.168.1.5"); },
            [](ServerFormSheet &s) { s.setHost("nas.local"); },
            [](ServerFormSheet &s) { s.setUser("anonymous"); },
            [](ServerFormSheet &s) { s.setPass(""); },
            [](ServerFormSheet &s) { s.setType(int(MediaSourceType::webdav)); },
        };
        for (const auto &change : quiet) {
            auto q = form(ctx);
            q->setType(int(MediaSourceType::ftp));
            q->setHost("203.0.113.7");
            q->setUser("vexo");
            q->setPass("vexo-pass");
            // The box is ticked before the change. The built server still must not carry the
            // consent, so a tick left from earlier fields has no effect once the question no
            // longer applies.
            q->setPlainPassword(true);
            change(*q);
            QVERIFY(!q->asksPlainPassword());
            QVERIFY(!q->build()->allowPlainPassword());
        }
    }

    void sambaWithTwoSharesOffersChips() {
        test::SambaServer::Options o;
        test::SambaServer::Share media, movies;
        // The first share keeps its default name, "media"; only the second is renamed.
        movies.name = "movies";
        o.shares = {media, movies};
        test::SambaServer smb(o);
        if (!smb.start())
            QSKIP(qPrintable(smb.error()));
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::smb));
        f->setHost("127.0.0.1");
        f->setPort(QString::number(smb.port()));
        f->setUser("vexo");
        f->setPass("vexo-pass");
        // The sign-in works, but with two shares the form cannot know which is meant. The test
        // counts as failed and the shares found are offered.
        QVERIFY(!*test::await(f->test()));
        QStringList shares = f->shareChoices();
        // Sorted, so that the order in which the server lists its shares does not matter.
        shares.sort();
        QCOMPARE(shares, QStringList({"media", "movies"}));
        QCOMPARE(f->errorText(), chooseShareText());
        test::await(f->save());
        QVERIFY(!f->result());
        // Saving anyway is not offered, because the server was reached and only the choice of a
        // share is open.
        QVERIFY(!f->offerSaveAnyway());
        // Choosing a share fills the field and starts the test by itself. There is no task to
        // await, hence the wait for the result.
        f->chooseShare("movies");
        QVERIFY(test::waitFor([&] { return f->testResult() == 1; }));
        QCOMPARE(f->share(), "movies");
        QCOMPARE(f->foundText(), QString::fromUtf8("127.0.0.1 · movies"));
        QVERIFY(f->shareChoices().isEmpty());
        test::await(f->save());
        QVERIFY(f->result());
        QCOMPARE(f->result()->server.share().value_or(""), "movies");

        // A wrong password: badLogin, with "Save anyway".
        auto wrong = form(ctx);
        wrong->setType(int(MediaSourceType::smb));
        wrong->setHost("127.0.0.1");
        wrong->setPort(QString::number(smb.port()));
        wrong->setUser("vexo");
        wrong->setPass("nope");
        // The share is given, so the wrong password is the only thing that can stop this test.
        wrong->setShare("media");
        test::await(wrong->save());
        QCOMPARE(wrong->errorText(), ServerFormSheet::failureText(AutodetectFailure::badLogin, MediaSourceType::smb));
        QVERIFY(wrong->offerSaveAnyway());
    }

    // The form holds only the mask, and this server refuses a wrong password. A good test
    // therefore shows that the stored password was fetched and used in place of the eight dots.
    void anEditTestsWithTheStoredPassword() {
        test::FtpServer ftp;
        if (!ftp.start())
            QSKIP(qPrintable(ftp.error()));
        const MediaConnection plain = server(MediaSourceType::ftp, "127.0.0.1", ftp.port(), [](auto &f) { f.username = "vexo"; });
        const std::optional<MediaConnection> stored = test::await(svc().store()->upsert(plain, QStringLiteral("vexo-pass")));
        QVERIFY(stored && stored->hasPassword());
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx, *stored);
        QCOMPARE(f->pass(), QString::fromUtf8("••••••••"));
        QVERIFY(*test::await(f->test()));
        test::await(f->save());
        QVERIFY(f->result());
        QVERIFY(!f->result()->password);  // kept
        test::await(svc().store()->remove(stored->id()));
    }

    // The "not on your local network" line judges the host of an address typed whole.
    void theLocalNetworkLineReadsTheHostOfATypedAddress_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("notLan");
        QTest::newRow("loopback address") << "http://127.0.0.1:8080/dav/" << false;
        QTest::newRow("home address") << "https://192.168.1.4/webdav" << false;
        QTest::newRow("IPv6 loopback") << "http://[::1]:8080/" << false;
        QTest::newRow("outside address") << "http://203.0.113.7/dav" << true;
        QTest::newRow("plain home host") << "192.168.1.4" << false;
        QTest::newRow("plain outside host") << "203.0.113.7" << true;
    }
    void theLocalNetworkLineReadsTheHostOfATypedAddress() {
        QFETCH(QString, host);
        QFETCH(bool, notLan);
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::webdav));
        f->setHost(host);
        // The line follows the typed text at once; no test has to be run and nothing is contacted.
        QCOMPARE(f->notLan(), notLan);
    }

    // A WebDAV server outside the home over plain http that asks for a sign-in: the real client
    // holds the password back (nothing is sent), and the form says why instead of "No WebDAV
    // found". The probe answers the bare check as such a server would and hands the signed-in
    // check to the real client.
    void aSignInHeldBackOverPlainHttpSaysWhy() {
        const auto saved = ServerScreen::autodetect;
        // cleanup() does not restore this static, and a failed check leaves the function early.
        // The guard puts the real factory back on every way out.
        const auto restore = qScopeGuard([&] { ServerScreen::autodetect = saved; });
        ServerScreen::autodetect = [] {
            ServerAutodetect::Settings s;
            s.timeoutMs = 2000;
            s.webdavProbe = [](QUrl base, QString path, QString user, QString pass) -> QCoro::Task<WebdavCheck> {
                // The check without a user is answered as by a server that asks for a sign-in. The
                // detection then goes on to the check with the password, which is the one of
                // interest.
                if (user.isEmpty())
                    co_return WebdavCheck::badLogin;
                WebdavClient::Config config;
                config.username = user;
                config.password = pass;
                WebdavClient client(base, config);
                // The real client decides here. For plain http outside the home it refuses before
                // it sends, so the test does not depend on an answer from that address.
                const WebdavCheck check = co_await client.check(path, 2000);
                client.close();
                co_return check;
            };
            return ServerAutodetect(s);
        };
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::webdav));
        f->setHost("203.0.113.7");
        f->setUser("vexo");
        f->setPass("vexo-pass");
        QVERIFY(!*test::await(f->test()));
        QCOMPARE(f->errorText(), QString("The password is not sent over plain http to an address outside your home network. "
                                         "Use the server's https address."));
    }

    void anHttpsUrlTypedAsAWebdavHostComesBackSplit() {
        // The front's certificate is signed by the test CA, so the process has to trust that CA
        // before the first connection.
        QVERIFY(test::TestCa::trustInProcess());
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        QVERIFY(test::writeTree(dav.root(), {{"films/", {}}, {"films/a.mkv", "x"}}));
        // The WebDAV server itself speaks plain http; the front takes the TLS connections and
        // passes them on to its port.
        test::TlsFront front(dav.port());
        QVERIFY(front.listen());
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::webdav));
        // The port and kind of connection are given only inside this address. After a good test
        // they have to be found in their own fields, with nothing but the host left in this one.
        f->setHost(front.baseUrl() + "/films/");
        QVERIFY(*test::await(f->test()));
        QCOMPARE(f->host(), "127.0.0.1");
        QCOMPARE(f->port(), QString::number(front.port()));
        // Only the beginning is compared, so the test does not insist on how the path ends.
        QVERIFY(f->path().startsWith("/films"));
        QVERIFY(f->https());
        QVERIFY(f->foundText().startsWith("https://127.0.0.1:" + QString::number(front.port()) + "/films"));
    }

    void autodetectFillsAnonymousWebdav() {
        test::WebdavServer dav;
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        auto ctx = std::make_shared<test::ShellTestContext>();
        auto f = form(ctx);
        f->setType(int(MediaSourceType::webdav));
        f->setHost("127.0.0.1");
        f->setPort(QString::number(dav.port()));
        // No user and no password are set, so the detection has to succeed with the bare check.
        // The root path and plain http are what it finds.
        QVERIFY(*test::await(f->test()));
        QCOMPARE(f->foundText(), "http://127.0.0.1:" + QString::number(dav.port()) + "/");
        QVERIFY(!f->https());
    }

    void outsideSignInAgainstWebdavBehindTls() {
        QVERIFY(test::TestCa::trustInProcess());
        test::WebdavServer::Options o;
        o.user = "vexo";
        o.password = "vexo-pass";
        test::WebdavServer dav(o);
        if (!dav.start())
            QSKIP(qPrintable(dav.error()));
        test::TlsFront front(dav.port());
        QVERIFY(front.listen());
        // Each call uses a new sheet, so no error or login of an earlier attempt is left over. The
        // pair holds whether there is a login and the error text, which is empty after success.
        auto connectWith = [&](const QString &address, const QString &password) {
            auto sheet = std::make_unique<OutsideSignInSheet>(QUrl(address), QStringLiteral("vexo"));
            sheet->setPassword(password);
            test::await(sheet->connect(), 30000);
            return std::make_pair(sheet->login().has_value(), sheet->errorText());
        };
        QCOMPARE(connectWith(front.baseUrl() + "/", "vexo-pass"), std::make_pair(true, QString()));
        QCOMPARE(connectWith(front.baseUrl() + "/", "wrong"), std::make_pair(false, QString("Wrong user name or password.")));

        // An untrusted certificate: unreachable, and the password is never sent.
        test::WebdavServer::Options t;
        t.user = "vexo";
        t.password = "vexo-pass";
        t.tls = true;
        // This server has TLS of its own with a certificate that the test CA did not sign,
        // although the user name and the password are right.
        test::WebdavServer untrusted(t);
        if (!untrusted.start())
            QSKIP(qPrintable(untrusted.error()));
        QCOMPARE(connectWith(untrusted.url() + "/", "vexo-pass"),
                 std::make_pair(false, *remoteCheckError(WebdavCheck::unreachable)));
        // A WebDAV check would show up in the server's log as PROPFIND. The connection ends at the
        // certificate, before any request with the password could be sent.
        QVERIFY(!untrusted.logText().contains("PROPFIND"));
    }
};

QTEST_MAIN(TestServerForm)
#include "tst_server_form.moc"
