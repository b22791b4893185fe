// The named glyphs of the views are plain characters of the app's font: one the font lacks is
// drawn as an empty box, so every glyph must come out of the text layout as a real glyph.
#include "state/theme/app_style.h"

#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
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
        // A private-use character has no glyph in the fonts the app ships with; the check must see that.
        QVERIFY(glyphsOf(QStringLiteral("\uE000"), QGuiApplication::font()).contains(0));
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

    // The follow and reminder bells are bells (a diamond read as a card suit), and no view draws
    // scissors, which read as "cut" where the picture is cropped to fill.
    void bellsAreBellsAndNothingIsCut() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/widgets/ShellGlyph.qml")));
        std::unique_ptr<QObject> glyph(component.create());
        QVERIFY2(glyph, qPrintable(component.errorString()));
        const QVariantMap glyphs = glyph->property("glyphs").toMap();
        QCOMPARE(glyphs.value("bell").toString().toUcs4(), QList<uint>{0x1F514});
        QCOMPARE(glyphs.value("bell_ring").toString().toUcs4(), QList<uint>{0x1F56D});
        QDirIterator it(QStringLiteral(":/qt/qml/Vexo"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(f.readAll());
            QVERIFY2(!source.contains(QLatin1String("\\u2702")) && !source.contains(QChar(0x2702)), qPrintable(path));
        }
    }

    // Every symbol a QML file writes itself, as an escape or as the character, is in the font too.
    void everySymbolTheViewsWriteIsInTheFont() {
        static const QRegularExpression escape(QStringLiteral(R"(\\u\{([0-9A-Fa-f]+)\}|\\u([0-9A-Fa-f]{4}))"));
        QStringList missing;
        int files = 0;
        QDirIterator it(QStringLiteral(":/qt/qml/Vexo"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            ++files;
            const QString source = QString::fromUtf8(f.readAll());
            QList<char32_t> used;
            for (auto m = escape.globalMatch(source); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                const QString hex = hit.captured(1).isEmpty() ? hit.captured(2) : hit.captured(1);
                used << char32_t(hex.toUInt(nullptr, 16));
            }
            for (const char32_t c : source.toUcs4())
                if (c > 0x7F)
                    used << c;
            for (const char32_t c : std::as_const(used)) {
                // Surrogate halves of an escaped pair, spaces and letters (Turkish texts) are not symbols.
                if ((c >= 0xD800 && c <= 0xDFFF) || QChar::isSpace(c) || QChar::isLetter(c) ||
                    QChar::category(c) == QChar::Other_Format)
                    continue;
                const QString text = QString::fromUcs4(&c, 1);
                const QList<quint32> indexes = glyphsOf(text, QGuiApplication::font());
                const QString entry = path.section(QLatin1Char('/'), -1) + QStringLiteral(" U+") +
                                      QString::number(uint(c), 16).toUpper();
                if ((indexes.isEmpty() || indexes.contains(0)) && !missing.contains(entry))
                    missing << entry;
            }
        }
        QVERIFY(files > 50);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestShellGlyphs)
#include "tst_shell_glyphs.moc"
