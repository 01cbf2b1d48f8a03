#include "remote/addresswatcher.h"

#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jdl {

namespace {

// Notices read per wake-up: a burst (many addresses at once) is drained in
// a few turns of the event loop, never in one unbounded loop.
constexpr int kMaxReadsPerWake = 32;

} // namespace

AddressWatcher::AddressWatcher(QObject *parent)
    : QObject(parent)
{
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &AddressWatcher::readNotices);
    }
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &AddressWatcher::addressesChanged);
}

AddressWatcher::~AddressWatcher()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void AddressWatcher::setPolling(bool on)
{
    if (followsKernel() || on == m_poll->isActive())
        return;
    if (on)
        m_poll->start();
    else
        m_poll->stop();
}

void AddressWatcher::readNotices()
{
    // Only whether something changed matters: the addresses are then looked
    // at whole. Each notice is read into a bounded buffer and dropped.
    alignas(nlmsghdr) char buffer[8192];
    bool any = false;
    for (int i = 0; i < kMaxReadsPerWake; ++i) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) {
            // ENOBUFS: notices were lost; the addresses are looked at anyway.
            if (errno == ENOBUFS)
                any = true;
            if (errno == EINTR || errno == ENOBUFS)
                continue;
            break;
        }
        // From the kernel only.
        if (from.nl_pid == 0)
            any = true;
    }
    if (any)
        emit addressesChanged();
}

bool AddressWatcher::isHere(const QHostAddress &address)
{
    if (address == QHostAddress(QHostAddress::Any) || address == QHostAddress(QHostAddress::AnyIPv4)
        || address == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().isEqual(address))
                return true;
        }
    }
    return false;
}

} // namespace jdl
