#include "DocumentOpener.h"

#include "settings/AppPaths.h"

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

void setHandler(std::function<bool(const QString&)> h)
{
    handler() = std::move(h);
}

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
    // A program (no suffix, or ".exe") is started from the program folder; a document goes to its viewer even
    // when the file system marks every file executable.
    const QString suffix = file.suffix().toLower();
    if (file.isFile() && file.isExecutable() && (suffix.isEmpty() || suffix == QLatin1String("exe")))
        return QProcess::startDetached(file.absoluteFilePath(), {}, AppPaths::current().programFolder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

} // namespace DocumentOpener
