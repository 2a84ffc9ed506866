/*
 * Tests LangLoad, which copies a window's interface texts to an INI file and reads translated
 * texts back onto it. Keys sit in a section named after the window's objectName, as a control name
 * plus Caption, ItemN, Hint or a column index, so unnamed widgets are left out. A dump is written
 * only when the arguments given through the static setArguments ask for one. Off Windows the dump
 * goes to a file under TMPDIR named by dumpFileName. Tests that change TMPDIR or the arguments put
 * them back, and init and cleanup clear the arguments so none carry into the next test.
 */
#include "DialogControls.h"
#include "Hatarolt.h"
#include "LangLoad.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "settings/IniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

/** The interface text dump and the language file, on real windows. */
class tst_LangLoad : public QObject
{
    Q_OBJECT

private:
    // A window with one control of every kind the dump knows.
    static std::unique_ptr<QDialog> sampleWindow()
    {
        auto window = std::make_unique<QDialog>();
        window->setObjectName(QStringLiteral("frm_Minta"));
        window->setWindowTitle(QStringLiteral("Minta ablak"));
        auto* layout = new QVBoxLayout(window.get());
        auto* label = new QLabel(QStringLiteral("Címke"));
        label->setObjectName(QStringLiteral("Label1"));
        layout->addWidget(label);
        // Four items, so the dump must stop at Item3.
        auto* group = new RadioGroup(QStringLiteral("Határoló"), { "Egy", "Kettő", "Három", "Négy" });
        group->setObjectName(QStringLiteral("RadioGroup2"));
        layout->addWidget(group);
        auto* check = new QCheckBox(QStringLiteral("Jelölő"));
        check->setObjectName(QStringLiteral("CheckBox1"));
        layout->addWidget(check);
        auto* button = new QPushButton(QStringLiteral("Gomb"));
        button->setObjectName(QStringLiteral("Button1"));
        layout->addWidget(button);
        // The tab's caption is dumped under the page's name, TabSheet1, not under the tab widget's
        // name.
        auto* tabs = new QTabWidget;
        tabs->setObjectName(QStringLiteral("PageControl1"));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TabSheet1"));
        tabs->addTab(page, QStringLiteral("Lap"));
        layout->addWidget(tabs);
        auto* grid = new QTableView;
        grid->setObjectName(QStringLiteral("DBGrid1"));
        // Two header labels; the dump keys the columns by index.
        auto* model = new QStandardItemModel(0, 2, grid);
        model->setHorizontalHeaderLabels({ QStringLiteral("e-mail"), QStringLiteral("név") });
        grid->setModel(model);
        layout->addWidget(grid);
        // Parented to the window but placed in no layout; the dump still finds it as a child and
        // writes both its text and its tooltip.
        auto* action = new QAction(QStringLiteral("Művelet"), window.get());
        action->setObjectName(QStringLiteral("aMent"));
        action->setToolTip(QStringLiteral("Mentés most"));
        // Left without an object name, so it must produce no key.
        auto* unnamed = new QLabel(QStringLiteral("névtelen"));
        layout->addWidget(unnamed);
        return window;
    }

private slots:
    void init()
    {
        // The arguments are static state in LangLoad; clearing them keeps one test's dump mode out
        // of the next.
        LangLoad::setArguments({});
        MessageBoxes::resetLog();
        MessageBoxes::setAutoAnswer(true);
    }
    void cleanup()
    {
        LangLoad::setArguments({});
        MessageBoxes::setAutoAnswer(false);
    }

    void dumpsEveryKind()
    {
        TestEnvironment env;
        const QString file = env.root() + QStringLiteral("/lang.ini");
        auto window = sampleWindow();
        QString error;
        QVERIFY(LangLoad::writeTexts(window.get(), file, &error));
        IniFile ini(file);
        QVERIFY(ini.load());
        const QString s = QStringLiteral("frm_Minta");
        QCOMPARE(ini.readString(s, "Caption"), QStringLiteral("Minta ablak"));
        QCOMPARE(ini.readString(s, "Label1.Caption"), QStringLiteral("Címke"));
        QCOMPARE(ini.readString(s, "RadioGroup2.Caption"), QStringLiteral("Határoló"));
        QCOMPARE(ini.readString(s, "RadioGroup2.Item0"), QStringLiteral("Egy"));
        QCOMPARE(ini.readString(s, "RadioGroup2.Item3"), QStringLiteral("Négy"));
        // Only the group's four items are written, Item0 to Item3.
        QVERIFY(!ini.hasKey(s, "RadioGroup2.Item4"));
        QCOMPARE(ini.readString(s, "CheckBox1.Caption"), QStringLiteral("Jelölő"));
        QCOMPARE(ini.readString(s, "Button1.Caption"), QStringLiteral("Gomb"));
        QCOMPARE(ini.readString(s, "TabSheet1.Caption"), QStringLiteral("Lap"));
        QCOMPARE(ini.readString(s, "DBGrid1[1].Caption"), QStringLiteral("név"));
        QCOMPARE(ini.readString(s, "aMent.Caption"), QStringLiteral("Művelet"));
        QCOMPARE(ini.readString(s, "aMent.Hint"), QStringLiteral("Mentés most"));
        // No key may come from Qt's internal children, whose names start with qt_, or from an
        // unnamed widget, whose key would begin with the dot.
        for (const QString& key : ini.keys(s))
            QVERIFY2(!key.startsWith(QLatin1String("qt_")) && !key.startsWith(u'.'), qPrintable(key));
        // The window's texts are left as they were.
        QCOMPARE(window->windowTitle(), QStringLiteral("Minta ablak"));
    }

    void secondDumpKeepsTheCaption()
    {
        TestEnvironment env;
        const QString file = env.root() + QStringLiteral("/lang.ini");
        // A file that already holds a translated window caption and a translated label caption.
        writeFile(file, "[frm_Minta]\nCaption=Fordított ablak\nLabel1.Caption=Fordított címke\n");
        auto window = sampleWindow();
        QVERIFY(LangLoad::writeTexts(window.get(), file, nullptr));
        IniFile ini(file);
        QVERIFY(ini.load());
        // An existing window Caption is kept, while control captions are rewritten with the
        // current texts.
        QCOMPARE(ini.readString("frm_Minta", "Caption"), QStringLiteral("Fordított ablak"));
        QCOMPARE(ini.readString("frm_Minta", "Label1.Caption"), QStringLiteral("Címke"));
    }

    void readsALanguageFile()
    {
        TestEnvironment env;
        const QString file = env.root() + QStringLiteral("/en.ini");
        // Only some keys are given, plus a section for another window that must not be applied
        // here.
        writeFile(file,
            "[frm_Minta]\nCaption=Sample\nRadioGroup2.Item1=Two\nDBGrid1[0].Caption=address\n"
            "aMent.Hint=Save now\n[frm_Mas]\nLabel1.Caption=Other\n");
        auto window = sampleWindow();
        QVERIFY(LangLoad::apply(window.get(), file));
        QCOMPARE(window->windowTitle(), QStringLiteral("Sample"));
        QCOMPARE(window->findChild<RadioGroup*>("RadioGroup2")->item(1)->text(), QStringLiteral("Two"));
        // Keys missing from the file leave their texts alone: item 0 and Label1 keep their
        // originals, and frm_Mas's Label1 entry does not reach this window.
        QCOMPARE(window->findChild<RadioGroup*>("RadioGroup2")->item(0)->text(), QStringLiteral("Egy"));
        QCOMPARE(window->findChild<QLabel*>("Label1")->text(), QStringLiteral("Címke"));
        QCOMPARE(window->findChild<QAction*>("aMent")->toolTip(), QStringLiteral("Save now"));
        // Nothing named, nothing changed; a missing file changes nothing either.
        auto untouched = sampleWindow();
        // An empty file name and an absent file both succeed and change nothing.
        QVERIFY(LangLoad::apply(untouched.get(), QString()));
        QVERIFY(LangLoad::apply(untouched.get(), env.root() + QStringLiteral("/nincs.ini")));
        QCOMPARE(untouched->windowTitle(), QStringLiteral("Minta ablak"));
    }

    void kiirDumpsTheExportDialog()
    {
        TestEnvironment env;
        // Saved so it can be put back afterwards; off Windows, dumpFileName follows TMPDIR.
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", env.root().toUtf8());
#ifdef Q_OS_WIN
        // Windows has one fixed place for the dump; the folder is made for the test when the machine lacks it.
        const QString dump = QStringLiteral("c:\\temp\\lang.ini");
        QCOMPARE(LangLoad::dumpFileName(), dump);
        const QString folder = QStringLiteral("c:/temp");
        // Only a folder that this test made is removed again.
        const bool madeFolder = !QFileInfo::exists(folder) && QDir().mkpath(folder);
        // An older dump left here would make the existence check below meaningless.
        QFile::remove(dump);
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(dump);
            if (madeFolder)
                QDir().rmdir(folder);
        });
#else
        const QString dump = env.root() + QStringLiteral("/lang.ini");
        QCOMPARE(LangLoad::dumpFileName(), dump);
#endif
        // Upper-case KIIR does not turn the dump on: apply succeeds and no file appears.
        LangLoad::setArguments({ QStringLiteral("brenoda"), QStringLiteral("KIIR") });
        auto noDump = std::make_unique<QDialog>();
        noDump->setObjectName(QStringLiteral("frm_Hatarolt"));
        QVERIFY(LangLoad::apply(noDump.get(), QString()));
        QVERIFY(!QFile::exists(LangLoad::dumpFileName()));

        // With lower-case kiir, showing a real export dialog on an open address table writes its
        // texts.
        LangLoad::setArguments({ QStringLiteral("brenoda"), QStringLiteral("kiir") });
        Database db;
        QVERIFY(db.openForMailer(env.dataFolder()));
        AddressTable table(db);
        QVERIFY(table.open());
        Tfrm_Hatarolt dialog(table, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.close();
        // TMPDIR is put back only after the dialog has been shown and closed; dump already holds
        // the path that was used.
        qputenv("TMPDIR", oldTemp);
        IniFile ini(dump);
        QVERIFY(ini.load());
        QCOMPARE(ini.readString("frm_Hatarolt", "Caption"), QStringLiteral("Határolt szöveg export"));
        QCOMPARE(ini.readString("frm_Hatarolt", "RadioGroup2.Item3"), QStringLiteral("Cső (|)"));
        QCOMPARE(ini.readString("frm_Hatarolt", "RadioGroup1.Item0"), QStringLiteral("Idézőjel (\")"));
        QCOMPARE(ini.readString("frm_Hatarolt", "Button1.Caption"), QStringLiteral("Export indítás"));
        // Dumping leaves the dialog's own texts unchanged.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Határolt szöveg export"));
    }

    void missingDumpFolderIsReported()
    {
#ifdef Q_OS_WIN
        // On Windows the dump path does not follow TMPDIR, so the write can only fail when c:/temp
        // is absent.
        if (QFileInfo::exists(QStringLiteral("c:/temp")))
            QSKIP("c:\\temp, the dump's fixed folder on Windows, exists on this machine");
#endif
        TestEnvironment env;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", (env.root() + QStringLiteral("/nincs")).toUtf8());
        LangLoad::setArguments({ QStringLiteral("brenoda"), QStringLiteral("kiir") });
        auto window = sampleWindow();
        // With dump mode on, writing into the missing folder fails, and apply returns false after
        // an error box that names the file.
        const bool ok = LangLoad::apply(window.get(), QString());
        // Read before TMPDIR is restored, so it names the path that apply tried.
        const QString file = LangLoad::dumpFileName();
        qputenv("TMPDIR", oldTemp);
        QVERIFY(!ok);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QCOMPARE(MessageBoxes::lastText(), QStringLiteral("Unable to write to ") + file);
    }

    void dumpDoesNotWriteThroughALink()
    {
        // Someone else's link at the dump's fixed place must not make the program rewrite the file it points to.
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut on Windows, no link the file system follows");
#endif
        TestEnvironment env;
        const QString target = env.root() + QStringLiteral("/masik.txt");
        QVERIFY(writeFile(target, "[frm_Idegen]\nKulcs=ertek\n"));
        const QString folder = env.root() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(folder));
        // lang.ini in the dump folder is a symbolic link to target.
        QVERIFY(QFile::link(target, folder + QStringLiteral("/lang.ini")));
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", folder.toUtf8());
        LangLoad::setArguments({ QStringLiteral("brenoda"), QStringLiteral("kiir") });
        // Cleared again right before apply, so the box checked below is the one apply raised.
        MessageBoxes::resetLog();
        auto window = sampleWindow();
        const bool ok = LangLoad::apply(window.get(), QString());
        qputenv("TMPDIR", oldTemp);
        LangLoad::setArguments({});
        // apply refuses and raises an error box. The linked file keeps its bytes, and the link
        // itself is left in place.
        QVERIFY(!ok);
        QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
        QVERIFY(MessageBoxes::lastText().contains(QStringLiteral("szimbolikus link")));
        QCOMPARE(readFile(target), QByteArray("[frm_Idegen]\nKulcs=ertek\n"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/lang.ini")).isSymLink());
    }
};

QTEST_MAIN(tst_LangLoad)
#include "tst_LangLoad.moc"
