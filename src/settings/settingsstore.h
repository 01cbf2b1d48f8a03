#pragma once

#include <QObject>
#include <QString>

namespace jdl {

// The ten settings as the running program holds them: the values of the
// settings dialog's controls. The master switch, the table lever and the
// temperature monitor read them here at the moment of use; the dialog shows
// and edits them; param.ini keeps them between runs.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoEntry = -1;
    static constexpr int kEntryCount = 5;

    explicit SettingsStore(QObject *parent = nullptr);

    // Picture file names, relative to the program folder.
    QString text2() const { return m_text2; }   // "Table": the fader panel's desk
    QString text1() const { return m_text1; }   // "bouton off": the switch when off
    QString text4() const { return m_text4; }   // "bouton on": the switch when on
    QString text3() const { return m_text3; }   // "aux": the auxiliaries plate
    void setText2(const QString &v);
    void setText1(const QString &v);
    void setText4(const QString &v);
    void setText3(const QString &v);

    // Temperature settings.
    bool check1() const { return m_check1; }    // automatic measurement wanted
    void setCheck1(bool ticked);                // a change runs Check1_Click
    bool combo1Enabled() const { return m_combo1Enabled; }
    int combo1() const { return m_combo1; }     // interval entry 0..4, or kNoEntry
    void setCombo1(int index);                  // out of range: kNoEntry
    bool check2() const { return m_check2; }    // alarm threshold enabled
    void setCheck2(bool ticked);
    QString alarme() const { return m_alarme; } // alarm temperature text
    void setAlarme(const QString &v);
    bool check3() const { return m_check3; }    // stop threshold enabled
    void setCheck3(bool ticked);
    QString arret() const { return m_arret; }   // stop temperature text
    void setArret(const QString &v);

    // Check1_Click: Combo1 is enabled exactly while Check1 is ticked.
    void Check1_Click();

signals:
    void changed();

private:
    QString m_text2 = QStringLiteral("........");
    QString m_text1 = QStringLiteral("........");
    QString m_text4 = QStringLiteral("........");
    QString m_text3 = QStringLiteral("........");
    bool m_check1 = false;
    bool m_combo1Enabled = false;
    int m_combo1 = 2;                           // "Toutes les heures" at creation
    bool m_check2 = false;
    QString m_alarme = QStringLiteral("70");
    bool m_check3 = false;
    QString m_arret = QStringLiteral("70");
};

} // namespace jdl
