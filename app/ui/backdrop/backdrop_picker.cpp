/*
 * Lets the user choose a backdrop, copies a picked picture into the app's folder and adjusts how
 * it is framed. A pick runs from the file portal through a worker copy into the app look, and then
 * opens the adjuster page. The adjuster model edits its own copy of the frame with the functions
 * in backdrop_math, and only save writes it back to the look. Alignment runs from -1 to 1 on each
 * axis and zoom from 1 to 4.
 */
#include "ui/backdrop/backdrop_picker.h"

#include "core/clock.h"
#include "core/worker.h"
#include "l10n/ui_language.h"
#include "platform/file_portal.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "state/theme/app_look.h"
#include "ui/widgets/feedback.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {
QString u8(const char *text) { return QString::fromUtf8(text); }
const QUrl kAdjustPage(QStringLiteral("qrc:/qt/qml/Vexo/ui/backdrop/BackdropAdjustScreen.qml"));
}  // namespace

// --- naming

QString backdropExtension(const QString &pickedPath) {
    // The folder part is cut off first, so a dot in a folder name isn't taken for an ending:
    // "/pics.old/cat" gives ".jpg".
    const QString name = pickedPath.mid(pickedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral(".jpg");
    // Only short plain endings are carried over into the new file name. "cat.PNG" keeps ".PNG",
    // while "cat.png~" and "cat." become ".jpg".
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString ending = name.mid(dot + 1);
    return kPlain.match(ending).hasMatch() ? QStringLiteral(".") + ending : QStringLiteral(".jpg");
}

QString backdropTarget(const QString &root, qint64 ms, const QString &pickedPath) {
    return root + QStringLiteral("/backdrop_") + QString::number(ms) + backdropExtension(pickedPath);
}

// --- framing

namespace backdrop_math {

// The size at zoom 1 that covers the whole area, with the overhang cut off. A 1000x1000 picture in
// a 400x800 area takes the larger factor, 0.8, and is drawn at 800x800. An unknown or empty
// picture size counts as the area itself.
QSizeF drawnSize(QSizeF area, std::optional<QSizeF> picture) {
    const QSizeF p = picture && picture->width() > 0 && picture->height() > 0 ? *picture : area;
    if (p.width() <= 0 || p.height() <= 0)
        return area;
    const double cover = std::max(area.width() / p.width(), area.height() / p.height());
    return p * cover;
}

// Finds the alignment at newZoom that keeps the picture point under focal in place. At -1 the
// leading edges meet, at 1 the trailing ones. With extent 400, drawn 800, focal 100, value 0 and
// zoom 1 to 2, the leading edge is at -200 and the point at 0.375 of the picture; the new slack is
// -1200 and the result about -0.17, which puts that point at 100 again.
double align(double extent, double drawn, double focal, double value, double zoom, double newZoom) {
    const double slack = extent - newZoom * drawn;
    // With less than a pixel of slack there is nothing to shift, and dividing by it would blow the
    // result up.
    if (std::abs(slack) < 1 || zoom * drawn <= 0)
        return 0;
    const double leading = (value + 1) / 2 * (extent - zoom * drawn);
    const double u = (focal - leading) / (zoom * drawn);
    return 2 * (focal - u * newZoom * drawn) / slack - 1;
}

BackdropFrame zoomAt(const BackdropFrame &frame, QSizeF area, QSizeF drawn, QPointF focal, double target) {
    const double z = frame.zoom();
    const double z2 = std::clamp(target, 1.0, 4.0);
    const double x = align(area.width(), drawn.width(), focal.x(), frame.x(), z, z2);
    const double y = align(area.height(), drawn.height(), focal.y(), frame.y(), z, z2);
    // The clamp keeps the picture's edges from coming inside the area, so near an edge the focal
    // point may drift a little.
    return BackdropFrame(std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0), z2, frame.dim());
}

// Converts pixels to alignment. With extent 400 and 800 drawn the slack is -400, so a drag of 40
// to the right changes x by -0.2, towards the picture's left edge.
BackdropFrame moveBy(const BackdropFrame &frame, QSizeF area, QSizeF drawn, QPointF delta) {
    const double z = frame.zoom();
    auto step = [z](double extent, double d, double px) {
        const double slack = extent - z * d;
        return std::abs(slack) < 1 ? 0.0 : 2 * px / slack;
    };
    const double x = frame.x() + step(area.width(), drawn.width(), delta.x());
    const double y = frame.y() + step(area.height(), drawn.height(), delta.y());
    return BackdropFrame(std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0), z, frame.dim());
}

// The margin above 1 lets a zoom left at, say, 1.02 count as not zoomed, so the double tap
// enlarges it.
double doubleTapZoom(double zoom) { return zoom > 1.05 ? 1.0 : 2.0; }

double wheelZoom(double zoom, double deltaY) { return zoom * (deltaY > 0 ? 0.93 : 1.07); }

}  // namespace backdrop_math

// --- the system picture picker

BackdropPicker::PickImage BackdropPicker::pickImage = &BackdropPicker::pickFromPhotos;

QCoro::Task<std::optional<QString>> BackdropPicker::pickFromPhotos() {
    const PortalFilePick picked = co_await openFileThroughPortal(tr2(u8("Choose a picture"), u8("Bir resim seçin")));
    if (picked.status != PortalFilePick::Status::picked || !picked.path)
        co_return std::nullopt;
    // Only pictures the toolkit can read are taken.
    if (QImageReader::imageFormat(*picked.path).isEmpty())
        co_return std::nullopt;
    co_return picked.path;
}

// --- the block

BackdropPicker::BackdropPicker(QObject *parent) : QObject(parent) {}

void BackdropPicker::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

ShellCtx BackdropPicker::ctx() const { return m_ctx ? m_ctx : shellContextFor(m_view); }
AppLook *BackdropPicker::look() const { return m_look ? m_look.data() : AppLook::instance(); }
QString BackdropPicker::root() const { return m_root.isEmpty() ? AppState::instance()->root() : m_root; }

void BackdropPicker::chooseKind(int kind) { chooseKindNow(kind); }

QCoro::Task<> BackdropPicker::chooseKindNow(int kind) {
    if (kind < 0 || kind > int(AppBackdrop::image))
        co_return;
    AppLook *l = look();
    // Without a stored picture the image kind has nothing to show, so the choice goes to the
    // picker; the kind is set only after a copy succeeds.
    if (kind == int(AppBackdrop::image) && !l->backdropImageFile()) {
        co_await choosePicture();
        co_return;
    }
    l->setBackdrop(AppBackdrop(kind));
}

void BackdropPicker::adjust() {
    if (const std::optional<QString> file = look()->backdropImageFile())
        adjustNow(*file);
}

QCoro::Task<bool> BackdropPicker::adjustNow(QString path) {
    if (openAdjuster)
        co_return co_await openAdjuster(std::move(path));
    co_return co_await openBackdropAdjuster(m_view, std::move(path));
}

QCoro::Task<> BackdropPicker::choosePicture() {
    QPointer<BackdropPicker> self = this;
    std::optional<QString> picked;
    try {
        if (pickImage)
            picked = co_await pickImage();
    } catch (...) {
        // A picker that throws is handled like a cancelled one: no message and no change.
        picked.reset();
    }
    if (!self || !picked || picked->isEmpty())
        co_return;
    const QString folder = root();
    const QString target = backdropTarget(folder, Clock::nowMs(), *picked);
    const QString source = *picked;
    bool copied = false;
    if (!folder.isEmpty()) {
        // The worker captures only copies of the paths, so it doesn't depend on this object still
        // existing.
        copied = co_await runWorker([source, target] {
            // If source and target are the same file, the removal below would delete the picture
            // itself.
            if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
                return true;
            // QFile::copy doesn't overwrite, so an existing target has to go first.
            if (QFile::exists(target) && !QFile::remove(target))
                return false;
            return QFile::copy(source, target);
        });
    }
    if (!self)
        co_return;
    const ShellCtx c = ctx();
    // An empty root folder ends up here too, as the copy is skipped.
    if (!copied) {
        if (c && c->mounted())
            c->toast(tr2(u8("Couldn't use this picture."), u8("Bu resim kullanılamadı.")), true);
        co_return;
    }
    AppLook *l = look();
    const std::optional<QString> before = l->backdropImageFile();
    l->setBackdropImage(target);
    // The old position, zoom and dimming belonged to the previous picture, so the new one starts
    // centred, at zoom 1 and with the default dimming.
    l->setFrame(BackdropFrame(0, 0, 1, std::nullopt));
    l->setBackdrop(AppBackdrop::image);
    // The old file goes only after the look points to the new one, and not when both paths name
    // the same file.
    if (before && QFileInfo(*before).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        const QString old = *before;
        // In the background; a file that stays does no harm.
        (void)runWorker([old] { return QFile::remove(old); });
    }
    const std::optional<QString> now = l->backdropImageFile();
    if (now && c && c->mounted())
        co_await adjustNow(*now);
}

// --- the adjuster

BackdropAdjustModel::BackdropAdjustModel(QObject *parent) : QObject(parent) { setLook(nullptr); }

AppLook *BackdropAdjustModel::look() const { return m_look ? m_look.data() : AppLook::instance(); }

void BackdropAdjustModel::setLook(AppLook *look) {
    m_look = look;
    setFrame(this->look()->frame());
}

void BackdropAdjustModel::setPath(const QString &path) {
    if (path == m_path)
        return;
    m_path = path;
    // The size belongs to the previous file and is dropped at once; readSize delivers the new one
    // later.
    m_imageSize.reset();
    Q_EMIT pathChanged();
    readSize();
}

QUrl BackdropAdjustModel::pathUrl() const { return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path); }

void BackdropAdjustModel::setAreaWidth(double w) {
    if (w == m_area.width())
        return;
    m_area.setWidth(w);
    Q_EMIT areaChanged();
}

void BackdropAdjustModel::setAreaHeight(double h) {
    if (h == m_area.height())
        return;
    m_area.setHeight(h);
    Q_EMIT areaChanged();
}

void BackdropAdjustModel::setFrame(const BackdropFrame &frame) {
    if (frame == m_frame)
        return;
    m_frame = frame;
    Q_EMIT frameChanged();
}

double BackdropAdjustModel::sliderValue(bool darkPalette) const {
    // Without a chosen dimming the slider shows the palette's default, 0.68 or 0.74, while the
    // frame itself stays unset until setDim.
    return std::clamp(m_frame.dim().value_or(darkPalette ? 0.68 : 0.74), 0.2, 0.9);
}

void BackdropAdjustModel::setDim(double dim) {
    setFrame(BackdropFrame(m_frame.x(), m_frame.y(), m_frame.zoom(), std::clamp(dim, 0.2, 0.9)));
}

void BackdropAdjustModel::tap() {
    m_panelVisible = !m_panelVisible;
    Q_EMIT panelChanged();
}

void BackdropAdjustModel::doubleTapDown(double x, double y) { m_doubleTapAt = QPointF(x, y); }

void BackdropAdjustModel::doubleTap() {
    const QPointF at = m_doubleTapAt.value_or(QPointF(m_area.width() / 2, m_area.height() / 2));
    setFrame(backdrop_math::zoomAt(m_frame, m_area, drawn(), at, backdrop_math::doubleTapZoom(m_frame.zoom())));
}

// The scale in gestureUpdate counts from the start of the gesture, so it is applied to this zoom:
// from 1.5, a scale of 2 gives 3. Using the current zoom would multiply it again with each update.
void BackdropAdjustModel::gestureStart() { m_pinchBaseZoom = m_frame.zoom(); }

void BackdropAdjustModel::gestureUpdate(double scale, double fx, double fy, double dx, double dy, int pointers) {
    BackdropFrame f = m_frame;
    if (pointers > 1)
        f = backdrop_math::zoomAt(f, m_area, drawn(), QPointF(fx, fy), m_pinchBaseZoom * scale);
    // The move comes after the zoom because the pixel step depends on the zoom just reached.
    f = backdrop_math::moveBy(f, m_area, drawn(), QPointF(dx, dy));
    setFrame(f);
}

void BackdropAdjustModel::wheel(double deltaY, double x, double y) {
    setFrame(backdrop_math::zoomAt(m_frame, m_area, drawn(), QPointF(x, y),
                                   backdrop_math::wheelZoom(m_frame.zoom(), deltaY)));
}

void BackdropAdjustModel::reset() { setFrame(BackdropFrame(0, 0, 1, std::nullopt)); }

void BackdropAdjustModel::save() { look()->setFrame(m_frame); }

QCoro::Task<> BackdropAdjustModel::readSize() {
    const QString file = m_path;
    QPointer<BackdropAdjustModel> self = this;
    const QSize size = co_await runWorker([file] { return QImageReader(file).size(); });
    // If the path changed while the worker was reading, this size belongs to the old file and is
    // discarded.
    if (!self || file != m_path)
        co_return;
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        m_imageSize = QSizeF(size);
}

QCoro::Task<bool> openBackdropAdjuster(QQuickItem *context, QString path) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return false;
    QPointer<NavRoute> route = nav->pushUrl(kAdjustPage, {{QStringLiteral("path"), path}}, int(NavRoute::Kind::page), true);
    if (!route)
        co_return false;
    const std::optional<QVariant> result = co_await route->result();
    // Only a real boolean true counts; a page closed without a result, or with another type, gives
    // false.
    co_return result && result->typeId() == QMetaType::Bool && result->toBool();
}

}  // namespace vexo

