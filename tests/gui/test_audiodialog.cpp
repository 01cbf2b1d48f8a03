// "Audio" → "Son vers lumière...": the dialog opens from the menu, shows
// the console's sound settings and drives them (a thin view), and the TAP
// display follows Beat.
#include "support/windowfixture.h"

#include "gui/audiodialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

class TestAudioDialog : public QObject
{
    Q_OBJECT
private slots:
    void opensFromTheMenuWithTheDefaults();
    void drivesTheConsole();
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
    QVERIFY(dialog->modeButton(ConsoleBackend::SoundMode::Off)->isChecked());
    // Bass 1-3, middle 4-6, treble 7-8, the onsets every channel.
    const int expected[4] = {0x07, 0x38, 0xC0, 0xFF};
    for (int row = 0; row < 4; ++row) {
        for (int ch = 0; ch < 8; ++ch)
            QCOMPARE(dialog->channelBox(row, ch)->isChecked(), bool((expected[row] >> ch) & 1));
    }
    QVERIFY(!dialog->useTempoButton()->isEnabled());   // no tempo heard yet
    QVERIFY(!dialog->stopButton()->isEnabled());
}

void TestAudioDialog::drivesTheConsole()
{
    WindowFixture f;
    QVERIFY(f.start());
    ConsoleBackend &c = *f.console;
    f.window->audioAction()->trigger();
    AudioDialog *dialog = f.window->audioDialog();

    dialog->modeButton(ConsoleBackend::SoundMode::Modulator)->click();
    QCOMPARE(c.soundMode(), ConsoleBackend::SoundMode::Modulator);
    dialog->channelBox(0, 7)->click();   // bass also lights channel 8
    dialog->channelBox(2, 6)->click();   // treble no longer channel 7
    dialog->channelBox(3, 0)->click();   // onsets without channel 1
    QCOMPARE(c.soundBandChannels(ConsoleBackend::SoundBand::Bass), 0x87);
    QCOMPARE(c.soundBandChannels(ConsoleBackend::SoundBand::Middle), 0x38);
    QCOMPARE(c.soundBandChannels(ConsoleBackend::SoundBand::Treble), 0x80);
    QCOMPARE(c.soundOnsetChannels(), 0xFE);

    // The console changed from elsewhere: the dialog follows.
    c.setSoundBandChannels(0x01, 0x02, 0x04);
    QVERIFY(dialog->channelBox(1, 1)->isChecked());
    QVERIFY(!dialog->channelBox(1, 3)->isChecked());
    c.setSoundMode(ConsoleBackend::SoundMode::Beat);
    QVERIFY(dialog->modeButton(ConsoleBackend::SoundMode::Beat)->isChecked());
    // In Beat the TAP display says so until a tempo is heard.
    QCOMPARE(f.window->tempoDisplay()->text(), QStringLiteral("BEAT"));
    dialog->modeButton(ConsoleBackend::SoundMode::Off)->click();
    QCOMPARE(c.soundMode(), ConsoleBackend::SoundMode::Off);
    QCOMPARE(f.window->tempoDisplay()->text(), QStringLiteral("TAP"));
}

QTEST_MAIN(TestAudioDialog)
#include "test_audiodialog.moc"
