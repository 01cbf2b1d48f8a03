/*
 * Shows a sequence file as a numbered list of steps and comments, edits it and plays it from a
 * chosen step. Buttons and drags call the SequenceEditing model, whose changed signal leads to
 * rebuild, which refills the whole list. The console's pause and its EditorPlayback lead to
 * rebuild too, so the turn's length and the play mark stay current. A list row has the index of
 * its model row, so the current row can be passed straight to the model. Windows come from open,
 * which supplies an already loaded model.
 */
#include "gui/sequenceeditor.h"

#include "backend/consolebackend.h"
#include "backend/documentediting.h"
#include "backend/editorplayback.h"
#include "gui/palettecolours.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace jdl {

SequenceEditorWindow *SequenceEditorWindow::open(ConsoleBackend &console, const QString &path, QWidget *parent,
                                                 QString *error)
{
    auto model = std::make_unique<SequenceEditing>(console.programFolder());
    if (!model->open(path, error))
        return nullptr;
    return new SequenceEditorWindow(console, std::move(model), parent);
}

// The base class takes its reference while the parameter still owns the model, since bases are
// built before members. Moving the unique_ptr into m_model changes the owner, not the object's
// address. In the body the parameter is empty, so use m_model there.
SequenceEditorWindow::SequenceEditorWindow(ConsoleBackend &console, std::unique_ptr<SequenceEditing> model,
                                           QWidget *parent)
    : DocumentWindow(*model, QStringLiteral("Éditeur de séquence"), parent)
    , m_console(console)
    , m_model(std::move(model))
{
    QToolBar *bar = addToolBar(QStringLiteral("Séquence"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addFileActions(bar);
    QAction *remove = bar->addAction(QStringLiteral("Supprimer"), this, [this] {
        const int row = m_list->currentRow();
        if (row >= 0) {
            m_model->removeRows(row, 1);
            // The row below moves up into the freed index; at the end the new last row is taken.
            // Removing row 4 of rows 0 to 4 selects 3, and removing the sole row gives -1, which
            // selectRow ignores.
            selectRow(qMin(row, m_model->rowCount() - 1));
        }
    });
    remove->setShortcut(QKeySequence::Delete);
    bar->addAction(QStringLiteral("Monter"), this, [this] {
        const int row = m_list->currentRow();
        if (row > 0) {
            m_model->moveRows(row, 1, row - 1);
            selectRow(row - 1);
        }
    });
    bar->addAction(QStringLiteral("Descendre"), this, [this] {
        const int row = m_list->currentRow();
        if (row >= 0 && row + 1 < m_model->rowCount()) {
            // The last argument is the row's index after the move: going down from row 2 passes 3,
            // not 4.
            m_model->moveRows(row, 1, row + 1);
            selectRow(row + 1);
        }
    });

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    m_list = new QListWidget(central);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list, 1);

    auto *add = new QGridLayout;
    m_animations = new QComboBox(central);
    m_animations->addItems(SequenceEditing::animationSteps());
    auto *addAnimation = new QPushButton(QStringLiteral("Ajouter l'animation"), central);
    auto *replace = new QPushButton(QStringLiteral("Remplacer le pas"), central);
    replace->setToolTip(QStringLiteral("Le pas choisi devient l'animation choisie"));
    m_cycles = new QComboBox(central);
    m_cycles->addItems(m_model->cycleSteps());
    auto *addCycle = new QPushButton(QStringLiteral("Ajouter le cycle"), central);
    addCycle->setEnabled(m_cycles->count() > 0);
    auto *addEnd = new QPushButton(QStringLiteral("Ajouter END"), central);
    auto *commentButton = new QPushButton(QStringLiteral("Ajouter un commentaire..."), central);
    add->addWidget(new QLabel(QStringLiteral("Animation :"), central), 0, 0);
    add->addWidget(m_animations, 0, 1);
    add->addWidget(addAnimation, 0, 2);
    add->addWidget(replace, 0, 3);
    add->addWidget(new QLabel(QStringLiteral("Cycle :"), central), 1, 0);
    add->addWidget(m_cycles, 1, 1);
    add->addWidget(addCycle, 1, 2);
    add->addWidget(addEnd, 2, 2);
    add->addWidget(commentButton, 2, 3);
    add->setColumnStretch(1, 1);
    layout->addLayout(add);

    auto *play = new QHBoxLayout;
    m_play = new QPushButton(QStringLiteral("Lire depuis le pas choisi"), central);
    play->addWidget(m_play);
    play->addWidget(new QLabel(QStringLiteral("Vitesse Séquence :"), central));
    m_pause = new QSpinBox(central);
    m_pause->setRange(ShowFacet::kMinSequencePause, ShowFacet::kMaxSequencePause);
    m_pause->setSuffix(QStringLiteral(" s par pas"));
    m_pause->setValue(m_console.show()->sequencePause());
    play->addWidget(m_pause);
    m_length = new QLabel(central);
    play->addWidget(m_length, 1);
    layout->addLayout(play);
    setCentralWidget(central);
    // A screen reader's names, as the labels beside them say.
    m_list->setAccessibleName(QStringLiteral("Pas de la séquence"));
    m_animations->setAccessibleName(QStringLiteral("Animation"));
    m_cycles->setAccessibleName(QStringLiteral("Cycle"));
    m_pause->setAccessibleName(QStringLiteral("Vitesse Séquence"));

    connect(addAnimation, &QPushButton::clicked, this, &SequenceEditorWindow::addAnimation);
    connect(replace, &QPushButton::clicked, this, [this] {
        const int row = m_list->currentRow();
        if (row >= 0 && m_model->rowKind(row) != SequenceEditing::RowKind::Comment)
            m_model->setStep(row, m_animations->currentText());
    });
    connect(addCycle, &QPushButton::clicked, this, &SequenceEditorWindow::addCycle);
    connect(addEnd, &QPushButton::clicked, this, &SequenceEditorWindow::addEnd);
    connect(commentButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Commentaire"),
                                                   QStringLiteral("Texte du commentaire (la ligne commence par « ; ») :"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok)
            addComment(text);
    });
    connect(m_play, &QPushButton::clicked, this, &SequenceEditorWindow::togglePlay);
    connect(m_pause, &QSpinBox::valueChanged, m_console.show(), &ShowFacet::setSequencePause);
    // The pause belongs to the console and can change outside this window. When the change began
    // in this spin box, setValue finds the same value and emits nothing, which ends the loop.
    connect(m_console.show(), &ShowFacet::sequencePauseChanged, this, [this](int seconds) {
        m_pause->setValue(seconds);
        rebuild();
    });
    connect(m_model.get(), &DocumentEditing::changed, this, &SequenceEditorWindow::rebuild);
    // A drop in the list moves the step in the file.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                if (m_rebuilding)
                    return;
                const int count = end - start + 1;
                // Qt counts the drop position before the move, while moveRows wants the index
                // afterwards, so a downward move subtracts the rows that left. Dragging row 1
                // below row 3 arrives with row 4 and gives 3; dragging row 3 above row 1 arrives
                // with row 1 and stays 1.
                const int to = row > start ? row - count : row;
                // Queued, because moving rows in the model leads to rebuild, which would clear the
                // list while the view is still finishing its drop. Until then the list is ahead of
                // the model.
                QMetaObject::invokeMethod(this, [this, start, count, to] {
                    m_model->moveRows(start, count, to);
                    selectRow(to);
                }, Qt::QueuedConnection);
            });
    EditorPlayback &playback = m_console.editorPlayback();
    connect(&playback, &EditorPlayback::sequenceRunningChanged, this, &SequenceEditorWindow::updatePlayState);
    connect(&playback, &EditorPlayback::sequenceStepChanged, this, &SequenceEditorWindow::rebuild);

    resize(720, 560);
    watchFile();
    updateTitle();
    rebuild();
    updatePlayState();
}

SequenceEditorWindow::~SequenceEditorWindow() = default;

QString SequenceEditorWindow::lengthText() const
{
    const int pauses = m_model->pausesPerTurn();
    const int seconds = pauses * m_console.show()->sequencePause();
    // From a minute up, the seconds are padded to two digits: 13 pauses of 5 s make 65 s, shown as
    // "1 min 05 s".
    const QString time = seconds >= 60 ? QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                       : QStringLiteral("%1 s").arg(seconds);
    if (m_model->steps().contains(QStringLiteral("END")))
        return QStringLiteral("Un tour : %1 pauses, %2 (la pause vide après END comprise)").arg(pauses).arg(time);
    return QStringLiteral("Sans END, un tour passe par les 255 pas et le pas vide : %1 pauses, %2").arg(pauses).arg(time);
}

// Refills the list from the model and restores the current row by index. Each model row must yield
// exactly one item, comments and blanks included; skipping one would shift the indexes that the
// buttons and drags pass to the model.
void SequenceEditorWindow::rebuild()
{
    const int current = m_list->currentRow();
    // The player reports a step number, which is mapped back to a row. When it is stopped, -1
    // matches no row and no mark is drawn.
    const int playing = m_console.editorPlayback().isSequenceRunning()
        ? m_model->rowOfStep(m_console.editorPlayback().sequenceStep()) : -1;
    m_rebuilding = true;
    m_list->clear();
    const EditorColours colours = EditorColours::of(m_list->palette());
    const int end = m_model->endRow();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const SequenceEditing::RowKind kind = m_model->rowKind(row);
        const int step = m_model->stepNumber(row);
        // Without END, endRow is negative and nothing counts as after it. With END at row 4, a
        // numbered step at row 5 is marked, while a row there without a step number keeps its
        // usual look.
        const bool after = end >= 0 && row > end && step > 0;   // never played
        QString text;
        if (kind == SequenceEditing::RowKind::Comment) {
            text = m_model->rowText(row);
        } else {
            const QString shown = kind == SequenceEditing::RowKind::Blank ? QStringLiteral("(vide)")
                                                                         : m_model->rowText(row);
            // The step's text and its kind go in together, in one pass. A text containing "%1"
            // therefore stays intact; a separate arg call for the kind would replace that "%1" and
            // leave the kind's own place unfilled.
            text = QStringLiteral("%1%2.  %3    (%4)")
                       .arg(row == playing ? QStringLiteral("▶ ") : QString())
                       .arg(step > 0 ? QString::number(step) : QStringLiteral("-"))
                       .arg(shown, after ? QStringLiteral("après END : jamais joué") : SequenceEditing::kindText(kind));
        }
        auto *item = new QListWidgetItem(text, m_list);
        if (after) {
            item->setForeground(colours.afterEnd);
            item->setToolTip(QStringLiteral("Le lecteur revient au début à END : ce pas n'est jamais joué."));
            continue;
        }
        switch (kind) {
        case SequenceEditing::RowKind::Comment: item->setForeground(colours.comment); break;
        case SequenceEditing::RowKind::End: item->setForeground(colours.end); break;
        case SequenceEditing::RowKind::Cycle: item->setForeground(colours.cycle); break;
        case SequenceEditing::RowKind::Unknown:
        case SequenceEditing::RowKind::Ignored: item->setForeground(colours.unknown); break;
        default: break;
        }
        if (kind == SequenceEditing::RowKind::Unknown)
            item->setToolTip(QStringLiteral("Ce texte ne nomme aucune animation, ni END, ni un cycle : le pas ne fait rien. Il est gardé tel quel."));
    }
    // This keeps the index, not the step, so methods that shift rows call selectRow afterwards. A
    // shorter list falls back to its last row, and an empty one to -1, no current row.
    m_list->setCurrentRow(qMin(current, m_list->count() - 1));
    m_rebuilding = false;
    m_length->setText(lengthText());
    setNotes(QStringLiteral("%1 pas sur 255").arg(m_model->stepCount()));
}

void SequenceEditorWindow::changeEvent(QEvent *event)
{
    DocumentWindow::changeEvent(event);
    // Another theme: the marks take their colours from it, once the list
    // has the new palette.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, &SequenceEditorWindow::rebuild, Qt::QueuedConnection);
}

// New rows go just below the current one, or at the end without one: with row 2 current the result
// is 3.
int SequenceEditorWindow::insertRow() const
{
    const int row = m_list->currentRow();
    return row < 0 ? m_model->rowCount() : row + 1;
}

// The bounds are the list's, not the model's, so a new row can be selected only once rebuild has
// added it. A row out of range leaves the selection unchanged.
void SequenceEditorWindow::selectRow(int row)
{
    if (row >= 0 && row < m_list->count())
        m_list->setCurrentRow(row);
}

void SequenceEditorWindow::addAnimation()
{
    const int row = insertRow();
    if (m_model->insertStep(row, m_animations->currentText()))
        selectRow(row);
}

void SequenceEditorWindow::addEnd()
{
    const int row = insertRow();
    if (m_model->insertStep(row, QStringLiteral("END")))
        selectRow(row);
}

void SequenceEditorWindow::addCycle()
{
    const int row = insertRow();
    if (m_cycles->count() > 0 && m_model->insertStep(row, m_cycles->currentText()))
        selectRow(row);
}

void SequenceEditorWindow::addComment(const QString &text)
{
    const int row = insertRow();
    m_model->insertComment(row, text);
    selectRow(row);
}

void SequenceEditorWindow::togglePlay()
{
    EditorPlayback &playback = m_console.editorPlayback();
    if (playback.isSequenceRunning()) {
        playback.stopSequence();
    } else {
        // The selected row may have no step number, so the search goes down from it, or from the
        // top without a selection, to the first numbered row. A comment between steps 2 and 3
        // starts at 3. If no numbered row follows, play starts at step 1.
        int step = 1;
        for (int row = qMax(0, m_list->currentRow()); row < m_model->rowCount(); ++row) {
            if (m_model->stepNumber(row) > 0) {
                step = m_model->stepNumber(row);
                break;
            }
        }
        // The player gets the whole list and a starting number, not a list cut at the selection,
        // so a later turn can include the earlier steps.
        playback.playSequence(m_model->steps(), step);
    }
    updatePlayState();
}

// Runs on the player's signal and also straight from togglePlay, so after a click the button
// matches the player's state even if no signal came. The rebuild adds or removes the play mark.
void SequenceEditorWindow::updatePlayState()
{
    const bool running = m_console.editorPlayback().isSequenceRunning();
    m_play->setText(running ? QStringLiteral("Arrêter la séquence") : QStringLiteral("Lire depuis le pas choisi"));
    m_play->setToolTip(running ? QStringLiteral("Arrête l'animation tout de suite, la séquence à la fin de sa pause")
                               : QStringLiteral("Joue la séquence avec le lecteur de séquences, depuis le pas choisi"));
    rebuild();
}

} // namespace jdl
