/*
 * Shows an animation document as a grid of lamps and lets the user paint, rearrange and play its
 * steps. AnimationGrid draws the rows and turns mouse and keys into calls on the AnimationEditing
 * model; the model's changed signal then brings the grid's size and selection, and the window's
 * buttons and summary, up to date. AnimationEditorWindow owns the model and connects the toolbar
 * to it, using the grid's selection as the target. Playback goes through the console's one
 * preview, which other windows can take over, so m_previewing records whether this window is the
 * one playing. Rows count from 0 in the model and grid, while play() and the texts shown count
 * from 1.
 */
#include "gui/animationeditor.h"

#include "backend/consolebackend.h"
#include "backend/documentediting.h"
#include "backend/editorplayback.h"
#include "gui/palettecolours.h"

#include <QAction>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace jdl {

namespace {

// Pixel positions of the columns, from left to right: row number, lamps, value, text of the line.
// GridHeader and AnimationGrid both draw from them, which keeps headings and rows aligned.
constexpr int kHeaderHeight = 40;
constexpr int kCellsLeft = AnimationGrid::kNumberWidth;
constexpr int kValueLeft = kCellsLeft + AnimationEditing::kCells * AnimationGrid::kCellSize + 8;
constexpr int kTextLeft = kValueLeft + AnimationGrid::kValueWidth;

// font at scale of its size, whether the size is set in points or pixels.
QFont scaledFont(const QFont &font, double scale)
{
    QFont scaled = font;
    // Qt gives a point size of -1 for a font set in pixels. The pixel branch then scales the size
    // really in use and keeps it at 1 or more, as Qt refuses a size of 0.
    if (font.pointSizeF() > 0)
        scaled.setPointSizeF(font.pointSizeF() * scale);
    else
        scaled.setPixelSize(qMax(1, qRound(QFontInfo(font).pixelSize() * scale)));
    return scaled;
}

// The column headers: each lamp's value, and which lamp of the desk it is.
class GridHeader : public QWidget
{
public:
    explicit GridHeader(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("gridHeader"));
        setFixedHeight(kHeaderHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QFont small = scaledFont(font(), 0.75);
        p.drawText(QRect(0, 0, kCellsLeft, kHeaderHeight), Qt::AlignCenter, QStringLiteral("Pas"));
        for (int c = 0; c < AnimationEditing::kCells; ++c) {
            // The upper half of the heading holds the lamp's number from 1, the lower half its
            // value in the small font.
            const QRect r(kCellsLeft + c * AnimationGrid::kCellSize, 0, AnimationGrid::kCellSize, kHeaderHeight);
            p.setFont(font());
            p.drawText(r.adjusted(0, 2, 0, -kHeaderHeight / 2), Qt::AlignCenter, QString::number(c + 1));
            p.setFont(small);
            p.drawText(r.adjusted(0, kHeaderHeight / 2, 0, 0), Qt::AlignCenter,
                       QString::number(AnimationEditing::cellBit(c)));
        }
        p.setFont(font());
        p.drawText(QRect(kValueLeft, 0, AnimationGrid::kValueWidth, kHeaderHeight), Qt::AlignCenter,
                   QStringLiteral("Valeur"));
        p.drawText(QRect(kTextLeft + 6, 0, width() - kTextLeft, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Ligne du fichier"));
    }
};

} // namespace

AnimationGrid::AnimationGrid(AnimationEditing &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, which is all that painting
    // needs.
    setMouseTracking(false);
    setToolTip(QStringLiteral("Cliquez une lampe pour l'allumer ou l'éteindre, glissez pour en peindre plusieurs"));
    connect(&m_model, &DocumentEditing::changed, this, &AnimationGrid::modelChanged);
    // The model may already hold rows, and no signal has told of them, so the size is worked out
    // once here.
    modelChanged();
}

// Leaves 2 pixels free on each side, so neighbouring lamps stand 4 apart. This is for drawing;
// cellAt() takes the whole square, gaps included.
QRect AnimationGrid::cellRect(int row, int column)
{
    return QRect(kCellsLeft + column * kCellSize + 2, row * kRowHeight + 2, kCellSize - 4, kRowHeight - 4);
}

QSize AnimationGrid::sizeHint() const
{
    // One row more than the model holds, and never less than two: 10 rows ask for the height of
    // 11, an empty document for that of 2.
    return QSize(kTextLeft + 260, qMax(1, m_model.rowCount()) * kRowHeight + kRowHeight);
}

// The selection runs between m_anchor and m_current, whichever is lower. With the anchor on row 5
// and the current row 2, it starts at 2 and counts 4 rows.
int AnimationGrid::selectionFirst() const { return qMin(m_current, m_anchor); }
int AnimationGrid::selectionCount() const
{
    // Both ends rest on 0 in an empty document, which would otherwise count as one selected row.
    return m_model.rowCount() == 0 ? 0 : qAbs(m_current - m_anchor) + 1;
}

// Out-of-range rows are brought to the nearest end, so callers can pass m_current - 1 or + 1
// unchecked. With extend the anchor stays and the selection grows or shrinks from it; without, it
// collapses to one row.
void AnimationGrid::selectRow(int row, bool extend)
{
    const int last = qMax(0, m_model.rowCount() - 1);
    m_current = qBound(0, row, last);
    if (!extend)
        m_anchor = m_current;
    // A kept anchor can lie past the end after rows were removed.
    m_anchor = qBound(0, m_anchor, last);
    update();
    emit selectionChanged();
}

// The row counts from 0; -1 marks none.
void AnimationGrid::setPlayingRow(int row)
{
    if (row == m_playing)
        return;
    m_playing = row;
    update();
}

void AnimationGrid::modelChanged()
{
    // The scroll area stretches the grid to its viewport but not below this minimum, so the
    // minimum is what makes long documents scroll.
    setMinimumHeight(sizeHint().height());
    setMinimumWidth(kTextLeft + 120);
    const int last = qMax(0, m_model.rowCount() - 1);
    // Pulls back a selection that lost its rows. With 10 rows cut to 4, current row 9 and anchor 7
    // both end on 3, leaving a single row selected.
    if (m_current > last || m_anchor > last)
        selectRow(qMin(m_current, last), m_anchor != m_current);
    update();
}

bool AnimationGrid::cellAt(const QPoint &at, int *row, int *column) const
{
    const int r = at.y() / kRowHeight;
    const int c = (at.x() - kCellsLeft) / kCellSize;
    // Tests the coordinates as well as the results, because integer division rounds towards zero:
    // a point just above or left of the lamps would pass for row or column 0. On false, row and
    // column are left untouched.
    if (at.y() < 0 || r >= m_model.rowCount() || at.x() < kCellsLeft || c >= AnimationEditing::kCells)
        return false;
    *row = r;
    *column = c;
    return true;
}

void AnimationGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const EditorColours colours = EditorColours::of(palette());
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    p.fillRect(event->rect(), base);
    // Rows outside the area to repaint are skipped, so the cost follows what is visible and not
    // the length of the document.
    const int first = qMax(0, event->rect().top() / kRowHeight);
    const int last = qMin(m_model.rowCount() - 1, event->rect().bottom() / kRowHeight);
    const int selFirst = selectionFirst();
    // An empty selection gives -1 here, below selFirst, so that no row matches.
    const int selLast = selFirst + selectionCount() - 1;
    const QColor selected = mixColours(base, palette().color(QPalette::Highlight), 0.35);
    for (int row = first; row <= last; ++row) {
        const QRect line(0, row * kRowHeight, width(), kRowHeight);
        const bool after = m_model.isAfterEnd(row);
        const QColor rowBase = row >= selFirst && row <= selLast ? selected : base;
        if (rowBase != base)
            p.fillRect(line, rowBase);
        const QRect numberArea(0, line.top(), kCellsLeft - 6, kRowHeight);
        QColor numberPen = after ? readableOn(colours.afterEnd, rowBase) : readableOn(text, rowBase);
        if (row == m_playing) {
            // The right edge is moved in to kCellsLeft: the playing colour covers the number
            // column and leaves the selection colour visible on the rest of the row.
            p.fillRect(line.adjusted(0, 0, -(width() - kCellsLeft), 0), colours.playing);
            numberPen = readableOn(text, colours.playing);
        }
        p.setPen(numberPen);
        const QString number = (row == m_playing ? QStringLiteral("▶ ") : QString()) + QString::number(row + 1);
        p.drawText(numberArea, Qt::AlignVCenter | Qt::AlignRight, number);
        // An END row has no lamps or value: a thick line takes their place and the loop moves on
        // to the next row.
        if (m_model.rowKind(row) == AnimationEditing::RowKind::End) {
            const int y = line.center().y();
            const QColor endPen = readableOn(colours.end, rowBase);
            p.setPen(QPen(endPen, 3));
            p.drawLine(kCellsLeft, y, kValueLeft - 6, y);
            p.setPen(endPen);
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.drawText(QRect(kValueLeft, line.top(), width() - kValueLeft, kRowHeight),
                       Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("END : retour au pas 1"));
            // The painter is shared by the rows, so the bold font must be undone before leaving
            // this one.
            p.setFont(font());
            continue;
        }
        for (int c = 0; c < AnimationEditing::kCells; ++c) {
            QColor fill = m_model.isCellLit(row, c) ? colours.lit : colours.unlit;
            if (after)
                fill = mixColours(fill, base, 0.4);   // paler: never played
            p.fillRect(cellRect(row, c), fill);
        }
        p.setPen(after ? readableOn(colours.afterEnd, rowBase) : readableOn(text, rowBase));
        p.drawText(QRect(kValueLeft, line.top(), kValueWidth - 8, kRowHeight), Qt::AlignVCenter | Qt::AlignRight,
                   QString::number(m_model.pattern(row)));
        // A Text row keeps its lamps and value and adds the line as it stands in the file. This
        // comes before the note for rows after END, so such a row shows its own text even there.
        if (m_model.rowKind(row) == AnimationEditing::RowKind::Text) {
            p.setPen(readableOn(colours.noStep, rowBase));
            const QString line_ = m_model.rowText(row);
            const QString shown = line_.isEmpty() ? QStringLiteral("(ligne vide)") : QStringLiteral("« %1 »").arg(line_);
            p.drawText(QRect(kTextLeft + 6, line.top(), width() - kTextLeft - 6, kRowHeight),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(shown, Qt::ElideRight, width() - kTextLeft - 12));
        } else if (after) {
            p.drawText(QRect(kTextLeft + 6, line.top(), width() - kTextLeft - 6, kRowHeight),
                       Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("après END : jamais joué"));
        }
    }
}

// A left click on a lamp selects that row alone, whatever Shift says, and starts a paint stroke.
// Elsewhere on a row, or with another button, the click selects the row, and Shift extends the
// selection to it.
void AnimationGrid::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    int row = 0;
    int column = 0;
    if (event->button() == Qt::LeftButton && cellAt(event->position().toPoint(), &row, &column)) {
        selectRow(row, false);
        m_model.beginPaint(row, column);
        return;
    }
    const int r = event->position().toPoint().y() / kRowHeight;
    if (r >= 0 && r < m_model.rowCount())
        selectRow(r, event->modifiers() & Qt::ShiftModifier);
}

void AnimationGrid::mouseMoveEvent(QMouseEvent *event)
{
    int row = 0;
    int column = 0;
    // Moves outside the lamps are ignored without ending the stroke, so painting resumes when the
    // pointer comes back.
    if (m_model.isPainting() && cellAt(event->position().toPoint(), &row, &column))
        m_model.paintCell(row, column);
}

void AnimationGrid::mouseReleaseEvent(QMouseEvent *)
{
    // Runs on the release of any button, including after a press that started no stroke, so
    // endPaint() has to accept that.
    m_model.endPaint();
}

// Up and Down move the current row, with Shift extending the selection. Keys 1 to 8 toggle a lamp
// of the current row, even when several rows are selected: key 3 toggles column 2. The row count
// is checked because m_current is 0 in an empty document too. Other keys go on to QWidget.
void AnimationGrid::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->key() == Qt::Key_Up)
        selectRow(m_current - 1, shift);
    else if (event->key() == Qt::Key_Down)
        selectRow(m_current + 1, shift);
    else if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_8 && m_model.rowCount() > 0)
        m_model.toggleCell(m_current, event->key() - Qt::Key_1);
    else
        QWidget::keyPressEvent(event);
}

// --- the window ------------------------------------------------------------

AnimationEditorWindow *AnimationEditorWindow::open(ConsoleBackend &console, const QString &path, QWidget *parent,
                                                   QString *error)
{
    // The document is opened before a window exists, so a failure leaves no window to close and
    // returns null.
    auto model = std::make_unique<AnimationEditing>(console.programFolder());
    if (!model->open(path, error))
        return nullptr;
    return new AnimationEditorWindow(console, std::move(model), parent);
}

// The base class is initialised first, while model still owns the document, so *model is valid
// there. Moving the pointer into m_model does not move the document, and the reference given to
// the base stays good.
AnimationEditorWindow::AnimationEditorWindow(ConsoleBackend &console, std::unique_ptr<AnimationEditing> model,
                                             QWidget *parent)
    : DocumentWindow(*model, QStringLiteral("Éditeur d'animation"), parent)
    , m_console(console)
    , m_model(std::move(model))
{
    QToolBar *bar = addToolBar(QStringLiteral("Animation"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_play = bar->addAction(QStringLiteral("Lire"), this, &AnimationEditorWindow::togglePlay);
    m_capture = bar->addAction(QStringLiteral("Capturer"), this, &AnimationEditorWindow::capture);
    m_capture->setToolTip(QStringLiteral("Ajoute comme pas les lampes que la carte montre maintenant"));
    bar->addSeparator();
    m_insert = bar->addAction(QStringLiteral("Insérer"), this, [this] {
        m_model->insertStep(m_grid->selectionFirst());
    });
    m_insert->setShortcut(Qt::Key_Insert);
    m_duplicate = bar->addAction(QStringLiteral("Dupliquer"), this, [this] {
        const int first = m_grid->selectionFirst();
        const int count = m_grid->selectionCount();
        if (m_model->duplicateRows(first, count)) {
            // The first call sets the anchor and the second extends from it, so their order
            // matters. With first 2 and count 3, rows 5 to 7 end up selected.
            m_grid->selectRow(first + count);
            m_grid->selectRow(first + 2 * count - 1, true);
        }
    });
    m_remove = bar->addAction(QStringLiteral("Supprimer"), this, [this] {
        // The selection is not adjusted here: when it falls past the last row, the grid's
        // modelChanged() pulls it back.
        m_model->removeRows(m_grid->selectionFirst(), m_grid->selectionCount());
    });
    m_remove->setShortcut(QKeySequence::Delete);
    m_up = bar->addAction(QStringLiteral("Monter"), this, [this] {
        const int first = m_grid->selectionFirst();
        const int count = m_grid->selectionCount();
        if (first == 0)
            return;
        // The selection follows the moved rows, so the action can be repeated. Rows 4 and 5 move
        // to 3 and 4: first - 1 is 3 and first + count - 2 is 4.
        m_model->moveRows(first, count, first - 1);
        m_grid->selectRow(first - 1);
        m_grid->selectRow(first + count - 2, true);
    });
    m_down = bar->addAction(QStringLiteral("Descendre"), this, [this] {
        const int first = m_grid->selectionFirst();
        const int count = m_grid->selectionCount();
        if (first + count >= m_model->rowCount())
            return;
        // Rows 4 and 5 move to 5 and 6: first + 1 is 5 and first + count is 6.
        m_model->moveRows(first, count, first + 1);
        m_grid->selectRow(first + 1);
        m_grid->selectRow(first + count, true);
    });
    m_end = bar->addAction(QStringLiteral("END ici"), this, [this] { m_model->insertEnd(m_grid->selectionFirst()); });
    m_end->setToolTip(QStringLiteral("Insère END avant le pas choisi : l'animation revient au pas 1 là"));
    addToolBarBreak();
    QToolBar *file = addToolBar(QStringLiteral("Fichier"));
    file->setMovable(false);
    file->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addFileActions(file);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Sits above the scroll area and not inside it, so the headings stay in view as the rows
    // scroll down.
    layout->addWidget(new GridHeader(central));
    m_scroll = new QScrollArea(central);
    // The toolbar's lambdas above use m_grid, which is set only here. They run when an action is
    // triggered, so the grid must exist before the constructor ends.
    m_grid = new AnimationGrid(*m_model, m_scroll);
    m_scroll->setWidget(m_grid);
    m_scroll->setWidgetResizable(true);
    layout->addWidget(m_scroll, 1);
    setCentralWidget(central);

    AnimationPreview &preview = m_console.editorPlayback().preview();
    connect(&preview, &AnimationPreview::playingChanged, this, &AnimationEditorWindow::updatePlayState);
    connect(&preview, &AnimationPreview::playingRowChanged, this, [this](int row) {
        // The preview is shared, and rows played for another window must not be marked in this
        // grid.
        if (!m_previewing)
            return;
        m_grid->setPlayingRow(row);
        // Aims at the middle of the row with a margin of one row height, so part of the
        // neighbouring rows shows as well. A row of -1 does not scroll.
        if (row >= 0)
            m_scroll->ensureVisible(0, row * AnimationGrid::kRowHeight + AnimationGrid::kRowHeight / 2, 0,
                                    AnimationGrid::kRowHeight);
    });
    connect(m_console.desk(), &DeskFacet::switchedOnChanged, this, &AnimationEditorWindow::updatePlayState);
    // The summary includes the period and the tempo, so it has to be rebuilt when either changes.
    connect(m_console.show(), &ShowFacet::playerPeriodChanged, this, &AnimationEditorWindow::refresh);
    connect(m_console.show(), &ShowFacet::tempoChanged, this, &AnimationEditorWindow::refresh);
    // The grid connected to this signal in its own constructor, and Qt calls slots in the order
    // they were connected. The selection is thus already within the new row count when refresh()
    // reads it.
    connect(m_model.get(), &DocumentEditing::changed, this, [this] {
        refresh();
        // A preview under way plays the grid as it is now, from the next step.
        AnimationPreview &running = m_console.editorPlayback().preview();
        // playingRow() counts from 0 and play() from 1: with row 4 playing, the next step is 4 + 2
        // = 6. With no row playing, -1 gives 1.
        if (m_previewing && running.isPlaying())
            running.play(m_model->playerLines(), qMax(1, running.playingRow() + 2));
    });
    connect(m_grid, &AnimationGrid::selectionChanged, this, &AnimationEditorWindow::refresh);

    resize(760, 640);
    watchFile();
    updateTitle();
    updatePlayState();
    refresh();
}

AnimationEditorWindow::~AnimationEditorWindow()
{
    // Covers a window deleted without being closed. A second call finds m_previewing false and
    // does nothing.
    aboutToClose();
}

void AnimationEditorWindow::aboutToClose()
{
    if (m_previewing) {
        // Cleared before stop(), so that signals sent during the call are not taken for news of
        // this window's playback. A preview that belongs to another window is left running.
        m_previewing = false;
        m_console.editorPlayback().preview().stop();
    }
}

QString AnimationEditorWindow::periodText() const
{
    // The period is read the same way in both cases; a tempo above 0 only changes what the text
    // says it comes from.
    const double bpm = m_console.show()->tempoBpm();
    if (bpm > 0)
        return QStringLiteral("%1 ms par pas (tempo tapé, %2 BPM)").arg(m_console.show()->playerPeriod()).arg(qRound(bpm));
    return QStringLiteral("%1 ms par pas (fader général)").arg(m_console.show()->playerPeriod());
}

void AnimationEditorWindow::refresh()
{
    const int rows = m_model->rowCount();
    // Negative when the document has no END. With 12 rows and END on row 8, the summary begins "12
    // pas, END au pas 9".
    const int end = m_model->endRow();
    QString summary = rows == 1 ? QStringLiteral("1 pas") : QStringLiteral("%1 pas").arg(rows);
    if (end >= 0)
        summary += QStringLiteral(", END au pas %1").arg(end + 1);
    summary += QStringLiteral(" ; ") + periodText();
    const QString notes = m_model->notes();
    setNotes(notes.isEmpty() ? summary : summary + QLatin1Char('\n') + notes);
    const bool any = rows > 0;
    m_insert->setEnabled(m_model->canInsert());
    m_capture->setEnabled(m_model->canInsert());
    m_end->setEnabled(m_model->canInsert());
    // Needs room for as many new rows as are selected, where the insert actions need room for one
    // call's worth.
    m_duplicate->setEnabled(any && m_model->canInsert(m_grid->selectionCount()));
    m_remove->setEnabled(any);
    // These two conditions match the early returns in the move actions, so a block at the top or
    // bottom edge cannot be moved further.
    m_up->setEnabled(any && m_grid->selectionFirst() > 0);
    m_down->setEnabled(any && m_grid->selectionFirst() + m_grid->selectionCount() < rows);
}

void AnimationEditorWindow::togglePlay()
{
    AnimationPreview &preview = m_console.editorPlayback().preview();
    if (m_previewing && preview.isPlaying()) {
        m_previewing = false;
        preview.stop();
        // Must be done by hand, since the handler of playingRowChanged ignores signals once
        // m_previewing is false.
        m_grid->setPlayingRow(-1);
    } else {
        // Starts at the current row, which may be either end of a selection. m_previewing is set
        // after play() returns, so rows signalled during the call are ignored and the mark is set
        // below.
        m_previewing = preview.play(m_model->playerLines(), m_grid->currentRow() + 1);
        if (m_previewing)
            m_grid->setPlayingRow(preview.playingRow());
    }
    updatePlayState();
}

void AnimationEditorWindow::updatePlayState()
{
    AnimationPreview &preview = m_console.editorPlayback().preview();
    if (m_previewing && !preview.isPlaying()) {
        m_previewing = false;   // another window took it, or the console went off
        m_grid->setPlayingRow(-1);
    }
    m_play->setText(m_previewing ? QStringLiteral("Arrêter") : QStringLiteral("Lire"));
    const bool on = m_console.desk()->isSwitchedOn();
    // Stays enabled during a preview even if the console is off, so that it can still be stopped.
    m_play->setEnabled(on || m_previewing);
    m_play->setToolTip(on ? QStringLiteral("Joue les pas sur la carte et le pupitre depuis le pas choisi")
                          : QStringLiteral("Allumez la console (START) pour jouer l'animation sur la carte"));
}

void AnimationEditorWindow::capture()
{
    // The new step goes right below the selection: with rows 3 and 4 selected, it becomes row 5.
    // Selecting it afterwards makes the next capture land below it, so repeated captures stay in
    // order.
    const int row = m_model->rowCount() == 0 ? 0 : m_grid->selectionFirst() + m_grid->selectionCount();
    if (m_model->captureStep(row, m_console.editorPlayback().preview().capture()))
        m_grid->selectRow(row);
}

} // namespace jdl
