#include "ui/viewer/image_viewer_model.h"

#include "data/m3u/playlist_links.h"
#include "ui/accounts/account_env.h"
#include "ui/images/net_image_loader.h"
#include "state/nav/navigator.h"

#include <QBuffer>
#include <QImageReader>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vexo {

namespace {

// Loaded bytes by picture id; the image provider may read them on a loader thread.
std::mutex &bytesMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, QByteArray> &bytesById() {
    static QHash<QString, QByteArray> map;
    return map;
}

// Model 94, row 2, load 5 gives "94/2/5". The model's address keeps two viewers apart in the
// shared map, and the generation gives a reloaded row a new source, so QML does not reuse the
// earlier picture.
QString pictureId(quintptr key, int row, int generation) {
    return QString::number(key) + QLatin1Char('/') + QString::number(row) + QLatin1Char('/') + QString::number(generation);
}

}  // namespace

// Takes the length of each of the first three columns, which is how far each unit axis is
// stretched, so a rotation does not change the result. A matrix that only scales x and y keeps 1
// for z and never yields less than 1.
double largestScale(const QMatrix4x4 &m) {
    const double sx = std::hypot(m(0, 0), m(1, 0), m(2, 0));
    const double sy = std::hypot(m(0, 1), m(1, 1), m(2, 1));
    const double sz = std::hypot(m(0, 2), m(1, 2), m(2, 2));
    return std::max({sx, sy, sz});
}

QMatrix4x4 doubleTapZoom(const QMatrix4x4 &current, std::optional<QPointF> tap) {
    QMatrix4x4 out;
    if (largestScale(current) > kZoomedScale)
        return out;
    const QPointF p = tap.value_or(QPointF(0, 0));
    // The tapped point stays where it is: p * 2.5 - 1.5 * p = p.
    out.translate(float(-1.5 * p.x()), float(-1.5 * p.y()));
    // Written after the translation but applied to a point before it, as each call multiplies from
    // the right. In the other order the offset would be scaled by 2.5 as well.
    out.scale(float(kDoubleTapScale), float(kDoubleTapScale));
    return out;
}

QImage decodeViewerImage(const QByteArray &bytes, QSize fit) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Asks for the declared size before any pixels are decoded; a format that cannot tell it ends
    // in a null image.
    const QSize size = QImageReader(&buffer).size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // The width at which the whole picture fits inside `fit`; the card decoder bounds the rest.
    int width = size.width();
    // Only shrinks: a smaller picture keeps its own width, and an empty `fit` sets no limit here.
    // 3000 x 4000 in 1000 x 1000 becomes 750 x 1000, so 750 is passed on. For 10 x 20000 the
    // scaled width rounds down to 0, which is raised to 1.
    if (fit.isValid() && !fit.isEmpty() && (size.width() > fit.width() || size.height() > fit.height()))
        width = std::max(1, size.scaled(fit, Qt::KeepAspectRatio).width());
    return decodeImageBytes(bytes, width).image;
}

bool hasAddressCredentials(const QString &url) {
    const QUrl u(url);
    return !u.userInfo().isEmpty() || m3uLinkHasSecret(url);
}

ImageViewerModel::ImageViewerModel(QObject *parent) : QAbstractListModel(parent), m_key(quintptr(this)) {}

ImageViewerModel::~ImageViewerModel() {
    *m_alive = false;
    std::lock_guard lock(bytesMutex());
    // The slash ends the key, so model 12 does not remove the entries of model 123.
    const QString prefix = QString::number(m_key) + QLatin1Char('/');
    for (auto it = bytesById().begin(); it != bytesById().end();)
        it = it.key().startsWith(prefix) ? bytesById().erase(it) : std::next(it);
}

void ImageViewerModel::setImages(std::vector<ViewerImage> images, int initialIndex) {
    beginResetModel();
    m_images = std::move(images);
    m_pages.assign(m_images.size(), Page{});
    // An index of 7 among 3 pictures becomes 2; an empty list gives 0.
    m_index = std::clamp(initialIndex, 0, std::max(0, int(m_images.size()) - 1));
    m_zoomed = false;
    endResetModel();
    Q_EMIT currentChanged();
    Q_EMIT zoomedChanged();
}

int ImageViewerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ImageViewerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    const ViewerImage &image = m_images[size_t(index.row())];
    const Page &page = m_pages[size_t(index.row())];
    switch (role) {
    case TitleRole:
        return image.title;
    case UrlRole:
        return image.url.value_or(QString());
    case CacheRole:
        return !image.url || !hasAddressCredentials(*image.url);
    case LoadingRole:
        return page.loading;
    case BrokenRole:
        // A row whose loader has not started has generation 0 and is not broken yet. Rows with a
        // url are not reported here.
        return !image.url && !page.loading && (page.broken || (page.generation > 0 && !page.bytes));
    case SourceRole:
        if (image.url)
            return *image.url;
        if (!page.bytes)
            return QString();
        return QStringLiteral("image://viewer/") + pictureId(m_key, index.row(), page.generation);
    default:
        return {};
    }
}

QHash<int, QByteArray> ImageViewerModel::roleNames() const {
    return {{TitleRole, "title"}, {UrlRole, "url"},       {CacheRole, "cacheable"},
            {LoadingRole, "loading"}, {BrokenRole, "broken"}, {SourceRole, "source"}};
}

void ImageViewerModel::setCurrent(int row) {
    row = std::clamp(row, 0, std::max(0, count() - 1));
    if (row != m_index) {
        m_index = row;
        Q_EMIT currentChanged();
    }
    // Runs even when the row stays the same, so setting the current page again also clears the
    // zoom state.
    if (m_zoomed) {
        m_zoomed = false;
        Q_EMIT zoomedChanged();
    }
}

QString ImageViewerModel::title() const { return m_images.empty() ? QString() : m_images[size_t(m_index)].title; }

QString ImageViewerModel::position() const {
    return QString::number(m_index + 1) + QStringLiteral(" / ") + QString::number(count());
}

void ImageViewerModel::toggleBars() {
    m_bars = !m_bars;
    Q_EMIT barsChanged();
}

void ImageViewerModel::pageScaled(double largestAxisScale) {
    const bool zoomed = largestAxisScale > kZoomedScale;
    if (zoomed == m_zoomed)
        return;
    m_zoomed = zoomed;
    Q_EMIT zoomedChanged();
}

bool ImageViewerModel::next() {
    if (m_index + 1 >= count())
        return false;
    setCurrent(m_index + 1);
    return true;
}

bool ImageViewerModel::previous() {
    if (m_index <= 0)
        return false;
    setCurrent(m_index - 1);
    return true;
}

void ImageViewerModel::startLoad(int row) {
    if (row < 0 || row >= count())
        return;
    const Page &page = m_pages[size_t(row)];
    // A generation above 0 means the row was already tried, successfully or not; only dropPage or
    // setImages puts it back to 0.
    if (m_images[size_t(row)].url || page.loading || page.generation > 0)
        return;
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without it.
    loadNow(row);
}

void ImageViewerModel::dropPage(int row) {
    if (row < 0 || row >= count() || m_images[size_t(row)].url)
        return;
    Page &page = m_pages[size_t(row)];
    {
        std::lock_guard lock(bytesMutex());
        bytesById().remove(pictureId(m_key, row, page.generation));
    }
    // Generation 0 lets startLoad run again and makes a load still under way fail its generation
    // check, so its late result is discarded.
    page = Page{};
}

QCoro::Task<> ImageViewerModel::loadNow(int row) {
    if (row < 0 || row >= count())
        co_return;
    // A copy, since the loader must stay alive while its coroutine is suspended, even if the list
    // is replaced.
    const ViewerImage image = m_images[size_t(row)];
    Page &start = m_pages[size_t(row)];
    start.loading = true;
    // Counts over the whole model and is not reset by dropPage. If load 1 is dropped and the row
    // starts again as load 2, the late answer of load 1 no longer matches.
    const int generation = ++m_loads;
    start.generation = generation;
    Q_EMIT dataChanged(QAbstractListModel::index(row), QAbstractListModel::index(row));
    // The coroutine holds its own share of the flag, so it can learn after the wait that the model
    // is gone without touching a member.
    std::shared_ptr<bool> alive = m_alive;
    std::optional<QByteArray> bytes;
    if (image.load) {
        try {
            bytes = co_await image.load();
        } catch (...) {
            // A loader that throws ends like one without bytes: the page is marked broken.
            bytes.reset();
        }
    }
    if (!*alive || m_pages[size_t(row)].generation != generation)
        co_return;
    Page &page = m_pages[size_t(row)];
    page.loading = false;
    page.broken = !bytes;
    page.bytes = bytes;
    // Stored before dataChanged is sent, because the view may ask the provider for the new source
    // straight away.
    if (bytes) {
        std::lock_guard lock(bytesMutex());
        bytesById().insert(pictureId(m_key, row, generation), *bytes);
    }
    Q_EMIT dataChanged(QAbstractListModel::index(row), QAbstractListModel::index(row));
}

QMatrix4x4 ImageViewerModel::zoomMatrix(const QMatrix4x4 &current, double factor, const QPointF &at) const {
    const double now = largestScale(current);
    // At scale 4 a factor of 2 asks for 8, is held at 6, and leaves f = 1.5 for this step. At 1 or
    // below the identity is returned, which also drops any shift.
    const double wanted = std::clamp(now * factor, 1.0, kMaxViewerScale);
    if (wanted <= 1.0)
        return QMatrix4x4();
    const double f = wanted / now;
    // Scale around the point: move it to the origin, scale, move back.
    QMatrix4x4 step;
    step.translate(float(at.x()), float(at.y()));
    step.scale(float(f), float(f));
    step.translate(float(-at.x()), float(-at.y()));
    // The step acts on the result of `current`, so `at` is a point in the coordinates after the
    // present zoom.
    return step * current;
}

void openImageViewer(QQuickItem *context, std::vector<ViewerImage> images, int initialIndex) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!nav || !engine || images.empty())
        return;
    QQuickItem *page = makeAppPage(QStringLiteral("ui/viewer/ImageViewerScreen.qml"), {}, engine);
    auto *model = page ? page->property("viewerModel").value<ImageViewerModel *>() : nullptr;
    if (!model) {
        // The page was not pushed yet, so it is deleted here.
        delete page;
        return;
    }
    model->setImages(std::move(images), initialIndex);
    nav->push(page);
}

void ImageViewerModel::attach(QObject *item) {
    QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    // The engine owns the provider, and one serves all viewers in it because the ids name the
    // model.
    if (engine && !engine->imageProvider(QStringLiteral("viewer")))
        engine->addImageProvider(QStringLiteral("viewer"), new ViewerImageProvider);
}

QImage ImageViewerModel::picture(const QString &id, QSize requested) {
    QByteArray bytes;
    {
        std::lock_guard lock(bytesMutex());
        // Only this lookup holds the lock. The shared copy keeps the bytes alive while they are
        // decoded, even if the page is dropped meanwhile.
        bytes = bytesById().value(id);
    }
    if (bytes.isEmpty())
        return {};
    return decodeViewerImage(bytes, requested);
}

QImage ViewerImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    QImage image = ImageViewerModel::picture(id, requestedSize);
    if (size)
        *size = image.size();
    return image;
}

}  // namespace vexo
