#include "ui/desktop_root_model.h"

#include <QCoro/QCoroSignal>

namespace vexo {

DesktopRootModel *DesktopRootModel::instance() {
    static DesktopRootModel *s = new DesktopRootModel;
    return s;
}

void DesktopRootModel::setThemeVariant(int v) {
    if (v == m_themeVariant)
        return;
    m_themeVariant = v;
    Q_EMIT themeChanged();
}

void DesktopRootModel::setTurkish(bool on) {
    if (on == m_turkish)
        return;
    m_turkish = on;
    Q_EMIT languageChanged();
}

void DesktopRootModel::setGateUp(bool up) {
    if (up == m_gateUp)
        return;
    m_gateUp = up;
    Q_EMIT gateUpChanged();
}

QCoro::Task<bool> DesktopRootModel::confirm(QString title, QString message, QString yes, QString no,
                                            bool destructive) {
    if (!m_hasView)
        co_return false;
    const int id = m_nextId++;
    QPointer<DesktopRootModel> self(this);
    Q_EMIT confirmRequested(id, title, message, yes, no, destructive);
    for (;;) {
        auto answer = co_await qCoro(this, &DesktopRootModel::confirmAnswered);
        if (!self)
            co_return false;
        if (std::get<0>(answer) == id)
            co_return std::get<1>(answer);
    }
}

void DesktopRootModel::answerConfirm(int id, bool yes) { Q_EMIT confirmAnswered(id, yes); }

}  // namespace vexo
