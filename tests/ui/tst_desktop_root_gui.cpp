#include "host_app.h"
#include "support/test_support.h"
#include "ui/desktop_root_model.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

const char *kPage = R"(
import QtQuick
import QtQuick.Controls
Item {
    property alias field: tf
    property alias dialog: dlg
    TextField { id: tf; objectName: "field"; width: 200 }
    Dialog { id: dlg; objectName: "dialog"; modal: true; closePolicy: Popup.CloseOnEscape; width: 200; height: 100 }
}
)";

}  // namespace

class TestDesktopRoot : public QObject {
    Q_OBJECT
    std::unique_ptr<host::HostApp> m_app;
    QQuickItem *m_root = nullptr;
    QObject *m_nav = nullptr;
    test::DataDir m_data;

    int depth() const { return m_nav->property("depth").toInt(); }

    QQuickItem *pushTestPage() {
        QQmlComponent c(m_app->engine());
        c.setData(kPage, QUrl("qrc:/test/Page.qml"));
        auto *page = qobject_cast<QQuickItem *>(c.create());
        if (!page)
            qWarning() << c.errorString();
        QVariant ret;
        QMetaObject::invokeMethod(m_root, "push", Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, QVariant::fromValue(page)));
        return page;
    }

    void escape() { QTest::keyClick(m_app->window(), Qt::Key_Escape); }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        m_app->window()->setQuitFunction([] {});
        QString error;
        QVERIFY2(m_app->startApp(host::HostApp::Interface::Desktop, &error, VEXO_BINARY_DIR "/libApp.so"),
                 qPrintable(error));
        m_app->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->window()));
        m_app->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_app->window()));
        // The root view appears once the start-up sequence has run.
        QVERIFY(test::waitFor([&] {
            for (QQuickItem *i : m_app->window()->contentItem()->childItems())
                if (i->property("title").isValid())
                    return (m_root = i) != nullptr;
            return false;
        }, 15000));
        m_nav = m_root->findChild<QObject *>("rootNavigator");
        QVERIFY(m_nav);
        QCOMPARE(depth(), 1);
    }

    void escapeInATextFieldOnlyTakesTheFocus() {
        QQuickItem *page = pushTestPage();
        QVERIFY(page);
        QVERIFY(test::waitFor([&] { return depth() == 2; }));
        auto *field = page->property("field").value<QQuickItem *>();
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());
        escape();
        QVERIFY(!field->hasActiveFocus());
        QCOMPARE(depth(), 2);

        // A dialog closes on Escape and the page below it stays.
        QObject *dialog = page->property("dialog").value<QObject *>();
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY(test::waitFor([&] { return dialog->property("opened").toBool(); }));
        escape();
        QVERIFY(test::waitFor([&] { return !dialog->property("visible").toBool(); }));
        QCOMPARE(depth(), 2);

        // With nothing left to dismiss, Escape pops the page.
        escape();
        QVERIFY(test::waitFor([&] { return depth() == 1; }));
        escape();  // the first page is never popped
        test::settle();
        QCOMPARE(depth(), 1);
    }

    void mouseBackButtonPops() {
        pushTestPage();
        QVERIFY(test::waitFor([&] { return depth() == 2; }));
        QTest::mouseClick(m_app->window(), Qt::BackButton, {}, QPoint(600, 400));
        QVERIFY(test::waitFor([&] { return depth() == 1; }));
    }

    void confirmAnswersTheChosenButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << "confirmYes" << true;
        QTest::newRow("no") << "confirmNo" << false;
        QTest::newRow("escape") << "" << false;
    }
    void confirmAnswersTheChosenButton() {
        QFETCH(QString, button);
        QFETCH(bool, expected);
        std::optional<bool> answer;
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await DesktopRootModel::instance()->confirm("Title", "Message", "Quit", "Cancel", true);
        };
        auto task = run();
        QObject *dialog = m_root->findChild<QObject *>("confirmDialog");
        QVERIFY(dialog);
        QVERIFY(test::waitFor([&] { return dialog->property("opened").toBool(); }));
        if (button.isEmpty()) {
            escape();
        } else {
            auto *b = m_app->window()->contentItem()->window()->findChild<QQuickItem *>(button);
            if (!b) {
                // Dialog buttons live in the overlay.
                for (QObject *o : m_app->window()->contentItem()->parentItem()->findChildren<QObject *>(button))
                    b = qobject_cast<QQuickItem *>(o);
            }
            QVERIFY(b);
            QMetaObject::invokeMethod(b, "clicked");
        }
        QVERIFY(test::waitFor([&] { return answer.has_value(); }));
        QCOMPARE(*answer, expected);
        QCOMPARE(depth(), 1);
    }
};

QTEST_MAIN(TestDesktopRoot)
#include "tst_desktop_root_gui.moc"
