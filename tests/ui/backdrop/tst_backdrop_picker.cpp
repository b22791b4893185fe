// The backdrop picker's copy of the chosen picture (name, ending, the old copy, failures) and
// the adjuster's framing arithmetic, checked against the placement the pages paint with.
#include "core/clock.h"
#include "ui/shell_test_context.h"
#include "state/theme/app_look.h"
#include "ui/backdrop/backdrop_picker.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;
using namespace vexo::backdrop_math;

namespace {

using Toast = test::ShellTestContext::Toast;

// Where the picture point under `focal` lies, as a fraction of the painted picture.
QPointF fractionUnder(const BackdropFrame &f, QSizeF area, QSizeF picture, QPointF focal) {
    // Uses the rectangle the pages paint with, so zoomAt is not checked against its own
    // arithmetic. For an area and picture of 1000x500, centred at zoom 2, the rectangle starts at
    // (-500, -250) and measures 2000x1000, so the focal point (500, 250) gives (0.5, 0.5).
    const QRectF r = AppLook::coverRect(area.width(), area.height(), picture.width(), picture.height(), f.x(), f.y(),
                                        f.zoom());
    return {(focal.x() - r.x()) / r.width(), (focal.y() - r.y()) / r.height()};
}

}  // namespace

// The tests fall into two halves. The copy tests run BackdropPicker with a fake photo picker, a
// fake adjuster and a manual clock, then look at the files in a temporary folder and at the shared
// AppLook. The framing tests call the arithmetic directly or drive a BackdropAdjustModel, and
// compare the result with AppLook::coverRect or with worked numbers. AppLook is a single instance
// that outlives each test, so init() has to put it back to a known state.
class TestBackdropPicker : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    // Copies go to the first folder and source pictures lie in the second, so a source can never
    // be counted as a copy.
    std::unique_ptr<QTemporaryDir> m_root, m_pictures;
    std::shared_ptr<test::ShellTestContext> m_ctx;
    std::unique_ptr<BackdropPicker> m_picker;
    // What the fake picker hands over; empty means the user cancelled.
    std::optional<QString> m_pick;
    // Paths the adjuster was opened with, in order.
    QStringList m_adjusted;
    // Counted only by the fake installed in init(); a test that swaps in its own picker leaves it
    // at 0.
    int m_picks = 0;

    AppLook *look() { return AppLook::instance(); }
    // Creates missing folders, so a name may contain a path such as "x.y/sea.png". The content is
    // PNG whatever the name ends in, and the colour lets a test recognise which picture a copy
    // came from.
    QString picture(const QString &name, const QColor &color = Qt::darkRed) {
        QDir().mkpath(QFileInfo(m_pictures->filePath(name)).absolutePath());
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(color);
        image.save(m_pictures->filePath(name), "PNG");
        return m_pictures->filePath(name);
    }
    QStringList copies() const { return QDir(m_root->path()).entryList({"backdrop_*"}, QDir::Files, QDir::Name); }

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<ManualClockScope>();
        m_root = std::make_unique<QTemporaryDir>();
        m_pictures = std::make_unique<QTemporaryDir>();
        // These lines undo whatever the previous test left in the shared look: no picture, a plain
        // backdrop and the default frame.
        look()->attach(nullptr);
        look()->setSettingsLoaded(true);
        look()->setBackdrop(AppBackdrop::plain);
        look()->setBackdropImage(std::nullopt);
        look()->setFrame(BackdropFrame());
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_pick.reset();
        m_adjusted.clear();
        m_picks = 0;
        // The hook is static and the lambda captures this, so cleanup() must put the real picker
        // back before the object goes away. m_pick is read at each call, so a test can change it
        // between two picks.
        BackdropPicker::pickImage = [this]() -> QCoro::Task<std::optional<QString>> {
            ++m_picks;
            std::optional<QString> p = m_pick;
            co_return p;
        };
        m_picker = std::make_unique<BackdropPicker>();
        m_picker->setContext(m_ctx);
        m_picker->setRootFolder(m_root->path());
        // Records the path and answers false at once, so choosePicture() can run to its end
        // without a page.
        m_picker->openAdjuster = [this](QString path) -> QCoro::Task<bool> {
            m_adjusted << path;
            co_return false;
        };
    }
    void cleanup() {
        // The picker goes first, while its context and the static hook are still in place.
        m_picker.reset();
        m_ctx.reset();
        BackdropPicker::pickImage = &BackdropPicker::pickFromPhotos;
        look()->setBackdropImage(std::nullopt);
        look()->setBackdrop(AppBackdrop::plain);
        m_clock.reset();
    }

    // --- the copy

    void theCopysEndingComesFromThePickedFilesOwnName_data() {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("ending");
        QTest::newRow("png") << "/home/u/Pictures/sea.png" << ".png";
        QTest::newRow("no dot") << "/home/u/Pictures/sea" << ".jpg";
        // The last dot of the whole path would give ".y/z" here, which is why only the file name
        // is searched.
        QTest::newRow("a dot only in a folder") << "/home/u/x.y/z" << ".jpg";
        QTest::newRow("a folder with a dot and a file with one") << "/home/u/x.y/z.jpeg" << ".jpeg";
        QTest::newRow("the last dot counts") << "/tmp/a.tar.webp" << ".webp";
        QTest::newRow("ends in a dot") << "/tmp/a." << ".jpg";
        // An ending with a space is dropped whole, not trimmed, and the default takes its place.
        QTest::newRow("not letters and digits") << "/tmp/a.p g" << ".jpg";
        QTest::newRow("too long") << "/tmp/a.verylongending" << ".jpg";
        // The file name is "passwd", without a dot. Cutting the whole path at its last dot would
        // give "./etc/passwd" and carry slashes into the target name.
        QTest::newRow("climbing out") << "/tmp/a.j/../../etc/passwd" << ".jpg";
    }
    void theCopysEndingComesFromThePickedFilesOwnName() {
        QFETCH(QString, picked);
        QFETCH(QString, ending);
        QCOMPARE(backdropExtension(picked), ending);
        // This only builds a path; no file is created. The time in milliseconds becomes part of
        // the name, and the picked name contributes nothing but its ending.
        const QString target = backdropTarget(m_root->path(), 1767225600123, picked);
        QCOMPARE(target, m_root->path() + "/backdrop_1767225600123" + ending);
        // Whatever was picked, the copy lies in the app folder itself.
        QCOMPARE(QFileInfo(target).absolutePath(), QFileInfo(m_root->path()).absoluteFilePath());
        QVERIFY(!QFileInfo(target).fileName().contains('/'));
    }

    void aPickedPictureIsCopiedAdoptedAndFramedAnew() {
        // A frame that differs from the default in every field, so the check below shows that each
        // one is reset for the new picture.
        look()->setFrame(BackdropFrame(0.5, -0.5, 2, 0.4));
        m_pick = picture("x.y/sea.png");
        QVERIFY(test::await(m_picker->choosePicture()));
        // The manual clock stands still unless a test advances it, so the copy's name can be
        // worked out after the fact.
        const QString target = m_root->path() + "/backdrop_" + QString::number(m_clock->clock.nowMs()) + ".png";
        QCOMPARE(copies(), QStringList{QFileInfo(target).fileName()});
        QCOMPARE(look()->backdropImageFile(), std::optional<QString>(target));
        QCOMPARE(look()->backdrop(), AppBackdrop::image);
        QCOMPARE(look()->frame(), BackdropFrame(0, 0, 1, std::nullopt));
        // The adjuster gets the copy, not the source, which the user may move or delete later.
        QCOMPARE(m_adjusted, QStringList{target});
        QVERIFY(m_ctx->toasts.empty());
    }

    void aSecondPictureReplacesTheFirstCopy_data() {
        QTest::addColumn<qint64>("later");
        QTest::newRow("a second later") << qint64(1000);
        // Both copies get the same name here, so the second must overwrite the first, and clearing
        // away the old copy must not delete the new one.
        QTest::newRow("in the same millisecond") << qint64(0);
    }
    void aSecondPictureReplacesTheFirstCopy() {
        QFETCH(qint64, later);
        m_pick = picture("one.png", Qt::red);
        QVERIFY(test::await(m_picker->choosePicture()));
        const QString first = *look()->backdropImageFile();
        m_clock->clock.advance(later);
        m_pick = picture("two.png", Qt::blue);
        QVERIFY(test::await(m_picker->choosePicture()));
        const QString second = *look()->backdropImageFile();
        // The old copy may be deleted after choosePicture() has finished, so the count is waited
        // for.
        QVERIFY(test::waitFor([&] { return copies().size() == 1; }));
        QCOMPARE(copies(), QStringList{QFileInfo(second).fileName()});
        QCOMPARE(first == second, later == 0);
        // With equal names the file list can't show which picture won. A copy step that refused to
        // overwrite would leave red here.
        QCOMPARE(QImage(second).pixelColor(0, 0), QColor(Qt::blue));
    }

    void nothingChangesWhenThePickerGivesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("the picker fails") << "throw";
    }
    void nothingChangesWhenThePickerGivesNothing() {
        QFETCH(QString, how);
        if (how == "throw")
            BackdropPicker::pickImage = []() -> QCoro::Task<std::optional<QString>> {
                throw std::runtime_error("no portal");
                // Never reached, but a co_return makes the lambda a coroutine. The exception then
                // travels inside the task to whoever awaits it instead of leaving the call itself.
                co_return std::nullopt;
            };
        // "My picture" without a picture opens the picker.
        QVERIFY(test::await(m_picker->chooseKindNow(3)));
        QCOMPARE(m_picks, how == "cancel" ? 1 : 0);
        QCOMPARE(look()->backdrop(), AppBackdrop::plain);
        QVERIFY(copies().isEmpty());
        QVERIFY(m_adjusted.isEmpty());
        // A failing picker is treated like a cancelled one, without a message.
        QVERIFY(m_ctx->toasts.empty());
    }

    void aPictureThatCannotBeCopiedKeepsTheOldOne() {
        m_pick = picture("one.png");
        QVERIFY(test::await(m_picker->choosePicture()));
        const QString before = *look()->backdropImageFile();
        // Cleared so that the check at the end sees only the second attempt.
        m_adjusted.clear();
        // Gives the failing copy a name of its own, so the surviving file is clearly the first
        // one.
        m_clock->clock.advance(1000);
        m_pick = m_pictures->filePath("missing.png");
        QVERIFY(test::await(m_picker->choosePicture()));
        QCOMPARE(m_ctx->toasts, (std::vector<Toast>{{"Couldn't use this picture.", true}}));
        QCOMPARE(look()->backdropImageFile(), std::optional<QString>(before));
        // The old copy must not be removed before the new one exists, and the failed attempt
        // leaves no file behind.
        QCOMPARE(copies().size(), 1);
        QVERIFY(m_adjusted.isEmpty());
    }

    void swatchesStoreTheirKind() {
        QVERIFY(test::await(m_picker->chooseKindNow(1)));
        QCOMPARE(look()->backdrop(), AppBackdrop::grain);
        QVERIFY(test::await(m_picker->chooseKindNow(2)));
        QCOMPARE(look()->backdrop(), AppBackdrop::glow);
        m_pick = picture("one.png");
        QVERIFY(test::await(m_picker->choosePicture()));
        // Going to plain changes only the kind. The picture stays stored, which is what lets kind
        // 3 return to it below without a new pick.
        QVERIFY(test::await(m_picker->chooseKindNow(0)));
        QCOMPARE(look()->backdrop(), AppBackdrop::plain);
        // With a picture in place "My picture" only switches back to it.
        QVERIFY(test::await(m_picker->chooseKindNow(3)));
        QCOMPARE(look()->backdrop(), AppBackdrop::image);
        // The one pick is the explicit choosePicture() above.
        QCOMPARE(m_picks, 1);
    }

    // --- the framing

    void aZoomKeepsThePointUnderTheFocusInPlace_data() {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("focal");
        QTest::addColumn<double>("target");
        QTest::newRow("centre, 1 to 2") << QSizeF(1000, 500) << 0.0 << 0.0 << 1.0 << QPointF(500, 250) << 2.0;
        // The point lies at a tenth of the picture both ways. At zoom 3 the picture is painted
        // 3000x1500, so its corner must move to (100 - 300, 50 - 150) = (-200, -100) to keep that
        // tenth under the focus.
        QTest::newRow("a corner") << QSizeF(1000, 500) << 0.0 << 0.0 << 1.0 << QPointF(100, 50) << 3.0;
        QTest::newRow("wide picture, moved") << QSizeF(4000, 1000) << 0.4 << 0.0 << 1.5 << QPointF(700, 300) << 2.5;
        // Covering the area makes this picture 1000x2000 at zoom 1. As in the other rows, the
        // result stays clear of the edges; at an edge the alignment limit would win and the point
        // would slide.
        QTest::newRow("tall picture, zooming out") << QSizeF(600, 1200) << -0.3 << 0.6 << 3.0 << QPointF(300, 400) << 2.0;
    }
    void aZoomKeepsThePointUnderTheFocusInPlace() {
        QFETCH(QSizeF, picture);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, zoom);
        QFETCH(QPointF, focal);
        QFETCH(double, target);
        const QSizeF area(1000, 500);
        const BackdropFrame before(x, y, zoom, 0.5);
        // zoomAt takes the size drawn at zoom 1, not the picture's own pixels, so drawnSize() has
        // to come first.
        const BackdropFrame after = zoomAt(before, area, drawnSize(area, picture), focal, target);
        QCOMPARE(after.zoom(), target);
        // The dimming belongs to the same frame and must survive a change of zoom.
        QCOMPARE(after.dim(), std::optional<double>(0.5));
        const QPointF u = fractionUnder(before, area, picture, focal), v = fractionUnder(after, area, picture, focal);
        // The tolerance is for floating-point rounding only; on failure both fractions are
        // printed.
        QVERIFY2(std::abs(u.x() - v.x()) < 1e-9 && std::abs(u.y() - v.y()) < 1e-9,
                 qPrintable(QString("%1,%2 -> %3,%4").arg(u.x()).arg(u.y()).arg(v.x()).arg(v.y())));
    }

    void zoomAndAlignmentNeverLeaveTheirRanges() {
        const QSizeF area(800, 600), picture(1600, 600);
        const QSizeF drawn = drawnSize(area, picture);
        // The picture's height already fits, so at zoom 1 there are 800 to spare across and
        // nothing down. That is the case where dividing by the spare height would mean dividing by
        // zero.
        QCOMPARE(drawn, QSizeF(1600, 600));
        BackdropFrame f;
        QCOMPARE(zoomAt(f, area, drawn, QPointF(400, 300), 10).zoom(), 4.0);
        QCOMPARE(zoomAt(f, area, drawn, QPointF(400, 300), 0.2).zoom(), 1.0);
        // Seeded differently on each run, so the limits have to hold for any sequence, not for one
        // recorded path.
        auto *rng = QRandomGenerator::global();
        for (int i = 0; i < 500; ++i) {
            const QPointF p(rng->bounded(800.0), rng->bounded(600.0));
            // Every third step zooms by a factor from 0.3 up to 3.3, the others drag by up to 2000
            // each way. The frame is carried from step to step, so each one starts from the limits
            // the last one reached.
            if (i % 3 == 0)
                f = zoomAt(f, area, drawn, p, f.zoom() * (0.3 + rng->bounded(3.0)));
            else
                f = moveBy(f, area, drawn, QPointF(rng->bounded(4000.0) - 2000, rng->bounded(4000.0) - 2000));
            // A NaN would fail these comparisons too.
            QVERIFY(f.zoom() >= 1 && f.zoom() <= 4);
            QVERIFY(f.x() >= -1 && f.x() <= 1);
            QVERIFY(f.y() >= -1 && f.y() <= 1);
        }
    }

    void thePictureFollowsTheFingerUntilAnEdge_data() {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("moved");  // how far the painted picture moves
        QTest::newRow("area's proportions at zoom 1: fixed") << QSizeF(1000, 500) << 1.0 << QPointF(120, 80) << QPointF(0, 0);
        // Drawn 2000x500 on an area of 1000x500, the picture has no spare height, so the 40 down
        // are dropped and the 100 across are kept.
        QTest::newRow("wide picture: only across") << QSizeF(2000, 500) << 1.0 << QPointF(100, 40) << QPointF(100, 0);
        QTest::newRow("zoomed: both ways") << QSizeF(1000, 500) << 2.0 << QPointF(-150, 60) << QPointF(-150, 60);
        // At zoom 2 the picture is 2000 wide and starts at -500. Its left edge may come no further
        // than 0, so 500 of the 5000 are used.
        QTest::newRow("stops at the edge") << QSizeF(1000, 500) << 2.0 << QPointF(5000, 0) << QPointF(500, 0);
    }
    void thePictureFollowsTheFingerUntilAnEdge() {
        QFETCH(QSizeF, picture);
        QFETCH(double, zoom);
        QFETCH(QPointF, delta);
        QFETCH(QPointF, moved);
        const QSizeF area(1000, 500);
        const BackdropFrame before(0, 0, zoom, std::nullopt);
        const BackdropFrame after = moveBy(before, area, drawnSize(area, picture), delta);
        // The movement is measured on the painted rectangles, since alignment values alone don't
        // tell how many pixels the picture moved.
        const QRectF a = AppLook::coverRect(1000, 500, picture.width(), picture.height(), before.x(), before.y(), zoom);
        const QRectF b = AppLook::coverRect(1000, 500, picture.width(), picture.height(), after.x(), after.y(), zoom);
        QVERIFY(std::abs(b.x() - a.x() - moved.x()) < 1e-9);
        QVERIFY(std::abs(b.y() - a.y() - moved.y()) < 1e-9);
    }

    void doubleTapsAndWheelSteps_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("expected");
        QTest::newRow("double tap at 1.05 zooms in") << 1.05 << "double" << 2.0;
        // With the row above this pins the switch between 1.05 and 1.06: a picture zoomed in by a
        // hair still counts as not zoomed.
        QTest::newRow("double tap at 1.06 zooms out") << 1.06 << "double" << 1.0;
        QTest::newRow("double tap at 1") << 1.0 << "double" << 2.0;
        // A positive wheel delta zooms out by 0.93, so 2.0 becomes 1.86; a negative one zooms in
        // by 1.07, giving 2.14.
        QTest::newRow("wheel down") << 2.0 << "down" << 2.0 * 0.93;
        QTest::newRow("wheel up") << 2.0 << "up" << 2.0 * 1.07;
        // A sideways scroll arrives with a vertical delta of 0, and only a delta above 0 zooms
        // out.
        QTest::newRow("sideways scroll zooms in") << 2.0 << "side" << 2.0 * 1.07;
    }
    void doubleTapsAndWheelSteps() {
        QFETCH(double, zoom);
        QFETCH(QString, input);
        QFETCH(double, expected);
        BackdropAdjustModel model;
        model.setLook(look());
        model.setAreaWidth(1000);
        model.setAreaHeight(500);
        model.gestureStart();
        // The gesture starts from the default frame at zoom 1, so its scale is also the resulting
        // zoom. The check below makes sure the start is exact, which matters for 1.05 against
        // 1.06.
        model.gestureUpdate(zoom, 500, 250, 0, 0, 2);
        QCOMPARE(model.frameZoom(), zoom);
        if (input == "double") {
            // The position comes with the press; doubleTap() itself takes none, so the two calls
            // belong together in this order.
            model.doubleTapDown(200, 100);
            model.doubleTap();
        } else {
            model.wheel(input == "down" ? 120 : input == "up" ? -120 : 0, 500, 250);
        }
        QVERIFY(std::abs(model.frameZoom() - expected) < 1e-12);
    }

    void theWorkingFrameIsStoredOnlyBySave() {
        look()->setFrame(BackdropFrame(0.2, 0.3, 1.5, std::nullopt));
        BackdropAdjustModel model;
        model.setLook(look());
        model.setAreaWidth(1000);
        model.setAreaHeight(500);
        QCOMPARE(model.frame(), BackdropFrame(0.2, 0.3, 1.5, std::nullopt));
        // No dimming is stored in this frame, so the slider shows a default, and which one depends
        // on the argument.
        QCOMPARE(model.sliderValue(true), 0.68);
        QCOMPARE(model.sliderValue(false), 0.74);
        model.setDim(0.95);
        // The slider stops at 0.9, even when more is asked for.
        QCOMPARE(model.sliderValue(true), 0.9);
        model.wheel(-120, 100, 100);
        QCOMPARE(look()->frame(), BackdropFrame(0.2, 0.3, 1.5, std::nullopt));  // nothing stored yet
        QVERIFY(model.panelVisible());
        model.tap();
        QVERIFY(!model.panelVisible());
        model.reset();
        // -1 stands for "no dimming of its own", the number form of the empty optional.
        QCOMPARE(model.frameDim(), -1.0);
        model.save();
        // Reset changed the working frame alone; only now does the look lose its 0.2, 0.3 and 1.5.
        QCOMPARE(look()->frame(), BackdropFrame(0, 0, 1, std::nullopt));
        QCOMPARE(look()->frameDim(), -1.0);
    }

    void thePicturesSizeIsReadFromItsHeader() {
        BackdropAdjustModel model;
        QImage image(300, 900, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const QString file = m_pictures->filePath("tall.png");
        image.save(file);
        model.setPath(file);
        // The size is not there as soon as setPath() returns, so it is waited for.
        QVERIFY(test::waitFor([&] { return model.imageSize().has_value(); }));
        QCOMPARE(*model.imageSize(), QSizeF(300, 900));
        model.setAreaWidth(1000);
        model.setAreaHeight(500);
        // Covering 1000x500 with 300x900 takes the larger scale, 1000 / 300, which makes the
        // height 3000.
        QCOMPARE(model.drawn(), QSizeF(1000, 3000));
        // Unreadable: the area stands in for the picture.
        model.setPath(m_pictures->filePath("none.png"));
        // A failed read gives nothing to wait for, so a fixed pause lets a late result show up.
        test::settle(50);
        // Setting a new path must also forget the old size, or 300x900 would still be used for a
        // different file.
        QVERIFY(!model.imageSize());
        QCOMPARE(model.drawn(), QSizeF(1000, 500));
    }
};

QTEST_MAIN(TestBackdropPicker)
#include "tst_backdrop_picker.moc"
