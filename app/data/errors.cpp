/*
 * Sorts a caught failure into a small set of causes and gives the matching English or Turkish user
 * text, or says whether it was an ordinary network failure; it also builds the redacted form of an
 * error. The error first loses its asynchronous wrappers in unwrap. Source messages and HTTP
 * statuses are then answered directly, and the rest goes to kindOf, which looks at the exception
 * type and falls back on the words of its text. The user text and the verdict on expectedness rest
 * on this same classification.
 */
#include "data/errors.h"

#include "core/gunzip.h"
#include "core/http_client.h"
#include "core/redact.h"
#include "data/iptv_source.h"

#include <QUnhandledException>

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace vexo {

namespace {

// `unexpected` is the value that lets isExpectedNetworkError return false. A new value needs a
// case in kindText, or it gets the general text.
enum class Kind { noConnection, timeout, secure, invalidAddress, interrupted, tooLarge, unexpected };

QString kindText(Kind kind, const AppLocalizations &l10n) {
    switch (kind) {
    case Kind::noConnection:
        return tr2(l10n, QStringLiteral("Couldn't connect to the server. Check your internet connection and the URL."),
                   QString::fromUtf8("Sunucuya bağlanılamadı. İnternet bağlantınızı ve URL'yi kontrol edin."));
    case Kind::timeout:
        return tr2(l10n, QStringLiteral("The server didn't respond in time."), QString::fromUtf8("Sunucu zamanında yanıt vermedi."));
    case Kind::secure:
        return tr2(l10n, QStringLiteral("Couldn't make a secure connection. Check the address, or try http:// instead of https://."),
                   QString::fromUtf8("Güvenli bağlantı kurulamadı. Adresi kontrol edin ya da https:// yerine http:// deneyin."));
    case Kind::invalidAddress:
        return tr2(l10n, QStringLiteral("The server address looks wrong. Check it and try again."),
                   QString::fromUtf8("Sunucu adresi hatalı görünüyor. Kontrol edip yeniden deneyin."));
    case Kind::interrupted:
        return tr2(l10n, QStringLiteral("The connection was interrupted. Please try again."),
                   QString::fromUtf8("Bağlantı kesildi. Lütfen yeniden deneyin."));
    case Kind::tooLarge:
        return tr2(l10n, QStringLiteral("The server's answer was too large to load."),
                   QString::fromUtf8("Sunucunun yanıtı yüklenemeyecek kadar büyük."));
    case Kind::unexpected:
        break;
    }
    return tr2(l10n, QStringLiteral("Something went wrong. Please try again."),
               QString::fromUtf8("Bir şeyler ters gitti. Lütfen yeniden deneyin."));
}

// The groups are tried in order and the first hit wins: "SocketException: Connection timed out" is
// a timeout, although "socketexception" further down would make it noConnection. Search words have
// to be lower case, since the text is lowered first.
Kind sniff(const QString &text) {
    const QString t = text.toLower();
    auto any = [&t](std::initializer_list<const char *> words) {
        for (const char *w : words) {
            if (t.contains(QLatin1String(w)))
                return true;
        }
        return false;
    };
    if (any({"handshake", "certificate", "tlsexception"}))
        return Kind::secure;
    if (any({"timed out", "timeoutexception"}))
        return Kind::timeout;
    if (any({"connection closed", "connection reset", "broken pipe"}))
        return Kind::interrupted;
    if (any({"socketexception", "failed host lookup", "connection refused", "network is unreachable", "no route to host",
             "clientexception"}))
        return Kind::noConnection;
    if (any({"no host specified", "invalid port", "formatexception"}))
        return Kind::invalidAddress;
    return Kind::unexpected;
}

QString demangledName(const std::type_info &type) {
    int status = 0;
    // __cxa_demangle returns a malloc buffer, hence std::free as deleter. If it fails, the mangled
    // name is used.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

// `error` must not be null, which std::rethrow_exception does not allow; the callers test for that
// first. Returns null for a thrown object that is not a std::exception.
const std::exception *asStd(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return &e;  // lives inside the exception_ptr, which the caller keeps
    } catch (...) {
    }
    return nullptr;
}

// An error with at most five wrappers of asynchronous failures taken off.
struct Unwrapped {
    std::exception_ptr keep;  // owns `error` when it came out of a wrapper
    const std::exception *error = nullptr;
};

Unwrapped unwrap(const std::exception *error, std::exception_ptr keep) {
    for (int taken = 0; taken < 5 && error; ++taken) {
        std::exception_ptr inner;
        if (const auto *u = dynamic_cast<const QUnhandledException *>(error))
            inner = u->exception();
        else if (const auto *n = dynamic_cast<const std::nested_exception *>(error))
            inner = n->nested_ptr();
        // A wrapper that holds nothing, such as a std::nested_exception made while no exception
        // was being handled, is itself taken as the error.
        if (!inner)
            break;
        // `keep` has to hold the inner exception, because the pointer asStd returns lives only as
        // long as that. A wrapped object that is not a std::exception makes `error` null, which
        // ends the loop and counts as unexpected.
        keep = inner;
        error = asStd(inner);
    }
    return {keep, error};
}

bool isNetworkErrorCode(const std::error_code &code) {
    using std::errc;
    static const errc network[] = {errc::connection_refused, errc::connection_reset, errc::connection_aborted,
                                   errc::network_unreachable, errc::network_down, errc::network_reset,
                                   errc::host_unreachable, errc::not_connected, errc::broken_pipe,
                                   errc::address_not_available};
    for (const errc e : network) {
        // Comparing with std::errc goes through error conditions, so a platform code from the
        // system category can match as well as a generic one.
        if (code == e)
            return true;
    }
    return false;
}

bool mentionsAddress(const QString &text) {
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("uri")) || lower.contains(QLatin1String("host")) || lower.contains(QLatin1String("scheme"));
}

// Types are tested before words. Null gives unexpected, but an HttpException never does: one that
// its kind leaves open falls back to noConnection.
Kind kindOf(const std::exception *error) {
    if (!error)
        return Kind::unexpected;
    const QString message = QString::fromUtf8(error->what());
    if (const auto *e = dynamic_cast<const HttpException *>(error)) {
        switch (e->kind()) {
        case HttpException::Kind::timeout:
            return Kind::timeout;
        case HttpException::Kind::tls:
            return Kind::secure;
        case HttpException::Kind::connection:  // the socket failed
            return sniff(message) == Kind::timeout ? Kind::timeout : Kind::noConnection;
        case HttpException::Kind::interrupted:  // the HTTP exchange broke
            return Kind::interrupted;
        case HttpException::Kind::format:
            return Kind::invalidAddress;
        case HttpException::Kind::tooLarge:  // over the caller's cap, not a broken connection
            return Kind::tooLarge;
        case HttpException::Kind::status:
        case HttpException::Kind::closed:
            break;
        }
        // Any other failure of the HTTP client: its message decides, else no connection.
        const Kind sniffed = sniff(e->message());
        return sniffed == Kind::unexpected ? Kind::noConnection : sniffed;
    }
    // Only the size limit is decided here; other gunzip errors go on to the tests below.
    if (const auto *e = dynamic_cast<const GunzipError *>(error); e && e->code() == "too_large")
        return Kind::tooLarge;
    if (const auto *e = dynamic_cast<const std::system_error *>(error)) {
        if (e->code() == std::errc::timed_out)
            return Kind::timeout;
        if (isNetworkErrorCode(e->code()))  // a socket failure
            return sniff(message) == Kind::timeout ? Kind::timeout : Kind::noConnection;
    }
    if (dynamic_cast<const nlohmann::json::parse_error *>(error))
        return Kind::invalidAddress;
    // Argument, index and range errors.
    if (dynamic_cast<const std::invalid_argument *>(error) || dynamic_cast<const std::out_of_range *>(error) ||
        dynamic_cast<const std::length_error *>(error) || dynamic_cast<const std::domain_error *>(error) ||
        dynamic_cast<const std::range_error *>(error)) {
        // Such errors count as a bad address only if their text speaks of one: "invalid host"
        // does, while "vector index" goes on to the word search.
        if (mentionsAddress(message))
            return Kind::invalidAddress;
    }
    // The class name is put in front because sniff also looks for names such as
    // "timeoutexception"; typeid on the dereferenced pointer yields the dynamic type.
    return sniff(demangledName(typeid(*error)) + QStringLiteral(": ") + message);
}

}  // namespace

HttpStatusException::HttpStatusException(int statusCode)
    : m_statusCode(statusCode), m_text("HTTP " + QByteArray::number(statusCode)) {}

// A null `error` is not allowed here. A thrown object that is not a std::exception yields the type
// name "unknown" and an empty message.
RedactedError::RedactedError(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        m_typeName = demangledName(typeid(e));
        m_message = redactUrls(QString::fromUtf8(e.what()));
    } catch (...) {
        m_typeName = QStringLiteral("unknown");
    }
    finish();
}

RedactedError::RedactedError(const std::exception &error)
    : m_typeName(demangledName(typeid(error))), m_message(redactUrls(QString::fromUtf8(error.what()))) {
    finish();
}

// what() hands out a raw pointer, so the bytes have to live in the object. Both constructors call
// this last, when the name and the redacted message are set.
void RedactedError::finish() { m_what = text().toUtf8(); }

QString friendlyHttpStatus(int statusCode, const AppLocalizations &l10n) {
    const QString code = QString::number(statusCode);
    if (statusCode == 401 || statusCode == 403)
        return tr2(l10n, QStringLiteral("Wrong username or password (") + code + QStringLiteral(")."),
                   QString::fromUtf8("Kullanıcı adı veya şifre hatalı (") + code + QStringLiteral(")."));
    if (statusCode == 404)
        return tr2(l10n, QStringLiteral("Nothing was found at this address (404). Check the URL."),
                   QString::fromUtf8("Bu adreste bir şey bulunamadı (404). Adresi kontrol edin."));
    if (statusCode == 429)
        return tr2(l10n, QStringLiteral("The server is busy right now (429). Try again in a moment."),
                   QString::fromUtf8("Sunucu şu anda yoğun (429). Birazdan yeniden deneyin."));
    if (statusCode >= 500 && statusCode <= 599)
        return tr2(l10n, QStringLiteral("The server is having problems (") + code + QStringLiteral("). Try again later."),
                   QString::fromUtf8("Sunucuda bir sorun var (") + code + QStringLiteral("). Daha sonra yeniden deneyin."));
    // Codes without a text of their own, such as 302 or 600, end here.
    return tr2(l10n, QStringLiteral("Server error: HTTP ") + code, QString::fromUtf8("Sunucu hatası: HTTP ") + code);
}

QString friendlyError(const std::exception_ptr &error, const AppLocalizations &l10n) {
    if (!error)
        return kindText(Kind::unexpected, l10n);
    // `error` is passed on as `keep`, which holds the exception alive while `u.error` points into
    // it.
    const Unwrapped u = unwrap(asStd(error), error);
    if (const auto *e = dynamic_cast<const XtreamException *>(u.error))
        return redactUrls(e->message());
    if (const auto *e = dynamic_cast<const HttpStatusException *>(u.error))
        return friendlyHttpStatus(e->statusCode(), l10n);
    // A status of 0 or less has no text of its own and goes to kindOf, which gives noConnection
    // unless the message says more.
    if (const auto *e = dynamic_cast<const HttpException *>(u.error); e && e->kind() == HttpException::Kind::status && e->status() > 0)
        return friendlyHttpStatus(e->status(), l10n);
    return kindText(kindOf(u.error), l10n);
}

QString friendlyError(const std::exception &error, const AppLocalizations &l10n) {
    // No owner is passed: the caller's reference outlives this call, and unwrap sets `keep` itself
    // once it takes off a wrapper.
    const Unwrapped u = unwrap(&error, nullptr);
    if (const auto *e = dynamic_cast<const XtreamException *>(u.error))
        return redactUrls(e->message());
    if (const auto *e = dynamic_cast<const HttpStatusException *>(u.error))
        return friendlyHttpStatus(e->statusCode(), l10n);
    if (const auto *e = dynamic_cast<const HttpException *>(u.error); e && e->kind() == HttpException::Kind::status && e->status() > 0)
        return friendlyHttpStatus(e->status(), l10n);
    return kindText(kindOf(u.error), l10n);
}

namespace {
// Has to accept the types friendlyError answers before kindOf, or such failures could count as
// unexpected. The status value is not tested, since an HttpException is expected in any case.
bool expected(const Unwrapped &u) {
    if (dynamic_cast<const XtreamException *>(u.error) || dynamic_cast<const HttpStatusException *>(u.error))
        return true;
    if (const auto *e = dynamic_cast<const HttpException *>(u.error); e && e->kind() == HttpException::Kind::status)
        return true;
    return kindOf(u.error) != Kind::unexpected;
}
}  // namespace

bool isExpectedNetworkError(const std::exception_ptr &error) {
    // Null means there was no failure to classify, so the answer is false, while friendlyError
    // still gives its general text for null.
    if (!error)
        return false;
    return expected(unwrap(asStd(error), error));
}

bool isExpectedNetworkError(const std::exception &error) { return expected(unwrap(&error, nullptr)); }

}  // namespace vexo
