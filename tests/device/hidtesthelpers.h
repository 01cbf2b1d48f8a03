#pragma once

#include "device/hidbackend.h"
#include "device/hidinterface.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>
#include <initializer_list>

namespace jdl::test {

// Bytes from small integers, for readable expectations.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// What a backend reported, gathered on the test's thread (backends may emit
// from their own threads, so everything arrives queued).
class BackendRecorder : public QObject
{
public:
    explicit BackendRecorder(HidBackend *backend)
    {
        connect(backend, &HidBackend::deviceArrived, this,
                [this](const jdl::HidDeviceInfo &info) { arrived.append(info); }, Qt::QueuedConnection);
        connect(backend, &HidBackend::deviceRemoved, this,
                [this](const QString &key) { removed.append(key); }, Qt::QueuedConnection);
        connect(backend, &HidBackend::inputReport, this,
                [this](const QString &key, const QByteArray &report) { inputs.append({key, report}); },
                Qt::QueuedConnection);
        connect(backend, &HidBackend::deviceUnavailable, this,
                [this](const QString &key, const QString &reason) { unavailable.append({key, reason}); },
                Qt::QueuedConnection);
    }

    QList<HidDeviceInfo> arrived;
    QStringList removed;
    QList<QPair<QString, QByteArray>> inputs;
    QList<QPair<QString, QString>> unavailable;
};

// A window that records the notifications it gets, and may act on them.
class EventRecorder : public HidEventTarget
{
public:
    void hidEvent(int code, int param) override
    {
        events.append({code, param});
        if (onEvent)
            onEvent(code, param);
    }

    QList<QPair<int, int>> events;
    std::function<void(int, int)> onEvent;
};

using Events = QList<QPair<int, int>>;

} // namespace jdl::test
