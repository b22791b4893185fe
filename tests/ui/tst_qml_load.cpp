// Every QML file of the app (and of its style) loads offscreen without a single QML warning.
#include "state/theme/app_look.h"
#include "state/theme/app_style.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

// Creates the app's components one per data row, so a broken QML file fails under its own name and
// the others still run.
class TestQmlLoad : public QObject {
    Q_OBJECT
    QQmlEngine m_engine;
    // Declared after the engine, so it is destroyed first. It gives loaded items a parent of a
    // real size for bindings that read parent.width or parent.height.
    QQuickItem m_holder;

private Q_SLOTS:
    void initTestCase() {
        // Has to come before any Controls import is loaded, because Qt Quick Controls settles on
        // its style once.
        installAppStyle();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_holder.setSize(QSizeF(1280, 800));
    }
    // Runs before each data row too; Qt Test drops the pattern when a test function ends. The dot
    // matches any message that is not empty.
    void init() { QTest::failOnWarning(QRegularExpression(".")); }

    void everyFileLoads_data() {
        QTest::addColumn<QString>("url");
        QStringList files;
        QDirIterator it(QStringLiteral(":/qt/qml/Vexo"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        // Without this check a missing resource folder would give no rows, and the test would have
        // nothing to fail on.
        QVERIFY(files.size() > 40);
        for (const QString &f : files) {
            // Singletons are not created as components; theSingletonsLoad reads them.
            QFile file(f);
            // A plain text search: the words anywhere in the file, even in a comment, leave it
            // out.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("pragma Singleton"))
                continue;
            // The iterator yields ":/qt/qml/...", so putting "qrc" in front makes a URL such as
            // qrc:/qt/qml/Vexo/Some.qml.
            QTest::newRow(qPrintable(f.mid(QStringLiteral(":/qt/qml/Vexo/").size()))) << QStringLiteral("qrc") + f;
        }
    }
    void everyFileLoads() {
        QFETCH(QString, url);
        QQmlComponent component(&m_engine, QUrl(url));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Parented before its bindings run, as a page or control is in the app.
        QObject *object = component.beginCreate(m_engine.rootContext());
        QVERIFY2(object, qPrintable(component.errorString()));
        object->setParent(&m_holder);
        // The QObject parent and the visual parent are separate. QML's parent property reads the
        // visual one, so items need both.
        if (auto *item = qobject_cast<QQuickItem *>(object))
            item->setParentItem(&m_holder);
        component.completeCreate();
        // Lets queued work run while the object exists, so that its warnings count against this
        // row.
        QCoreApplication::processEvents();
        delete object;
    }

    void theSingletonsLoad() {
        QQmlComponent c(&m_engine);
        // Using the singletons from a small object makes the engine create them, which the loop
        // over the files cannot do.
        c.setData("import QtQuick\nimport Vexo\nQtObject { property real px: TvScale.px(64); "
                  "property real left: TvSafeArea.tvSafe.left; property real inner: TvSafeArea.tvPanelPadding(true).right }",
                  QUrl("qrc:/test/S.qml"));
        std::unique_ptr<QObject> o(c.create());
        QVERIFY2(o, qPrintable(c.errorString()));
        QCOMPARE(o->property("px").toReal(), 64.0);
        QCOMPARE(o->property("left").toReal(), 64.0);
        QCOMPARE(o->property("inner").toReal(), 24.0);
    }

    void theStyleIsOurs() {
        QQmlComponent c(&m_engine);
        // A plain Button loads under any style, so the background's radius and height are what
        // tell the styles apart.
        c.setData("import QtQuick.Controls\nButton { }", QUrl("qrc:/test/B.qml"));
        std::unique_ptr<QObject> button(c.create());
        QVERIFY2(button, qPrintable(c.errorString()));
        // Our buttons are 40 px tall in the desktop's compact density, with radius-10 corners.
        auto *background = button->property("background").value<QQuickItem *>();
        QVERIFY(background);
        QCOMPARE(background->property("radius").toReal(), 10.0);
        QCOMPARE(background->implicitHeight(), 40.0);
    }
};

QTEST_MAIN(TestQmlLoad)
#include "tst_qml_load.moc"
