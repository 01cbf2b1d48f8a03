#pragma once

#include "core/fileerror.h"

#include <QString>

namespace jdl {

class IniFile;
class SettingsStore;

// param.ini: every setting is a section of its own holding the key "valeur".
inline const QString kSettingsKey = QStringLiteral("valeur");

// Puts the ten settings of the file into the store, in the start-up order:
// the four picture names as read, the three boxes ticked when the value
// starts with "1", the interval entry numbered by the value's first
// character, the two temperatures with blanks trimmed. Values are read with
// room for 49 characters; a missing file, section or key reads as empty.
// An interval digit that names no entry (5 to 9) selects entry 0, as an
// unreadable value does.
void loadSettings(SettingsStore &store, const IniFile &ini);

// How reading the settings file went. A file read, or a missing one (its
// settings are empty, as for a folder without one), has nothing to say;
// otherwise problem says why it was not read and message, in French, says
// so naming the file: "Réglages non lus. Fichier trop grand : param.ini".
struct SettingsRead
{
    FileProblem problem = FileProblem::None;
    QString message;
};

// Reads the settings file into the store. A file that cannot be read (a
// folder, no access, more than IniFile::kMaxBytes, not text, a link leading
// out of programFolder when given) gives the empty settings of a missing
// file, and is left untouched.
SettingsRead loadSettings(SettingsStore &store, const QString &iniPath, const QString &programFolder = QString());

// Writes the ten settings into the file, each as key "valeur" of its own
// section, keeping everything else the file holds. A setting whose key the
// file already holds with the value the store has (as a read gives it) is
// left as it stands, byte for byte; the others are written. The file is
// replaced at once, never half-written, and stays in programFolder when given
// (a link leading out of it, or to nothing, is refused: nothing changes).
// A file that exists but cannot be read is left alone (its other content
// would be lost). On failure returns false with a reason in French.
void storeSettings(const SettingsStore &store, IniFile &ini);
bool saveSettings(const SettingsStore &store, const QString &iniPath, QString *error = nullptr,
                  const QString &programFolder = QString());

// The value of key "valeur" in one section of a settings file (empty when
// missing or when the file cannot be read), read like the settings: trimmed,
// at most 49 characters.
QString readSetting(const QString &iniPath, const QString &section, const QString &programFolder = QString());

} // namespace jdl
