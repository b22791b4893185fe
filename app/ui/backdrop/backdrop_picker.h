// The page backdrop block of the appearance settings (four swatches, Adjust position, Change
// picture) and the picture adjuster: a full-screen page on which the own picture is dragged,
// zoomed and darkened exactly as the pages will show it. Nothing is stored before Save.
#pragma once

#include "data/stores/settings_store.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vexo {

class AppLook;

// The ending of the copy: "." and the letters and digits after the last "." of the picked
// file's own name (at most five), else ".jpg". Folder names never count, so the copy always
// lands in the app's folder under a name of our making.
QString backdropExtension(const QString &pickedPath);
// "<root>/backdrop_<ms><extension>".
QString backdropTarget(const QString &root, qint64 ms, const QString &pickedPath);

// The framing arithmetic of the adjuster, for an area of `area` logical px.
namespace backdrop_math {
// The picture's size at zoom 1: P scaled to cover the area (the area itself when P is unknown).
QSizeF drawnSize(QSizeF area, std::optional<QSizeF> picture);
// The alignment that keeps the picture point under `focal` in place when the zoom goes from
// `zoom` to `newZoom`, on one axis of extent `extent` with drawn extent `drawn`.
double align(double extent, double drawn, double focal, double value, double zoom, double newZoom);
// Zoom about `focal` to `target` (kept in 1..4).
BackdropFrame zoomAt(const BackdropFrame &frame, QSizeF area, QSizeF drawn, QPointF focal, double target);
// Move by `delta` logical px; an axis on which the picture does not overflow stays.
BackdropFrame moveBy(const BackdropFrame &frame, QSizeF area, QSizeF drawn, QPointF delta);
// The zoom a double tap goes to: 1 above 1.05, else 2.
double doubleTapZoom(double zoom);
// One wheel step: down (positive delta) zooms out by 0.93, anything else in by 1.07.
double wheelZoom(double zoom, double deltaY);
}  // namespace backdrop_math

// The block's actions. QML: `BackdropPickerModel`.
class BackdropPicker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BackdropPickerModel)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
public:
    // Completes with the path of a picked picture, or none.
    using PickImage = std::function<QCoro::Task<std::optional<QString>>()>;
    // Opens the adjuster for a picture; true when the user saved.
    using OpenAdjuster = std::function<QCoro::Task<bool>(QString path)>;
    static PickImage pickImage;
    // The system picture picker (the desktop portal's file chooser), limited to pictures.
    static QCoro::Task<std::optional<QString>> pickFromPhotos();

    explicit BackdropPicker(QObject *parent = nullptr);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    // Tests bring their own context, root folder, looks and adjuster.
    void setContext(ShellCtx ctx) { m_ctx = std::move(ctx); }
    void setRootFolder(QString root) { m_root = std::move(root); }
    void setLook(AppLook *look) { m_look = look; }
    OpenAdjuster openAdjuster;

    // A tap on a swatch: 0 plain, 1 grain, 2 glow, 3 image.
    Q_INVOKABLE void chooseKind(int kind);
    Q_INVOKABLE void adjust();
    Q_INVOKABLE void change() { choosePicture(); }

    // Picks, copies and adopts a picture, then opens the adjuster; completes when done.
    QCoro::Task<> choosePicture();
    QCoro::Task<> chooseKindNow(int kind);

Q_SIGNALS:
    void viewChanged();

private:
    ShellCtx ctx() const;
    AppLook *look() const;
    QString root() const;
    QCoro::Task<bool> adjustNow(QString path);

    QPointer<QQuickItem> m_view;
    ShellCtx m_ctx;
    QString m_root;
    QPointer<AppLook> m_look;
};

// The adjuster's working frame and its gestures. QML: `BackdropAdjustModel`.
class BackdropAdjustModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QUrl pathUrl READ pathUrl NOTIFY pathChanged)
    Q_PROPERTY(double frameX READ frameX NOTIFY frameChanged)
    Q_PROPERTY(double frameY READ frameY NOTIFY frameChanged)
    Q_PROPERTY(double frameZoom READ frameZoom NOTIFY frameChanged)
    // Negative: automatic.
    Q_PROPERTY(double frameDim READ frameDim NOTIFY frameChanged)
    Q_PROPERTY(bool panelVisible READ panelVisible NOTIFY panelChanged)
    Q_PROPERTY(double areaWidth READ areaWidth WRITE setAreaWidth NOTIFY areaChanged)
    Q_PROPERTY(double areaHeight READ areaHeight WRITE setAreaHeight NOTIFY areaChanged)
public:
    explicit BackdropAdjustModel(QObject *parent = nullptr);

    // The looks the frame starts from and Save writes to; the process-wide ones by default.
    void setLook(AppLook *look);

    QString path() const { return m_path; }
    void setPath(const QString &path);
    QUrl pathUrl() const;
    const BackdropFrame &frame() const { return m_frame; }
    double frameX() const { return m_frame.x(); }
    double frameY() const { return m_frame.y(); }
    double frameZoom() const { return m_frame.zoom(); }
    double frameDim() const { return m_frame.dim().value_or(-1); }
    bool panelVisible() const { return m_panelVisible; }
    double areaWidth() const { return m_area.width(); }
    double areaHeight() const { return m_area.height(); }
    void setAreaWidth(double w);
    void setAreaHeight(double h);
    std::optional<QSizeF> imageSize() const { return m_imageSize; }
    void setImageSize(std::optional<QSizeF> size) { m_imageSize = size; }
    QSizeF drawn() const { return backdrop_math::drawnSize(m_area, m_imageSize); }

    // The slider's value: the frame's darkness, or the automatic one of the palette, in 0.2..0.9.
    Q_INVOKABLE double sliderValue(bool darkPalette) const;
    Q_INVOKABLE void setDim(double dim);
    Q_INVOKABLE void tap();
    Q_INVOKABLE void doubleTapDown(double x, double y);
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void gestureStart();
    // `scale` of the pinch (1 for a drag), its focal point and how far that moved since the
    // last update; `pointers` touching.
    Q_INVOKABLE void gestureUpdate(double scale, double fx, double fy, double dx, double dy, int pointers);
    Q_INVOKABLE void wheel(double deltaY, double x, double y);
    Q_INVOKABLE void reset();
    // Stores the working frame; the page then closes with true.
    Q_INVOKABLE void save();
    // Reads the picture's pixel size from its header (in the background).
    QCoro::Task<> readSize();

Q_SIGNALS:
    void pathChanged();
    void frameChanged();
    void panelChanged();
    void areaChanged();

private:
    void setFrame(const BackdropFrame &frame);
    AppLook *look() const;

    QPointer<AppLook> m_look;
    QString m_path;
    BackdropFrame m_frame;
    std::optional<QSizeF> m_imageSize;
    QSizeF m_area;
    bool m_panelVisible = true;
    double m_pinchBaseZoom = 1;
    std::optional<QPointF> m_doubleTapAt;
};

// Pushes the adjuster for `path` as a full-screen page; true when the user saved.
QCoro::Task<bool> openBackdropAdjuster(QQuickItem *context, QString path);

}  // namespace vexo
