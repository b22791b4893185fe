// Sealing and opening handoff blobs, and the base64url text they travel in.
#include "core/json_file.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_crypto.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QtTest>

using namespace vexo;

namespace {

// QByteArray::fromHex skips characters that are no hex digits instead of failing, so a typo in one
// of the constants below gives a shorter value, not an error at this point.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// std::copy does not look at the size of its target, so bytes may be no longer than the key array.
// A shorter input leaves the rest of the zero-initialised array at 0.
HandoffKeyPair::Key keyOf(const QByteArray &bytes) {
    HandoffKeyPair::Key key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Copies the key's bytes, so the result does not depend on how long the key lives.
QByteArray raw(const HandoffKeyPair::Key &key) { return QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size())); }

// The published NaCl box test (tests/box.c): Alice seals for Bob.
const QByteArray kAliceSecret = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
const QByteArray kAlicePublic = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray kBobSecret = hex("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6");
const QByteArray kBobPublic = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
// 24 bytes, the nonce length of the box. openFailures_data shows that 23 are refused.
const QByteArray kNonce = hex("69696ee955b62b73cd62bda875fc73d68219e0036b7a0b37");
// Four rows of 32 bytes and 3 more make 131 bytes, which is no multiple of the 64-byte Salsa20
// block, so a partly used last block is covered too.
const QByteArray kMessage = hex(
    "be075fc53c81f2d5cf141316ebeb0c7b5228c52a4c62cbd44b66849b64244ffc"
    "e5ecbaaf33bd751a1ac728d45e6c61296cdc3c01233561f41db66cce314adb31"
    "0e3be8250c46f06dceea3a7fa1348057e2f6556ad6b1318a024a838f21af1fde"
    "048977eb48f59ffd4924ca1c60902e52f0a089bc76897040e082f93776384864"
    "5e0705");
// 147 bytes: the 16-byte authentication tag comes first, then 131 bytes of ciphertext, as many as
// kMessage has.
const QByteArray kBox = hex(
    "f3ffc7703f9400e52a7dfb4b3d3305d98e993b9f48681273c29650ba32fc76ce"
    "48332ea7164d96a4476fb8c531a1186ac0dfc17c98dce87b4da7f011ec48c972"
    "71d2c20f9b928fe2270d6fb863d51738b48eeee314a7cc8ab932164548e526ae"
    "90224368517acfeabd6bb3732bc0e9da99832b61ca01b6de56244a9e88d5f9b3"
    "7973f622a43d14a6599b1f654cb45a74e355a5");

// Has the same precondition as keyOf: at most 24 bytes may come in.
std::array<unsigned char, 24> nonceOf(const QByteArray &bytes) {
    std::array<unsigned char, 24> n{};
    std::copy(bytes.begin(), bytes.end(), n.begin());
    return n;
}

// Takes off the outer layer of a blob, from base64url text to a JSON value of its own. Bad text or
// bad JSON throws from here, so this is for blobs that the sealing functions made.
Json envelopeOf(const QString &blob) { return Json::parse(b64uDecode(blob).toStdString()); }

// The inverse of envelopeOf: it lets a test change one member of a sealed envelope and wrap it
// again as a blob that is well formed on the outside.
QString blobOf(const Json &envelope) { return b64uEncode(QByteArray::fromStdString(envelope.dump())); }

QString b64(const QByteArray &bytes) { return b64uEncode(bytes); }

// Turns the outcome of open into text so that one table column can hold both success and each
// refusal. Other exception types pass through: a parser error that escaped from open would fail
// the test and not count as a refusal.
QString openError(const HandoffKeyPair &keys, const QString &blob) {
    try {
        keys.open(blob);
        return QStringLiteral("opened");
    } catch (const HandoffCryptoException &e) {
        return e.message();
    }
}

}  // namespace

// The slots share no members, so each stands alone. Qt Test runs a slot once per row when a slot
// of the same name with "_data" exists, and calls that one first to fill the table.
class TestHandoffCrypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void publishedBoxVector() {
        const HandoffKeyPair bob = HandoffKeyPair::fromSecretKey(keyOf(kBobSecret));
        QCOMPARE(raw(bob.publicKey()), kBobPublic);
        // sealHandoffWith takes the ephemeral secret and the nonce from the caller, which makes
        // the blob repeatable. sealHandoff, used in the later tests, gives other values on each
        // call.
        const QString blob = sealHandoffWith(kMessage, kBobPublic, keyOf(kAliceSecret), nonceOf(kNonce));
        const Json envelope = envelopeOf(blob);
        // Members in this order, and nothing else.
        QCOMPARE(QString::fromStdString(envelope.dump()).left(26), QStringLiteral("{\"v\":1,\"alg\":\"nacl-box\",\"e"));
        // The five are v, alg, epk, n and c. The 26 characters compared above end inside the name
        // "epk", so this count and the three reads below are what cover the rest.
        QCOMPARE(envelope.size(), size_t(5));
        // The sender's public key is not passed in: sealing has to derive it from the ephemeral
        // secret, here Alice's.
        QCOMPARE(b64uDecode(QString::fromStdString(envelope["epk"])), kAlicePublic);
        QCOMPARE(b64uDecode(QString::fromStdString(envelope["n"])), kNonce);
        QCOMPARE(b64uDecode(QString::fromStdString(envelope["c"])), kBox);
        QCOMPARE(bob.open(blob), kMessage);
        // A blob of the published box made by hand opens too.
        Json made = Json::object();
        // Built without sealHandoffWith, so a mistake that sealing and opening had in common would
        // still show.
        made["v"] = 1;
        made["alg"] = "nacl-box";
        made["epk"] = b64(kAlicePublic).toStdString();
        made["n"] = b64(kNonce).toStdString();
        made["c"] = b64(kBox).toStdString();
        QCOMPARE(bob.open(blobOf(made)), kMessage);
    }

    void sealThenOpen() {
        const HandoffKeyPair keys = HandoffKeyPair::generate();
        // 32 bytes are 256 bits, and at 6 bits per character that takes 43 characters without
        // padding.
        QCOMPARE(keys.publicB64u().size(), 43);
        // The non-ASCII characters would come back changed if the payload passed through a Latin-1
        // conversion on its way.
        const QByteArray payload = QByteArray("{\"accounts\":[\"ünïcode ✓\"]}");
        const QString blob = sealHandoff(payload, raw(keys.publicKey()));
        QCOMPARE(keys.open(blob), payload);
        // A fresh ephemeral key and nonce every time.
        const QString again = sealHandoff(payload, raw(keys.publicKey()));
        QVERIFY(again != blob);
        // The blobs would already differ if just one of the two values were fresh, so the key and
        // the nonce are compared separately.
        QVERIFY(envelopeOf(again)["epk"] != envelopeOf(blob)["epk"]);
        QVERIFY(envelopeOf(again)["n"] != envelopeOf(blob)["n"]);
    }

    void emptyPayload() {
        const HandoffKeyPair keys = HandoffKeyPair::generate();
        const QString blob = sealHandoff(QByteArray(), raw(keys.publicKey()));
        // With nothing to encrypt, c is the bare 16-byte tag. That is the shortest box open takes;
        // the table below refuses 15 bytes.
        QCOMPARE(b64uDecode(QString::fromStdString(envelopeOf(blob)["c"])).size(), 16);
        const QByteArray opened = keys.open(blob);
        // open reports failure by throwing, so an empty result here means an empty payload and not
        // an error.
        QVERIFY(opened.isEmpty());
    }

    void wrongKeyLength() {
        // No key at all, one byte too few and one byte too many.
        for (int n : {0, 31, 33}) {
            try {
                sealHandoff("x", QByteArray(n, 'k'));
                QFAIL("sealed for a key of the wrong length");
            } catch (const HandoffArgumentError &e) {
                QCOMPARE(QLatin1String(e.name()), QLatin1String("devicePub"));
                // The error carries the length that was given, not the 32 that was expected.
                QCOMPARE(e.value(), qint64(n));
                QVERIFY(QByteArray(e.what()).contains("not 32 bytes"));
            }
        }
    }

    // The rows follow the order of the checks in open: length of the text, base64url and JSON,
    // format and version, presence and type of the fields, their sizes, and last the
    // authentication. A row breaks one thing and is otherwise good enough to reach the check it is
    // about.
    void openFailures_data() {
        QTest::addColumn<QString>("blob");
        QTest::addColumn<QString>("message");
        // Sealed to Bob with fixed values, because openFailures opens each row with Bob's key.
        const QString good = sealHandoffWith("hello", kBobPublic, keyOf(kAliceSecret), nonceOf(kNonce));
        const Json base = envelopeOf(good);
        // Works on a copy of base, so a change made for one row does not leak into the next.
        auto with = [&](const char *member, const Json &value) {
            Json e = base;
            e[member] = value;
            return blobOf(e);
        };
        auto without = [&](const char *member) {
            Json e = base;
            e.erase(member);
            return blobOf(e);
        };
        // The limit is on characters and comes before any decoding: 262 144 characters are
        // examined (here: not JSON), one more is refused as such.
        QTest::newRow("262144 chars examined") << QString(262144, QLatin1Char('A')) << QStringLiteral("not a blob");
        QTest::newRow("262145 chars too big") << QString(262145, QLatin1Char('A')) << QStringLiteral("too big");
        // These characters are outside the alphabet. If decoding came first the answer would be
        // "not a blob", so "too big" proves the order.
        QTest::newRow("262145 chars of junk") << QString(262145, QLatin1Char('*')) << QStringLiteral("too big");
        // Ten characters are a possible length, so it is the "+" and "/" of the ordinary base64
        // alphabet that get this refused.
        QTest::newRow("not base64url") << QStringLiteral("eyJ2Ijox+/") << QStringLiteral("not a blob");
        // Five characters leave one over after a group of four. It holds 6 bits, too few for a
        // byte.
        QTest::newRow("rest of one") << QStringLiteral("eyJ2I") << QStringLiteral("not a blob");
        QTest::newRow("not json") << b64("v=1") << QStringLiteral("not a blob");
        // 0xC3 opens a two-byte sequence and "(" cannot continue it. Since v and alg are right, a
        // parser that let this pass would lead to "bad fields" for the missing epk instead.
        QTest::newRow("malformed utf-8") << b64(QByteArray("{\"v\":1,\"alg\":\"nacl-box\",\"x\":\"\xc3(\"}")) << QStringLiteral("not a blob");
        QTest::newRow("overlong utf-8") << b64(QByteArray("{\"v\":1,\"alg\":\"nacl-box\",\"x\":\"\xc0\xaf\"}")) << QStringLiteral("not a blob");
        // Valid JSON, so it gets past "not a blob" and fails as something that is no envelope.
        QTest::newRow("array") << b64("[1]") << QStringLiteral("unknown format");
        QTest::newRow("v 2") << with("v", 2) << QStringLiteral("unknown format");
        QTest::newRow("v as text") << with("v", "1") << QStringLiteral("unknown format");
        QTest::newRow("v missing") << without("v") << QStringLiteral("unknown format");
        QTest::newRow("other alg") << with("alg", "nacl-secretbox") << QStringLiteral("unknown format");
        QTest::newRow("n missing") << without("n") << QStringLiteral("bad fields");
        QTest::newRow("epk a number") << with("epk", 5) << QStringLiteral("bad fields");
        // Bad base64url inside a member counts as a bad field; "not a blob" is kept for the outer
        // text.
        QTest::newRow("c not base64url") << with("c", "a+b") << QStringLiteral("bad fields");
        QTest::newRow("23-byte nonce") << with("n", b64(kNonce.left(23)).toStdString()) << QStringLiteral("bad sizes");
        QTest::newRow("31-byte epk") << with("epk", b64(kAlicePublic.left(31)).toStdString()) << QStringLiteral("bad sizes");
        QTest::newRow("15-byte box") << with("c", b64(QByteArray(15, 'c')).toStdString()) << QStringLiteral("bad sizes");
        QByteArray box = b64uDecode(QString::fromStdString(base["c"]));
        // The box of "hello" has 16 + 5 = 21 bytes, so index 20 is the last byte of ciphertext,
        // behind the tag.
        box[20] = char(box[20] ^ 0x01);
        QTest::newRow("one byte of c changed") << with("c", b64(box).toStdString()) << QStringLiteral("forged or not for this key");
        QByteArray tag = b64uDecode(QString::fromStdString(base["c"]));
        tag[0] = char(tag[0] ^ 0x80);
        QTest::newRow("tag changed") << with("c", b64(tag).toStdString()) << QStringLiteral("forged or not for this key");
        QByteArray nonce = kNonce;
        nonce[23] = char(nonce[23] ^ 0x01);
        QTest::newRow("nonce changed") << with("n", b64(nonce).toStdString()) << QStringLiteral("forged or not for this key");
        // A valid key of the right size, so just the shared secret is wrong. The refusal has the
        // same text as for a changed tag or nonce, as the check cannot tell these cases apart.
        QTest::newRow("epk replaced") << with("epk", HandoffKeyPair::generate().publicB64u().toStdString()) << QStringLiteral("forged or not for this key");
        const HandoffKeyPair other = HandoffKeyPair::generate();
        QTest::newRow("sealed for another key") << sealHandoff("hello", raw(other.publicKey())) << QStringLiteral("forged or not for this key");
        // The control row: the unchanged blob opens, so the failures above come from the edits.
        QTest::newRow("the good one") << good << QStringLiteral("opened");
    }
    void openFailures() {
        QFETCH(QString, blob);
        QFETCH(QString, message);
        const HandoffKeyPair keys = HandoffKeyPair::fromSecretKey(keyOf(kBobSecret));
        QCOMPARE(openError(keys, blob), message);
    }

    void exceptionText() {
        // text() puts the type name around the message; openError compares the bare message().
        QCOMPARE(HandoffCryptoException(QStringLiteral("bad sizes")).text(), QStringLiteral("HandoffCryptoException(bad sizes)"));
    }

    // At most two "=" are dropped from the end, whether or not the length calls for them. After
    // that the characters must be of the url alphabet and must not leave a rest of one.
    void b64uDecodeTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << true << QByteArray();
        // A is 0 and Q is 16, in bits 000000 010000. The first eight give 01 and the last four are
        // left over.
        QTest::newRow("two chars") << QStringLiteral("AQ") << true << hex("01");
        QTest::newRow("two chars and one =") << QStringLiteral("AQ=") << true << hex("01");
        QTest::newRow("two chars and two =") << QStringLiteral("AQ==") << true << hex("01");
        QTest::newRow("three =") << QStringLiteral("AQ===") << false << QByteArray();
        QTest::newRow("three chars") << QStringLiteral("AQI") << true << hex("0102");
        QTest::newRow("three chars and =") << QStringLiteral("AQI=") << true << hex("0102");
        QTest::newRow("four chars") << QStringLiteral("AQID") << true << hex("010203");
        // The values 62, 63 and 60 are the bits 111110 111111 111100, which read as fb ff with two
        // bits left over.
        QTest::newRow("url alphabet") << QStringLiteral("-_8") << true << hex("fbff");
        QTest::newRow("five chars") << QStringLiteral("AQIDB") << false << QByteArray();
        QTest::newRow("one char") << QStringLiteral("A") << false << QByteArray();
        // Nothing remains once the padding is dropped, and empty text is accepted.
        QTest::newRow("only =") << QStringLiteral("==") << true << QByteArray();
        QTest::newRow("= inside") << QStringLiteral("A=Q") << false << QByteArray();
        QTest::newRow("plus") << QStringLiteral("A+Q") << false << QByteArray();
        QTest::newRow("slash") << QStringLiteral("A/Q") << false << QByteArray();
        // Blanks are not trimmed, so a caller that takes typed or pasted text has to do it first.
        QTest::newRow("blank") << QStringLiteral("AQ ") << false << QByteArray();
        QTest::newRow("non-latin") << QStringLiteral("AQ\u00e9") << false << QByteArray();
        // Unused low bits of the last character are ignored, not refused: "AB" and "AA"
        // are both one zero byte, "AQJ" and "AQI" both 01 02.
        QTest::newRow("trailing bits, two chars") << QStringLiteral("AB") << true << hex("00");
        QTest::newRow("trailing bits, three chars") << QStringLiteral("AQJ") << true << hex("0102");
    }
    void b64uDecodeTable() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, bytes);
        try {
            const QByteArray got = b64uDecode(text);
            QVERIFY2(accepted, "a text that must be refused was decoded");
            QCOMPARE(got, bytes);
        } catch (const Base64UrlFormatError &e) {
            QVERIFY2(!accepted, "a good text was refused");
            // The message is fixed and does not quote the refused text.
            QCOMPARE(QByteArray(e.what()), QByteArray("not base64url"));
        }
    }

    void b64uEncodeForms() {
        const QByteArray key = handoffRandomBytes(32);
        const QString text = b64uEncode(key);
        QCOMPARE(text.size(), 43);
        QVERIFY(!text.contains(QLatin1Char('=')));
        QCOMPARE(b64uDecode(text), key);
        QCOMPARE(b64uEncode(hex("fbff")), QStringLiteral("-_8"));
        // The one-pass coder against Qt's own, on every tail length and all byte values.
        const auto flags = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        // Starts at 0 so that empty input is covered, and passes through all three remainders of a
        // length divided by 3 many times.
        for (int n = 0; n < 70; ++n) {
            const QByteArray bytes = handoffRandomBytes(n);
            QCOMPARE(b64uEncode(bytes), QString::fromLatin1(bytes.toBase64(flags)));
            QCOMPARE(b64uDecode(b64uEncode(bytes)), bytes);
            // Qt writes the padding here, so this checks that padded text decodes to the same
            // bytes.
            QCOMPARE(b64uDecode(QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding))), bytes);
        }
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        QCOMPARE(b64uEncode(all), QString::fromLatin1(all.toBase64(flags)));
        // 200001 bytes become 266668 characters, more than the 262144 that open takes. That limit
        // belongs to open; the coder itself has none at this size.
        const QByteArray big = handoffRandomBytes(200001);
        QCOMPARE(b64uDecode(b64uEncode(big)), big);
    }

    // The delivery code of the published box, worked out apart from this code (BLAKE2b-256 of
    // the domain text, Bob's key, Alice's key and their published shared secret; its first 8
    // bytes little-endian, modulo 10^9): both sides get it, the sender at sealing, the
    // receiver at opening.
    void deliveryCodeOfThePublishedBox() {
        QString sealed;
        // The last argument is optional and receives the delivery code; the calls above leave it
        // out.
        const QString blob = sealHandoffWith(kMessage, kBobPublic, keyOf(kAliceSecret), nonceOf(kNonce), &sealed);
        QCOMPARE(sealed, QStringLiteral("198 196 462"));
        QString opened;
        const HandoffKeyPair bob = HandoffKeyPair::fromSecretKey(keyOf(kBobSecret));
        QCOMPARE(bob.open(blob, &opened), kMessage);
        QCOMPARE(opened, sealed);
    }

    // What a mailbox can do with a receiver's public key alone: seal a payload of its own. That
    // opens, but with a code of its own ephemeral key, unlike the real sender's.
    void aForgedBlobShowsAnotherDeliveryCode() {
        const HandoffKeyPair receiver = HandoffKeyPair::generate();
        QString honest;
        // The blob is dropped because just the sender's code is needed, to compare with what the
        // receiver is shown.
        sealHandoff("from the sender", raw(receiver.publicKey()), &honest);
        QString forged;
        const QString blob = sealHandoff("from the mailbox", raw(receiver.publicKey()), &forged);
        QString shown;
        QCOMPARE(receiver.open(blob, &shown), QByteArray("from the mailbox"));
        QCOMPARE(shown, forged);
        // Both were sealed for the same receiver, so the difference comes from the ephemeral keys.
        // With nine digits, two codes agree by chance about once in 10^9.
        QVERIFY(shown != honest);
        // A sender that sealed for a key of the mailbox's own shows the code of that key.
        const HandoffKeyPair mailbox = HandoffKeyPair::generate();
        QString toMailbox;
        const QString read = sealHandoff("secret", raw(mailbox.publicKey()), &toMailbox);
        QString relayed;
        // The mailbox reads the payload with its own key and seals it again for the receiver. The
        // payload arrives intact, so the differing codes are the one sign of the detour.
        const QString resealed = sealHandoff(mailbox.open(read), raw(receiver.publicKey()), &relayed);
        QString atReceiver;
        receiver.open(resealed, &atReceiver);
        QCOMPARE(atReceiver, relayed);
        QVERIFY(atReceiver != toMailbox);
        static const QRegularExpression form(QStringLiteral("^\\d{3} \\d{3} \\d{3}$"));
        for (const QString &c : {honest, forged, toMailbox, relayed})
            QVERIFY2(form.match(c).hasMatch(), qPrintable(c));
    }

    void keyCodes() {
        // Four groups of three digits, where a delivery code has three groups.
        static const QRegularExpression form(QStringLiteral("^\\d{3} \\d{3} \\d{3} \\d{3}$"));
        const QString bob = handoffKeyCode(kBobPublic);
        QVERIFY2(form.match(bob).hasMatch(), qPrintable(bob));
        // The same key gives the same code on every device and every run.
        QCOMPARE(bob, QStringLiteral("117 409 480 179"));
        // The variant that works off the calling thread must give the same text as the direct
        // call.
        QCOMPARE(*test::await(handoffKeyCodeOffThread(kBobPublic)), bob);
        // One bit of the key moves the code.
        QByteArray flipped = kBobPublic;
        flipped[31] = char(flipped[31] ^ 0x01);
        QVERIFY(handoffKeyCode(flipped) != bob);
        QVERIFY(handoffKeyCode(kAlicePublic) != bob);
        // Not the delivery hash of the same bytes: the domains keep the two codes apart.
        QVERIFY(!bob.startsWith(handoffDeliveryCode(kBobPublic, QByteArray(), QByteArray())));
        // A key of the wrong length gives an empty string here, whereas sealHandoff throws for it.
        QCOMPARE(handoffKeyCode(kBobPublic.left(31)), QString());
        QCOMPARE(handoffKeyCode(QByteArray()), QString());
    }

    void groupedDigits_data() {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero, 9") << quint64(0) << 9 << QStringLiteral("000 000 000");
        QTest::newRow("leading zeros kept") << quint64(4200) << 9 << QStringLiteral("000 004 200");
        // The value is reduced modulo 10^9, which keeps the last nine digits: 1234567890123
        // becomes 567890123.
        QTest::newRow("reduced to 9 digits") << quint64(1234567890123ull) << 9 << QStringLiteral("567 890 123");
        QTest::newRow("12 digits") << quint64(1234567890123ull) << 12 << QStringLiteral("234 567 890 123");
        // 2^64 - 1, beyond the signed range: a signed step on the way would change the digits.
        QTest::newRow("largest value") << quint64(18446744073709551615ull) << 12 << QStringLiteral("073 709 551 615");
        // Groups are counted from the left, so the short group comes last.
        QTest::newRow("4 digits") << quint64(1234) << 4 << QStringLiteral("123 4");
    }
    void groupedDigits() {
        QFETCH(quint64, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(handoffGroupedDigits(value, digits), text);
    }

    void secretKeyWiped() {
        QList<QByteArray> seen;
        // The probe is shared by all key pairs and gets the bytes after they were wiped. It copies
        // them at once, because the memory may be gone when the checks run.
        HandoffKeyPair::wipeProbe() = [&](const unsigned char *bytes, int n) { seen.append(QByteArray(reinterpret_cast<const char *>(bytes), n)); };
        {
            HandoffKeyPair a = HandoffKeyPair::generate();
            // Drops what generate itself may have reported, so that the first entry below comes
            // from the assignment.
            seen.clear();
            a = HandoffKeyPair::generate();  // the replaced key is wiped
            QVERIFY(!seen.isEmpty());
            QCOMPARE(seen.first(), QByteArray(32, '\0'));
            // Emptied again, so that what is seen after the scope comes from the end of a's life.
            seen.clear();
        }
        // Unset before the last checks because the lambda refers to the local list, while the
        // probe outlives this function.
        HandoffKeyPair::wipeProbe() = nullptr;
        QVERIFY(!seen.isEmpty());
        for (const QByteArray &s : seen)
            QCOMPARE(s, QByteArray(32, '\0'));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include has to follow the class
// because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestHandoffCrypto)
#include "tst_handoff_crypto.moc"
