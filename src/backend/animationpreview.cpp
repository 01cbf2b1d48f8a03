#include "backend/animationpreview.h"

#include "animation/animationfiles.h"
#include "core/textnumbers.h"
#include "device/lampoutput.h"

#include <array>

namespace jdl {

// The steps, ticked on the engine's thread only; the row it shows is read
// by the GUI.
class AnimationPreview::Steps : public LampSource
{
public:
    Steps(const QStringList &lines, int fromStep) : m_step(fromStep)
    {
        m_patterns.fill(0);
        m_end.fill(false);
        for (int i = 0; i < lines.size() && i < kMaxFileLines; ++i) {
            const QString &line = lines.at(i);
            m_end[size_t(i + 1)] = line == QLatin1String("END");
            m_patterns[size_t(i + 1)] = lampPatternFromValue(leadingNumber(line));
        }
    }

    // The animation player's rule for a user animation.
    bool tickPattern(quint8 &pattern) override
    {
        if (m_step <= 0 || m_step >= kAnimationTableSize)
            m_step = 1;
        if (m_end[size_t(m_step)])
            m_step = 1;
        pattern = m_patterns[size_t(m_step)];
        row.store(m_step - 1, std::memory_order_release);
        ++m_step;
        return true;
    }

    std::atomic<int> row{-1};

private:
    std::array<quint8, kAnimationTableSize> m_patterns{};
    std::array<bool, kAnimationTableSize> m_end{};
    int m_step = 1;
};

AnimationPreview::AnimationPreview(LampEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    connect(&m_engine, &LampEngine::published, this, &AnimationPreview::followEngine);
}

AnimationPreview::~AnimationPreview()
{
    stop();
}

bool AnimationPreview::play(const QStringList &lines, int fromStep)
{
    if (!m_consoleOn)
        return false;
    m_steps = std::make_shared<Steps>(lines, fromStep);
    m_engine.startPreview(m_steps);
    if (!m_playing) {
        m_playing = true;
        emit playingChanged(true);
    }
    followEngine();
    return true;
}

void AnimationPreview::stop()
{
    if (!m_playing)
        return;
    m_engine.stopPreview();
    m_steps.reset();
    m_playing = false;
    m_shownRow = -1;
    emit playingRowChanged(-1);
    emit playingChanged(false);
}

int AnimationPreview::playingRow() const
{
    return m_steps ? m_steps->row.load(std::memory_order_acquire) : -1;
}

quint8 AnimationPreview::capture() const
{
    return quint8(qMax(m_engine.lastPattern(), 0));
}

void AnimationPreview::setConsoleOn(bool on)
{
    m_consoleOn = on;
    if (!on)
        stop();
}

void AnimationPreview::followEngine()
{
    const int row = playingRow();
    if (row == m_shownRow)
        return;
    m_shownRow = row;
    emit playingRowChanged(row);
}

} // namespace jdl
