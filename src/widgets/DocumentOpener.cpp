#include "DocumentOpener.h"

#include "AppPaths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace DocumentOpener {

namespace {
std::function<bool(const QString&)>& handler()
{
    static std::function<bool(const QString&)> h;
    return h;
}

bool isAddress(const QString& target)
{
    // "http://…", "mailto:…": a scheme of two or more letters (one letter is a Windows drive).
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}
} // namespace

void setHandler(std::function<bool(const QString&)> h) { handler() = std::move(h); }

bool open(const QString& target)
{
    if (handler())
        return handler()(target);
    if (target.isEmpty())
        return false;
    if (isAddress(target))
        return QDesktopServices::openUrl(QUrl(target));

    const QFileInfo file(target);
    if (!file.exists())
        return false;
    if (file.isFile() && file.isExecutable() && !target.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
        && !target.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        return QProcess::startDetached(file.absoluteFilePath(), {}, AppPaths::current().programFolder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

} // namespace DocumentOpener
