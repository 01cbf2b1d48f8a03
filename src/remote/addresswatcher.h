#pragma once

#include <QHostAddress>
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace jdl {

// Tells when the machine's addresses change (an interface comes up at boot,
// a cable is plugged, a lease is renewed or lost), so that the remote listens
// on its chosen address as soon as it appears and stops when it goes. The
// kernel's own notices (a netlink route socket, RTMGRP_IPV4_IFADDR and
// RTMGRP_IPV6_IFADDR) wake the GUI thread's event loop with no wake-up while
// nothing changes; should that socket not open, the interfaces are looked at
// every kPollMs, only while setPolling(true). GUI thread.
class AddressWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 3000;

    explicit AddressWatcher(QObject *parent = nullptr);
    ~AddressWatcher() override;

    // Whether the kernel's notices are followed (else the bounded poll).
    bool followsKernel() const { return m_fd >= 0; }
    // The poll runs only while someone waits for an address.
    void setPolling(bool on);

    // Whether address is one this machine has now (the wildcard addresses
    // always are).
    static bool isHere(const QHostAddress &address);

signals:
    void addressesChanged();

private:
    void readNotices();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
};

} // namespace jdl
