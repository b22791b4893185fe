// Network pictures for posters, logos and artwork: fetched through a disk cache, decoded off the
// UI thread at the width they are drawn at, and kept decoded in a bounded memory cache. The
// addresses come from providers' lists and may name any host, so a body is read under the app
// HTTP client's size cap, which stops reading at the cap whether or not the body has a length.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QNetworkDiskCache;

namespace vexo {

class HttpClient;
struct HttpResponse;

// The picture host whose poster sizes sizedImageUrl rewrites.
inline constexpr const char *kTmdbImageHost = "image.tmdb.org";

// The first "<host>/t/p/<size>/" of the address asks for the w342 poster, or w780 when large.
std::optional<QString> sizedImageUrl(const std::optional<QString> &address, bool large);

// A user name, password or token in the address: such pictures never reach the disk cache,
// whose files hold the address in the clear.
bool imageAddressCarriesSecret(const QString &address);

struct NetImageLimits {
    qint64 maxBytes = 24 * 1024 * 1024;  // encoded bytes of one picture
    qint64 maxPixels = 48 * 1000 * 1000; // width × height as the file declares it
    int maxSide = 16384;
};

struct DecodedImage {
    QImage image;
    QString error;  // empty on success
};

// Decodes at `widthPx` (height in proportion, never above the picture's own width), or at the
// picture's own size for 0. A picture whose declared size breaks the limits is refused before
// any pixel is allocated.
DecodedImage decodeImageBytes(const QByteArray &bytes, int widthPx, const NetImageLimits &limits = {});

// A Gaussian blur of the given sigma in pixels, edges clamped.
QImage gaussianBlur(const QImage &image, double sigma);
// The picture with its corners cut round (transparent outside).
QImage roundedCorners(const QImage &image, double radius);

class NetImageLoader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QImage &image, const QString &error)>;

    // The app's loader, caching in "image_cache" of the application-support folder.
    static NetImageLoader *instance();
    NetImageLoader(const QString &cacheDir, qint64 maxCacheBytes, QObject *parent = nullptr);
    ~NetImageLoader() override;

    // The decoded picture when it is already in memory (null otherwise).
    QImage cached(const QString &address, int widthPx) const;
    // Fetches and decodes; `done` runs on this thread unless `context` died meanwhile. A picture
    // in memory is answered before this returns.
    void fetch(const QString &address, int widthPx, QObject *context, Done done);

    void setLimits(const NetImageLimits &limits) { m_limits = limits; }
    void setMemoryBudget(qint64 bytes);
    int requestsStarted() const { return m_requestsStarted; }

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hadContext = false;
        int widthPx = 0;
        Done done;
    };
    struct Pending {
        QList<Waiter> waiters;
    };
    struct Fetched {
        QByteArray bytes;
        QString error;  // empty on success
    };

    static QString memoryKey(const QString &address, int widthPx);
    void start(const QString &address);
    QCoro::Task<> load(QString address, QUrl url);
    QCoro::Task<Fetched> download(QUrl url, bool cacheable);
    std::optional<QByteArray> fromDisk(const QUrl &url) const;
    void toDisk(const QUrl &url, const HttpResponse &head, const QByteArray &bytes);
    void finished(const QString &address, const Fetched &fetched);
    void deliver(const QString &address, QList<Waiter> waiters, const QByteArray &bytes);
    static void answer(const Waiter &waiter, const QImage &image, const QString &error);

    HttpClient *m_http;
    QNetworkDiskCache *m_disk;
    QCache<QString, QImage> m_memory;
    QHash<QString, Pending> m_pending;
    NetImageLimits m_limits;
    int m_requestsStarted = 0;
};

}  // namespace vexo
