// The named glyphs of the views are plain characters of the app's font: one the font lacks is
// drawn as an empty box, so every glyph must come out of the text layout as a real glyph.
#include "ui/theme/app_style.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextLayout>
#include <QtTest>

using namespace vexo;

namespace {

// The glyph indexes the font machinery picks for `text` (0 where no font has the character).
QList<quint32> glyphsOf(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> out;
    for (const QGlyphRun &run : layout.glyphRuns())
        out += run.glyphIndexes();
    return out;
}

}  // namespace

class TestShellGlyphs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installAppStyle(); }

    void aMissingCharacterIsCaught() {
        // U+2317 has no glyph in the fonts the app ships with; the check must see that.
        QVERIFY(glyphsOf(QStringLiteral("\u2317"), QGuiApplication::font()).contains(0));
        QVERIFY(!glyphsOf(QStringLiteral("\u2B1A"), QGuiApplication::font()).contains(0));
    }

    void everyNamedGlyphIsInTheFont() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/widgets/ShellGlyph.qml")));
        std::unique_ptr<QObject> glyph(component.create());
        QVERIFY2(glyph, qPrintable(component.errorString()));
        const QVariantMap glyphs = glyph->property("glyphs").toMap();
        // The ones the backdrop, download and viewer views need among them.
        for (const char *name : {"crop", "wallpaper", "add_photo", "photo_library", "brightness", "hourglass",
                                 "download_offline", "download_done", "broken_image"})
            QVERIFY2(glyphs.contains(QLatin1String(name)), name);
        QStringList missing;
        for (auto it = glyphs.cbegin(); it != glyphs.cend(); ++it) {
            const QString text = it.value().toString();
            const QList<quint32> indexes = glyphsOf(text, QGuiApplication::font());
            if (indexes.isEmpty() || indexes.contains(0))
                missing << it.key() + QStringLiteral(" U+") + QString::number(text.at(0).unicode(), 16).toUpper();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestShellGlyphs)
#include "tst_shell_glyphs.moc"
