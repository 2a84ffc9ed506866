/*
 * Tests the delimited address import, first the pure line splitting and field picking, then whole
 * files run through DelimitedImport into a real database. Each import test opens a fresh address
 * world with two seeded groups and writes the bytes to import.csv. It collects the logged and
 * progressed signals into a Run and calls run only after load succeeds. It then reads emil back
 * sorted by address as "address|name|group|sent" strings. The cases cover skipped and refused
 * lines, quoting, delimiters, headers, byte order marks, the Windows-1250 code page, group
 * lookups, progress, missing files and stopping midway.
 */
#include "TestStore.h"
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "io/DelimitedImport.h"
#include "io/TextCodec.h"
#include "mail/MessageBuilder.h"

#include <QTest>

#include <memory>

/** The delimited import into a real database file, through the shared address view. */
class tst_Import : public QObject
{
    Q_OBJECT

private:
    using World = AddressWorld;

    // Seeds two groups in insert order; groupLookupsFollowTheNewRows expects group 2 to read back
    // as the second name, "Második".
    std::unique_ptr<World> openWorld()
    {
        auto world = std::make_unique<World>();
        openAddressWorld(*world, { QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('Első'), ('Második')") });
        return world;
    }

    // Rows of emil in address order as "address|name|group|sent".
    static QStringList rows(World& world)
    {
        QStringList result;
        TestQuery q(world.db);
        q.exec(QStringLiteral("SELECT Emil, Nev, csoport, Kuldve FROM emil ORDER BY Emil"));
        while (q.next())
            result << QStringLiteral("%1|%2|%3|%4")
                          .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString());
        return result;
    }

    // Collects what one import emits. ok stays false when load refuses the file, so a false ok
    // alone does not tell a load failure from a run failure.
    struct Run
    {
        QStringList log;
        QList<int> progress;
        bool ok = false;
    };

    // The lambdas capture run by reference. The import object is destroyed when this function
    // returns, so no signal can reach run after it has been copied out.
    static Run importFile(World& world, const QByteArray& bytes, QChar delimiter = u';', bool header = false)
    {
        const QString path = world.env.root() + QStringLiteral("/import.csv");
        writeFile(path, bytes);
        DelimitedImport import(*world.table, { delimiter, header });
        Run run;
        connect(&import, &DelimitedImport::logged, [&run](const QString& line) { run.log << line; });
        connect(&import, &DelimitedImport::progressed, [&run](int index) { run.progress << index; });
        // On a refused load, run is never called and the Run comes back with ok false and only
        // what load logged.
        if (!import.load(path))
            return run;
        run.ok = import.run();
        return run;
    }

private slots:
    // Covers CR LF, a lone CR and LF as breaks. A trailing break adds no empty last line, empty
    // lines in the middle are kept, and a NUL ends the text, so "c" after it is dropped.
    void splitsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF, CR and LF") << "a\r\nb\rc\nd" << QStringList { "a", "b", "c", "d" };
        QTest::newRow("final break adds nothing") << "a\r\nb\r\n" << QStringList { "a", "b" };
        QTest::newRow("empty lines stay") << "a\n\n\nb" << QStringList { "a", "", "", "b" };
        QTest::newRow("zero ends the text")
            << QString(QStringLiteral("a\nb") + QChar(u'\0') + QStringLiteral("\nc")) << QStringList { "a", "b" };
        QTest::newRow("empty text") << "" << QStringList {};
    }
    void splitsLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(DelimitedImport::splitLines(text), lines);
    }

    // pickFields returns exactly the requested count. Extra fields are dropped, missing ones
    // become empty strings, and a quote only opens a quoted field at the start of a field. Inside
    // one, a doubled quote gives a single quote; an opening quote that never closes stays as
    // literal text.
    void picksFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("plain") << "a@b.hu;Kiss Anna;2;extra" << QStringList { "a@b.hu", "Kiss Anna", "2" };
        QTest::newRow("too few") << "a@b.hu;Kiss Anna" << QStringList { "a@b.hu", "Kiss Anna", "" };
        QTest::newRow("quoted with delimiter")
            << "a@b.hu;\"Kiss; Anna\";2" << QStringList { "a@b.hu", "Kiss; Anna", "2" };
        QTest::newRow("doubled quote") << "\"a@b.hu\";\"Kiss \"\"Panni\"\" Anna\";\"3\""
                                       << QStringList { "a@b.hu", "Kiss \"Panni\" Anna", "3" };
        QTest::newRow("quote inside a field is text")
            << "a@b.hu;Kiss \"A\" Anna;1" << QStringList { "a@b.hu", "Kiss \"A\" Anna", "1" };
        QTest::newRow("unclosed quote is text")
            << "a@b.hu;\"Kiss Anna;1" << QStringList { "a@b.hu", "\"Kiss Anna", "1" };
        QTest::newRow("empty fields") << ";;" << QStringList { "", "", "" };
    }
    void picksFields()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(DelimitedImport::pickFields(line, u';', 3), fields);
    }

    // One file per row: what lands in the table and what the log says.
    void importsLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("refusals");

        QTest::newRow("skipped lines leave no log")
            << QByteArray("\r\nx@pelda.hu;Név\r\ny@pelda.hu;Név;\r\nok@pelda.hu;Jó Sor;2\r\n") << ";" << false
            << QStringList { "ok@pelda.hu|Jó Sor|2|0" } << QStringList {};
        // The group column keeps the digits of the text. "abc" has none and becomes 0, "x7"
        // becomes 7 and " 3 " becomes 3, and 99 is stored though only two groups were seeded.
        QTest::newRow("abc group gives 0, x7 gives 7")
            << QByteArray("a@pelda.hu;A;abc\nb@pelda.hu;B;x7\nc@pelda.hu;C; 3 \nd@pelda.hu;D;99") << ";" << false
            << QStringList { "a@pelda.hu|A|0|0", "b@pelda.hu|B|7|0", "c@pelda.hu|C|3|0", "d@pelda.hu|D|99|0" }
            << QStringList {};
        QTest::newRow("quoted name with the delimiter")
            << QByteArray("\"q@pelda.hu\",\"Kovács, Anna\",\"2\"\n") << "," << false
            << QStringList { "q@pelda.hu|Kovács, Anna|2|0" } << QStringList {};
        QTest::newRow("blanks are trimmed") << QByteArray("  t@pelda.hu ;  Tóth Éva  ;1") << ";" << false
                                            << QStringList { "t@pelda.hu|Tóth Éva|1|0" } << QStringList {};
        QTest::newRow("duplicate logged with its index")
            << QByteArray("d@pelda.hu;Első;1\nx@pelda.hu;X;1\n\nd@pelda.hu;Második;2\ny@pelda.hu;Y;1\n") << ";" << false
            << QStringList { "d@pelda.hu|Első|1|0", "x@pelda.hu|X|1|0", "y@pelda.hu|Y|1|0" }
            << QStringList { "Hiba a 3 sorban: d@pelda.hu: " };
        // With the header option the first line is dropped whatever it holds, so a real data line
        // is lost.
        QTest::newRow("header ticked on a file without one")
            << QByteArray("a@pelda.hu;A;1\nb@pelda.hu;B;1\n") << ";" << true << QStringList { "b@pelda.hu|B|1|0" }
            << QStringList {};
        // With the wrong delimiter each line is one field, so the group field is empty and every
        // line is skipped silently: no rows, no refusals.
        QTest::newRow("comma on a semicolon file")
            << QByteArray("a@pelda.hu;A;1\nb@pelda.hu;B;1\n") << "," << false << QStringList {} << QStringList {};
        // A tab delimiter leaves the semicolon inside the name, "A;B".
        QTest::newRow("tab delimiter") << QByteArray("a@pelda.hu\tA;B\t4\n") << "\t" << false
                                       << QStringList { "a@pelda.hu|A;B|4|0" } << QStringList {};
        QTest::newRow("header only") << QByteArray("email;név;csoport\r\n") << ";" << true << QStringList {}
                                     << QStringList {};
        QTest::newRow("empty file") << QByteArray() << ";" << false << QStringList {} << QStringList {};
    }
    void importsLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, delimiter);
        QFETCH(bool, header);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, refusals);

        auto world = openWorld();
        const Run run = importFile(*world, file, delimiter.at(0), header);
        QVERIFY(run.ok);
        QCOMPARE(tst_Import::rows(*world), rows);
        // The log holds one start line, one line per refusal and one finish line, so one refusal
        // gives three lines.
        QCOMPARE(run.log.size(), refusals.size() + 2);
        QCOMPARE(run.log.first(), QStringLiteral("Betöltés indul."));
        QCOMPARE(run.log.last(), QStringLiteral("Betöltés kész."));
        // Each refusal is a repeated address, worded alike on every store.
        for (int i = 0; i < refusals.size(); ++i)
            QCOMPARE(run.log.at(i + 1), refusals.at(i) + QStringLiteral("Ez a(z) Emil már szerepel a táblában."));
        // The view shows the new rows at once, and they are committed: another connection sees them.
        QCOMPARE(world->table->recordCount(), rows.size());
        Database other;
        QVERIFY(TestStore::openExisting(other, world->env.dataFolder()));
        TestQuery count(other);
        QVERIFY(count.exec(QStringLiteral("SELECT count(*) FROM emil")) && count.next());
        QCOMPARE(count.value(0).toInt(), rows.size());
    }

    // An address that would carry a second address or SMTP parameters is refused and logged; the rest goes in.
    void refusesAddressesWithDelimiters()
    {
        auto world = openWorld();
        const Run run = importFile(
            *world, QByteArray("x@pelda.hu> NOTIFY=SUCCESS;X;1\n\"a@pelda.hu, b@pelda.hu\";AB;1\nok@pelda.hu;Jó;1\n"));
        QVERIFY(run.ok);
        QCOMPARE(rows(*world), QStringList { "ok@pelda.hu|Jó|1|0" });
        QCOMPARE(run.log.size(), 4);
        QCOMPARE(run.log.at(1),
            QStringLiteral("Hiba a 0 sorban: x@pelda.hu> NOTIFY=SUCCESS: ") + MessageBuilder::AddressDelimiterText);
        QVERIFY(run.log.at(2).startsWith(QStringLiteral("Hiba a 1 sorban: a@pelda.hu, b@pelda.hu: ")));
    }

    void recognisesByteOrderMark()
    {
        auto world = openWorld();
        // The UTF-8 byte order mark must be consumed and not end up at the start of the first
        // address. The rest is decoded as UTF-8, so "első" and "Őri Ödön" come through intact.
        const Run run = importFile(*world, QByteArray("\xEF\xBB\xBF") + "első@pelda.hu;Őri Ödön;1\r\n");
        QVERIFY(run.ok);
        QCOMPARE(rows(*world), QStringList { "első@pelda.hu|Őri Ödön|1|0" });
    }

    void readsWindows1250()
    {
        // importFile passes no encoding, so the import itself must recognise the code page bytes.
        // Rows come back sorted by address, so koi comes before szucs.
        auto world = openWorld();
        QByteArray bytes;
        QVERIFY(TextCodec::encode(QStringLiteral("szucs@pelda.hu;Szűcs Árpád;2\r\nkoi@pelda.hu;Kői Ödön;1\r\n"),
            TextCodec::Encoding::Windows1250, bytes));
        QVERIFY(bytes.contains('\xFB')); // ű in the code page, not UTF-8
        QVERIFY(importFile(*world, bytes).ok);
        QCOMPARE(rows(*world), (QStringList { "koi@pelda.hu|Kői Ödön|1|0", "szucs@pelda.hu|Szűcs Árpád|2|0" }));
    }

    // After the import the shared table view can locate the new row at once. Its group name comes
    // from the lookup, where id 2 gives "Második", and the sent flag starts false.
    void groupLookupsFollowTheNewRows()
    {
        auto world = openWorld();
        QVERIFY(importFile(*world, "g@pelda.hu;G;2\n").ok);
        QVERIFY(world->table->locate(QStringLiteral("Emil"), QStringLiteral("g@pelda.hu"), false));
        QCOMPARE(world->table->value(AddressTable::CsoportNev).toString(), QStringLiteral("Második"));
        QCOMPARE(world->table->value(AddressTable::Kuldve).toBool(), false);
    }

    void progressCountsDataLines()
    {
        auto world = openWorld();
        const Run run = importFile(*world, "h;h;h\na@pelda.hu;A;1\nb@pelda.hu;B;1\n\n", u';', true);
        QVERIFY(!run.progress.isEmpty());
        QCOMPARE(run.progress.last(), 1); // the last handled data line, the header not counted
    }

    // Default options are enough here, because load rejects the path before any line is read. An
    // empty path and a folder are refused as well.
    void missingFileIsRefused()
    {
        auto world = openWorld();
        DelimitedImport import(*world->table, {});
        QVERIFY(!import.load(world->env.root() + QStringLiteral("/nincs.csv")));
        QCOMPARE(import.errorString(), QStringLiteral("Nem létező file."));
        QVERIFY(!import.load(QString()));
        QVERIFY(!import.load(world->env.root())); // a folder is not a file
    }

    // progressed is wired straight to stop, so the first progress report asks the import to stop.
    // With 20000 lines the stop lands well before the end. Rows inserted before it stay committed,
    // and the insert count, the stored rows and the view all agree on how many.
    void stopKeepsRowsSoFar()
    {
        auto world = openWorld();
        QByteArray bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += "r" + QByteArray::number(i) + "@pelda.hu;Név;1\n";
        writeFile(world->env.root() + QStringLiteral("/big.csv"), bytes);
        DelimitedImport import(*world->table, {});
        QVERIFY(import.load(world->env.root() + QStringLiteral("/big.csv")));
        connect(&import, &DelimitedImport::progressed, &import, &DelimitedImport::stop);
        QVERIFY(import.run());
        const int kept = int(rows(*world).size());
        QVERIFY(kept > 0);
        QVERIFY(kept < 20000);
        QCOMPARE(import.insertedCount(), kept);
        QCOMPARE(world->table->recordCount(), kept);
    }
};

QTEST_GUILESS_MAIN(tst_Import)
#include "tst_Import.moc"
