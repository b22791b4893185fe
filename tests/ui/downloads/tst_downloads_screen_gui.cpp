// The Downloads page in the real app over an account of the provider fixture: reached from
// Home's Downloads button, its three groups, a held queue and the empty page in the three
// themes, its buttons clicked, a copy downloaded by the real queue played with libmpv, and the
// switch to another account. Screenshots land in $VEXO_SHOTS_DIR/downloads.
#include "core/clock.h"
#include "data/stores/profile_store.h"
#include "features/download_service.h"
#include "features/media/tv_media_resume.h"
#include "player/engine_player.h"
#include "fixtures/provider_fixture.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/netplayer/network_player_model.h"
#include "ui/real_app.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QLocale>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace vexo;
using test::ProviderFixture;
using S = OfflineStatus;

namespace {

// Six seconds (or `seconds`) of a test picture with sound, as a provider would send a movie.
QByteArray movieBytes(const QString &folder, int seconds = 6) {
    // The clip is written into the caller's folder under a fixed name, and `-y` lets ffmpeg
    // replace one that is already there. The folder has to outlive this call only until the bytes
    // are read back.
    const QString out = folder + "/movie.mp4";
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds), "-c:v", "libx264", "-preset",
                       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", out});
    // A missing ffmpeg, a run longer than 60 seconds and a non-zero exit code all give an empty
    // array, which the callers check with isEmpty() before they use the clip.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The slots run in the order they are declared and share one app, one provider fixture and one
// download store, so order matters. The first test leaves the Downloads page open for the rest,
// theButtonsDoWhatTheySay works on rows placed by theThreeGroups, and the quit test runs in the
// account that switchingToTheOtherAccount opened. A test that needs a clean list calls removeAll()
// first.
class TestDownloadsScreenGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Members are destroyed in reverse order, so the app goes away before the server its profiles
    // point to, and the data folder goes last.
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    QString m_profile;

    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    DownloadService *downloads() const { return DownloadService::instance(); }
    QString text(const QString &name) const {
        QQuickItem *i = find(name);
        return i ? i->property("text").toString() : QStringLiteral("<none>");
    }
    // Places a row in a chosen state straight into the service, without going through enqueue() or
    // a transfer. A failed QVERIFY in here returns from this helper only: the test is marked as
    // failed, but the calling slot runs on.
    void put(const QString &id, const QString &profile, S status, const QString &title, double progress = 0,
             std::optional<QString> dest = std::nullopt, qint64 order = 0, bool withFile = false) {
        OfflineItem i;
        i.id = id;
        i.profileId = profile;
        // The key comes from the digits after "off": "off1701" gives "movie:1701".
        i.key = "movie:" + id.mid(3);
        i.itemKey = i.key;
        i.title = title;
        i.status = status;
        i.progress = progress;
        i.order = order;
        // 734003200 bytes is 700 MiB. It is only the size the row records: the file written below
        // holds five bytes.
        i.bytes = status == S::done ? 734003200 : 0;
        if (dest) {
            i.destId = dest;
            i.destName = *dest;
        }
        // The upload has its own fraction, apart from `progress`. The 0.35 here is what the page
        // shows as "35%" for off1705, whose progress is 1.
        if (status == S::uploading)
            i.uploadProgress = 0.35;
        if (status == S::done)
            i.finishedAtMs = Clock::nowMs() - 3 * 3600000;
        QVERIFY(downloads()->place(i));
        // The path is asked of the stored item, so the file can only be written after place() has
        // taken the row.
        if (withFile) {
            const QString path = *downloads()->pathOf(*downloads()->byId(id));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("video");
        }
    }
    void shotsInEveryTheme(const QString &name) {
        for (AppThemeVariant v : kAppThemeVariants) {
            m_app.shots().setLooks(v);
            m_app.shots().settle();
            QVERIFY(!m_app.shots().grab(name + "-" + appThemeVariantName(v)).isEmpty());
        }
        // Later single screenshots are taken in the dark theme, so the loop must not leave its
        // last variant set.
        m_app.shots().setLooks(AppThemeVariant::dark);
    }

private Q_SLOTS:
    void initTestCase() {
        // A logged warning that mentions a .qml file, QML or a qrc path counts as a test failure,
        // even when every check passes.
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(2, 6, 2);
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("downloads"), &error), qPrintable(error));
        m_app.window()->resize(1280, 860);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
        // A second account on the same server with the same login, differing in id and name. It is
        // stored but not opened, so its copies can appear under an account that is known but not
        // active.
        const Profile other("p1700000000009", "Office", m_fixture->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        const auto written = test::await(AppState::instance()->profiles().upsert(other));
        // The outer check covers the wait, the inner one the result: a value inside it counts as a
        // failed write.
        QVERIFY(written && !written->has_value());
        const Profile profile("p1700000000002", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass", ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        m_profile = profile.id();
        // What is queued stays queued while the page is looked at.
        QVERIFY(test::await(downloads()->setQueuePaused(true)));
        QVERIFY(test::await(downloads()->setQueuePaused(false)));
    }

    // The list is emptied before the pause is lifted, so releasing the queue finds nothing left to
    // start.
    void cleanupTestCase() {
        test::await(downloads()->removeAll());
        test::await(downloads()->setQueuePaused(false));
        m_app.removeProfiles();
    }

    // Has to come before any test that places rows, since it expects no list and no queue button.
    // It also brings the app to the Downloads page, where the following tests begin without
    // navigating.
    void theEmptyPageFromHome() {
        QVERIFY(m_app.click("homeDownloads"));
        QVERIFY(m_app.settledOn("downloadsScreen"));
        QVERIFY(find("downloadsEmpty"));
        QVERIFY(!find("downloadsQueue"));
        QVERIFY(!find("downloadsList"));
        shotsInEveryTheme("01-empty");
    }

    void theThreeGroups() {
        downloads()->setActiveProfile(std::nullopt);  // nothing starts while the page is looked at
        // The rows cover six statuses and three kinds of owner: the open account, the stored
        // second account, and p1699999999999, an id this test never stores as a profile and which
        // therefore counts as removed.
        put("off1701", m_profile, S::running, "The Long Harbour", 0.42);
        put("off1702", m_profile, S::queued, "Night Train", 0, std::nullopt, 2);
        put("off1703", m_profile, S::queued, "A Quiet Place to Stay", 0, QString("NAS"), 3);
        put("off1704", m_profile, S::paused, "Mountain Roads", 0.18);
        put("off1705", m_profile, S::uploading, "Coastline", 1, QString("NAS"));
        put("off1706", m_profile, S::done, "The Old Mill", 1, std::nullopt, 0, true);
        put("off1707", m_profile, S::failed, "Broken Signal", 0.3);
        put("off1708", m_profile, S::done, "Sent Away", 1, QString("NAS"));
        put("off1709", "p1700000000009", S::done, "Office Copy", 1, std::nullopt, 0, true);
        put("off1710", "p1699999999999", S::done, "Left Behind", 1, std::nullopt, 0, true);
        put("off1711", "p1699999999999", S::queued, "Never Finished", 0, std::nullopt, 5);
        QVERIFY(test::waitFor([&] { return find("downloadsList") != nullptr; }));
        QVERIFY(test::waitFor([&] { return find("status:off1701") != nullptr; }));
        QCOMPARE(text("status:off1701"), QString("Downloading 42%"));
        // The number is the place in the queue and not the stored order: off1702 has order 2 and
        // off1703 order 3, so off1702 is shown as #1.
        QCOMPARE(text("status:off1702"), QString("In queue · #1"));
        QCOMPARE(text("status:off1705"), QString("Uploading to NAS · 35%"));
        QCOMPARE(text("downloadsQueue").endsWith("Pause queue"), true);
        // The first waiting row has nothing above it to pass, while off1703 below it leaves the
        // down button usable.
        QVERIFY(find("up:off1702") && !find("up:off1702")->isEnabled());
        QVERIFY(find("down:off1702")->isEnabled());
        shotsInEveryTheme("02-groups-top");
        // The list's positioning methods belong to QML and are called by name. Rows far outside
        // the view may not exist yet, so the test scrolls and waits before it looks for the last
        // ones.
        auto *list = find("downloadsList");
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QVERIFY(test::waitFor([&] { return find("status:off1711") != nullptr; }));
        // The rows drawn on the way change the list's height: once more to the very end.
        m_app.shots().settle();
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QVERIFY(test::waitFor([&] { return find("downloadsFooter") && find("downloadsFooter")->isVisible(); }));
        QCOMPARE(text("status:off1711"), QString("Can't continue: its IPTV account was removed"));
        // A removed account's copy can be played right here, since there is no account left to
        // switch to. The copy of the stored second account offers a switch button in place of
        // Play.
        QVERIFY(find("play:off1710"));
        QVERIFY(!find("play:off1709"));
        QVERIFY(find("switch:p1700000000009"));
        shotsInEveryTheme("03-groups-bottom");
        // The language changes while the page is open, so this also checks that rows already drawn
        // take the new text.
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        QVERIFY(test::waitFor([&] { return text("status:off1711") == QString::fromUtf8("Devam edemez: IPTV hesabı silindi"); }));
        QCOMPARE(text("switch:p1700000000009"), QString::fromUtf8("Office hesabına geç"));
        m_app.shots().settle();
        m_app.shots().grab("09-groups-bottom-turkish");
        // The later tests compare English labels, so the locale has to be put back and seen to
        // apply.
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        QVERIFY(test::waitFor([&] { return text("status:off1711") == "Can't continue: its IPTV account was removed"; }));
        // The next test clicks buttons of off1702, near the top of the list, so the view goes back
        // there.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    }

    void theButtonsDoWhatTheySay() {
        // Moving off1702 down makes it trade places with off1703: #1 and #2 swap, which the two
        // checks below confirm from both rows.
        QVERIFY(m_app.click("down:off1702"));
        QVERIFY(test::waitFor([&] { return text("status:off1702") == "In queue · #2"; }));
        QCOMPARE(text("status:off1703"), QString("In queue · #1"));
        QVERIFY(m_app.click("pause:off1702"));
        // The service changes first and the page follows, so the status and the new Resume button
        // are waited for separately.
        QVERIFY(test::waitFor([&] { return downloads()->byId("off1702")->status == S::paused; }));
        QVERIFY(test::waitFor([&] { return find("resume:off1702") != nullptr; }));
    }

    void aMovieDownloadedByTheRealQueuePlaysFromThePage() {
        QTemporaryDir tmp;
        const QByteArray bytes = movieBytes(tmp.path());
        QVERIFY(!bytes.isEmpty());
        m_fixture->setStreamBody(bytes);
        // The rows of the earlier tests go before the account is made active again, otherwise
        // their queued items could start and compete with this movie.
        QVERIFY(test::await(downloads()->removeAll()));
        const CatalogPtr catalog = AppState::instance()->catalog();
        const ItemPtr movie = catalog->item("movie:2001");
        QVERIFY(movie);
        downloads()->setActiveProfile(m_profile);
        OfflineItem i;
        i.profileId = m_profile;
        i.key = i.itemKey = movie->key;
        i.title = movie->name;
        i.containerExtension = "mp4";
        QVERIFY(downloads()->enqueue(i));
        // The item was enqueued without an id, so the stored one is looked up by account and key
        // to learn the id its row and buttons are named after.
        const OfflineItem queued = *downloads()->itemFor(m_profile, movie->key);
        const QString status = "status:" + queued.id;
        // The real facility transfers it from the fixture; the page follows.
        QVERIFY(test::waitFor([&] { return downloads()->byId(queued.id)->status == S::done; }));
        QVERIFY(test::waitFor([&] { return text(status).contains("Deleted in"); }));
        // The file must be as long as the body the fixture served, which rules out a transfer cut
        // short but marked done.
        QCOMPARE(QFileInfo(*downloads()->fileOf(*downloads()->byId(queued.id))).size(), bytes.size());
        m_app.shots().grab("05-downloaded");
        // Requests under /movie/ are counted after the download and before Play, so the download's
        // own requests are in both counts and only a new stream would make them differ.
        const int streamsBefore = int(std::count_if(m_fixture->requests().begin(), m_fixture->requests().end(),
                                                    [](const auto &r) { return r.path.startsWith("/movie/"); }));
        QVERIFY(m_app.click("play:" + queued.id));
        QVERIFY(m_app.settledOn("playerScreen"));
        QVERIFY(test::waitFor([&] { return m_app.playerModel() && m_app.playerModel()->property("playing").toBool(); }));
        const int streamsAfter = int(std::count_if(m_fixture->requests().begin(), m_fixture->requests().end(),
                                                   [](const auto &r) { return r.path.startsWith("/movie/"); }));
        QCOMPARE(streamsAfter, streamsBefore);  // the copy plays, not the provider's stream
        // A position of one second or more shows that the clip really advances, beyond the model
        // reporting that it plays.
        QVERIFY(test::waitFor([&] {
            auto *player = qobject_cast<EnginePlayer *>(m_app.playerModel()->property("activePlayer").value<QObject *>());
            return player && player->position() >= 1000;
        }, test::kHangMs));
        m_app.shots().grab("06-playing-the-copy");
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        QVERIFY(m_app.settledOn("downloadsScreen"));
    }

    // A copy of a removed account with a stored point: Play asks where to start, and the network
    // player plays the file from there.
    void aRemovedAccountsCopyAsksWhereToResume() {
        QTemporaryDir tmp;
        // Forty seconds, so that the stored point at 20 seconds lies inside the clip.
        const QByteArray bytes = movieBytes(tmp.path(), 40);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(test::await(downloads()->removeAll()));
        downloads()->setActiveProfile(std::nullopt);
        put("off1720", "p1699999999999", S::done, "Left Behind", 1, std::nullopt, 0, true);
        {
            // put() left a five-byte placeholder. Opening with WriteOnly truncates it, and the
            // block closes the file so that the whole clip is written out before the player opens
            // it.
            QFile f(*downloads()->pathOf(*downloads()->byId("off1720")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        TvMediaResume *resume = TvMediaResume::homeMediaResume();
        QVERIFY(resume);
        resume->save("offline:off1720", 20000, 600000);  // far from the end: not finished
        QVERIFY(resume->resumeAt("offline:off1720"));
        QVERIFY(m_app.click("play:off1720"));
        QVERIFY(test::waitFor([&] { return find("resumeSheet") != nullptr; }));
        QVERIFY(find("resumeAt"));
        QVERIFY(find("resumeFromStart"));
        m_app.shots().grab("07-resume-question");
        QVERIFY(m_app.click("resumeAt"));
        QVERIFY(m_app.settledOn("networkPlayerScreen"));
        QQuickItem *screen = find("networkPlayerScreen");
        QVERIFY(screen);
        // The model is read afresh at each call, because the screen may be there before its model
        // is; the wait below accepts a null one.
        const auto model = [&] { return screen->property("model").value<NetworkPlayerModel *>(); };
        QVERIFY(test::waitFor([&] {
            return model() && model()->enginePlayer() && model()->firstFrame() && model()->enginePlayer()->position() > 0;
        }, test::kHangMs));
        // The stored point is 20000, and the check leaves one second of slack for a seek that
        // lands a little early. Playing from the start would give a position near zero at the
        // first frame.
        QVERIFY2(model()->enginePlayer()->position() >= 19000, qPrintable(QString::number(model()->enginePlayer()->position())));
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        QVERIFY(m_app.settledOn("downloadsScreen"));
    }

    // The previous test left no active profile, so these two rows stay queued even after the queue
    // is resumed.
    void aHeldQueue() {
        put("off1730", m_profile, S::queued, "Night Train", 0, std::nullopt, 11);
        put("off1731", m_profile, S::queued, "Harbour Lights", 0, QString("NAS"), 12);
        QVERIFY(test::waitFor([&] { return find("status:off1731") != nullptr; }));
        QVERIFY(m_app.click("downloadsQueue"));
        QVERIFY(test::waitFor([&] { return downloads()->queuePaused(); }));
        QVERIFY(test::waitFor([&] { return find("downloadsHeldNote") != nullptr; }));
        QCOMPARE(text("downloadsHeldNote"), QString::fromUtf8("Queue paused — nothing downloads until you resume it."));
        QVERIFY(text("downloadsQueue").endsWith("Resume queue"));
        shotsInEveryTheme("04-held");
        QVERIFY(m_app.click("downloadsQueue"));
        // The queue must be left running: the quit test later needs a download that actually
        // starts.
        QVERIFY(test::waitFor([&] { return !downloads()->queuePaused(); }));
    }

    // "Switch to" opens the other account: its copies become the open group and play there.
    void switchingToTheOtherAccount() {
        QVERIFY(test::await(downloads()->removeAll()));
        downloads()->setActiveProfile(std::nullopt);
        put("off1740", "p1700000000009", S::done, "Office Copy", 1, std::nullopt, 0, true);
        put("off1741", m_profile, S::done, "Living Room Copy", 1, std::nullopt, 0, true);
        QVERIFY(test::waitFor([&] { return find("switch:p1700000000009") != nullptr; }));
        // The living room account is still the open one, so only its copy has a Play button. After
        // the switch the two groups trade roles, and the checks are mirrored.
        QVERIFY(!find("play:off1740"));
        QVERIFY(find("play:off1741"));
        QVERIFY(m_app.click("switch:p1700000000009"));
        QVERIFY(test::waitFor([&] {
            const auto active = AppState::instance()->active();
            return active && active->id() == "p1700000000009";
        }, test::kHangMs));
        QVERIFY(test::waitFor([&] { return find("play:off1740") != nullptr && find("switch:" + m_profile) != nullptr; }));
        QVERIFY(!find("play:off1741"));
        m_app.shots().grab("08-switched");
    }

    // Closing the window while a download runs asks first, and says what becomes of the
    // download: it goes on from where it stopped. Cancel keeps the app open.
    void theQuitQuestionWhileADownloadRuns() {
        QVERIFY(test::await(downloads()->removeAll()));
        m_fixture->setStreamBody(QByteArray(4 * 1024 * 1024, 'x'));
        // The body is 4 MiB and the stall is set at 256 KiB, a sixteenth of it, so the download is
        // still unfinished while the question is on screen. Nothing plays this body, so it need
        // not be a real film.
        m_fixture->setFault("/movie/", test::Fault::stallBody(256 * 1024));
        const ItemPtr movie = AppState::instance()->catalog()->item("movie:2002");
        QVERIFY(movie);
        OfflineItem i;
        // The account is read from the app and not from m_profile, because the previous test
        // switched to the other one.
        i.profileId = AppState::instance()->active()->id();
        i.key = i.itemKey = movie->key;
        i.title = movie->name;
        i.containerExtension = "mp4";
        downloads()->setActiveProfile(i.profileId);
        QVERIFY(downloads()->enqueue(i));
        const std::optional<OfflineItem> queued = downloads()->itemFor(i.profileId, movie->key);
        QVERIFY(queued);
        const QString id = queued->id;
        QVERIFY(test::waitFor([&] { return downloads()->byId(id)->status == S::running; }, vexo::test::kHangMs));
        // The count is taken before the close, so the later comparison concerns this attempt
        // alone.
        const int quits = m_app.quits();
        m_app.window()->close();
        QVERIFY(test::waitFor([&] { return find("confirmMessage") != nullptr; }, vexo::test::kHangMs));
        // The dialog's title is drawn in its header.
        const std::function<bool(QQuickItem *)> titled = [&](QQuickItem *item) {
            if (item->isVisible() && item->inherits("QQuickText") && item->property("text").toString() == "Downloads in Progress")
                return true;
            for (QQuickItem *child : item->childItems())
                if (titled(child))
                    return true;
            return false;
        };
        QVERIFY(titled(m_app.window()->contentItem()));
        QCOMPARE(text("confirmMessage"),
                 QString("Closing Vexo Player stops the downloads; next time they go on from where they stopped. Quit anyway?"));
        QCOMPARE(text("confirmYes"), QString("Quit"));
        QCOMPARE(text("confirmNo"), QString("Cancel"));
        m_app.shots().settle();
        m_app.shots().grab("09-quit-question");
        QVERIFY(m_app.click("confirmNo"));
        QVERIFY(test::waitFor([&] { return find("confirmMessage") == nullptr; }, vexo::test::kHangMs));
        // A quit could still arrive after the dialog has gone, so the count is compared only after
        // a short wait.
        test::settle(300);
        QCOMPARE(m_app.quits(), quits);
        QVERIFY(m_app.window()->isVisible());
        m_fixture->clearFaults();
        QVERIFY(test::await(downloads()->removeAll()));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it.
QTEST_MAIN(TestDownloadsScreenGui)
#include "tst_downloads_screen_gui.moc"
