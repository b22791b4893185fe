// The other device of a handoff in a window test: finds a waiting receiver by the code its page
// shows, seals a payload for the key the mailbox gives and drops it in; and the QR code of a
// page read back from a screenshot with zbarimg, as a phone's camera would.
#pragma once

#include "core/clock.h"
#include "features/handoff/handoff_client.h"
#include "features/handoff/handoff_crypto.h"
#include "features/handoff/handoff_payload.h"
#include "features/handoff/handoff_text.h"
#include "support/test_support.h"

#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace vexo::test {

inline HandoffAccount xtreamAccount(const QString &name, const QString &url, const QString &user, const QString &pass) {
    return HandoffAccount{ProfileKind::xtream, name, url, user, pass, std::nullopt, std::nullopt};
}

// Sends `payload` (its sid and expiry filled in) to whoever waits with `shownCode`; true once
// the mailbox took it. `delivery` gets the code a sending device shows once sent.
inline bool sendToCode(const QUrl &api, const QString &shownCode, HandoffPayload payload, QString *delivery = nullptr) {
    HandoffClient sender(api);
    auto info = await(sender.info(DeviceCode::normalize(shownCode), std::nullopt));
    if (!info || !info->pub || !info->sid)
        return false;
    payload.sid = *info->sid;
    payload.exp = Clock::nowMs() / 1000 + 600;
    if (payload.platform.isEmpty())
        payload.platform = QStringLiteral("ios");
    if (!payload.device)
        payload.device = QStringLiteral("phone");
    return await(sender.send(sealHandoff(payload.encode(), b64uDecode(*info->pub), delivery), *info->sid));
}

// What zbarimg reads in the window's picture of `item` (with a quiet margin around it); empty
// when it reads nothing.
inline QString decodeQr(QQuickWindow *window, QQuickItem *item) {
    if (!window || !item)
        return {};
    const QImage shot = window->grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect crop = QRectF(r.x() * dpr - 20, r.y() * dpr - 20, r.width() * dpr + 40, r.height() * dpr + 40).toRect();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!shot.copy(crop).save(file))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--nodbus"), file});
    if (!zbar.waitForFinished(20000))
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

}  // namespace vexo::test
