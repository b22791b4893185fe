// Downloads started from the TV movie page in the real TV program under Xvfb, against the
// provider fixture with the real queue and transfers: the Download button, the terms asked
// once (the box ticked and unticked, Accept only while ticked), the start, and the button in its
// states (busy, queued, running, paused, downloaded). Screenshots in the three theme variants.
#include "data/stores/app_theme_variant.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/download_service.h"
#include "features/tv_downloads_adapter.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvDownloadGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) { m_tv->key(k); }
    QString textOf(const QString &name) const {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    bool textIs(const QString &name, const QString &text) const {
        return test::waitFor([&] { return textOf(name) == text; });
    }
    void shootAll(const QString &name) {
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            test::settle(150);
            QVERIFY(!m_shots->grab(name + "-" + look.suffix).isEmpty());
        }
        m_shots->setLooks(AppThemeVariant::black);
    }
    DownloadService *service() const { return DownloadService::instance(); }
    std::optional<OfflineItem> download(const QString &key) const {
        return service()->itemFor(AppState::instance()->active()->id(), key);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(2, 4, 1);
        m_provider->setStreamBody(QByteArray(3 * 1024 * 1024, 'm'));
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-download"));
        m_shots->attach(window());
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        QVERIFY(tvDownloads());  // the start step installed the adapter
        AppState *state = AppState::instance();
        const Profile p("dl", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
    }

    void aMovieDownloadsFromItsPage() {
        // Home → Movies → the first poster → its page.
        QVERIFY2(test::waitFor([&] { return focused().startsWith("menu."); }), qPrintable(focused()));
        test::settle(300);
        QVERIFY(m_tv->focusOn("menu.movies"));
        QVERIFY(focusedIs("menu.movies"));
        QVERIFY(test::waitFor([&] { return find("tvHomePosters") != nullptr; }));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("cat.*"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused().startsWith("tvPoster."); }), qPrintable(focused()));
        const QString itemKey = focused().mid(QStringLiteral("tvPoster.").size());
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMovieScreen") != nullptr; }));
        QVERIFY(focusedIs("primary"));
        QVERIFY(find("tvDownload") && find("tvDownload")->isVisible());
        QCOMPARE(textOf("tvDownload"), QString("Download"));
        key(Qt::Key_Right);
        QVERIFY(focusedIs("tvDownload"));
        shootAll("button-none");

        // Slow transfers, so the running state lasts.
        m_provider->setFault("/movie/", test::Fault::slow(16 * 1024, 40));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDownloadTerms") != nullptr; }));
        QVERIFY(focusedIs("tvDownloadTermsCheck"));
        QQuickItem *accept = find("tvDownloadTermsAccept");
        QVERIFY(accept);
        QVERIFY(accept->property("disabled").toBool());
        QVERIFY(textOf("tvDownloadTermsBody").contains("deleted automatically 7 days after it finishes"));
        QVERIFY(textOf("tvDownloadTermsLink").startsWith("Full terms of use: https://"));
        shootAll("terms");
        // The terms show whole: the dialog fits the window, and Down on the box scrolls them to
        // their last line before it moves on to the buttons; Up scrolls back.
        QQuickItem *dialog = find("tvDownloadTerms");
        QQuickItem *scroll = find("tvDownloadTermsScroll");
        QVERIFY(dialog && scroll);
        const QRectF box = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
        QVERIFY2(box.top() >= 0 && box.bottom() <= window()->height(), qPrintable(QString::number(box.bottom())));
        QVERIFY(scroll->height() >= 120);
        const auto atEnd = [&] {
            return scroll->property("contentY").toReal() + scroll->height() >=
                   scroll->property("contentHeight").toReal() - 1;
        };
        bool sawEnd = atEnd();
        int presses = 0;
        while (focused() == "tvDownloadTermsCheck" && presses < 40) {
            key(Qt::Key_Down);
            ++presses;
            test::settle(250);  // the scroll's animation
            if (focused() == "tvDownloadTermsCheck")
                sawEnd = sawEnd || atEnd();
        }
        QVERIFY2(sawEnd, qPrintable(QString("%1 presses").arg(presses)));
        QVERIFY(focusedIs("tvDownloadTermsCancel") || focusedIs("tvDownloadTermsAccept"));
        key(Qt::Key_Up);
        QVERIFY(focusedIs("tvDownloadTermsCheck"));
        QVERIFY(atEnd());
        shootAll("terms-end");
        if (scroll->property("contentHeight").toReal() > scroll->height() + 1) {
            key(Qt::Key_Up);  // longer than its room: Up scrolls back
            QVERIFY(test::waitFor([&] { return !atEnd(); }));
            QVERIFY(focusedIs("tvDownloadTermsCheck"));
        }
        // OK on Accept while unticked does nothing.
        QVERIFY(m_tv->focusOn("tvDownloadTermsAccept"));
        key(Qt::Key_Return);
        test::settle(100);
        QVERIFY(find("tvDownloadTerms"));
        QVERIFY(m_tv->focusOn("tvDownloadTermsCheck"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !accept->property("disabled").toBool(); }));
        key(Qt::Key_Return);  // twice unticks
        QVERIFY(test::waitFor([&] { return accept->property("disabled").toBool(); }));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !accept->property("disabled").toBool(); }));
        shootAll("terms-ticked");
        QVERIFY(m_tv->focusOn("tvDownloadTermsAccept"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDownloadTerms") == nullptr; }));
        QVERIFY(AppState::instance()->settings().offlineTermsAcceptedAt().value_or(0) >= 1);

        // Queued, then running with its ring; the message says it was added.
        QVERIFY(test::waitFor([&] { return download(itemKey).has_value(); }));
        QVERIFY2(test::waitFor([&] {
                     return textOf("tvDownload") == "In queue · #1" || textOf("tvDownload").startsWith("Downloading");
                 }),
                 qPrintable(textOf("tvDownload") + " / " +
                            (download(itemKey) ? offlineStatusName(download(itemKey)->status) : QString("none"))));
        QVERIFY(test::waitFor([&] { return textOf("tvDownload").startsWith("Downloading ") && download(itemKey)->progress > 0.05; }, 20000));
        QVERIFY(find("tvDownloadRing"));
        shootAll("button-running");
        const QString id = download(itemKey)->id;
        // OK with a download opens its menu: pause, cancel.
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }));
        QVERIFY(find("tvOption.pause") && find("tvOption.cancel") && !find("tvOption.delete"));
        shootAll("menu-running");
        QVERIFY(m_tv->focusOn("tvOption.pause"));
        key(Qt::Key_Return);
        QVERIFY(textIs("tvDownload", "Paused"));
        QVERIFY(focusedIs("tvDownload"));
        shootAll("button-paused");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvOption.resume") != nullptr; }));
        QVERIFY(find("tvOption.cancel") && !find("tvOption.pause"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") == nullptr; }));
        QCOMPARE(service()->byId(id)->status, OfflineStatus::paused);

        // Another movie waits behind the first: the page of the first shows the queued state
        // once the second runs.
        OfflineItem other = *download(itemKey);
        QVERIFY(test::await(service()->remove(id)));
        QVERIFY(textIs("tvDownload", "Download"));
        other.id = "offBench1";
        other.status = OfflineStatus::queued;
        other.progress = 0;
        other.order = -1;
        service()->place(other);
        QVERIFY(textIs("tvDownload", "In queue · #1"));
        shootAll("button-queued");
        other.status = OfflineStatus::done;
        other.progress = 1;
        other.finishedAtMs = QDateTime::currentMSecsSinceEpoch();
        service()->place(other);
        QVERIFY(textIs("tvDownload", "Downloaded"));
        shootAll("button-done");
        QVERIFY(test::await(service()->remove(other.id)));
        QVERIFY(textIs("tvDownload", "Download"));

        // Busy while the start waits for the size of a stream that never answers.
        m_provider->setFault("/movie/", test::Fault::stallHead());
        QVERIFY(focusedIs("tvDownload"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDownload")->property("busy").toBool(); }));
        shootAll("button-busy");
        key(Qt::Key_Return);  // a second OK starts nothing
        m_provider->clearFaults();
        // The probe gives up (6 s twice); the movie is queued without a size.
        QVERIFY(test::waitFor([&] { return !find("tvDownload")->property("busy").toBool(); }, 20000));
        QVERIFY(download(itemKey).has_value());
        QCOMPARE(int(service()->itemsFor(AppState::instance()->active()->id()).size()), 1);
        QVERIFY(!find("tvDownloadTerms"));  // asked once
    }

    void cleanupTestCase() {
        // The keyring is the test session's: the window tests after this one start with no account.
        test::TvWindowDriver::removeSavedProfiles();
        m_tv.reset();
        m_shots.reset();
        m_app.reset();
        m_lock.reset();
        m_provider.reset();
    }
};

QTEST_MAIN(TestTvDownloadGui)
#include "tst_tv_download_gui.moc"
