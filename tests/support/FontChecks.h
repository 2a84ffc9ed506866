#pragma once

#include <QFontMetricsF>
#include <QWidget>

/**
 * True when every character of @p text takes the same width in @p widget's font: what a monospaced font means
 * on screen. QFontInfo::fixedPitch() only repeats fontconfig's spacing flag, which some monospaced fonts lack.
 */
inline bool sameAdvanceForEveryCharacter(const QWidget* widget, const QString& text)
{
    const QFontMetricsF metrics(widget->font(), const_cast<QWidget*>(widget));
    const qreal width = metrics.horizontalAdvance(u'M');
    for (const QChar c : text) {
        if (c != u'\n' && qAbs(metrics.horizontalAdvance(c) - width) > 0.01)
            return false;
    }
    return width > 0;
}
