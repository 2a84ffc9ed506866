/*
 * Shows the file dialog for each of the four kinds the pages need, each with its own title,
 * filters and mode, and returns the chosen path or an empty string. A process-wide hook, when one
 * is set, replaces the dialog entirely and gets the kind and preset instead.
 */
#include "FileDialogs.h"

#include <QFileDialog>

namespace {

// A function-local static is created on first use, so it does not depend on the order of static
// initialisation; an empty std::function means no hook.
FileDialogs::Hook& hook()
{
    static FileDialogs::Hook h;
    return h;
}

// "*.*" hides files without an extension where names need no dot.
QString allFiles()
{
#ifdef Q_OS_WIN
    return QObject::tr("Minden file (*.*)");
#else
    return QObject::tr("Minden file (*)");
#endif
}

} // namespace

namespace FileDialogs {

void setHook(Hook h)
{
    // Passing an empty Hook brings the real dialogs back.
    hook() = std::move(h);
}

QString ask(QWidget* parent, Kind kind, const QString& preset)
{
    // With a hook set, parent is ignored and no dialog is built.
    if (hook())
        return hook()(kind, preset);
    QFileDialog box(parent);
    switch (kind) {
    case Kind::OpenNewsletter:
        box.setObjectName(QStringLiteral("OpenDialog1"));
        box.setWindowTitle(QObject::tr("Szöveges állomány megnyitás"));
        box.setNameFilters({ QObject::tr("Text állományok (*.txt)"), allFiles() });
        box.setDefaultSuffix(QStringLiteral("txt"));
        box.setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::SaveNewsletter:
        box.setObjectName(QStringLiteral("SaveDialog1"));
        box.setWindowTitle(QObject::tr("Brenoda mentése"));
        box.setNameFilters({ QObject::tr("Szöveges állományok (*.txt)") });
        box.setDefaultSuffix(QStringLiteral("txt"));
        box.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case Kind::OpenCaFile:
        box.setObjectName(QStringLiteral("OpenDialog3"));
        box.setWindowTitle(QObject::tr("Tanúsítvány (CA) file"));
        box.setNameFilters({ QObject::tr("Tanúsítványok (*.pem *.crt *.cer)"), allFiles() });
        box.setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::OpenAttachment:
        box.setObjectName(QStringLiteral("OpenDialog2"));
        box.setWindowTitle(QObject::tr("Csatolt állomány megnyitás"));
        box.setNameFilters({ allFiles() });
        box.setFileMode(QFileDialog::ExistingFile);
        break;
    }
    if (!preset.isEmpty())
        box.selectFile(preset);
    // Both cancelling and an accepted dialog with no selection give an empty string, so callers
    // only need to test isEmpty().
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return QString();
    return box.selectedFiles().constFirst();
}

} // namespace FileDialogs
