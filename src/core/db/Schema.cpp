/*
 * Builds the SQL layout from one static list of columns and one of secondary indexes. The private
 * helpers turn those lists into CREATE TABLE, CREATE INDEX and ALTER TABLE text, and the public
 * functions put that text together into create statements, upgrade steps and the maintenance
 * program's index definitions. Steps whose statements come from addColumn() or createIndex()
 * always match the current layout, while the literal statements keep older layouts word for word.
 * Nothing is cached except the two static lists, which are built on their first call.
 */
#include "db/Schema.h"

#include <algorithm>

namespace Schema {

namespace {

// Gives only the bare SQLite type name, so a text column's length never reaches the statement. A
// value outside the three cases falls through to an empty string.
QString typeName(Type type)
{
    switch (type) {
    case Type::Text:
        return QStringLiteral("TEXT");
    case Type::Integer:
        return QStringLiteral("INTEGER");
    case Type::Real:
        return QStringLiteral("REAL");
    }
    return QString();
}

// Matches table and column case-insensitively. The pointer it returns points into the static list
// of columns(), so it stays valid for the life of the program; nullptr when the layout has no such
// column.
const Column* findColumn(const QString& table, const QString& column)
{
    for (const Column& c : columns()) {
        if (c.table.compare(table, Qt::CaseInsensitive) == 0 && c.name.compare(column, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

/** The ALTER statement that adds @p column of the current layout to an older table. */
QString addColumn(const QString& table, const QString& column)
{
    // The column must be part of the layout: the assertion checks this only in debug builds, and
    // the dereference below relies on it.
    const Column* c = findColumn(table, column);
    Q_ASSERT(c);
    return QStringLiteral("ALTER TABLE %1 ADD %2 %3;").arg(table, c->name, typeName(c->type));
}

// Compares the table name case-sensitively, so it must be spelled as in columns(). Columns appear
// in list order.
QString createTable(const QString& table)
{
    QList<const Column*> tableColumns;
    QStringList keys;
    for (const Column& c : columns()) {
        if (c.table != table)
            continue;
        tableColumns.append(&c);
        if (c.key)
            keys.append(c.name);
    }
    QStringList parts;
    for (const Column* c : tableColumns) {
        QString part = c->name + u' ' + typeName(c->type);
        if (c->notNull)
            part += QStringLiteral(" NOT NULL");
        // With exactly one key column, the key goes inline, e.g. "csoport INTEGER PRIMARY KEY
        // AUTOINCREMENT" or "Emil TEXT NOT NULL PRIMARY KEY". With several, no column gets it
        // inline; instead nevnap ends in "PRIMARY KEY (Honap, Nap, Nev)".
        if (c->key && keys.size() == 1)
            part += c->autoIncrement ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
        parts.append(part);
    }
    if (keys.size() > 1)
        parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", "))));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table, parts.join(QStringLiteral(", ")));
}

QString createIndex(const SecondaryIndex& index)
{
    // For a collated index such as idx_nev, this gives "CREATE INDEX idx_nev ON emil (nev COLLATE
    // HUNGARIAN_CI)".
    const QString column = index.collated ? index.column + QStringLiteral(" COLLATE ") + Collation : index.column;
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index.name, index.table, column);
}

// Keeps tables in the order of their first column in columns(): emil, csoport, nevnap, irsz,
// cimke.
QStringList tableNames()
{
    QStringList names;
    for (const Column& c : columns()) {
        if (!names.contains(c.table))
            names.append(c.table);
    }
    return names;
}

} // namespace

const QList<Column>& columns()
{
    // The helpers default every flag to false, so a bare text(table, name, length) call is a
    // nullable, non-key column. A length of 0 means no stored length.
    const auto text = [](const char* table, const char* name, int length, bool notNull = false, bool key = false) {
        return Column{QString::fromLatin1(table), QString::fromLatin1(name), Type::Text, length, notNull, key, false};
    };
    const auto integer = [](const char* table, const char* name, bool notNull = false, bool key = false,
                            bool autoIncrement = false) {
        return Column{QString::fromLatin1(table), QString::fromLatin1(name), Type::Integer, 0, notNull, key,
                      autoIncrement};
    };
    const auto real = [](const char* table, const char* name) {
        return Column{QString::fromLatin1(table), QString::fromLatin1(name), Type::Real, 0, false, false, false};
    };
    // A function-local static, built once on the first call; every later call returns the same
    // list.
    static const QList<Column> list = {
        text("emil", "Emil", 50, true, true),
        text("emil", "Nev", 50),
        integer("emil", "Kuldve"),
        integer("emil", "csoport"),
        text("emil", "vnev", 50),
        text("emil", "knev", 50),
        integer("emil", "honap"),
        integer("emil", "nap"),
        // The claim of a sending mailer: its instance id and when it claimed (seconds since the epoch by its
        // clock). Both NULL while nobody sends to the recipient.
        text("emil", "claim_by", 0),
        integer("emil", "claim_at"),

        integer("csoport", "csoport", false, true, true),
        text("csoport", "csoport_nev", 25),
        text("csoport", "visszaig", 0),
        text("csoport", "visszaigsubj", 100),

        integer("nevnap", "Honap", true, true),
        integer("nevnap", "Nap", true, true),
        text("nevnap", "Nev", 50, true, true),

        integer("irsz", "id", false, true, true),
        text("irsz", "irsz", 5),
        text("irsz", "varos", 75),

        text("cimke", "cimke", 25, true, true),
        real("cimke", "felsomargo"),
        real("cimke", "szelsomargo"),
        real("cimke", "cimkemagas"),
        integer("cimke", "oszlop"),
    };
    return list;
}

const QList<SecondaryIndex>& secondaryIndexes()
{
    // The fifth field, listOrder, is not given here and so is false for each entry.
    static const QList<SecondaryIndex> list = {
        {QStringLiteral("emil"), QStringLiteral("idx_nev"), QStringLiteral("nev"), true},
        {QStringLiteral("emil"), QStringLiteral("idx_csoport"), QStringLiteral("csoport"), false},
        {QStringLiteral("emil"), QStringLiteral("idx_kuldve"), QStringLiteral("kuldve"), false},
        {QStringLiteral("emil"), QStringLiteral("idx_claim_at"), QStringLiteral("claim_at"), false},
    };
    return list;
}

QStringList columnNames(const QString& table)
{
    QStringList names;
    for (const Column& c : columns()) {
        if (c.table.compare(table, Qt::CaseInsensitive) == 0)
            names.append(c.name);
    }
    return names;
}

QStringList createStatements()
{
    QStringList statements;
    // Each table's CREATE is followed right away by its own indexes, so an index is never created
    // before its table.
    for (const QString& table : tableNames()) {
        statements.append(createTable(table));
        for (const SecondaryIndex& index : secondaryIndexes()) {
            if (index.table == table)
                statements.append(createIndex(index));
        }
    }
    return statements;
}

QList<Step> firstSteps()
{
    // Adding the group column leaves it NULL in existing rows, so the UPDATE then puts every
    // address into group 1. The csoport table is created from a literal statement: the older
    // layout with two columns.
    return {
        {QStringLiteral("emil"), QStringLiteral("csoport"),
         {addColumn(QStringLiteral("emil"), QStringLiteral("csoport")), QStringLiteral("UPDATE emil SET csoport = 1;")}},
        {QStringLiteral("csoport"), QString(),
         {QStringLiteral("CREATE TABLE csoport (csoport INTEGER PRIMARY KEY AUTOINCREMENT, csoport_nev TEXT);")}},
    };
}

namespace {

/** The claim columns of `emil` and the index that finds the stale claims; the mailer and the upgrade add them. */
QList<Step> claimSteps()
{
    // Dereferenced below without a check, so idx_claim_at must stay in secondaryIndexes(). The
    // claim_at step then creates the index in the same step as its column.
    const auto index = std::find_if(secondaryIndexes().cbegin(), secondaryIndexes().cend(),
        [](const SecondaryIndex& i) { return i.name == QLatin1String("idx_claim_at"); });
    return {
        {QStringLiteral("emil"), QStringLiteral("claim_by"),
         {addColumn(QStringLiteral("emil"), QStringLiteral("claim_by"))}},
        {QStringLiteral("emil"), QStringLiteral("claim_at"),
         {addColumn(QStringLiteral("emil"), QStringLiteral("claim_at")), createIndex(*index)}},
    };
}

} // namespace

QList<Step> secondSteps()
{
    // The confirmation columns come first and the claim steps last.
    return QList<Step>{
        {QStringLiteral("csoport"), QStringLiteral("visszaig"),
         {addColumn(QStringLiteral("csoport"), QStringLiteral("visszaig"))}},
        {QStringLiteral("csoport"), QStringLiteral("visszaigsubj"),
         {addColumn(QStringLiteral("csoport"), QStringLiteral("visszaigsubj"))}},
    } + claimSteps();
}

QList<Step> upgradeSteps()
{
    // The new tables are spelled out as literal statements rather than built by createTable(). The
    // honap and nap steps set every existing row to 0 after adding the column, since a freshly
    // added column is NULL.
    return QList<Step>{
        {QStringLiteral("cimke"), QString(),
         {QStringLiteral("CREATE TABLE cimke (\n"
                         " cimke TEXT NOT NULL,\n"
                         " felsomargo REAL,\n"
                         " szelsomargo REAL,\n"
                         " cimkemagas REAL,\n"
                         " oszlop INTEGER,\n"
                         "PRIMARY KEY(cimke));")}},
        {QStringLiteral("irsz"), QString(),
         {QStringLiteral("CREATE TABLE irsz (\n"
                         " id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                         " irsz TEXT,\n"
                         " varos TEXT);")}},
        {QStringLiteral("emil"), QStringLiteral("vnev"), {addColumn(QStringLiteral("emil"), QStringLiteral("vnev"))}},
        {QStringLiteral("emil"), QStringLiteral("knev"), {addColumn(QStringLiteral("emil"), QStringLiteral("knev"))}},
        {QStringLiteral("emil"), QStringLiteral("honap"),
         {addColumn(QStringLiteral("emil"), QStringLiteral("honap")), QStringLiteral("UPDATE emil SET honap=0;")}},
        {QStringLiteral("emil"), QStringLiteral("nap"),
         {addColumn(QStringLiteral("emil"), QStringLiteral("nap")), QStringLiteral("UPDATE emil SET nap=0;")}},
    } + claimSteps();
}

QList<TableIndexes> indexDefinitions()
{
    // The order in which the maintenance program rebuilds the tables and reports its steps.
    static const QStringList order = {QStringLiteral("emil"), QStringLiteral("irsz"), QStringLiteral("cimke"),
                                      QStringLiteral("csoport"), QStringLiteral("nevnap")};
    QList<TableIndexes> tables;
    for (const QString& table : order) {
        // The table name is compared case-sensitively against columns(), in the fixed order above
        // rather than the order of creation.
        TableIndexes entry{table, QString(), {}};
        QStringList keys;
        for (const Column& c : columns()) {
            if (c.table == table && c.key)
                keys.append(c.name.toLower());
        }
        // Key names are lower-cased and joined with ';', so nevnap gives "honap;nap;nev" and emil
        // gives "emil". A table without key columns gets an empty string.
        entry.primaryKey = keys.join(u';');
        for (const SecondaryIndex& index : secondaryIndexes()) {
            if (index.table == table)
                entry.secondary.append({index.name, createIndex(index)});
        }
        tables.append(entry);
    }
    return tables;
}

QStringList requiredAddressColumns()
{
    // The claim columns belong to the sending run, which works through statements of its own; the mailer adds
    // them at start-up, so the list itself opens on a database without them.
    QStringList names = columnNames(QStringLiteral("emil"));
    // The removal matches names exactly, which relies on the spelling in columns().
    names.removeAll(QStringLiteral("claim_by"));
    names.removeAll(QStringLiteral("claim_at"));
    return names;
}

int maxLength(const QString& table, const QString& column)
{
    const Column* c = findColumn(table, column);
    // Zero for a column not in the layout, for a non-text column, and for text stored without a
    // length, such as claim_by or visszaig. For example, maxLength("EMIL", "nev") finds Nev and
    // gives 50.
    return c && c->type == Type::Text ? c->length : 0;
}

} // namespace Schema
