/*
 * Hints that a list holds more than it shows, in three ways: a flag while content remains below, a
 * short scroll out and back, and a height limit that cuts a row in half so the list does not seem
 * to end there. Signals of the flickable and the window drive it; update compares the position
 * with the extents and, at the top, queues the cut and starts the peek. Queued steps check the
 * position again, since the content may have moved meanwhile. A move by the user ends the peek for
 * good.
 */
#include "ui/widgets/scroll_more_hint.h"
#include "ui/ui_types.h"

#include "state/nav/navigator.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace vexo {

namespace {
// A row lower than this is never cut through, neither the overflowing one nor the one before it.
constexpr qreal kMinRow = 32;

bool isA(const QObject *o, const char *name) { return o && o->inherits(name); }
}  // namespace

// Finds where the viewport should end so that a row is visibly halved; none when the edge already
// cuts a row clearly or nothing overflows. Rows must come sorted from the top, as the first
// overflowing one ends the search. With a viewport of 400 and rows of 96, the fifth starts at 384
// and shows only 16 px, so the line goes through the middle of the fourth, at 336.
std::optional<qreal> scrollMoreCutLine(const std::vector<HintRow> &rows, qreal viewport) {
    const HintRow *lastFull = nullptr;
    std::optional<qreal> line;
    for (const HintRow &r : rows) {
        // Half a pixel of tolerance keeps a row that fits from counting as cut through rounding.
        if (r.y + r.height <= viewport + 0.5) {
            lastFull = &r;
            continue;
        }
        // The first row that does not fit whole decides.
        if (r.height >= kMinRow) {
            // The visible share of the row. Above 0.85 it looks whole, so the row itself is
            // halved: 110 px at 330 in a viewport of 432 shows 0.93, giving 385. Below 0.25 it is
            // easily missed, so the last full row is halved instead. A row starting below the edge
            // gives a negative share and takes the second way too.
            const qreal f = (viewport - r.y) / r.height;
            if (f > 0.85)
                line = r.y + r.height / 2;
            else if (f < 0.25 && lastFull && lastFull->height >= kMinRow)
                line = lastFull->y + lastFull->height / 2;
        }
        break;
    }
    if (!line)
        return std::nullopt;
    const qreal cut = viewport - *line;
    // The shortened list keeps at least half its height and at least 96 px.
    if (cut < 1 || *line < std::max(viewport / 2, qreal(96)))
        return std::nullopt;
    return line;
}

ScrollMoreHintState::ScrollMoreHintState(QObject *parent) : QObject(parent) {}

ScrollMoreHintState::~ScrollMoreHintState() {
    disconnect(m_routeLink);
    if (m_anim)
        m_anim->stop();
}

void ScrollMoreHintState::setFlickable(QQuickItem *f) {
    if (f == m_flick)
        return;
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    m_flick = f;
    if (f) {
        // Qt Quick's flickable class is not public, so signals are connected by name and
        // properties read by name; a misspelt one shows up only at run time.
        for (const char *sig : {SIGNAL(contentHeightChanged()), SIGNAL(heightChanged()), SIGNAL(originYChanged()),
                                SIGNAL(topMarginChanged()), SIGNAL(bottomMarginChanged())})
            m_links << connect(f, sig, this, SLOT(onMetrics()));
        m_links << connect(f, SIGNAL(contentYChanged()), this, SLOT(onScroll()));
        m_links << connect(f, SIGNAL(movementStarted()), this, SLOT(onUserMove()));
        m_links << connect(f, SIGNAL(draggingChanged()), this, SLOT(onUserMove()));
        later(&ScrollMoreHintState::onMetrics);
    }
    Q_EMIT flickableChanged();
}

void ScrollMoreHintState::setView(QQuickItem *v) {
    if (v == m_view)
        return;
    m_view = v;
    disconnect(m_windowW);
    disconnect(m_windowH);
    // Moves the size links to the view's present window; called at once and again whenever the
    // view changes windows.
    auto follow = [this] {
        disconnect(m_windowW);
        disconnect(m_windowH);
        if (QQuickWindow *w = m_view ? m_view->window() : nullptr) {
            m_windowW = connect(w, &QWindow::widthChanged, this, &ScrollMoreHintState::onWindowSize);
            m_windowH = connect(w, &QWindow::heightChanged, this, &ScrollMoreHintState::onWindowSize);
            // Gives onWindowSize something to compare with, so that even the first resize counts
            // as a change.
            if (!m_lastScreen)
                m_lastScreen = QSizeF(w->size());
        }
    };
    if (v)
        connect(v, &QQuickItem::windowChanged, this, follow);
    follow();
    Q_EMIT viewChanged();
}

void ScrollMoreHintState::onWindowSize() {
    QQuickWindow *w = m_view ? m_view->window() : nullptr;
    if (!w)
        return;
    const QSizeF size(w->size());
    if (m_lastScreen && *m_lastScreen != size) {
        // A new screen size: the cut is computed anew at the next update at the top.
        m_cutDone = false;
        // Lifting the limit lets the view take its natural height again before the next cut is
        // measured.
        if (m_maxHeight) {
            m_maxHeight.reset();
            Q_EMIT maxHeightChanged();
        }
    }
    m_lastScreen = size;
}

std::optional<ScrollMoreHintState::Extents> ScrollMoreHintState::extents() const {
    if (!m_flick)
        return std::nullopt;
    const qreal viewport = m_flick->height();
    if (viewport <= 0)
        return std::nullopt;
    const qreal origin = m_flick->property("originY").toReal();
    const qreal top = m_flick->property("topMargin").toReal();
    const qreal bottom = m_flick->property("bottomMargin").toReal();
    const qreal content = m_flick->property("contentHeight").toReal();
    // The range of contentY, margins included. With origin 0, margins of 8 and 20, content of 1000
    // and a viewport of 600, it runs from -8 to 420. Content shorter than the viewport gives an
    // empty range, not a reversed one.
    Extents e;
    e.min = origin - top;
    e.max = std::max(e.min, origin + content + bottom - viewport);
    e.position = m_flick->property("contentY").toReal();
    e.viewport = viewport;
    return e;
}

void ScrollMoreHintState::update(bool measureEnd) {
    const std::optional<Extents> e = extents();
    if (!e)
        return;
    // The list's own trailing padding does not count as more to see.
    if (measureEnd)
        m_endPadding = m_flick->property("bottomMargin").toReal();
    // With a trailing padding of 20, more than 21 px must remain before the hint shows; the extra
    // pixel absorbs rounding.
    const qreal remaining = std::max(e->max - e->position, qreal(0));
    const bool more = remaining > m_endPadding + 1;
    if (more != m_showing) {
        m_showing = more;
        Q_EMIT showingChanged();
        // Sent only when the flag turns on, not on every scroll step while it stays on.
        if (more && !m_animationsOff)
            Q_EMIT bounce();
    }
    if (!more || std::abs(e->position - e->min) >= 0.5)
        return;
    // Queued ahead of the peek, as cutLastRowNow gives up once the content has left the top.
    if (m_cutLastRow && !m_cutDone)
        later(&ScrollMoreHintState::cutLastRowNow);
    startPeek();
}

void ScrollMoreHintState::later(void (ScrollMoreHintState::*step)()) {
    // Geometry signals arrive in the middle of a layout: act once it has settled.
    QPointer<ScrollMoreHintState> self(this);
    QTimer::singleShot(0, this, [self, step] {
        if (self && self->m_view)
            (self->*step)();
    });
}

void ScrollMoreHintState::startPeek() {
    if (!m_peekOnShow || m_peekStarted)
        return;
    // Set even when animations are off, so turning them on later does not bring a late peek.
    m_peekStarted = true;
    Q_EMIT peekChanged();
    if (m_animationsOff)
        return;
    // A view outside any route counts as already arrived.
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    if (!route || route->status() == NavRoute::Status::completed) {
        later(&ScrollMoreHintState::peek);
        return;
    }
    // Only once the route has come in; a route that is closing never peeks.
    m_routeLink = connect(route, &NavRoute::statusChanged, this, [this, route] {
        // Still coming in, so keep waiting. Any other status drops the link, which lets the peek
        // be queued once at most.
        if (route->status() == NavRoute::Status::forward)
            return;
        disconnect(m_routeLink);
        if (route->status() == NavRoute::Status::completed)
            later(&ScrollMoreHintState::peek);
    });
}

void ScrollMoreHintState::peek() {
    if (!m_flick || m_userScrolled)
        return;
    const std::optional<Extents> e = extents();
    if (!e || std::abs(e->position - e->min) >= 0.5)
        return;
    // Never farther than the content can scroll; a way of less than 8 px is not worth showing and
    // is skipped.
    const qreal target = std::min(e->max - e->min, kPeekDistance);
    if (target < 8)
        return;
    m_peekTarget = e->min + target;
    auto *a = new QPropertyAnimation(m_flick, "contentY", this);
    a->setStartValue(e->position);
    a->setEndValue(m_peekTarget);
    a->setDuration(kPeekOutMs);
    a->setEasingCurve(QEasingCurve::OutCubic);
    m_anim = a;
    connect(a, &QPropertyAnimation::finished, this, &ScrollMoreHintState::peekBack);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollMoreHintState::peekBack() {
    if (!m_flick || m_userScrolled)
        return;
    const std::optional<Extents> e = extents();
    // Goes back only from where the peek left the content; if something else has moved it since,
    // it stays there.
    if (!e || std::abs(e->position - m_peekTarget) >= 0.5)
        return;
    auto *a = new QPropertyAnimation(m_flick, "contentY", this);
    a->setStartValue(e->position);
    a->setEndValue(e->min);
    a->setDuration(kPeekBackMs);
    a->setEasingCurve(QEasingCurve::InOutCubic);
    m_anim = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollMoreHintState::onUserMove() {
    if (!m_flick)
        return;
    const bool dragging = m_flick->property("dragging").toBool();
    const bool moving = m_flick->property("moving").toBool();
    // draggingChanged also fires when a drag ends, and then nothing may be moving any more. The
    // peek's own animation of contentY sets neither property, so it is not taken for the user.
    if (!dragging && !moving)
        return;
    if (!m_userScrolled) {
        m_userScrolled = true;
        Q_EMIT peekChanged();
    }
    // The user's hand wins over the peek.
    if (m_anim)
        m_anim->stop();
    // false keeps the trailing padding measured earlier.
    update(false);
}

std::vector<HintRow> ScrollMoreHintState::rows() const {
    std::vector<HintRow> out;
    if (!m_flick)
        return out;
    auto *content = m_flick->property("contentItem").value<QQuickItem *>();
    if (!content)
        return out;
    QList<QQuickItem *> items;
    if (isA(m_flick, "QQuickItemView")) {
        // A list or a grid: every laid-out delegate is a row (each cell of a grid too).
        items = content->childItems();
    } else {
        // Otherwise the children of the first column met.
        std::function<QQuickItem *(QQuickItem *)> column = [&](QQuickItem *i) -> QQuickItem * {
            // Searches depth first, starting with the content item itself, so an outer column wins
            // over one nested in it.
            if (isA(i, "QQuickColumn") || isA(i, "QQuickColumnLayout") || isA(i, "QQuickListView"))
                return i;
            for (QQuickItem *c : i->childItems())
                if (QQuickItem *hit = column(c))
                    return hit;
            return nullptr;
        };
        if (QQuickItem *col = column(content))
            items = col->childItems();
    }
    for (QQuickItem *i : items) {
        // A Repeater sits among the items it creates but is no row itself.
        if (!i->isVisible() || i->height() <= 0 || isA(i, "QQuickRepeater"))
            continue;
        // Mapped to the flickable, so 0 is the top edge of the viewport and the values compare
        // directly with its height.
        out.push_back({i->mapToItem(m_flick, QPointF(0, 0)).y(), i->height()});
    }
    // Child order need not follow position, and scrollMoreCutLine needs the rows from the top
    // down.
    std::sort(out.begin(), out.end(), [](const HintRow &a, const HintRow &b) { return a.y < b.y; });
    return out;
}

void ScrollMoreHintState::cutLastRowNow() {
    if (m_cutDone || !m_flick || !m_view)
        return;
    const std::optional<Extents> e = extents();
    if (!e || std::abs(e->position - e->min) >= 0.5)
        return;
    // Marked done even if no line is found, so the rows are not measured again until the window
    // size changes. The early returns above leave it open for a later try.
    m_cutDone = true;
    const std::optional<qreal> line = scrollMoreCutLine(rows(), e->viewport);
    if (!line)
        return;
    // The view may be taller than the list, so only the part below the line is taken off: a view
    // of 500 with a viewport of 400 and a line at 336 gets 436.
    m_maxHeight = m_view->height() - (e->viewport - *line);
    Q_EMIT maxHeightChanged();
}

void registerHint() { qmlRegisterType<ScrollMoreHintState>("Vexo.Widgets", 1, 0, "ScrollMoreHintState"); }

}  // namespace vexo
