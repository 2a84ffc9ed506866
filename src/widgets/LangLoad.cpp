/*
 * Collects the texts of a window's named controls as key, getter and setter triples, then either
 * writes them to an ini file or overwrites them from one. textsOf decides, per control type, which
 * keys a control has, and windowTexts gathers them over every descendant of the window. writeTexts
 * and readTexts both work through that list, so a key written by one is the key read by the other.
 * apply chooses between the two by the program's arguments, which setArguments can replace.
 */
#include "LangLoad.h"

#include "MessageBoxes.h"
#include "settings/IniFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

#include <functional>

namespace LangLoad {

namespace {

QStringList argumentsOverride;

QStringList programArguments()
{
    return argumentsOverride.isEmpty() ? QCoreApplication::arguments() : argumentsOverride;
}

QList<QRadioButton*> radioItems(QGroupBox* box)
{
    // Only direct children count, so a radio button nested deeper inside a group box is not one of
    // its items.
    return box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

bool isRadioGroup(QObject* object)
{
    auto* box = qobject_cast<QGroupBox*>(object);
    return box && !radioItems(box).isEmpty();
}

bool inRadioGroup(QObject* object)
{
    // A radio button counts as a group item only when its parent is a group box with direct radio
    // buttons. Such a button's text is written under the group's ItemN key instead of its own
    // Caption.
    return qobject_cast<QRadioButton*>(object) && object->parent() && isRadioGroup(object->parent());
}

/** One text of a control: its key suffix, a getter and a setter. */
struct Text
{
    QString key;
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// The texts of one control, in the order they are written.
QList<Text> textsOf(QObject* object)
{
    const QString name = object->objectName();
    QList<Text> texts;
    // Unnamed objects and those named with the "qt_" prefix have no keys.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
        return texts;
    if (auto* action = qobject_cast<QAction*>(object)) {
        texts.append({ name + QStringLiteral(".Caption"), [action] { return action->text(); },
            [action](const QString& t) { action->setText(t); } });
        texts.append({ name + QStringLiteral(".Hint"), [action] { return action->toolTip(); },
            [action](const QString& t) {
                action->setToolTip(t);
                action->setStatusTip(t);
            } });
    } else if (auto* box = qobject_cast<QGroupBox*>(object)) {
        const QList<QRadioButton*> items = radioItems(box);
        if (!items.isEmpty() || !box->title().isEmpty())
            texts.append({ name + QStringLiteral(".Caption"), [box] { return box->title(); },
                [box](const QString& t) { box->setTitle(t); } });
        for (int i = 0; i < items.size(); ++i) {
            QRadioButton* item = items.at(i);
            // Items are numbered from 0 in the order findChildren returns the buttons, giving keys
            // such as "Name.Item0" and "Name.Item1".
            texts.append({ name + QStringLiteral(".Item%1").arg(i), [item] { return item->text(); },
                [item](const QString& t) { item->setText(t); } });
        }
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        texts.append({ name + QStringLiteral(".Caption"), [label] { return label->text(); },
            [label](const QString& t) { label->setText(t); } });
    } else if (qobject_cast<QPushButton*>(object) || qobject_cast<QCheckBox*>(object)
        || (qobject_cast<QRadioButton*>(object) && !inRadioGroup(object))) {
        auto* button = static_cast<QAbstractButton*>(object);
        texts.append({ name + QStringLiteral(".Caption"), [button] { return button->text(); },
            [button](const QString& t) { button->setText(t); } });
    } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* page = tabs->widget(i);
            if (page->objectName().isEmpty())
                continue;
            // A tab's key uses the page's own object name, not the tab widget's. Its getter and
            // setter look the index up on each call, so they follow the page if the tabs are
            // reordered.
            texts.append({ page->objectName() + QStringLiteral(".Caption"),
                [tabs, page] { return tabs->tabText(tabs->indexOf(page)); },
                [tabs, page](const QString& t) { tabs->setTabText(tabs->indexOf(page), t); } });
        }
    } else if (auto* grid = qobject_cast<QTableView*>(object)) {
        QAbstractItemModel* model = grid->model();
        // A grid without a model has no keys. With one, each column gets a key such as
        // "Name[2].Caption" for the header of column 2.
        for (int i = 0; model && i < model->columnCount(); ++i) {
            texts.append({ name + QStringLiteral("[%1].Caption").arg(i),
                [model, i] { return model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(); },
                [model, i](const QString& t) { model->setHeaderData(i, Qt::Horizontal, t, Qt::DisplayRole); } });
        }
    }
    return texts;
}

QList<Text> windowTexts(QWidget* window)
{
    QList<Text> texts;
    // findChildren is recursive, so controls anywhere below the window are included.
    const QList<QObject*> children = window->findChildren<QObject*>();
    for (QObject* child : children)
        texts += textsOf(child);
    return texts;
}

} // namespace

QString dumpFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\temp\\lang.ini");
#else
    // TMPDIR as set, even when it names a missing folder: the dump then fails and says where it wanted to write.
    const QString folder = qEnvironmentVariable("TMPDIR");
    return QDir(folder.isEmpty() ? QDir::tempPath() : folder).filePath(QStringLiteral("lang.ini"));
#endif
}

void setArguments(const QStringList& arguments)
{
    argumentsOverride = arguments;
}

bool writeTexts(QWidget* window, const QString& fileName, QString* error)
{
    IniFile ini(fileName);
    // The result of load is not checked, so writing goes ahead even when loading fails.
    ini.load();
    const QString section = window->objectName();
    if (!ini.hasSection(section))
        ini.writeString(section, QStringLiteral("Caption"), window->windowTitle());
    // Every control text is written each time, overwriting the value from an earlier dump.
    for (const Text& text : windowTexts(window))
        ini.writeString(section, text.key, text.get());
    if (!ini.save()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    return true;
}

void readTexts(QWidget* window, const QString& fileName)
{
    IniFile ini(fileName);
    if (!ini.load())
        return;
    const QString section = window->objectName();
    window->setWindowTitle(ini.readString(section, QStringLiteral("Caption"), window->windowTitle()));
    for (const Text& text : windowTexts(window)) {
        const QString current = text.get();
        const QString value = ini.readString(section, text.key, current);
        // A setter runs only for a text that differs. A key missing from the file reads back as
        // the current text and so changes nothing.
        if (value != current)
            text.set(value);
    }
}

bool apply(QWidget* window, const QString& languageFile)
{
    const QStringList arguments = programArguments();
    // arguments.at(0) is the program itself, so "kiir" must be the first argument after it.
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("kiir")) {
        QString error;
        const QString dump = dumpFileName();
        // The dump's name is fixed and its folder shared: a link placed there by someone else must not make the
        // program rewrite the file it points to.
        if (QFileInfo(dump).isSymLink()) {
            MessageBoxes::error(window,
                QStringLiteral("A szövegek nem írhatók ki: %1 szimbolikus link, "
                               "a program nem ír rajta keresztül.")
                    .arg(QDir::toNativeSeparators(dump)));
            return false;
        }
        if (!writeTexts(window, dump, &error)) {
            MessageBoxes::error(window, error);
            return false;
        }
        return true;
    }
    if (!languageFile.isEmpty())
        readTexts(window, languageFile);
    // Without "kiir" the result is always true, whether or not a file was read.
    return true;
}

} // namespace LangLoad
