// The saved servers over a keyring that gets locked: its own D-Bus session and keyring daemon,
// so locking it does not disturb the other tests. A locked keyring at load or at a write never
// costs a saved server.
#include "features/media/media_source_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;

namespace {

template <typename T>
QString codeOf(QCoro::Task<T> &&task) {
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QString();
        } catch (const MediaStoreException &e) {
            co_return e.code();
        }
    };
    return test::await(wrapped(std::move(task))).value_or(QStringLiteral("unfinished"));
}

MediaConnection ftp(const QString &id) {
    return MediaConnection({.id = id, .name = "FTP " + id, .type = MediaSourceType::ftp, .host = "10.0.0.7", .port = 21,
                            .username = "u"});
}

QStringList idsOf(const MediaSourceStore &s) {
    QStringList out;
    for (const MediaConnection &c : s.servers())
        out << c.id();
    return out;
}

}  // namespace

class TestMediaStoreLocked : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    abi::Messenger m_messenger;
    host::SecureStoragePlugin m_plugin{QStringLiteral("vexo-test-media-locked")};
    SecureStore m_store{&m_messenger};

    void lock() {
        QVERIFY(test::PrivateKeyring::setLocked(true));
        QVERIFY(test::PrivateKeyring::isLocked());
    }
    // Unlocks the collection with its password, as the desktop's unlock dialog would.
    void unlock() {
        QVERIFY(test::PrivateKeyring::setLocked(false));
        QVERIFY(!test::PrivateKeyring::isLocked());
    }
    QString raw(const QString &key = QString::fromLatin1(MediaSourceStore::kKey)) {
        auto r = test::await(m_store.read(key));
        if (!r || !r->ok())
            return QStringLiteral("<error>");
        return r->value.value_or(QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        // Before anything in this process opens the session bus.
        m_keyring.useInThisProcess();
        m_plugin.serve(&m_messenger);
    }

    void aLockedKeyringAtLoadKeepsEveryServer() {
        MediaSourceStore saving(m_store);
        QCOMPARE(codeOf(saving.upsert(ftp("a"), QString("pa"))), QString());
        QCOMPARE(codeOf(saving.upsert(ftp("b"))), QString());
        const QString saved = raw();
        lock();

        MediaSourceStore store(m_store);
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        QVERIFY(test::await(store.load()));
        QVERIFY(store.loaded());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(store.loadState(), MediaSourceStore::LoadState::failed);
        QVERIFY(store.servers().isEmpty());
        // Each write first tries to read the list again, and is refused while it cannot.
        QCOMPARE(codeOf(store.upsert(ftp("n"), QString("pn"))), QString("unreadable"));
        QCOMPARE(codeOf(store.remove("a")), QString("unreadable"));

        unlock();
        QCOMPARE(raw(), saved);
        QCOMPARE(raw("server_secret_n"), QString("<none>"));
        // Once the keyring opens again the same store reads the list before it writes.
        QCOMPARE(codeOf(store.upsert(ftp("n"))), QString());
        QCOMPARE(store.loadState(), MediaSourceStore::LoadState::loaded);
        QCOMPARE(idsOf(store), QStringList({"a", "b", "n"}));
        MediaSourceStore again(m_store);
        QVERIFY(test::await(again.load()));
        QCOMPARE(idsOf(again), QStringList({"a", "b", "n"}));
        QCOMPARE(raw("server_secret_a"), QString("pa"));
    }

    void aLockedKeyringAtWriteLeavesTheListAsItWas() {
        MediaSourceStore store(m_store);
        QVERIFY(test::await(store.load()));
        const QStringList before = idsOf(store);
        QVERIFY(before.contains("a"));
        const QString saved = raw();
        lock();
        QSignalSpy changed(&store, &MediaSourceStore::changed);
        QCOMPARE(codeOf(store.upsert(ftp("z"), QString("pz"))), QString("locked"));
        QCOMPARE(codeOf(store.upsert(ftp("y"))), QString("locked"));
        QCOMPARE(codeOf(store.remove("a")), QString("locked"));
        QCOMPARE(idsOf(store), before);
        QCOMPARE(changed.size(), 0);
        unlock();
        QCOMPARE(raw(), saved);
        // The password of a removal that failed is still there.
        QCOMPARE(raw("server_secret_a"), QString("pa"));
        QCOMPARE(raw("server_secret_z"), QString("<none>"));
    }
};

QTEST_GUILESS_MAIN(TestMediaStoreLocked)
#include "tst_media_store_locked.moc"
