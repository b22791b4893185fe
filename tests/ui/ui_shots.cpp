/*
 * Renders QML pages in a window and writes them as PNG files, in the looks a test asks for. load()
 * creates the engine and window on first use, then puts each page into a new frame with backdrop
 * and message host; attach() points the pictures at a window made elsewhere. setLooks() changes
 * the AppLook instance shared by the whole process, so a look stays in force until it is set
 * again. grab() waits for images and animations through settle() before it saves.
 */
#include "ui/ui_shots.h"

#include "support/test_support.h"
#include "state/theme/app_look.h"
#include "state/theme/app_style.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTest>

namespace vexo::test {

namespace {

// A page over the backdrop, with the window's message host.
const char *kFrame = R"(
import QtQuick
import Vexo
Rectangle {
    color: Theme.c.bg
    property alias loader: pageLoader
    AppBackdropView {
        anchors.fill: parent
        Loader { id: pageLoader; anchors.fill: parent }
    }
    ToastHost { }
}
)";

// Walks the item tree depth first and stops at the first hit. Status 2 is Image.Loading. Images
// that are not visible are passed over, so they cannot hold up a picture.
bool anyImageLoading(QQuickItem *item) {
    if (!item)
        return false;
    if (item->isVisible() && item->inherits("QQuickImageBase") && item->property("status").toInt() == 2)
        return true;
    for (QQuickItem *child : item->childItems())
        if (anyImageLoading(child))
            return true;
    return false;
}

}  // namespace

void UiShots::prepare() { installAppStyle(); }

// With the variable set, each suite gets a subfolder there. Otherwise a temporary folder is made,
// and automatic removal is turned off so that the pictures outlive this object.
UiShots::UiShots(const QString &suite) {
    prepare();
    const QByteArray base = qgetenv("VEXO_SHOTS_DIR");
    if (!base.isEmpty()) {
        m_dir = QDir(QString::fromLocal8Bit(base)).filePath(suite);
    } else {
        m_temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vexo-shots-" + suite + "-XXXXXX");
        m_temp->setAutoRemove(false);
        m_dir = m_temp->path();
    }
    QDir().mkpath(m_dir);
    qInfo().noquote() << "screenshots go to" << m_dir;
}

// The frame hangs in the window and its objects come from the engine, so it goes first and the
// engine last.
UiShots::~UiShots() {
    m_page = nullptr;
    m_frame.reset();
    m_ownWindow.reset();
    m_engine.reset();
}

QQuickWindow *UiShots::window() const { return m_window; }
QQmlEngine *UiShots::engine() const { return m_engine.get(); }

// Keeps a plain pointer and takes no ownership, so the window must live as long as it is grabbed
// from.
void UiShots::attach(QQuickWindow *window) { m_window = window; }

// Returns the page, or null if the frame or page cannot be made. The page belongs to the frame, so
// the pointer is good only until the next load.
QQuickItem *UiShots::load(const QString &pathOrQml, QSize size, const QVariantMap &properties) {
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    if (!m_ownWindow) {
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_ownWindow->setColor(Qt::black);
        m_window = m_ownWindow.get();
    }
    // Without a settings store the looks are the ones set here.
    AppLook *look = AppLook::instance();
    if (!look->settings())
        look->setSettingsLoaded(true);

    // m_page points into the old frame and is cleared before that frame is deleted.
    m_page = nullptr;
    m_frame.reset();
    QQmlComponent frame(m_engine.get());
    frame.setData(kFrame, QUrl(QStringLiteral("qrc:/vexo-tests/ShotFrame.qml")));
    m_frame.reset(qobject_cast<QQuickItem *>(frame.create()));
    if (!m_frame) {
        qWarning().noquote() << frame.errorString();
        return nullptr;
    }
    m_frame->setParentItem(m_ownWindow->contentItem());
    m_ownWindow->resize(size);
    m_frame->setSize(size);
    // The window is reused across loads, the frame is not. With the frame as context object, the
    // connection ends when the frame is deleted.
    QObject::connect(m_ownWindow.get(), &QWindow::widthChanged, m_frame.get(),
                     [this](int w) { m_frame->setWidth(w); });
    QObject::connect(m_ownWindow.get(), &QWindow::heightChanged, m_frame.get(),
                     [this](int h) { m_frame->setHeight(h); });

    auto *loader = m_frame->property("loader").value<QObject *>();
    // A brace marks the argument as QML source; without one it is a path below qrc:/qt/qml/Vexo/.
    const bool inlineQml = pathOrQml.contains(QLatin1Char('{'));
    auto *component = new QQmlComponent(m_engine.get(), m_frame.get());
    if (inlineQml)
        component->setData(pathOrQml.toUtf8(), QUrl(QStringLiteral("qrc:/vexo-tests/ShotPage.qml")));
    else
        component->loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Vexo/") + pathOrQml));
    if (component->isError()) {
        qWarning().noquote() << component->errorString();
        return nullptr;
    }
    if (properties.isEmpty()) {
        loader->setProperty("sourceComponent", QVariant::fromValue(component));
    } else {
        // A Loader's sourceComponent takes no initial values, so the page is created here and
        // placed in the Loader by hand. It needs the QObject parent for its lifetime, the parent
        // item to be drawn, and an explicit size, as the Loader sizes only items it created.
        QObject *page = component->createWithInitialProperties(properties, m_engine->rootContext());
        auto *item = qobject_cast<QQuickItem *>(page);
        if (!item) {
            qWarning().noquote() << component->errorString();
            delete page;
            return nullptr;
        }
        item->setParent(loader);
        item->setParentItem(qobject_cast<QQuickItem *>(loader));
        item->setSize(size);
        m_page = item;
    }
    if (!m_page)
        m_page = loader->property("item").value<QQuickItem *>();
    if (!m_ownWindow->isVisible()) {
        m_ownWindow->show();
        if (!QTest::qWaitForWindowExposed(m_ownWindow.get()))
            qWarning() << "the screenshot window was not shown";
    }
    settle();
    return m_page;
}

// An empty picture clears the stored one only for the image backdrop; for other backdrops it is
// left alone.
void UiShots::setLooks(AppThemeVariant variant, AppBackdrop backdrop, const QString &picture) {
    AppLook *look = AppLook::instance();
    if (backdrop == AppBackdrop::image || !picture.isEmpty())
        look->setBackdropImage(picture.isEmpty() ? std::nullopt : std::optional<QString>(picture));
    look->setBackdrop(backdrop);
    look->setVariant(variant);
    // The store notifies at once; the blend of the palettes is skipped for the shot.
    test::waitFor([&] { return look->variant() == variant && look->backdrop() == backdrop; }, 2000);
    look->finishAnimation();
    settle();
}

// The first pause lets new items start loading their images, and the last lets the final state be
// drawn. The test:: prefix is needed because a plain settle would name this method.
void UiShots::settle() {
    test::settle(60);
    test::waitFor([&] { return m_window && !anyImageLoading(m_window->contentItem()); }, 5000);
    AppLook::instance()->finishAnimation();
    test::settle(60);
}

// The result is empty if there is no window, the grab gives no image or the file cannot be
// written.
QString UiShots::grab(const QString &name) {
    if (!m_window)
        return {};
    settle();
    const QImage image = m_window->grabWindow();
    const QString path = QDir(m_dir).filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path)) {
        qWarning().noquote() << "could not write" << path;
        return {};
    }
    return path;
}

// Gives two entries per variant, plain first, with the backdrop's name added to the second. A
// failed grab leaves an empty entry, so positions hold. The look ends as black and plain, not as
// it was before.
QStringList UiShots::grabAllLooks(const QString &name, AppBackdrop backdrop) {
    QStringList out;
    for (AppThemeVariant v : kAppThemeVariants) {
        const QString base = name + QLatin1Char('-') + appThemeVariantName(v);
        setLooks(v, AppBackdrop::plain);
        out << grab(base);
        setLooks(v, backdrop);
        out << grab(base + QLatin1Char('-') + appBackdropName(backdrop));
    }
    setLooks(AppThemeVariant::black, AppBackdrop::plain);
    return out;
}

}  // namespace vexo::test
