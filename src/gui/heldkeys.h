#pragma once

#include <QHash>
#include <QList>
#include <QObject>

class QKeyEvent;
class QTimer;

namespace jdl {

// The keys held down for a hold action (blackout, flash), as the keyboard
// really is, not as its auto-repeat makes it look. Under X11 a held key
// repeats as a release then a press of the same key with the same
// timestamp, and Qt marks many of those releases as not auto-repeated: taken
// at its word, the hold would end and start again at every repeat. So a
// release is acted on only once kReleaseGraceMs have passed without that
// press: a press of the same key before then, with the release's timestamp
// (within kRepeatGapMs, or either unknown), makes it a repeat and the key
// stays held. A release Qt marks as auto-repeated is a repeat at once.
//
// held() and released() tell each hold's start and its real end, once each.
// Nothing here needs a window: the window hands its key events in.
class HeldKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReleaseGraceMs = 30;
    static constexpr int kRepeatGapMs = 2;

    explicit HeldKeys(QObject *parent = nullptr);

    // A press of key, timestamp in ms as the window system gives it (0:
    // unknown). A key not held starts its hold; a key whose release waits
    // is held on (a repeat), unless the timestamps say a real release and
    // a new press, which then both act. Returns whether key is held.
    bool press(int key, quint64 timestamp = 0);
    // A release of key; autoRepeat as Qt says. A key not held is ignored.
    void release(int key, quint64 timestamp, bool autoRepeat);
    // A key event of the window (a press, a shortcut override, a release)
    // for a key held or whose release waits; other events and other keys
    // change nothing (a hold starts with press()).
    void keyEvent(const QKeyEvent &event);
    // The keyboard is lost (the window lost the focus): every hold ends now.
    void releaseAll();

    bool isHeld(int key) const { return m_held.contains(key); }   // its release may wait
    bool isReleasePending(int key) const;
    bool isEmpty() const { return m_held.isEmpty(); }
    QList<int> heldKeys() const { return m_held; }

signals:
    void held(int key);
    void released(int key);

private:
    struct Pending
    {
        QTimer *timer = nullptr;
        quint64 timestamp = 0;
    };
    void finishRelease(int key);
    void cancelPending(int key);

    QList<int> m_held;                // in the order pressed
    QHash<int, Pending> m_pending;    // releases that wait, by key
};

} // namespace jdl
