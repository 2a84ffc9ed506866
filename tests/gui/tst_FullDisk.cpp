/*
 * Each case fills the tmpfs with fill right before the save it checks, then compares the file's
 * bytes and the reported error. initTestCase mounts the tmpfs only when running as root, and each
 * case works in its own subfolder that cleanup deletes to free the space again. The cases cover
 * IniFile, Settings, NewsletterDocument and the main window's save and close path.
 */
#include "FileDialogs.h"
#include "Main.h"
#include "MessageBoxes.h"
#include "NewsletterController.h"
#include "NewsletterEditor.h"
#include "TestSupport.h"
#include "mail/NewsletterDocument.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QAction>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

/**
 * Saving on a full disk, on a real small tmpfs: the settings file and the newsletter keep their old bytes, the
 * failure is reported, and a newsletter that was not saved is still offered for saving. Mounting needs root;
 * without it the test is skipped.
 */
class tst_FullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void settingsFileKeepsItsBytes();
    void startUpOnAFullDiskKeepsTheSettings();
    void newsletterKeepsItsBytes();
    void unsavedNewsletterIsStillOffered();

private:
    /** Fills the disk to the last byte. */
    void fill();

    QTemporaryDir m_mountPoint;
    // Set only after a successful mount, so cleanupTestCase unmounts only what it mounted.
    bool m_mounted = false;
    // The current case's folder on the tmpfs.
    QString m_disk;
};

void tst_FullDisk::initTestCase()
{
    QVERIFY(m_mountPoint.isValid());
    if (geteuid() != 0)
        QSKIP("Mounting a small tmpfs for the full disk needs root; the full-disk cases were not run.");
    QProcess mount;
    mount.start(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=256k"),
            QStringLiteral("tmpfs"), m_mountPoint.path() });
    // A mount that times out, crashes or returns non-zero skips the cases, quoting mount's own
    // error output.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("A small tmpfs could not be mounted (%1); the full-disk cases were not run.")
                             .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed())));
    m_mounted = true;
}

void tst_FullDisk::cleanupTestCase()
{
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), { m_mountPoint.path() });
}

void tst_FullDisk::init()
{
    // Named after the running test function, so no case sees another's files.
    m_disk = m_mountPoint.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction());
    QVERIFY(QDir().mkpath(m_disk));
    MessageBoxes::resetLog();
}

void tst_FullDisk::cleanup()
{
    // Room again for the next case.
    QDir(m_disk).removeRecursively();
}

void tst_FullDisk::fill()
{
    QFile filler(m_disk + QStringLiteral("/filler"));
    // Unbuffered, so each write reaches the file system and a short write shows the disk is full
    // at once.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    // Whole 4096 byte blocks until one no longer fits, then single bytes until none fit.
    while (filler.write(block) == block.size()) { }
    // The last partial page, byte by byte.
    while (filler.write("x", 1) == 1) { }
    filler.close();
    QFile probe(m_disk + QStringLiteral("/probe"));
    QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // A full block to a new file must now fail outright, showing no room remains.
    QCOMPARE(probe.write(block), qint64(-1));
    probe.close();
    probe.remove();
}

void tst_FullDisk::settingsFileKeepsItsBytes()
{
    const QString file = m_disk + QStringLiteral("/Brenoda.ini");
    const QByteArray before = "[Database]\nPath=/srv/adat\n[Internet]\nHost=mail.example.org\n";
    QVERIFY(writeFile(file, before));
    fill();
    IniFile ini(file);
    QVERIFY(ini.load());
    // A 3000 character value makes the new contents longer than the old, so the save needs space
    // the disk lacks.
    ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Subject"), QString(3000, u'x'));
    QVERIFY(!ini.save());
    QCOMPARE(ini.errorString(), QStringLiteral("Unable to write to ") + file);
    QCOMPARE(readFile(file), before);
    // Only the old file and the filler remain, so the failed save leaves no extra file behind.
    QCOMPARE(
        QDir(m_disk).entryList(QDir::Files), (QStringList { QStringLiteral("Brenoda.ini"), QStringLiteral("filler") }));
}

void tst_FullDisk::startUpOnAFullDiskKeepsTheSettings()
{
    qputenv("BRENODA_NO_KEYRING", "1");
    AppPaths paths;
    paths.programFolder = m_disk;
    paths.settingsFolder = m_disk;
    paths.settingsFile = m_disk + QStringLiteral("/Brenoda.ini");
    const QByteArray before = "[Database]\nPath=/nincs/ilyen/mappa\n[Defaults]\nSubject=Őszi hírlevél\n";
    QVERIFY(writeFile(paths.settingsFile, before));
    fill();
    Settings settings(paths);
    settings.read(); // writes the reset database folder back at once
    // The write made during read already fails on the full disk and sets the error, yet the values
    // read stay loaded.
    QCOMPARE(settings.errorString(), QStringLiteral("Unable to write to ") + paths.settingsFile);
    QCOMPARE(settings.beall.subject, QStringLiteral("Őszi hírlevél"));
    QVERIFY(!settings.write());
    // Neither write changed the file.
    QCOMPARE(readFile(paths.settingsFile), before);
}

void tst_FullDisk::newsletterKeepsItsBytes()
{
    const QString file = m_disk + QStringLiteral("/level.txt");
    const QByteArray before = "Kedves [Nev]!\r\nRégi szöveg.\r\n";
    QVERIFY(writeFile(file, before));
    NewsletterDocument doc;
    QVERIFY(doc.load(file));
    fill();
    QVERIFY(!doc.save(file, QStringLiteral("Kedves [Nev]!\nÚj, hosszabb szöveg.\n").repeated(20)));
    QVERIFY(!doc.errorString().isEmpty());
    QCOMPARE(readFile(file), before);
    // After the failed save the document still holds the old text, its CRLF endings read as LF.
    QCOMPARE(doc.text(), QStringLiteral("Kedves [Nev]!\nRégi szöveg.\n"));
}

void tst_FullDisk::unsavedNewsletterIsStillOffered()
{
    TestEnvironment env;
    env.pointSettingsAtData();
    Tfrm_Main main(env.paths());
    QVERIFY(main.startUp());
    auto* sending = main.findChild<NewsletterController*>(QStringLiteral("NewsletterController"));
    const QString file = m_disk + QStringLiteral("/level.txt");
    QVERIFY(writeFile(file, "Régi szöveg.\n"));
    // Every file dialog answers with the tmpfs file, so aMegnyit opens it without showing a
    // dialog.
    FileDialogs::setHook([file](FileDialogs::Kind, const QString&) { return file; });
    main.action(QStringLiteral("aMegnyit"))->trigger();
    QCOMPARE(sending->currentFile(), file);
    main.SynEdit1->setPlainText(QStringLiteral("Új szöveg, amely nem fér el.\n").repeated(50));
    main.SynEdit1->document()->setModified(true);
    fill();

    // Auto answering makes the error box return at once instead of waiting for a click.
    MessageBoxes::setAutoAnswer(true, true);
    main.action(QStringLiteral("aElment"))->trigger();
    QCOMPARE(MessageBoxes::lastCaption(), QStringLiteral("Hiba"));
    QVERIFY(MessageBoxes::lastText().startsWith(QStringLiteral("Hiba a mentés során:\n")));
    QCOMPARE(readFile(file), QByteArray("Régi szöveg.\n"));
    QVERIFY(main.SynEdit1->document()->isModified());

    // Closing asks again; saving still fails, so the window stays open.
    main.show();
    MessageBoxes::resetLog();
    // Closing asks to save, the save fails again, and the window refuses to close; the question is
    // the first box logged since resetLog.
    QVERIFY(!main.close());
    QCOMPARE(MessageBoxes::texts().value(0), QStringLiteral("A hírlevél szövege megváltozott. Menti a változásokat?"));
    QCOMPARE(readFile(file), QByteArray("Régi szöveg.\n"));
    // With these answers the close goes ahead, and the file still holds its old bytes.
    MessageBoxes::setAutoAnswer(true, false);
    QVERIFY(main.close());
    MessageBoxes::setAutoAnswer(false);
    // Clears the hook so later file dialogs are no longer answered by it.
    FileDialogs::setHook({});
}

QTEST_MAIN(tst_FullDisk)
#include "tst_FullDisk.moc"
