// The picture viewer of home-media folders: a row of pictures shown one at a time, with the
// top bar, the page position, the zoom state that stops the pager, and the pictures that come
// as bytes from a loader decoded at a bounded size.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QMatrix4x4>
#include <QPointF>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexo {

struct ViewerImage {
    QString title;
    std::optional<QString> url;
    // The picture's bytes, or none when they cannot be read; used only without a url.
    std::function<QCoro::Task<std::optional<QByteArray>>()> load;
};

// Above this scale on any axis a page counts as zoomed.
inline constexpr double kZoomedScale = 1.01;
inline constexpr double kMaxViewerScale = 6.0;
inline constexpr double kDoubleTapScale = 2.5;

// The largest scale on any axis of a transformation.
double largestScale(const QMatrix4x4 &m);
// The double tap: back to the whole picture when zoomed, else 2.5 times around the tap point
// (the page's top-left corner without one).
QMatrix4x4 doubleTapZoom(const QMatrix4x4 &current, std::optional<QPointF> tap);
// Decodes a picture no larger than `fit`, with the bounds of the cards' decoder; null when the
// bytes are no picture or declare a size too large to decode.
QImage decodeViewerImage(const QByteArray &bytes, QSize fit);
// Whether an address carries credentials, so its picture must not be cached.
bool hasAddressCredentials(const QString &url);

class ImageViewerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(bool bars READ bars NOTIFY barsChanged)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY zoomedChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString position READ position NOTIFY currentChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, UrlRole, CacheRole, LoadingRole, BrokenRole, SourceRole };

    explicit ImageViewerModel(QObject *parent = nullptr);
    ~ImageViewerModel() override;
    void setImages(std::vector<ViewerImage> images, int initialIndex);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int current() const { return m_index; }
    void setCurrent(int row);  // a page change: not zoomed any more
    int count() const { return int(m_images.size()); }
    bool bars() const { return m_bars; }
    bool zoomed() const { return m_zoomed; }
    QString title() const;
    QString position() const;

    Q_INVOKABLE void toggleBars();
    // The page's transformation changed: zoomed once its largest scale is above the limit.
    Q_INVOKABLE void pageScaled(double largestAxisScale);
    // Arrow keys: true when the key was used (it is consumed either way).
    Q_INVOKABLE bool next();
    Q_INVOKABLE bool previous();
    // A page without a url starts its loader (once while the page lives).
    Q_INVOKABLE void startLoad(int row);
    // The page left the pager; it loads again when it comes back.
    Q_INVOKABLE void dropPage(int row);
    QCoro::Task<> loadNow(int row);
    // The page transformations, for the view.
    Q_INVOKABLE QMatrix4x4 doubleTapMatrix(const QMatrix4x4 &current, const QPointF &tap) const {
        return doubleTapZoom(current, tap);
    }
    // Scales by `factor` around `at`, staying between 1 and 6 times; back to whole at 1.
    Q_INVOKABLE QMatrix4x4 zoomMatrix(const QMatrix4x4 &current, double factor, const QPointF &at) const;
    Q_INVOKABLE double scaleOf(const QMatrix4x4 &m) const { return largestScale(m); }
    // Installs the picture provider in the engine of the view.
    Q_INVOKABLE void attach(QObject *item);

    // Pictures decoded from loaded bytes, served as "image://viewer/<model>/<row>/<generation>".
    static QImage picture(const QString &id, QSize requested);

Q_SIGNALS:
    void currentChanged();
    void barsChanged();
    void zoomedChanged();

private:
    struct Page {
        bool loading = false;
        bool broken = false;
        int generation = 0;
        std::optional<QByteArray> bytes;
    };
    std::vector<ViewerImage> m_images;
    std::vector<Page> m_pages;
    int m_index = 0;
    bool m_bars = true;
    bool m_zoomed = false;
    quintptr m_key;
    int m_loads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
class QQuickItem;
namespace vexo {

// Pushes the viewer as a full page on the navigator holding `context`.
void openImageViewer(QQuickItem *context, std::vector<ViewerImage> images, int initialIndex);

class ViewerImageProvider : public QQuickImageProvider {
public:
    ViewerImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

}  // namespace vexo
