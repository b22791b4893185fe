// The Flight Mode button on the series page's episode rows, the terms dialog, the menu and the
// destination sheet, and the backdrop picker with its adjuster, in the real app over an account
// of the provider fixture. Screenshots land in $VEXO_SHOTS_DIR/offline.
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "features/download_service.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "support/test_support.h"
#include "ui/accounts/account_env.h"
#include "ui/real_app.h"
#include "state/theme/app_look.h"
#include "ui/backdrop/backdrop_picker.h"
#include "ui/widgets/feedback.h"
#include "ui/offline/offline_button.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {

// Builds the series answer the fixture serves: one season, keyed "1", with six episodes of 2640 s,
// which is 44 minutes. The ids are strings from 9101 to 9106, and the tests lean on them twice:
// the row of episode n is named offline910n, and its download record has the key ep:910n. Changing
// the base number or the count breaks those lookups.
Json seriesInfo() {
    Json answer = Json::object();
    answer["info"] = Json::object();
    answer["info"]["plot"] = "Three friends open a repair shop in a small harbour town.";
    answer["episodes"] = Json::object();
    Json list = Json::array();
    for (int n = 1; n <= 6; ++n) {
        Json e = Json::object();
        e["id"] = std::to_string(9100 + n);
        e["episode_num"] = n;
        e["season"] = 1;
        e["title"] = "Visitor " + std::to_string(n);
        e["container_extension"] = "mkv";
        e["info"] = Json::object();
        e["info"]["duration_secs"] = 2640;
        list.push_back(e);
    }
    answer["episodes"]["1"] = list;
    return answer;
}

// The saved server offered as an upload target. Its id srv1 comes back in the sheet's row name
// destination_srv1 and in the record's destId, and its name NAS in the toast, so the three have to
// change together. No test here transfers anything to the host.
std::shared_ptr<UploadDestination> webdav() {
    MediaConnection::Fields f;
    f.id = "srv1";
    f.name = "NAS";
    f.type = MediaSourceType::webdav;
    f.host = "nas.local";
    f.port = 80;
    return std::make_shared<ConnDestination>(MediaConnection(f), nullptr);
}

}  // namespace

// The slots run in the order they are declared and share one app, one account and one download
// service. Later tests build on what earlier ones leave: the queue stays paused after the first,
// episode 9106 is still without a record when the second starts, and the third hides a toast left
// over from the second.
class TestOfflineWidgetsGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    // Holds the source pictures of the backdrop test; the folder is deleted together with this
    // object.
    QTemporaryDir m_pictures;
    std::unique_ptr<ProviderFixture> m_fixture;
    test::RealApp m_app;
    test::UiShots *m_shots = nullptr;
    // Id of the account opened in initTestCase. Download records are looked up by this id together
    // with the episode key, so it must be set before record() is used.
    QString m_profile;

    QQuickWindow *window() const { return m_app.window(); }
    QQuickItem *find(const QString &name) const { return m_app.find(name); }
    Navigator *nav() const { return m_app.nav(); }
    AppState *state() const { return AppState::instance(); }
    DownloadService *downloads() const { return DownloadService::instance(); }
    bool click(const QString &name) { return m_app.click(name); }
    // The episode rows repeat the same inner object name, offlineButtonCompact, so a search of the
    // whole window could hit the wrong row. This one looks for the outer item first and searches
    // inside it only. It returns false, without clicking, when either item is missing.
    bool clickIn(const QString &within, const QString &name) {
        QQuickItem *outer = find(within);
        QQuickItem *item = outer ? test::RealApp::findIn(outer, name) : nullptr;
        if (!item)
            return false;
        // Far enough from the last click not to count as a double click.
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(), 600);
        return true;
    }
    // Gives the model behind a row's button, or null when no such row is in the window. Labels are
    // read from the model, so those checks need no drawn text.
    OfflineButtonModel *buttonOf(const QString &row) {
        QQuickItem *b = find(row);
        return b ? b->property("model").value<OfflineButtonModel *>() : nullptr;
    }
    std::optional<OfflineItem> record(const QString &key) { return downloads()->itemFor(m_profile, key); }
    // Waits up to 8 s until the top page is, or contains, the named item and its route has
    // completed. The status matters: during the entry transition the item already exists but is
    // still moving, and a click aimed at its position could miss.
    bool waitTop(const QString &name) {
        return test::waitFor([&] {
            QQuickItem *top = nav()->currentItem();
            return top && (top->objectName() == name || test::RealApp::findIn(top, name)) &&
                   nav()->currentRoute()->status() == NavRoute::Status::completed;
        }, 8000);
    }

    // The adjuster shows the picture itself, under its veil: the disc is far brighter than the
    // gradient's dark corner, as on the pages.
    void showsThePicture(const QString &shot) {
        // The search starts at the current page, not the window, because a page lying beneath may
        // hold a backdropImage of its own.
        QQuickItem *layer = test::RealApp::findIn(nav()->currentItem(), "backdropImage");
        QVERIFY(layer);
        // The layer exists before its picture is decoded; a width above 0 means that there are
        // pixels to grab.
        QVERIFY(test::waitFor([&] { return layer->property("picture").value<QObject *>()->property("pictureWidth").toDouble() > 0; }));
        m_shots->settle();
        const QImage seen(m_shots->grab(shot));
        QVERIFY(!seen.isNull());
        // The disc was painted around 1100, 350 in a picture of 1600 by 900, so the same fractions
        // of the layer give its place on screen: in a layer of 1280 by 800 that is 880, 311. The
        // other probe sits 8 units inside the top left corner, where the gradient starts with its
        // dark colour.
        const QPointF disc = layer->mapToScene(QPointF(layer->width() * 1100 / 1600, layer->height() * 350 / 900));
        const QPointF corner = layer->mapToScene(QPointF(8, 8));
        const qreal ratio = seen.width() / window()->width();
        const int bright = qGray(seen.pixel((disc * ratio).toPoint()));
        const int dark = qGray(seen.pixel((corner * ratio).toPoint()));
        // The margin of 30 grey levels lets the veil dim both spots and still tells the picture
        // from an evenly coloured surface. On failure the two values are printed, the bright one
        // first.
        QVERIFY2(bright > dark + 30, qPrintable(QString::number(bright) + " " + QString::number(dark)));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_fixture = std::make_unique<ProviderFixture>("anna", "s3cret-pass");
        m_fixture->generateLists(4, 4, 3);
        // Has to be in place before the series page opens, since the page's episode rows come from
        // this answer.
        m_fixture->setSeriesInfo(3001, seriesInfo());
        QString error;
        QVERIFY2(m_app.start(QStringLiteral("offline"), &error), qPrintable(error));
        test::RealApp::removeServers();
        m_shots = &m_app.shots();
        window()->resize(1280, 800);
        QVERIFY(test::waitFor([&] { return find("homePage") != nullptr; }, vexo::test::kHangMs));
        // The name and password repeat those the fixture was built with; the two places must stay
        // equal for the login to work.
        const Profile profile("p1700000000002", "Living room", m_fixture->baseUrl(), "anna", "s3cret-pass",
                              ProfileKind::xtream);
        QVERIFY(m_app.openAccount(profile));
        m_profile = profile.id();
        // The route below carries this same item, so a missing one is caught here rather than as
        // an empty page.
        QVERIFY(state()->catalog()->item("series:3001"));
        windowAccountEnv(find("homePage"))
            ->push(PageRoute{"series", state()->catalog()->item("series:3001"), {}, std::nullopt, false});
        QVERIFY(m_app.settledOn("seriesScreen"));
        // The page can settle before its episodes have arrived. Waiting for the first row lets the
        // tests use the rows straight away.
        QVERIFY(test::waitFor([&] { return find("offline9101") != nullptr; }, vexo::test::kHangMs));
    }

    void cleanupTestCase() {
        // Undoes what the tests changed on the shared download service: the paused queue, the two
        // providers and the records of this account. The records go first and the profile last, as
        // they are found through its id.
        test::await(downloads()->setQueuePaused(false));
        downloads()->destinationsProvider = nullptr;
        downloads()->otherServersProvider = nullptr;
        for (const OfflineItem &i : downloads()->itemsFor(m_profile))
            downloads()->remove(i.id);
        m_app.removeProfiles();
    }

    void anEpisodeRowStartsItsDownloadThroughTheTerms() {
        // The queue is held, so what is queued stays queued while the screen is looked at.
        QVERIFY(test::await(downloads()->setQueuePaused(true)));
        // The test needs a fresh start: with the terms accepted earlier, the first tap would not
        // lead to the dialog it is about to walk through.
        QCOMPARE(state()->settings().offlineTermsAcceptedAt(), std::optional<qint64>());
        OfflineButtonModel *first = buttonOf("offline9101");
        QVERIFY(first);
        QCOMPARE(first->label(), QStringLiteral("Download for Flight Mode"));
        m_shots->grab("01-episode-rows");

        QVERIFY(clickIn("offline9101", "offlineButtonCompact"));
        QVERIFY(waitTop("offlineTerms"));
        // Accept stays disabled until the box is ticked, which the wait after the click on
        // offlineTermsCheck confirms from the other side.
        QVERIFY(!find("offlineTermsAccept")->isEnabled());
        QVERIFY(find("seriesScreen"));  // a tap on the button is not a tap on the row
        QCOMPARE(nav()->currentRoute()->kind(), NavRoute::Kind::dialog);
        m_shots->grab("02-terms");
        QVERIFY(click("offlineTermsCheck"));
        QVERIFY(test::waitFor([&] { return find("offlineTermsAccept")->isEnabled(); }));
        m_shots->grab("03-terms-checked");
        QVERIFY(click("offlineTermsAccept"));
        // No destination provider is set yet, so accepting the terms queues the episode directly,
        // with no destination sheet in between.
        QVERIFY(test::waitFor([&] { return record("ep:9101").has_value(); }));
        QVERIFY(state()->settings().offlineTermsAcceptedAt().value_or(0) >= 1);
        QVERIFY(m_app.settledOn("seriesScreen"));
        QCOMPARE(record("ep:9101")->subLine, QString::fromUtf8("S1 E1 · Visitor 1"));
        QVERIFY(Feedback::instance()->toastText().startsWith("Added to the download queue."));
        // Episode 9101 is the only one queued and the queue is held, so its place is #1 and cannot
        // move on to a running state before this check.
        QCOMPARE(first->label(), QString::fromUtf8("In queue · #1"));

        // The other states as the transfers will report them.
        auto put = [&](const QString &id, OfflineStatus status, double progress, double upload = 0) {
            OfflineItem i;
            i.id = "gui-" + id;
            i.profileId = m_profile;
            i.key = "ep:" + id;
            i.itemKey = "series:3001";
            i.status = status;
            i.progress = progress;
            i.uploadProgress = upload;
            // A finished item is dated 1,800,000 ms back, which is 30 minutes. Seven days less
            // that half hour are 6 d 23 h 30 min, which fits the label expected below, where the
            // minutes are dropped. Other states carry no finish time.
            i.finishedAtMs = status == OfflineStatus::done ? Clock::nowMs() - 1800000 : std::optional<qint64>();
            if (status == OfflineStatus::uploading)
                i.destId = "srv1";
            QVERIFY(downloads()->place(i));
        };
        // The states are placed as records instead of being reached by real transfers, so the
        // progress stands still: 0.42 has to read as 42%.
        put("9102", OfflineStatus::running, 0.42);
        put("9103", OfflineStatus::paused, 0);
        // An upload follows a complete download, hence progress 1 beside an upload progress of
        // 0.6.
        put("9104", OfflineStatus::uploading, 1, 0.6);
        put("9105", OfflineStatus::done, 1);
        QCOMPARE(buttonOf("offline9102")->label(), QStringLiteral("Downloading 42%"));
        QCOMPARE(buttonOf("offline9105")->label(), QString::fromUtf8("Ready offline · 6 d 23 h"));
        m_shots->grab("04-button-states");

        // A running download's menu, once the dialog's exit has run out.
        test::settle(800);
        // Episode 9102 already has a record, so the same button now opens the item's menu instead
        // of starting a download.
        QVERIFY(clickIn("offline9102", "offlineButtonCompact"));
        QVERIFY(waitTop("itemSheet"));
        m_shots->grab("05-menu");
        QVERIFY(click("offlineCancel"));
        // Cancelling removes the record altogether; it does not leave one behind in a cancelled
        // state.
        QVERIFY(test::waitFor([&] { return !record("ep:9102"); }));
        QVERIFY(m_app.settledOn("seriesScreen"));
    }

    void aSavedServerIsOfferedInTheDestinationSheet() {
        downloads()->destinationsProvider = [] { return QList<std::shared_ptr<UploadDestination>>{webdav()}; };
        downloads()->otherServersProvider = [] { return QList<QPair<bool, QString>>{{true, "TV box"}}; };
        // Marks the terms as accepted directly, so this test does not depend on the dialog of the
        // previous one and the tap leads straight to the sheet.
        state()->settings().setOfflineTermsAcceptedAt(Clock::nowMs());
        test::settle(800);  // the menu's exit runs out first
        // Row 9106 is used because the earlier test neither queued nor placed anything for it.
        QVERIFY(clickIn("offline9106", "offlineButtonCompact"));
        QVERIFY(waitTop("destinationSheet"));
        // The folder field appears only once a server has been chosen, so it must be absent now
        // and present after the click.
        QVERIFY(!find("destinationFolder"));
        m_shots->grab("06-destination");
        QVERIFY(click("destination_srv1"));
        QVERIFY(test::waitFor([&] { return find("destinationFolder") != nullptr; }));
        QQuickItem *folder = find("destinationFolder");
        folder->setProperty("text", "  Series ");
        // Setting the text property from code does not emit textEdited, which Qt Quick keeps for
        // edits by the user. Without this call the sheet would not hear of the new folder.
        QMetaObject::invokeMethod(folder, "textEdited");
        m_shots->grab("07-destination-folder");
        QVERIFY(click("destinationConfirm"));
        QVERIFY(test::waitFor([&] { return record("ep:9106").has_value(); }));
        QCOMPARE(record("ep:9106")->destId, std::optional<QString>("srv1"));
        // The field was given "  Series " and the record holds "Series": blanks at both ends are
        // trimmed before the folder is stored.
        QCOMPARE(record("ep:9106")->destFolder, QStringLiteral("Series"));
        QCOMPARE(Feedback::instance()->toastText(),
                 QStringLiteral("Added to the queue. It uploads to NAS once the download finishes."));
        QVERIFY(m_app.settledOn("seriesScreen"));
    }

    void theBackdropPickerAndTheAdjuster() {
        // A picture with something to frame: a diagonal gradient with a disc.
        QImage image(1600, 900, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 1600, 900);
        g.setColorAt(0, QColor("#1d4e89"));
        g.setColorAt(1, QColor("#f4a259"));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor("#f6f5ae"));
        p.drawEllipse(QPointF(1100, 350), 180, 180);
        // The painter has to let go of the image before it is saved and, further down, saved again
        // as a JPEG.
        p.end();
        const QString file = m_pictures.filePath("sunset.png");
        QVERIFY(image.save(file));

        nav()->pushUrl(QUrl("qrc:/qt/qml/Vexo/ui/backdrop/BackdropPicker.qml"), {}, int(NavRoute::Kind::page), true);
        QVERIFY(waitTop("backdropPicker"));
        // With no picture set there is nothing to frame, so the button for it is missing until the
        // settings below name one.
        QVERIFY(!find("backdropAdjust"));
        m_shots->grab("08-backdrop-picker");

        // The file is named before the backdrop switches to image, so the app is not asked to show
        // a picture without having its path.
        state()->settings().setBackdropImage(file);
        state()->settings().setBackdrop(AppBackdrop::image);
        QVERIFY(test::waitFor([&] { return find("backdropAdjust") != nullptr; }));
        m_shots->settle();
        m_shots->grab("09-backdrop-picker-picture");

        // The queue message of the earlier step would lie over the panel's buttons.
        Feedback::instance()->hideToast();
        QVERIFY(click("backdropAdjust"));
        QVERIFY(waitTop("backdropAdjustScreen"));
        showsThePicture("10-adjuster");
        // Two wheel steps up about the disc, then Save.
        QQuickItem *area = find("backdropAdjustArea");
        const QPoint at = area->mapToScene(QPointF(800, 300)).toPoint();
        for (int i = 0; i < 2; ++i) {
            // An angle delta of 120 is one notch of an ordinary wheel. The event goes straight to
            // the window at the chosen point, so the position of the real mouse pointer plays no
            // part.
            QWheelEvent wheel(at, window()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window(), &wheel);
        }
        // One notch multiplies the zoom by 1.07, so two give 1.07 * 1.07 = 1.1449. The comparison
        // allows 1e-9 for rounding.
        QVERIFY(test::waitFor([&] { return std::abs(nav()->currentItem()->property("adjustModel").value<QObject *>()
                                                        ->property("frameZoom").toDouble() - 1.07 * 1.07) < 1e-9; }));
        m_shots->grab("11-adjuster-zoomed");
        // The zoom so far lives in the adjuster's own model. The app's look keeps 1.0 until Save,
        // and only then takes over 1.1449.
        QCOMPARE(AppLook::instance()->frameZoom(), 1.0);
        QVERIFY(click("backdropAdjustSave"));
        QVERIFY(waitTop("backdropPicker"));
        QVERIFY(std::abs(AppLook::instance()->frameZoom() - 1.07 * 1.07) < 1e-9);

        // Another picture through "Change picture": copied into the app's folder, framed anew,
        // and the adjuster opens on the copy.
        const QString second = m_pictures.filePath("harbour.jpeg");
        QVERIFY(image.save(second, "JPEG"));
        // Stands in for the photo dialog and answers at once with the second file. The hook is
        // static, so it is put back as soon as the adjuster has opened; otherwise it would keep
        // returning this path.
        BackdropPicker::pickImage = [second]() -> QCoro::Task<std::optional<QString>> { co_return second; };
        // The closed adjuster slides away over the picker first.
        QVERIFY(test::waitFor([&] { return !find("backdropAdjustScreen"); }));
        QVERIFY(clickIn("backdropPicker", "backdropChange"));
        QVERIFY(waitTop("backdropAdjustScreen"));
        BackdropPicker::pickImage = &BackdropPicker::pickFromPhotos;
        const QString copy = AppLook::instance()->backdropImageFile().value_or(QString());
        // The backdrop must be a copy directly in the app's root folder, not the chosen file. The
        // name starts with backdrop_ and the extension .jpeg is carried over.
        QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(state()->root()).absoluteFilePath());
        QVERIFY(QFileInfo(copy).fileName().startsWith("backdrop_"));
        QVERIFY(copy.endsWith(".jpeg"));
        // The 1.1449 saved for the first picture does not pass to the new one; its framing starts
        // again at 1.0.
        QCOMPARE(AppLook::instance()->frameZoom(), 1.0);
        QCOMPARE(nav()->currentItem()->property("path").toString(), copy);
        showsThePicture("12-adjuster-new-picture");
        QVERIFY(click("backdropAdjustCancel"));
        QVERIFY(waitTop("backdropPicker"));
        // Cancel gives up the framing only. The copied picture was already set as the backdrop
        // when the adjuster opened, and it stays.
        QCOMPARE(AppLook::instance()->backdropImageFile(), std::optional<QString>(copy));
        state()->settings().setBackdrop(AppBackdrop::plain);
        nav()->popWith(QVariant(), false);
    }
};

QTEST_MAIN(TestOfflineWidgetsGui)
#include "tst_offline_widgets_gui.moc"
