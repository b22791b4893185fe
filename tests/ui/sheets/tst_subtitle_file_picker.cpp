// The subtitle file picker against a stand-in desktop portal on the test's private session bus:
// what it asks the file chooser (one "Subtitles" filter of the accepted endings), and how the
// chooser's answers become a path, a cancel or a failure.
#include "l10n/ui_language.h"
#include "player/subtitle_session.h"
#include "support/test_support.h"
#include "ui/sheets/subtitle_file_picker.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QtTest>

using namespace vexo;

namespace {

// The bus name and object path a portal client calls. The path is also the stem of the request
// handles built below.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers OpenFile with a request handle, then that request's Response signal.
class FakeFileChooser : public QDBusVirtualObject {
public:
    // What the next Response signal carries: 0 with the chosen URIs, 1 for a cancel, 2 for another
    // failure. The test sets both before it calls the picker.
    uint code = 0;
    QStringList uris;
    // What the last call asked for.
    QString title;
    QString filterName;
    QStringList globs;
    // Starts at true, so finding it false later proves that a call was received and read.
    bool multiple = true;
    int calls = 0;

    QString introspect(const QString &) const override { return {}; }
    // Returning false leaves a message unhandled, and QtDBus then answers it with an error. An
    // OpenFile call gets its reply and the signal from here, so true tells QtDBus to send nothing
    // more.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.FileChooser") ||
            message.member() != QLatin1String("OpenFile"))
            return false;
        ++calls;
        const QList<QVariant> args = message.arguments();
        // OpenFile's arguments are the parent window, the title and the options, hence indexes 1
        // and 2.
        title = args.value(1).toString();
        const QVariantMap options = qdbus_cast<QVariantMap>(args.value(2));
        multiple = options.value("multiple").toBool();
        readFilters(options.value("filters"));
        // A request path holds the caller's unique name without its colon and with dots made
        // underscores: ":1.42" with token "t" ends in "/request/1_42/t". The caller can work this
        // out beforehand and listen for the signal before it calls.
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString request = kPortalPath + "/request/" + sender + "/" + options.value("handle_token").toString();
        // The reply goes out first, as the caller learns its handle from it; the signal follows at
        // once, so a caller that subscribes after the reply could miss it.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response << code << QVariantMap{{"uris", uris}};
        connection.send(response);
        return true;
    }

private:
    // Unpacks a list of filters, each a name with a list of (kind, pattern) pairs. Every begin
    // call needs its matching end, or the reads after it fall out of step. With several filters
    // the last name stays and the patterns of all are gathered, so a second filter would show up
    // in the comparisons.
    void readFilters(const QVariant &value)
    {
        filterName.clear();
        globs.clear();
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            arg.beginStructure();
            arg >> filterName;
            arg.beginArray();
            while (!arg.atEnd()) {
                uint kind = 0;
                QString pattern;
                arg.beginStructure();
                arg >> kind >> pattern;
                arg.endStructure();
                // Kind 0 is a glob pattern; a MIME type has kind 1 and is left out.
                if (kind == 0)
                    globs << pattern;
            }
            arg.endArray();
            arg.endStructure();
        }
        arg.endArray();
    }
};

}  // namespace

// The order of the slots matters: the object is registered at the start, but the portal's bus name
// is taken in answers(), so noPortalIsAFailure() must come before it.
class TestSubtitleFilePicker : public QObject {
    Q_OBJECT
    std::optional<QDBusConnection> m_bus;
    FakeFileChooser m_chooser;

    // The picker's outcome: a path, none, or "failed".
    std::optional<QString> pick(bool *failed)
    {
        *failed = false;
        std::optional<QString> path;
        bool threw = false;
        // Exceptions are caught inside the coroutine and kept as a flag, which lets pick() tell a
        // failure from a cancel: both leave the path empty.
        auto run = [&]() -> QCoro::Task<> {
            try {
                path = co_await SubtitleFilePicker::portalPick();
            } catch (...) {
                threw = true;
            }
        };
        // QVERIFY returns without a value when it fails, which would not compile in a function
        // that returns a path; the void lambda gives it a place to return from.
        [&] { QVERIFY(test::await(run(), 5000)); }();
        *failed = threw;
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run through scripts/test)");
        // The filter's name is a translated text, and answers() compares it with the English one.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fakePortal");
        QVERIFY(m_bus->isConnected());
        QVERIFY(m_bus->registerVirtualObject(kPortalPath, &m_chooser));
    }

    // Before the portal is there: the picker fails, which the sheet shows as an unreadable file.
    void noPortalIsAFailure()
    {
        bool failed = false;
        QVERIFY(!pick(&failed));
        QVERIFY(failed);
    }

    void answers_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("failed");
        // The URI is percent-encoded, the path is not: %20 must come back as a space.
        QTest::newRow("a file") << 0u << QStringList{"file:///home/me/Film%20One.tr.srt"} << "/home/me/Film One.tr.srt" << false;
        QTest::newRow("cancelled") << 1u << QStringList() << QString() << false;
        QTest::newRow("the chooser failed") << 2u << QStringList() << QString() << true;
        // The chooser reports success here, yet an https address has no local path, so the picker
        // has to fail.
        QTest::newRow("not a local file") << 0u << QStringList{"https://example.invalid/a.srt"} << QString() << true;
    }
    void answers()
    {
        QFETCH(uint, code);
        QFETCH(QStringList, uris);
        QFETCH(QString, path);
        QFETCH(bool, failed);
        // This function runs once for each row; the name is taken on the first and kept for the
        // others.
        if (!m_bus->interface()->isServiceRegistered(kPortal))
            QVERIFY(m_bus->registerService(kPortal));
        m_chooser.code = code;
        m_chooser.uris = uris;
        bool threw = false;
        const std::optional<QString> got = pick(&threw);
        QCOMPARE(threw, failed);
        QCOMPARE(got.value_or(QString()), path);
        // Tells no path from an empty one, which value_or() above makes look the same.
        QCOMPARE(got.has_value(), !path.isEmpty());

        // One file, through one filter of the endings the file checks accept.
        QVERIFY(!m_chooser.multiple);
        QCOMPARE(m_chooser.filterName, QString("Subtitles"));
        // Built from the same list the file checks use, so a new ending needs no change here.
        // Comparing the lists checks the order as well.
        QStringList expected;
        for (const QString &ext : subtitleFileExtensions())
            expected << "*." + ext;
        QCOMPARE(m_chooser.globs, expected);
    }
};

QTEST_GUILESS_MAIN(TestSubtitleFilePicker)
#include "tst_subtitle_file_picker.moc"
