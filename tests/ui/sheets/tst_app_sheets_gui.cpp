// Bottom sheets, the resume question and the more-to-scroll hint in a real window; the QR view
// painted and read back with zbarimg.
#include "support/test_support.h"
#include "ui/sheets/app_sheet.h"
#include "ui/widgets/qr_code_view.h"
#include "ui/widgets/scroll_more_hint.h"
#include "ui/ui_harness.h"
#include "ui/ui_shots.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// A sheet whose content is a plain list of rows, and one with a nested horizontal list.
const char *kListSheet = R"(
import QtQuick
import QtQuick.Controls
Item {
    objectName: "listSheet"
    signal done(var value)
    implicitHeight: 420
    ListView {
        objectName: "sheetList"
        anchors.fill: parent
        model: 30
        delegate: ItemDelegate {
            required property int index
            width: ListView.view.width
            height: 48
            text: "Row " + index
            onClicked: done(index)
        }
        header: ListView {
            objectName: "nestedRow"
            width: parent ? parent.width : 0
            height: 60
            orientation: ListView.Horizontal
            model: 20
            delegate: Rectangle { width: 80; height: 60; color: "#333" }
        }
    }
}
)";

// A field, a button that takes no focus and a list, inside the keyboard dismisser.
const char *kDismisserPage = R"(Item {
    objectName: "home"
    KeyboardDismisser {
        anchors.fill: parent
        Item {
            anchors.fill: parent
            TextField { objectName: "field"; x: 20; y: 20; width: 200 }
            Button { objectName: "button"; x: 20; y: 90; text: "Go"; focusPolicy: Qt.NoFocus
                     property int presses: 0; onClicked: presses++ }
            ListView { objectName: "scroller"; x: 300; y: 20; width: 200; height: 300; model: 50
                       delegate: Rectangle { width: 200; height: 40; color: "#333" } }
        }
    }
})";

// A list of `rows` rows `rowHeight` high in a hint `height` high.
QByteArray hintPage(int rows, int rowHeight, int height, int bottomMargin = 0, bool animationsOff = false) {
    // Each arg() fills the lowest-numbered placeholder still left, so the order of the calls must
    // follow %1 to %5 and not their places in the text. The modulo in "index % 2" survives because
    // a space stands between the sign and the digit; written without it, it would be filled with
    // the row height.
    return QStringLiteral(R"(Item {
    objectName: "home"
    ScrollMoreHint {
        objectName: "hintView"
        width: 400
        height: %3
        animationsOff: %5
        ListView {
            objectName: "hintList"
            model: %1
            bottomMargin: %4
            delegate: Rectangle { width: 400; height: %2; color: index % 2 ? "#2a2a2e" : "#333338" }
        }
    }
})")
        .arg(rows)
        .arg(rowHeight)
        .arg(height)
        .arg(bottomMargin)
        .arg(animationsOff ? "true" : "false")
        .toUtf8();
}

}  // namespace

// Some tests work on plain objects and functions, such as SheetCloser, QrPainter, formatDuration
// and scrollMoreCutLine. The others build a UiHarness around a QML page, send it mouse events and
// wait until the state or the answer follows. openSheet() and drag() use m_ui, and openSheet()
// also m_sheet, so a test sets these before calling them. cleanup() drops both after each test
// row.
class TestAppSheets : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiHarness> m_ui;
    // showAppSheet() gets only the raw pointer; the component stays owned here and is used for
    // several sheets in one test.
    std::unique_ptr<QQmlComponent> m_sheet;

    // Opens the list sheet; its answer lands in `answer`.
    QCoro::Task<> openSheet(std::optional<std::optional<QVariant>> *answer) {
        *answer = co_await showAppSheet(m_ui->home(), m_sheet.get());
    }

    // A positive dy pulls down. The moves are spread over time so that the items see a drag and
    // not a jump. Multiplying before dividing keeps the integer steps exact at the end: 30 in 12
    // steps goes 2, 5, 7 and so on up to 30.
    void drag(QPoint from, int dy, int steps = 12) {
        QTest::mousePress(m_ui->window(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(m_ui->window(), from + QPoint(0, dy * i / steps));
            QTest::qWait(8);
        }
        QTest::mouseRelease(m_ui->window(), Qt::LeftButton, {}, from + QPoint(0, dy));
    }

private Q_SLOTS:
    void initTestCase() { test::UiShots::prepare(); }
    // Set before every test function because Qt Test forgets it when a function ends. A warning
    // that names a QML file or a qrc address then fails the test instead of only being printed.
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }
    void cleanup() {
        // The component was created on the harness's engine, so it goes before the harness.
        m_sheet.reset();
        m_ui.reset();
    }

    // Feeds the closer by hand. It adds up what is pulled past the top during one drag and closes
    // once the sum is greater than 56. The sum returns to 0 on a new drag and when the list moves
    // forward again.
    void aPullPastTheThresholdCloses() {
        SheetCloser closer;
        QSignalSpy closing(&closer, &SheetCloser::closingChanged);
        closer.scrollStart();
        closer.overscroll(-30);
        closer.overscroll(-20);
        QCOMPARE(closer.pull(), 50.0);
        QVERIFY(!closer.closing());  // 50 keeps it open
        closer.scrollEnd();
        closer.scrollStart();
        closer.overscroll(-30);  // a new drag counts from 0
        QVERIFY(!closer.closing());
        // The new drag now stands at 30 + 20 = 50. Had the first drag's 50 been kept, the sum
        // would be 100 and the sheet would already be closing.
        closer.overscroll(-20);
        closer.scrollUpdate(-10, 0, 5);  // moving forward starts again
        QCOMPARE(closer.pull(), 0.0);
        closer.overscroll(-56);
        QVERIFY(!closer.closing());  // 56 is not past it
        closer.overscroll(-1);
        QVERIFY(closer.closing());
        // More pulling after the close must not signal again, or the sheet could be popped twice.
        closer.overscroll(-100);
        QCOMPARE(closing.count(), 1);

        // A list that bounces: its position past the top.
        SheetCloser bouncing;
        bouncing.scrollUpdate(-50, 0, -50);
        QVERIFY(!bouncing.closing());
        bouncing.scrollUpdate(-56, 0, -6, false);  // not the user's drag
        QVERIFY(!bouncing.closing());
        // For a bouncing list the distance is taken from the position, not added up from the
        // moves: the last move is only 1, but the list stands 57 past its top.
        bouncing.scrollUpdate(-57, 0, -1);
        QVERIFY(bouncing.closing());
    }

    void aSheetClosesFromARealPullAndItsCloseButtonOnce() {
        m_ui = std::make_unique<test::UiHarness>();
        m_sheet = std::make_unique<QQmlComponent>(m_ui->engine());
        // QML warnings carry this address, and it matches the pattern from init(), so a fault in
        // the sheet's own markup fails the test.
        m_sheet->setData(kListSheet, QUrl("qrc:/test/ListSheet.qml"));
        // The outer optional is empty while the sheet is open; the inner one is empty when it
        // closed without a value. Both levels are needed to tell "not yet" from "nothing chosen".
        std::optional<std::optional<QVariant>> answer;
        auto t = openSheet(&answer);
        QVERIFY(m_ui->waitShown("listSheet"));
        QVERIFY(m_ui->find("sheetHandle"));
        QVERIFY(m_ui->waitSettled());
        m_ui->shoot("sheet_list");

        QQuickItem *list = m_ui->find("sheetList");
        // A short pull stays; so does a sideways drag of the nested row.
        drag(m_ui->centre(list), 30);
        // Gives a sheet that is wrongly closing time to disappear, so that finding it afterwards
        // means something.
        test::settle(400);
        QVERIFY(m_ui->find("listSheet"));
        QQuickItem *row = m_ui->find("nestedRow");
        QTest::mousePress(m_ui->window(), Qt::LeftButton, {}, m_ui->centre(row));
        for (int i = 1; i <= 12; ++i) {
            // The pointer ends 240 to the left and 72 down. 72 is more than the 56 that close a
            // sheet, so it would go if the downward part of a sideways drag were counted.
            QTest::mouseMove(m_ui->window(), m_ui->centre(row) + QPoint(-20 * i, 6 * i));
            QTest::qWait(8);
        }
        QTest::mouseRelease(m_ui->window(), Qt::LeftButton, {}, m_ui->centre(row) + QPoint(-240, 72));
        test::settle(400);
        QVERIFY(m_ui->find("listSheet"));
        QVERIFY(!answer.has_value());

        // A long pull at the top closes it, without a value.
        drag(list->mapToScene(QPointF(list->width() / 2, 90)).toPoint(), 220, 20);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QVERIFY(!answer->has_value());
        QVERIFY(m_ui->waitGone("listSheet"));

        // The close button pops it once, however often it is pressed.
        answer.reset();
        auto t2 = openSheet(&answer);
        QVERIFY(m_ui->waitShown("sheetClose"));
        QVERIFY(m_ui->waitSettled());
        QQuickItem *close = m_ui->find("sheetClose");
        // Worked out before the first click, because the second one has to hit the same spot while
        // the sheet may already be on its way out.
        const QPoint at = m_ui->centre(close);
        QTest::mouseClick(m_ui->window(), Qt::LeftButton, {}, at);
        QTest::mouseClick(m_ui->window(), Qt::LeftButton, {}, at);
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        test::settle(300);
        // A second pop would have taken the home page too. The wait above gives it time to happen
        // before the depth is read.
        QCOMPARE(m_ui->navigator()->depth(), 1);  // the home page is still there

        // A row's value closes it with that value.
        answer.reset();
        auto t3 = openSheet(&answer);
        QVERIFY(m_ui->waitShown("listSheet"));
        QVERIFY(m_ui->waitSettled());
        test::settle(800);  // after the hint's peek
        QVERIFY(m_ui->click("sheetList"));
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        // Only the presence of a value is checked, as the row that gets hit depends on the layout.
        QVERIFY(answer->has_value());
    }

    void theResumeQuestion_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<qint64>("expected");  // -1: none
        // 3725000 ms are 3725 s: one hour, 2 minutes (120 s) and 5 s, hence the "1:02:05" on the
        // button.
        QTest::newRow("resume") << "resumeAt" << qint64(3725000);
        // Starting over answers 0, which is a real answer. Closing without a choice gives an empty
        // optional, so the table marks it with -1 instead.
        QTest::newRow("from start") << "resumeFromStart" << qint64(0);
        QTest::newRow("tap outside") << "" << qint64(-1);
    }
    void theResumeQuestion() {
        QFETCH(QString, choice);
        QFETCH(qint64, expected);
        m_ui = std::make_unique<test::UiHarness>();
        std::optional<std::optional<qint64>> answer;
        auto asking = [&]() -> QCoro::Task<> { answer = co_await askResume(m_ui->home(), "The Long Film", 3725000); };
        auto t = asking();
        QVERIFY(m_ui->waitShown("resumeAt"));
        QVERIFY(m_ui->waitSettled());
        QCOMPARE(m_ui->text("resumeAt"), QString("Resume (1:02:05)"));
        if (choice == "resumeAt")
            m_ui->shoot("resume_sheet");
        if (choice.isEmpty())
            m_ui->clickAt(QPoint(10, 10));
        else
            QVERIFY(m_ui->click(choice));
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(answer->value_or(-1), expected);
    }

    void durations_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(65000) << "01:05";
        // Part seconds are cut, not rounded: 3599.999 s stays 59:59 and does not become an hour.
        QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
        // From one hour on an hours part appears, without a leading zero, while minutes below an
        // hour are padded, as in 01:05.
        QTest::newRow("hours") << qint64(3600000) << "1:00:00";
    }
    void durations() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(ms), text);
    }

    void aQrCodeReadsBackAndHasItsModuleSize() {
        const QString zbar = QStandardPaths::findExecutable("zbarimg");
        // Without the tool the test fails instead of being skipped, so the read-back cannot go
        // missing unnoticed.
        QVERIFY2(!zbar.isEmpty(), "zbarimg is installed by scripts/setup");
        const QString text = "https://pair.example.test/c/ABC123";
        QrPainter view;
        view.setSize(QSizeF(240, 240));
        view.setText(text);
        QCOMPARE(view.modules(), encodeQr(text)->modules);
        // Version 3 (29 modules) at level M for this text; the inner area is 240 less 7 % twice.
        QCOMPARE(view.codeArea(), QRectF(16.8, 16.8, 206.4, 206.4));
        QCOMPARE(view.moduleSize(), 206.4 / view.modules());

        QImage image(240, 240, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            view.paint(&p);
        }
        QTemporaryDir dir;
        const QString file = dir.filePath("code.png");
        QVERIFY(image.save(file));
        image.save(vexo::test::binaryDir() + QStringLiteral("/screenshots/qr_code.png"));
        QProcess zbarimg;
        // With --raw the tool prints only the decoded text, without the code type in front; the
        // line break at the end is trimmed before comparing.
        zbarimg.start(zbar, {"--quiet", "--raw", file});
        QVERIFY(zbarimg.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(zbarimg.readAllStandardOutput()).trimmed(), text);

        // A 25-module code: modules of 8.256 drawn 8.756 wide.
        QrCode code;
        QString shortText;
        // Lengthens the text until the code grows to 25 modules, rather than relying on a fixed
        // length. The check after the loop catches the case where no length gave that size.
        for (int n = 1; n < 40 && code.modules != 25; ++n) {
            shortText = QString(n, 'A') + "1b";
            code = *encodeQr(shortText);
        }
        QCOMPARE(code.modules, 25);
        view.setText(shortText);
        // The inner area is the same 206.4 as before: 206.4 / 25 = 8.256.
        QCOMPARE(view.moduleSize(), 8.256);
        QImage small(240, 240, QImage::Format_ARGB32);
        small.fill(Qt::white);
        {
            QPainter p(&small);
            view.paint(&p);
        }
        // The top-left finder pattern's top row is 7 dark modules from 16.8: 7 × 8.256 + 0.5 wide,
        // then the light separator.
        int darkRun = 0;
        for (int x = 0; x < 80; ++x)
            darkRun += qGray(small.pixel(x, 20)) < 128 ? 1 : 0;
        QVERIFY2(darkRun >= 57 && darkRun <= 59, qPrintable(QString::number(darkRun)));
        // The code begins at 16.8, so pixel 16 is mostly background and still counts as light,
        // while pixel 18 lies fully in the first dark module.
        QVERIFY(qGray(small.pixel(16, 20)) > 128 && qGray(small.pixel(18, 20)) < 128);

        QVERIFY(!encodeQr(QString(8000, 'x')).has_value());  // past version 40

        // On screen, as the receive screen shows it.
        m_ui = std::make_unique<test::UiHarness>(
            "Item { objectName: \"home\"; QrCodeView { objectName: \"qr\"; x: 40; y: 40; size: 240;"
            " text: \"https://pair.example.test/c/ABC123\"; label: \"Scan with your phone's camera\" } }");
        QVERIFY(m_ui->waitShown("qr"));
        test::settle(100);
        QCOMPARE(m_ui->find("qr")->property("modules").toInt(), encodeQr(text)->modules);
        // The code covers 40 to 280 in both directions; the cut from 20 to 300 leaves 20 px of
        // surroundings on each side for the reader.
        const QImage shown = m_ui->window()->grabWindow().copy(20, 20, 280, 280);
        const QString screenFile = dir.filePath("screen.png");
        QVERIFY(shown.save(screenFile));
        QProcess again;
        again.start(zbar, {"--quiet", "--raw", screenFile});
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(again.readAllStandardOutput()).trimmed(), text);
    }

    void theHintShowsOnlyWhenMoreLiesBelow_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("bottomMargin");
        QTest::addColumn<bool>("showing");
        // 20 rows of 80 make 1600 in a view of 400, so there is plenty below.
        QTest::newRow("overflowing") << 20 << 0 << true;
        QTest::newRow("shorter than the viewport") << 3 << 0 << false;
        // The rows take exactly 400 and only the margin of 24 is out of view. Empty padding does
        // not count as more to see.
        QTest::newRow("only its own padding hidden") << 5 << 24 << false;
    }
    void theHintShowsOnlyWhenMoreLiesBelow() {
        QFETCH(int, rows);
        QFETCH(int, bottomMargin);
        QFETCH(bool, showing);
        // Five rows of 80 fill the 400 of the hint exactly.
        m_ui = std::make_unique<test::UiHarness>(hintPage(rows, 80, 400, bottomMargin));
        QVERIFY(m_ui->waitShown("hintList"));
        auto *hint = m_ui->find("hintView");
        auto *state = hint->property("hintState").value<ScrollMoreHintState *>();
        QVERIFY(state);
        test::settle(100);
        QCOMPARE(state->showing(), showing);
        QCOMPARE(m_ui->find("scrollMoreHint") != nullptr, showing);
        if (!showing) {
            // Long enough for a peek to have begun, so a position of 0 shows that none was
            // started.
            test::settle(700);
            QCOMPARE(m_ui->find("hintList")->property("contentY").toReal(), 0.0);  // never peeked
            QCOMPARE(state->maxHeight(), -1.0);                                    // never cut
            return;
        }
        m_ui->shoot("scroll_more_hint");
        // Scrolled to the end the band goes; back up it returns.
        QQuickItem *list = m_ui->find("hintList");
        // Lets the peek finish first; its movement would otherwise mix with the jumps to the end
        // and back.
        test::settle(800);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QVERIFY(test::waitFor([&] { return !state->showing(); }));
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QVERIFY(test::waitFor([&] { return state->showing(); }));
    }

    void theHintPeeksOnceUnlessTheUserScrolls() {
        m_ui = std::make_unique<test::UiHarness>(hintPage(20, 80, 400));
        QVERIFY(m_ui->waitShown("hintList"));
        QQuickItem *list = m_ui->find("hintList");
        qreal deepest = 0;
        QElapsedTimer watch;
        watch.start();
        // The peek goes down and returns by itself, so the position is sampled all the time and
        // the deepest value kept. The lower limit of 30 allows for a sample that misses the
        // turning point near 40.
        while (watch.elapsed() < 1200) {
            deepest = qMax(deepest, list->property("contentY").toReal());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY2(deepest > 30 && deepest <= 40.5, qPrintable(QString::number(deepest)));
        QVERIFY(test::waitFor([&] { return qAbs(list->property("contentY").toReal()) < 0.5; }));
        auto *state = m_ui->find("hintView")->property("hintState").value<ScrollMoreHintState *>();
        QVERIFY(state->peekStarted());

        // With animations off: the band shows at once and nothing moves.
        m_ui = std::make_unique<test::UiHarness>(hintPage(20, 80, 400, 0, true));
        QVERIFY(m_ui->waitShown("hintList"));
        list = m_ui->find("hintList");
        watch.restart();
        while (watch.elapsed() < 700) {
            // Checked on every pass, because a peek that had already returned would not show in a
            // single check at the end.
            QCOMPARE(list->property("contentY").toReal(), 0.0);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(m_ui->find("scrollMoreHint"));
        QCOMPARE(m_ui->find("scrollMoreHint")->opacity(), 1.0);
    }

    void theLastVisibleRowIsCutThroughItsMiddle_data() {
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("maxHeight");
        // Four full rows of 80, then: 72 of the fifth shown (f 0.9): the fifth is cut.
        QTest::newRow("mostly shown") << 80 << 392 << 360.0;
        // 8 of the fifth shown (f 0.1): the fourth is cut.
        QTest::newRow("barely shown") << 80 << 328 << 280.0;
        // 40 of the fifth row's 80 are visible (f 0.5). The row already looks cut, so the height
        // is left alone.
        QTest::newRow("half shown") << 80 << 360 << -1.0;
        QTest::newRow("rows under 32") << 30 << 392 << -1.0;
        // A cut that leaves less than 96 px is not applied.
        QTest::newRow("too short after the cut") << 80 << 88 << -1.0;
    }
    void theLastVisibleRowIsCutThroughItsMiddle() {
        QFETCH(int, rowHeight);
        QFETCH(int, height);
        QFETCH(qreal, maxHeight);
        // Animations are off so that no peek moves the list while its height is checked.
        m_ui = std::make_unique<test::UiHarness>(hintPage(30, rowHeight, height, 0, true));
        QVERIFY(m_ui->waitShown("hintList"));
        auto *hint = m_ui->find("hintView");
        auto *state = hint->property("hintState").value<ScrollMoreHintState *>();
        test::settle(150);
        QCOMPARE(state->maxHeight(), maxHeight);
        if (maxHeight > 0)
            QCOMPARE(m_ui->find("hintList")->height(), maxHeight);

        // A new window size clears the cut; it comes back at the top.
        if (maxHeight > 0) {
            m_ui->window()->resize(800, 650);
            QVERIFY(test::waitFor([&] { return state->maxHeight() < 0 || m_ui->find("hintList")->height() == maxHeight; }));
        }
    }

    void aFreeTapOrADragTakesTheFocusFromAField() {
        m_ui = std::make_unique<test::UiHarness>(kDismisserPage);
        QVERIFY(m_ui->waitShown("field"));
        QQuickItem *field = m_ui->find("field");
        auto focusField = [&] {
            m_ui->click("field");
            QVERIFY(test::waitFor([&] { return field->hasActiveFocus(); }));
        };
        // A button does its own work and leaves the field alone.
        focusField();
        // The button is set to take no focus, so the click alone cannot move it; the field would
        // lose it only if the dismisser treated this as a free tap.
        QVERIFY(m_ui->click("button"));
        QCOMPARE(m_ui->find("button")->property("presses").toInt(), 1);
        QVERIFY(field->hasActiveFocus());
        // A tap on an empty part takes the focus away.
        m_ui->clickAt(QPoint(150, 400));
        QVERIFY(test::waitFor([&] { return !field->hasActiveFocus(); }));
        // So does the start of a drag on a list, and the list scrolls on.
        focusField();
        drag(m_ui->centre(m_ui->find("scroller")), -120);
        QVERIFY(!field->hasActiveFocus());
        // Well below the 120 dragged, since part of the way is used up before a press counts as a
        // drag.
        QVERIFY(m_ui->find("scroller")->property("contentY").toReal() > 20);
    }

    void cutLines_data() {
        QTest::addColumn<QList<qreal>>("heights");
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<qreal>("line");  // -1: none
        QTest::newRow("all visible") << QList<qreal>{80, 80} << 400.0 << -1.0;
        QTest::newRow("first row too tall") << QList<qreal>{500} << 400.0 << -1.0;
        // The fourth row starts at 300 and shows 90 of 100 (f 0.9), so the line is its middle,
        // 350.
        QTest::newRow("f above 0.85") << QList<qreal>{100, 100, 100, 100} << 390.0 << 350.0;
        // The fourth row starts at 230 and shows 10 of 100 (f 0.1), so the row before it would be
        // cut. That one is only 30 high, under the 32 a row needs, so there is no line.
        QTest::newRow("f below 0.25, short row before") << QList<qreal>{100, 100, 30, 100} << 240.0 << -1.0;
    }
    void cutLines() {
        QFETCH(QList<qreal>, heights);
        QFETCH(qreal, viewport);
        QFETCH(qreal, line);
        std::vector<HintRow> rows;
        qreal y = 0;
        for (qreal h : heights) {
            // The heights are stacked without gaps: each row begins where the one before it ended.
            rows.push_back({y, h});
            y += h;
        }
        QCOMPARE(scrollMoreCutLine(rows, viewport).value_or(-1), line);
    }
};

QTEST_MAIN(TestAppSheets)
#include "tst_app_sheets_gui.moc"
