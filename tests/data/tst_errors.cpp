// User texts of failures, unwrapping of asynchronous failures, and redacted error forms.
#include "core/gunzip.h"
#include "core/http_client.h"
#include "data/errors.h"
#include "data/iptv_source.h"

#include <QTest>
#include <QUnhandledException>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <system_error>

using namespace vexo;

namespace {

const AppLocalizations &enL() { return AppLocalizationsEn::instance(); }
const AppLocalizations &trL() { return AppLocalizationsTr::instance(); }

// `error` inside `depth` wrappers of asynchronous failures, alternating the two kinds.
std::exception_ptr wrapped(std::exception_ptr error, int depth) {
    // Even steps wrap in a QUnhandledException and odd ones in a nested runtime_error. A depth of
    // 3 therefore gives, from the outside in, QUnhandledException, nested runtime_error,
    // QUnhandledException and then `error`; a depth of 0 gives `error` back unwrapped.
    for (int i = 0; i < depth; ++i) {
        if (i % 2 == 0) {
            error = std::make_exception_ptr(QUnhandledException(error));
        } else {
            try {
                // std::throw_with_nested captures the exception being handled at that moment, so
                // `error` must first be rethrown and caught. The outer try then catches the
                // combined exception and keeps it as the pointer for the next round.
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    std::throw_with_nested(std::runtime_error("loading failed"));
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
    }
    return error;
}

// English texts that several rows of kinds_data() share, so that different causes are held to one
// wording.
const QString noConnection = QStringLiteral("Couldn't connect to the server. Check your internet connection and the URL.");
const QString timeout = QStringLiteral("The server didn't respond in time.");
const QString secure = QStringLiteral("Couldn't make a secure connection. Check the address, or try http:// instead of https://.");
const QString invalidAddress = QStringLiteral("The server address looks wrong. Check it and try again.");
const QString interrupted = QStringLiteral("The connection was interrupted. Please try again.");
const QString unexpected = QStringLiteral("Something went wrong. Please try again.");
const QString tooLarge = QStringLiteral("The server's answer was too large to load.");

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in `_data` adds. The
// tests build exceptions by hand and check friendlyError() for the text, isExpectedNetworkError()
// for the classification, and RedactedError for the form without credentials.
class TstErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusTexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("401") << 401 << "Wrong username or password (401)." << QString::fromUtf8("Kullanıcı adı veya şifre hatalı (401).");
        QTest::newRow("403") << 403 << "Wrong username or password (403)." << QString::fromUtf8("Kullanıcı adı veya şifre hatalı (403).");
        QTest::newRow("404") << 404 << "Nothing was found at this address (404). Check the URL."
                             << QString::fromUtf8("Bu adreste bir şey bulunamadı (404). Adresi kontrol edin.");
        QTest::newRow("429") << 429 << "The server is busy right now (429). Try again in a moment."
                             << QString::fromUtf8("Sunucu şu anda yoğun (429). Birazdan yeniden deneyin.");
        QTest::newRow("503") << 503 << "The server is having problems (503). Try again later."
                             << QString::fromUtf8("Sunucuda bir sorun var (503). Daha sonra yeniden deneyin.");
        // 418 has no text of its own, so it falls back to the general one that only names the
        // number.
        QTest::newRow("418") << 418 << "Server error: HTTP 418" << QString::fromUtf8("Sunucu hatası: HTTP 418");
        // 600 lies just past the 5xx range: it must get the general text and not the "having
        // problems" one that 503 gets.
        QTest::newRow("600") << 600 << "Server error: HTTP 600" << QString::fromUtf8("Sunucu hatası: HTTP 600");
    }
    void statusTexts() {
        QFETCH(int, status);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        const auto error = std::make_exception_ptr(HttpStatusException(status));
        QCOMPARE(friendlyError(error, enL()), english);
        QCOMPARE(friendlyError(error, trL()), turkish);
        // The bare number must read the same as the exception that carries it.
        QCOMPARE(friendlyHttpStatus(status, enL()), english);
    }

    void unwrapsAtMostFiveWrappers() {
        const auto status = std::make_exception_ptr(HttpStatusException(403));
        QCOMPARE(friendlyError(wrapped(status, 3), enL()), QStringLiteral("Wrong username or password (403)."));
        QCOMPARE(friendlyError(wrapped(status, 5), enL()), QStringLiteral("Wrong username or password (403)."));
        // With six wrappers, five steps of unwrapping still leave the innermost
        // QUnhandledException closed. The 403 inside is never reached, so the general text comes
        // out.
        QCOMPARE(friendlyError(wrapped(status, 6), enL()), unexpected);
        // The classification has to stop at the same depth as the text, or a failure could be
        // shown as unknown and yet count as a network error.
        QVERIFY(isExpectedNetworkError(wrapped(status, 3)));
        QVERIFY(!isExpectedNetworkError(wrapped(status, 6)));
        // The reference form unwraps the same way.
        QCOMPARE(friendlyError(QUnhandledException(status), enL()), QStringLiteral("Wrong username or password (403)."));
    }

    void xtreamMessageIsRedacted() {
        const auto error = std::make_exception_ptr(XtreamException(QStringLiteral("Login failed at http://u:p@h/get.php?password=p")));
        // An XtreamException's own message is shown, but cleaned first: the `u:p@` before the host
        // and the whole query with the password go, while the scheme, host and path stay. The two
        // wrappers show that this also holds after unwrapping.
        QCOMPARE(friendlyError(wrapped(error, 2), enL()), QStringLiteral("Login failed at http://h/get.php"));
        QVERIFY(isExpectedNetworkError(error));
    }

    void kinds_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        // What isExpectedNetworkError() must answer. In these rows it is false exactly where the
        // text is the general `unexpected` one.
        QTest::addColumn<bool>("expected");
        // The what() of a system_error joins the given words with the message of its code, so a
        // row can set the code and the wording against each other.
        auto sys = [](std::errc code, const char *what) { return std::make_exception_ptr(std::system_error(std::make_error_code(code), what)); };
        QTest::newRow("time-out error") << sys(std::errc::timed_out, "connect") << timeout << true;
        // The code says refused but the words say "timed out": the time-out wins.
        QTest::newRow("socket error mentioning time-out") << sys(std::errc::connection_refused, "read timed out") << timeout << true;
        // A reset socket counts as no connection, although its words would also suit the
        // `interrupted` text.
        QTest::newRow("socket reset is no connection") << sys(std::errc::connection_reset, "connection reset by peer") << noConnection << true;
        // From here to the host lookup the type is a plain runtime_error, so only words in the
        // message can choose the text.
        QTest::newRow("tls text") << std::make_exception_ptr(std::runtime_error("TlsException: handshake failed")) << secure << true;
        QTest::newRow("certificate") << std::make_exception_ptr(std::runtime_error("bad certificate")) << secure << true;
        QTest::newRow("closed early") << std::make_exception_ptr(std::runtime_error("Connection closed before full header was received"))
                                      << interrupted << true;
        QTest::newRow("refused") << std::make_exception_ptr(std::runtime_error("Connection refused")) << noConnection << true;
        QTest::newRow("host lookup") << std::make_exception_ptr(std::runtime_error("Failed host lookup: 'x'")) << noConnection << true;
        // A bare JSON parse failure is blamed on the address. An XtreamException, by contrast,
        // brings its own message.
        QTest::newRow("json format") << std::make_exception_ptr(nlohmann::json::parse_error::create(101, 1, "bad", nullptr))
                                     << invalidAddress << true;
        QTest::newRow("argument naming the uri") << std::make_exception_ptr(std::invalid_argument("Invalid URI: ::")) << invalidAddress << true;
        QTest::newRow("argument naming the scheme") << std::make_exception_ptr(std::invalid_argument("Unsupported scheme 'ftp'"))
                                                    << invalidAddress << true;
        // Neither "URI" nor "scheme" occurs here, so other words of the message must lead to the
        // address text.
        QTest::newRow("argument sniffed") << std::make_exception_ptr(std::invalid_argument("invalid port 99999")) << invalidAddress << true;
        // The counterpart of the rows above: an argument-like error whose message doesn't speak of
        // an address stays a general, unexpected failure.
        QTest::newRow("argument without address words") << std::make_exception_ptr(std::out_of_range("index 7 out of range"))
                                                        << unexpected << false;
        using H = HttpException::Kind;
        // Only the `status` kind below passes a number; the other kinds leave it at 0.
        auto http = [](H kind, const char *message, int status = 0) {
            return std::make_exception_ptr(HttpException(kind, QString::fromUtf8(message), status));
        };
        // The message lacks the words "timed out", so the kind alone must give the text. The TLS
        // row below works the same way.
        QTest::newRow("http time-out") << http(H::timeout, "no answer within 10 s") << timeout << true;
        QTest::newRow("http tls") << http(H::tls, "The host name did not match") << secure << true;
        QTest::newRow("http connection") << http(H::connection, "Connection refused (h)") << noConnection << true;
        // Here the wording refines the kind: a `connection` failure that mentions a time-out is
        // reported as one, unlike the refused one above.
        QTest::newRow("http connection timed out") << http(H::connection, "Socket operation timed out") << timeout << true;
        QTest::newRow("http interrupted") << http(H::interrupted, "remote host closed") << interrupted << true;
        QTest::newRow("http format") << http(H::format, "only http and https") << invalidAddress << true;
        // `closed` doesn't settle the text by itself. A message about closing before the end means
        // an interruption, while the empty message in the next row leaves only the missing
        // connection.
        QTest::newRow("http client closed early") << http(H::closed, "Connection closed before the body ended") << interrupted << true;
        QTest::newRow("http client, empty message") << http(H::closed, "") << noConnection << true;
        QTest::newRow("http status") << http(H::status, "HTTP 401", 401) << "Wrong username or password (401)." << true;
        // An answer over its cap is the server's doing: said as such, not as a lost connection.
        QTest::newRow("http too large") << http(H::tooLarge, "The response is larger than 1048576 bytes (h)") << tooLarge
                                        << true;
        // A guide that unpacks past its limit fails in the unzipper and not in the HTTP client,
        // but the user must read the same text.
        QTest::newRow("guide too large") << std::make_exception_ptr(GunzipError("too_large", "the stream exceeds 2 bytes"))
                                         << tooLarge << true;
        QTest::newRow("plain failure") << std::make_exception_ptr(std::runtime_error("boom")) << unexpected << false;
        // A thrown int has no what() and isn't a std::exception, so both functions must cope with
        // a pointer they can't read a message from.
        QTest::newRow("not an std exception") << std::make_exception_ptr(42) << unexpected << false;
    }
    void kinds() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(friendlyError(error, enL()), text);
        QCOMPARE(isExpectedNetworkError(error), expected);
    }

    void turkishKindTexts() {
        // These calls use the overload that takes the exception itself, so no exception_ptr is
        // needed.
        QCOMPARE(friendlyError(std::runtime_error("Connection refused"), trL()),
                 QString::fromUtf8("Sunucuya bağlanılamadı. İnternet bağlantınızı ve URL'yi kontrol edin."));
        QCOMPARE(friendlyError(std::runtime_error("x"), trL()), QString::fromUtf8("Bir şeyler ters gitti. Lütfen yeniden deneyin."));
        // The message "big" holds no telling words, so the Turkish text can only come from the
        // kind.
        QCOMPARE(friendlyError(HttpException(HttpException::Kind::tooLarge, QStringLiteral("big")), trL()),
                 QString::fromUtf8("Sunucunun yanıtı yüklenemeyecek kadar büyük."));
    }

    // what() points into the temporary exception, which lives until the end of the full
    // expression; fromUtf8 copies the text before that.
    void statusExceptionText() { QCOMPARE(QString::fromUtf8(HttpStatusException(404).what()), QStringLiteral("HTTP 404")); }

    void redactedErrorForm() {
        const RedactedError r(std::make_exception_ptr(std::runtime_error("GET http://u:secret@h/live/u/secret/1.ts failed")));
        QCOMPARE(r.typeName(), QStringLiteral("std::runtime_error"));
        // Besides the `u:secret@` part, the two path segments after `/live/` are masked, since
        // they repeat the user name and password. The file name and the words around the link stay
        // readable.
        QCOMPARE(r.message(), QStringLiteral("GET http://h/live/***/***/1.ts failed"));
        QCOMPARE(QString::fromUtf8(r.what()), QStringLiteral("std::runtime_error: GET http://h/live/***/***/1.ts failed"));
        // Built from the exception itself instead of a pointer, the form must still name the
        // concrete type with its namespace.
        const RedactedError s{HttpStatusException(500)};
        QCOMPARE(s.text(), QStringLiteral("vexo::HttpStatusException: HTTP 500"));
    }
};

// The tests need an event-capable core application but no GUI. The moc include below is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstErrors)
#include "tst_errors.moc"
