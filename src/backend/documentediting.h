#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QUndoStack;

namespace jdl {

class AnimationDocument;
class LineDocument;
class SequenceDocument;

// What the two editors share: a file held line by line (lines the editor
// does not change are saved byte for byte), edits on a QUndoStack (each
// edit one step, undone to the very bytes it changed), the unsaved mark,
// and a file changed outside while open noticed.
class DocumentEditing : public QObject
{
    Q_OBJECT
public:
    ~DocumentEditing() override;

    QString path() const;
    QString fileName() const;
    // False, with the reason in French, when the file cannot be read; the
    // editor's lines are then left as they were. A file in programFolder
    // must stay in it (a link leading out is refused).
    bool open(const QString &path, QString *error);
    // Saves in one piece; in the program folder the save is refused through
    // a link leading out of it. The undo stack's clean state follows.
    bool save(QString *error);
    bool saveAs(const QString &path, QString *error);
    bool isModified() const;
    // The file on disk differs from what was last read or saved.
    bool changedOnDisk() const;
    // Reads the file again, the edits dropped (their undo steps too).
    bool reload(QString *error);
    // Keeps the editor's lines: the file as it is now counts as read. A
    // file that cannot be read (a link leading out of the program folder)
    // keeps the lines last read as the file's: only the user's own edits
    // count as unsaved, and the answer holds until the file changes again.
    void keepOwnVersion();

    QUndoStack &undoStack() { return *m_undo; }
    int lineCount() const;
    QByteArray bytes() const;

signals:
    void changed();                      // any line
    void modifiedChanged(bool modified);

protected:
    DocumentEditing(LineDocument &document, const QString &programFolder, QObject *parent);
    // Runs edit as one undo step named text; nothing is pushed when the
    // lines did not change.
    template <typename Edit> bool edit(const QString &text, Edit edit);
    void beginStep();
    void endStep(const QString &text);
    QString folderFor(const QString &path) const;
    void notify();

    LineDocument &m_doc;
    QString m_folder;
    std::unique_ptr<QUndoStack> m_undo;

private:
    struct Pending;
    struct DiskMark;
    std::unique_ptr<Pending> m_pending;
    std::unique_ptr<DiskMark> m_keptUnreadable;   // the unreadable file as kept
    bool m_wasModified = false;
};

// The animation editor's model: the grid of an animation file.
class AnimationEditing : public DocumentEditing
{
    Q_OBJECT
public:
    enum class RowKind { Step, Text, End };
    static constexpr int kCells = 8;
    static constexpr int kMaxSteps = 255;

    explicit AnimationEditing(const QString &programFolder, QObject *parent = nullptr);
    ~AnimationEditing() override;

    int rowCount() const;
    RowKind rowKind(int row) const;
    quint8 pattern(int row) const;
    QString rowText(int row) const;   // the line as the file has it
    // Column 0 is the desk's first lamp (bit 7, 128) ... column 7 bit 0.
    bool isCellLit(int row, int column) const;
    static quint8 cellBit(int column);
    int endRow() const;   // -1 without END
    bool isAfterEnd(int row) const;
    bool canInsert(int count = 1) const;
    QString notes() const;
    // The lines the player's table would hold, line 1 first.
    QStringList playerLines() const;

    // One undo step each.
    void toggleCell(int row, int column);
    void setPattern(int row, quint8 pattern);
    bool insertStep(int row, quint8 pattern = 0);
    bool captureStep(int row, quint8 pattern);
    bool insertEnd(int row);
    bool duplicateRows(int row, int count);
    void removeRows(int row, int count);
    void moveRows(int row, int count, int to);
    // A drag across cells: the first cell toggles, every cell the drag
    // reaches then takes that cell's new state; one undo step in all.
    void beginPaint(int row, int column);
    void paintCell(int row, int column);
    void endPaint();
    bool isPainting() const { return m_paintTo >= 0; }

private:
    AnimationEditing(std::unique_ptr<AnimationDocument> doc, const QString &programFolder, QObject *parent);
    std::unique_ptr<AnimationDocument> m_animation;
    int m_paintTo = -1;   // 0 dark, 1 lit, -1 no drag
};

// The sequence editor's model: the steps of a sequence file.
class SequenceEditing : public DocumentEditing
{
    Q_OBJECT
public:
    enum class RowKind { Comment, Animation, End, Cycle, Blank, Unknown, Ignored };
    static constexpr int kMaxSteps = 255;

    explicit SequenceEditing(const QString &programFolder, QObject *parent = nullptr);
    ~SequenceEditing() override;

    int rowCount() const;
    RowKind rowKind(int row) const;
    QString rowText(int row) const;          // the step's trimmed text, or the comment
    static QString kindText(RowKind kind);   // what such a step does, in French
    int stepNumber(int row) const;           // its entry in the player's table, -1 for none
    int rowOfStep(int step) const;           // the row of entry step, -1 for none
    // The row of the first END, -1 without one; a step after it is never
    // reached by the player.
    int endRow() const;
    bool isAfterEnd(int row) const;
    int stepCount() const;
    bool canInsertStep() const;
    QStringList steps() const;
    int pausesPerTurn() const;

    // The steps a sequence may name.
    static QStringList animationSteps();
    QStringList cycleSteps() const;

    bool insertStep(int row, const QString &text);
    void insertComment(int row, const QString &text);
    void setStep(int row, const QString &text);
    void setComment(int row, const QString &text);
    void removeRows(int row, int count);
    void moveRows(int row, int count, int to);

private:
    SequenceEditing(std::unique_ptr<SequenceDocument> doc, const QString &programFolder, QObject *parent);
    std::unique_ptr<SequenceDocument> m_sequence;
};

} // namespace jdl
