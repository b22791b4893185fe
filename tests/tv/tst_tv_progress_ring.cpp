// The native progress ring: the arc runs clockwise from the top by the value, over a faint full
// circle; at 0 it draws the spinner's short arc, above 1 the whole circle.
#include "tv/toolkit/tv_progress_ring.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace vexo;

namespace {

// The ring's alpha at the middle of its stroke, `degrees` clockwise from the top.
int alphaAt(const QImage &image, double degrees, double r) {
    const double a = degrees * M_PI / 180;
    const double c = image.width() / 2.0;
    return qAlpha(image.pixel(int(c + r * std::sin(a)), int(c - r * std::cos(a))));
}

}  // namespace

class TestTvProgressRing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theArcGrowsClockwiseFromTheTop_data() {
        QTest::addColumn<double>("value");
        // Full strength at 45°, 135°, 225° and 315°.
        QTest::addColumn<QList<bool>>("full");
        QTest::newRow("a quarter") << 0.25 << QList<bool>{true, false, false, false};
        QTest::newRow("a half") << 0.5 << QList<bool>{true, true, false, false};
        QTest::newRow("three quarters") << 0.75 << QList<bool>{true, true, true, false};
        QTest::newRow("done") << 1.0 << QList<bool>{true, true, true, true};
        QTest::newRow("past the end") << 1.7 << QList<bool>{true, true, true, true};
        QTest::newRow("nothing yet: the spinner's arc") << 0.0 << QList<bool>{true, false, false, false};
    }
    void theArcGrowsClockwiseFromTheTop() {
        QFETCH(double, value);
        QFETCH(QList<bool>, full);
        TvProgressRing ring;
        ring.setSize(QSizeF(64, 64));
        ring.setStroke(6);
        ring.setColor(QColor(0, 120, 255));
        ring.setValue(value);
        QCOMPARE(ring.indeterminate(), value <= 0);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            ring.paint(&p);
        }
        const double r = 32 - 3;
        for (int i = 0; i < 4; ++i) {
            const int alpha = alphaAt(image, 45 + 90 * i, r);
            if (full[i])
                QVERIFY2(alpha > 240, qPrintable(QString::number(45 + 90 * i) + "°: " + QString::number(alpha)));
            else
                // The faint track: about a quarter of the colour's strength.
                QVERIFY2(alpha > 40 && alpha < 90, qPrintable(QString::number(45 + 90 * i) + "°: " + QString::number(alpha)));
        }
        // Nothing inside the ring.
        QCOMPARE(qAlpha(image.pixel(32, 32)), 0);
    }

    void theSpinnerStateFollowsTheValue() {
        TvProgressRing ring;
        QSignalSpy changed(&ring, &TvProgressRing::indeterminateChanged);
        ring.setValue(0.3);
        ring.setValue(0.4);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!ring.indeterminate());
        ring.setValue(0);
        QCOMPARE(changed.count(), 2);
        QVERIFY(ring.indeterminate());
    }
};

QTEST_MAIN(TestTvProgressRing)
#include "tst_tv_progress_ring.moc"
