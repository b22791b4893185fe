/*
 * Checks the ways back in for someone who forgot the PIN: proving an account by its password or
 * link, or resetting when no account is saved. Static AdultLock helpers judge a single profile
 * against a text, and the lock applies that to the profiles it gets through its savedProfiles and
 * activeProfile callbacks. Fixture loads a lock with the PIN "1234" and points these callbacks at
 * plain members, so a test changes the accounts by assigning to saved and active. Recovery shares
 * its wrong-try count and its block with PIN entry.
 */
#include "core/clock.h"
#include "core/pbkdf2.h"
#include "features/adult_lock.h"
#include "support/test_support.h"
#include "support/adult_lock_fakes.h"

#include <QtTest>

using namespace vexo;

namespace {

struct Settings : test::MemoryLockSettings {
    // Everything is on at the start, so a test can see which of these settings a recovery or reset
    // turns off.
    Settings() : MemoryLockSettings(true, true, true) {}
};

Profile xtream(const QString &id, const QString &password) {
    return Profile(id, id, "http://iptv.example:8080", "user", password, ProfileKind::xtream);
}
// Has no password field filled; its secret, if there is one, sits in the link.
Profile m3u(const QString &id, const QString &link) { return Profile(id, id, link, "", "", ProfileKind::m3u); }

struct Fixture {
    test::MemoryPinStore store;
    Settings settings;
    AdultLock lock{&store, &settings};
    QList<Profile> saved;
    std::optional<Profile> active;

    Fixture() {
        const QString salt = "00112233445566778899aabbccddeeff";
        store.values.insert("adult_pin_v1", QString(R"({"salt":"%1","hash":"%2","rounds":1000})")
                                                .arg(salt, pbkdf2Hex("1234", salt, 1000)));
        QVERIFY(test::await(lock.load()));
        // The callbacks read the members at each call, so later changes to saved and active count
        // at once. They hold this, so the fixture must stay where it was built.
        lock.savedProfiles = [this] { return saved; };
        lock.activeProfile = [this] { return active; };
    }
    PinCheck recover(const QString &text) { return *test::await(lock.recover(text)); }
};

}  // namespace

class TestAdultRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWith_data() {
        QTest::addColumn<QString>("link");  // empty: an Xtream profile with password "s3cret"
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("xtream password") << "" << "s3cret" << true;
        // A space can belong to a password, so this text is compared as typed. Links, below, are
        // trimmed.
        QTest::newRow("xtream password is not trimmed") << "" << " s3cret" << false;
        QTest::newRow("xtream empty") << "" << "" << false;
        const QString link = "http://Host.example:80/get.php?username=u&password=p%40ss&type=m3u";
        QTest::newRow("same link") << link << link << true;
        // Differs in outer spaces, letter case of scheme and host, the slash at the end and port
        // 80, which is the default for http. None of these make it another address.
        QTest::newRow("other spelling, trailing slash")
            << "http://host.example/list/" << "  HTTP://HOST.EXAMPLE:80/list  " << true;
        // The link carries p%40ss, which decodes to p@ss; the user types the decoded form.
        QTest::newRow("link password") << link << "p@ss" << true;
        QTest::newRow("other link") << link << "http://other.example/get.php?username=u&password=x" << false;
        // What follows the pipe is not part of the address and is cut off before comparing.
        QTest::newRow("pipe headers ignored") << "http://h.example/a.m3u|User-Agent=x" << "http://h.example/a.m3u"
                                              << true;
        // Found even without a scheme and with the parameter name in capitals.
        QTest::newRow("link without scheme, password") << "h.example/get.php?PASSWORD=zz" << "zz" << true;
        // Nothing is left after trimming, and an empty text must not open anything.
        QTest::newRow("empty text") << link << "   " << false;
    }
    void opensWith() {
        QFETCH(QString, link);
        QFETCH(QString, text);
        QFETCH(bool, opens);
        const Profile p = link.isEmpty() ? xtream("x", "s3cret") : m3u("m", link);
        QCOMPARE(AdultLock::opensWith(p, text), opens);
    }

    void showsSecretOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shows");
        QTest::newRow("guide with the password") << "http://h.example/xmltv.php?username=u&password=p%40ss" << true;
        // The secret counts wherever it stands, here unencoded and under another parameter name.
        QTest::newRow("plain password inside") << "http://h.example/epg?k=p@ss" << true;
        QTest::newRow("clean guide") << "http://h.example/epg.xml" << false;
        // %zz is no valid escape. A text that cannot be decoded counts as showing the secret,
        // since the opposite cannot be established.
        QTest::newRow("undecodable") << "http://h.example/epg%zz" << true;
        QTest::newRow("empty") << " " << false;
    }
    void showsSecretOf() {
        QFETCH(QString, text);
        QFETCH(bool, shows);
        const Profile p = m3u("m", "http://h.example/get.php?username=u&password=p%40ss");
        QCOMPARE(AdultLock::showsSecretOf(p, text), shows);
        // The same password in an Xtream profile gives false for each of these texts; the test
        // applies to link profiles.
        QVERIFY(!AdultLock::showsSecretOf(xtream("x", "p@ss"), text));
    }

    void recoveryAccountsPreferTheActiveProfile() {
        Fixture f;
        f.saved = {xtream("a", ""), m3u("b", "http://h.example/l.m3u"), xtream("c", "pw")};
        // "a" has an empty password and so nothing to prove; the link of "b" counts as a secret
        // even without a password in it.
        QCOMPARE(f.lock.recoveryAccounts(), (QList<Profile>{f.saved[1], f.saved[2]}));
        f.active = f.saved[2];
        QCOMPARE(f.lock.recoveryAccounts(), QList<Profile>{f.saved[2]});
        // The active profile narrows the list only if it has a secret. "a" has none, so "b" and
        // "c" are both offered again.
        f.active = f.saved[0];  // no secret: every saved one that has one
        QCOMPARE(f.lock.recoveryAccounts().size(), 2);
        QVERIFY(!f.lock.accountsWithoutPassword());
        f.saved = {xtream("a", "")};
        QVERIFY(f.lock.accountsWithoutPassword());
    }

    void recoverRemovesThePinAndCountsWrongEntries() {
        Fixture f;
        f.saved = {xtream("a", "pw")};
        QCOMPARE(f.recover("nope"), PinCheck::wrong);
        QCOMPARE(f.lock.wrongTries(), 1);
        QVERIFY(f.lock.hasPin());
        QCOMPARE(f.recover("pw"), PinCheck::ok);
        QVERIFY(!f.lock.hasPin());
        QVERIFY(!f.settings.set);
        QVERIFY(!f.settings.atLaunch);
        // Empty altogether: the count kept for the wrong entry goes together with the record.
        QVERIFY(f.store.values.isEmpty());
    }

    void recoverWithoutAccountsDoesNotCount() {
        Fixture f;
        // The only account has no secret, so no text could be right; such an entry is answered as
        // wrong but not counted.
        f.saved = {xtream("a", "")};
        QCOMPARE(f.recover("anything"), PinCheck::wrong);
        QCOMPARE(f.lock.wrongTries(), 0);
        QVERIFY(f.lock.hasPin());
    }

    void recoverIsBlockedWithThePin() {
        // Made before the fixture, so the lock runs on the manual clock from its construction.
        ManualClockScope clock;
        Fixture f;
        f.saved = {xtream("a", "pw")};
        for (int i = 0; i < 5; ++i)
            test::await(f.lock.check("0000"));
        // Five wrong PINs also block the right password, so recovery gives no extra tries during
        // the wait.
        QCOMPARE(f.recover("pw"), PinCheck::wait);
        QVERIFY(f.lock.hasPin());
        clock.clock.advance(30000);
        QCOMPARE(f.recover("pw"), PinCheck::ok);
    }

    void resetWithoutAccounts() {
        Fixture f;
        int rebuilds = 0;
        f.lock.onShowAdultChanged = [&] { ++rebuilds; };
        f.saved = {xtream("a", "")};
        // One saved account is enough to refuse the reset, even if it has no password.
        QCOMPARE(test::await(f.lock.resetWithoutAccounts()), std::optional<bool>(false));
        QVERIFY(f.lock.hasPin());
        f.saved.clear();
        QCOMPARE(test::await(f.lock.resetWithoutAccounts()), std::optional<bool>(true));
        QVERIFY(!f.lock.hasPin());
        // The reset takes the PIN away but also hides adult content, so it does not open what the
        // PIN was guarding. The rebuild is asked for once.
        QVERIFY(!f.settings.show);
        QCOMPARE(rebuilds, 1);
        QCOMPARE(test::await(f.lock.resetWithoutAccounts()), std::optional<bool>(false));  // no PIN left
    }
};

QTEST_GUILESS_MAIN(TestAdultRecovery)
#include "tst_adult_recovery.moc"
