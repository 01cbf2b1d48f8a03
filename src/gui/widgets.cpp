#include "gui/widgets.h"

#include "gui/consolefonts.h"
#include "core/folderfiles.h"
#include "gui/pictures/pictures.h"
#include "backend/consolebackend.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace jdl {

std::optional<QPixmap> loadPicture(const QString &folder, const QString &name, qreal devicePixelRatio)
{
    const QString path = resolveFolderFile(folder, name);
    if (path.isEmpty())
        return std::nullopt;
    const QImage image = loadPictureFile(path, devicePixelRatio, folder);
    if (image.isNull())
        return std::nullopt;
    return QPixmap::fromImage(image);
}

void paintFocusMark(QPainter &p, const QWidget &widget)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(widget.palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1));
    p.restore();
}

namespace {

// A pressable picture as a screen reader sees it: a button it can press.
class PictureButtonAccessible : public QAccessibleWidget
{
public:
    explicit PictureButtonAccessible(PictureControl *control)
        : QAccessibleWidget(control, QAccessible::Button), m_control(control)
    {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            m_control->press();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    PictureControl *m_control;
};

QAccessibleInterface *pictureAccessible(const QString &, QObject *object)
{
    auto *control = qobject_cast<PictureControl *>(object);
    if (control && control->isPressable())
        return new PictureButtonAccessible(control);
    return nullptr;
}

} // namespace

PictureControl::PictureControl(QWidget *parent) : QWidget(parent)
{
    static const bool accessible = [] {
        QAccessible::installFactory(pictureAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
}

void PictureControl::setPressable(const QString &name)
{
    m_pressable = true;
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
}

void PictureControl::press()
{
    if (m_pressable)
        emit clicked();
}

void PictureControl::setPicture(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void PictureControl::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), m_pixmap);
    if (hasFocus())
        paintFocusMark(p, *this);
}

void PictureControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    event->accept();
}

void PictureControl::mouseMoveEvent(QMouseEvent *event)
{
    emit hovered();
    event->accept();
}

LinkStatusView::LinkStatusView(const SoundFacet &sound, const DmxFacet &dmx, QWidget *parent)
    : QLabel(parent)
    , m_sound(sound)
    , m_dmx(dmx)
{
    setTextFormat(Qt::PlainText);
    setFont(deskFont());
    setContentsMargins(8, 0, 8, 0);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (parent)
        parent->installEventFilter(this);
    connect(&sound, &SoundFacet::soundStatusChanged, this, &LinkStatusView::refresh);
    connect(&dmx, &DmxFacet::dmxStatusChanged, this, &LinkStatusView::refresh);
    m_noticeEnd = new QTimer(this);
    m_noticeEnd->setSingleShot(true);
    m_noticeEnd->setInterval(kNoticeMs);
    connect(m_noticeEnd, &QTimer::timeout, this, [this] {
        m_notice.clear();
        refresh();
    });
    refresh();
}

void LinkStatusView::showNotice(const QString &text)
{
    m_notice = text;
    m_noticeEnd->start();
    refresh();
}

void LinkStatusView::refresh()
{
    m_parts.clear();
    QStringList whole;
    const QString soundShort = m_sound.soundStatusShort();
    if (!soundShort.isEmpty()) {
        m_parts << soundShort;
        whole << m_sound.soundStatus();
    }
    const QString dmxShort = m_dmx.dmxStatusShort();
    if (!dmxShort.isEmpty()) {
        m_parts << dmxShort;
        whole << m_dmx.dmxStatusText();
    }
    if (!m_notice.isEmpty()) {
        m_parts << (m_notice.size() > kNoticeChars ? m_notice.left(kNoticeChars - 1) + QChar(0x2026) : m_notice);
        whole << m_notice;
    }
    setToolTip(whole.join(QLatin1Char('\n')));
    fitToRoom();
}

int LinkStatusView::room() const
{
    auto *bar = qobject_cast<QMenuBar *>(parentWidget());
    if (!bar)
        return QWIDGETSIZE_MAX;
    // The menus' own width: the bar's natural width without this corner.
    const int menus = bar->sizeHint().width() - sizeHint().width();
    constexpr int kGap = 6;   // between the last menu and the corner
    return qMax(0, bar->width() - menus - kGap);
}

void LinkStatusView::fitToRoom()
{
    const int available = room() - contentsMargins().left() - contentsMargins().right();
    const QFontMetrics metrics(font());
    const auto fits = [&](const QString &text) { return metrics.horizontalAdvance(text) <= available; };
    // The short forms with wide separators, then narrow ones, then each
    // part in a shorter form of its own (its end left out, marked "…") so
    // that all of them keep a share of the room.
    QString shown = m_parts.join(QStringLiteral("   \u00b7   "));
    if (!fits(shown))
        shown = m_parts.join(QStringLiteral(" \u00b7 "));
    if (!fits(shown) && !m_parts.isEmpty()) {
        const QString separator = QStringLiteral(" \u00b7 ");
        const int separators = metrics.horizontalAdvance(separator) * int(m_parts.size() - 1);
        int left = qMax(0, available - separators);
        // The parts that fit an even share keep their whole short form; the
        // others share what they leave.
        QList<int> widths;
        for (const QString &part : std::as_const(m_parts))
            widths << metrics.horizontalAdvance(part);
        QList<bool> whole(m_parts.size(), false);
        bool settled = false;
        while (!settled) {
            settled = true;
            const int open = int(std::count(whole.cbegin(), whole.cend(), false));
            if (open == 0)
                break;
            const int share = left / open;
            for (qsizetype i = 0; i < m_parts.size(); ++i) {
                if (!whole[i] && widths[i] <= share) {
                    whole[i] = true;
                    left -= widths[i];
                    settled = false;
                }
            }
        }
        const int open = int(std::count(whole.cbegin(), whole.cend(), false));
        QStringList shorter;
        for (qsizetype i = 0; i < m_parts.size(); ++i)
            shorter << (whole[i] ? m_parts[i] : metrics.elidedText(m_parts[i], Qt::ElideRight, left / qMax(1, open)));
        shorter.removeAll(QString());
        shown = shorter.join(separator);
    }
    if (shown != text())
        setText(shown);
    // The menu bar places its corner only when told: the corner takes the
    // width of the text it shows now, not of the first one.
    if (auto *bar = qobject_cast<QMenuBar *>(parentWidget()); bar && bar->cornerWidget(Qt::TopRightCorner) == this
        && width() != sizeHint().width())
        bar->setCornerWidget(this, Qt::TopRightCorner);
    updateGeometry();
}

bool LinkStatusView::eventFilter(QObject *watched, QEvent *event)
{
    // The bar's width known (the window shown, its size fixed): the forms
    // are chosen for it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitToRoom();
    return QLabel::eventFilter(watched, event);
}

StatusBarView::StatusBarView(const StatusFacet &status, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 2, 1, 1);
    layout->setSpacing(2);
    for (int i = 0; i < StatusFacet::kPanelCount; ++i) {
        auto *label = new QLabel(status.panelText(i + 1), this);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setFont(deskFont());   // the panels are narrow: one inch for most
        // A text longer than its panel (a product name, a message, a file
        // name) shows whole in the panel's tooltip.
        label->setToolTip(label->text());
        // One inch for panels 1 to 6, about half an inch for 7 and 8.
        label->setFixedWidth(i < 6 ? 96 : 47);
        label->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        layout->addWidget(label);
        m_labels[static_cast<size_t>(i)] = label;
    }
    layout->addStretch();
    connect(&status, &StatusFacet::panelTextChanged, this, [this](int number, const QString &text) {
        panel(number)->setText(text);
        panel(number)->setToolTip(text);
    });
}

FaceButton::FaceButton(QWidget *parent) : QAbstractButton(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(deskFont());
}

void FaceButton::setFace(const QPixmap &face)
{
    m_face = face;
    update();
}

void FaceButton::setMarks(bool italic, bool underline)
{
    if (italic == m_italic && underline == m_underline)
        return;
    m_italic = italic;
    m_underline = underline;
    update();
}

void FaceButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    if (!m_face.isNull()) {
        p.drawPixmap(r, m_face);
    } else {
        p.fillRect(r, palette().button());
        p.setPen(palette().shadow().color());
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (isDown()) {
        p.fillRect(r, QColor(0, 0, 0, 50));
    }
    QFont f = font();
    f.setItalic(m_italic);
    f.setUnderline(m_underline);
    // Shrink the caption until it fits the face, as a desk label would.
    const int room = r.width() - 6;
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(text()) > room)
        f.setPixelSize(f.pixelSize() - 1);
    p.setFont(f);
    p.setPen(m_face.isNull() ? palette().buttonText().color() : QColor(0x16, 0x14, 0x12));
    p.drawText(r.translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter, text());
    if (hasFocus())
        paintFocusMark(p, *this);
}

void FaceButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        emit rightPressed();
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void FaceButton::mouseMoveEvent(QMouseEvent *event)
{
    emit hovered();
    QAbstractButton::mouseMoveEvent(event);
}

} // namespace jdl
