// What the file dialogs do with an accepted name: which question, and what
// each answer leads to, without any widget.

#include "gui/filechoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace jdl;

// Qt Test keeps each cell of a data table by its meta-type, so these enums are declared before
// addColumn() and QFETCH use them.
Q_DECLARE_METATYPE(jdl::FileDialogPurpose)
Q_DECLARE_METATYPE(jdl::FileQuestion)
Q_DECLARE_METATYPE(jdl::FileAnswer)

class TestFileChoice : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test ties this slot to answers() by the _data suffix: it fills the table once, then
    // answers() runs once for each row.
    void answers_data();
    void answers();
    void questionsAreFrenchAndNameTheFile();
    void sequenceThatCannotBeCreatedKeepsTheDialog();
    void existenceIgnoresCaseInsideTheProgramFolder();
};

// Seven rows cross the purpose, whether the file exists and the reply. Opening an existing file
// has a single row, because no question is put there and the reply cannot matter.
void TestFileChoice::answers_data()
{
    QTest::addColumn<FileDialogPurpose>("purpose");
    QTest::addColumn<bool>("exists");
    // The value the confirmation callback returns. It is false in "open existing", so the Take
    // expected there also shows that the reply plays no part.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<FileQuestion>("asked");
    QTest::addColumn<FileAnswer>("answer");
    // An empty array is not the same as "-": it stands for a file that exists with zero bytes.
    QTest::addColumn<QByteArray>("contentAfter");   // "-" for no file

    using P = FileDialogPurpose;
    using Q = FileQuestion;
    using A = FileAnswer;
    // Opening only reads: an existing sequence is taken as it is.
    QTest::newRow("open existing") << P::OpenSequence << true << false << Q::None << A::Take << QByteArray("pas 1");
    // A missing sequence is created empty on "Oui", so that it can be read.
    QTest::newRow("open missing, Oui") << P::OpenSequence << false << true << Q::ConfirmCreate << A::Take << QByteArray("");
    // With "Non" no file may be left behind, so the creation has to come after the reply.
    QTest::newRow("open missing, Non") << P::OpenSequence << false << false << Q::ConfirmCreate << A::StayInDialog
                                       << QByteArray("-");
    // Saving asks before writing over a file; the file itself is written by
    // the caller, never here.
    QTest::newRow("save existing, Oui") << P::SaveCycle << true << true << Q::ConfirmOverwrite << A::Take
                                        << QByteArray("pas 1");
    QTest::newRow("save existing, Non") << P::SaveCycle << true << false << Q::ConfirmOverwrite << A::StayInDialog
                                        << QByteArray("pas 1");
    // The question is about creating, yet "Oui" leaves no file here, unlike the same reply when
    // opening a sequence.
    QTest::newRow("save missing, Oui") << P::SaveCycle << false << true << Q::ConfirmCreate << A::Take << QByteArray("-");
    QTest::newRow("save missing, Non") << P::SaveCycle << false << false << Q::ConfirmCreate << A::StayInDialog
                                       << QByteArray("-");
}

// Checks the existence test and the choice of question by themselves first, then the whole path
// through takeChosenFile(), so that a failure shows which stage differs.
void TestFileChoice::answers()
{
    QFETCH(FileDialogPurpose, purpose);
    QFETCH(bool, exists);
    QFETCH(bool, yes);
    QFETCH(FileQuestion, asked);
    QFETCH(FileAnswer, answer);
    QFETCH(QByteArray, contentAfter);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cycle_1.txt"));
    // The file object lives only in this block: its destructor flushes and closes it, so "pas 1"
    // is on disk before the code under test looks.
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pas 1");
    }
    QCOMPARE(chosenFileExists(path), exists);
    QCOMPARE(questionBeforeTaking(purpose, exists), asked);

    QStringList questions;
    QString problem;
    // The callback stands in for the question box. It records each text it is given, so the list
    // shows how many questions were put as well as their wording.
    const FileAnswer got = takeChosenFile(purpose, path, [&](const QString &q) {
        questions << q;
        return yes;
    }, &problem);
    QCOMPARE(got, answer);
    QCOMPARE(questions, asked == FileQuestion::None ? QStringList() : QStringList{questionText(asked, path)});
    // A refusal is not a problem: the text stays empty on "Non" too, even though the dialog is
    // kept.
    QVERIFY(problem.isEmpty());

    QFile after(path);
    if (contentAfter == "-") {
        QVERIFY(!after.exists());
    } else {
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), contentAfter);
    }
}

void TestFileChoice::questionsAreFrenchAndNameTheFile()
{
    const QString path = QStringLiteral("/home/régie/séquences/Cycle_1.txt");
    const QString overwrite = questionText(FileQuestion::ConfirmOverwrite, path);
    const QString create = questionText(FileQuestion::ConfirmCreate, path);
    QCOMPARE(overwrite, QStringLiteral("/home/régie/séquences/Cycle_1.txt existe déjà.\nVoulez-vous le remplacer ?"));
    QCOMPARE(create, QStringLiteral("/home/régie/séquences/Cycle_1.txt\nCe fichier n'existe pas.\nVoulez-vous le créer ?"));
    QVERIFY(questionText(FileQuestion::None, path).isEmpty());
}

// The parent folder "pas-de-dossier" does not exist and opening a file for writing creates no
// folders, so the creation fails whatever rights the user running the test has.
void TestFileChoice::sequenceThatCannotBeCreatedKeepsTheDialog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pas-de-dossier/neuve.txt"));
    int asked = 0;
    QString problem;
    const FileAnswer got = takeChosenFile(FileDialogPurpose::OpenSequence, path, [&](const QString &) {
        ++asked;
        return true;
    }, &problem);
    // One question only: the failure after "Oui" goes back to the dialog without asking again.
    QCOMPARE(asked, 1);
    QCOMPARE(got, FileAnswer::StayInDialog);
    QCOMPARE(problem, QDir::toNativeSeparators(path) + QStringLiteral("\nImpossible de créer ce fichier."));
    QVERIFY(!QFile::exists(path));
}

void TestFileChoice::existenceIgnoresCaseInsideTheProgramFolder()
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    // Both folders get the same lower-case file, so only the folder passed to chosenFileExists()
    // can make the results differ.
    for (const QTemporaryDir *dir : {&folder, &elsewhere}) {
        QFile file(dir->filePath(QStringLiteral("cycle_1.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // "Cycle_1.txt" in the program folder is the shipped "cycle_1.txt": the
    // save asks before writing over it.
    const QString inFolder = folder.filePath(QStringLiteral("Cycle_1.txt"));
    QVERIFY(chosenFileExists(inFolder, folder.path()));
    QCOMPARE(questionBeforeTaking(FileDialogPurpose::SaveCycle, chosenFileExists(inFolder, folder.path())),
             FileQuestion::ConfirmOverwrite);
    // Elsewhere names keep their case.
    QVERIFY(!chosenFileExists(elsewhere.filePath(QStringLiteral("Cycle_1.txt")), folder.path()));
    // The same path without a program folder is matched by exact case. This check and the one
    // before it need a file system that tells upper from lower case.
    QVERIFY(!chosenFileExists(inFolder));
}

// Builds a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFileChoice)
#include "test_filechoice.moc"
