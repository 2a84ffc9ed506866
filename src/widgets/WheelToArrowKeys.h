#pragma once

#include <QObject>

/**
 * Application-wide event filter that turns every vertical mouse-wheel turn into one Up (wheel away from the user)
 * or Down (towards the user) arrow key press for the focused control, so the wheel moves a grid or list cursor
 * one row per notch in every window of the program. Install once on the application.
 */
class WheelToArrowKeys : public QObject
{
    Q_OBJECT

public:
    explicit WheelToArrowKeys(QObject* parent = nullptr);

    /** Creates the filter as a child of the application and installs it. */
    static WheelToArrowKeys* install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
