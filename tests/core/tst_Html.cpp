#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "io/HtmlExport.h"
#include "io/MailHandoff.h"
#include "io/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

/** The HTML export of the shared address view, and the hand-off of a file to the mail program. */
class tst_Html : public QObject
{
    Q_OBJECT

private:
    using World = AddressWorld;

    std::unique_ptr<World> openWorld(bool withRows = true)
    {
        auto world = std::make_unique<World>();
        // The group name and the first person's name contain &, < and quotes to check escaping.
        // The second row points at group 7, which has no row in csoport.
        QStringList statements { QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('Első & <Fő>')") };
        if (withRows)
            statements << QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) VALUES "
                                         "('anna@pelda.hu', 'Kiss <Anna> & \"Panni\"', 1, 1, 7, 26), "
                                         "('odon@pelda.hu', 'Őri Ödön', 0, 7, NULL, NULL)");
        openAddressWorld(*world, statements);
        return world;
    }

    // The address grid's columns as a 500-pixel grid shows them, plus one column without a field.
    static HtmlExport::Options gridOptions()
    {
        HtmlExport::Options options;
        options.title = QStringLiteral("E-mail címek");
        // A fixed timestamp makes the footer line predictable.
        options.timestamp = QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7));
        // The column with field -1 does not appear in the output, so the expected page has four
        // columns. widthPercent turns 250 and 125 of 500 pixels into 50 and 25 percent.
        options.columns = {
            { QStringLiteral("e-mail"), AddressTable::Emil, HtmlExport::widthPercent(250, 500),
                HtmlExport::Alignment::Left },
            { QStringLiteral("nincs mező"), -1, 10, HtmlExport::Alignment::Left },
            { QStringLiteral("név"), AddressTable::Nev, HtmlExport::widthPercent(125, 500),
                HtmlExport::Alignment::Left },
            { QStringLiteral("csoport"), AddressTable::Csoport, 13, HtmlExport::fieldAlignment(AddressTable::Csoport) },
            { QStringLiteral("küldve?"), AddressTable::Kuldve, 11, HtmlExport::Alignment::Center },
        };
        return options;
    }

    static QStringList writeLines(
        World& world, const HtmlExport::Options& options, const QString& path, bool* utf8 = nullptr)
    {
        HtmlExport exporter(*world.table, options);
        if (!exporter.write(path))
            qWarning("write: %s", qPrintable(exporter.errorString()));
        if (utf8)
            *utf8 = exporter.isUtf8();
        const QByteArray bytes = readFile(path);
        // The file is decoded with the encoding the exporter chose.
        const QString text = exporter.isUtf8() ? QString::fromUtf8(bytes) : TextCodec::fromWindows1250(bytes);
        // An empty list means the file was missing or its last line did not end in CR LF.
        // Otherwise the empty piece after the final CR LF is dropped.
        if (!text.endsWith(QStringLiteral("\r\n")))
            return {};
        QStringList lines = text.split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

private slots:
    void writesThePage()
    {
        auto world = openWorld();
        const QString path = world->env.root() + QStringLiteral("/ki/be/e-mail-c_mek.htm"); // folders made on the way
        // The grid is moved to row 2 first, so the final check proves the export does not move it.
        world->table->moveTo(2);
        const QStringList lines = writeLines(*world, gridOptions(), path);
        const QString head
            = QStringLiteral("    <td width=\"%1%\" bgcolor=\"#C0C0C0\"><font face=\"Verdana\" size=\"1\"><strong>");
        const QString cell = QStringLiteral("    <td width=\"%1%\"><font face=\"Verdana\" size=\"1\">");
        const QStringList expected = {
            "<html>",
            "",
            "<head>",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">",
            "<title>E-mail címek</title>",
            "<meta name=\"GENERATOR\" content=\"Velmira Bt. Grid2Html\">",
            "</head>",
            "",
            "<body>",
            "<p><strong><font face=\"Verdana\" size=\"2\">E-mail címek</font></strong></p>",
            "<p><strong><font face=\"Verdana\" size=\"1\"></font></strong></p>",
            "<div align=\"center\"><center>",
            "",
            "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" width=\"90%\">",
            "  <tr>",
            head.arg(50) + "e-mail</strong></font></td>",
            head.arg(25) + "név</strong></font></td>",
            head.arg(13) + "<p align=\"right\">csoport</strong></font></td>",
            head.arg(11) + "<p align=\"center\">küldve?</strong></font></td>",
            "  </tr>",
            "  <tr>",
            cell.arg(50) + "anna@pelda.hu</font></td>",
            cell.arg(25) + "Kiss &lt;Anna&gt; &amp; &quot;Panni&quot;</font></td>",
            cell.arg(13) + "<p align=\"right\">1</font></td>",
            cell.arg(11) + "<p align=\"center\">True</font></td>",
            "  </tr>",
            "  <tr>",
            cell.arg(50) + "odon@pelda.hu</font></td>",
            cell.arg(25) + "Őri Ödön</font></td>",
            cell.arg(13) + "<p align=\"right\">7</font></td>",
            cell.arg(11) + "<p align=\"center\">False</font></td>",
            "  </tr>",
            "</table>",
            "</center></div>",
            "",
            "<p><font face=\"Verdana\" size=\"1\">Összesen 2 sor.</font></p>",
            "",
            "<p><font face=\"Verdana\" size=\"1\">2026.03.14 09:05:07</font></p>",
            "",
            "<p><font face=\"Courier New\" size=\"1\">Brenoda 1.0.0.1</font></p>",
            "",
            "</body>",
            "</html>",
        };
        QCOMPARE(lines.size(), expected.size());
        // Comparing one line at a time makes a failure point at the first differing line rather
        // than at the whole page.
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), expected.at(i));
        QCOMPARE(world->table->position(), 2); // the grid stays on its row
    }

    void emptySetGivesTheHeadingOnly()
    {
        auto world = openWorld(false);
        const QStringList lines = writeLines(*world, gridOptions(), world->env.root() + QStringLiteral("/ures.htm"));
        QCOMPARE(lines.at(19), QStringLiteral("  </tr>"));
        QCOMPARE(lines.at(20), QStringLiteral("</table>"));
        QCOMPARE(lines.at(23), QStringLiteral("<p><font face=\"Verdana\" size=\"1\">Összesen 0 sor.</font></p>"));
        QCOMPARE(lines.size(), 31);
    }

    void escapesTitles()
    {
        auto world = openWorld(false);
        HtmlExport::Options options;
        options.title = QStringLiteral("A & B <lista>");
        options.subtitle = QStringLiteral("\"alcím\"");
        const QStringList lines = writeLines(*world, options, world->env.root() + QStringLiteral("/t.htm"));
        // &, < and > in the title become entities.
        QCOMPARE(lines.at(4), QStringLiteral("<title>A &amp; B &lt;lista&gt;</title>"));
        QCOMPARE(lines.at(10),
            QStringLiteral("<p><strong><font face=\"Verdana\" size=\"1\">&quot;alcím&quot;</font></strong></p>"));
    }

    void declaresUtf8WhenATextDoesNotFit()
    {
        auto world = openWorld();
        world->db.exec(QStringLiteral("INSERT INTO emil (Emil, Nev, csoport) VALUES ('zz@pelda.hu', 'Дмитрий', 1)"));
        world->table->refresh();
        bool utf8 = false;
        const QString path = world->env.root() + QStringLiteral("/u.htm");
        const QStringList lines = writeLines(*world, gridOptions(), path, &utf8);
        QVERIFY(utf8);
        // Unlike the delimited export, the UTF-8 page has no BOM; its meta line declares utf-8
        // instead.
        QVERIFY(!readFile(path).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(
            lines.at(3), QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
        QVERIFY(lines.contains(
            QStringLiteral("    <td width=\"25%\"><font face=\"Verdana\" size=\"1\">Дмитрий</font></td>")));
        // Rows that fit the code page are written in UTF-8 as well once the switch has happened.
        QVERIFY(lines.contains(
            QStringLiteral("    <td width=\"25%\"><font face=\"Verdana\" size=\"1\">Őri Ödön</font></td>")));
    }

    void roundsWidthsHalfToEven_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("percent");
        QTest::newRow("half of the grid") << 300 << 600 << 50;
        // Exact halves round to the even neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is
        // 37.5 and gives 38.
        QTest::newRow("12.5 to 12") << 1 << 8 << 12;
        QTest::newRow("37.5 to 38") << 3 << 8 << 38;
        // 208 of 632 is about 32.9, which rounds to the nearest value, 33.
        QTest::newRow("32.9 to 33") << 208 << 632 << 33;
        // A grid width of 0 gives 0 rather than dividing by zero.
        QTest::newRow("no grid") << 10 << 0 << 0;
    }
    void roundsWidthsHalfToEven()
    {
        QFETCH(int, column);
        QFETCH(int, grid);
        QFETCH(int, percent);
        QCOMPARE(HtmlExport::widthPercent(column, grid), percent);
    }

    void makesTheFileNameFromTheTitle()
    {
        // The name is the title cleaned as a file name and followed by .htm: the space becomes a
        // dash and í becomes an underscore.
        QCOMPARE(HtmlExport::fileNameFor(QStringLiteral("E-mail címek")), QStringLiteral("e-mail-c_mek.htm"));
        QCOMPARE(HtmlExport::fileNameFor(QStringLiteral("A/B: C?")), QStringLiteral("a-b--c-.htm"));
    }

    void folderThatCannotBeMadeIsAnError()
    {
        auto world = openWorld();
        // A plain file stands where a folder must be made, so creating file/sub fails and write
        // reports an error.
        writeFile(world->env.root() + QStringLiteral("/file"), "x");
        HtmlExport exporter(*world->table, gridOptions());
        QVERIFY(!exporter.write(world->env.root() + QStringLiteral("/file/sub/lap.htm")));
        QVERIFY(!exporter.errorString().isEmpty());
    }

#ifndef Q_OS_WIN
    void handsOffToXdgEmail()
    {
        TestEnvironment env;
        const QString bin = env.root() + QStringLiteral("/bin");
        const QString argsFile = env.root() + QStringLiteral("/args.txt");
        writeFile(bin + QStringLiteral("/xdg-email"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile.toUtf8() + "'\nexit 0\n");
        QFile::setPermissions(
            bin + QStringLiteral("/xdg-email"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ":/usr/bin:/bin");
        const int result = SendViaMapi(QStringLiteral("Html küldés"), QStringLiteral("Html küldés"),
            QStringLiteral("/tmp/e-mail-c_mek.htm"), QString(), QString(), QString(), QString());
        qputenv("PATH", oldPath);
        QCOMPARE(result, 0);
        // Only subject, body and attachment are passed; the empty arguments produce no options at
        // all.
        QCOMPARE(QString::fromUtf8(readFile(argsFile)),
            QStringLiteral("--subject\nHtml küldés\n--body\nHtml küldés\n--attach\n/tmp/e-mail-c_mek.htm\n"));
    }

    void missingToolGivesMinusOne()
    {
        TestEnvironment env;
        const QByteArray oldPath = qgetenv("PATH");
        // PATH now holds only the empty test root, so no tool is found and the hand-off returns
        // -1.
        qputenv("PATH", env.root().toUtf8());
        const int result = SendViaMapi(QStringLiteral("s"), QStringLiteral("b"), QString(), QString(), QString(),
            QString(), QStringLiteral("cimzett@pelda.hu"));
        qputenv("PATH", oldPath);
        QCOMPARE(result, -1);
    }
#endif
};

QTEST_GUILESS_MAIN(tst_Html)
#include "tst_Html.moc"
