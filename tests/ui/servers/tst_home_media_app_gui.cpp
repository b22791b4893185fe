// The Home Media road of a new user in the real program: the empty tab, "Add server" with SMB at
// the harness's Samba, Test filling the share, Save, the tile with its download note, the
// server's folders (grid and list) and a video handed to the network player, the edit form with
// the password mask, and the delete question; then the same tab as a pushed page in a narrow
// window. Screenshots of each step.
#include "features/media/media_source_service.h"
#include "support/server_harness.h"
#include "ui/real_app.h"
#include "ui/servers/server_browser.h"
#include "ui/servers/server_form_sheet.h"
#include "ui/widgets/feedback.h"

#include <QProcess>
#include <QtTest>

using namespace vexo;

// The two tests share one running app and one Samba server and run in declaration order. The first
// begins and ends with an empty server list; the second relies on the Home Media tab still being
// selected when it narrows the window.
class TestHomeMediaAppGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::RealApp m_app;
    // The real server behind the tests; its root is the folder tree that the app later browses
    // through SMB.
    std::unique_ptr<test::SambaServer> m_smb;
    // Every toast text so far. A toast may be gone before the test looks, so the texts are
    // collected as they appear.
    QStringList m_toasts;

    MediaSourceService &svc() { return *MediaSourceService::instance(); }
    // Null while no form is open, and looked up anew on each call because the sheet comes and
    // goes. Waits therefore test form() before they use it.
    ServerFormSheet *form() const {
        QQuickItem *sheet = m_app.find("serverFormSheet");
        return sheet ? qobject_cast<ServerFormSheet *>(sheet->property("model").value<QObject *>()) : nullptr;
    }
    // Null as soon as the browser page can't be found, for instance outside the server's folders.
    ServerBrowser *browser() const {
        QQuickItem *page = m_app.find("serverBrowserScreen");
        return page ? page->property("browser").value<ServerBrowser *>() : nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_smb = std::make_unique<test::SambaServer>();
        // Without a Samba that can start there is nothing to browse, so the tests are skipped with
        // the reason and do not fail.
        if (!m_smb->start())
            QSKIP(qPrintable(m_smb->error()));
        // Written first because it creates the Films folder, into which ffmpeg then puts its file.
        QVERIFY(test::writeTree(m_smb->root(), {{"Films/notes.txt", "n"}}));
        // A real three-second clip is made, so the player gets something it can open. A failing or
        // absent ffmpeg gives a result other than 0 and stops the setup here.
        QCOMPARE(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t",
                                              "3", "-c:v", "mpeg4", m_smb->root() + "/Films/Film.mkv"}),
                 0);
        QString error;
        QVERIFY2(m_app.start("home-media", &error), qPrintable(error));
        connect(Feedback::instance(), &Feedback::toastChanged, this, [this] {
            // The signal reports changes of the toast in general, so the text is taken only while
            // one is showing.
            if (Feedback::instance()->toastShown())
                m_toasts << Feedback::instance()->toastText();
        });
    }
    void cleanupTestCase() {
        // Removes whatever is left when the first test stopped before its own delete step.
        for (const MediaConnection &s : svc().store()->servers())
            test::await(svc().store()->remove(s.id()));
    }

    void aNewUsersRoad() {
        QVERIFY(m_app.click("shellRailTab6"));
        QVERIFY(test::waitFor([&] { return m_app.find("serverListEmpty"); }));
        m_app.shots().grab("empty");

        // Add an SMB server by its address; the test finds the share.
        QVERIFY(m_app.click("serverAdd"));
        QVERIFY(test::waitFor([&] { return form(); }));
        QVERIFY(m_app.click("serverType-SMB"));
        // The fields are filled only after the form has taken the new type.
        QVERIFY(test::waitFor([&] { return form()->type() == MediaSourceType::smb; }));
        QVERIFY(m_app.typeInto("serverHostInput", "127.0.0.1"));
        QVERIFY(m_app.typeInto("serverUserInput", "vexo"));
        QVERIFY(m_app.typeInto("serverPassInput", "vexo-pass"));
        // The port is among the advanced fields, so these are opened before it is typed. The
        // harness chooses the port, which is why it can't be left at a default.
        QVERIFY(m_app.click("serverAdvanced"));
        QVERIFY(m_app.typeInto("serverPortInput", QString::number(m_smb->port())));
        QVERIFY(m_app.click("serverTest"));
        // The form is checked again on each round, since the result arrives later. A result of 1
        // is the success that the following checks build on.
        QVERIFY(test::waitFor([&] { return form() && form()->testResult() == 1; }));
        // The share was never typed: the test run found it on the server and filled it in.
        QCOMPARE(form()->share(), "media");
        QVERIFY(m_app.find("serverFound"));
        m_app.shots().grab("form-tested");
        QVERIFY(m_app.click("serverSave"));
        QVERIFY(test::waitFor([&] { return svc().store()->servers().size() == 1; }));
        QVERIFY(test::waitFor([&] { return m_toasts.contains("Server saved"); }));
        // A copy, kept for its id, which the names of the tile and the menu button contain.
        const MediaConnection saved = svc().store()->servers().first();
        QVERIFY(saved.hasPassword());
        QVERIFY(test::waitFor([&] { return m_app.find("serverTileNote"); }));
        m_app.shots().grab("list");

        // The folders: grid, then list.
        QVERIFY(m_app.click("serverTile-" + saved.id()));
        QVERIFY(test::waitFor([&] { return browser() && !browser()->loading(); }));
        QVERIFY2(!browser()->failed(), qPrintable(browser()->errorText()));
        QVERIFY(m_app.click("serverEntry-Films"));
        // Two crumbs are the top of the server and Films. Waiting for the crumbs as well keeps the
        // finished loading of the previous folder from passing for this one.
        QVERIFY(test::waitFor([&] { return browser()->crumbs().size() == 2 && !browser()->loading(); }));
        QVERIFY(m_app.find("serverBrowserCrumbs"));
        m_app.shots().grab("grid");
        QVERIFY(m_app.click("serverBrowserViewSwitch"));
        QVERIFY(test::waitFor([&] { return m_app.find("serverBrowserList"); }));
        m_app.shots().grab("list-view");
        // Back to the grid, where the video is clicked next.
        QVERIFY(m_app.click("serverBrowserViewSwitch"));

        // A video goes to the network player through the relay.
        const int depth = m_app.nav()->depth();
        QVERIFY(m_app.click("serverEntry-Film.mkv"));
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == depth + 1; }));
        // The browser may be out of reach behind the player. If it can be found, the playing path
        // must be a local HTTP address and not an SMB one.
        QVERIFY(browser() == nullptr || browser()->playingPath().value_or("").startsWith("http://127.0.0.1:"));
        test::settle(500);
        m_app.shots().grab("playing");
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        // Escape may already have closed the player. Popping only while the stack is still deeper
        // avoids closing the browser too.
        if (m_app.nav()->depth() > depth)
            m_app.nav()->popWith();
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == depth; }));

        // Back at the top, back to the list.
        QVERIFY(m_app.click("serverBrowserBack"));
        // The first back goes one folder up and stays in the browser; the second, from the top
        // folder, returns to the server list.
        QVERIFY(test::waitFor([&] { return browser() && browser()->crumbs().size() == 1; }));
        QVERIFY(m_app.click("serverBrowserBack"));
        QVERIFY(test::waitFor([&] { return m_app.find("serverList"); }));

        // Edit: the mask, the password kept.
        QVERIFY(m_app.click("serverMenu-" + saved.id()));
        QVERIFY(m_app.click("serverMenu_edit"));
        QVERIFY(test::waitFor([&] { return form() && form()->editing(); }));
        // The form shows eight bullets whatever the length of the password. Saving them untouched
        // must not store the bullets, which the password read back below proves.
        QCOMPARE(form()->pass(), QString::fromUtf8("••••••••"));
        m_app.shots().grab("edit");
        QVERIFY(m_app.click("serverSave"));
        QVERIFY(test::waitFor([&] { return !m_app.find("serverFormSheet"); }));
        // Two layers are unwrapped: the result of the waiting and the password, which may itself
        // be absent.
        QCOMPARE(test::await(svc().store()->password(*svc().store()->byId(saved.id())))->value_or(""), "vexo-pass");

        // Delete asks first.
        QVERIFY(m_app.click("serverMenu-" + saved.id()));
        QVERIFY(m_app.click("serverMenu_delete"));
        QVERIFY(test::waitFor([&] { return m_app.find("confirmYes"); }));
        m_app.shots().grab("delete-question");
        QVERIFY(m_app.click("confirmYes"));
        // The server is still stored while the question is open and goes only after the yes.
        QVERIFY(test::waitFor([&] { return svc().store()->servers().isEmpty(); }));
        QVERIFY(test::waitFor([&] { return m_app.find("serverListEmpty"); }));
    }

    void aNarrowWindowPushesThePage() {
        m_app.window()->resize(540, 760);
        QVERIFY(test::waitFor([&] {
            QQuickItem *top = m_app.nav()->currentItem();
            // The same screen serves as tab and as page, so its name alone is not enough; the
            // pushed property tells which one is showing.
            return top && top->objectName() == QLatin1String("serverScreen") && top->property("pushed").toBool();
        }));
        QVERIFY(m_app.find("serverScreenBack"));
        m_app.shots().grab("narrow");
        QVERIFY(m_app.click("serverScreenBack"));
        // Going back leaves only the bottom page on the stack.
        QVERIFY(test::waitFor([&] { return m_app.nav()->depth() == 1; }));
    }
};

QTEST_MAIN(TestHomeMediaAppGui)
#include "tst_home_media_app_gui.moc"
