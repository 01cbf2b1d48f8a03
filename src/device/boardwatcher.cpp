#include "device/boardwatcher.h"
#include "core/statuspanel.h"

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

QString textUpToZero(const char *buffer, int size)
{
    const void *zero = std::memchr(buffer, 0, static_cast<size_t>(size));
    const int length = zero ? int(static_cast<const char *>(zero) - buffer) : size;
    return decodeWindows1252(QByteArray(buffer, length));
}

} // namespace

// --- the boards' lamp output ----------------------------------------------------

void BoardOutputs::sendPattern(quint8 pattern)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastPattern = pattern;
    for (const Target &target : m_targets) {
        if (target.role == BoardRole::Mirror && target.board->isPresent())
            target.board->sendPattern(pattern);
    }
}

bool BoardOutputs::isPresent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_targets.begin(), m_targets.end(),
                       [](const Target &target) { return target.board->isPresent(); });
}

QString BoardOutputs::name() const
{
    return QStringLiteral("Cartes USB");
}

void BoardOutputs::setTargets(std::vector<Target> targets)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Target &target : targets) {
        const auto before = std::find_if(m_targets.begin(), m_targets.end(),
                                         [&target](const Target &old) { return old.board == target.board; });
        if (before == m_targets.end() || before->role == target.role || !target.board->isPresent())
            continue;
        // Under the lock: in order with the engine's patterns.
        if (target.role == BoardRole::Off)
            target.board->sendPattern(0);
        else if (m_lastPattern >= 0)
            target.board->sendPattern(static_cast<quint8>(m_lastPattern));
    }
    m_targets = std::move(targets);
}

std::vector<BoardOutputs::Target> BoardOutputs::targets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targets;
}

// --- the watcher ------------------------------------------------------------------

BoardWatcher::BoardWatcher(HidApi &hid, std::function<bool()> consoleOn, QObject *parent)
    : QObject(parent), m_hid(hid), m_consoleOn(std::move(consoleOn))
{
    m_probeDeadline.setSingleShot(true);
    m_probeDeadline.setInterval(kProbeTimeoutMs);
    connect(&m_probeDeadline, &QTimer::timeout, this, &BoardWatcher::endProbe);
    m_unbound = std::make_unique<UsbBoard>(m_hid, 0, m_consoleOn);
    connect(m_unbound.get(), &UsbBoard::panelText, this, &BoardWatcher::panelText);
    connect(m_unbound.get(), &UsbBoard::temperatureMeasured, this, &BoardWatcher::temperatureMeasured);
    refreshOutputs();
}

BoardWatcher::~BoardWatcher()
{
    // The HID layer must not be left with a listener that is gone.
    if (m_attached)
        detach();
    m_outputs.setTargets({});
}

bool BoardWatcher::attach()
{
    // Listening before connecting: connecting reports the devices already
    // present. Handles may have changed hands while detached.
    resetCandidates();
    for (auto &board : m_boards)
        board->stale = board->present;
    m_confirming = true;
    m_attached = true;
    return m_hid.connectListener(this);
}

bool BoardWatcher::detach()
{
    const bool result = m_hid.disconnectListener();
    m_attached = false;
    m_confirming = false;
    resetCandidates();
    return result;
}

void BoardWatcher::resetCandidates()
{
    m_candidates.clear();
    m_probing.clear();
    m_answered.clear();
    m_setAside.clear();
    m_probeDeadline.stop();
}

UsbBoard &BoardWatcher::board()
{
    return m_main ? *m_main->usb : *m_unbound;
}

int BoardWatcher::boardHandle() const
{
    return m_main ? m_main->handle : 0;
}

std::vector<BoardWatcher::BoardState> BoardWatcher::boards() const
{
    std::vector<BoardState> list;
    for (const auto &board : m_boards)
        list.push_back({board->handle, board->name, board->serial, boardRole(board->serial),
                        board.get() == m_main, board->present});
    return list;
}

BoardRole BoardWatcher::boardRole(const QString &serial) const
{
    return m_roles.value(serial, BoardRole::Mirror);
}

void BoardWatcher::setBoardRole(const QString &serial, BoardRole role)
{
    if (m_roles.contains(serial) && m_roles.value(serial) == role)
        return;
    m_roles.insert(serial, role);
    refreshOutputs();
    emit boardsChanged();
}

void BoardWatcher::chooseMainBoard(const QString &serial)
{
    if (serial == m_mainSerial)
        return;
    UsbBoard *before = &board();
    const Board *mainBefore = m_main;
    const bool wasPresent = m_main && m_main->present;
    m_mainSerial = serial;
    settleMain(before, mainBefore, wasPresent, nullptr);
    emit boardsChanged();
}

void BoardWatcher::restoreRoles(const QHash<QString, BoardRole> &roles, const QString &mainSerial)
{
    m_roles = roles;
    UsbBoard *before = &board();
    const Board *mainBefore = m_main;
    const bool wasPresent = m_main && m_main->present;
    m_mainSerial = mainSerial;
    refreshOutputs();
    settleMain(before, mainBefore, wasPresent, nullptr);
    emit boardsChanged();
}

BoardWatcher::Board *BoardWatcher::presentBoard(int handle) const
{
    for (const auto &board : m_boards) {
        if (board->present && board->handle == handle)
            return board.get();
    }
    return nullptr;
}

BoardWatcher::Board *BoardWatcher::chooseMain() const
{
    if (!m_mainSerial.isNull()) {
        for (const auto &board : m_boards) {
            if (board->present && board->serial == m_mainSerial)
                return board.get();
        }
    }
    if (m_main && m_main->present)
        return m_main;
    for (const auto &board : m_boards) {
        if (board->present)
            return board.get();
    }
    return m_main;
}

std::unique_ptr<UsbBoard> BoardWatcher::bindUsb(Board &board, int handle)
{
    std::unique_ptr<UsbBoard> previous = std::move(board.usb);
    board.handle = handle;
    board.usb = std::make_unique<UsbBoard>(m_hid, handle, m_consoleOn);
    connect(board.usb.get(), &UsbBoard::panelText, this, &BoardWatcher::panelText);
    connect(board.usb.get(), &UsbBoard::temperatureMeasured, this, &BoardWatcher::temperatureMeasured);
    return previous;
}

void BoardWatcher::refreshOutputs()
{
    std::vector<BoardOutputs::Target> targets;
    if (m_boards.empty())
        targets.push_back({m_unbound.get(), BoardRole::Mirror});
    for (const auto &board : m_boards) {
        if (board->present)
            targets.push_back({board->usb.get(), boardRole(board->serial)});
    }
    m_outputs.setTargets(std::move(targets));
}

// Makes the board chooseMain() names the main board. The status bar shows
// the main board when it is another one than before, when it came back, or
// when it is the one just reported plugged.
void BoardWatcher::settleMain(UsbBoard *before, const Board *mainBefore, bool mainWasPresent, const Board *reported)
{
    m_main = chooseMain();
    if (m_main && m_main->present && (m_main != mainBefore || !mainWasPresent || m_main == reported))
        showIdentity(m_main->handle);
    if (&board() != before)
        emit boardBound(before, &board());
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
        // Each board's reports are its own to decode; a device being asked
        // for its version answers the watcher.
        if (holds(m_probing, handle))
            probeReply(handle);
        else if (Board *board = presentBoard(handle))
            board->usb->handleInputReport();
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
    return textUpToZero(m_name, int(sizeof m_name));
}

QString BoardWatcher::listedText(int handle, bool serial)
{
    char text[kListedTextSize] = {};
    const bool read = serial ? m_hid.serialNumber(handle, text, kListedTextSize)
                             : m_hid.productName(handle, text, kListedTextSize);
    return read ? textUpToZero(text, kListedTextSize) : QString();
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
        takeBoard(handle);
        return;
    }
    // Another one looks like a board too: the ones that answer are boards.
    for (const int candidate : m_candidates) {
        if (!holds(m_answered, candidate))
            askForVersion(candidate);
    }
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
    drop(m_probing, handle);
    m_answered.push_back(handle);
    if (!presentBoard(handle))
        takeBoard(handle);
    if (m_probing.empty())
        endProbe();
}

void BoardWatcher::endProbe()
{
    m_probeDeadline.stop();
    const std::vector<int> silent = std::move(m_probing);
    m_probing.clear();
    if (!m_answered.empty()) {
        // Others answered: the silent ones are no boards.
        for (const int handle : silent)
            setAside(handle);
        return;
    }
    // Nobody answered: nothing tells them apart. Keep the boards taken;
    // with none present, take the first.
    const bool anyPresent = std::any_of(m_boards.begin(), m_boards.end(),
                                        [](const auto &board) { return board->present; });
    if (!anyPresent && !m_candidates.empty())
        takeBoard(m_candidates.front());
}

void BoardWatcher::setAside(int handle)
{
    m_setAside.push_back(handle);
    drop(m_candidates, handle);
    m_hid.setReadNotification(handle, false);
    if (Board *board = presentBoard(handle))
        dropBoard(board);
}

void BoardWatcher::dropBoard(Board *board)
{
    UsbBoard *before = &this->board();
    const Board *mainBefore = m_main;
    const bool wasPresent = m_main && m_main->present;
    const auto it = std::find_if(m_boards.begin(), m_boards.end(),
                                 [board](const auto &listed) { return listed.get() == board; });
    std::unique_ptr<Board> dropped = std::move(*it);
    m_boards.erase(it);
    refreshOutputs();   // the engine no longer uses its UsbBoard
    if (m_main == board) {
        m_main = nullptr;
        mainBefore = nullptr;
    }
    settleMain(before, mainBefore, wasPresent, nullptr);
    emit boardsChanged();
    // dropped (and its UsbBoard) goes now, after boardBound.
}

void BoardWatcher::takeBoard(int handle)
{
    const QString serial = listedText(handle, true);
    const QString name = listedText(handle, false);
    UsbBoard *before = &board();
    const Board *mainBefore = m_main;
    const bool wasPresent = m_main && m_main->present;
    std::unique_ptr<UsbBoard> replaced;

    Board *taken = presentBoard(handle);
    if (taken && taken->serial != serial) {
        // The handle went to another device while detached.
        taken->present = false;
        taken = nullptr;
    }
    if (taken) {
        taken->stale = false;   // reported again: the same board, the same UsbBoard
    } else {
        for (const auto &board : m_boards) {
            if (!board->present && board->serial == serial) {
                taken = board.get();   // plugged in again
                break;
            }
        }
        if (!taken) {
            m_boards.push_back(std::make_unique<Board>());
            taken = m_boards.back().get();
            taken->serial = serial;
        }
        taken->name = name;
        taken->present = true;
        taken->stale = false;
        replaced = bindUsb(*taken, handle);
        if (m_main == taken)
            mainBefore = nullptr;   // the main board is a new device
    }
    refreshOutputs();
    settleMain(before, mainBefore, wasPresent, taken);
    emit boardsChanged();
    // replaced (the board's old UsbBoard) goes now, after boardBound.
}

void BoardWatcher::showIdentity(int handle)
{
    std::memset(m_name, 0, sizeof m_name);
    emit panelText(statuspanel::kPresence, QStringLiteral("Carte détectée "));
    // The serial number goes into the same buffer, over the start of the
    // name: only the text up to its zero is shown.
    m_hid.productName(handle, m_name, kNameBufferSize);
    emit panelText(statuspanel::kBoardName, nameBufferText());
    m_hid.serialNumber(handle, m_name, kSerialSize);
    emit panelText(statuspanel::kSerialNumber, QStringLiteral(" ") + nameBufferText());
}

void BoardWatcher::showRemoval()
{
    emit panelText(statuspanel::kBoardName, QStringLiteral(" Connectez la carte (PIC18F4550)"));
    emit panelText(statuspanel::kSerialNumber, QStringLiteral("???"));
    emit panelText(statuspanel::kPresence, QStringLiteral("Carte déconnectée "));
}

void BoardWatcher::boardRemoved(int handle)
{
    Board *board = presentBoard(handle);
    const bool unknownBoardLeft = m_boards.empty() && looksLikeBoard(handle) && !holds(m_setAside, handle);
    drop(m_candidates, handle);
    drop(m_setAside, handle);
    drop(m_answered, handle);
    const bool wasAsked = holds(m_probing, handle);
    drop(m_probing, handle);
    if (board) {
        UsbBoard *before = &this->board();
        const bool wasMain = board == m_main;
        board->present = false;
        board->stale = false;
        refreshOutputs();
        if (wasMain)
            showRemoval();
        settleMain(before, m_main, !wasMain, nullptr);
        emit boardsChanged();
    } else if (unknownBoardLeft) {
        showRemoval();
    }
    if (wasAsked && m_probing.empty())
        endProbe();   // the last one asked is gone
}

void BoardWatcher::deviceListChanged()
{
    if (m_confirming) {
        // Attached again: every board still present has been reported by now.
        m_confirming = false;
        bool changed = false;
        for (auto &board : m_boards) {
            if (board->stale) {
                board->stale = false;
                board->present = false;
                changed = true;
            }
        }
        if (changed) {
            UsbBoard *before = &board();
            refreshOutputs();
            settleMain(before, m_main, true, nullptr);
            emit boardsChanged();
        }
    }
    // The boards taken, never merely the devices with their ids.
    for (const auto &board : m_boards) {
        if (board->present)
            m_hid.setReadNotification(board->handle, true);
    }
}

} // namespace jdl
