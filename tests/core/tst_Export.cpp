/*
 * Tests DelimitedExport, which writes the rows of an AddressTable to a delimited file. Each test
 * builds an address database through openAddressWorld, sets Options for the fields, delimiter,
 * qualifier, memo joining and chunk size, and then either runs write() or runs start() and waits
 * for the finished signal. The checks cover the output bytes: Windows-1250 by default, and a
 * switch to UTF-8 with a BOM once a value does not fit the code page. They also cover the table
 * cursor and afterScroll after a walk, stopping part way, failures that leave no new or changed
 * file, and the agreement between ExportFile's byte table and TextCodec.
 */
#include "TestSupport.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "io/DelimitedExport.h"
#include "io/ExportFile.h"
#include "io/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

/** The delimited export of the shared address view into real files. */
class tst_Export : public QObject
{
    Q_OBJECT

private:
    struct World : AddressWorld
    {
        // Every export writes into the out folder that openWorld creates;
        // missingFolderCreatesNothing uses a different folder on purpose.
        QString path() const { return env.root() + QStringLiteral("/out/export.csv"); }
    };

    // Three recipients: one with a quote and a comma in the name, one not yet sent, one in group 2 with a name day.
    std::unique_ptr<World> openWorld(bool withRows = true)
    {
        auto world = std::make_unique<World>();
        QStringList statements {
            QStringLiteral("INSERT INTO csoport (csoport_nev, visszaigsubj) VALUES ('Első', 'Köszönjük')"),
            QStringLiteral("INSERT INTO csoport (csoport_nev) VALUES ('Második')"),
        };
        if (withRows) {
            // The second row has NULL name parts and dates, and the third has NULL Kuldve. This
            // lets the tests compare how False, NULL and missing dates come out.
            statements << QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) VALUES "
                                         "('anna@pelda.hu', 'Kiss \"Panni\" Anna', 1, 1, 'Kiss', 'Anna', 7, 26), "
                                         "('bela@pelda.hu', 'Nagy, Béla', 0, 2, NULL, NULL, NULL, NULL), "
                                         "('odon@pelda.hu', 'Őri Ödön', NULL, 2, 'Őri', 'Ödön', 11, 15)");
        }
        openAddressWorld(*world, statements);
        QDir().mkpath(world->env.root() + QStringLiteral("/out"));
        return world;
    }

    // Lists every field index from 0 to FieldCount - 1, so the header and rows cover the whole
    // table in field order.
    static DelimitedExport::Options allFields()
    {
        DelimitedExport::Options options;
        for (int f = 0; f < AddressTable::FieldCount; ++f)
            options.fields << f;
        return options;
    }

    // Decodes the exported bytes for comparison; it only fits files that stayed in the code page.
    static QString decode1250(const QByteArray& bytes) { return TextCodec::fromWindows1250(bytes); }

private slots:
    void writesDefaults()
    {
        auto world = openWorld();
        DelimitedExport exporter(*world->table, allFields());
        QVERIFY(exporter.write(world->path()));
        const QByteArray bytes = readFile(world->path());
        // The default output has no UTF-8 BOM and uses single Windows-1250 bytes for accented
        // letters.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.contains('\xD5')); // Ő in Windows-1250
        const QStringList lines = decode1250(bytes).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5); // header, three rows, and the empty rest after the last CR LF
        QCOMPARE(lines.at(0),
            QStringLiteral("E-Mail cím;Név;Küldve;Csoport azonosító;Csoport neve;visszaigsubj;vnev;"
                           "knev;honap;nap;nevnap;"));
        // The name-day column is built from honap and nap as two-digit month, dot and day: 7 and
        // 26 give 07.26. The embedded quotes stay as they are because no qualifier is set.
        QCOMPARE(lines.at(1),
            QStringLiteral("anna@pelda.hu;Kiss \"Panni\" Anna;True;1;Első;Köszönjük;Kiss;Anna;7;26;07.26;"));
        // Kuldve 0 prints False, and the NULL name parts and dates print empty. The name day then
        // falls back to 00.00, and the comma in the name needs no quoting because the delimiter is
        // a semicolon.
        QCOMPARE(lines.at(2), QStringLiteral("bela@pelda.hu;Nagy, Béla;False;2;Második;;;;;;00.00;"));
        // A NULL Kuldve prints empty, not False; only 1 and 0 become True and False.
        QCOMPARE(lines.at(3), QStringLiteral("odon@pelda.hu;Őri Ödön;;2;Második;;Őri;Ödön;11;15;11.15;"));
        QCOMPARE(lines.at(4), QString());
        QCOMPARE(exporter.rowsWritten(), 3);
        // The walk ends on the last row.
        QCOMPARE(world->table->position(), 3);
    }

    void writesQualifiedValuesThatReadBack()
    {
        auto world = openWorld();
        DelimitedExport::Options options;
        // Nev is listed before Emil, but the header shows Emil first, because fields are written
        // in table order.
        options.fields = { AddressTable::Nev, AddressTable::Emil }; // written in field order whatever the order given
        options.delimiter = u',';
        options.qualifier = QStringLiteral("\"");
        options.fieldNamesInHeader = true;
        DelimitedExport exporter(*world->table, options);
        QVERIFY(exporter.write(world->path()));
        const QStringList lines = decode1250(readFile(world->path())).split(QStringLiteral("\r\n"));
        // With fieldNamesInHeader the header uses the column names instead of the display
        // captions, and every value, header included, is wrapped in the qualifier.
        QCOMPARE(lines.at(0), QStringLiteral("\"Emil\",\"Nev\","));
        // A qualifier character inside a value is doubled, so Kiss "Panni" Anna reads back as one
        // field.
        QCOMPARE(lines.at(1), QStringLiteral("\"anna@pelda.hu\",\"Kiss \"\"Panni\"\" Anna\","));
        QCOMPARE(lines.at(2), QStringLiteral("\"bela@pelda.hu\",\"Nagy, Béla\","));
    }

    void formatsValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("qualifier");
        QTest::addColumn<bool>("joinMemo");
        QTest::addColumn<QString>("expected");
        const int text = int(DelimitedExport::ValueKind::Text);
        const int memo = int(DelimitedExport::ValueKind::Memo);
        const int blob = int(DelimitedExport::ValueKind::Blob);
        QTest::newRow("plain") << "Kiss Anna" << text << ";"
                               << "" << false << "Kiss Anna;";
        QTest::newRow("delimiter stays in a plain value") << "a;b" << text << ";"
                                                          << "" << false << "a;b;";
        QTest::newRow("apostrophe doubled") << "O'Neil" << text << "\t"
                                            << "'" << false << "'O''Neil'\t";
        // Joined memo lines each end in a bar, and the semicolon inside becomes a comma so it
        // cannot split the field: egy, kettő and há;rom give egy|kettő|há,rom|.
        QTest::newRow("memo joined") << "egy\r\nkettő\nhá;rom" << memo << ";"
                                     << "" << true << "egy|kettő|há,rom|;";
        // When the delimiter is itself the bar, memo lines end in commas instead.
        QTest::newRow("memo with bar delimiter") << "a\nb" << memo << "|"
                                                 << "" << true << "a,b,|";
        // A memo that is not joined is not written at all; the literal BLOB takes its place.
        QTest::newRow("memo not joined") << "a\nb" << memo << ";"
                                         << "" << false << "BLOB;";
        // Large objects always give BLOB, which is still wrapped in the qualifier.
        QTest::newRow("large object") << "xyz" << blob << ";"
                                      << "\"" << true << "\"BLOB\";";
    }
    void formatsValues()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, delimiter);
        QFETCH(QString, qualifier);
        QFETCH(bool, joinMemo);
        QFETCH(QString, expected);
        DelimitedExport::Options options;
        // Only the first character of the delimiter column is used, since Options takes a single
        // character.
        options.delimiter = delimiter.at(0);
        options.qualifier = qualifier;
        options.joinMemoLines = joinMemo;
        QCOMPARE(DelimitedExport::formatValue(text, DelimitedExport::ValueKind(kind), options), expected);
    }

    void emptyTableGivesHeaderOnly()
    {
        auto world = openWorld(false);
        DelimitedExport::Options options;
        options.fields = { AddressTable::Emil, AddressTable::Kuldve };
        DelimitedExport exporter(*world->table, options);
        QVERIFY(exporter.write(world->path()));
        // With no rows the file holds just the caption header line.
        QCOMPARE(decode1250(readFile(world->path())), QStringLiteral("E-Mail cím;Küldve;\r\n"));
    }

    void noFieldsGiveEmptyLines()
    {
        auto world = openWorld();
        DelimitedExport exporter(*world->table, DelimitedExport::Options {});
        QVERIFY(exporter.write(world->path()));
        // With no fields, the header and each of the three rows become empty lines, so the file is
        // four CR LF pairs.
        QCOMPARE(readFile(world->path()), QByteArray("\r\n\r\n\r\n\r\n"));
    }

    void followsOrderAndFilterWithoutMovingTheGrid()
    {
        auto world = openWorld();
        QCOMPARE(world->table->setOrderField(QStringLiteral("Nev")), AddressTable::SortResult::Ok);
        AddressTable::Filter filter;
        filter.groupOn = true;
        filter.group = 2;
        world->table->setFilter(filter);
        int scrolls = 0;
        // Counts afterScroll emissions to show that the export reads its rows without moving the
        // grid one row at a time.
        connect(world->table.get(), &AddressTable::afterScroll, [&scrolls] { ++scrolls; });
        DelimitedExport::Options options;
        options.fields = { AddressTable::Nev };
        // Using one-row chunks forces several reads, so the filter and order must hold across
        // chunk boundaries: only group 2 remains, sorted by name.
        options.chunkRows = 1;
        DelimitedExport exporter(*world->table, options);
        QVERIFY(exporter.write(world->path()));
        QCOMPARE(decode1250(readFile(world->path())), QStringLiteral("Név;\r\nNagy, Béla;\r\nŐri Ödön;\r\n"));
        QCOMPARE(scrolls, 1); // only the final move to where the walk ended
    }

    void writesInHungarianOrder()
    {
        // The name index compares with the Hungarian collation: "cs" and "zs" are letters of their own.
        auto world = openWorld(false);
        // Rows are added straight to the database, so refresh() is needed before the table sees
        // them.
        world->db.exec(
            QStringLiteral("INSERT INTO emil (Emil, Nev) VALUES ('1@p.hu', 'Zsiga'), ('2@p.hu', 'Csiki Anna'), "
                           "('3@p.hu', 'Zoltán'), ('4@p.hu', 'Ábel Ödön'), ('5@p.hu', 'Cukor Béla'), "
                           "('6@p.hu', 'abc')"));
        world->table->refresh();
        QCOMPARE(world->table->setOrderField(QStringLiteral("Nev")), AddressTable::SortResult::Ok);
        DelimitedExport::Options options;
        options.fields = { AddressTable::Nev };
        DelimitedExport exporter(*world->table, options);
        QVERIFY(exporter.write(world->path()));
        QCOMPARE(decode1250(readFile(world->path())),
            QStringLiteral("Név;\r\nabc;\r\nÁbel Ödön;\r\nCukor Béla;\r\nCsiki Anna;\r\nZoltán;\r\nZsiga;\r\n"));
    }

    void stopWritesRowsSoFar()
    {
        auto world = openWorld();
        DelimitedExport::Options options;
        options.fields = { AddressTable::Emil };
        options.chunkRows = 1;
        DelimitedExport exporter(*world->table, options);
        // Stopping when the progress count reaches 2, with one-row chunks, stops the walk after
        // the second row.
        connect(&exporter, &DelimitedExport::progressed, &exporter, [&exporter](int rows) {
            if (rows == 2)
                exporter.stop();
        });
        // A stopped export still reports success and keeps the rows written so far, header
        // included, in code-page bytes.
        QVERIFY(exporter.write(world->path()));
        QVERIFY(exporter.stopped());
        QCOMPARE(readFile(world->path()), QByteArray("E-Mail c\xEDm;\r\nanna@pelda.hu;\r\nbela@pelda.hu;\r\n"));
        // The cursor stands on the first row not written.
        QCOMPARE(world->table->position(), 3);
    }

    void missingFolderCreatesNothing()
    {
        auto world = openWorld();
        const QString path = world->env.root() + QStringLiteral("/nincs/export.csv");
        DelimitedExport exporter(*world->table, allFields());
        QVERIFY(!exporter.write(path));
        QVERIFY(!exporter.errorString().isEmpty());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QDir(world->env.root() + QStringLiteral("/nincs")).exists());
    }

    void failedRunKeepsTheOldFile()
    {
        auto world = openWorld();
        writeFile(world->path(), "régi");
        DelimitedExport exporter(*world->table, allFields());
        // start() runs asynchronously. Dropping the table right after it means the walk's reads
        // should fail before they finish.
        QVERIFY(exporter.start(world->path()));
        world->db.exec(QStringLiteral("DROP TABLE csoport")); // the walk's query fails under it
        QSignalSpy finished(&exporter, &DelimitedExport::finished);
        QVERIFY(finished.wait(5000));
        // The first argument of finished is the success flag; if the rows were already read, the
        // failure path cannot be checked.
        if (finished.first().first().toBool())
            QSKIP("the rows were read before the table went away");
        // A failed run leaves the old content in place, and the folder still holds exactly one
        // file, so nothing else is left behind.
        QCOMPARE(readFile(world->path()), QByteArray("régi"));
        QCOMPARE(QDir(world->env.root() + QStringLiteral("/out")).entryList(QDir::Files).size(), 1);
    }

    void switchesToUtf8WhenATextDoesNotFit()
    {
        auto world = openWorld();
        world->db.exec(
            QStringLiteral("INSERT INTO emil (Emil, Nev, csoport) VALUES ('zz@pelda.hu', 'Дмитрий Ёлкин', 1)"));
        world->table->refresh();
        DelimitedExport::Options options;
        options.fields = { AddressTable::Nev };
        // The Cyrillic row comes after rows already encoded in the code page, so the switch must
        // rewrite the earlier rows as well.
        options.chunkRows = 1; // the misfit comes after rows already written in the code page
        DelimitedExport exporter(*world->table, options);
        QVERIFY(exporter.write(world->path()));
        QVERIFY(exporter.isUtf8());
        const QByteArray bytes = readFile(world->path());
        // After the switch the whole file is UTF-8 and starts with a BOM. The comparison skips
        // those three bytes and finds every row, the earlier ones too.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)),
            QStringLiteral("Név;\r\nKiss \"Panni\" Anna;\r\nNagy, Béla;\r\nŐri Ödön;\r\nДмитрий Ёлкин;\r\n"));
    }

    void codePageTableMatchesTheConverter()
    {
        // Every character of the code page goes through the fast table as the converter would write it.
        for (int b = 32; b < 256; ++b) {
            const char byte = char(b);
            const QString c = TextCodec::fromWindows1250(QByteArray(1, byte));
            if (c.size() != 1 || c.at(0) == QChar::ReplacementCharacter)
                continue;
            QByteArray out;
            QVERIFY2(ExportFile::appendWindows1250(c, out), qPrintable(QString::number(b)));
            QCOMPARE(out, QByteArray(1, byte));
        }
        QByteArray out("x");
        // A text with a character outside the code page makes appendWindows1250 return false and
        // leaves out unchanged.
        QVERIFY(!ExportFile::appendWindows1250(QStringLiteral("€ ж"), out));
        QCOMPARE(out, QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(tst_Export)
#include "tst_Export.moc"
