#pragma once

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
void loadSettings(SettingsStore &store, const QString &iniPath);

// Writes the ten settings into the file, each as key "valeur" of its own
// section, keeping everything else the file holds. The file is replaced at
// once, never half-written. A file that exists but cannot be read is left
// alone (its other content would be lost). On failure returns false with a
// reason in French.
void storeSettings(const SettingsStore &store, IniFile &ini);
bool saveSettings(const SettingsStore &store, const QString &iniPath, QString *error = nullptr);

// The value of key "valeur" in one section of a settings file (empty when
// missing), read like the settings: trimmed, at most 49 characters.
QString readSetting(const QString &iniPath, const QString &section);

} // namespace jdl
