#pragma once

#include <QImage>
#include <QWidget>

class QTimer;

/**
 * The splash window shown over the main window each time it is shown: the picture stays fully opaque for
 * 1.5 s, then fades by 10 (of 255) every 21 ms and the window closes and frees itself once it is at 33 or below.
 * It never takes the focus, so the main window is usable meanwhile.
 */
class Tfrm_Logo : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PictureWidth = 400;
    static constexpr int PictureHeight = 240;
    /** The picture's background and see-through colour. */
    static inline const QColor TransparentColor { 128, 128, 128 };

    explicit Tfrm_Logo(QWidget* parent = nullptr);

    /** The splash picture, drawn for the program: its grey pixels are the see-through ones. */
    static QImage picture();

    /** Current opacity, 255 (opaque) down to 25 at the last tick. */
    int alphaBlendValue() const { return m_alpha; }
    int fadeTicks() const { return m_ticks; }

    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

public slots:
    void Timer1Timer();
    void Timer2Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    int m_alpha = 255;
    int m_ticks = 0;
};
