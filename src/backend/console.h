#pragma once

#include "backend/coverslide.h"
#include "backend/statuspanels.h"
#include "temperature/temperaturemonitor.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace jdl {

class AnimationButtons;
class AnimationPlayer;
class BoardWatcher;
class ChannelFlasher;
class DocumentOpener;
class FaderBank;
class FileDialogs;
class HidApi;
class LampBank;
class LampDriver;
class LampOutput;
class SequencePlayer;
class SettingsStore;
class TemperatureMonitor;
class UsbBoard;

// The pictures that dress the console, each loaded from the program folder
// at the moment it is applied.
enum class PictureSlot {
    Desk,         // the fader panel
    Switch,       // the master switch inter
    Indicator,    // the light voyant beside it
    Plate,        // the auxiliaries plate inside the cover
    AuxLever,     // the auxiliaries lever that slides the cover
    TableLever,   // Image3
};

// The console as the main window runs it: every subsystem's model, wired
// together, plus the main window's own handlers (start-up, master switch,
// lamp test, table lever, menu). Widgets are views over it; tests drive it
// directly.
class Console : public QObject
{
    Q_OBJECT
public:
    static const QString kSurveillanceText;   // "Surv T°"

    Console(HidApi &hid, FileDialogs &dialogs, DocumentOpener &opener,
            const QString &programFolder, QObject *parent = nullptr);
    ~Console() override;

    QString programFolder() const { return m_programFolder; }
    // The path of a file of the program folder, found whatever the case of
    // its name (resolveFolderFile()).
    QString programFile(const QString &name) const;
    QString settingsPath() const { return programFile(QStringLiteral("param.ini")); }

    StatusPanels &panels() { return m_panels; }
    CoverSlide &cover() { return m_cover; }
    SettingsStore &settings() { return *m_settings; }
    FaderBank &faders() { return *m_faders; }
    LampBank &lamps() { return *m_lamps; }
    LampDriver &driver() { return *m_driver; }
    ChannelFlasher &flasher() { return *m_flasher; }
    AnimationButtons &buttons() { return *m_buttons; }
    AnimationPlayer &player() { return *m_player; }
    SequencePlayer &sequence();
    TemperatureMonitor &monitor() { return *m_monitor; }
    BoardWatcher &boardWatcher() { return *m_watcher; }
    // The USB board bound now (a board plugged in anew is a new one).
    UsbBoard &board();

    // "Version PIC" and "Température": the requests to the board bound now.
    void requestFirmwareVersion();
    void requestTemperature();

    // Every lamp pattern goes to each output present at that moment: the
    // USB board first, then the outputs added, in order. The console does
    // not own what is added.
    void addOutput(LampOutput *output);
    const std::vector<LampOutput *> &outputs() const { return m_outputs; }
    void sendLampPattern(quint8 pattern);

    bool systemOn() const { return m_systemOn != 0; }
    int tableLeverState() const { return m_tableLever; }

    // Main window.
    void Form_Load();
    // The window closes: its timers stop (clock, both lamp drivers) and the
    // board is released.
    void Form_Unload();
    void Timer3_Timer();       // the clock in panel 4
    void n_quit_Click();       // "Quitter": releases the board (the window then closes)
    QString aboutTitle() const { return m_aboutTitle; }
    static QString aboutText();

    // Master switch, lamp test, levers.
    void inter_Click();
    void Command2_Click();     // "Test lampes"
    void Image3_Click();       // the table lever
    void restorePointer();   // the strip: ordinary pointer back

    // "Enregistrer" in the settings dialog.
    bool saveSettings(QString *error);
    // "Valider" in the settings dialog.
    void validateSettings();

    // The board is present but cannot be opened (no access rights, busy):
    // says why in status panel 5 instead of staying silent.
    void showDeviceProblem(const QString &reason);

signals:
    void pictureApplied(jdl::PictureSlot slot, const QString &fileName);
    void systemOnChanged(bool on);
    // A critical message to show without blocking the lamps or the board.
    void stopMessage(const QString &title, const QString &text);
    void errorMessage(const QString &text);

private:
    void wire();
    void applyPicture(PictureSlot slot, const QString &fileName);
    // Runs the threshold check on a completed measurement while panel 8
    // reads "Surv T°".
    void checkMeasuredTemperature(double celsius);
    TemperatureSettings temperatureSettings() const;

    QString m_programFolder;
    HidApi &m_hid;
    int m_systemOn = 0;
    int m_etatTest = 0;
    int m_tableLever = 0;
    QString m_aboutTitle;

    StatusPanels m_panels;
    CoverSlide m_cover;
    QTimer m_clock;

    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<FaderBank> m_faders;
    std::unique_ptr<LampBank> m_lamps;
    std::unique_ptr<LampDriver> m_driver;
    std::unique_ptr<ChannelFlasher> m_flasher;
    std::unique_ptr<BoardWatcher> m_watcher;
    std::vector<LampOutput *> m_outputs;
    std::unique_ptr<AnimationButtons> m_buttons;
    std::unique_ptr<AnimationPlayer> m_player;
    std::unique_ptr<TemperatureMonitor> m_monitor;
};

} // namespace jdl

Q_DECLARE_METATYPE(jdl::PictureSlot)
