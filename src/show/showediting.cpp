/*
 * Turns user gestures on a show into edits that can be undone. Each public edit hands a lambda to
 * edit(), which runs it on the shared document, restores the lines if it is refused or leaves the
 * show unreadable, and otherwise pushes the lines before and after onto the undo stack. Positions
 * are snapped to the grid before they become a block's start or length.
 */
#include "show/showediting.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace jdl {

namespace {

// Holds all the lines before and after one edit, so undoing needs no knowledge of what the edit
// did. It keeps a reference to the document, which must outlive the command.
class ShowLinesCommand : public QUndoCommand
{
public:
    ShowLinesCommand(const QString &text, ShowDocument &document, QVector<LineDocument::Line> before,
                     QVector<LineDocument::Line> after)
        : QUndoCommand(text)
        , m_document(document)
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }
    void undo() override { m_document.setLines(m_before); }
    void redo() override
    {
        // The edit itself already changed the document: the first redo,
        // from push(), has nothing to do.
        if (m_done)
            m_document.setLines(m_after);
        m_done = true;
    }

private:
    ShowDocument &m_document;
    const QVector<LineDocument::Line> m_before;
    const QVector<LineDocument::Line> m_after;
    bool m_done = false;
};

} // namespace

ShowEditing::ShowEditing(ShowDocument &document)
    : m_document(document)
    , m_undo(std::make_unique<QUndoStack>())
{
}

// Defined here, where QUndoStack is a complete type, as unique_ptr needs in order to delete it.
ShowEditing::~ShowEditing() = default;

double ShowEditing::snapped(double seconds) const
{
    return m_document.grid().snap(seconds, m_snap, m_onsets);
}

ShowTime ShowEditing::startAt(double seconds, bool musical) const
{
    if (musical)
        return {true, m_document.grid().snapBeat(seconds, m_snap, m_onsets)};
    // Clamped because parseBlock() refuses a start below 0 seconds.
    return {false, std::max(0.0, snapped(seconds))};
}

// Returns true only if the lines really changed and the show still reads. A change may fail
// halfway: the lines saved first are put back, so callers need no clean-up of their own.
template <typename Edit>
bool ShowEditing::edit(const QString &text, Edit change)
{
    if (!m_document.isValid())
        return false;
    const QVector<LineDocument::Line> before = m_document.lines();
    if (!change() || !m_document.isValid()) {
        m_document.setLines(before);
        return false;
    }
    // An edit that changes nothing, such as choosing the same song, adds no step to the undo
    // stack.
    if (m_document.lines() == before)
        return false;
    m_undo->push(new ShowLinesCommand(text, m_document, before, m_document.lines()));
    return true;
}

int ShowEditing::place(const ShowBlock &content, double startSeconds, double endSeconds, bool musical)
{
    int index = -1;
    const bool placed = edit(QStringLiteral("Placer un bloc"), [&] {
        ShowBlock block = content;
        block.start = startAt(startSeconds, musical);
        const ShowGrid &grid = m_document.grid();
        if (musical) {
            // Both ends are snapped and then subtracted as beat numbers, so the length counts
            // beats and not seconds.
            block.length = {true, grid.snapBeat(endSeconds, m_snap, m_onsets) - block.start.value};
        } else {
            block.length = {false, snapped(endSeconds) - block.start.value};
        }
        // Written as a negation so that NaN is refused too. Start and end snapped to the same
        // place give 0 and are refused.
        if (!(block.length.value >= ShowDocument::kMinLength))
            return false;
        index = m_document.appendBlock(block);
        return index >= 0;
    });
    return placed ? index : -1;
}

// Start and length keep their units, so a block measured in beats may last a different number of
// seconds at its new place.
bool ShowEditing::move(int index, double startSeconds)
{
    return edit(QStringLiteral("Déplacer un bloc"), [&] {
        if (index < 0 || index >= m_document.blocks().size())
            return false;
        // A copy, since replaceBlock() makes the document build its blocks again.
        ShowBlock block = m_document.blocks()[index];
        block.start = startAt(startSeconds, block.start.musical);
        m_document.replaceBlock(index, block);
        return true;
    });
}

bool ShowEditing::resize(int index, double endSeconds)
{
    return edit(QStringLiteral("Changer la durée d'un bloc"), [&] {
        if (index < 0 || index >= m_document.blocks().size())
            return false;
        ShowBlock block = m_document.blocks()[index];
        const ShowGrid &grid = m_document.grid();
        if (block.length.musical) {
            // A start in seconds is converted to a beat first, so that the length is a difference
            // of two beat numbers.
            const double startBeat = block.start.musical ? block.start.value : grid.beatAt(block.start.value);
            block.length.value = grid.snapBeat(endSeconds, m_snap, m_onsets) - startBeat;
        } else {
            block.length.value = snapped(endSeconds) - block.beginSeconds(grid);
        }
        if (!(block.length.value >= ShowDocument::kMinLength))
            return false;
        m_document.replaceBlock(index, block);
        return true;
    });
}

// The copy becomes the last line, so it wins over the original if both start at the same position.
int ShowEditing::copy(int index, double startSeconds)
{
    int made = -1;
    const bool copied = edit(QStringLiteral("Copier un bloc"), [&] {
        if (index < 0 || index >= m_document.blocks().size())
            return false;
        ShowBlock block = m_document.blocks()[index];
        block.start = startAt(startSeconds, block.start.musical);
        made = m_document.appendBlock(block);
        return made >= 0;
    });
    return copied ? made : -1;
}

bool ShowEditing::remove(int index)
{
    return edit(QStringLiteral("Supprimer un bloc"), [&] {
        if (index < 0 || index >= m_document.blocks().size())
            return false;
        m_document.removeBlock(index);
        return true;
    });
}

bool ShowEditing::setSong(const QString &path)
{
    return edit(QStringLiteral("Changer de chanson"), [&] {
        m_document.setSongPath(path);
        return true;
    });
}

bool ShowEditing::shiftGrid(double seconds)
{
    return edit(QStringLiteral("Décaler la grille"), [&] {
        ShowGrid grid = m_document.grid();
        grid.shift(seconds);
        m_document.setGrid(grid);
        return true;
    });
}

bool ShowEditing::stretchGrid(double factor, double anchorSeconds)
{
    return edit(QStringLiteral("Étirer la grille"), [&] {
        // Refuses zero, negative factors and NaN, which would break the order of the beats.
        if (!(factor > 0))
            return false;
        ShowGrid grid = m_document.grid();
        grid.stretch(factor, anchorSeconds);
        m_document.setGrid(grid);
        return true;
    });
}

bool ShowEditing::moveBeat(int index, double seconds)
{
    return edit(QStringLiteral("Déplacer un temps"), [&] {
        ShowGrid grid = m_document.grid();
        if (!grid.moveBeat(index, seconds))
            return false;
        m_document.setGrid(grid);
        return true;
    });
}

// firstDownbeat counts from 0. Going from 4 beats a bar to 3 makes a block at 2:4 unreadable, as
// its beat must then be below 4; the show becomes invalid and edit() puts the old lines back.
bool ShowEditing::setBars(int beatsPerBar, int firstDownbeat)
{
    return edit(QStringLiteral("Changer la mesure"), [&] {
        if ((beatsPerBar != 3 && beatsPerBar != 4) || firstDownbeat < 0)
            return false;
        ShowGrid grid = m_document.grid();
        grid.beatsPerBar = beatsPerBar;
        grid.firstDownbeat = firstDownbeat;
        m_document.setGrid(grid);
        return true;
    });
}

} // namespace jdl
