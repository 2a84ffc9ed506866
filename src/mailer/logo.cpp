/*
 * A frameless, always-on-top splash window that paints a generated picture, cuts away its grey
 * background with a mask and centres itself on the primary screen. showEvent starts a 1.5 s
 * single-shot timer, and its timeout starts a 21 ms timer. Each tick lowers m_alpha by FadeStep
 * and sets the window opacity to match, until the value reaches CloseAt; then the window closes
 * and deletes itself.
 */
#include "logo.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {
// From 255 in steps of 10, the value is 35 after 22 ticks and 25 after the 23rd, the first at or
// below CloseAt, so the fade lasts about 23 × 21 ms ≈ 0.5 s.
constexpr int FadeStep = 10;
constexpr int CloseAt = 33;
} // namespace

Tfrm_Logo::Tfrm_Logo(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_picture(picture())
{
    setObjectName(QStringLiteral("frm_Logo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(PictureWidth, PictureHeight);
    // The grey pixels are see-through (for a pixmap, MaskInColor makes the matching pixels transparent).
    setMask(QPixmap::fromImage(m_picture).createMaskFromColor(TransparentColor, Qt::MaskInColor));
    // 1.0 here matches m_alpha's starting value of 255.
    setWindowOpacity(1.0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &Tfrm_Logo::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(21);
    connect(Timer2, &QTimer::timeout, this, &Tfrm_Logo::Timer2Timer);

    // Centred on the primary screen's available area; with no screen the window keeps its default
    // place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfrm_Logo::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pause starts only before the first tick, so showing the window again after the fade has
    // begun does not restart it.
    if (!Timer2->isActive() && m_ticks == 0)
        Timer1->start();
}

void Tfrm_Logo::Timer1Timer()
{
    Timer1->stop();
    Timer2->start();
}

void Tfrm_Logo::Timer2Timer()
{
    // Ticks that arrive after the window has reached the closing value change nothing.
    if (m_alpha <= CloseAt)
        return;
    ++m_ticks;
    m_alpha -= FadeStep;
    // The 0–255 value is mapped to the 0.0–1.0 opacity Qt uses, e.g. 25 → about 0.098.
    setWindowOpacity(m_alpha / 255.0);
    if (m_alpha <= CloseAt) {
        Timer2->stop();
        close();
    }
}

void Tfrm_Logo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

QImage Tfrm_Logo::picture()
{
    QImage image(PictureWidth, PictureHeight, QImage::Format_RGB32);
    // The fill colour is the one the mask later makes see-through; the 6 px border around the card
    // stays grey.
    image.fill(TransparentColor);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A card with rounded corners; the grey around it is see-through.
    const QRectF card(6, 6, PictureWidth - 12, PictureHeight - 12);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 22, 22);
    QLinearGradient sky(card.topLeft(), card.bottomRight());
    sky.setColorAt(0.0, QColor(32, 74, 135));
    sky.setColorAt(1.0, QColor(52, 101, 164));
    p.fillPath(cardPath, sky);
    p.setPen(QPen(QColor(238, 238, 236), 3));
    p.drawPath(cardPath);

    // Letters flying out of an envelope.
    p.save();
    p.translate(40, 70);
    const QRectF envelope(0, 0, 120, 80);
    p.setPen(QPen(QColor(46, 52, 54), 2));
    p.setBrush(QColor(255, 251, 240));
    p.drawRoundedRect(envelope, 4, 4);
    p.setBrush(QColor(237, 212, 0));
    const QPointF flap[] = { { 0, 0 }, { 60, 46 }, { 120, 0 } };
    p.drawPolygon(flap, 3);
    p.setPen(QPen(QColor(46, 52, 54), 1.5));
    p.drawLine(QPointF(0, 80), QPointF(46, 36));
    p.drawLine(QPointF(120, 80), QPointF(74, 36));
    // The restore undoes the translate, so the pieces below use window coordinates.
    p.restore();
    p.setPen(Qt::NoPen);
    const QColor trail[] = { QColor(252, 175, 62), QColor(233, 185, 110), QColor(138, 226, 52) };
    for (int i = 0; i < 3; ++i) {
        p.setBrush(trail[i]);
        p.save();
        // Each of the three pieces lies 26 px further right, 14 px higher, 6° more tilted and a
        // little smaller than the one before.
        p.translate(150 + i * 26, 58 - i * 14);
        p.rotate(-12 - i * 6);
        p.drawRoundedRect(QRectF(0, 0, 22 - i * 3, 15 - i * 2), 2, 2);
        p.restore();
    }

    QFont title(QStringLiteral("Arial"));
    title.setStyleHint(QFont::SansSerif);
    title.setBold(true);
    title.setPixelSize(40);
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRectF(170, 80, 210, 56), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Brenoda"));

    QFont sub(title);
    sub.setBold(false);
    sub.setPixelSize(20);
    p.setFont(sub);
    p.setPen(QColor(252, 233, 79));
    p.drawText(QRectF(170, 134, 210, 28), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("küldés"));

    QFont small(sub);
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(211, 215, 207));
    p.drawText(QRectF(24, 190, 352, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Hírlevelek egyszerű szövegként, időzítve"));
    // The version shares the rectangle with the line above, right-aligned against its left-aligned
    // text.
    p.drawText(QRectF(24, 190, 352, 20), Qt::AlignRight | Qt::AlignVCenter,
        QStringLiteral("V%1").arg(QStringLiteral(BRENODA_VERSION)));
    p.end();
    return image;
}
