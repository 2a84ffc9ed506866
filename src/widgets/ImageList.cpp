#include "ImageList.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>

// The pictures live in this static library; make sure its resource object is registered (outside any namespace,
// as Q_INIT_RESOURCE requires).
static void initResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(widgets_icons);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// The two sent-flag pictures are drawn here: the icon set has no 16-pixel cross and tick in these colours.
QPixmap drawMark(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == ImageList::RedCross) {
        p.setPen(QPen(QColor(204, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else {
        p.setPen(QPen(QColor(0, 153, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = { { 3, 8.5 }, { 6.5, 12 }, { 13, 4 } };
        p.drawPolyline(tick, 3);
    }
    return pixmap;
}

} // namespace

namespace ImageList {

QIcon icon(int index)
{
    if (index < 0 || index >= Count)
        return {};
    // Never destroyed: icons must not outlive the application object at program exit.
    static auto* cache = new QHash<int, QIcon>;
    const auto found = cache->constFind(index);
    if (found != cache->constEnd())
        return *found;
    initResources();
    QIcon result;
    if (index == RedCross || index == GreenTick) {
        result = QIcon(drawMark(index));
    } else {
        const QString path = QStringLiteral(":/icons/image%1.png").arg(index, 2, 10, QLatin1Char('0'));
        if (QFile::exists(path))
            result = QIcon(path);
    }
    cache->insert(index, result);
    return result;
}

QIcon programIcon()
{
    initResources();
    return QIcon(QStringLiteral(":/icons/brenoda.png"));
}

QIcon maintenanceIcon()
{
    initResources();
    return QIcon(QStringLiteral(":/icons/brenoda_upd.png"));
}

} // namespace ImageList
