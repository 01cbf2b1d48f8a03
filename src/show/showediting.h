#pragma once

#include "show/showdocument.h"

#include <QString>
#include <QVector>
#include <memory>

class QUndoStack;

namespace jdl {

// The edits of a show, each an undoable command on a QUndoStack (QtGui):
// a command holds the document's lines before and after it, so undo and
// redo give back the file byte for byte. Times the editor is handed are song
// positions in seconds, pulled onto the grid or the onsets as the snap mode
// says; a block in musical time stays in musical time. An edit that would
// leave the show unreadable (beats before the song's start, say) is refused
// and changes nothing.
class ShowEditing
{
public:
    explicit ShowEditing(ShowDocument &document);
    ~ShowEditing();

    QUndoStack &undoStack() { return *m_undo; }
    ShowDocument &document() { return m_document; }

    void setSnap(ShowSnap snap) { m_snap = snap; }
    ShowSnap snap() const { return m_snap; }
    // The song's onsets, sorted, for ShowSnap::Onset.
    void setOnsets(const QVector<double> &onsets) { m_onsets = onsets; }
    double snapped(double seconds) const;

    // A new block of content (its kind and what goes with it) from start to
    // end; musical: placed on the grid. Returns its index, -1 when refused.
    int place(const ShowBlock &content, double startSeconds, double endSeconds, bool musical);
    // The block starts at another place, its length kept.
    bool move(int block, double startSeconds);
    // The block ends at another place, its start kept.
    bool resize(int block, double endSeconds);
    // A copy of the block starting at startSeconds, after the last line.
    int copy(int block, double startSeconds);
    bool remove(int block);

    bool setSong(const QString &path);
    bool shiftGrid(double seconds);
    bool stretchGrid(double factor, double anchorSeconds);
    bool moveBeat(int index, double seconds);
    bool setBars(int beatsPerBar, int firstDownbeat);

private:
    // Runs an edit of the document and makes it a command named text.
    template <typename Edit>
    bool edit(const QString &text, Edit change);
    ShowTime startAt(double seconds, bool musical) const;

    ShowDocument &m_document;
    std::unique_ptr<QUndoStack> m_undo;
    ShowSnap m_snap = ShowSnap::None;
    QVector<double> m_onsets;
};

} // namespace jdl
