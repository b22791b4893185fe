// The pass loop of the background services: passes run one after another while another pass was
// asked for during the last one; a pass that throws ends the loop (logged under the tag).
#pragma once

#include "core/log.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

namespace vexo {

// `again` belongs to `owner` and is read only while the owner lives. Returns when the loop ended
// or the owner went.
inline QCoro::Task<> runPasses(QPointer<QObject> owner, bool &again, std::function<QCoro::Task<>()> pass, QString tag) {
    do {
        again = false;
        try {
            co_await pass();
        } catch (const std::exception &e) {
            logLine(tag, QStringLiteral("pass ended: ") + QString::fromUtf8(e.what()));
            co_return;
        } catch (...) {
            co_return;
        }
        if (!owner)
            co_return;
    } while (again);
}

}  // namespace vexo
