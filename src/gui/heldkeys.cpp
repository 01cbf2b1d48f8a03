/*
 * Turns raw key presses and releases into one start and one end per hold. A release starts a
 * single-shot timer and waits in m_pending while the key stays in m_held. A matching press cancels
 * the wait; the timeout, a clearly later press or releaseAll() ends the hold through
 * finishRelease().
 */
#include "gui/heldkeys.h"

#include <QKeyEvent>
#include <QTimer>

namespace jdl {

HeldKeys::HeldKeys(QObject *parent)
    : QObject(parent)
{
}

bool HeldKeys::isReleasePending(int key) const
{
    return m_pending.contains(key);
}

bool HeldKeys::press(int key, quint64 timestamp)
{
    const auto it = m_pending.constFind(key);
    if (it != m_pending.constEnd()) {
        const quint64 released = it->timestamp;
        // Timestamps are unsigned, so the smaller is taken from the larger. After a release at
        // 5000, a press at 5002 is a repeat, one at 5003 a new press.
        const bool sameMoment = timestamp == 0 || released == 0
            || (timestamp >= released ? timestamp - released : released - timestamp) <= quint64(kRepeatGapMs);
        if (sameMoment) {
            cancelPending(key);   // the keyboard's auto-repeat: still held
            return true;
        }
        // Emits released() before the held() below, so a listener sees the old hold end first.
        finishRelease(key);   // really let go, and pressed again since
    }
    if (m_held.contains(key))
        return true;
    m_held.append(key);
    emit held(key);
    return true;
}

void HeldKeys::release(int key, quint64 timestamp, bool autoRepeat)
{
    if (autoRepeat || !m_held.contains(key) || m_pending.contains(key))
        return;
    Pending pending;
    pending.timestamp = timestamp;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    pending.timer->setInterval(kReleaseGraceMs);
    connect(pending.timer, &QTimer::timeout, this, [this, key] { finishRelease(key); });
    pending.timer->start();
    m_pending.insert(key, pending);
}

void HeldKeys::keyEvent(const QKeyEvent &event)
{
    const int key = event.key();
    if (!m_held.contains(key))
        return;
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        press(key, event.timestamp());
        break;
    case QEvent::KeyRelease:
        release(key, event.timestamp(), event.isAutoRepeat());
        break;
    default:
        break;
    }
}

void HeldKeys::releaseAll()
{
    // finishRelease() removes keys from m_held, so the loop walks a copy.
    const QList<int> held = m_held;
    for (const int key : held)
        finishRelease(key);
}

void HeldKeys::cancelPending(int key)
{
    const Pending pending = m_pending.take(key);
    if (pending.timer) {
        pending.timer->stop();
        // This can run inside the timer's own timeout signal, so the deletion waits for the event
        // loop.
        pending.timer->deleteLater();
    }
}

void HeldKeys::finishRelease(int key)
{
    cancelPending(key);
    if (m_held.removeOne(key))
        emit released(key);
}

} // namespace jdl
