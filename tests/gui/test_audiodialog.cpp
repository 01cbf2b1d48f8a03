// "Audio" → "Son vers lumière...": the dialog opens from the menu, shows
// the console's sound settings and drives them (a thin view), and the TAP
// display follows Beat; "Lire un fichier..." asks through the platform's
// file dialogs; without aubio the dialog says why and offers no mode.
#include "support/windowfixture.h"

#include "audio/soundanalyzer.h"
#include "gui/audiodialog.h"
#include "gui/platform.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

// Half a second of a quiet 440 Hz tone, 16-bit mono at 8 kHz, written by
// hand.
bool writeWav(const QString &path)
{
    const int rate = 8000, frames = 4000;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16(3000 * std::sin(2 * M_PI * 440.0 * i / rate));
        data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int k = 0; k < 4; ++k)
            b[k] = char((v >> (8 * k)) & 0xFF);
        return b;
    };
    auto le16 = [](quint16 v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
    QByteArray wav = "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1)
                     + le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(data.size())) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// Stands for a machine without aubio for as long as it lives.
struct WithoutAubio
{
    WithoutAubio() { SoundAnalyzer::setLibraryName(QStringLiteral("libaubio-absente.so.5")); }
    ~WithoutAubio() { SoundAnalyzer::setLibraryName(QString()); }
};

} // namespace

class TestAudioDialog : public QObject
{
    Q_OBJECT
private slots:
    void opensFromTheMenuWithTheDefaults();
    void drivesTheConsole();
    void fileButtonAsksThroughTheFileDialogs();
    void soundFileDialogSpeaksFrench();
    void withoutAubioTheDialogSaysWhy();
};

void TestAudioDialog::opensFromTheMenuWithTheDefaults()
{
    WindowFixture f;
    QVERIFY(f.start());
    QVERIFY(!f.window->audioDialog());
    f.window->audioAction()->trigger();
    AudioDialog *dialog = f.window->audioDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Audio"));
    // The default input is always offered, first.
    QVERIFY(dialog->sourceBox()->count() >= 1);
    QCOMPARE(dialog->sourceBox()->itemText(0), QStringLiteral("Entrée par défaut"));
    QVERIFY(dialog->modeButton(SoundFacet::SoundMode::Off)->isChecked());
    // Bass 1-3, middle 4-6, treble 7-8, the onsets every channel.
    const int expected[4] = {0x07, 0x38, 0xC0, 0xFF};
    for (int row = 0; row < 4; ++row) {
        for (int ch = 0; ch < 8; ++ch)
            QCOMPARE(dialog->channelBox(row, ch)->isChecked(), bool((expected[row] >> ch) & 1));
    }
    QVERIFY(!dialog->useTempoButton()->isEnabled());   // no tempo heard yet
    QVERIFY(!dialog->stopButton()->isEnabled());
    QVERIFY(!dialog->analysisLabel()->isVisible());   // aubio is there
}

void TestAudioDialog::drivesTheConsole()
{
    WindowFixture f;
    QVERIFY(f.start());
    ConsoleBackend &c = *f.console;
    f.window->audioAction()->trigger();
    AudioDialog *dialog = f.window->audioDialog();

    dialog->modeButton(SoundFacet::SoundMode::Modulator)->click();
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Modulator);
    dialog->channelBox(0, 7)->click();   // bass also lights channel 8
    dialog->channelBox(2, 6)->click();   // treble no longer channel 7
    dialog->channelBox(3, 0)->click();   // onsets without channel 1
    QCOMPARE(c.sound()->soundBandChannels(SoundFacet::SoundBand::Bass), 0x87);
    QCOMPARE(c.sound()->soundBandChannels(SoundFacet::SoundBand::Middle), 0x38);
    QCOMPARE(c.sound()->soundBandChannels(SoundFacet::SoundBand::Treble), 0x80);
    QCOMPARE(c.sound()->soundOnsetChannels(), 0xFE);

    // The console changed from elsewhere: the dialog follows.
    c.sound()->setSoundBandChannels(0x01, 0x02, 0x04);
    QVERIFY(dialog->channelBox(1, 1)->isChecked());
    QVERIFY(!dialog->channelBox(1, 3)->isChecked());
    c.sound()->setSoundMode(SoundFacet::SoundMode::Beat);
    QVERIFY(dialog->modeButton(SoundFacet::SoundMode::Beat)->isChecked());
    // In Beat the TAP display says so until a tempo is heard.
    QCOMPARE(f.window->tempoDisplay()->text(), QStringLiteral("BEAT"));
    dialog->modeButton(SoundFacet::SoundMode::Off)->click();
    QCOMPARE(c.sound()->soundMode(), SoundFacet::SoundMode::Off);
    QCOMPARE(f.window->tempoDisplay()->text(), QStringLiteral("TAP"));
}

// "Lire un fichier...": the file is asked through the platform's file
// dialogs (never Qt's directly), then followed; cancelled, nothing
// changes; a file that cannot be played is said in a message box.
void TestAudioDialog::fileButtonAsksThroughTheFileDialogs()
{
    WindowFixture f;
    QVERIFY(f.start());
    ConsoleBackend &c = *f.console;
    f.window->audioAction()->trigger();
    AudioDialog *dialog = f.window->audioDialog();
    QVERIFY(dialog->fileButton()->isEnabled());

    const QString song = f.folder() + QStringLiteral("/chanson.wav");
    QVERIFY(writeWav(song));
    f.dialogs.soundAnswer = song;
    dialog->fileButton()->click();
    QCOMPARE(f.dialogs.soundCalls, 1);
    QVERIFY(!f.dialogs.folders.last().isEmpty());
    QCOMPARE(c.sound()->soundFile(), song);
    QVERIFY(c.sound()->isSoundRunning());
    QCOMPARE(dialog->statusLabel()->text(), QStringLiteral("Son : lecture de « chanson.wav »"));
    QVERIFY(dialog->stopButton()->isEnabled());
    dialog->stopButton()->click();
    QVERIFY(!c.sound()->isSoundRunning());

    f.dialogs.soundAnswer.reset();   // cancelled
    dialog->fileButton()->click();
    QCOMPARE(f.dialogs.soundCalls, 2);
    QVERIFY(!c.sound()->isSoundRunning());
    QVERIFY(WindowFixture::openBoxes(dialog).isEmpty());

    f.dialogs.soundAnswer = f.folder() + QStringLiteral("/param.ini");
    QString said;
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([&] { return !WindowFixture::openBoxes(dialog).isEmpty(); }, 3000));
        QMessageBox *box = WindowFixture::openBoxes(dialog).constLast();
        said = box->text();
        box->accept();
    });
    dialog->fileButton()->click();
    QCOMPARE(f.dialogs.soundCalls, 3);
    QVERIFY2(said.contains(QStringLiteral("« param.ini » ne peut pas être lu")), qPrintable(said));
    QVERIFY(!c.sound()->isSoundRunning());
}

// The real dialog behind "Lire un fichier...": Qt's own, in French, on
// the folder asked, offering sound files first.
void TestAudioDialog::soundFileDialogSpeaksFrench()
{
    QWidget parent;
    QTemporaryDir folder;
    QtFileDialogs dialogs(&parent);
    QString title, filter, shownFolder;
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }, 3000));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        title = dialog->windowTitle();
        filter = dialog->nameFilters().value(0);
        shownFolder = dialog->directory().absolutePath();
        dialog->reject();
    });
    const std::optional<QString> chosen = dialogs.chooseSoundFile(folder.path());
    QVERIFY(!chosen);
    QCOMPARE(title, QStringLiteral("Lire un fichier son"));
    QVERIFY2(filter.startsWith(QStringLiteral("Sons (*.wav *.flac *.ogg")), qPrintable(filter));
    QCOMPARE(shownFolder, QDir(folder.path()).absolutePath());
}

// Without aubio the dialog says why above everything, leaves only "Arrêt"
// and nothing to listen to; the status says it too.
void TestAudioDialog::withoutAubioTheDialogSaysWhy()
{
    WithoutAubio without;
    WindowFixture f;
    QVERIFY(f.start());
    f.window->audioAction()->trigger();
    AudioDialog *dialog = f.window->audioDialog();
    QVERIFY(dialog->analysisLabel()->isVisible());
    QVERIFY2(dialog->analysisLabel()->text().startsWith(
                 QStringLiteral("Analyse du son indisponible : bibliothèque aubio introuvable")),
             qPrintable(dialog->analysisLabel()->text()));
    QCOMPARE(dialog->statusLabel()->text(), dialog->analysisLabel()->text());
    QCOMPARE(f.console->sound()->soundStatus(), dialog->analysisLabel()->text());
    QVERIFY(dialog->modeButton(SoundFacet::SoundMode::Off)->isEnabled());
    for (const auto mode : {SoundFacet::SoundMode::Beat, SoundFacet::SoundMode::Modulator,
                            SoundFacet::SoundMode::FlashOnOnset})
        QVERIFY(!dialog->modeButton(mode)->isEnabled());
    QVERIFY(!dialog->listenButton()->isEnabled());
    QVERIFY(!dialog->fileButton()->isEnabled());
}

QTEST_MAIN(TestAudioDialog)
#include "test_audiodialog.moc"
