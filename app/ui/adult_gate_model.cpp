/*
 * Drives the PIN page: it checks an entry's form, passes it to the adult lock and turns the answer
 * into texts and signals. The lock owns the waiting time, and the model asks it anew on each read.
 * While a wait runs, a timer repeats stateChanged so that the shown seconds count down.
 */
#include "ui/adult_gate_model.h"

#include "core/clock.h"
#include "features/adult_lock.h"

#include <QPointer>

namespace vexo {

namespace {

QString pick(bool turkish, const char *en, const char *tr) { return QString::fromUtf8(turkish ? tr : en); }

}  // namespace

QString adultWaitText(qint64 leftMs, bool turkish) {
    // Adding 999 before the division rounds up: 1 ms gives 1, 1000 ms gives 1 and 1001 ms gives 2.
    // A negative rest counts as 0.
    const QString n = QString::number((qMax<qint64>(0, leftMs) + 999) / 1000);
    return turkish ? QString::fromUtf8("Çok fazla yanlış deneme. ") + n + QString::fromUtf8(" sn sonra yeniden deneyin.")
                   : QString::fromUtf8("Too many wrong tries. Try again in ") + n + QString::fromUtf8(" s.");
}

AdultGateModel::AdultGateModel(QObject *parent) : QObject(parent) {}

AdultGateModel::~AdultGateModel() = default;

void AdultGateModel::setTurkish(bool on) {
    if (on == m_turkish)
        return;
    m_turkish = on;
    Q_EMIT textsChanged();
    // errorText depends on the language too, but is announced through stateChanged.
    Q_EMIT stateChanged();
}

QString AdultGateModel::message() const {
    return pick(m_turkish, "Enter the PIN to open Vexo Player.", "Vexo Player'ı açmak için PIN'i girin.");
}

QString AdultGateModel::okText() const { return pick(m_turkish, "OK", "Tamam"); }

bool AdultGateModel::waiting() const { return AdultLock::instance()->waitLeft().has_value(); }

QString AdultGateModel::errorText() const {
    if (const auto left = AdultLock::instance()->waitLeft())
        return adultWaitText(*left, m_turkish);
    return m_error;
}

void AdultGateModel::submit(const QString &pin) {
    if (m_busy || waiting())
        return;
    // A malformed entry is answered here and never reaches the lock.
    if (!AdultLock::validPin(pin)) {
        m_error = pick(m_turkish, "The PIN must be 4 or 5 digits", "PIN 4 veya 5 rakam olmalı");
        Q_EMIT stateChanged();
        return;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT stateChanged();
    [](QPointer<AdultGateModel> self, QString text) -> QCoro::Task<> {
        // Starting from wrong means that a check that throws is treated as a refused entry.
        PinCheck answer = PinCheck::wrong;
        try {
            answer = co_await AdultLock::instance()->check(text, true);
        } catch (...) {
        }
        if (!self)
            co_return;
        self->m_busy = false;
        if (answer != PinCheck::ok) {
            // A right PIN needs nothing here: the lock lowers the gate and the layer drops the page.
            self->m_error = answer == PinCheck::wrong ? pick(self->m_turkish, "Wrong PIN", "PIN yanlış") : QString();
            Q_EMIT self->clearField();
            self->followWait();
        }
        Q_EMIT self->stateChanged();
    }(QPointer<AdultGateModel>(this), pin);
}

// Stops the old countdown before looking at the wait, so repeated calls never leave two running.
// With 2500 ms left the page shows 3, then 2, then 1; the tick after that finds no wait, clears
// the text and sets no new timer.
void AdultGateModel::followWait() {
    if (m_timer)
        m_timer->stop();
    if (!waiting())
        return;
    if (!m_timer)
        m_timer = Clock::timer();
    QPointer<AdultGateModel> self(this);
    m_timer->start(1000, [self] {
        if (self)
            self->tick();
    });
}

void AdultGateModel::tick() {
    Q_EMIT stateChanged();
    followWait();  // one last refresh once the wait is over, then no further tick
}

}  // namespace vexo
