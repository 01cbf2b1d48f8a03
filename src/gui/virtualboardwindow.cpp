#include "gui/virtualboardwindow.h"

#include "backend/simulatedboard.h"
#include "core/steadyclock.h"
#include "gui/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace jdl {

namespace {
qint64 nowMs()
{
    return steadyClockNs() / 1000000;
}

QString lampStyle(bool lit)
{
    return lit ? QStringLiteral("background:#ff2a1a; border:1px solid #7a0c05; border-radius:9px;")
               : QStringLiteral("background:#4a4a4a; border:1px solid #222; border-radius:9px;");
}
} // namespace

VirtualBoardArea::VirtualBoardArea(SimulatedBoard &board, QWidget *parent)
    : QGroupBox(parent)
    , m_board(board)
{
    setTitle(QStringLiteral("Carte n° %1").arg(board.serialNumber()));
    auto *layout = new QVBoxLayout(this);

    auto *lampsRow = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        auto *lamp = new QLabel(this);
        lamp->setFixedSize(18, 18);
        lamp->setStyleSheet(lampStyle(false));
        lamp->setToolTip(QStringLiteral("Sortie %1").arg(i + 1));
        lamp->setAccessibleName(lamp->toolTip());
        auto *number = new QLabel(QString::number(i + 1), this);
        number->setAlignment(Qt::AlignCenter);
        lampsRow->addWidget(lamp, 0, i, Qt::AlignCenter);
        lampsRow->addWidget(number, 1, i, Qt::AlignCenter);
        m_lamps[static_cast<size_t>(i)] = lamp;
    }
    layout->addLayout(lampsRow);

    auto *form = new QFormLayout;
    m_byte = new QLabel(this);
    m_byte->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Dernier octet :"), m_byte);
    m_rate = new QLabel(QStringLiteral("0"), this);
    form->addRow(QStringLiteral("Rapports par seconde :"), m_rate);

    m_version = new QSpinBox(this);
    m_version->setRange(0, 255);
    m_version->setValue(board.firmwareVersion());
    form->addRow(QStringLiteral("Version du micrologiciel :"), m_version);

    auto *tempRow = new QHBoxLayout;
    m_tempSlider = new QSlider(Qt::Horizontal, this);
    m_tempSlider->setRange(SimulatedBoard::kMinTemperature, SimulatedBoard::kMaxTemperature);
    m_tempSlider->setValue(board.temperature());
    m_tempSlider->setMinimumWidth(100);   // still a slider when the window grows a second board
    m_tempSpin = new QDoubleSpinBox(this);
    m_tempSpin->setRange(SimulatedBoard::kMinTemperature / 10.0, SimulatedBoard::kMaxTemperature / 10.0);
    m_tempSpin->setDecimals(1);
    m_tempSpin->setSingleStep(0.5);
    m_tempSpin->setSuffix(QStringLiteral(" °C"));
    m_tempSpin->setValue(board.temperature() / 10.0);
    tempRow->addWidget(m_tempSlider, 1);
    tempRow->addWidget(m_tempSpin);
    form->addRow(QStringLiteral("Température :"), tempRow);
    // A screen reader's names; with several boards in the window, each
    // says its board.
    const QString serial = board.serialNumber();
    m_version->setAccessibleName(QStringLiteral("Version du micrologiciel, carte n° %1").arg(serial));
    m_tempSlider->setAccessibleName(QStringLiteral("Température, carte n° %1").arg(serial));
    m_tempSpin->setAccessibleName(QStringLiteral("Température en °C, carte n° %1").arg(serial));
    layout->addLayout(form);

    m_state = new QLabel(this);
    m_state->setWordWrap(true);
    layout->addWidget(m_state);

    auto *buttons = new QHBoxLayout;
    m_plug = new QPushButton(QStringLiteral("Brancher"), this);
    m_unplug = new QPushButton(QStringLiteral("Débrancher"), this);
    m_plug->setAccessibleName(QStringLiteral("Brancher la carte n° %1").arg(serial));
    m_unplug->setAccessibleName(QStringLiteral("Débrancher la carte n° %1").arg(serial));
    buttons->addWidget(m_plug);
    buttons->addWidget(m_unplug);
    layout->addLayout(buttons);

    connect(m_version, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { m_board.setFirmwareVersion(v); });
    connect(m_tempSlider, &QSlider::valueChanged, this, [this](int tenths) { m_board.setTemperature(tenths); });
    connect(m_tempSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double degrees) { m_board.setTemperature(qRound(degrees * 10)); });
    // The slider and the box both show the board's temperature, whichever
    // of them (or anyone else) set it; the version likewise.
    connect(&m_board, &SimulatedBoard::temperatureChanged, this, &VirtualBoardArea::showTemperature);
    connect(&m_board, &SimulatedBoard::firmwareVersionChanged, this, [this](int version) {
        const QSignalBlocker block(m_version);
        m_version->setValue(version);
    });
    connect(&m_board, &SimulatedBoard::plugStateChanged, this, &VirtualBoardArea::refresh);
    connect(m_plug, &QPushButton::clicked, this, [this] {
        if (!plugBoard())
            QMessageBox::warning(this, window()->windowTitle(), refusal());
    });
    connect(m_unplug, &QPushButton::clicked, this, &VirtualBoardArea::unplugBoard);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &VirtualBoardArea::refresh);
    refresh();
}

bool VirtualBoardArea::plugBoard()
{
    if (m_board.isPlugged())
        return true;
    if (!m_board.plug()) {
        m_state->setText(m_board.refusal());
        return false;
    }
    refresh();
    return true;
}

QString VirtualBoardArea::refusal() const
{
    return m_board.refusal();
}

void VirtualBoardArea::showTemperature(int tenths)
{
    const QSignalBlocker blockSlider(m_tempSlider);
    const QSignalBlocker blockSpin(m_tempSpin);
    m_tempSlider->setValue(tenths);
    m_tempSpin->setValue(tenths / 10.0);
}

void VirtualBoardArea::unplugBoard()
{
    m_board.unplug();
    refresh();
}

bool VirtualBoardArea::lampLit(int channel) const
{
    return (m_shown >> channel) & 1;
}

QString VirtualBoardArea::byteText() const
{
    return m_byte->text();
}

void VirtualBoardArea::refresh()
{
    const quint8 value = m_board.lastPattern();
    if (value != m_shown || !m_shownOnce) {
        for (int i = 0; i < 8; ++i) {
            const bool lit = (value >> i) & 1;
            if (!m_shownOnce || lit != bool((m_shown >> i) & 1))
                m_lamps[static_cast<size_t>(i)]->setStyleSheet(lampStyle(lit));
        }
        m_shown = value;
        m_shownOnce = true;
        m_byte->setText(QStringLiteral("%1  (%2)").arg(value).arg(value, 8, 2, QLatin1Char('0')));
    }
    const qint64 now = nowMs();
    if (now - m_lastCountTime >= 1000) {
        const quint64 count = m_board.reportsReceived();
        if (m_lastCountTime > 0)
            m_rate->setText(QString::number(double(count - m_lastCount) * 1000.0 / double(now - m_lastCountTime), 'f', 0));
        m_lastCount = count;
        m_lastCountTime = now;
    }
    const bool plugged = m_board.isPlugged();
    m_plug->setEnabled(!plugged);
    m_unplug->setEnabled(plugged);
    if (m_board.refusal().isEmpty())
        m_state->setText(plugged ? QStringLiteral("Branchée : %1, n° %2").arg(m_board.productName(), m_board.serialNumber())
                                 : QStringLiteral("Débranchée"));
}

void VirtualBoardArea::showEvent(QShowEvent *event)
{
    m_refresh->start();
    refresh();
    QGroupBox::showEvent(event);
}

void VirtualBoardArea::hideEvent(QHideEvent *event)
{
    m_refresh->stop();
    QGroupBox::hideEvent(event);
}

// --- the window -------------------------------------------------------------------

VirtualBoardWindow::VirtualBoardWindow(SimulatedBoardRack &rack, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_rack(rack)
{
    setWindowTitle(QStringLiteral("Carte virtuelle"));
    setObjectName(QStringLiteral("virtualBoardWindow"));
    auto *layout = new QVBoxLayout(this);
    m_areasRow = new QHBoxLayout;
    layout->addLayout(m_areasRow);
    m_add = new QPushButton(QStringLiteral("Ajouter une carte virtuelle"), this);
    m_add->setObjectName(QStringLiteral("addVirtualBoardButton"));
    layout->addWidget(m_add, 0, Qt::AlignLeft);

    for (int i = 0; i < rack.count(); ++i)
        addArea(&rack.board(i));
    connect(&m_rack, &SimulatedBoardRack::boardAdded, this, &VirtualBoardWindow::addArea);
    connect(m_add, &QPushButton::clicked, this, &VirtualBoardWindow::addBoard);
}

void VirtualBoardWindow::addArea(SimulatedBoard *board)
{
    auto *area = new VirtualBoardArea(*board, this);
    m_areas.push_back(area);
    m_areasRow->addWidget(area);
    m_add->setEnabled(m_rack.count() < SimulatedBoardRack::kMaxBoards);
}

VirtualBoardArea *VirtualBoardWindow::addBoard()
{
    SimulatedBoard *board = m_rack.addBoard();   // its area comes with boardAdded
    if (!board)
        return nullptr;
    return m_areas.back();
}

void VirtualBoardWindow::unplugAll()
{
    for (VirtualBoardArea *area : m_areas)
        area->unplugBoard();
}

VirtualBoardWindow *VirtualBoardWindow::install(MainWindow &window, SimulatedBoardRack &rack)
{
    auto *vbw = new VirtualBoardWindow(rack, &window);
    QAction *action = window.boardMenu()->addAction(QStringLiteral("Carte &virtuelle"));
    action->setObjectName(QStringLiteral("virtualBoardEntry"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    action->setCheckable(true);
    vbw->m_action = action;
    connect(action, &QAction::toggled, vbw, [vbw, &window](bool ticked) {
        if (ticked) {
            if (!vbw->plugBoard()) {
                const QSignalBlocker block(vbw->m_action);
                vbw->m_action->setChecked(false);
                auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Carte virtuelle"),
                                            vbw->refusal(), QMessageBox::Ok, &window);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
                return;
            }
            vbw->show();
            vbw->raise();
        } else {
            vbw->unplugAll();
            vbw->hide();
        }
    });
    connect(vbw, &VirtualBoardWindow::closed, action, [action] { action->setChecked(false); });
    return vbw;
}

void VirtualBoardWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit closed();
}

} // namespace jdl
