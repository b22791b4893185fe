/*
 * Checks the secure store end to end: a SecureStore and a SecureStoragePlugin share one messenger,
 * so what the store asks is answered by the plugin over the channel. The plugin has to serve the
 * messenger before the first call, which is done once for all tests. Results come in two layers,
 * an outer optional that is empty when the wait ran out and an inner result that holds a value or
 * an error. Entries outlive a single test, so the tests that save one under their own key remove
 * it at the end. Malformed calls go to the channel directly.
 */
#include "platform/secure_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;

namespace {

// Answers a raw call on the secure-store channel.
abi::MethodResult rawCall(abi::Messenger &m, const QString &method, const QVariant &args) {
    std::optional<abi::MethodResult> out;
    abi::MethodChannel(&m, QString::fromLatin1(SecureStore::kChannel), abi::Side::App)
        .invokeMethod(method, args, [&](abi::MethodResult r) { out = std::move(r); });
    test::waitFor([&] { return out.has_value(); });
    // A call that is never answered turns into an error with its own code, so it cannot pass for a
    // refusal or for an unknown method.
    return out.value_or(abi::MethodResult::error(u"timeout"_qs));
}

// The error code of a finished write, "" on success, "unfinished" when it never ended.
QString codeOf(const std::optional<SecureStoreWrite> &w) {
    if (!w)
        return QStringLiteral("unfinished");
    // The inner optional holds the error, so a true `*w` means the write failed.
    return *w ? (*w)->code : QString();
}

}  // namespace

class TestSecureStore : public QObject {
    Q_OBJECT
    abi::Messenger m_messenger;
    // The service name keeps these entries apart from those of other services;
    // entriesOfAnotherServiceAreSeparate() relies on that.
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-secure-store")};
    SecureStore m_store{&m_messenger};

private Q_SLOTS:
    void initTestCase() { m_plugin.serve(&m_messenger); }

    void writeReadDeleteRoundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("secret-1");
        QTest::newRow("json with unicode") << QStringLiteral("[{\"name\":\"Çay ☕ şeker\"}]");
        QTest::newRow("empty text") << QString("");
    }
    void writeReadDeleteRoundTrip() {
        QFETCH(QString, value);
        const QString key = QStringLiteral("round_trip_v1");
        QCOMPARE(codeOf(test::await(m_store.write(key, value))), QString());
        auto read = test::await(m_store.read(key));
        QVERIFY(read);
        // Compares text instead of checking ok() alone, so a failure prints the code and message
        // of the error.
        QCOMPARE(read->ok() ? QString() : read->error->code + ": " + read->error->message, QString());
        QCOMPARE(read->value, std::optional<QString>(value));

        QCOMPARE(codeOf(test::await(m_store.remove(key))), QString());
        read = test::await(m_store.read(key));
        QVERIFY(read && read->ok());
        QVERIFY(!read->value);  // absent, not an error
    }

    // Removing is safe to repeat: the outer optional shows that the call finished, the inner one
    // that it brought no error.
    void deletingAMissingEntrySucceeds() {
        const auto r = test::await(m_store.remove(QStringLiteral("never_written_v1")));
        QVERIFY(r.has_value());
        QVERIFY(!r->has_value());
    }

    void aLaterWriteLandsLast() {
        const QString key = QStringLiteral("order_v1");
        // Started together, not awaited one by one.
        auto a = m_store.write(key, QStringLiteral("first"));
        auto b = m_store.write(key, QStringLiteral("second"));
        auto c = m_store.write(key, QStringLiteral("third"));
        // These lines check only that each write finished. That the writes landed in the order
        // they were started is shown by the read, which must give "third".
        QVERIFY(test::await(std::move(a)));
        QVERIFY(test::await(std::move(b)));
        QVERIFY(test::await(std::move(c)));
        const auto read = test::await(m_store.read(key));
        QCOMPARE(read->value, std::optional<QString>(QStringLiteral("third")));
        test::await(m_store.remove(key));
    }

    void entriesOfAnotherServiceAreSeparate() {
        // The second plugin gets a messenger of its own, so the two stores differ in service name
        // while using the same key.
        abi::Messenger other;
        host::SecureStoragePlugin otherPlugin(QStringLiteral("vexo-test-secure-store-other"));
        otherPlugin.serve(&other);
        SecureStore otherStore(&other);
        const QString key = QStringLiteral("shared_name_v1");
        test::await(m_store.write(key, QStringLiteral("mine")));
        const auto read = test::await(otherStore.read(key));
        QVERIFY(read && read->ok());
        QVERIFY(!read->value);
        test::await(m_store.remove(key));
    }

    void aHostWithoutThePluginGivesAnError() {
        abi::Messenger bare;  // nobody serves the channel
        SecureStore store(&bare);
        const auto read = test::await(store.read(QStringLiteral("profiles_v1")));
        QVERIFY(read.has_value());
        QVERIFY(!read->ok());
        QVERIFY(!read->value);
        // Code that reads the store can tell a missing plugin from an absent entry: the first is
        // an error, the second an ok result without a value.
        QCOMPARE(read->error->code, abi::MethodResult::missingPluginCode());
        const auto write = test::await(store.write(QStringLiteral("x_v1"), QStringLiteral("y")));
        // For a write, a value in the inner optional is the error, so this expects a failure.
        QVERIFY(write && write->has_value());

        // A store without any messenger must answer with the same code as one that nobody serves.
        SecureStore none(nullptr);
        QCOMPARE(test::await(none.read(QStringLiteral("x_v1")))->error->code, abi::MethodResult::missingPluginCode());
    }

    void theChannelRefusesBadCalls_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<QString>("code");
        QTest::newRow("read without key") << "read" << QVariant(QVariantMap{}) << "bad_args";
        // A key of the wrong type is refused, not turned into the text "5".
        QTest::newRow("read with a number key") << "read" << QVariant(QVariantMap{{"key", 5}}) << "bad_args";
        QTest::newRow("write without value") << "write" << QVariant(QVariantMap{{"key", "a_v1"}}) << "bad_args";
        QTest::newRow("write with a list value")
            << "write" << QVariant(QVariantMap{{"key", "a_v1"}, {"value", QVariantList{1}}}) << "bad_args";
        QTest::newRow("delete of an empty key") << "delete" << QVariant(QVariantMap{{"key", ""}}) << "bad_args";
        QTest::newRow("unknown method") << "readAll" << QVariant(QVariantMap{}) << "";
    }
    // Uses rawCall() because the store takes key and value as text and could not send a missing
    // key, a number or a list.
    void theChannelRefusesBadCalls() {
        QFETCH(QString, method);
        QFETCH(QVariant, args);
        QFETCH(QString, code);
        const abi::MethodResult r = rawCall(m_messenger, method, args);
        if (code.isEmpty()) {
            // An unknown method is answered as not implemented, which is a different outcome from
            // an error and carries no code to compare.
            QVERIFY(r.isNotImplemented());
        } else {
            QVERIFY(r.isError());
            QCOMPARE(r.errorCode, code);
        }
    }

    void theHostRegistersThePluginInSlotFive() {
        const auto plugins = host::generatedPlugins();
        // Slot five is index 4. The cast below also checks the type, since another class could
        // return the same key.
        QCOMPARE(plugins.at(4)->registrationKey(), QStringLiteral("SecureStoragePlugin"));
        QVERIFY(dynamic_cast<host::SecureStoragePlugin *>(plugins.at(4).get()));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
