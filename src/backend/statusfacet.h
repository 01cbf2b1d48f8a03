#pragma once

#include "backend/statuspanels.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace jdl {

class ConsoleParts;

// The settings and the status of the console: "Paramètres" (param.ini),
// the eight status panels and their clock, the console's own files'
// problems and the messages every subsystem has for the operator.
// GUI thread only.
class StatusFacet : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPanelCount = StatusPanels::kCount;

    // The ten settings of "Paramètres" (param.ini). Picture names and
    // temperatures are texts, the ticks booleans, the interval an entry
    // 0..4 or kNoIntervalEntry.
    enum class Setting {
        DeskPicture, SwitchOffPicture, SwitchOnPicture, PlatePicture,
        AutoMeasure, IntervalEntry, AlarmEnabled, AlarmTemperature, StopEnabled, StopTemperature,
    };
    Q_ENUM(Setting)
    static constexpr int kNoIntervalEntry = -1;

    explicit StatusFacet(ConsoleParts &parts, QObject *parent = nullptr);

    QString programFolder() const;
    // The path of a file of the program folder, found whatever the case of
    // its name (resolveFolderFile()).
    QString programFile(const QString &name) const;
    // The folder of the settings files (param.ini, cartes.ini, dmx.ini,
    // midi.txt, telecommande.ini).
    QString configFolder() const;
    // The folder the picture name is read from.
    QString pictureFolder(const QString &name) const;
    QString settingsPath() const { return programFile(QStringLiteral("param.ini")); }

    // Board identity and presence, clock, messages: the status panels 1..8
    // (core/statuspanel.h).
    QString panelText(int panel) const;

    // Settings, as the dialog shows and edits them.
    QVariant setting(Setting which) const;
    bool intervalChoiceEnabled() const;

    QString aboutTitle() const { return m_aboutTitle; }
    static QString aboutText();

    // What the start found wrong in the console's own files of the program
    // folder (param.ini, cartes.ini, dmx.ini), in French, each naming its
    // file: the window says them all at once, in one notice.
    QStringList fileProblems() const;

    // Start-up: param.ini read (a file that cannot be read is said in the
    // messages' panel and left as it is until the user saves), the clock on.
    void start();
    void stop();
    // The other files' problems, asked for by fileProblems().
    void addFileProblems(std::function<QStringList()> problems);

    // Said to the operator: a critical message that must not block the lamps
    // or the board, and a warning.
    void reportStop(const QString &title, const QString &text) { emit stopMessage(title, text); }
    void reportError(const QString &text) { emit errorMessage(text); }

public slots:
    void tickClock();   // the clock's panel
    // "Enregistrer" in the settings dialog.
    bool saveSettings(QString *error);
    void setSetting(jdl::StatusFacet::Setting which, const QVariant &value);

signals:
    void panelTextChanged(int panel, const QString &text);
    void settingsChanged();
    void stopMessage(const QString &title, const QString &text);
    void errorMessage(const QString &text);
    // The desktop could open no editor on path (a file of the program
    // folder "Création  Séquence" or an animation button hands it).
    void editorUnavailable(const QString &path);

private:
    ConsoleParts &m_parts;
    QTimer m_clock;
    QString m_aboutTitle;
    QString m_settingsProblem;   // param.ini as start() read it
    QList<std::function<QStringList()>> m_otherProblems;
};

} // namespace jdl
