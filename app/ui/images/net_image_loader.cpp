/*
 * Turns a picture address into a decoded QImage and lets callers share the work. fetch answers
 * from memory when it can; otherwise the caller joins the waiters of its address in m_pending, and
 * the first of them starts a load that tries the disk cache, then the network. The bytes pass
 * through finished to deliver, which decodes once per requested width on the thread pool, stores
 * the result in m_memory and answers the waiters. The pool works on copies, so no member is
 * touched from there. The free functions rewrite poster addresses, decide what may go to disk, and
 * decode and shape pictures.
 */
#include "ui/images/net_image_loader.h"

#include "core/app_paths.h"
#include "core/http_client.h"
#include "core/redact.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexo {

namespace {

// The longest quiet spell allowed while a picture is fetched: connecting, waiting for the
// answer, or between two pieces of its body.
constexpr qint64 kTransferGapMs = 30000;

}  // namespace

std::optional<QString> sizedImageUrl(const std::optional<QString> &address, bool large) {
    if (!address)
        return std::nullopt;
    static const QString host = QString::fromLatin1(kTmdbImageHost);
    // The host is escaped so that its dots match only dots, and [^/]+ accepts whatever size
    // segment the address has.
    static const QRegularExpression posterSize(QRegularExpression::escape(host) + QStringLiteral("/t/p/[^/]+/"));
    const QRegularExpressionMatch m = posterSize.match(*address);
    if (!m.hasMatch())
        return address;
    QString out = *address;
    // Only the matched part is replaced, so the scheme and file name survive: /t/p/original/a.jpg
    // becomes /t/p/w342/a.jpg.
    out.replace(m.capturedStart(), m.capturedLength(),
                host + QStringLiteral("/t/p/") + (large ? QStringLiteral("w780/") : QStringLiteral("w342/")));
    return out;
}

// Any change made by redactUrls counts as a secret, so a pattern added to the redaction also keeps
// matching pictures off the disk.
bool imageAddressCarriesSecret(const QString &address) {
    const QUrl url(address);
    if (!url.userInfo().isEmpty())
        return true;
    // Whatever redaction would hide from a log is too secret for a cache file.
    return redactUrls(address) != address;
}

DecodedImage decodeImageBytes(const QByteArray &bytes, int widthPx, const NetImageLimits &limits) {
    if (bytes.isEmpty())
        return {{}, QStringLiteral("empty")};
    if (bytes.size() > limits.maxBytes)
        return {{}, QStringLiteral("too large")};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size comes from the header without decoding pixels, so the limits below can refuse a
    // picture before its memory is allocated.
    const QSize own = reader.size();
    // Without a declared size there is nothing to bound the allocation by.
    if (!own.isValid() || own.isEmpty())
        return {{}, QStringLiteral("unreadable")};
    // By default the side limit alone would admit 16384 × 16384, about 268 million pixels; the
    // area limit stops at 48 million. The product is 64-bit because setLimits can raise maxSide
    // far enough to overflow an int.
    if (own.width() > limits.maxSide || own.height() > limits.maxSide ||
        qint64(own.width()) * own.height() > limits.maxPixels)
        return {{}, QStringLiteral("too large")};
    if (widthPx > 0 && widthPx < own.width()) {
        // A 2000 × 3000 picture at width 342 gets height 513. A 5000 × 2 strip would round to
        // height 0, an empty size, hence the minimum of 1.
        const int h = qMax(1, int(std::lround(double(own.height()) * widthPx / own.width())));
        reader.setScaledSize(QSize(widthPx, h));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {{}, QStringLiteral("unreadable")};
    // Some formats ignore the scaled size; the result is the same either way.
    if (widthPx > 0 && image.width() > widthPx)
        image = image.scaledToWidth(widthPx, Qt::SmoothTransformation);
    return {std::move(image), {}};
}

// A 2D Gaussian splits into a row pass and a column pass with the same weights, which keeps the
// cost linear in the radius. Sigma 2 gives radius 6 and 13 weights, so 26 samples per pixel
// instead of 169.
QImage gaussianBlur(const QImage &image, double sigma) {
    // At so small a sigma the neighbouring weights are practically zero, so the blur would return
    // the same picture.
    if (sigma <= 0.05 || image.isNull())
        return image;
    // Premultiplied colours can be averaged directly without transparent pixels tinting their
    // neighbours, and the 32-bit format is what the QRgb casts in the pass rely on.
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int radius = qMax(1, int(std::ceil(sigma * 3)));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // With weights that add up to 1, flat areas keep their colour and no channel can rise above
    // 255.
    for (double &k : kernel)
        k /= sum;
    const int w = src.width();
    const int h = src.height();
    // One pass along rows, one along columns; samples past an edge repeat the edge pixel.
    auto pass = [&](const QImage &in, bool horizontal) {
        QImage out(in.size(), in.format());
        for (int y = 0; y < h; ++y) {
            auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                double a = 0, r = 0, g = 0, b = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                    const QRgb p = reinterpret_cast<const QRgb *>(in.constScanLine(sy))[sx];
                    const double k = kernel[size_t(i + radius)];
                    a += k * qAlpha(p);
                    r += k * qRed(p);
                    g += k * qGreen(p);
                    b += k * qBlue(p);
                }
                dst[x] = qRgba(int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a + 0.5));
            }
        }
        return out;
    };
    return pass(pass(src, true), false);
}

QImage roundedCorners(const QImage &image, double radius) {
    if (radius <= 0 || image.isNull())
        return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // A brush of the picture keeps the round edges antialiased; a clip path would not.
    p.setPen(Qt::NoPen);
    // The brush pattern starts at the origin, as does the rectangle, so the picture lands on the
    // same pixels it came from.
    p.setBrush(QBrush(image));
    p.drawRoundedRect(QRectF(out.rect()), radius, radius);
    // The painter must let go of the image before it is returned, since p is still in scope at
    // that point.
    p.end();
    return out;
}

// Created on first use and not deleted here, so callers may keep the pointer.
NetImageLoader *NetImageLoader::instance() {
    static NetImageLoader *loader =
        new NetImageLoader(appDataPath(QStringLiteral("image_cache")), 200ll * 1024 * 1024);
    return loader;
}

NetImageLoader::NetImageLoader(const QString &cacheDir, qint64 maxCacheBytes, QObject *parent)
    : QObject(parent), m_http(new HttpClient(HttpClient::Options{}, this)), m_disk(new QNetworkDiskCache(this)) {
    m_disk->setCacheDirectory(cacheDir);
    m_disk->setMaximumCacheSize(maxCacheBytes);
    setMemoryBudget(96ll * 1024 * 1024);
}

NetImageLoader::~NetImageLoader() { m_http->close(); }

// The budget is counted in KiB, the same unit deliver uses for a picture's cost: 96 MiB becomes
// 98304. Change both together. Lowering it evicts pictures at once.
void NetImageLoader::setMemoryBudget(qint64 bytes) { m_memory.setMaxCost(qMax<qint64>(1, bytes / 1024)); }

// The width is the one asked for, not the one decoded, so a small picture requested at two widths
// takes two entries.
QString NetImageLoader::memoryKey(const QString &address, int widthPx) {
    return QString::number(widthPx) + QLatin1Char(' ') + address;
}

QImage NetImageLoader::cached(const QString &address, int widthPx) const {
    // The returned QImage shares its pixels by reference count, so it stays valid after the cache
    // evicts its own object.
    if (const QImage *image = m_memory.object(memoryKey(address, widthPx)))
        return *image;
    return {};
}

void NetImageLoader::answer(const Waiter &waiter, const QImage &image, const QString &error) {
    // A null QPointer alone cannot tell a context that died from one that was not given;
    // hadContext keeps the two apart, and without a context the callback still runs.
    if (waiter.hadContext && !waiter.context)
        return;
    if (waiter.done)
        waiter.done(image, error);
}

// Callers for the same address share one download whatever their widths: asking for 342 and 780
// together makes one request and two decodes. Negative widths are folded into 0, the picture's own
// size.
void NetImageLoader::fetch(const QString &address, int widthPx, QObject *context, Done done) {
    Waiter waiter{context, context != nullptr, qMax(0, widthPx), std::move(done)};
    if (address.isEmpty()) {
        answer(waiter, {}, QStringLiteral("no address"));
        return;
    }
    if (const QImage *image = m_memory.object(memoryKey(address, waiter.widthPx))) {
        answer(waiter, *image, {});
        return;
    }
    // Must be read before the next line, because operator[] creates the entry.
    const bool fresh = !m_pending.contains(address);
    m_pending[address].waiters.append(std::move(waiter));
    if (fresh)
        start(address);
}

void NetImageLoader::start(const QString &address) {
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        // The entry is taken out before anyone is answered, so a callback may fetch the same
        // address again and get a new start.
        const QList<Waiter> waiters = m_pending.take(address).waiters;
        for (const Waiter &w : waiters)
            answer(w, {}, QStringLiteral("unsupported address"));
        return;
    }
    load(address, url);
}

// The parameters are taken by value because the coroutine outlives the caller's references once it
// suspends.
QCoro::Task<> NetImageLoader::load(QString address, QUrl url) {
    QPointer<NetImageLoader> self(this);
    // Posters change rarely: a cached copy is used without asking the server again.
    const bool cacheable = !imageAddressCarriesSecret(address);
    // An address with a secret is neither looked up nor stored on disk, so it is downloaded again
    // once it has left memory.
    if (cacheable) {
        if (std::optional<QByteArray> bytes = fromDisk(url)) {
            finished(address, Fetched{std::move(*bytes), {}});
            co_return;
        }
    }
    const Fetched fetched = co_await download(url, cacheable);
    // The loader may have been destroyed during the download; self was set before the wait and is
    // null then.
    if (self)
        self->finished(address, fetched);
}

// Failures come back as text in Fetched instead of being thrown, so load still reaches finished
// and the waiters get their answer.
QCoro::Task<NetImageLoader::Fetched> NetImageLoader::download(QUrl url, bool cacheable) {
    QPointer<NetImageLoader> self(this);
    ++m_requestsStarted;
    HttpRequestSpec request;
    request.url = url;
    request.maxRedirects = 5;
    request.connectTimeoutMs = kTransferGapMs;
    request.headTimeoutMs = kTransferGapMs;
    request.gapTimeoutMs = kTransferGapMs;
    // Counted as the bytes are read: the read stops at the cap, length or no length.
    request.maxBodyBytes = m_limits.maxBytes;
    Fetched out;
    HttpResponse r;
    try {
        r = co_await m_http->send(std::move(request));
    } catch (const HttpException &e) {
        out.error = e.kind() == HttpException::Kind::tooLarge ? QStringLiteral("too large") : QStringLiteral("load failed");
        co_return out;
    } catch (const std::exception &) {
        out.error = QStringLiteral("load failed");
        co_return out;
    }
    if (!r.isOk()) {
        out.error = QStringLiteral("load failed");
        co_return out;
    }
    // Other successful statuses, such as 206 for part of a body, are passed on but not stored, as
    // a later load would take the copy for the whole picture.
    if (cacheable && self && r.status == 200)
        self->toDisk(url, r, r.body);  // kept under the address asked for, where the next load looks
    out.bytes = std::move(r.body);
    co_return out;
}

std::optional<QByteArray> NetImageLoader::fromDisk(const QUrl &url) const {
    if (!m_disk->metaData(url).isValid())
        return std::nullopt;
    std::unique_ptr<QIODevice> data(m_disk->data(url));
    if (!data)
        return std::nullopt;
    // A cache file is ours, but its size is still bounded like any other picture.
    QByteArray bytes = data->read(m_limits.maxBytes + 1);
    // Reading up to one byte past the cap tells a file of exactly the allowed size from a larger
    // one. Empty or oversized files count as a miss, and load goes on to the network.
    if (bytes.isEmpty() || bytes.size() > m_limits.maxBytes)
        return std::nullopt;
    return bytes;
}

void NetImageLoader::toDisk(const QUrl &url, const HttpResponse &head, const QByteArray &bytes) {
    if (head.header("Cache-Control").toLower().contains("no-store"))
        return;
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    QNetworkCacheMetaData::RawHeaderList headers;
    for (const auto &h : head.headers)
        headers.append(h);
    meta.setRawHeaders(headers);
    meta.setSaveToDisk(true);
    QIODevice *device = m_disk->prepare(meta);
    if (!device)
        return;
    // remove also discards a device that was prepared but not inserted, so a half-written picture
    // does not become a cache entry.
    if (device->write(bytes) != bytes.size()) {
        m_disk->remove(url);
        return;
    }
    // The cache owns the device from here on; it must not be used or deleted afterwards.
    m_disk->insert(device);
}

void NetImageLoader::finished(const QString &address, const Fetched &fetched) {
    auto it = m_pending.find(address);
    if (it == m_pending.end())
        return;
    QList<Waiter> waiters = std::move(it->waiters);
    // Erased before any callback runs, since a callback may call fetch and change the hash. A
    // fetch that arrives while the decode is still running therefore starts a load of its own.
    m_pending.erase(it);
    if (!fetched.error.isEmpty()) {
        for (const Waiter &w : waiters)
            answer(w, {}, fetched.error);
        return;
    }
    deliver(address, std::move(waiters), fetched.bytes);
}

void NetImageLoader::deliver(const QString &address, QList<Waiter> waiters, const QByteArray &bytes) {
    QSet<int> widths;
    for (const Waiter &w : waiters)
        widths.insert(w.widthPx);
    // Copied for the worker, so a setLimits call during the decode cannot race with it.
    const NetImageLimits limits = m_limits;
    auto shared = std::make_shared<QList<Waiter>>(std::move(waiters));
    for (const int widthPx : widths) {
        // As a child of the loader the watcher dies with it, and its handler then does not run on
        // a dead object.
        auto *watcher = new QFutureWatcher<DecodedImage>(this);
        connect(watcher, &QFutureWatcher<DecodedImage>::finished, this, [this, watcher, address, widthPx, shared] {
            watcher->deleteLater();
            const DecodedImage decoded = watcher->result();
            // Failures are not remembered, so the next fetch of the address tries again.
            if (decoded.error.isEmpty()) {
                // A 342 × 513 picture at 4 bytes a pixel is 701784 bytes and costs 685. The
                // minimum of 1 keeps tiny pictures from counting as free.
                const qint64 cost = qMax<qint64>(1, decoded.image.sizeInBytes() / 1024);
                // The cache owns the new QImage and deletes it at once if it costs more than the
                // whole budget; the waiters are answered from decoded, so they still get it.
                m_memory.insert(memoryKey(address, widthPx), new QImage(decoded.image), cost);
            }
            for (const Waiter &w : *shared)
                if (w.widthPx == widthPx)
                    answer(w, decoded.image, decoded.error);
        });
        // Set after connecting, so the finished signal cannot be missed.
        watcher->setFuture(QtConcurrent::run([bytes, widthPx, limits] { return decodeImageBytes(bytes, widthPx, limits); }));
    }
}

}  // namespace vexo
