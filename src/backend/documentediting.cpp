#include "backend/documentediting.h"

#include "animation/animationdocument.h"
#include "animation/sequencedocument.h"
#include "core/folderfiles.h"
#include "core/textfile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUndoCommand>
#include <QUndoStack>

namespace jdl {

namespace {

// An edit as the lines before and after it: undone, the lines are the very
// bytes they were.
class LinesCommand : public QUndoCommand
{
public:
    LinesCommand(LineDocument &doc, QVector<LineDocument::Line> before, QVector<LineDocument::Line> after,
                 const QString &text, std::function<void()> changed)
        : QUndoCommand(text)
        , m_doc(doc)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_changed(std::move(changed))
    {
    }
    void undo() override { apply(m_before); }
    void redo() override { apply(m_after); }

private:
    void apply(const QVector<LineDocument::Line> &lines)
    {
        if (m_doc.lines() != lines)
            m_doc.setLines(lines);
        m_changed();
    }

    LineDocument &m_doc;
    QVector<LineDocument::Line> m_before;
    QVector<LineDocument::Line> m_after;
    std::function<void()> m_changed;
};

} // namespace

struct DocumentEditing::Pending
{
    QVector<LineDocument::Line> before;
};

// What the folder shows of a file the editor cannot read: where the name
// leads, and the size and times of what it leads to.
struct DocumentEditing::DiskMark
{
    QString target;
    qint64 size = -1;
    QDateTime modified;
    QDateTime changed;

    static DiskMark of(const QString &path)
    {
        QFileInfo info(path);
        info.setCaching(false);
        return {info.symLinkTarget(), info.size(), info.lastModified(), info.metadataChangeTime()};
    }
    bool operator==(const DiskMark &o) const
    {
        return target == o.target && size == o.size && modified == o.modified && changed == o.changed;
    }
};

DocumentEditing::DocumentEditing(LineDocument &document, const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_doc(document)
    , m_folder(programFolder)
    , m_undo(std::make_unique<QUndoStack>())
{
    connect(m_undo.get(), &QUndoStack::cleanChanged, this, [this] { notify(); });
}

DocumentEditing::~DocumentEditing()
{
    // The stack says it is clean as it goes: nothing is left to tell.
    m_undo->disconnect(this);
}

QString DocumentEditing::path() const { return m_doc.path(); }
QString DocumentEditing::fileName() const { return QFileInfo(m_doc.path()).fileName(); }
bool DocumentEditing::isModified() const { return m_doc.isModified(); }
int DocumentEditing::lineCount() const { return m_doc.lineCount(); }
QByteArray DocumentEditing::bytes() const { return m_doc.bytes(); }

QString DocumentEditing::folderFor(const QString &path) const
{
    return !m_folder.isEmpty() && isInFolder(m_folder, path) ? m_folder : QString();
}

bool DocumentEditing::open(const QString &path, QString *error)
{
    FileProblem problem = FileProblem::None;
    if (!m_doc.load(path, &problem, folderFor(path))) {
        if (error)
            *error = fileProblemText(problem, FileAccess::Read, QFileInfo(path).fileName());
        return false;
    }
    m_keptUnreadable.reset();
    m_undo->clear();
    m_undo->setClean();
    notify();
    return true;
}

bool DocumentEditing::save(QString *error)
{
    return saveAs(m_doc.path(), error);
}

bool DocumentEditing::saveAs(const QString &path, QString *error)
{
    if (!m_doc.save(path, error, folderFor(path)))
        return false;
    m_keptUnreadable.reset();
    m_undo->setClean();
    notify();
    return true;
}

bool DocumentEditing::changedOnDisk() const
{
    if (m_keptUnreadable && *m_keptUnreadable == DiskMark::of(m_doc.path()))
        return false;
    return m_doc.changedOnDisk(folderFor(m_doc.path()));
}

bool DocumentEditing::reload(QString *error)
{
    return open(m_doc.path(), error);
}

void DocumentEditing::keepOwnVersion()
{
    const QString folder = folderFor(m_doc.path());
    if (QFileInfo::exists(m_doc.path())
        && !readSmallTextFile(m_doc.path(), LineDocument::kMaxBytes, nullptr, folder)) {
        m_keptUnreadable = std::make_unique<DiskMark>(DiskMark::of(m_doc.path()));
    } else {
        m_keptUnreadable.reset();
        m_doc.acceptDiskState(folder);
    }
    notify();
}

void DocumentEditing::notify()
{
    emit changed();
    const bool modified = isModified();
    if (modified != m_wasModified) {
        m_wasModified = modified;
        emit modifiedChanged(modified);
    }
}

void DocumentEditing::beginStep()
{
    m_pending = std::make_unique<Pending>();
    m_pending->before = m_doc.lines();
}

void DocumentEditing::endStep(const QString &text)
{
    if (!m_pending)
        return;
    QVector<LineDocument::Line> before = std::move(m_pending->before);
    m_pending.reset();
    if (before == m_doc.lines()) {
        notify();
        return;
    }
    // Pushing runs redo(), which finds the lines already as they are.
    m_undo->push(new LinesCommand(m_doc, std::move(before), m_doc.lines(), text, [this] { notify(); }));
}

template <typename Edit>
bool DocumentEditing::edit(const QString &text, Edit edit)
{
    beginStep();
    const bool done = edit();
    endStep(text);
    return done;
}

// --- the animation editor --------------------------------------------------

AnimationEditing::AnimationEditing(const QString &programFolder, QObject *parent)
    : AnimationEditing(std::make_unique<AnimationDocument>(), programFolder, parent)
{
}

AnimationEditing::AnimationEditing(std::unique_ptr<AnimationDocument> doc, const QString &programFolder,
                                   QObject *parent)
    : DocumentEditing(*doc, programFolder, parent)
    , m_animation(std::move(doc))
{
}

AnimationEditing::~AnimationEditing() = default;

int AnimationEditing::rowCount() const { return m_animation->rowCount(); }

AnimationEditing::RowKind AnimationEditing::rowKind(int row) const
{
    switch (m_animation->kind(row)) {
    case AnimationDocument::Kind::Step: return RowKind::Step;
    case AnimationDocument::Kind::Text: return RowKind::Text;
    case AnimationDocument::Kind::End: return RowKind::End;
    }
    return RowKind::Text;
}

quint8 AnimationEditing::pattern(int row) const { return m_animation->pattern(row); }
QString AnimationEditing::rowText(int row) const { return m_animation->text(row); }
bool AnimationEditing::isCellLit(int row, int column) const { return m_animation->isCellLit(row, column); }
quint8 AnimationEditing::cellBit(int column) { return AnimationDocument::cellBit(column); }
int AnimationEditing::endRow() const { return m_animation->endRow(); }
bool AnimationEditing::isAfterEnd(int row) const { return m_animation->isAfterEnd(row); }
bool AnimationEditing::canInsert(int count) const { return m_animation->canInsert(count); }
QString AnimationEditing::notes() const { return animationNotes(*m_animation); }

QStringList AnimationEditing::playerLines() const
{
    const AnimationTable table = m_animation->table();
    QStringList out;
    for (int row = 0; row < rowCount(); ++row)
        out.append(table[size_t(row + 1)]);
    return out;
}

void AnimationEditing::toggleCell(int row, int column)
{
    edit(QStringLiteral("Changer une lampe"), [&] { m_animation->toggleCell(row, column); return true; });
}

void AnimationEditing::setPattern(int row, quint8 value)
{
    edit(QStringLiteral("Changer la valeur"), [&] { m_animation->setPattern(row, value); return true; });
}

bool AnimationEditing::insertStep(int row, quint8 value)
{
    return edit(QStringLiteral("Insérer un pas"), [&] { return m_animation->insertSteps(row, {value}); });
}

bool AnimationEditing::captureStep(int row, quint8 value)
{
    return edit(QStringLiteral("Capturer les lampes"), [&] { return m_animation->insertSteps(row, {value}); });
}

bool AnimationEditing::insertEnd(int row)
{
    return edit(QStringLiteral("Insérer END"), [&] { return m_animation->insertEnd(row); });
}

bool AnimationEditing::duplicateRows(int row, int count)
{
    return edit(QStringLiteral("Dupliquer"), [&] { return m_animation->duplicateRows(row, count); });
}

void AnimationEditing::removeRows(int row, int count)
{
    edit(QStringLiteral("Supprimer"), [&] { m_animation->removeRows(row, count); return true; });
}

void AnimationEditing::moveRows(int row, int count, int to)
{
    edit(QStringLiteral("Déplacer"), [&] { m_animation->moveRows(row, count, to); return true; });
}

void AnimationEditing::beginPaint(int row, int column)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= kCells || rowKind(row) == RowKind::End)
        return;
    beginStep();
    m_paintTo = isCellLit(row, column) ? 0 : 1;
    m_animation->toggleCell(row, column);
    notify();
}

void AnimationEditing::paintCell(int row, int column)
{
    if (m_paintTo < 0 || row < 0 || row >= rowCount() || column < 0 || column >= kCells
        || rowKind(row) == RowKind::End || isCellLit(row, column) == (m_paintTo == 1))
        return;
    m_animation->toggleCell(row, column);
    notify();
}

void AnimationEditing::endPaint()
{
    if (m_paintTo < 0)
        return;
    m_paintTo = -1;
    endStep(QStringLiteral("Changer des lampes"));
}

// --- the sequence editor ---------------------------------------------------

namespace {

SequenceEditing::RowKind rowKindOf(SequenceDocument::Kind kind)
{
    switch (kind) {
    case SequenceDocument::Kind::Comment: return SequenceEditing::RowKind::Comment;
    case SequenceDocument::Kind::Animation: return SequenceEditing::RowKind::Animation;
    case SequenceDocument::Kind::End: return SequenceEditing::RowKind::End;
    case SequenceDocument::Kind::Cycle: return SequenceEditing::RowKind::Cycle;
    case SequenceDocument::Kind::Blank: return SequenceEditing::RowKind::Blank;
    case SequenceDocument::Kind::Unknown: return SequenceEditing::RowKind::Unknown;
    case SequenceDocument::Kind::Ignored: return SequenceEditing::RowKind::Ignored;
    }
    return SequenceEditing::RowKind::Unknown;
}

SequenceDocument::Kind documentKindOf(SequenceEditing::RowKind kind)
{
    switch (kind) {
    case SequenceEditing::RowKind::Comment: return SequenceDocument::Kind::Comment;
    case SequenceEditing::RowKind::Animation: return SequenceDocument::Kind::Animation;
    case SequenceEditing::RowKind::End: return SequenceDocument::Kind::End;
    case SequenceEditing::RowKind::Cycle: return SequenceDocument::Kind::Cycle;
    case SequenceEditing::RowKind::Blank: return SequenceDocument::Kind::Blank;
    case SequenceEditing::RowKind::Unknown: return SequenceDocument::Kind::Unknown;
    case SequenceEditing::RowKind::Ignored: return SequenceDocument::Kind::Ignored;
    }
    return SequenceDocument::Kind::Unknown;
}

} // namespace

SequenceEditing::SequenceEditing(const QString &programFolder, QObject *parent)
    : SequenceEditing(std::make_unique<SequenceDocument>(), programFolder, parent)
{
}

SequenceEditing::SequenceEditing(std::unique_ptr<SequenceDocument> doc, const QString &programFolder,
                                 QObject *parent)
    : DocumentEditing(*doc, programFolder, parent)
    , m_sequence(std::move(doc))
{
}

SequenceEditing::~SequenceEditing() = default;

int SequenceEditing::rowCount() const { return m_sequence->lineCount(); }
SequenceEditing::RowKind SequenceEditing::rowKind(int row) const { return rowKindOf(m_sequence->kind(row)); }
QString SequenceEditing::rowText(int row) const { return m_sequence->stepText(row); }
QString SequenceEditing::kindText(RowKind kind) { return sequenceKindText(documentKindOf(kind)); }
int SequenceEditing::stepNumber(int row) const { return m_sequence->stepNumber(row); }
int SequenceEditing::stepCount() const { return m_sequence->stepCount(); }
bool SequenceEditing::canInsertStep() const { return m_sequence->canInsertStep(); }
QStringList SequenceEditing::steps() const { return m_sequence->steps(); }
int SequenceEditing::pausesPerTurn() const { return m_sequence->pausesPerTurn(); }
QStringList SequenceEditing::animationSteps() { return sequenceAnimationSteps(); }
QStringList SequenceEditing::cycleSteps() const { return sequenceCycleSteps(m_folder); }

int SequenceEditing::rowOfStep(int step) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (stepNumber(row) == step)
            return row;
    }
    return -1;
}

int SequenceEditing::endRow() const
{
    const int end = int(steps().indexOf(QStringLiteral("END")));
    return end < 0 ? -1 : rowOfStep(end + 1);
}

bool SequenceEditing::isAfterEnd(int row) const
{
    const int end = endRow();
    return end >= 0 && row > end && stepNumber(row) > 0;
}

bool SequenceEditing::insertStep(int row, const QString &text)
{
    return edit(QStringLiteral("Insérer un pas"), [&] { return m_sequence->insertStep(row, text); });
}

void SequenceEditing::insertComment(int row, const QString &text)
{
    edit(QStringLiteral("Insérer un commentaire"), [&] { m_sequence->insertComment(row, text); return true; });
}

void SequenceEditing::setStep(int row, const QString &text)
{
    edit(QStringLiteral("Changer un pas"), [&] { m_sequence->setStep(row, text); return true; });
}

void SequenceEditing::setComment(int row, const QString &text)
{
    edit(QStringLiteral("Changer un commentaire"), [&] { m_sequence->setComment(row, text); return true; });
}

void SequenceEditing::removeRows(int row, int count)
{
    edit(QStringLiteral("Supprimer"), [&] { m_sequence->removeRows(row, count); return true; });
}

void SequenceEditing::moveRows(int row, int count, int to)
{
    edit(QStringLiteral("Déplacer"), [&] { m_sequence->moveRows(row, count, to); return true; });
}

} // namespace jdl
