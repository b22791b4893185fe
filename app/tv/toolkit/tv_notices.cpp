/*
 * Shows one timed notice at a time on the attached host, and takes it down on expiry, on request
 * or when that host leaves. State changes reach QML through the one changed() signal.
 */
#include "tv/toolkit/tv_notices.h"

#include "core/clock.h"

#include <QQmlEngine>

namespace vexo {

TvNotices *TvNotices::instance() {
    static TvNotices *s = new TvNotices;
    return s;
}

TvNotices *TvNotices::create(QQmlEngine *, QJSEngine *) {
    TvNotices *n = instance();
    QQmlEngine::setObjectOwnership(n, QQmlEngine::CppOwnership);
    return n;
}

TvNotices::TvNotices() = default;
TvNotices::~TvNotices() = default;

void TvNotices::attachHost(QObject *host) { m_host = host; }

void TvNotices::detachHost(QObject *host) {
    // A host already replaced by a newer one must not clear the newer one's notice.
    if (m_host != host)
        return;
    m_host = nullptr;
    hide();
}

bool TvNotices::show(const QString &text, int ms) {
    if (!m_host)
        return false;
    hide();
    // The timer is made here, not at construction: tests install their clock before showing.
    m_timer = Clock::timer();
    m_text = text;
    m_shown = true;
    ++m_serial;
    const int serial = m_serial;
    m_timer->start(ms, [this, serial] {
        // A timeout belonging to an earlier notice must not hide a later one.
        if (serial == m_serial)
            hide();
    });
    Q_EMIT changed();
    return true;
}

void TvNotices::hide() {
    if (m_timer)
        m_timer->stop();
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT changed();
}

}  // namespace vexo
