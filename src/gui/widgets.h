#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>

class QPainter;

namespace jdl {

class DmxFacet;
class SoundFacet;
class StatusFacet;

// Loads a picture of the program folder, found whatever the case of its
// name (or of the folders in it). On a high-density screen the
// painted "@2x" variant is preferred when present. Returns nothing when the
// file is missing or cannot be decoded, so the caller keeps what it showed.
std::optional<QPixmap> loadPicture(const QString &folder, const QString &name, qreal devicePixelRatio);

// The mark of the control that has the keyboard's focus: a frame in the
// palette's highlight colour along the widget's edge.
void paintFocusMark(QPainter &p, const QWidget &widget);

// A picture widget: shows a picture scaled to its size and reports clicks.
class PictureControl : public QWidget
{
    Q_OBJECT
public:
    explicit PictureControl(QWidget *parent = nullptr);
    void setPicture(const QPixmap &pixmap);
    QPixmap picture() const { return m_pixmap; }
    // A control of the desk (the switch, a lever): Tab reaches it, with the
    // focus mark, press() (Space on it) acts as a click, and a screen reader
    // sees a button of that name.
    void setPressable(const QString &name);
    bool isPressable() const { return m_pressable; }
    void press();

signals:
    void clicked();
    void hovered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPixmap m_pixmap;
    bool m_pressable = false;
};

// Where the console's links stand (the sound heard, OLA), in the menu
// bar's free corner, so that the eight panels of the status bar keep their
// widths: each link's short form, side by side, and every link's whole text
// in the tooltip. Empty when no link is in use. Whatever the texts and their
// order, the corner takes the width of the text shown now, and that text
// fits the room the menus leave (shorter forms where it is short, never a
// text cut by the edge).
class LinkStatusView : public QLabel
{
    Q_OBJECT
public:
    LinkStatusView(const SoundFacet &sound, const DmxFacet &dmx, QWidget *parent = nullptr);
    static constexpr int kNoticeMs = 15000;
    static constexpr int kNoticeChars = 40;

    // The short forms shown, in order (sound, OLA, then a notice), without
    // the separators.
    QStringList shownParts() const { return m_parts; }

    // News that must not stop the show with a box (a MIDI controller gone):
    // shown after the links for kNoticeMs, cut to kNoticeChars, whole in
    // the tooltip.
    void showNotice(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void fitToRoom();
    int room() const;

    const SoundFacet &m_sound;
    const DmxFacet &m_dmx;
    QStringList m_parts;
    QString m_notice;
    QTimer *m_noticeEnd = nullptr;
};

// The status bar: the console's eight sunken text panels. Each panel's
// tooltip is its whole text, for texts longer than the panel.
class StatusBarView : public QWidget
{
    Q_OBJECT
public:
    explicit StatusBarView(const StatusFacet &status, QWidget *parent = nullptr);
    QLabel *panel(int number) const { return m_labels[static_cast<size_t>(number - 1)]; }

private:
    std::array<QLabel *, 8> m_labels{};
};

// A button with a face picture and a caption drawn over it; the caption can
// be italic (active) or underlined (a sequence is loaded). Reports the right
// button separately.
class FaceButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit FaceButton(QWidget *parent = nullptr);
    void setFace(const QPixmap &face);
    void setMarks(bool italic, bool underline);
    QPixmap face() const { return m_face; }
    bool italic() const { return m_italic; }
    bool underlined() const { return m_underline; }

signals:
    void rightPressed();
    void hovered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPixmap m_face;
    bool m_italic = false;
    bool m_underline = false;
};

} // namespace jdl
