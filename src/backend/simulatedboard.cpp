#include "backend/simulatedboard.h"

#include "device/hidapibackend.h"
#include "device/hidinterface.h"
#include "device/hidlibrary.h"
#include "device/virtualboard.h"

#include <QMetaMethod>

namespace jdl {

static_assert(SimulatedBoard::kMinTemperature == VirtualBoard::kMinTemperature);
static_assert(SimulatedBoard::kMaxTemperature == VirtualBoard::kMaxTemperature);

SimulatedBoard::SimulatedBoard(HidApi &hid, VirtualBoard &board, QObject *parent)
    : QObject(parent)
    , m_hid(hid)
    , m_board(board)
    , m_plugged(board.isPlugged())
{
    // The board reports from the writer thread (connectNotify), and may be
    // plugged or unplugged by others than us: both reach us queued.
    connect(&m_board, &HidBackend::deviceArrived, this, &SimulatedBoard::notePlugState, Qt::QueuedConnection);
    connect(&m_board, &HidBackend::deviceRemoved, this, &SimulatedBoard::notePlugState, Qt::QueuedConnection);
}

void SimulatedBoard::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SimulatedBoard::patternReceived) && !m_patterns)
        m_patterns = connect(&m_board, &VirtualBoard::outputReceived, this, &SimulatedBoard::patternReceived,
                             Qt::QueuedConnection);
}

void SimulatedBoard::disconnectNotify(const QMetaMethod &signal)
{
    // Qt may call this with its connection lock held (from ~QObject, for
    // one): whether anyone still listens is asked later, from the event
    // loop, never here. A check posted by an object being destroyed goes
    // with it.
    const QMetaMethod patterns = QMetaMethod::fromSignal(&SimulatedBoard::patternReceived);
    if (signal.isValid() && signal != patterns)
        return;
    QMetaObject::invokeMethod(this, [this] {
        if (m_patterns && !isSignalConnected(QMetaMethod::fromSignal(&SimulatedBoard::patternReceived))) {
            disconnect(m_patterns);
            m_patterns = {};
        }
    }, Qt::QueuedConnection);
}

bool SimulatedBoard::otherBoardPresent() const
{
    if (m_board.isPlugged())
        return false;
    if (m_rack) {
        for (const SimulatedBoard *sibling : *m_rack) {
            if (sibling != this && sibling->isPlugged())
                return false;
        }
    }
    return m_hid.findDevice(kBoardVendorId, kBoardProductId) != 0;
}

bool SimulatedBoard::plug()
{
    if (m_board.isPlugged())
        return true;
    if (otherBoardPresent()) {
        m_refusal = QStringLiteral("Une vraie carte est branchée : la carte virtuelle ne peut pas "
                                   "être branchée en même temps (mêmes identifiants USB).");
        return false;
    }
    m_refusal.clear();
    m_board.plug();
    notePlugState();
    return true;
}

void SimulatedBoard::unplug()
{
    m_board.unplug();
    notePlugState();
}

bool SimulatedBoard::isPlugged() const
{
    return m_board.isPlugged();
}

void SimulatedBoard::notePlugState()
{
    const bool plugged = m_board.isPlugged();
    if (plugged == m_plugged)
        return;
    m_plugged = plugged;
    emit plugStateChanged(plugged);
}

QString SimulatedBoard::productName() const
{
    return m_board.productName();
}

QString SimulatedBoard::serialNumber() const
{
    return m_board.serialNumber();
}

quint8 SimulatedBoard::lastPattern() const
{
    return m_board.lastOutput();
}

bool SimulatedBoard::outputLit(int output) const
{
    return output >= 0 && output < 8 && ((lastPattern() >> output) & 1);
}

quint64 SimulatedBoard::reportsReceived() const
{
    return m_board.reportsReceived();
}

int SimulatedBoard::firmwareVersion() const
{
    return m_board.firmwareVersion();
}

void SimulatedBoard::setFirmwareVersion(int version)
{
    const int before = m_board.firmwareVersion();
    m_board.setFirmwareVersion(version);
    const int now = m_board.firmwareVersion();
    if (now != before)
        emit firmwareVersionChanged(now);
}

int SimulatedBoard::temperature() const
{
    return m_board.temperature();
}

void SimulatedBoard::setTemperature(int tenths)
{
    const int before = m_board.temperature();
    m_board.setTemperature(tenths);
    const int now = m_board.temperature();
    if (now != before)
        emit temperatureChanged(now);
}

} // namespace jdl

namespace jdl {

SimulatedBoardRack::SimulatedBoardRack(HidLibrary &hid, SimulatedBoard &first, QObject *parent)
    : QObject(parent), m_hid(hid)
{
    m_boards.push_back(&first);
    first.joinRack(&m_boards);
}

SimulatedBoardRack::~SimulatedBoardRack()
{
    m_boards.front()->joinRack(nullptr);   // the first one may outlive the rack
}

SimulatedBoard *SimulatedBoardRack::addBoard()
{
    if (count() >= kMaxBoards)
        return nullptr;
    const int number = count() + 1;
    auto *virtualBoard = new VirtualBoard(QStringLiteral("virtual:board%1").arg(number),
                                          QStringLiteral("VB%1").arg(number, 4, 10, QLatin1Char('0')));
    m_hid.addBackend(virtualBoard);   // started at once when the library runs
    auto *board = new SimulatedBoard(m_hid, *virtualBoard, this);
    m_boards.push_back(board);
    board->joinRack(&m_boards);
    emit boardAdded(board);
    return board;
}

VirtualBoard &ProgramBoards::addBackends(HidLibrary &hid)
{
    hid.addBackend(new HidapiBackend());
    auto *board = new VirtualBoard();   // the library's
    hid.addBackend(board);
    hid.start();
    return *board;
}

ProgramBoards::ProgramBoards()
    : m_first(m_hid, addBackends(m_hid))
    , m_rack(m_hid, m_first)
{
}

} // namespace jdl
