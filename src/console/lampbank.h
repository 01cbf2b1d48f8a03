#pragma once

#include <QObject>
#include <array>

namespace jdl {

// The nine lamp indicators lampe(0) .. lampe(8). Indicator i (0..7) stands
// for channel i; indicator 8 is the tick light. Each is lit (red, 0x0000FF in
// blue-green-red order) or dark (light grey 0xE0E0E0); nothing else.
class LampBank : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 9;
    static constexpr unsigned kLitColour = 255;        // red, as the platform encodes it
    static constexpr unsigned kDarkColour = 0xE0E0E0;  // light grey

    explicit LampBank(QObject *parent = nullptr) : QObject(parent) {}

    bool isLit(int index) const { return m_lit[static_cast<size_t>(index)]; }
    // Emits lampChanged only when the colour really changes.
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
    unsigned colour(int index) const { return isLit(index) ? kLitColour : kDarkColour; }

    // lampe_Click: toggles an indicator; nothing is sent.
    void lampe_Click(int index) { setLit(index, !isLit(index)); }

signals:
    void lampChanged(int index, bool lit);

private:
    std::array<bool, kCount> m_lit{};
};

} // namespace jdl
