// The TV's server form and the sign-in to a found server: the form's ports, fields, focus order
// and checks, its save and outside access on a fake backend; the sign-in's five failure texts in
// both languages with the focus after each; and both against the harness's real Samba with the
// real secure store: a typed server with its stored password, an edit that keeps or drops it, a
// found server with two shares, a wrong password and a stopped server.
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "l10n/ui_language.h"
#include "support/fake_tv_media_backend.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "tv/media/tv_server_add_screen.h"
#include "tv/media/tv_server_sign_in.h"

#include <QLocale>
#include <QScopeGuard>
#include <QtTest>

using namespace vexo;
using test::FakeTvMediaBackend;

namespace {

// Drives the add-server form and the sign-in page as plain models, first on a scripted backend and
// then through TvMediaAdapter with a running Samba and a MediaSourceService. A case fills a model
// through its setters, awaits saveNow, outsideNow or signInNow, and then compares the model's
// texts, its focusRequested and left signals and what the backend recorded. The interface language
// is shared by the whole process, so init sets English before each case and the scoped switch here
// ends in English again. The cases with real servers load the store before the adapter is used and
// remove their servers through a scope guard.
struct Turkish {
    Turkish() { UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish)); }
    // Goes to English and not to the language that was set before, which fits because init starts
    // each case in English.
    ~Turkish() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }
};

// With no signal recorded this gives an empty string, so a comparison with a field name fails
// normally instead of calling last() on an empty list.
QString lastFocus(const QSignalSpy &spy) { return spy.isEmpty() ? QString() : spy.last().first().toString(); }

// Steps of the outside questions that answer from a script.
TvOutsideSteps answering(std::optional<TvOutsideUse> use, int *asked, std::optional<TvServerReach> *current = nullptr,
                         bool *again = nullptr) {
    // The steps copy the scripted answer but keep the bare pointers, so the variables behind them
    // must live as long as the form can still call a step.
    TvOutsideSteps s;
    // Counts the question and hands back what the form passed as the present reach and the again
    // flag, so a test can check the arguments as well as the outcome. The two output pointers may
    // be null when a test has no interest in them.
    s.askReach = [=](QString, std::optional<TvServerReach> c, bool a) -> QCoro::Task<std::optional<std::optional<TvServerReach>>> {
        ++*asked;
        if (current)
            *current = c;
        if (again)
            *again = a;
        // An empty outer optional means that no choice was made, which is how the script plays a
        // user who leaves the question.
        if (!use)
            co_return std::nullopt;
        // Here the outer optional is set, so a choice was made, and the inner one says which. With
        // a scripted login and a present reach the inner one is empty, which stands for signing in
        // again. With a login but no present reach, as in the case that saves
        // TvServerReach::outside, the scripted reach itself is returned.
        co_return std::optional<std::optional<TvServerReach>>(use->login && c ? std::optional<TvServerReach>()
                                                                              : std::optional<TvServerReach>(use->reach));
    };
    // Gives the scripted login, or nothing when the script has no answer at all or an answer
    // without a login.
    s.signIn = [=](QString, std::optional<QString>) -> QCoro::Task<std::optional<TvOutsideLogin>> { co_return use ? use->login : std::nullopt; };
    // The page counts as still shown after every wait, so the form carries on with its work once a
    // step has answered.
    s.mounted = [] { return true; };
    return s;
}

// The first callback answers true and the other two do nothing, so a look-up can run although
// there is no window to show its progress in.
TvProgressNote silentNote() { return TvProgressNote{[] { return true; }, [] {}, [] {}}; }

}  // namespace

class TestTvServerForms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so a language left
    // over from one row can't reach the next.
    void init() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    // A new form starts as a DLNA one, with port 8200 and no login fields. The checks then walk
    // one form through the kinds, because the port, the fields and the focus order must all follow
    // each change and not only the first.
    void portsFieldsAndOrder() {
        TvServerAddScreenModel form;
        QCOMPARE(form.port(), "8200");
        QVERIFY(!form.needsAuth());
        QCOMPARE(form.order(), (QStringList{"server-name", "server-host", "server-port", "server-save"}));
        form.pickKind(TvServerKind::smb);
        QCOMPARE(form.port(), "445");
        QVERIFY(form.isSmb());
        QCOMPARE(form.order(), (QStringList{"server-name", "server-host", "server-port", "server-share", "server-user",
                                            "server-pass", "server-save"}));
        // next() follows order(): in the SMB form server-pass is the sixth of seven names, so the
        // seventh, server-save, comes after it. In the same way the third, server-port, leads to
        // server-share.
        QCOMPARE(form.next("server-pass"), "server-save");
        QCOMPARE(form.next("server-port"), "server-share");
        // Down in the last row of fields goes to Save: Port of a DLNA form, never of an SMB one.
        QVERIFY(!form.inBottomRow("server-port"));
        QVERIFY(form.inBottomRow("server-user") && form.inBottomRow("server-pass"));
        form.pickKind(TvServerKind::dlna);
        // The same form has been SMB in between, so this also shows that the bottom row is worked
        // out again for the present kind.
        QVERIFY(form.inBottomRow("server-port"));
        QVERIFY(!form.needsAuth() && !form.isSmb());
        form.pickKind(TvServerKind::webdav);
        QCOMPARE(form.port(), "80");
        form.pickKind(TvServerKind::ftp);
        QCOMPARE(form.port(), "21");

        // The user's own port survives a change of kind.
        form.setPort("8080");
        // A typed port sets this flag, and from then on pickKind leaves the port alone. Without it
        // the change to SMB below would put 445 in place of 8080.
        QVERIFY(form.portEdited());
        form.pickKind(TvServerKind::smb);
        QCOMPARE(form.port(), "8080");

        // An edited server keeps its own port.
        TvServerAddScreenModel edit;
        TvServerConnection c = FakeTvMediaBackend::server("s1", TvServerKind::webdav, "nas");
        // 5005 is neither WebDAV's 80 nor FTP's 21, so a port filled in from the kind would show
        // up in the checks below.
        c.port = 5005;
        c.username = QString("vexo");
        edit.setConnection(c);
        QCOMPARE(edit.port(), "5005");
        // For a server with a user name the form shows a hint and leaves the password field empty.
        // An empty field can therefore mean "keep the stored one" when the form is saved.
        QVERIFY(edit.passHint());
        QCOMPARE(edit.pass(), "");
        edit.pickKind(TvServerKind::ftp);
        QCOMPARE(edit.port(), "5005");
    }

    // Each row runs saveChecks once on an SMB form, which is why an empty port is expected to be
    // saved as 445. The two flags say which field must show an error, and a row that expects an
    // error expects no save.
    void saveChecks_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("hostError");
        QTest::addColumn<bool>("portError");
        QTest::addColumn<int>("saved");  // the port saved, 0 for none
        QTest::newRow("empty port: the kind's own") << "nas" << "" << false << false << 445;
        // Blanks around both values are dropped: " nas " must arrive as nas and " 8445 " as the
        // number 8445.
        QTest::newRow("typed port") << " nas " << " 8445 " << false << false << 8445;
        QTest::newRow("0") << "nas" << "0" << false << true << 0;
        // 0 and 65536 are the nearest numbers outside the allowed range of 1 to 65535, so these
        // two rows pin both of its ends.
        QTest::newRow("65536") << "nas" << "65536" << false << true << 0;
        // The whole text must be a number. A parser that stopped at the first letter would take
        // this as port 80 and save it.
        QTest::newRow("letters") << "nas" << "80a" << false << true << 0;
        QTest::newRow("negative") << "nas" << "-1" << false << true << 0;
        QTest::newRow("host of blanks") << "   " << "445" << true << false << 0;
        // Both errors must show after one press, so the user sees everything that needs
        // correcting. Only one field can get the focus, and that is the host.
        QTest::newRow("both wrong") << "" << "99999" << true << true << 0;
    }
    void saveChecks() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, hostError);
        QFETCH(bool, portError);
        QFETCH(int, saved);
        FakeTvMediaBackend backend;
        TvServerAddScreenModel form;
        form.setBackend(&backend);
        form.pickKind(TvServerKind::smb);
        form.setHost(host);
        form.setPort(port);
        form.setUser("vexo");
        form.setPass("pw");
        form.setShare("media");
        // A spy records only what is emitted after it was made, so both have to exist before
        // saveNow runs.
        QSignalSpy focused(&form, &TvServerPage::focusRequested);
        QSignalSpy left(&form, &TvServerPage::left);
        test::await(form.saveNow());
        // Only whether there is an error is compared here, for both fields in every row. The exact
        // texts follow for the rows that expect them.
        QCOMPARE(!form.hostError().isEmpty(), hostError);
        QCOMPARE(!form.portError().isEmpty(), portError);
        if (hostError)
            QCOMPARE(form.hostError(), "Please enter the host or IP address.");
        if (portError)
            QCOMPARE(form.portError(), "Enter a port from 1 to 65535.");
        // A good row must reach the backend exactly once and close the form once. A bad row must
        // not reach the backend at all and must move the focus to the first wrong field.
        if (saved) {
            QCOMPARE(backend.manual.size(), 1);
            QCOMPARE(backend.manual[0].port, saved);
            QCOMPARE(backend.manual[0].host, "nas");
            QCOMPARE(backend.manual[0].share, QString("media"));
            QCOMPARE(left.size(), 1);
        } else {
            QVERIFY(backend.manual.isEmpty());
            QCOMPARE(lastFocus(focused), hostError ? "server-host" : "server-port");
        }
    }

    // Fills in more than the kind can use and checks that the surplus is left out of the save. The
    // fields hold on to typed values when they don't apply, so the choice has to be made at save
    // time from the kind.
    void whatTheFormSavesPerKind() {
        FakeTvMediaBackend backend;
        TvServerAddScreenModel form;
        form.setBackend(&backend);
        form.setName("  Living room  ");
        form.setHost("10.0.0.5");
        form.setUser("vexo");
        form.setPass(" secret ");
        form.setShare("media");
        test::await(form.saveNow());  // DLNA: no login, no share
        // The name loses the blanks at both ends but keeps the one in the middle.
        QCOMPARE(backend.manual[0].name, "Living room");
        QVERIFY(!backend.manual[0].username && !backend.manual[0].password && !backend.manual[0].share);
        TvServerAddScreenModel ftp;
        ftp.setBackend(&backend);
        ftp.pickKind(TvServerKind::ftp);
        ftp.setHost("10.0.0.5");
        ftp.setUser("vexo");
        ftp.setPass(" secret ");
        ftp.setShare("ignored");
        test::await(ftp.saveNow());
        // Unlike name, host and port, a password is not trimmed, since blanks can be part of it.
        // This is the second entry because both forms save to the same backend.
        QCOMPARE(backend.manual[1].password, QString(" secret "));  // as typed
        QVERIFY(!backend.manual[1].share);
    }

    void aFailingSaveAndASecondPress() {
        FakeTvMediaBackend backend;
        // The closed gate holds the save open inside the backend, which gives the test time to
        // press again while the first save is still running.
        backend.saveGate.close();
        backend.saveFails = true;
        TvServerAddScreenModel form;
        form.setBackend(&backend);
        form.setHost("nas");
        QSignalSpy focused(&form, &TvServerPage::focusRequested);
        bool done = false;
        // The lambda has a name because the coroutine uses its captures after it resumes. A
        // temporary lambda called on the spot would be destroyed at the end of that statement
        // while the coroutine was still waiting at the gate.
        auto runBody = [&]() -> QCoro::Task<> {
            co_await form.saveNow();
            done = true;
        };
        // A QCoro task starts running when it is called, so on return the form has already got as
        // far as the closed gate and saving() is true.
        auto run = runBody();
        QVERIFY(form.saving());
        form.save();
        // Neither the second save nor the outside look-up may start during a save. This await can
        // finish while the gate is closed, so outsideNow returns early and doesn't queue up behind
        // the save.
        test::await(form.outsideNow());
        QCOMPARE(backend.calls.count("addManual"), 1);
        backend.saveGate.release();
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        QCOMPARE(form.error(), "Couldn't reach this server.");
        // After a failure the focus goes to Save, so one press tries again. The form stays usable:
        // saving() is false again and the typed host is still there.
        QCOMPARE(lastFocus(focused), "server-save");
        QVERIFY(!form.saving());
        QCOMPARE(form.host(), "nas");
        {
            Turkish tr;
            // The text is looked up on each call, so a change of language takes effect without
            // making anything anew.
            QCOMPARE(tvCouldNotReachServer(), "Bu sunucuya ulaşılamadı.");
        }
    }

    void outsideAccess() {
        // A server with no outside access so far. Each block below has its own backend and form,
        // so what one records or reports can't count in another.
        const TvServerConnection home = FakeTvMediaBackend::server("s1", TvServerKind::webdav, "nas.example.org");
        const TvOutsideLogin login{"https://nas.example.org/dav/", "vexo", "pw"};
        {  // No outside address: the info text, nothing saved, a fresh look-up.
            FakeTvMediaBackend backend;
            backend.saved = {home};
            TvServerAddScreenModel form;
            form.setBackend(&backend);
            form.setConnection(home);
            form.setProgressNote(silentNote());
            int asked = 0;
            form.setOutsideSteps(answering(std::nullopt, &asked));
            // The star takes the result out of test::await. What is left is the form's own
            // optional, which is empty when no changed server was saved.
            QVERIFY(!*test::await(form.outsideNow()));
            QCOMPARE(form.info(), "No outside access found for this server. It works on your home network.");
            // Exactly one look-up was made, and it asked for a fresh result. With nothing found
            // there is nothing to choose, so the reach question is never asked.
            QCOMPARE(backend.findFresh, QList<bool>{true});
            QCOMPARE(asked, 0);
            QVERIFY(backend.reaches.isEmpty());
            backend.findThrows = true;  // a failed look-up counts as none
            QVERIFY(!*test::await(form.outsideNow()));
            QVERIFY(!form.info().isEmpty());
        }
        {  // Found, outside with a login: saved with it; the form closes with the new copy.
            FakeTvMediaBackend backend;
            backend.saved = {home};
            backend.outside = TvOutsideOffer{"https://nas.example.org/dav/"};
            TvServerAddScreenModel form;
            form.setBackend(&backend);
            form.setConnection(home);
            form.setProgressNote(silentNote());
            int asked = 0;
            // Starts with a value on purpose: the check further down that it is empty then proves
            // that the form passed an empty reach, and not merely that nothing was written.
            std::optional<TvServerReach> current = TvServerReach::both;
            form.setOutsideSteps(answering(TvOutsideUse{login, TvServerReach::outside}, &asked, &current));
            const auto updated = *test::await(form.outsideNow());
            QVERIFY(updated);
            QCOMPARE(asked, 1);
            QVERIFY(!current);  // no outside access yet
            QCOMPARE(backend.reaches.size(), 1);
            QCOMPARE(backend.reaches[0].first, TvServerReach::outside);
            // The login from the sign-in step travels with the reach in one call, so the backend
            // never has an outside reach for this server without the login that goes with it.
            QCOMPARE(backend.reaches[0].second->password, "pw");
        }
        {  // Found, inside chosen for a home-only server: nothing changes and the form stays.
            FakeTvMediaBackend backend;
            backend.saved = {home};
            backend.outside = TvOutsideOffer{"https://nas.example.org/dav/"};
            TvServerAddScreenModel form;
            form.setBackend(&backend);
            form.setConnection(home);
            form.setProgressNote(silentNote());
            int asked = 0;
            form.setOutsideSteps(answering(TvOutsideUse{std::nullopt, TvServerReach::inside}, &asked));
            QSignalSpy left(&form, &TvServerPage::left);
            // Inside is what a server without outside access already has, so the form calls no
            // setter on the backend and gives back no server.
            QVERIFY(!*test::await(form.outsideNow()));
            QVERIFY(backend.reaches.isEmpty());
            QCOMPARE(left.size(), 0);
        }
        {  // Saved outside access, read from the backend's current copy: the same reach changes
           // nothing, another one is saved without a new login; a failure shows the error.
            TvServerConnection withOutside = home;
            withOutside.reach = TvServerReach::outside;
            withOutside.outsideLabel = "nas.example.org/dav/";
            withOutside.outsideUser = "vexo";
            FakeTvMediaBackend backend;
            backend.saved = {withOutside};
            TvServerAddScreenModel form;
            form.setBackend(&backend);
            form.setConnection(home);  // the form's own copy is older
            int asked = 0;
            std::optional<TvServerReach> current;
            bool again = false;
            form.setOutsideSteps(answering(TvOutsideUse{std::nullopt, TvServerReach::outside}, &asked, &current, &again));
            QVERIFY(!*test::await(form.outsideNow()));
            // The form was given the copy without outside access, so this value can only have come
            // from the backend's list. Using the old copy would have led to a new look-up and a
            // new login.
            QCOMPARE(current, std::optional(TvServerReach::outside));
            QVERIFY(again);
            // A known outside address needs no look-up, which is also why this form gets by
            // without a progress note.
            QVERIFY(backend.findFresh.isEmpty());
            QVERIFY(backend.reaches.isEmpty());
            // The step now answers both while outside is saved, so there is a real change to
            // store. The backend is told to fail first, and the same form must then succeed on the
            // next try.
            form.setOutsideSteps(answering(TvOutsideUse{std::nullopt, TvServerReach::both}, &asked));
            backend.setReachFails = true;
            QVERIFY(!*test::await(form.outsideNow()));
            QCOMPARE(form.error(), "Couldn't reach this server.");
            backend.setReachFails = false;
            QVERIFY(*test::await(form.outsideNow()));
            QCOMPARE(backend.reaches.last().first, TvServerReach::both);
            // The login part is empty: a change of reach alone sends no login.
            QVERIFY(!backend.reaches.last().second);
        }
    }

    // Three failures for three kinds in two languages give 18 rows, and the two share failures,
    // which are tried for SMB only, add 4. The enums travel as int, so they need no registration
    // as column types.
    void signInFailures_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("turkish");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QList<QPair<TvServerKind, QString>> kinds{
            {TvServerKind::webdav, "WebDAV"}, {TvServerKind::ftp, "FTP"}, {TvServerKind::smb, "SMB"}};
        for (const auto &[kind, word] : kinds) {
            const QByteArray k = word.toUtf8();
            QTest::newRow(k + " unreachable") << int(TvSignInFailure::unreachable) << int(kind) << false
                << "Couldn't reach the server. Is the address right and the device on? " + word + " may be off on this device."
                << "signin-save";
            // A refused login puts the focus on the user field, where the correction starts. For
            // an unreachable server or a missing service it goes to the sign-in button instead,
            // ready for another try.
            QTest::newRow(k + " bad login") << int(TvSignInFailure::badLogin) << int(kind) << false
                << "The user name or password was not accepted. Make sure this user may use " + word + " on this device."
                << "signin-user";
            QTest::newRow(k + " not found") << int(TvSignInFailure::notFound) << int(kind) << false
                << "No " + word + " found at this address." << "signin-save";
            QTest::newRow(k + " tr unreachable") << int(TvSignInFailure::unreachable) << int(kind) << true
                << QString::fromUtf8("Sunucuya ulaşılamadı. Adres doğru mu, cihaz açık mı? Bu cihazda ") + word +
                       QString::fromUtf8(" açık olmayabilir.")
                << "signin-save";
            QTest::newRow(k + " tr bad login") << int(TvSignInFailure::badLogin) << int(kind) << true
                << QString::fromUtf8("Kullanıcı adı veya şifre kabul edilmedi. Bu kullanıcının bu cihazda ") + word +
                       QString::fromUtf8(" izni olduğundan emin olun.")
                << "signin-user";
            QTest::newRow(k + " tr not found") << int(TvSignInFailure::notFound) << int(kind) << true
                << QString::fromUtf8("Bu adreste ") + word + QString::fromUtf8(" bulunamadı.") << "signin-save";
        }
        QTest::newRow("no shares") << int(TvSignInFailure::noShares) << int(TvServerKind::smb) << false
                                   << "This user can't see any share." << "signin-save";
        QTest::newRow("tr no shares") << int(TvSignInFailure::noShares) << int(TvServerKind::smb) << true
                                      << QString::fromUtf8("Bu kullanıcının görebildiği bir paylaşım yok.") << "signin-save";
        // This is the one failure that offers a next step on the page, so the focus goes to the
        // shares and not back to the fields or the button.
        QTest::newRow("choose a share") << int(TvSignInFailure::chooseShare) << int(TvServerKind::smb) << false
                                        << "This server has several shares; pick one." << "signin-share";
        QTest::newRow("tr choose a share") << int(TvSignInFailure::chooseShare) << int(TvServerKind::smb) << true
                                           << QString::fromUtf8("Bu sunucuda birden fazla paylaşım var; birini seçin.")
                                           << "signin-share";
    }
    void signInFailures() {
        QFETCH(int, failure);
        QFETCH(int, kind);
        QFETCH(bool, turkish);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Held in an optional so that the switch happens only for the Turkish rows but lasts to
        // the end of the function. It is undone as well when a failed check returns early.
        std::optional<Turkish> tr;
        if (turkish)
            tr.emplace();
        FakeTvMediaBackend backend;
        backend.signIn.failure = TvSignInFailure(failure);
        if (backend.signIn.failure == TvSignInFailure::chooseShare)
            backend.signIn.shares = {"media", "backup"};
        TvServerSignInScreenModel page;
        page.setBackend(&backend);
        page.setServer(TvDiscoveredServer{"NAS", "10.0.0.9", TvServerKind(kind), "d1"});
        page.setUser(" vexo ");
        page.setPass(" pw ");
        QSignalSpy focused(&page, &TvServerPage::focusRequested);
        QVERIFY(!*test::await(page.signInNow()));
        QCOMPARE(page.message(), message);
        QCOMPARE(lastFocus(focused), focus);
        // Shares are expected only in the rows that send the focus to them. In all other rows the
        // page must list none.
        const QStringList shares = focus == "signin-share" ? QStringList{"media", "backup"} : QStringList();
        QCOMPARE(page.shares(), shares);
        // The user name is trimmed for the sign-in only. The field itself keeps the text as typed,
        // blanks included, and the password is passed on unchanged.
        QCOMPARE(backend.signInUsers.last(), QString("vexo"));
        QCOMPARE(backend.signInPasswords.last(), QString(" pw "));
        QCOMPARE(page.user(), " vexo ");
        QCOMPARE(page.caption(), tvKindWord(TvServerKind(kind)) + " · 10.0.0.9");
    }

    void signInBusyThrownAndShare() {
        FakeTvMediaBackend backend;
        // The closed gate keeps the first sign-in waiting, so the second press below arrives while
        // it is still running and must not start another.
        backend.signInGate.close();
        TvServerSignInScreenModel page;
        page.setBackend(&backend);
        page.setServer(TvDiscoveredServer{"10.0.0.9", "10.0.0.9", TvServerKind::smb, "d1"});
        QCOMPARE(page.caption(), "SMB");  // the host is the name
        bool done = false;
        // Named for the same reason as in the save test: its captures are used again after the
        // coroutine resumes.
        auto runBody = [&]() -> QCoro::Task<> {
            co_await page.signInNow();
            done = true;
        };
        auto run = runBody();
        page.signIn();
        QCOMPARE(backend.calls.count("signIn:d1"), 1);
        backend.signInGate.release();
        QVERIFY(test::waitFor([&] { return done; }, 5000));
        // No failure named counts as unreachable.
        QVERIFY(page.message().startsWith("Couldn't reach the server."));
        // A share button signs in with that share and closes with the saved server.
        backend.signIn = TvSignInResult{FakeTvMediaBackend::server("saved", TvServerKind::smb, "10.0.0.9"), std::nullopt, {}};
        // Made only after the failed attempt, so the single signal counted below belongs to the
        // sign-in with the share.
        QSignalSpy left(&page, &TvServerPage::left);
        const auto saved = *test::await(page.signInNow(QString("backup")));
        QVERIFY(saved);
        QCOMPARE(backend.signInShares.last(), QString("backup"));
        QCOMPARE(left.size(), 1);
    }

    // ---- against the real Samba and the real secure store

    void realSamba() {
        // Declared first and so destroyed last, after the secure store session, the service and
        // the adapter that are set up on top of it.
        test::DataDir data;
        test::SecureStoreSession secure(QStringLiteral("tvforms"));
        MediaSourceService service;
        // The store is loaded before the adapter gets the service, so later saves and byId
        // look-ups work on a loaded list.
        QVERIFY(test::await(service.store()->load()));
        TvMediaAdapter adapter(&service);
        test::SambaServer smb;
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        QVERIFY(test::writeTree(smb.root(), {{"Films/", {}}, {"Films/a.mkv", "x"}}));
        // Runs at every exit, also when a check fails half way, and before the service it uses is
        // destroyed. It goes through a copy of the server list, because remove changes the store
        // during the loop.
        const auto cleanup = qScopeGuard([&] {
            const QList<MediaConnection> left = service.store()->servers();
            for (const MediaConnection &c : left)
                test::await(service.store()->remove(c.id()));
        });

        // "Add manually" with user and password: saved with its password stored; the listing works.
        TvServerAddScreenModel add;
        add.setBackend(&adapter);
        add.pickKind(TvServerKind::smb);
        add.setName("Samba");
        add.setHost(smb.host());
        // The harness picks the port, so it has to be typed like a user's own. The kind's default
        // of 445 would not lead to this server.
        add.setPort(QString::number(smb.port()));
        add.setShare("media");
        add.setUser(smb.options().user);
        add.setPass(smb.options().password);
        // The wait is up to 30 seconds because a running server and the secure store take part
        // here, unlike in the tests on the fake.
        const auto saved = *test::await(add.saveNow(), 30000);
        QVERIFY2(saved, qPrintable(add.error()));
        const std::optional<MediaConnection> stored = service.store()->byId(saved->id);
        QVERIFY(stored);
        // Read back from the service's store and not from the form, so this shows that the
        // password was really kept. An empty inner optional would mean that none is stored.
        QCOMPARE(*test::await(service.store()->password(*stored)), std::optional<QString>(smb.options().password));
        const auto listed = test::await(adapter.list(*saved, std::nullopt), 30000);
        QVERIFY(listed && !listed->isEmpty());

        // Edited with an empty password: the stored one stays and the listing still works.
        TvServerAddScreenModel edit;
        edit.setBackend(&adapter);
        edit.setConnection(*saved);
        QVERIFY(edit.passHint());
        // Only the name is changed. The password field is left empty, as setConnection leaves it,
        // and the save must not take that for an empty password.
        edit.setName("Samba 2");
        const auto edited = *test::await(edit.saveNow(), 30000);
        QVERIFY(edited);
        QCOMPARE(*test::await(service.store()->password(*service.store()->byId(saved->id))),
                 std::optional<QString>(smb.options().password));
        QVERIFY(test::await(adapter.list(*edited, std::nullopt), 30000));

        // Outside access on a home-only server at a loopback address: none can exist.
        TvServerAddScreenModel outside;
        outside.setBackend(&adapter);
        outside.setConnection(*edited);
        outside.setProgressNote(silentNote());
        int asked = 0;
        outside.setOutsideSteps(answering(std::nullopt, &asked));
        QVERIFY(!*test::await(outside.outsideNow(), 30000));
        QCOMPARE(outside.info(), "No outside access found for this server. It works on your home network.");
        QCOMPARE(asked, 0);
        // A failed search must leave the saved server as it was, so the stored reach is still
        // inside.
        QCOMPARE(service.store()->byId(saved->id)->reach(), MediaReach::inside);

        // The user name cleared: the stored password goes.
        TvServerAddScreenModel clear;
        clear.setBackend(&adapter);
        clear.setConnection(*edited);
        // The password field is empty here as well, but without a user name there is no login to
        // keep. So the rule that an empty field keeps the stored password doesn't apply.
        clear.setUser("");
        QVERIFY(*test::await(clear.saveNow(), 30000));
        QCOMPARE(*test::await(service.store()->password(*service.store()->byId(saved->id))), std::optional<QString>());
    }

    // A found Samba with two shares, on a LAN of the test's own (SMB's own port there).
    void realSambaFound() {
        QString why;
        // A found server carries a name, an address, a kind and an id but no port, so Samba has to
        // listen on the standard one. The pair of network namespaces gives the test a network
        // where that is possible.
        auto pair = test::NetnsPair::create(&why);
        // Without the namespaces the case is skipped with the reason and not failed, since this
        // depends on what the machine allows.
        if (!pair)
            QSKIP(qPrintable(why));
        test::DataDir data;
        test::SecureStoreSession secure(QStringLiteral("tvforms-found"));
        MediaSourceService service;
        QVERIFY(test::await(service.store()->load()));
        const auto cleanup = qScopeGuard([&] {
            const QList<MediaConnection> left = service.store()->servers();
            for (const MediaConnection &c : left)
                test::await(service.store()->remove(c.id()));
        });
        // Two shares are needed: with several to pick from, a sign-in that names none has to come
        // back with the question. The server runs in the second namespace, at that side's address.
        test::SambaServer smb({.shares = {{.name = "media"}, {.name = "backup"}},
                               .place = {.ns = &pair->b(), .address = pair->addressB()}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        // From here to the end of the function the test works from the first namespace, so its
        // connections reach Samba over the link between the two.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        TvMediaAdapter adapter(&service, [] { return ServerAutodetect(ServerAutodetect::Settings{.timeoutMs = 30000}); });
        const TvDiscoveredServer found{"Found Samba", smb.host(), TvServerKind::smb, "found-1"};
        TvServerSignInScreenModel signIn;
        signIn.setBackend(&adapter);
        signIn.setServer(found);
        signIn.setUser(smb.options().user);
        signIn.setPass("wrong");
        QSignalSpy focused(&signIn, &TvServerPage::focusRequested);
        QVERIFY(!*test::await(signIn.signInNow(QString("media")), 60000));
        QCOMPARE(signIn.message(),
                 "The user name or password was not accepted. Make sure this user may use SMB on this device.");
        QCOMPARE(lastFocus(focused), "signin-user");
        // The same page is used again after the refused login, so this also shows that a failure
        // leaves it ready for another try.
        signIn.setPass(smb.options().password);
        QVERIFY(!*test::await(signIn.signInNow(), 60000));
        QCOMPARE(signIn.message(), "This server has several shares; pick one.");
        QStringList offered = signIn.shares();
        // The order in which the shares arrive is not part of the check, so they are sorted before
        // the comparison.
        offered.sort();
        QCOMPARE(offered, (QStringList{"backup", "media"}));
        QCOMPARE(lastFocus(focused), "signin-share");
        const auto chosen = *test::await(signIn.signInNow(QString("backup")), 60000);
        QVERIFY2(chosen, qPrintable(signIn.message()));
        QCOMPARE(chosen->share, std::optional<QString>("backup"));
        // The sign-in has also stored the server: the id it returned is found in the service's own
        // store.
        QVERIFY(service.store()->byId(chosen->id));

        // A stopped server: the unreachable text with the kind word.
        smb.stop();
        // A new page, so the message can't be one left from the earlier attempts.
        TvServerSignInScreenModel stopped;
        stopped.setBackend(&adapter);
        stopped.setServer(found);
        stopped.setUser(smb.options().user);
        stopped.setPass(smb.options().password);
        QVERIFY(!*test::await(stopped.signInNow(), 60000));
        // Compared with the page's own text function, because the exact wording is already pinned
        // by the rows of signInFailures.
        QCOMPARE(stopped.message(), TvServerSignInScreenModel::messageOf(TvSignInFailure::unreachable, TvServerKind::smb));
    }
};

QTEST_MAIN(TestTvServerForms)
#include "tst_tv_server_forms.moc"
