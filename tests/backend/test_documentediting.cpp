// The editors' models without widgets: every edit one undo step, undone to
// the very bytes, redone the same; the unsaved mark follows the saves.
#include "backend/documentediting.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

using namespace jdl;

class TestDocumentEditing : public QObject
{
    Q_OBJECT

private slots:
    void everyGridEditUndoesToTheBytes();
    void aDragIsOneStep();
    void unsavedMarkFollowsSavesAndUndo();
    void sequenceEditsUndo();
    void reloadDropsTheEdits();
    void keptVersionHoldsOverAnUnreadableFile();

private:
    QTemporaryDir m_dir;
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return path;
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void TestDocumentEditing::everyGridEditUndoesToTheBytes()
{
    const QByteArray original("12 rouge\n3\r\xE9t\xE9\r\nEND\r\n7");
    AnimationEditing model(m_dir.path());
    QString error;
    QVERIFY2(model.open(write(QStringLiteral("animation1.txt"), original), &error), qPrintable(error));
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.rowKind(0), AnimationEditing::RowKind::Text);
    QCOMPARE(model.endRow(), 3);

    // Each edit, then the bytes it must leave.
    QList<QByteArray> states{original};
    model.toggleCell(1, 0);
    states << model.bytes();
    QCOMPARE(model.pattern(1), quint8(131));
    QVERIFY(model.insertStep(0, 5));
    states << model.bytes();
    QVERIFY(model.captureStep(6, 0xAA));
    states << model.bytes();
    QVERIFY(model.duplicateRows(1, 2));
    states << model.bytes();
    model.moveRows(0, 2, 4);
    states << model.bytes();
    QVERIFY(model.insertEnd(2));
    states << model.bytes();
    model.removeRows(0, 3);
    states << model.bytes();
    model.setPattern(0, 255);
    states << model.bytes();
    QCOMPARE(model.undoStack().count(), states.size() - 1);
    for (int i = 1; i < states.size(); ++i)
        QVERIFY2(states.at(i) != states.at(i - 1), qPrintable(QStringLiteral("edit %1 changed nothing").arg(i)));
    QVERIFY(states.at(3).endsWith("\r\n7\r\n170\r\n"));   // the capture after the last line, which got its end

    for (int i = states.size() - 2; i >= 0; --i) {
        model.undoStack().undo();
        QCOMPARE(model.bytes(), states.at(i));
    }
    QVERIFY(!model.isModified());
    for (int i = 1; i < states.size(); ++i) {
        model.undoStack().redo();
        QCOMPARE(model.bytes(), states.at(i));
    }
    // An edit that changes nothing is no step.
    const int steps = model.undoStack().count();
    model.setPattern(0, 255);
    model.toggleCell(model.endRow(), 0);
    QCOMPARE(model.undoStack().count(), steps);
}

void TestDocumentEditing::aDragIsOneStep()
{
    AnimationEditing model(m_dir.path());
    QString error;
    QVERIFY(model.open(write(QStringLiteral("drag.txt"), "0\r\n0\r\n255\r\nEND\r\n"), &error));
    QSignalSpy changed(&model, &DocumentEditing::changed);
    // From a dark cell: every cell reached lights, lit ones stay lit, END
    // is crossed untouched.
    model.beginPaint(0, 0);
    model.paintCell(0, 1);
    model.paintCell(1, 1);
    model.paintCell(2, 1);
    model.paintCell(3, 1);
    model.paintCell(1, 1);
    QVERIFY(model.isPainting());
    model.endPaint();
    QCOMPARE(model.pattern(0), quint8(0xC0));
    QCOMPARE(model.pattern(1), quint8(0x40));
    QCOMPARE(model.pattern(2), quint8(255));
    QCOMPARE(model.rowKind(3), AnimationEditing::RowKind::End);
    QVERIFY(changed.count() >= 3);   // the grid follows the drag
    QCOMPARE(model.undoStack().count(), 1);
    model.undoStack().undo();
    QCOMPARE(model.bytes(), QByteArray("0\r\n0\r\n255\r\nEND\r\n"));
    // From a lit cell the drag darkens.
    model.beginPaint(2, 7);
    model.paintCell(1, 7);
    model.paintCell(2, 6);
    model.endPaint();
    QCOMPARE(model.pattern(2), quint8(0xFC));
    QCOMPARE(model.pattern(1), quint8(0));
    QCOMPARE(model.undoStack().count(), 1);
}

void TestDocumentEditing::unsavedMarkFollowsSavesAndUndo()
{
    const QString path = write(QStringLiteral("animation2.txt"), "1\r\n2\r\n");
    AnimationEditing model(m_dir.path());
    QString error;
    QVERIFY(model.open(path, &error));
    QSignalSpy modified(&model, &DocumentEditing::modifiedChanged);
    QVERIFY(!model.isModified());
    model.toggleCell(0, 7);
    QVERIFY(model.isModified());
    QVERIFY2(model.save(&error), qPrintable(error));
    QVERIFY(!model.isModified());
    QCOMPARE(read(path), QByteArray("0\r\n2\r\n"));
    model.undoStack().undo();   // back to the file as it was opened: unsaved now
    QVERIFY(model.isModified());
    model.undoStack().redo();
    QVERIFY(!model.isModified());
    QCOMPARE(modified.count(), 4);
    QVERIFY(model.undoStack().isClean());
}

void TestDocumentEditing::sequenceEditsUndo()
{
    const QByteArray original(";exemple\r\n  Chennillard \r\nChenillard\r\nEND\r\n");
    SequenceEditing model(m_dir.path());
    QString error;
    QVERIFY(model.open(write(QStringLiteral("seq.txt"), original), &error));
    QCOMPARE(model.rowKind(2), SequenceEditing::RowKind::Unknown);
    QCOMPARE(model.rowText(1), QStringLiteral("Chennillard"));
    QCOMPARE(model.pausesPerTurn(), 4);
    model.setStep(2, QStringLiteral("Chennillard"));
    QVERIFY(model.insertStep(1, QStringLiteral("Aller simple")));
    model.insertComment(0, QStringLiteral("début"));
    model.moveRows(4, 1, 0);
    model.removeRows(1, 1);
    QCOMPARE(model.bytes(), QByteArray("Chennillard\r\n;exemple\r\nAller simple\r\n  Chennillard \r\nEND\r\n"));
    QVERIFY(model.undoStack().canUndo());
    model.undoStack().undo();
    QVERIFY(model.bytes().startsWith("Chennillard\r\n;d\xE9" "but\r\n"));   // the comment in Windows-1252
    model.undoStack().redo();
    QCOMPARE(model.steps(), QStringList({QStringLiteral("Chennillard"), QStringLiteral("Aller simple"),
                                         QStringLiteral("Chennillard"), QStringLiteral("END")}));
    QCOMPARE(model.rowOfStep(4), 4);
    QCOMPARE(model.pausesPerTurn(), 5);
    while (model.undoStack().canUndo())
        model.undoStack().undo();
    QCOMPARE(model.bytes(), original);
    QCOMPARE(model.kindText(SequenceEditing::RowKind::Unknown),
             QStringLiteral("inconnu : une pause sans rien changer"));
}

void TestDocumentEditing::reloadDropsTheEdits()
{
    const QString path = write(QStringLiteral("animation3.txt"), "1\r\n");
    AnimationEditing model(m_dir.path());
    QString error;
    QVERIFY(model.open(path, &error));
    model.toggleCell(0, 0);
    write(QStringLiteral("animation3.txt"), "8\r\n16\r\n");
    QVERIFY(model.changedOnDisk());
    model.keepOwnVersion();
    QVERIFY(!model.changedOnDisk());
    QVERIFY(model.isModified());
    write(QStringLiteral("animation3.txt"), "4\r\n");
    QVERIFY(model.reload(&error));
    QCOMPARE(model.bytes(), QByteArray("4\r\n"));
    QVERIFY(!model.isModified());
    QVERIFY(!model.undoStack().canUndo());
    // A file that cannot be read leaves the lines as they were.
    QVERIFY(!model.open(QDir(m_dir.path()).filePath(QStringLiteral("none.txt")), &error));
    QCOMPARE(error, QStringLiteral("Fichier introuvable : none.txt"));
    QCOMPARE(model.bytes(), QByteArray("4\r\n"));
}

// The file replaced by a link leading out of the program folder: kept once,
// the answer holds until the file changes again, and only the user's own
// edits count as unsaved.
void TestDocumentEditing::keptVersionHoldsOverAnUnreadableFile()
{
    QTemporaryDir outside;
    const QString elsewhere = QDir(outside.path()).filePath(QStringLiteral("ailleurs.txt"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly) && target.write("255\r\n") == 5);
    target.close();
    const QString path = write(QStringLiteral("animation4.txt"), "1\r\n");
    AnimationEditing model(m_dir.path());
    QString error;
    QVERIFY(model.open(path, &error));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(elsewhere, path));

    QVERIFY(model.changedOnDisk());
    model.keepOwnVersion();
    QVERIFY(!model.changedOnDisk());
    QVERIFY(!model.changedOnDisk());
    QVERIFY(!model.isModified());
    model.toggleCell(0, 0);
    QVERIFY(model.isModified());
    QVERIFY(!model.changedOnDisk());

    // What the link leads to changes: asked again.
    QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Append) && target.write("7\r\n") == 3);
    target.close();
    QVERIFY(model.changedOnDisk());
    model.keepOwnVersion();
    QVERIFY(!model.changedOnDisk());
    // The link itself replaced by the file again: asked, and read.
    QVERIFY(QFile::remove(path));
    write(QStringLiteral("animation4.txt"), "2\r\n");
    QVERIFY(model.changedOnDisk());
    QVERIFY(model.reload(&error));
    QCOMPARE(model.bytes(), QByteArray("2\r\n"));
    QVERIFY(!model.changedOnDisk());
}

QTEST_GUILESS_MAIN(TestDocumentEditing)
#include "test_documentediting.moc"
