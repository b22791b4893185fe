// What a handoff carries: the payload's JSON form, the receiver's checks member by member, and
// the sender's export from real stores over a private keyring.
#include "core/clock.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/handoff/handoff_crypto.h"
#include "features/handoff/handoff_payload.h"
#include "features/media/media_source_store.h"
#include "plugins/secure_storage_plugin.h"
#include "support/adult_lock_fakes.h"
#include "support/private_keyring.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

using namespace vexo;

namespace {

// 16 characters, with both "_" and "-", the two that set the url alphabet apart from letters and
// digits.
const QString kSid = QStringLiteral("AbCdEfGhIjKlMn_-");
constexpr qint64 kNowMs = 1767225600000;  // 2026-01-01T00:00:00Z
// decode takes the current time in milliseconds while "exp" in the payload is in seconds; mixing
// the two up would be off by a factor of 1000.
constexpr qint64 kNowS = kNowMs / 1000;

Json parse(const std::string &text) { return Json::parse(text); }

// The test's JSON texts write "/" as "\/" (the same in JSON); what the code writes has "/".
std::string slashes(std::string text) {
    // Erasing the backslash leaves the slash at the same index, so the search can go on from there
    // without skipping anything.
    for (size_t at = text.find("\\/"); at != std::string::npos; at = text.find("\\/", at))
        text.erase(at, 1);
    return text;
}

// A payload object with the required members around what a row gives.
QByteArray payloadWith(const Json &extra, qint64 exp = kNowS + 600) {
    Json p = Json::object();
    p["v"] = 1;
    p["sid"] = kSid.toStdString();
    p["exp"] = exp;
    // Copied last, so a row can also replace a required member: an extra of {"v":2} gives a
    // payload of version 2 with the other two intact.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p[it.key()] = it.value();
    return QByteArray::fromStdString(p.dump());
}

// No value means that decode accepted the bytes. Exceptions of another type pass through and fail
// the test, which is how a leaked JSON parser error would show.
std::optional<HandoffPayloadError> errorOf(const QByteArray &bytes, const QString &sid = kSid) {
    try {
        HandoffPayload::decode(bytes, kNowMs, sid);
        return std::nullopt;
    } catch (const HandoffPayloadException &e) {
        return e.error();
    }
}

// For tests of single members: the header is valid and has ten minutes left, so what a test sees
// comes from the extra members. A refusal throws out of the test.
HandoffPayload decoded(const Json &extra) { return HandoffPayload::decode(payloadWith(extra), kNowMs, kSid); }

}  // namespace

// Makes the optional usable as a column type for the table of decodeHeader.
Q_DECLARE_METATYPE(std::optional<HandoffPayloadError>)

class TestHandoffPayload : public QObject {
    Q_OBJECT
    test::PrivateKeyring m_keyring;
    abi::Messenger m_messenger;
    // Declared after the messenger it serves and the keyring. Members are destroyed in reverse
    // order, so the plugin goes first.
    std::unique_ptr<host::SecureStoragePlugin> m_plugin;

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them if it fails, so they can count
    // on the keyring and the plugin being there.
    void initTestCase() {
        QString error;
        QVERIFY2(m_keyring.start(&error), qPrintable(error));
        // Comes before the plugin is made, so that the plugin works on the private keyring from
        // the start and not on the user's own.
        m_keyring.useInThisProcess();
        m_plugin = std::make_unique<host::SecureStoragePlugin>(QStringLiteral("vexo-test-handoff-payload"));
        // The SecureStore objects in the later tests are given this messenger, so their reads and
        // writes end up at the plugin.
        m_plugin->serve(&m_messenger);
    }

    // Pins the exact text of a payload, including the order of members, because the other side may
    // be another build of the program. Changing this text means changing the format.
    void goldenPayload() {
        HandoffPayload p;
        p.sid = kSid;
        p.exp = 1767226200;
        p.platform = QStringLiteral("desktop");
        p.app = QStringLiteral("1.0.1+28");
        p.device = QStringLiteral("phone");
        // The password has "&" and a non-ASCII letter: both must be written as they are, without
        // escaping.
        p.accounts = {HandoffAccount{ProfileKind::xtream, "Home", "http://tv.example:8080", "ali", "p&w é", std::nullopt, std::nullopt},
                      HandoffAccount{ProfileKind::m3u, "List", "http://m.example/l.m3u", "", "", "http://m.example/epg.xml", "VLC/3"},
                      HandoffAccount{ProfileKind::m3u, "", "m.example/2.m3u", "", "", std::nullopt, std::nullopt}};
        // An index into accounts, so it depends on their order.
        p.active = 1;
        p.settings = parse(R"({"theme":"dark","sort_live":2})");
        p.adult = HandoffAdult{parse(R"({"salt":"ab","hash":"cd","rounds":10000})"), false};
        // One entry with just the inner password and one with just the outer password, to show
        // that the two are written independently.
        p.media = QList<HandoffMedia>{
            HandoffMedia{parse(R"({"id":"srv1","name":"NAS","type":"smb","host":"10.0.0.2","port":445})"), QStringLiteral("pw"), std::nullopt},
            HandoffMedia{parse(R"({"id":"srv2","name":"Dav","type":"webdav","host":"nas","port":80,"outside":{"url":"https:\/\/o.example\/"}})"),
                         std::nullopt, QStringLiteral("out")}};
        // What is not set is left out: the xtream account has no "epg" or "ua", the last m3u
        // account has neither as well, and m3u accounts have no "username" or "password" member at
        // all.
        const QByteArray expected =
            R"({"v":1,"sid":"AbCdEfGhIjKlMn_-","exp":1767226200,"from":{"platform":"desktop","app":"1.0.1+28","device":"phone"},)"
            R"("accounts":[{"kind":"xtream","name":"Home","url":"http:\/\/tv.example:8080","username":"ali","password":"p&w é"},)"
            R"({"kind":"m3u","name":"List","url":"http:\/\/m.example\/l.m3u","epg":"http:\/\/m.example\/epg.xml","ua":"VLC\/3"},)"
            R"({"kind":"m3u","name":"","url":"m.example/2.m3u"}],"active":1,"settings":{"theme":"dark","sort_live":2},)"
            R"("adult":{"pin":{"salt":"ab","hash":"cd","rounds":10000},"hideWatched":false},)"
            R"("media":[{"conn":{"id":"srv1","name":"NAS","type":"smb","host":"10.0.0.2","port":445},"password":"pw"},)"
            R"({"conn":{"id":"srv2","name":"Dav","type":"webdav","host":"nas","port":80,"outside":{"url":"https:\/\/o.example\/"}},"outsidePassword":"out"}]})";
        QCOMPARE(p.encode(), QByteArray::fromStdString(slashes(expected.toStdString())));
        // Nulls are written, not left out; "device" only when set.
        HandoffPayload bare;
        bare.sid = kSid;
        // Long in the past, yet encode writes it: the expiry is looked at in decode.
        bare.exp = 5;
        QCOMPARE(bare.encode(), QByteArray(R"({"v":1,"sid":"AbCdEfGhIjKlMn_-","exp":5,"from":{"platform":"","app":""},)"
                                           R"("accounts":[],"active":null,"settings":{},"adult":null,"media":null})"));
        // And it reads back as sent.
        const HandoffPayload back = HandoffPayload::decode(expected, 1767226200000, kSid);
        // Comparing the encoded text covers all members at once. The time given to decode is
        // 1767226200000 ms, exactly "exp", so the payload was on the edge of its lifetime and
        // still inside the tolerance.
        QCOMPARE(back.encode(), QByteArray::fromStdString(slashes(expected.toStdString())));
    }

    // Covers what is checked before the contents: valid JSON, version, session id and expiry.
    // Wrong types count as invalid; wrongSession and expired are kept for well-formed values that
    // do not fit.
    void decodeHeader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sid");
        QTest::addColumn<std::optional<HandoffPayloadError>>("error");
        const auto invalid = std::optional(HandoffPayloadError::invalid);
        QTest::newRow("fresh") << payloadWith(Json::object()) << kSid << std::optional<HandoffPayloadError>();
        // A payload is still taken 60 seconds after "exp", the limit included: now - 60 passes and
        // now - 61 in the next row does not.
        QTest::newRow("exp at the 60 s limit") << payloadWith(Json::object(), kNowS - 60) << kSid << std::optional<HandoffPayloadError>();
        QTest::newRow("exp a second past it") << payloadWith(Json::object(), kNowS - 61) << kSid << std::optional(HandoffPayloadError::expired);
        QTest::newRow("exp long past") << payloadWith(Json::object(), 1000) << kSid << std::optional(HandoffPayloadError::expired);
        // Well formed and 16 characters long, so it fails as another session and not as an invalid
        // id.
        QTest::newRow("another sid") << payloadWith(Json::object()) << QStringLiteral("ZZZZZZZZZZZZZZZZ") << std::optional(HandoffPayloadError::wrongSession);
        QTest::newRow("not json") << QByteArray("{\"v\":1,") << kSid << invalid;
        QTest::newRow("not an object") << QByteArray("[1]") << kSid << invalid;
        // The byte 0xFF does not occur in UTF-8. The "exp" of 1 would be expired as well, so
        // "invalid" shows that parsing comes first.
        QTest::newRow("invalid utf-8") << QByteArray("{\"v\":1,\"sid\":\"\xff\",\"exp\":1}") << kSid << invalid;
        QTest::newRow("v 2") << payloadWith(parse(R"({"v":2})")) << kSid << invalid;
        QTest::newRow("sid a number") << payloadWith(parse(R"({"sid":7})")) << kSid << invalid;
        // Not rounded or cut to a whole second, but refused.
        QTest::newRow("exp with a fraction") << payloadWith(parse(R"({"exp":1767226200.5})")) << kSid << invalid;
        QTest::newRow("exp as text") << payloadWith(parse(R"({"exp":"1767226200"})")) << kSid << invalid;
        // Written as text because no 64-bit integer holds this number. It has to be refused and
        // must not wrap around to some other time.
        QTest::newRow("exp too big for an integer") << QByteArray(R"({"v":1,"sid":"AbCdEfGhIjKlMn_-","exp":99999999999999999999999})") << kSid << invalid;
        QTest::newRow("empty") << QByteArray() << kSid << invalid;
    }
    void decodeHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sid);
        QFETCH(std::optional<HandoffPayloadError>, error);
        // An empty optional on both sides means that the payload was accepted.
        QCOMPARE(errorOf(bytes, sid), error);
    }

    void exceptionText() {
        QCOMPARE(HandoffPayloadException(HandoffPayloadError::wrongSession).text(), QStringLiteral("HandoffPayloadException(wrongSession)"));
        // A failure carries no content of what it refused.
        try {
            // The payload holds a password and is refused for its session id. The text of the
            // error may end up in a log, so the password must not be in it.
            HandoffPayload::decode(payloadWith(parse(R"({"accounts":[{"password":"hunter2"}]})")), kNowMs, QStringLiteral("other-sid-xxxxxx"));
            QFAIL("decoded");
        } catch (const HandoffPayloadException &e) {
            QVERIFY(!QByteArray(e.what()).contains("hunter2"));
        }
    }

    // "from" merely describes the sender, so bad values in it turn into empty ones and do not fail
    // the payload.
    void fromMember() {
        const HandoffPayload a = decoded(parse(R"({"from":{"platform":"ios","app":"2.0","device":"tablet"}})"));
        QCOMPARE(a.platform, QStringLiteral("ios"));
        QCOMPARE(a.app, QStringLiteral("2.0"));
        QCOMPARE(a.device, std::optional<QString>(QStringLiteral("tablet")));
        Json long33 = Json::object();
        long33["from"] = Json::object();
        long33["from"]["platform"] = std::string(33, 'p');
        long33["from"]["device"] = "tv";
        const HandoffPayload b = decoded(long33);
        // The 33 characters are too long and are dropped as a whole, not cut. The device "tv"
        // reads as unset too, while "tablet" above is kept.
        QCOMPARE(b.platform, QString());
        QCOMPARE(b.device, std::optional<QString>());
        const HandoffPayload c = decoded(parse(R"({"from":"iphone"})"));
        // A "from" that is no object counts as if nothing had been sent.
        QCOMPARE(c.platform, QString());
        QCOMPARE(c.app, QString());
        QVERIFY(!c.device);
    }

    // Shows that one unusable account is dropped without failing the payload, and that "active"
    // has to be renumbered when an account before it goes.
    void accounts() {
        // Three accounts, "active" 2, the first unusable: two kept, active 1.
        const HandoffPayload p = decoded(parse(R"({"accounts":[
            {"kind":"xtream","url":"http:\/\/a","username":" ","password":"x"},
            {"kind":"m3u","url":" http:\/\/b\/list.m3u ","name":"  B  "},
            {"kind":"xtream","url":"c.example:8080","username":" ali ","password":" pw "}],"active":2})"));
        // The first account goes because its user name is blank after trimming.
        QCOMPARE(p.accounts.size(), 2);
        QCOMPARE(p.active, std::optional<int>(1));
        // The blanks around the address are gone, as they are for names and user names.
        QCOMPARE(p.accounts[0].url, QStringLiteral("http://b/list.m3u"));
        QCOMPARE(p.accounts[0].name, QStringLiteral("B"));
        QCOMPARE(p.accounts[1].username, QStringLiteral("ali"));
        QCOMPARE(p.accounts[1].password, QStringLiteral(" pw "));  // passwords are not trimmed
        // "active" on an unusable account: none.
        QVERIFY(!decoded(parse(R"({"accounts":[{"kind":"xtream","url":"http:\/\/a","username":"u"},{"kind":"m3u","url":"http:\/\/b"}],"active":0})")).active);
        // The text "0" is not taken for the number 0, so no account is active.
        QVERIFY(!decoded(parse(R"({"accounts":[{"kind":"m3u","url":"http:\/\/b"}],"active":"0"})")).active);
        // A single account that is not wrapped in a list is ignored, not guessed at.
        QVERIFY(decoded(parse(R"({"accounts":{"kind":"m3u","url":"http:\/\/b"}})")).accounts.isEmpty());
    }

    // Each row goes straight to HandoffAccount::fromJson, without a payload around it. The rules
    // differ by kind: xtream needs a user and a password, m3u just an address.
    void accountRules_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<bool>("kept");
        // The password must be there and must be text, but it may be empty. The next two rows fail
        // on exactly these points.
        QTest::newRow("xtream, empty password kept") << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"u","password":""})") << true;
        QTest::newRow("xtream, no password") << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"u"})") << false;
        QTest::newRow("xtream, password a number") << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"u","password":5})") << false;
        QTest::newRow("xtream, blank user") << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"   ","password":"p"})") << false;
        // An address without a scheme is accepted; where one is given, the rows below take http
        // and https and refuse file and ftp.
        QTest::newRow("xtream, no scheme") << QByteArray(R"({"kind":"xtream","url":"tv.example:8080","username":"u","password":"p"})") << true;
        QTest::newRow("https upper case") << QByteArray(R"({"kind":"m3u","url":"HTTPS:\/\/a\/l.m3u"})") << true;
        QTest::newRow("m3u, no url") << QByteArray(R"({"kind":"m3u"})") << false;
        QTest::newRow("m3u, blank url") << QByteArray(R"({"kind":"m3u","url":"  "})") << false;
        // An address from another device must not make the receiver open its own local files.
        QTest::newRow("file url") << QByteArray(R"({"kind":"m3u","url":"file:\/\/\/home\/u\/.ssh\/id_rsa"})") << false;
        // The leading blank and the upper case show that the scheme is looked at after trimming
        // and without regard to case.
        QTest::newRow("FILE url") << QByteArray(R"({"kind":"m3u","url":" FILE:\/\/\/etc\/passwd"})") << false;
        QTest::newRow("ftp url") << QByteArray(R"({"kind":"xtream","url":"ftp:\/\/nas\/list","username":"u","password":"p"})") << false;
        QTest::newRow("other kind") << QByteArray(R"({"kind":"stalker","url":"http:\/\/a"})") << false;
        QTest::newRow("no kind") << QByteArray(R"({"url":"http:\/\/a"})") << false;
        QTest::newRow("not an object") << QByteArray(R"("http:\/\/a")") << false;
        auto made = [](const char *kind, const std::string &url, const std::string &user) {
            Json a = Json::object();
            a["kind"] = kind;
            a["url"] = url;
            // The m3u rows pass an empty user, and then neither of the two members is written.
            if (!user.empty()) {
                a["username"] = user;
                a["password"] = "p";
            }
            return QByteArray::fromStdString(a.dump());
        };
        // 512 characters are the limit for a user name, so this is one too many and the next row
        // just fits. The address is written as pieces that the compiler joins to one literal.
        QTest::newRow("user of 513 characters") << made("xtream", "http:" "/" "/a", std::string(513, 'u')) << false;
        QTest::newRow("user of 512 characters") << made("xtream", "http:" "/" "/a", std::string(512, 'u')) << true;
        // "http:", two slashes and "a/" are 9 characters, and 9 + 4088 = 4097. The next row has 9
        // + 4087 = 4096, which is the limit.
        QTest::newRow("url of 4097 characters") << made("m3u", "http:" "/" "/a/" + std::string(4088, 'u'), {}) << false;
        QTest::newRow("url of 4096 characters") << made("m3u", "http:" "/" "/a/" + std::string(4087, 'u'), {}) << true;
        // A line break or another control character in any member that is read refuses the account.
        QTest::newRow("m3u, user agent with CR LF")
            << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u","ua":"x\r\nHost: evil.example"})") << false;
        // A tab breaks no line, but it is a control character too and is refused like the others.
        QTest::newRow("m3u, user agent with a tab") << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u","ua":"x\ty"})") << false;
        QTest::newRow("m3u, guide link with LF") << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u","epg":"http:\/\/g\/e.xml\nX: y"})") << false;
        // Here the line break is hidden as %0D%0A in the part after "|", which sets a request
        // header. Looking for raw control characters alone would miss it.
        QTest::newRow("m3u, link header with encoded CR LF")
            << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u|User-Agent=x%0D%0AHost: evil.example"})") << false;
        // JSON turns the escape into a real NUL character, which some code would take for the end
        // of the text.
        QTest::newRow("m3u, link with a NUL") << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u\u0000"})") << false;
        QTest::newRow("xtream, password with CR") << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"u","password":"p\r"})") << false;
        // U+0085 lies above ASCII, in the C1 range, so a check for codes below 0x20 would not find
        // it.
        QTest::newRow("xtream, user with a C1 control") << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"u\u0085","password":"p"})") << false;
        QTest::newRow("name with LF") << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u","name":"A\nB"})") << false;
        QTest::newRow("m3u, plain user agent kept") << QByteArray(R"({"kind":"m3u","url":"http:\/\/a\/l.m3u","ua":"VLC\/3.0 Linux"})") << true;
        // An xtream account does not read "ua", so what stands in it cannot do harm and does not
        // cost the account.
        QTest::newRow("xtream, unread user agent with CR LF")
            << QByteArray(R"({"kind":"xtream","url":"http:\/\/a","username":"u","password":"p","ua":"x\r\ny"})") << true;
    }
    void accountRules() {
        QFETCH(QByteArray, account);
        QFETCH(bool, kept);
        // fromJson reports a refusal as an empty optional and does not throw, which lets the
        // payload drop one account and go on.
        QCOMPARE(HandoffAccount::fromJson(Json::parse(account.toStdString())).has_value(), kept);
    }

    void m3uExtras() {
        // The raw string is interrupted to put in a name of 201 letters.
        const auto a = HandoffAccount::fromJson(parse(R"({"kind":"m3u","url":"http:\/\/a","name":")" + std::string(201, 'n') +
                                                      R"(","epg":" http:\/\/g\/e.xml ","ua":"  ","username":"x","password":"y"})"));
        QVERIFY(a);
        QCOMPARE(a->name, QString());  // too long reads as ""
        QCOMPARE(a->epg, std::optional<QString>(QStringLiteral("http://g/e.xml")));
        // Blank after trimming means not set, so no empty user agent is passed on.
        QCOMPARE(a->ua, std::optional<QString>());
        // The user name and password in the JSON are ignored, since an m3u account has none.
        QCOMPARE(a->username, QString());
        QCOMPARE(a->password, QString());
        // A guide link on a file or another protocol is no guide link; the account stays.
        const auto f = HandoffAccount::fromJson(parse(R"({"kind":"m3u","url":"http:\/\/a","epg":"file:\/\/\/var\/lib\/secrets"})"));
        QVERIFY(f);
        QCOMPARE(f->epg, std::optional<QString>());
        const auto x = HandoffAccount::fromJson(parse(R"({"kind":"xtream","url":"http:\/\/a","username":"u","password":"p","epg":"http:\/\/e","ua":"U"})"));
        // The reverse case: an xtream account does not take over a guide link or user agent.
        QVERIFY(x && !x->epg && !x->ua);
    }

    // Three states must stay apart: no media sent (missing or null), an empty list sent, and a
    // list with entries.
    void media() {
        QVERIFY(!decoded(Json::object()).media);
        QVERIFY(!decoded(parse(R"({"media":null})")).media);
        const HandoffPayload empty = decoded(parse(R"({"media":[]})"));
        QVERIFY(empty.media && empty.media->isEmpty());
        // Four entries come in and one stays: the second has no host, the third has a number as
        // its type and the last is no object.
        const HandoffPayload p = decoded(parse(R"({"media":[
            {"conn":{"id":"a","type":"smb","host":"h","secretRef":"adult_pin_v1","outside":{"url":"https:\/\/o\/","secretRef":"profiles_v1"}},
             "password":"pw","outsidePassword":7},
            {"conn":{"type":"smb"}},
            {"conn":{"host":"h","type":3}},
            "x"]})"));
        QCOMPARE(p.media->size(), 1);
        const HandoffMedia &m = p.media->first();
        // secretRef names an entry of the secure store. Taken over from a payload, it would tie
        // the connection to some other secret of the receiver, such as the PIN record named here,
        // so it is removed on both levels.
        QVERIFY(!m.conn.contains("secretRef"));
        QVERIFY(!m.conn["outside"].contains("secretRef"));
        QCOMPARE(m.conn["outside"]["url"], Json("https://o/"));
        QCOMPARE(m.password, std::optional<QString>(QStringLiteral("pw")));
        // The number is not turned into text. It reads as no password, and the server is kept.
        QCOMPARE(m.outsidePassword, std::optional<QString>());
    }

    // Bad or missing values fall back to the stricter side: hideWatched is true unless the payload
    // says false.
    void adult() {
        QVERIFY(!decoded(Json::object()).adult);
        // An empty object still counts as sent, unlike the missing member above.
        const auto missing = decoded(parse(R"({"adult":{}})")).adult;
        QVERIFY(missing && missing->hideWatched && !missing->pin);
        const auto off = decoded(parse(R"({"adult":{"hideWatched":false,"pin":{"salt":"s","hash":"h","rounds":10000,"extra":1}}})")).adult;
        QVERIFY(off && !off->hideWatched);
        // Just the three known members are taken over, so "extra" is gone.
        QCOMPARE(off->pin->dump(), std::string(R"({"salt":"s","hash":"h","rounds":10000})"));
        // 0 is no boolean, so hideWatched stays true. The rounds are text, which makes the whole
        // PIN record unusable, but not the rest of "adult".
        const auto text = decoded(parse(R"({"adult":{"hideWatched":0,"pin":{"salt":"s","hash":"h","rounds":"10000"}}})")).adult;
        QVERIFY(text && text->hideWatched && !text->pin);
    }

    // portableSettings copies what it knows and finds valid and drops the rest without an error.
    // The first example shows the prefix rules: after "sort_" there must be a name, in lower case,
    // and 5 is out of range.
    void settingsWhitelist() {
        // The example: only "theme" is kept.
        QCOMPARE(portableSettings(parse(R"({"backdrop":"image","sort_live":5,"sort_":1,"sort_Live":2,"theme":"dark","unknown":true})")).dump(),
                 std::string(R"({"theme":"dark"})"));
        // Valid values are mixed with bad ones. Dropped are the 1 and "yes" where a boolean is
        // due, 2.0 because it is no integer, the filter value 3, the 1 for onlyMatch_x, and the
        // two last members, which are not portable at all.
        const Json all = portableSettings(parse(R"({
            "theme":"light","backdrop":"glow","recordHistory":false,"showTitles":true,"autoRefresh":1,"autoPlayNext":false,
            "showHidden":true,"autoOnlineSubs":"yes","onlineSubSource":"subsource","mergeChannels":false,"syncHistory":true,
            "subEncoding":"cp1254","subtitleStyle":{"scale":1.5},"langPrefs":{"aw":["tr"]},"omdbKey":"abc123",
            "sort_movie":4,"sort_series":2.0,"matchFilter_live":2,"matchFilter_movie":3,"onlyMatch_live":true,"onlyMatch_x":1,
            "lastProfile":"p1","adultPinSet":true})"));
        // subtitleStyle and langPrefs are not copied as sent but read and written again, which
        // fills in their missing members. The style is computed here with SubtitleStyle itself, so
        // its defaults are not repeated in this test.
        QCOMPARE(QString::fromStdString(all.dump()),
                 QStringLiteral(R"({"theme":"light","backdrop":"glow","recordHistory":false,"showTitles":true,"autoPlayNext":false,)"
                                R"("showHidden":true,"onlineSubSource":"subsource","mergeChannels":false,"syncHistory":true,)"
                                R"("subEncoding":"cp1254","subtitleStyle":)") +
                     QString::fromStdString(SubtitleStyle::fromJson(parse(R"({"scale":1.5})")).toJson().dump()) +
                     QStringLiteral(R"(,"langPrefs":{"aw":["tr"],"ab":[],"sr":[],"nat":true},"omdbKey":"abc123","sort_movie":4,)"
                                    R"("matchFilter_live":2,"onlyMatch_live":true})"));
        // The hyphen is not allowed in the key. The empty text in the next line is, so a sender
        // can also pass on that no key is set.
        QCOMPARE(portableSettings(parse(R"({"omdbKey":"abc-123"})")).dump(), std::string("{}"));
        QCOMPARE(portableSettings(parse(R"({"omdbKey":""})")).dump(), std::string(R"({"omdbKey":""})"));
        // The first name has 21 letters after "sort_" and is dropped; the second has 20 and is
        // kept.
        QCOMPARE(portableSettings(parse(R"({"sort_abcdefghijklmnopqrstu":1,"sort_abcdefghijklmnopqrst":1})")).dump(),
                 std::string(R"({"sort_abcdefghijklmnopqrst":1})"));
        // One member of the wrong type drops the whole langPrefs object, not just that member.
        QCOMPARE(portableSettings(parse(R"({"langPrefs":{"aw":"tr"},"subtitleStyle":[1]})")).dump(), std::string("{}"));
        QCOMPARE(portableSettings(parse("[1,2]")).dump(), std::string("{}"));
        // Every encoding of the table, and nothing else.
        for (const char *id : {"auto", "utf-8", "cp1254", "iso-8859-9", "cp1252", "iso-8859-1", "iso-8859-15", "cp1250", "iso-8859-2",
                               "cp1251", "koi8-r", "cp1253", "iso-8859-7", "cp1255", "cp1256"}) {
            Json s = Json::object();
            s["subEncoding"] = id;
            QCOMPARE(portableSettings(s).size(), size_t(1));
        }
        // A real encoding, but not one of the table.
        QCOMPARE(portableSettings(parse(R"({"subEncoding":"shift_jis"})")).size(), size_t(0));
    }

    // Hostile payloads up to a blob's size decode or fail as invalid, without a crash.
    void hostileInput_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("decodes");  // 1 yes, 0 no, -1 either
        // Follows from the limit of 262144 characters in open: they decode to 196608 bytes of
        // envelope, and the box in it is base64url again, which leaves at most 147456 bytes before
        // the other members and the tag are taken off.
        const qsizetype limit = 147000;  // about what one blob can carry
        // Balanced brackets, 73500 deep, so depth is the point here. A parser that recurses
        // without a limit would run out of stack.
        QTest::newRow("nested arrays") << QByteArray(limit / 2, '[') + QByteArray(limit / 2, ']') << 0;
        QByteArray nested = payloadWith(Json::object());
        // The closing brace is cut off and a member is appended as text, because the nesting
        // should meet no JSON code before decode sees it. The header stays valid, so the refusal
        // comes from the nesting.
        nested.chop(1);
        nested += ",\"settings\":" + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
        QTest::newRow("nesting inside settings") << nested << 0;
        QByteArray deepAccounts = payloadWith(Json::object());
        deepAccounts.chop(1);
        QByteArray deep;
        // 5000 nested objects in place of one account. This is refused as a whole and not skipped
        // like an ordinary unusable account.
        for (int i = 0; i < 5000; ++i)
            deep += "{\"a\":";
        deep += "1" + QByteArray(5000, '}');
        deepAccounts += ",\"accounts\":[" + deep + "]}";
        QTest::newRow("nested objects in accounts") << deepAccounts << 0;
        Json many = Json::object();
        many["accounts"] = Json::array();
        for (int i = 0; i < 10000; ++i)
            many["accounts"].push_back(parse(R"({"kind":"m3u","url":"http:\/\/x"})"));
        // Many accounts alone are no reason to refuse. The row checks that decoding succeeds, not
        // how many accounts are kept.
        QTest::newRow("10000 accounts") << payloadWith(many) << 1;
        QTest::newRow("invalid utf-8 in a key") << QByteArray("{\"v\":1,\"sid\":\"AbCdEfGhIjKlMn_-\",\"exp\":1767226200,\"\xc3\x28\":1}") << 0;
        // replace changes each match, and the bare payload has exactly one "}", so the member
        // lands at its end. A lone surrogate has no UTF-8 form and is refused.
        QTest::newRow("a lone surrogate escape") << payloadWith(Json::object()).replace("}", ",\"x\":\"\\ud800\"}") << 0;
        // The number is beyond the range of a double. Whether the parser takes or refuses it is
        // left open; a refusal must be reported as invalid.
        QTest::newRow("numbers too big") << payloadWith(Json::object()).replace("}", ",\"active\":1e999999,\"accounts\":[{\"kind\":\"xtream\",\"url\":\"http://a\",\"username\":\"u\",\"password\":\"p\"}]}") << -1;
        // Ten times 2^64. Unlike a bad "exp" this does not fail the payload, because "active" is
        // optional.
        QTest::newRow("active too big") << payloadWith(Json::object()).replace("}", ",\"active\":184467440737095516160,\"accounts\":[]}") << 1;
        // The length is given because the constructor would otherwise stop at the NUL and pass on
        // a shorter text.
        QTest::newRow("a NUL inside") << QByteArray("{\"v\":1\0}", 8) << 0;
    }
    void hostileInput() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, decodes);
        const auto error = errorOf(bytes);
        // Rows with -1 skip this comparison but still go through the check of the error below.
        if (decodes >= 0)
            QCOMPARE(!error, decodes == 1);
        if (error)
            QCOMPARE(*error, HandoffPayloadError::invalid);
    }

    // The checks are stricter than b64uDecode: the length is fixed, and padding is refused.
    void sidsAndKeys() {
        QVERIFY(validHandoffSid(QStringLiteral("AbCdEfGhIjKlMn_-")));
        // 15 characters, and the next line has 17, so just 16 will do.
        QVERIFY(!validHandoffSid(QStringLiteral("AbCdEfGhIjKlMn_")));
        QVERIFY(!validHandoffSid(QStringLiteral("AbCdEfGhIjKlMn_-x")));
        for (const char *bad : {"AbCdEfGhIjKlMn_=", "AbCdEfGhIjKlMn_+", "AbCdEfGhIjKlMn_/"})
            QVERIFY(!validHandoffSid(QString::fromLatin1(bad)));
        QVERIFY(!validHandoffSid(std::nullopt));
        const QString pub = HandoffKeyPair::generate().publicB64u();
        QVERIFY(validHandoffPub(pub));
        // 43 characters whose last one carries bits past the 32 bytes are still 32 bytes.
        QVERIFY(!validHandoffPub(pub.left(42)));
        // 44 characters, one more than 32 bytes need.
        QVERIFY(!validHandoffPub(pub + QLatin1Char('A')));
        // The length of 43 is right, but the last character is padding, which b64uDecode would
        // have dropped. The 42 in front of it carry 252 bits, less than a key.
        QVERIFY(!validHandoffPub(QString(42, QLatin1Char('A')) + QLatin1Char('=')));
        QVERIFY(!validHandoffPub(std::nullopt));
        // The slash at the end of the base address is not doubled. The session id and key stand
        // behind "#", the part of an address that a browser does not send to the server.
        QCOMPARE(handoffLink(QStringLiteral("SID"), QStringLiteral("PUB"), QStringLiteral("https://vexo.example/")),
                 QStringLiteral("https://vexo.example/tv#1.SID.PUB"));
        // Without a base address there is no link, and the empty string says so.
        QCOMPARE(handoffLink(QStringLiteral("SID"), QStringLiteral("PUB"), QString()), QString());
    }

    // Goes through a real file and the real secure store, to show that the export takes the
    // settings as the store holds them and not as the file spells them.
    void exportFromRealSettings() {
        test::DataDir dir;
        QFile file(dir.file(QStringLiteral("settings.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"theme":"light","backdrop":"image","showTitles":"yes","autoRefresh":false,"onlineSubSource":"bogus",
                       "subEncoding":"cp1254","sort_live":2,"matchFilter_movie":1,"onlyMatch_series":true,"sort_LIVE":1,
                       "lastProfile":"p9","adultPinSet":true,"playerVolume":40})");
        // Closed before the store reads it, since buffered bytes might not have reached the file
        // yet.
        file.close();
        SecureStore secure(&m_messenger);
        // Written before settings.load, which picks the key up from the secure store.
        QVERIFY(test::await(secure.write(QString::fromLatin1(SettingsStore::kOmdbSecureKey), QStringLiteral("Key123"))));
        SettingsStore settings(file.fileName(), secure);
        QVERIFY(test::await(settings.load()));
        QCOMPARE(settings.omdbKey(), QStringLiteral("Key123"));
        // The result holds more than the file does: recordHistory and other settings are missing
        // there and come out with their defaults.
        const Json out = exportPortableSettings(settings);
        std::vector<std::string> keys;
        for (auto it = out.begin(); it != out.end(); ++it)
            keys.push_back(it.key());
        // The order counts too. Missing are the backdrop "image", the unknown subtitle source,
        // sort_LIVE with its upper case, and the settings that belong to this device, such as
        // lastProfile and playerVolume.
        const std::vector<std::string> expected = {"theme", "recordHistory", "showTitles", "autoRefresh", "autoPlayNext", "showHidden",
                                                   "autoOnlineSubs", "mergeChannels", "syncHistory", "subEncoding", "subtitleStyle",
                                                   "langPrefs", "omdbKey", "sort_live", "matchFilter_movie", "onlyMatch_series"};
        QCOMPARE(keys, expected);
        QCOMPARE(out["theme"], Json("light"));
        QCOMPARE(out["showTitles"], Json(false));  // text stored: the default
        QCOMPARE(out["autoRefresh"], Json(false));
        QCOMPARE(out["omdbKey"], Json("Key123"));  // from the secure store, not the file
        // The keyring is shared by all tests of this class, so the key would otherwise be loaded
        // by the settings store of a later one.
        QVERIFY(test::await(secure.remove(QString::fromLatin1(SettingsStore::kOmdbSecureKey))));
    }

    // Builds payloads from real stores in three calls: with everything asked for, with little more
    // than the accounts and a PIN, and without a settings store.
    void buildFromRealStores() {
        test::DataDir dir;
        SecureStore secure(&m_messenger);
        SettingsStore settings(dir.file(QStringLiteral("settings.json")), secure);
        QVERIFY(test::await(settings.load()));
        // Differs from what decode assumes when the value is missing, so the false in the payload
        // must come from this store.
        settings.setHideAdultWatched(false);
        MediaSourceStore media(secure);
        QVERIFY(test::await(media.load()));
        // The three servers stand for the three cases of secrets: one password, an inner and an
        // outer one, and none.
        const MediaConnection smb({.id = "srvA", .name = "NAS", .type = MediaSourceType::smb, .host = "10.0.0.9", .port = 445, .share = "films",
                                   .username = "ali"});
        const MediaConnection dav({.id = "srvB", .name = "Dav", .type = MediaSourceType::webdav, .host = "nas.lan", .port = 80,
                                   .username = "u", .outside = RemoteEndpoint("https://dav.example/", QStringLiteral("u"), QString()),
                                   .reach = MediaReach::both});
        const MediaConnection dlna({.id = "srvC", .name = "TV", .type = MediaSourceType::dlna, .host = "10.0.0.3", .port = 8200});
        QVERIFY(test::await(media.upsert(smb, QStringLiteral("smb-pass"))));
        QVERIFY(test::await(media.upsert(dav, QStringLiteral("dav-in"), QStringLiteral("dav-out"))));
        QVERIFY(test::await(media.upsert(dlna)));
        // Makes the later search for "secretRef" meaningful: the stored connection does have a
        // reference that could leak into the payload.
        QVERIFY(!media.servers()[0].secretRef().isEmpty());

        test::MemoryLockSettings lockSettings;
        SecurePinRecordStore pins(secure);
        // The lock reads its record in load, so a record left in the keyring has to go before
        // that.
        QVERIFY(test::await(pins.remove(QString::fromLatin1(AdultLock::kRecordKey))));
        AdultLock lock(&pins, &lockSettings);
        QVERIFY(test::await(lock.load()));
        // Holds pointers to the local stores, so these have to outlive the calls that use it.
        HandoffSources sources{&settings, &lock, &media, QStringLiteral("desktop")};

        // The guide link and user agent are set on purpose: the xtream account in the payload must
        // not have them.
        const Profile x(QStringLiteral("p1"), QStringLiteral("Home"), QStringLiteral("http://tv:8080"), QStringLiteral("ali"),
                        QStringLiteral("pw"), ProfileKind::xtream, QStringLiteral("http://ignored"), QStringLiteral("UA"));
        const Profile m(QStringLiteral("p2"), QStringLiteral("List"), QStringLiteral("http://m/l.m3u"), QString(), QString(), ProfileKind::m3u,
                        QStringLiteral("http://m/e.xml"), std::nullopt);
        // Replaces the clock, so the expiry below can be compared exactly and not within a margin.
        ManualClockScope clock;
        auto p = test::await(buildHandoffPayload({x, m}, m, true, QStringLiteral("tablet"), true, true, kSid, sources));
        QVERIFY(p);
        // Milliseconds to seconds, then ten minutes of lifetime.
        QCOMPARE(p->exp, clock.clock.nowMs() / 1000 + 600);
        // The active profile is passed as an object and sent as its position in the list; m is the
        // second, so 1.
        QCOMPARE(p->active, std::optional<int>(1));
        QCOMPARE(p->platform, QStringLiteral("desktop"));
        QCOMPARE(p->app, QStringLiteral("1.0.1+28"));
        QCOMPARE(p->device, std::optional<QString>(QStringLiteral("tablet")));
        QCOMPARE(p->accounts[0].toJson().dump(), slashes(R"({"kind":"xtream","name":"Home","url":"http:\/\/tv:8080","username":"ali","password":"pw"})"));
        QCOMPARE(p->accounts[1].toJson().dump(), slashes(R"({"kind":"m3u","name":"List","url":"http:\/\/m\/l.m3u","epg":"http:\/\/m\/e.xml"})"));
        // No PIN set, the record asked for: "pin": null.
        QVERIFY(p->adult);
        QCOMPARE(p->adult->toJson().dump(), std::string(R"({"pin":null,"hideWatched":false})"));
        QVERIFY(p->media);
        QCOMPARE(p->media->size(), 3);
        // The passwords are not part of the connection objects. They are fetched from the secure
        // store and travel next to "conn".
        QCOMPARE((*p->media)[0].password, std::optional<QString>(QStringLiteral("smb-pass")));
        QCOMPARE((*p->media)[1].password, std::optional<QString>(QStringLiteral("dav-in")));
        QCOMPARE((*p->media)[1].outsidePassword, std::optional<QString>(QStringLiteral("dav-out")));
        // The dlna server was stored without a password, so none is sent, not even an empty one.
        QCOMPARE((*p->media)[2].password, std::optional<QString>());
        const std::string encoded = p->encode().toStdString();
        // Neither the member nor the names of the secure entries may leave the device; they mean
        // nothing on another one.
        QVERIFY(encoded.find("secretRef") == std::string::npos);
        QVERIFY(encoded.find("server_secret_") == std::string::npos);
        // The user name of the outer address is kept, while its password goes separately as
        // outsidePassword.
        QCOMPARE((*p->media)[1].conn["outside"].dump(), slashes(R"({"url":"https:\/\/dav.example\/","username":"u"})"));
        QVERIFY(!p->settings.empty());

        // With a PIN, nothing asked but the accounts.
        QVERIFY(test::await(lock.setPin(QStringLiteral("2468"))));
        auto withPin = test::await(buildHandoffPayload({x}, std::nullopt, true, std::nullopt, false, false, kSid, sources));
        QVERIFY(withPin->adult && withPin->adult->pin);
        // The record goes out as the lock made it, with the number of rounds the receiver needs to
        // check the PIN.
        QCOMPARE((*withPin->adult->pin)["rounds"], Json(10000));
        QVERIFY(!withPin->active);
        // Not asked for means no value, which the receiver can tell from an empty list.
        QVERIFY(!withPin->media);
        QVERIFY(withPin->settings.empty());
        // The settings pointer may be null: the payload is then built without settings and does
        // not fail.
        auto none = test::await(buildHandoffPayload({x}, x, false, std::nullopt, false, true, kSid, HandoffSources{nullptr, &lock, &media, {}}));
        QVERIFY(!none->adult);
        QVERIFY(none->settings.empty());  // no settings store
        QCOMPARE(none->active, std::optional<int>(0));
        // The PIN record and the servers are in the shared keyring, so they are removed for the
        // sake of other tests.
        QVERIFY(test::await(lock.removePin()));
        for (const char *id : {"srvA", "srvB", "srvC"})
            QVERIFY(test::await(media.remove(QString::fromLatin1(id))));
    }
};

QTEST_GUILESS_MAIN(TestHandoffPayload)
#include "tst_handoff_payload.moc"
