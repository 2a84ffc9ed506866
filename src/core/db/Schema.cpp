#include "db/Schema.h"

#include <QHash>

namespace Schema {

QStringList createStatements()
{
    return {
        QStringLiteral("CREATE TABLE emil (Emil TEXT NOT NULL PRIMARY KEY, Nev TEXT, Kuldve INTEGER, csoport INTEGER, "
                       "vnev TEXT, knev TEXT, honap INTEGER, nap INTEGER)"),
        QStringLiteral("CREATE INDEX idx_nev ON emil (nev COLLATE HUNGARIAN_CI)"),
        QStringLiteral("CREATE INDEX idx_csoport ON emil (csoport)"),
        QStringLiteral("CREATE INDEX idx_kuldve ON emil (kuldve)"),
        QStringLiteral("CREATE TABLE csoport (csoport INTEGER PRIMARY KEY AUTOINCREMENT, csoport_nev TEXT, "
                       "visszaig TEXT, visszaigsubj TEXT)"),
        QStringLiteral("CREATE TABLE nevnap (Honap INTEGER NOT NULL, Nap INTEGER NOT NULL, Nev TEXT NOT NULL, "
                       "PRIMARY KEY (Honap, Nap, Nev))"),
        QStringLiteral("CREATE TABLE irsz (id INTEGER PRIMARY KEY AUTOINCREMENT, irsz TEXT, varos TEXT)"),
        QStringLiteral("CREATE TABLE cimke (cimke TEXT NOT NULL PRIMARY KEY, felsomargo REAL, szelsomargo REAL, "
                       "cimkemagas REAL, oszlop INTEGER)"),
    };
}

QList<Step> firstSteps()
{
    return {
        {QStringLiteral("emil"), QStringLiteral("csoport"),
         {QStringLiteral("ALTER TABLE emil ADD csoport INTEGER;"), QStringLiteral("UPDATE emil SET csoport = 1;")}},
        {QStringLiteral("csoport"), QString(),
         {QStringLiteral("CREATE TABLE csoport (csoport INTEGER PRIMARY KEY AUTOINCREMENT, csoport_nev TEXT);")}},
    };
}

QList<Step> secondSteps()
{
    return {
        {QStringLiteral("csoport"), QStringLiteral("visszaig"), {QStringLiteral("ALTER TABLE csoport ADD visszaig TEXT;")}},
        {QStringLiteral("csoport"), QStringLiteral("visszaigsubj"),
         {QStringLiteral("ALTER TABLE csoport ADD visszaigsubj TEXT;")}},
    };
}

QList<Step> upgradeSteps()
{
    return {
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
        {QStringLiteral("emil"), QStringLiteral("vnev"), {QStringLiteral("ALTER TABLE emil ADD vnev TEXT;")}},
        {QStringLiteral("emil"), QStringLiteral("knev"), {QStringLiteral("ALTER TABLE emil ADD knev TEXT;")}},
        {QStringLiteral("emil"), QStringLiteral("honap"),
         {QStringLiteral("ALTER TABLE emil ADD honap INTEGER;"), QStringLiteral("UPDATE emil SET honap=0;")}},
        {QStringLiteral("emil"), QStringLiteral("nap"),
         {QStringLiteral("ALTER TABLE emil ADD nap INTEGER;"), QStringLiteral("UPDATE emil SET nap=0;")}},
    };
}

QList<TableIndexes> indexDefinitions()
{
    return {
        {QStringLiteral("emil"),
         QStringLiteral("emil"),
         {{QStringLiteral("idx_nev"), QStringLiteral("CREATE INDEX idx_nev ON emil (nev COLLATE HUNGARIAN_CI)")},
          {QStringLiteral("idx_csoport"), QStringLiteral("CREATE INDEX idx_csoport ON emil (csoport)")},
          {QStringLiteral("idx_kuldve"), QStringLiteral("CREATE INDEX idx_kuldve ON emil (kuldve)")}}},
        {QStringLiteral("irsz"), QStringLiteral("id"), {}},
        {QStringLiteral("cimke"), QStringLiteral("cimke"), {}},
        {QStringLiteral("csoport"), QStringLiteral("csoport"), {}},
        {QStringLiteral("nevnap"), QStringLiteral("honap;nap;nev"), {}},
    };
}

QStringList requiredAddressColumns()
{
    return {QStringLiteral("vnev"), QStringLiteral("knev"), QStringLiteral("honap"), QStringLiteral("nap")};
}

int maxLength(const QString& table, const QString& column)
{
    static const QHash<QString, int> lengths = {
        {QStringLiteral("emil.emil"), 50},          {QStringLiteral("emil.nev"), 50},
        {QStringLiteral("emil.vnev"), 50},          {QStringLiteral("emil.knev"), 50},
        {QStringLiteral("csoport.csoport_nev"), 25}, {QStringLiteral("csoport.visszaigsubj"), 100},
        {QStringLiteral("irsz.irsz"), 5},           {QStringLiteral("irsz.varos"), 75},
        {QStringLiteral("cimke.cimke"), 25},        {QStringLiteral("nevnap.nev"), 50},
    };
    return lengths.value(table.toLower() + u'.' + column.toLower(), 0);
}

} // namespace Schema
