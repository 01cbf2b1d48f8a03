#pragma once

#include "backend/soundfacet.h"
#include "core/controlregistry.h"

#include <QDialog>
#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace jdl {

// The three bands' levels, each with its threshold, and the beat mark, as
// the console last published them.
class SoundMeter : public QWidget
{
    Q_OBJECT
public:
    explicit SoundMeter(SoundFacet &console, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {300, 90}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SoundFacet &m_sound;
};

// "Audio": where the sound comes from (the default input, another input, the
// monitor of what the computer plays, or a file: "Lire un fichier..."), the
// mode (Arrêt, Beat, Modulateur, Flash sur attaque), the channels each band
// and the onsets light, the level meter and beat mark (repainted at the
// console's pace while the dialog shows), the tempo heard and a button that
// hands it to the tap tempo. A thin view: everything goes through the
// console.
class AudioDialog : public QDialog
{
    Q_OBJECT
public:
    // The modes' names are the registry's choices of the sound mode.
    AudioDialog(SoundFacet &console, const ControlRegistry &controls, QWidget *parent = nullptr);

    QComboBox *sourceBox() const { return m_sources; }
    QPushButton *listenButton() const { return m_listen; }
    QPushButton *stopButton() const { return m_stop; }
    QRadioButton *modeButton(SoundFacet::SoundMode mode) const { return m_modes[size_t(mode)]; }
    // Row 0..2: bass, middle, treble; row 3: the onsets. Column 0: channel 1.
    QCheckBox *channelBox(int row, int channel) const { return m_channels[size_t(row)][size_t(channel)]; }
    QLabel *tempoLabel() const { return m_tempo; }
    QPushButton *useTempoButton() const { return m_useTempo; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *fileButton() const { return m_file; }
    // Says why sound analysis is unavailable; hidden when it is.
    QLabel *analysisLabel() const { return m_analysis; }
    SoundMeter *meter() const { return m_meter; }

    // Follows path, or says why not in a message box.
    void playFile(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showSources();
    void showMode();
    void showChannels();
    void showTempo();
    void showAnalysis();
    void sendChannels();
    void chooseFile();

    SoundFacet &m_sound;
    QComboBox *m_sources;
    QPushButton *m_refresh;
    QPushButton *m_listen;
    QPushButton *m_file;
    QPushButton *m_stop;
    QButtonGroup *m_modeGroup;
    std::array<QRadioButton *, 4> m_modes{};
    std::array<std::array<QCheckBox *, 8>, 4> m_channels{};
    SoundMeter *m_meter;
    QLabel *m_tempo;
    QPushButton *m_useTempo;
    QLabel *m_status;
    QLabel *m_analysis;
};

} // namespace jdl
