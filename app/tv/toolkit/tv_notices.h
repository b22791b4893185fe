// The TV notice line: one short text at the bottom of the TV window. A new notice first hides
// the one shown. Only a window with a notice host (the TV root, or a scene that places one)
// shows notices; without one a notice is dropped, never queued.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace vexo {

class ClockTimer;

class TvNotices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvNotices)
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // Bumped for every notice shown, so a host can restart its fade for the same text.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
public:
    // Short confirmations on TV.
    static constexpr int kShortMs = 2000;

    static TvNotices *instance();
    static TvNotices *create(QQmlEngine *, QJSEngine *);
    ~TvNotices() override;

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }
    int serial() const { return m_serial; }
    bool hasHost() const { return bool(m_host); }

    // The notice line that draws the notices; the last one attached draws them.
    Q_INVOKABLE void attachHost(QObject *host);
    Q_INVOKABLE void detachHost(QObject *host);
    // Hides the notice shown, then shows `text` for `ms`; false (and nothing shown) without a host.
    Q_INVOKABLE bool show(const QString &text, int ms = kShortMs);
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void changed();

private:
    // One for the process: QML gets it through create().
    TvNotices();

    QPointer<QObject> m_host;
    std::unique_ptr<ClockTimer> m_timer;
    QString m_text;
    bool m_shown = false;
    int m_serial = 0;
};

}  // namespace vexo
