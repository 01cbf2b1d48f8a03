/*
 * Gives the operator a view of a ControlSurface and hands clicks back to it. The dialog keeps no
 * copy of the surface's state: the check box and buttons call the surface, and its change signals
 * run the show methods, which read everything again and redraw. A change to what is displayed
 * therefore belongs in a show method, not in a click handler. The constructor wires the signals,
 * then runs each show method once, because signals report later changes and not the state at
 * opening.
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
    // Learning needs clicks on the desk while this dialog is open, which a modal dialog would
    // block.
    setModal(false);

    m_inputs->setSelectionMode(QAbstractItemView::NoSelection);
    m_inputs->setMaximumHeight(110);
    m_inputs->setAccessibleName(QStringLiteral("Entrées MIDI"));

    m_bindings->setColumnCount(4);
    m_bindings->setHorizontalHeaderLabels(
        {QStringLiteral("Commande du pupitre"), QStringLiteral("Commande MIDI"), QString(), QString()});
    m_bindings->verticalHeader()->hide();
    m_bindings->setAccessibleName(QStringLiteral("Commandes du pupitre"));
    m_bindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_bindings->setSelectionMode(QAbstractItemView::NoSelection);
    // The caption column takes whatever width the other three leave after fitting their contents.
    m_bindings->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_bindings->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_bindings->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_bindings->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);

    // Set before the connections below, so that opening the dialog does not itself call
    // setLearning.
    m_learn->setChecked(surface.isLearning());
    // The box and the surface drive each other. This does not loop, because QCheckBox emits
    // toggled only when its state really changes.
    connect(m_learn, &QCheckBox::toggled, &m_surface, &ControlSurface::setLearning);
    connect(&m_surface, &ControlSurface::learningChanged, m_learn, &QCheckBox::setChecked);
    connect(m_clearAll, &QPushButton::clicked, &m_surface, &ControlSurface::clearAllBindings);
    connect(&m_surface, &ControlSurface::midiInputsChanged, this, &MidiDialog::showInputs);
    connect(&m_surface, &ControlSurface::bindingsChanged, this, &MidiDialog::showBindings);
    connect(&m_surface, &ControlSurface::learningChanged, this, &MidiDialog::showArmed);
    // The table is rebuilt as well, since its "Apprendre" buttons are enabled in learn mode only.
    connect(&m_surface, &ControlSurface::learningChanged, this, &MidiDialog::showBindings);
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
    layout->addWidget(new QLabel(QStringLiteral("Commandes du pupitre"), this));
    layout->addWidget(m_bindings);
    auto *row = new QHBoxLayout;
    row->addWidget(m_clearAll);
    row->addStretch();
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(600, 560);

    showInputs();
    showBindings();
    showArmed();
}

// Visible in learn mode only. With a target armed the text names that control's caption; otherwise
// it tells how to arm one. The text is set even while the label is hidden, so it is up to date
// when shown again.
void MidiDialog::showArmed()
{
    m_armed->setVisible(m_surface.isLearning());
    if (const auto target = m_surface.armedTarget())
        m_armed->setText(QStringLiteral("« %1 » : bougez ou pressez maintenant la commande MIDI à lui attribuer.")
                             .arg(m_surface.controls().find(*target)->caption()));
    else
        m_armed->setText(QStringLiteral("Cliquez la commande du pupitre à attribuer, pressez sa touche "
                                        "(Blackout : B, Flash : N, Tap tempo : Espace), ou « Apprendre » sur sa ligne."));
}

void MidiDialog::showInputs()
{
    // addItem and addItems append, so without this each change would repeat the earlier inputs.
    m_inputs->clear();
    const QStringList inputs = m_surface.midiInputs();
    if (inputs.isEmpty())
        m_inputs->addItem(QStringLiteral("Aucune entrée MIDI trouvée"));
    else
        m_inputs->addItems(inputs);
}

void MidiDialog::showBindings()
{
    // Every control of the desk, bound or not: one that has no place on
    // the desk (the sound mode, the DMX input) is learnt from its line.
    const QList<Control *> controls = m_surface.controls().controls();
    // Rows that remain keep their old cells. The loop replaces all four in each row, and the table
    // deletes the item or widget it held there.
    m_bindings->setRowCount(controls.size());
    bool anyBound = false;
    for (int row = 0; row < controls.size(); ++row) {
        // The click handlers below capture this name by value, so they depend neither on the row
        // number nor on the list, which is gone by the time of a click.
        const QString target = controls.at(row)->name();
        const std::optional<MidiControl> bound = m_surface.bindings().control(target);
        anyBound |= bound.has_value();
        m_bindings->setItem(row, 0, new QTableWidgetItem(controls.at(row)->caption()));
        // An unbound control gets an empty text, which also wipes the name of a binding just
        // cleared.
        m_bindings->setItem(row, 1, new QTableWidgetItem(bound ? bound->displayName() : QString()));
        auto *learn = new QPushButton(QStringLiteral("Apprendre"), m_bindings);
        // Each line's buttons, named for a screen reader with their control.
        learn->setAccessibleName(QStringLiteral("Apprendre : %1").arg(controls.at(row)->caption()));
        learn->setEnabled(m_surface.isLearning());
        connect(learn, &QPushButton::clicked, this, [this, target] { m_surface.armTarget(target); });
        m_bindings->setCellWidget(row, 2, learn);
        auto *clear = new QPushButton(QStringLiteral("Effacer"), m_bindings);
        clear->setAccessibleName(QStringLiteral("Effacer : %1").arg(controls.at(row)->caption()));
        clear->setEnabled(bound.has_value());
        // Queued: the button is replaced while the table is rebuilt.
        connect(clear, &QPushButton::clicked, this, [this, target] { m_surface.clearBinding(target); },
                Qt::QueuedConnection);
        m_bindings->setCellWidget(row, 3, clear);
    }
    // One bound row is enough: with three controls and the second alone bound, that row's
    // "Effacer" and this button are enabled.
    m_clearAll->setEnabled(anyBound);
}

} // namespace jdl
