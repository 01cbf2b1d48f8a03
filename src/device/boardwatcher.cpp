#include "device/boardwatcher.h"

#include "core/textfile.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <utility>

namespace jdl {

namespace {

bool holds(const std::vector<int> &list, int handle)
{
    return std::find(list.begin(), list.end(), handle) != list.end();
}

void drop(std::vector<int> &list, int handle)
{
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}

} // namespace

BoardWatcher::BoardWatcher(HidApi &hid, std::function<bool()> consoleOn, QObject *parent)
    : QObject(parent), m_hid(hid), m_consoleOn(std::move(consoleOn))
{
    m_probeDeadline.setSingleShot(true);
    m_probeDeadline.setInterval(kProbeTimeoutMs);
    connect(&m_probeDeadline, &QTimer::timeout, this, &BoardWatcher::endProbe);
    bind(0);
}

BoardWatcher::~BoardWatcher()
{
    // The HID layer must not be left with a listener that is gone.
    if (m_attached)
        detach();
}

bool BoardWatcher::attach()
{
    // Listening before connecting: connecting reports the devices already
    // present. Handles may have changed hands while detached.
    resetCandidates();
    m_attached = true;
    return m_hid.connectListener(this);
}

bool BoardWatcher::detach()
{
    const bool result = m_hid.disconnectListener();
    m_attached = false;
    resetCandidates();
    return result;
}

void BoardWatcher::resetCandidates()
{
    m_candidates.clear();
    m_probing.clear();
    m_setAside.clear();
    m_probeDeadline.stop();
}

void BoardWatcher::bind(int handle)
{
    std::unique_ptr<UsbBoard> previous = std::move(m_board);
    m_board = std::make_unique<UsbBoard>(m_hid, handle, m_consoleOn);
    m_boardRemoved = false;
    connect(m_board.get(), &UsbBoard::panelText, this, &BoardWatcher::panelText);
    connect(m_board.get(), &UsbBoard::temperatureMeasured, this, &BoardWatcher::temperatureMeasured);
    if (previous)
        emit boardBound(previous.get(), m_board.get());
}

void BoardWatcher::hidNotification(HidNotification notification, int handle)
{
    if (!m_attached)
        return;
    switch (notification) {
    case HidNotification::DevicePlugged:
        boardPlugged(handle);
        break;
    case HidNotification::DeviceRemoved:
        boardRemoved(handle);
        break;
    case HidNotification::DeviceListChanged:
        deviceListChanged();
        break;
    case HidNotification::ReportWaiting:
        // Only the bound board's reports are its own to decode; a device
        // being asked for its version answers the watcher.
        if (holds(m_probing, handle))
            probeReply(handle);
        else if (handle == m_board->handle())
            m_board->handleInputReport();
        break;
    }
}

bool BoardWatcher::looksLikeBoard(int handle)
{
    const int vendor = m_hid.vendorId(handle);
    const int product = m_hid.productId(handle);
    if (product != kBoardProductId || vendor != kBoardVendorId)
        return false;
    const int page = m_hid.usagePage(handle);
    return page == 0 || isVendorUsagePage(page);
}

QString BoardWatcher::nameBufferText() const
{
    // Up to the first zero; a buffer filled to the end has no zero at all.
    const void *zero = std::memchr(m_name, 0, sizeof m_name);
    const int length = zero ? int(static_cast<const char *>(zero) - m_name) : int(sizeof m_name);
    return decodeWindows1252(QByteArray(m_name, length));
}

void BoardWatcher::boardPlugged(int handle)
{
    std::memset(m_name, 0, sizeof m_name);
    if (!looksLikeBoard(handle) || holds(m_setAside, handle))
        return;
    if (!holds(m_candidates, handle))
        m_candidates.push_back(handle);
    if (!m_probing.empty()) {
        askForVersion(handle);   // joins the question under way
        return;
    }
    if (m_candidates.size() == 1) {
        identify(handle);
        return;
    }
    // Two or more look like the board: the one that answers is.
    for (const int candidate : m_candidates)
        askForVersion(candidate);
    m_probeDeadline.start();
}

void BoardWatcher::askForVersion(int handle)
{
    if (holds(m_probing, handle))
        return;
    m_probing.push_back(handle);
    m_hid.setReadNotification(handle, true);
    unsigned char report[kReportBufferSize] = {0, UsbBoard::VersionCommand, 0};
    m_hid.write(handle, report);
}

void BoardWatcher::probeReply(int handle)
{
    unsigned char report[kReportBufferSize] = {};
    const int length = m_hid.readReport(handle, report);
    if (length < UsbBoard::kMinReplyLength || report[1] != UsbBoard::VersionCommand)
        return;
    // The first to answer is the board; the others asked are not.
    for (const int other : m_probing) {
        if (other == handle)
            continue;
        m_setAside.push_back(other);
        drop(m_candidates, other);
        m_hid.setReadNotification(other, false);
    }
    m_probing.clear();
    m_probeDeadline.stop();
    if (handle != m_board->handle() || m_boardRemoved)
        identify(handle);
}

void BoardWatcher::endProbe()
{
    // Nobody answered: nothing tells them apart. Keep the board taken if it
    // is still there, else take the first.
    m_probing.clear();
    m_probeDeadline.stop();
    const int bound = m_board->handle();
    if (bound && !m_boardRemoved && holds(m_candidates, bound))
        return;
    if (!m_candidates.empty())
        identify(m_candidates.front());
}

void BoardWatcher::identify(int handle)
{
    std::memset(m_name, 0, sizeof m_name);
    emit panelText(5, QStringLiteral("Carte détectée "));
    // The serial number goes into the same buffer, over the start of the
    // name: only the text up to its zero is shown.
    m_hid.productName(handle, m_name, kNameBufferSize);
    emit panelText(1, nameBufferText());
    m_hid.serialNumber(handle, m_name, kSerialSize);
    emit panelText(2, QStringLiteral(" ") + nameBufferText());
    if (handle != m_board->handle() || m_boardRemoved)
        bind(handle);
}

void BoardWatcher::boardRemoved(int handle)
{
    const int bound = m_board->handle();
    const bool wasTheBoard = (handle == bound && !m_boardRemoved)
        || (bound == 0 && looksLikeBoard(handle) && !holds(m_setAside, handle));
    drop(m_candidates, handle);
    drop(m_setAside, handle);
    const bool wasAsked = holds(m_probing, handle);
    drop(m_probing, handle);
    if (wasTheBoard) {
        emit panelText(1, QStringLiteral(" Connectez la carte (PIC18F4550)"));
        emit panelText(2, QStringLiteral("???"));
        emit panelText(5, QStringLiteral("Carte déconnectée "));
        if (handle == bound)
            m_boardRemoved = true;
    }
    if (wasAsked && m_probing.empty())
        endProbe();   // the last one asked is gone
}

void BoardWatcher::deviceListChanged()
{
    // The board taken, never merely the first device with its ids.
    const int handle = m_board->handle();
    if (handle && !m_boardRemoved)
        m_hid.setReadNotification(handle, true);
}

} // namespace jdl
