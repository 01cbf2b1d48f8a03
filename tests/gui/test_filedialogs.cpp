// The real file dialogs of "Lancer  Séquence" and "Enregistre cycle", driven
// as a user would: the name they propose, the questions they ask in French
// and what they return.

#include "gui/application.h"
#include "gui/filechoice.h"
#include "gui/platform.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace jdl;

namespace {

// Runs each step on the next modal window that comes up (the file dialog, a
// question, the file dialog again...), from timers, while the code under
// test waits in the dialog. A step that does not find what it expects closes
// every modal window so that the test ends instead of hanging.
class ModalSteps
{
public:
    using Step = std::function<void(QWidget *)>;

    // Prepares the watchdog without starting it; start() does that. After 30 seconds without an
    // end, it leaves its own line in the log, which makes a comparison of the log fail instead of
    // letting the test hang.
    ModalSteps()
    {
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(30000);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            log << QStringLiteral("délai dépassé");
            // Emptied before the windows close, so a poll still waiting finds nothing to do and
            // does not schedule another.
            m_steps.clear();
            closeAll();
        });
    }

    void then(Step step) { m_steps.append(std::move(step)); }
    // Call this before the code that opens the dialog: that call blocks, and the steps then run
    // from timers inside the dialog's own event loop.
    void start()
    {
        m_watchdog.start();
        schedule();
    }
    // True as soon as the last step has been taken from the queue, which is before that step
    // returns. The watchdog also empties the queue, so this alone does not prove that the steps
    // ran.
    bool done() const { return m_steps.isEmpty(); }
    // The transcript of the session, written by the steps and the watchdog in the order things
    // happen. chooseFile() compares it whole with the lines it expects.
    QStringList log;

    // Loops because modal windows stack: rejecting a question uncovers the file dialog under it,
    // which is rejected in the next turn. Rejecting makes the dialog return as if the user had
    // cancelled.
    static void closeAll()
    {
        while (QWidget *w = QApplication::activeModalWidget()) {
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            else
                w->close();
        }
    }

private:
    void schedule()
    {
        QTimer::singleShot(10, [this] { poll(); });
    }

    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        // A step is meant for a window that has just come up, so the one served last is passed
        // over until another takes its place. With dialog, question, dialog again, the last window
        // seen is the question when the dialog returns, so the dialog counts as new.
        if (!w || w == m_last || !w->isVisible()) {
            if (!m_steps.isEmpty())
                schedule();
            return;
        }
        // Recorded before the step runs, since a poll nested inside the step must already see this
        // window as served.
        m_last = w;
        // Taken out of the queue before it runs, so that a nested poll picks up the following step
        // and not this one again.
        const Step step = m_steps.takeFirst();
        if (!m_steps.isEmpty())
            schedule();   // before the step, which may block in a new window
        step(w);
    }

    QList<Step> m_steps;
    // Only its address is compared, it is never dereferenced, so it may outlive the window it
    // points to.
    QWidget *m_last = nullptr;
    QTimer m_watchdog;
};

// Looks the field up by the object name it has in Qt's own widget dialog. The result is null when
// there is no such child, and callers test for it.
QLineEdit *nameField(QFileDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Finds the button by its role because its text depends on the purpose: "Ouvrir" when opening,
// "&Enregistrer" when saving. Gives null if there is no button box or no accepting button.
QPushButton *acceptButton(QFileDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!buttons)
        return nullptr;
    for (QAbstractButton *b : buttons->buttons()) {
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton *>(b);
    }
    return nullptr;
}

// On the file dialog: note what its name field shows, then put name in it
// (unless empty) and press the accept button, as a user does.
ModalSteps::Step acceptName(ModalSteps &steps, const QString &name)
{
    // The step runs long after this function has returned, so the name is copied, while the
    // ModalSteps is held by reference and must outlive its queue.
    return [&steps, name](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QLineEdit *field = dialog ? nameField(dialog) : nullptr;
        QPushButton *accept = dialog ? acceptButton(dialog) : nullptr;
        if (!field || !accept) {
            steps.log << QStringLiteral("pas de dialogue de fichier");
            ModalSteps::closeAll();
            return;
        }
        // Logged before the field is changed: on the first visit this is the name the dialog
        // proposes, on a return after "Non" it is the name left there.
        steps.log << QStringLiteral("nom : ") + field->text();
        if (!name.isEmpty())
            field->setText(name);
        // A click on a disabled button does nothing, and the dialog would then stay up until the
        // watchdog. Closing it here ends the test at once with the reason in the log.
        if (!accept->isEnabled()) {
            steps.log << QStringLiteral("bouton inactif");
            ModalSteps::closeAll();
            return;
        }
        // This call may not return until a question has been answered; the next steps then run
        // inside it.
        QTest::mouseClick(accept, Qt::LeftButton);
    };
}

ModalSteps::Step cancel(ModalSteps &steps)
{
    return [&steps](QWidget *w) {
        steps.log << QStringLiteral("annulé");
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
    };
}

// On a question box: note its text and buttons, then click the button whose
// text is answer.
ModalSteps::Step answer(ModalSteps &steps, const QString &reply)
{
    return [&steps, reply](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            steps.log << QStringLiteral("pas de question");
            ModalSteps::closeAll();
            return;
        }
        QStringList buttons;
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            buttons << b->text();
            // The mnemonic mark is dropped for the match only, so "&Oui" answers to "Oui" while
            // the log keeps the text as displayed.
            if (QString(b->text()).remove(QLatin1Char('&')) == reply)
                chosen = b;
        }
        // The order of buttons in a box depends on the platform's style; sorted, the log line
        // reads the same everywhere.
        buttons.sort();
        steps.log << QStringLiteral("question : ") + box->text();
        steps.log << QStringLiteral("boutons : ") + buttons.join(QLatin1Char('|'));
        // The texts are already in the log at this point, so a missing button shows up as a
        // difference in the buttons line.
        if (!chosen) {
            ModalSteps::closeAll();
            return;
        }
        QTest::mouseClick(chosen, Qt::LeftButton);
    };
}

} // namespace

Q_DECLARE_METATYPE(jdl::FileDialogPurpose)
Q_DECLARE_METATYPE(jdl::FileQuestion)

class TestFileDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogsSpeakFrench_data();
    void dialogsSpeakFrench();
    void chooseFile_data();
    void chooseFile();
    void patternFiltersTheList_data();
    void patternFiltersTheList();

private:
    std::optional<QString> run(FileDialogPurpose purpose, const QString &folder);

    QWidget m_window;
};

// Qt Test runs this before the other tests and skips them if it fails. One known translation is
// checked here, so missing French texts are reported once and not as a mismatch in each dialog.
void TestFileDialogs::initTestCase()
{
    configureApplication(*qApp);
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Voir dans :"));
}

// Blocks until the dialog is over, so the steps have to be started first. An empty optional means
// the user cancelled. The proposed name is passed for saving only.
std::optional<QString> TestFileDialogs::run(FileDialogPurpose purpose, const QString &folder)
{
    QtFileDialogs dialogs(&m_window);
    return purpose == FileDialogPurpose::OpenSequence
        ? dialogs.chooseSequenceFile(folder)
        : dialogs.chooseCycleFile(folder, QStringLiteral("Cycle_1.txt"));
}

// The expected texts follow the order in which dialogsSpeakFrench() collects them: the title, the
// name field, then the labels for folder, file name, file type, accept and reject.
void TestFileDialogs::dialogsSpeakFrench_data()
{
    QTest::addColumn<FileDialogPurpose>("purpose");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Lancer  Séquence")
        << FileDialogPurpose::OpenSequence
        << QStringList{"Lancer une séquence", "*.txt", "Voir dans :", "&Nom de fichier :", "Fichiers de type :",
                       "Ouvrir", "Annuler"};
    QTest::newRow("Enregistre cycle")
        << FileDialogPurpose::SaveCycle
        << QStringList{"Enregistrer le cycle", "Cycle_1.txt", "Voir dans :", "&Nom de fichier :",
                       "Fichiers de type :", "&Enregistrer", "Annuler"};
}

void TestFileDialogs::dialogsSpeakFrench()
{
    QFETCH(FileDialogPurpose, purpose);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QStringList shown;
    QString folder;
    ModalSteps steps;
    steps.then([&](QWidget *w) {
        if (auto *d = qobject_cast<QFileDialog *>(w)) {
            // A missing name field adds an empty string, so the labels after it keep their places
            // in the comparison.
            shown << d->windowTitle() << (nameField(d) ? nameField(d)->text() : QString());
            for (const auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                                     QFileDialog::Accept, QFileDialog::Reject})
                shown << d->labelText(label);
            folder = d->directory().absolutePath();
        }
        ModalSteps::closeAll();
    });
    steps.start();
    QCOMPARE(run(purpose, dir.path()), std::nullopt);
    QVERIFY(steps.done());
    QCOMPARE(shown, expected);
    // Both sides are made absolute in the same way, so a difference in how the path is written
    // does not count.
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
}

void TestFileDialogs::chooseFile_data()
{
    QTest::addColumn<FileDialogPurpose>("purpose");
    QTest::addColumn<QString>("existing");   // a file there before, holding "ancien"
    QTest::addColumn<QString>("typed");      // empty: the proposed name
    QTest::addColumn<FileQuestion>("question");
    QTest::addColumn<QStringList>("answers");   // "Non" brings the dialog back
    QTest::addColumn<QString>("chosen");        // empty: cancelled
    QTest::addColumn<QString>("contentAfter");  // of typed; "-" for no file

    using P = FileDialogPurpose;
    using Q = FileQuestion;
    QTest::newRow("open existing") << P::OpenSequence << "seq.txt" << "seq.txt" << Q::None << QStringList()
                                   << "seq.txt" << "ancien";
    QTest::newRow("open missing, Oui creates it") << P::OpenSequence << "" << "neuve.txt" << Q::ConfirmCreate
                                                  << QStringList{"Oui"} << "neuve.txt" << "";
    QTest::newRow("open missing, Non then cancel") << P::OpenSequence << "" << "neuve.txt" << Q::ConfirmCreate
                                                   << QStringList{"Non"} << "" << "-";
    // Two answers give two rounds: "neuve.txt" is typed and refused, the dialog comes back still
    // holding it, it is accepted again unchanged, and "Oui" creates the empty file.
    QTest::newRow("open missing, Non then Oui") << P::OpenSequence << "" << "neuve.txt" << Q::ConfirmCreate
                                                << QStringList{"Non", "Oui"} << "neuve.txt" << "";
    // Nothing is typed, so the proposed "Cycle_1.txt" meets the existing file. It still holds
    // "ancien" after "Oui", because choosing a name to save under writes nothing.
    QTest::newRow("save proposed over existing, Oui") << P::SaveCycle << "Cycle_1.txt" << "" << Q::ConfirmOverwrite
                                                      << QStringList{"Oui"} << "Cycle_1.txt" << "ancien";
    QTest::newRow("save over existing, Non then cancel") << P::SaveCycle << "Cycle_1.txt" << "" << Q::ConfirmOverwrite
                                                         << QStringList{"Non"} << "" << "ancien";
    QTest::newRow("save missing, Oui") << P::SaveCycle << "" << "Cycle_2.txt" << Q::ConfirmCreate
                                       << QStringList{"Oui"} << "Cycle_2.txt" << "-";
    QTest::newRow("save missing, Non then Oui") << P::SaveCycle << "" << "Cycle_2.txt" << Q::ConfirmCreate
                                                << QStringList{"Non", "Oui"} << "Cycle_2.txt" << "-";
}

// Builds the queue of steps and the expected log side by side from the row, then runs the dialog
// once and compares the log, the returned path and the file on disk.
void TestFileDialogs::chooseFile()
{
    QFETCH(FileDialogPurpose, purpose);
    QFETCH(QString, existing);
    QFETCH(QString, typed);
    QFETCH(FileQuestion, question);
    QFETCH(QStringList, answers);
    QFETCH(QString, chosen);
    QFETCH(QString, contentAfter);

    QTemporaryDir dir;
    if (!existing.isEmpty()) {
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ancien");
    }
    // Has to agree with what run() leads the dialog to propose for each purpose, as it is also the
    // first line expected in the log.
    const QString proposed = purpose == FileDialogPurpose::OpenSequence ? QStringLiteral("*.txt")
                                                                          : QStringLiteral("Cycle_1.txt");
    const QString name = typed.isEmpty() ? proposed : typed;
    const QString path = dir.filePath(name);

    ModalSteps steps;
    QStringList expected{QStringLiteral("nom : ") + proposed};
    steps.then(acceptName(steps, typed));
    // Each answer adds one question. "Oui" ends the session, so no step follows it; "Non" needs
    // one more step for the dialog that returns.
    for (int i = 0; i < answers.size(); ++i) {
        steps.then(answer(steps, answers.at(i)));
        expected << QStringLiteral("question : ") + questionText(question, path)
                 << QStringLiteral("boutons : &Non|&Oui");
        if (answers.at(i) == QLatin1String("Non")) {
            // Back in the dialog, the name as it was typed.
            if (i + 1 < answers.size()) {
                // The empty name leaves the field alone, so accepting it again must bring the same
                // question about the same path.
                steps.then(acceptName(steps, QString()));
                expected << QStringLiteral("nom : ") + name;
            } else {
                steps.then(cancel(steps));
                expected << QStringLiteral("annulé");
            }
        }
    }
    steps.start();
    const std::optional<QString> got = run(purpose, dir.path());
    // Compared before done() because the log tells where the session went astray, and because a
    // timeout also empties the queue.
    QCOMPARE(steps.log, expected);
    QVERIFY(steps.done());
    QCOMPARE(got, chosen.isEmpty() ? std::nullopt : std::optional<QString>(dir.filePath(chosen)));

    // Uses the name that was typed and not the one returned, so cancelled rows are checked on disk
    // as well.
    QFile after(path);
    if (contentAfter == QLatin1String("-")) {
        QVERIFY(!after.exists());
    } else {
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(after.readAll()), contentAfter);
    }
}

void TestFileDialogs::patternFiltersTheList_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("the proposed *.txt") << QString();
    QTest::newRow("*.dat") << "*.dat";
}

// Accepting a pattern must narrow the list and keep the dialog open, without taking the pattern
// for a file name. What is checked is the filter set on the dialog's file model, not the rows on
// screen.
void TestFileDialogs::patternFiltersTheList()
{
    QFETCH(QString, typed);
    QTemporaryDir dir;
    for (const char *name : {"a.txt", "b.dat"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    bool stayedOpen = false;
    QStringList filters;
    QString field;
    ModalSteps steps;
    steps.then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (dialog && acceptButton(dialog) && nameField(dialog)) {
            if (!typed.isEmpty())
                nameField(dialog)->setText(typed);
            QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
            // Read right after the click and before everything is closed. The dialog must still be
            // the active modal window, which also rules out a question on top of it.
            stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
            if (auto *model = dialog->findChild<QFileSystemModel *>())
                filters = model->nameFilters();
            field = nameField(dialog)->text();
        }
        ModalSteps::closeAll();
    });
    steps.start();
    // The empty result comes from closeAll() at the end of the step: the pattern itself was never
    // returned as a choice.
    QCOMPARE(run(FileDialogPurpose::OpenSequence, dir.path()), std::nullopt);
    const QString pattern = typed.isEmpty() ? QStringLiteral("*.txt") : typed;
    QVERIFY(stayedOpen);
    QCOMPARE(filters, QStringList{pattern});
    QCOMPARE(field, pattern);
    // Where "*.txt" is a legal file name, a pattern taken literally could have created a file;
    // none may exist.
    QVERIFY(!QFile::exists(dir.filePath(pattern)));
}

// Creates the QApplication before the test object, which the QWidget member needs in order to be
// constructed.
QTEST_MAIN(TestFileDialogs)
#include "test_filedialogs.moc"
