/*
 * Runs one guide download as a coroutine: body bytes pass through gunzip, UTF-8 repair and the tag
 * scanner piece by piece, inside the stream callback. Once the body has ended, the stages are
 * flushed in that same order, and only then does a worker write the index. A failure before that
 * point leaves by exception, with the index file still untouched.
 */
#include "data/xmltv/xmltv_fetch.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/worker.h"
#include "data/xmltv/xmltv_index.h"
#include "data/xmltv/xmltv_scanner.h"

#include <memory>

namespace vexo {

namespace {

// Closes the client whatever way the fetch ends, aborting what is still open.
struct ClientCloser {
    HttpClient *client;
    std::function<void(HttpClient *)> onClient;
    ~ClientCloser() {
        if (onClient)
            onClient(nullptr);
        client->close();
    }
};

}  // namespace

QCoro::Task<qint64> fetchXmltv(QSet<QString> channelIds, qint64 guideKey, QSet<QString> nameKeys, QString outputPath,
                               QString guideLink, QString userAgent, XmltvFetchLimits limits,
                               std::function<void(HttpClient *)> onClient) {
    HttpClient::Options options;
    options.connectTimeoutMs = 15000;
    options.userAgent = userAgent.toUtf8();
    auto client = std::make_unique<HttpClient>(options);
    // Declared after the client so that it is destroyed first: it holds a raw pointer and still
    // calls the client in its destructor.
    ClientCloser closer{client.get(), onClient};
    if (onClient)
        onClient(client.get());

    const QUrl url(guideLink);
    HttpRequestSpec reqSpec;
    reqSpec.url = url;
    reqSpec.connectTimeoutMs = 30000;
    reqSpec.headTimeoutMs = 60000;
    reqSpec.gapTimeoutMs = 60000;
    reqSpec.deadlineMs = limits.totalMs;
    reqSpec.maxRedirects = 5;

    const qint64 now = Clock::nowMs() / 1000;
    // Window bounds are in seconds, like the parsed times. Shared ownership lets the worker's
    // lambda hold the scanner too.
    auto scanner = std::make_shared<XmltvScanner>(now - 7200, channelIds, nameKeys, now + 129600);
    // path() leaves out the query, so "guide.xml.gz?u=1" still counts as gzip by name.
    GunzipIfNeeded gunzip(url.path().toLower().endsWith(QStringLiteral(".gz")), limits.maxBytes);
    Utf8PieceDecoder utf8;
    std::string text;
    const GunzipIfNeeded::Sink sink = [&](std::string_view bytes) {
        text.clear();
        utf8.push(bytes, text);
        scanner->add(text);
    };
    int status = 0;
    co_await client->stream(
        reqSpec,
        [&](const HttpResponse &head) {
            status = head.status;
            return status == 200;  // any other answer's body is not wanted
        },
        [&](const QByteArray &piece) {
            gunzip.push(std::string_view(piece.constData(), size_t(piece.size())), sink);
            return true;
        });
    if (status != 200)
        throw HttpException(HttpException::Kind::status, QStringLiteral("XMLTV HTTP %1").arg(status), status);
    gunzip.finish();
    text.clear();
    // Must come before close(): a character cut off by the end of the body is still held here and
    // becomes U+FFFD.
    utf8.finish(text);
    scanner->add(text);
    scanner->close();
    co_return co_await runWorker([scanner, outputPath, guideKey, guideLink]() {
        return writeXmltvIndex(*scanner, outputPath, guideKey, guideLink);
    });
}

}  // namespace vexo
