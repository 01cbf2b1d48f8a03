/*
 * Shows the MIDI state of a ControlSurface in a non-modal window and passes the user's edits back
 * to it. The window keeps no copy of the bindings or inputs: each show method reads the surface
 * afresh and rewrites its widgets, and the surface's change signals call these methods. Button
 * clicks go the other way, to the surface, and the table is rebuilt when bindingsChanged arrives.
 * The constructor makes the connections and then calls the three show methods once, since signals
 * report only later changes.
 */
#include "gui/mididialog.h"

#include "live/controlsurface.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace jdl {

MidiDialog::MidiDialog(ControlSurface &surface, QWidget *parent)
    : QDialog(parent)
    , m_surface(surface)
    , m_inputs(new QListWidget(this))
    , m_learn(new QCheckBox(QStringLiteral("Apprentissage : cliquer une commande du pupitre, puis bouger "
                                           "ou presser une commande MIDI"), this))
    , m_armed(new QLabel(this))
    , m_bindings(new QTableWidget(this))
    , m_clearAll(new QPushButton(QStringLiteral("Tout effacer"), this))
{
    setWindowTitle(QStringLiteral("MIDI"));
    setModal(false);

    m_inputs->setSelectionMode(QAbstractItemView::NoSelection);
    m_inputs->setMaximumHeight(110);

    m_bindings->setColumnCount(3);
    m_bindings->setHorizontalHeaderLabels(
        {QStringLiteral("Commande du pupitre"), QStringLiteral("Commande MIDI"), QString()});
    m_bindings->verticalHeader()->hide();
    m_bindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_bindings->setSelectionMode(QAbstractItemView::NoSelection);
    m_bindings->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_bindings->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_bindings->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    // Set before the connections below, so taking over the surface's current mode does not send it
    // back through setLearning.
    m_learn->setChecked(surface.isLearning());
    connect(m_learn, &QCheckBox::toggled, &m_surface, &ControlSurface::setLearning);
    // Box and surface drive each other, but the loop ends: QCheckBox emits toggled only when its
    // state really changes, so setting the value it already has is silent.
    connect(&m_surface, &ControlSurface::learningChanged, m_learn, &QCheckBox::setChecked);
    connect(m_clearAll, &QPushButton::clicked, &m_surface, &ControlSurface::clearAllBindings);
    connect(&m_surface, &ControlSurface::midiInputsChanged, this, &MidiDialog::showInputs);
    connect(&m_surface, &ControlSurface::bindingsChanged, this, &MidiDialog::showBindings);
    connect(&m_surface, &ControlSurface::learningChanged, this, &MidiDialog::showArmed);
    connect(&m_surface, &ControlSurface::armedTargetChanged, this, &MidiDialog::showArmed);
    m_armed->setObjectName(QStringLiteral("armedLabel"));
    m_armed->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Entrées MIDI"), this));
    layout->addWidget(m_inputs);
    layout->addWidget(m_learn);
    layout->addWidget(m_armed);
    layout->addWidget(new QLabel(QStringLiteral("Commandes attribuées"), this));
    layout->addWidget(m_bindings);
    auto *row = new QHBoxLayout;
    row->addWidget(m_clearAll);
    row->addStretch();
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(520, 460);

    showInputs();
    showBindings();
    showArmed();
}

void MidiDialog::showArmed()
{
    m_armed->setVisible(m_surface.isLearning());
    // Without an armed target the label asks for one to be chosen; with one it names the target
    // that waits for a MIDI control.
    if (const auto target = m_surface.armedTarget())
        m_armed->setText(QStringLiteral("« %1 » : bougez ou pressez maintenant la commande MIDI à lui attribuer.")
                             .arg(target->displayName()));
    else
        m_armed->setText(QStringLiteral("Cliquez la commande du pupitre à attribuer, ou pressez sa touche "
                                        "(Blackout : B, Flash : N, Tap tempo : Espace)."));
}

void MidiDialog::showInputs()
{
    // Adding items appends to the list, so without this each change of inputs would repeat the old
    // entries.
    m_inputs->clear();
    const QStringList inputs = m_surface.midiInputs();
    if (inputs.isEmpty())
        m_inputs->addItem(QStringLiteral("Aucune entrée MIDI trouvée"));
    else
        m_inputs->addItems(inputs);
}

void MidiDialog::showBindings()
{
    const auto bindings = m_surface.bindings().all();
    // Shrinking drops the surplus rows. Rows that stay get new items below, and the table, which
    // owns its items, deletes those they replace.
    m_bindings->setRowCount(bindings.size());
    for (int row = 0; row < bindings.size(); ++row) {
        // The click handler keeps its own copy of the target, not the row number, because a
        // rebuild can put another binding in that row.
        const LiveTarget target = bindings.at(row).first;
        m_bindings->setItem(row, 0, new QTableWidgetItem(target.displayName()));
        m_bindings->setItem(row, 1, new QTableWidgetItem(bindings.at(row).second.displayName()));
        auto *clear = new QPushButton(QStringLiteral("Effacer"), m_bindings);
        // Queued: the button is replaced while the table is rebuilt.
        connect(clear, &QPushButton::clicked, this, [this, target] { m_surface.clearBinding(target); },
                Qt::QueuedConnection);
        m_bindings->setCellWidget(row, 2, clear);
    }
    m_clearAll->setEnabled(!bindings.isEmpty());
}

} // namespace jdl
