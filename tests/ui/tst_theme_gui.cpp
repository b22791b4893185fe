// The style, backdrops, logo and feedback views on a real display, with screenshots of the
// gallery of controls in every theme variant (see UiShots for where they go).
#include "core/clock.h"
#include "support/test_support.h"
#include "state/theme/app_look.h"
#include "ui/ui_shots.h"
#include "ui/widgets/feedback.h"

#include <QFile>
#include <QQuickItem>
#include <QtTest>

#include <cmath>

using namespace vexo;

namespace {

// Depth-first search for the first visible item of that name, or null. A null start is accepted,
// and an item under a hidden parent is not found because isVisible() is the effective visibility.
QQuickItem *findItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}

// Counts every visible item of that name, where findItem() stops at the first and would not notice
// a duplicate. A hidden item ends the count for its whole subtree.
int countVisible(QQuickItem *item, const QString &name) {
    if (!item || !item->isVisible())
        return 0;
    int n = item->objectName() == name ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        n += countVisible(child, name);
    return n;
}

// Allows for rounding when colours are blended. The limit is included: with the default of 3, 71
// and 74 are near, 71 and 75 are not.
bool near(int a, int b, int tolerance = 3) { return std::abs(a - b) <= tolerance; }

}  // namespace

// All tests share one UiShots window and the global AppLook and Feedback objects. A test loads a
// page, sets a look, and then checks items by name, pixels from shot(), or just writes a
// screenshot. Because the look outlives a test, those that change it mostly end by going back to
// black, and the toast test without a host depends on running before any page is loaded.
class TestThemeGui : public QObject {
    Q_OBJECT
    std::unique_ptr<test::UiShots> m_shots;
    test::DataDir m_data;

    QQuickItem *root() const { return m_shots->window()->contentItem(); }
    QQuickItem *find(const QString &name) const { return findItem(root(), name); }
    // Settles first, so the picture shows the look or size that was just set and not the frame
    // before it.
    QImage shot() {
        m_shots->settle();
        return m_shots->window()->grabWindow();
    }

private Q_SLOTS:
    void initTestCase() {
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("theme"));
        AppLook::instance()->attach(nullptr);
    }
    // Only warnings that mention a .qml file, QML or a qrc: path fail a test; others pass. It is
    // set before each test because Qt Test drops it after each one.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    // Qt Test runs the slots in the order they are declared, so this one must stay ahead of the
    // tests that load a page: once a page is loaded there is a toast host, as the later toast test
    // checks.
    void aToastWithoutAHostDoesNothing() {
        QVERIFY(!Feedback::instance()->hasToastHost());
        toast(QStringLiteral("nobody sees this"));
        QVERIFY(!Feedback::instance()->toastShown());
    }

    void theGalleryInEveryLook() {
        QVERIFY(m_shots->load(QStringLiteral("ui/widgets/ThemeGallery.qml"), QSize(1280, 960)));
        const QStringList paths = m_shots->grabAllLooks(QStringLiteral("gallery"), AppBackdrop::glow);
        QCOMPARE(paths.size(), 6);
        for (const QString &p : paths)
            QVERIFY2(!p.isEmpty() && QFile::exists(p), qPrintable(p));
        m_shots->setLooks(AppThemeVariant::dark, AppBackdrop::grain);
        QVERIFY(!m_shots->grab(QStringLiteral("gallery-dark-grain")).isEmpty());
        m_shots->setLooks(AppThemeVariant::light, AppBackdrop::grain);
        QVERIFY(!m_shots->grab(QStringLiteral("gallery-light-grain")).isEmpty());
    }

    // Opens the gallery's menu, dialog and sheet in turn under a dark and a light look. Each
    // picture waits for "opened", which turns true only once the opening transition is over, so no
    // popup is caught half faded in.
    void thePopupsOfTheStyle() {
        QQuickItem *gallery = m_shots->load(QStringLiteral("ui/widgets/ThemeGallery.qml"), QSize(1280, 960));
        QVERIFY(gallery);
        for (AppThemeVariant v : {AppThemeVariant::black, AppThemeVariant::light}) {
            const QString tag = appThemeVariantName(v);
            m_shots->setLooks(v, AppBackdrop::plain);
            QMetaObject::invokeMethod(gallery, "openMenu");
            QVERIFY(test::waitFor([&] { return gallery->property("menu").value<QObject *>()->property("opened").toBool(); }));
            m_shots->grab("popup-menu-" + tag);
            QMetaObject::invokeMethod(gallery->property("menu").value<QObject *>(), "close");
            QMetaObject::invokeMethod(gallery, "openDialog");
            QVERIFY(test::waitFor([&] { return gallery->property("dialog").value<QObject *>()->property("opened").toBool(); }));
            m_shots->grab("popup-dialog-" + tag);
            QMetaObject::invokeMethod(gallery->property("dialog").value<QObject *>(), "close");
            QMetaObject::invokeMethod(gallery, "openSheet");
            QVERIFY(test::waitFor([&] { return gallery->property("sheet").value<QObject *>()->property("opened").toBool(); }));
            m_shots->grab("popup-sheet-" + tag);
            QMetaObject::invokeMethod(gallery->property("sheet").value<QObject *>(), "close");
            // The sheet must be fully gone before the next round changes the look and opens the
            // menu again; close() only starts the closing transition.
            QVERIFY(test::waitFor([&] { return !gallery->property("sheet").value<QObject *>()->property("visible").toBool(); }));
        }
        m_shots->setLooks(AppThemeVariant::black);
    }

    // Goes through the backdrop kinds on an empty page, so the pixels read are those of the
    // backdrop alone. The window is 400 x 300, which makes (200, 150) its centre.
    void eachBackdropKindPaints() {
        QVERIFY(m_shots->load(QStringLiteral("import QtQuick\nItem { }"), QSize(400, 300)));
        // Plain: no backdrop layer at all, the page colour of the frame.
        m_shots->setLooks(AppThemeVariant::dark, AppBackdrop::plain);
        // The layer may be missing or merely inactive; both count as no backdrop.
        QVERIFY(!find("backdropLayer") || !find("backdropLayer")->property("active").toBool());
        QImage img = shot();
        QCOMPARE(img.pixelColor(200, 150).rgb(), QColor(0xFF18181B).rgb());

        // Grain: the dark tone's landscape picture, with grain on the page colour.
        m_shots->setLooks(AppThemeVariant::dark, AppBackdrop::grain);
        QQuickItem *grain = find("backdropGrain");
        QVERIFY(grain);
        QCOMPARE(grain->property("asset").toString(), QString("assets/backdrop/doku-grafit-yatay.jpg"));
        img = shot();
        // The limits start reversed so that the first pixel sets both. Grain shows as a spread of
        // at least 3 in the green of 200 neighbouring pixels, while their middle stays within 12
        // of the page's 0x18. For example 20..30 passes: the spread is 10 and the middle 25,
        // against 24.
        int lo = 255, hi = 0;
        for (int x = 100; x < 300; ++x) {
            const int g = img.pixelColor(x, 150).green();
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
        QVERIFY2(hi - lo >= 3 && near((lo + hi) / 2, 0x18, 12), qPrintable(QString("%1..%2").arg(lo).arg(hi)));
        // A window taller than it is wide must switch to the upright picture. The size is put back
        // afterwards because the samples below use coordinates of the 400 x 300 window.
        m_shots->window()->resize(300, 400);
        QVERIFY(test::waitFor([&] { return find("backdropGrain")->property("asset").toString().endsWith("dikey.jpg"); }));
        m_shots->window()->resize(400, 300);

        // Glow: the accent rises towards the top-left corner.
        m_shots->setLooks(AppThemeVariant::black, AppBackdrop::glow);
        QVERIFY(find("backdropGlow"));
        img = shot();
        // The corner must be at least 11 steps redder than the bottom edge, and its low green
        // shows that the tint is the accent and not a general brightening.
        QVERIFY(img.pixelColor(2, 2).red() > img.pixelColor(200, 298).red() + 10);
        QVERIFY(img.pixelColor(2, 2).green() < 8);

        // Image: the picture under the page colour at 0.68 (dark palettes).
        QImage picture(800, 600, QImage::Format_RGB32);
        // One flat colour, so scaling or cropping cannot change the pixel that is read.
        picture.fill(QColor(0x20, 0x50, 0xE0));
        const QString path = m_data.file("backdrop_1700000000000.png");
        QVERIFY(picture.save(path));
        m_shots->setLooks(AppThemeVariant::black, AppBackdrop::image, path);
        QVERIFY(find("backdropImage"));
        img = shot();
        QColor px = img.pixelColor(200, 150);
        // The black page adds nothing, so 0.32 of the picture is left: blue 224 x 0.32 gives 71
        // and red 32 x 0.32 gives 10, each within 3.
        QVERIFY2(near(px.blue(), int(0xE0 * 0.32)) && near(px.red(), int(0x20 * 0.32)),
                 qPrintable(px.name()));
        // Light palette: 0.74 of its page colour.
        m_shots->setLooks(AppThemeVariant::light, AppBackdrop::image, path);
        px = shot().pixelColor(200, 150);
        // Here the page colour adds its share: blue is 252 x 0.74 + 224 x 0.26, about 244, and red
        // is 251 x 0.74 + 32 x 0.26, about 194.
        QVERIFY2(near(px.blue(), int(0xFC * 0.74 + 0xE0 * 0.26)) && near(px.red(), int(0xFB * 0.74 + 0x20 * 0.26)),
                 qPrintable(px.name()));

        // A picture that is gone, and none of that name in the data folder: plain.
        m_shots->setLooks(AppThemeVariant::dark, AppBackdrop::image, m_data.file("backdrop_1.png"));
        QVERIFY(find("backdropPlain"));
        QVERIFY(!find("backdropImage"));
        QCOMPARE(shot().pixelColor(200, 150).rgb(), QColor(0xFF18181B).rgb());

        // A file that is no picture: the page colour shows, no error.
        const QString broken = m_data.file("backdrop_2.jpg");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a picture");
        f.close();
        // Has to be announced before the look is set, since loading the file is what raises the
        // warning. The test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("backdrop_2"));
        m_shots->setLooks(AppThemeVariant::dark, AppBackdrop::image, broken);
        // Unlike the missing file above, this one exists, so the image backdrop is chosen and only
        // its decoding fails. The page colour behind it is what shows.
        QVERIFY(find("backdropImage"));
        QCOMPARE(shot().pixelColor(200, 150).rgb(), QColor(0xFF18181B).rgb());
        m_shots->setLooks(AppThemeVariant::black, AppBackdrop::plain);
    }

    void aSecondToastReplacesTheFirstAndStaysThreeSeconds() {
        // The toast's lifetime follows this clock, which moves only through advance(), so its end
        // can be checked to the millisecond. The waitFor() calls still use real time, for the
        // items to appear and go.
        ManualClockScope clock;
        QVERIFY(m_shots->load(QStringLiteral("import QtQuick\nItem { }"), QSize(640, 400)));
        QVERIFY(Feedback::instance()->hasToastHost());
        toast(QStringLiteral("First message"));
        QVERIFY(test::waitFor([&] { return find("toast") != nullptr; }));
        QCOMPARE(find("toastText")->property("text").toString(), QString("First message"));
        // The first toast starts at 0 and would end at 3000. The second starts at 1000, so it must
        // outlive 3000, still show at 3999 and be gone at 4000.
        clock.clock.advance(1000);
        toast(QStringLiteral("Couldn't use this picture."), true);
        m_shots->settle();
        // Counts instead of finding, because find() would be content with two toasts on top of
        // each other.
        QCOMPARE(countVisible(root(), "toast"), 1);
        QCOMPARE(find("toastText")->property("text").toString(), QString("Couldn't use this picture."));
        m_shots->grab(QStringLiteral("toast-error-black"));
        // The first one's time ends here; the second stays until 3 s after its own start.
        clock.clock.advance(2000);
        QVERIFY(Feedback::instance()->toastShown());
        clock.clock.advance(999);
        QVERIFY(Feedback::instance()->toastShown());
        clock.clock.advance(1);
        QVERIFY(!Feedback::instance()->toastShown());
        // The state changes at once, but the item may leave the window a little later.
        QVERIFY(test::waitFor([&] { return find("toast") == nullptr; }));
        m_shots->setLooks(AppThemeVariant::light);
        toast(QStringLiteral("Saved"));
        m_shots->grab(QStringLiteral("toast-light"));
        // Taken down by hand, so it does not stay in the shared window for the tests that follow.
        Feedback::instance()->hideToast();
        m_shots->setLooks(AppThemeVariant::black);
    }

    void theLogo() {
        QQuickItem *page = m_shots->load(QStringLiteral(R"(
import QtQuick
import Vexo
Column {
    property alias plain: plain
    property alias named: named
    spacing: 16
    padding: 24
    AppLogo { id: plain; size: 48 }
    AppLogo { id: named; size: 40; wordmark: true }
    AppLogo { size: 72; wordmark: true; wordmarkSize: 28 }
}
)"), QSize(480, 320));
        QVERIFY(page);
        auto *plain = page->property("plain").value<QQuickItem *>();
        auto *named = page->property("named").value<QQuickItem *>();
        QQuickItem *picture = findItem(plain, "appLogoPicture");
        QVERIFY(picture);
        const double ratio = m_shots->window()->effectiveDevicePixelRatio();
        // The decoded width depends on the display's pixel ratio, so the expected value is worked
        // out for this screen instead of being a fixed number.
        QCOMPARE(picture->property("decodedWidth").toInt(), AppLook::logoDecodeWidth(48, ratio));
        QVERIFY(!findItem(plain, "appLogoFallback"));
        // The border only under the black palette.
        QVERIFY(findItem(plain, "appLogoBorder"));
        m_shots->grab(QStringLiteral("logo-black"));
        m_shots->setLooks(AppThemeVariant::dark);
        QVERIFY(!findItem(plain, "appLogoBorder"));
        m_shots->grab(QStringLiteral("logo-dark"));
        m_shots->setLooks(AppThemeVariant::light);
        m_shots->grab(QStringLiteral("logo-light"));
        // The word mark at half the size, 0.3 x size to the right of the icon.
        QQuickItem *word = findItem(named, "appLogoWordmark");
        QVERIFY(word);
        // For size 40 the word mark is 20 pixels high and starts at 40 + 0.3 x 40 = 52 from the
        // logo's left edge.
        QCOMPARE(word->property("font").value<QFont>().pixelSize(), 20);
        QCOMPARE(word->mapToItem(named, QPointF(0, 0)).x(), 52.0);
        m_shots->setLooks(AppThemeVariant::black);
    }

    // body is QML text placed inside an EmptyState; the other columns say which of its parts must
    // then be visible. The gap belongs to the actions, so it is expected as soon as there is one
    // of them, and not in the row without any.
    void emptyStates_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("gap");
        QTest::newRow("leading replaces the icon")
            << "icon: \"!\"; leading: Component { AppLogo { size: 56 } }" << false << false << false << false;
        QTest::newRow("only a secondary action")
            << "icon: \"!\"; secondaryAction: ({ label: \"Retry\" })" << true << false << true << true;
        QTest::newRow("both actions")
            << "icon: \"!\"; primaryAction: ({ label: \"Add\" }); secondaryAction: ({ label: \"Help\" })" << true << true
            << true << true;
    }
    void emptyStates() {
        QFETCH(QString, body);
        QFETCH(bool, icon);
        QFETCH(bool, primary);
        QFETCH(bool, secondary);
        QFETCH(bool, gap);
        QQuickItem *page = m_shots->load(
            "import QtQuick\nimport Vexo\nEmptyState { title: \"Nothing here\"; message: \"No channels in this "
            "category.\"; " + body + " }",
            QSize(640, 420));
        QVERIFY(page);
        // findItem() returns only visible items, so a part that exists but is hidden counts as
        // absent.
        QCOMPARE(findItem(page, "emptyStateIcon") != nullptr, icon);
        QCOMPARE(findItem(page, "emptyStatePrimary") != nullptr, primary);
        QCOMPARE(findItem(page, "emptyStateSecondary") != nullptr, secondary);
        QCOMPARE(findItem(page, "emptyStateActionGap") != nullptr, gap);
        // Both buttons are dereferenced here, so a row that expects the primary one must expect
        // the secondary one as well.
        if (primary)
            QVERIFY(findItem(page, "emptyStatePrimary")->x() < findItem(page, "emptyStateSecondary")->x());
        // The row's name becomes part of the file name, so each row writes its own picture.
        m_shots->grab(QStringLiteral("empty-") + QTest::currentDataTag());
    }

    void statusBannersWrapTheirActionsBelow560() {
        QQuickItem *page = m_shots->load(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Vexo
Column {
    property alias banner: banner
    width: 700
    spacing: 8
    StatusBanner {
        id: banner
        width: 560
        icon: "!"
        message: "The server could not be reached."
        tone: StatusBanner.Tone.Bad
        Button { text: "Retry"; flat: true }
    }
    StatusBanner {
        width: 700
        icon: "!"
        title: "Your subscription ends soon"
        message: "Renew it with your provider to keep watching."
        Button { text: "Details"; flat: true }
    }
}
)"), QSize(720, 300));
        QVERIFY(page);
        auto *banner = page->property("banner").value<QQuickItem *>();
        QQuickItem *message = findItem(banner, "statusBannerMessage");
        QQuickItem *actions = findItem(banner, "statusBannerActions");
        QVERIFY(message && actions);
        // Tone bad without a title: the message in the text colour, the edge in danger.
        QCOMPARE(message->property("color").value<QColor>(), QColor(0xFFF8FAFC));
        QCOMPARE(banner->property("toneColor").value<QColor>(), QColor(0xFFF87171));
        // Tells whether the actions sit beside the message. Both positions are mapped into the
        // banner, so they can be compared whatever the items' parents are. With a message at (40,
        // 12) and 20 high, actions at (450, 8) are beside it, while actions at y 40 start below
        // its bottom edge of 32 and are not.
        auto inline_ = [&] {
            const QPointF a = actions->mapToItem(banner, QPointF(0, 0));
            const QPointF m = message->mapToItem(banner, QPointF(0, 0));
            return a.x() > m.x() && a.y() < m.y() + message->height();
        };
        QVERIFY(inline_());
        m_shots->grab(QStringLiteral("banners-560"));
        // One pixel under the limit is enough to wrap. The layout has to settle before positions
        // are read again.
        banner->setWidth(559);
        m_shots->settle();
        QVERIFY(!inline_());
        // Below the text, at the end edge.
        const QPointF a = actions->mapToItem(banner, QPointF(0, 0));
        // Stricter than !inline_(), which would also hold if the actions had only moved to the
        // left of the message.
        QVERIFY(a.y() >= message->mapToItem(banner, QPointF(0, 0)).y() + message->height());
        m_shots->grab(QStringLiteral("banners-559"));
    }
};

QTEST_MAIN(TestThemeGui)
#include "tst_theme_gui.moc"
