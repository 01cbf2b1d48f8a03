#pragma once

#include <QObject>
#include <QString>
#include <array>

namespace jdl {

// The eight text panels of the status bar, numbered 1 to 8 from the left.
// Several subsystems write them; the threshold check runs only while panel 8
// shows that monitoring is on.
class StatusPanels : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCount = 8;

    explicit StatusPanels(QObject *parent = nullptr) : QObject(parent)
    {
        m_texts[0] = QStringLiteral("Connecter la carte");
        m_texts[1] = QStringLiteral("****");
        m_texts[2] = QStringLiteral("Version PIC :");
    }

    QString text(int panel) const
    {
        return valid(panel) ? m_texts[static_cast<size_t>(panel - 1)] : QString();
    }

    void setText(int panel, const QString &text)
    {
        if (!valid(panel))
            return;
        QString &slot = m_texts[static_cast<size_t>(panel - 1)];
        if (slot == text)
            return;
        slot = text;
        emit textChanged(panel, text);
    }

signals:
    void textChanged(int panel, const QString &text);

private:
    static bool valid(int panel) { return panel >= 1 && panel <= kCount; }
    std::array<QString, kCount> m_texts;
};

} // namespace jdl
