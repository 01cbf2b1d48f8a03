#include "gui/audiodialog.h"

#include "backend/deskcontrols.h"
#include "core/textnumbers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace jdl {

namespace {

const char *const kBandNames[3] = {"Graves", "Médiums", "Aigus"};

} // namespace

SoundMeter::SoundMeter(SoundFacet &console, QWidget *parent)
    : QWidget(parent), m_sound(console)
{
    setMinimumSize(240, 80);
    // The console publishes the meter at most once a frame.
    connect(&console, &SoundFacet::soundMeterChanged, this, qOverload<>(&QWidget::update));
}

void SoundMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 24, 28));
    const int markSpace = 44;
    const int rowHeight = height() / 3;
    const int labelWidth = 64;
    const int barLeft = labelWidth;
    const int barWidth = width() - barLeft - markSpace - 6;
    const QColor colours[3] = {QColor(220, 70, 50), QColor(240, 190, 40), QColor(70, 160, 240)};
    for (int b = 0; b < 3; ++b) {
        const auto band = static_cast<SoundFacet::SoundBand>(b);
        const QRect row(0, b * rowHeight, width(), rowHeight);
        p.setPen(QColor(220, 220, 220));
        p.drawText(QRect(6, row.top(), labelWidth - 8, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromUtf8(kBandNames[b]));
        const QRect bar(barLeft, row.top() + 5, barWidth, rowHeight - 10);
        p.fillRect(bar, QColor(50, 50, 56));
        const double level = qBound(0.0, m_sound.soundBandLevel(band), 1.0);
        p.fillRect(QRect(bar.left(), bar.top(), int(bar.width() * level), bar.height()), colours[b]);
        const double threshold = qBound(0.0, m_sound.soundBandThreshold(band), 1.0);
        const int x = bar.left() + int(bar.width() * threshold);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(x, bar.top() - 2, x, bar.bottom() + 2);
    }
    // The beat mark.
    const QRect mark(width() - markSpace + 4, height() / 2 - 16, 32, 32);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 200, 200), 2));
    p.setBrush(m_sound.soundBeatMark() ? QColor(255, 255, 255) : QColor(40, 40, 46));
    p.drawEllipse(mark);
}

AudioDialog::AudioDialog(SoundFacet &console, const ControlRegistry &controls, QWidget *parent)
    : QDialog(parent), m_sound(console)
{
    setWindowTitle(QStringLiteral("Audio"));
    auto *layout = new QVBoxLayout(this);

    // Why the sound cannot be analysed here, when it cannot.
    m_analysis = new QLabel(this);
    m_analysis->setObjectName(QStringLiteral("soundAnalysisProblem"));
    m_analysis->setWordWrap(true);
    m_analysis->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
    layout->addWidget(m_analysis);

    // Source.
    auto *sourceGroup = new QGroupBox(QStringLiteral("Source du son"), this);
    auto *sourceLayout = new QGridLayout(sourceGroup);
    m_sources = new QComboBox(sourceGroup);
    m_sources->setObjectName(QStringLiteral("soundSources"));
    m_sources->setMinimumContentsLength(28);
    m_sources->setAccessibleName(sourceGroup->title());
    m_refresh = new QPushButton(QStringLiteral("Actualiser"), sourceGroup);
    m_listen = new QPushButton(QStringLiteral("Écouter"), sourceGroup);
    m_listen->setObjectName(QStringLiteral("listenButton"));
    m_file = new QPushButton(QStringLiteral("Lire un fichier..."), sourceGroup);
    m_file->setObjectName(QStringLiteral("fileButton"));
    m_stop = new QPushButton(QStringLiteral("Arrêter le son"), sourceGroup);
    m_stop->setObjectName(QStringLiteral("stopSoundButton"));
    sourceLayout->addWidget(m_sources, 0, 0, 1, 3);
    sourceLayout->addWidget(m_refresh, 0, 3);
    sourceLayout->addWidget(m_listen, 1, 0);
    sourceLayout->addWidget(m_file, 1, 1);
    sourceLayout->addWidget(m_stop, 1, 2);
    m_status = new QLabel(sourceGroup);
    m_status->setObjectName(QStringLiteral("soundStatus"));
    m_status->setWordWrap(true);
    sourceLayout->addWidget(m_status, 2, 0, 1, 4);
    layout->addWidget(sourceGroup);

    // Mode.
    auto *modeGroup = new QGroupBox(QStringLiteral("Mode"), this);
    auto *modeLayout = new QHBoxLayout(modeGroup);
    m_modeGroup = new QButtonGroup(this);
    const QStringList modeNames = controls.find(QString::fromLatin1(deskcontrol::kSoundMode))->choices();
    for (int m = 0; m < 4; ++m) {
        m_modes[size_t(m)] = new QRadioButton(modeNames[m], modeGroup);
        m_modeGroup->addButton(m_modes[size_t(m)], m);
        modeLayout->addWidget(m_modes[size_t(m)]);
    }
    layout->addWidget(modeGroup);

    // Channels.
    auto *channelGroup = new QGroupBox(QStringLiteral("Voies"), this);
    auto *grid = new QGridLayout(channelGroup);
    for (int c = 0; c < 8; ++c)
        grid->addWidget(new QLabel(QString::number(c + 1), channelGroup), 0, c + 1, Qt::AlignHCenter);
    const QString rowNames[4] = {QStringLiteral("Graves"), QStringLiteral("Médiums"), QStringLiteral("Aigus"),
                                 QStringLiteral("Attaques")};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(rowNames[r], channelGroup), r + 1, 0);
        for (int c = 0; c < 8; ++c) {
            auto *box = new QCheckBox(channelGroup);
            box->setToolTip(QStringLiteral("%1 : voie %2").arg(rowNames[r]).arg(c + 1));
            box->setAccessibleName(box->toolTip());   // a screen reader's name: band and channel
            m_channels[size_t(r)][size_t(c)] = box;
            grid->addWidget(box, r + 1, c + 1, Qt::AlignHCenter);
            connect(box, &QCheckBox::clicked, this, &AudioDialog::sendChannels);
        }
    }
    layout->addWidget(channelGroup);

    // Meter and tempo.
    auto *meterGroup = new QGroupBox(QStringLiteral("Niveaux"), this);
    auto *meterLayout = new QVBoxLayout(meterGroup);
    m_meter = new SoundMeter(console, meterGroup);
    meterLayout->addWidget(m_meter);
    auto *tempoRow = new QHBoxLayout;
    m_tempo = new QLabel(meterGroup);
    m_tempo->setObjectName(QStringLiteral("soundTempo"));
    m_useTempo = new QPushButton(QStringLiteral("Vers le tempo (TAP)"), meterGroup);
    m_useTempo->setObjectName(QStringLiteral("useSoundTempo"));
    tempoRow->addWidget(m_tempo, 1);
    tempoRow->addWidget(m_useTempo);
    meterLayout->addLayout(tempoRow);
    layout->addWidget(meterGroup);

    auto *close = new QPushButton(QStringLiteral("Fermer"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);

    connect(m_refresh, &QPushButton::clicked, &console, &SoundFacet::refreshSoundSources);
    connect(m_listen, &QPushButton::clicked, this, [this] { m_sound.chooseSoundSource(m_sources->currentIndex()); });
    connect(m_file, &QPushButton::clicked, this, &AudioDialog::chooseFile);
    connect(m_stop, &QPushButton::clicked, &console, &SoundFacet::stopSound);
    connect(m_modeGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_sound.setSoundMode(static_cast<SoundFacet::SoundMode>(id)); });
    connect(m_useTempo, &QPushButton::clicked, &console, &SoundFacet::useSoundTempo);

    connect(&console, &SoundFacet::soundSourceChanged, this, &AudioDialog::showSources);
    connect(&console, &SoundFacet::soundModeChanged, this, &AudioDialog::showMode);
    connect(&console, &SoundFacet::soundChannelsChanged, this, &AudioDialog::showChannels);
    connect(&console, &SoundFacet::soundTempoChanged, this, &AudioDialog::showTempo);
    connect(&console, &SoundFacet::soundStatusChanged, m_status, &QLabel::setText);

    showSources();
    showMode();
    showChannels();
    showTempo();
    showAnalysis();
    m_status->setText(console.soundStatus());
}

void AudioDialog::showAnalysis()
{
    const QString problem = m_sound.soundAnalysisProblem();
    m_analysis->setText(problem);
    m_analysis->setVisible(!problem.isEmpty());
    // Without analysis only Arrêt is left, and nothing to listen to.
    const bool available = problem.isEmpty();
    for (int m = 1; m < 4; ++m)
        m_modes[size_t(m)]->setEnabled(available);
    m_listen->setEnabled(available);
    m_file->setEnabled(available);
}

void AudioDialog::showEvent(QShowEvent *event)
{
    // The list of sources as it is now (a device plugged in meanwhile).
    if (!m_sound.isSoundRunning() || m_sound.soundSources().isEmpty())
        m_sound.refreshSoundSources();
    showAnalysis();
    QDialog::showEvent(event);
}

void AudioDialog::showSources()
{
    const QStringList labels = m_sound.soundSources();
    const QString file = m_sound.soundFile();
    QSignalBlocker block(m_sources);
    m_sources->clear();
    m_sources->addItems(labels);
    if (m_sound.soundSourceIndex() >= 0)
        m_sources->setCurrentIndex(m_sound.soundSourceIndex());
    m_stop->setEnabled(m_sound.isSoundRunning());
}

void AudioDialog::showMode()
{
    m_modes[size_t(m_sound.soundMode())]->setChecked(true);
    showTempo();
}

void AudioDialog::showChannels()
{
    for (int r = 0; r < 4; ++r) {
        const int mask = r < 3 ? m_sound.soundBandChannels(static_cast<SoundFacet::SoundBand>(r))
                               : m_sound.soundOnsetChannels();
        for (int c = 0; c < 8; ++c)
            m_channels[size_t(r)][size_t(c)]->setChecked((mask >> c) & 1);
    }
}

void AudioDialog::sendChannels()
{
    int masks[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 8; ++c) {
            if (m_channels[size_t(r)][size_t(c)]->isChecked())
                masks[r] |= 1 << c;
        }
    }
    m_sound.setSoundBandChannels(masks[0], masks[1], masks[2]);
    m_sound.setSoundOnsetChannels(masks[3]);
}

void AudioDialog::showTempo()
{
    const double bpm = m_sound.soundBpm();
    m_tempo->setText(bpm > 0.0 ? QStringLiteral("Tempo entendu : %1 BPM").arg(interfaceLocale().toString(bpm, 'f', 1))
                               : QStringLiteral("Tempo entendu : —"));
    m_useTempo->setEnabled(bpm > 0.0);
}

void AudioDialog::chooseFile()
{
    // Through the platform's file dialogs, as every other file the console
    // asks for.
    QString error;
    if (!m_sound.chooseSoundFile(&error) && !error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Audio"), error);
    showSources();
}

void AudioDialog::playFile(const QString &path)
{
    QString error;
    if (!m_sound.playSoundFile(path, &error))
        QMessageBox::warning(this, QStringLiteral("Audio"), error);
    showSources();
}

} // namespace jdl
