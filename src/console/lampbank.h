#pragma once

#include <QObject>
#include <array>

namespace jdl {

// The nine lamp indicators above the faders: the lamps' state. Indicator i
// (0..7) stands for channel i; indicator 8 is the tick light. Each is lit or
// dark; the fader panel paints them red and light grey. In the console the
// lamp engine owns them (console/lampengine.h): only its thread changes
// them, and the window reads what the engine publishes.
class LampBank : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 9;

    explicit LampBank(QObject *parent = nullptr) : QObject(parent) {}

    bool isLit(int index) const { return m_lit[static_cast<size_t>(index)]; }
    // Every indicator at once: bit i set when indicator i is lit.
    quint16 bits() const
    {
        quint16 out = 0;
        for (int i = 0; i < kCount; ++i)
            out |= quint16(m_lit[static_cast<size_t>(i)] ? 1u << i : 0u);
        return out;
    }
    // Emits lampChanged only when the state really changes.
    void setLit(int index, bool lit)
    {
        auto &slot = m_lit[static_cast<size_t>(index)];
        if (slot == lit)
            return;
        slot = lit;
        emit lampChanged(index, lit);
    }
    void darkenAll()
    {
        for (int i = 0; i < kCount; ++i)
            setLit(i, false);
    }
    // A click on an indicator: lit becomes dark, dark becomes lit; nothing
    // is sent.
    void toggle(int index) { setLit(index, !isLit(index)); }

signals:
    void lampChanged(int index, bool lit);

private:
    std::array<bool, kCount> m_lit{};
};

} // namespace jdl
