/*
 * Helpers for tests: a temporary environment made current for the process, whole-file reads and
 * writes, SQLite fixture files built over a bare Qt connection, statements and row dumps through
 * the test store's database, and a query adaptor over Database's prepared statements with a
 * Qt-like interface. The folder-based helpers open through TestStore::openExisting, so they work
 * on SQLite and PostgreSQL alike. TestQuery keeps bound values until exec() and remembers a first
 * row that exec() already reached.
 */
#include "TestSupport.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "TestStore.h"
#include "db/Database.h"

TestEnvironment::TestEnvironment()
{
    qputenv("BRENODA_NO_KEYRING", "1");
    const QString program = m_dir.path() + QStringLiteral("/program");
    const QString settings = m_dir.path() + QStringLiteral("/settings");
    QDir().mkpath(program);
    QDir().mkpath(settings);
    m_paths.programFolder = program;
    m_paths.settingsFolder = settings;
    m_paths.settingsFile = settings + QStringLiteral("/Brenoda.ini");
    // setCurrent makes these paths process-wide, so a later TestEnvironment replaces them.
    AppPaths::setCurrent(m_paths);
}

void TestEnvironment::writeSettings(const QByteArray& bytes) const
{
    writeFile(m_paths.settingsFile, bytes);
}

void TestEnvironment::pointSettingsAtData() const
{
    QDir().mkpath(dataFolder());
    // The path goes in as UTF-8 bytes: a data folder of <root>/settings/Data gives
    // "[Database]\nPath=<root>/settings/Data\n".
    writeSettings("[Database]\nPath=" + dataFolder().toUtf8() + "\n");
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // True only when every byte was written; a short write still leaves the truncated file behind.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool makeDatabaseFile(
    const QString& folder, const QStringList& statements, const std::function<bool(QSqlDatabase&)>& prepare)
{
    QDir().mkpath(folder);
    const QString name = QStringLiteral("fixture-maker");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(Database::fileIn(folder));
        ok = db.open();
        if (ok && prepare)
            ok = prepare(db);
        QSqlQuery q(db);
        for (const QString& sql : statements) {
            // Once a step fails, the remaining statements are skipped and only the failing one is
            // logged.
            if (ok && !q.exec(sql)) {
                qWarning() << sql << q.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool runSql(const QString& folder, const QStringList& statements)
{
    Database db;
    if (!TestStore::openExisting(db, folder)) {
        qWarning() << db.errorString();
        return false;
    }
    for (const QString& sql : statements) {
        if (!db.exec(sql)) {
            qWarning() << sql << db.errorString();
            return false;
        }
    }
    return true;
}

QStringList queryRows(const QString& folder, const QString& sql)
{
    Database db;
    if (!TestStore::openExisting(db, folder))
        return { QStringLiteral("cannot open: ") + db.errorString() };
    return queryRows(db, sql);
}

QStringList queryRows(Database& db, const QString& sql)
{
    QStringList result;
    TestQuery q(db);
    if (!q.exec(sql))
        return { QStringLiteral("query failed: ") + q.lastError().text() };
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
        result << values.join(u'|');
    }
    return result;
}

void openAddressWorld(AddressWorld& world, const QStringList& statements)
{
    if (!TestStore::openForMailer(world.db, world.env.dataFolder()))
        qFatal("database: %s", qPrintable(world.db.errorString()));
    for (const QString& sql : statements) {
        if (!world.db.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(world.db.errorString()));
    }
    world.table = std::make_unique<AddressTable>(world.db);
    if (!world.table->open())
        qFatal("table: %s", qPrintable(world.table->errorString()));
}

bool TestQuery::prepare(const QString& sql)
{
    // Bound values left over from an earlier use are dropped.
    m_values.clear();
    m_statement = m_db.prepare(sql);
    m_error = m_statement->isValid() ? QString() : m_statement->errorString();
    return m_statement->isValid();
}

bool TestQuery::exec()
{
    if (!m_statement || !m_statement->isValid())
        return false;
    // The statement runs now (a write is done when exec() returns); next() then gives its first row.
    const bool ok = m_statement->exec(m_values);
    // Values are used once, so running again needs new addBindValue() calls.
    m_values.clear();
    m_error = ok ? QString() : m_statement->errorString();
    // exec() may already stand on the first row; next() then reports it once without stepping past
    // it.
    m_firstPending = ok && m_statement->hasRow();
    return ok;
}

bool TestQuery::next()
{
    if (!m_statement)
        return false;
    if (m_firstPending) {
        m_firstPending = false;
        return true;
    }
    // A statement without rows, such as a write, is never stepped.
    if (m_statement->hasRow() && m_statement->next())
        return true;
    // The end of the rows and a failure both give false; only a failure sets lastError().
    if (m_statement->failed())
        m_error = m_statement->errorString();
    return false;
}

QVariant TestQuery::value(int column) const
{
    // Reads the current row of the statement.
    return m_statement->value(column);
}

bool TestQuery::isNull(int column) const
{
    return m_statement->isNull(column);
}
