#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QDebug>

#include "Database.h"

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
    AppPaths::setCurrent(m_paths);
}

void TestEnvironment::writeSettings(const QByteArray& bytes) const { writeFile(m_paths.settingsFile, bytes); }

void TestEnvironment::pointSettingsAtData() const
{
    QDir().mkpath(dataFolder());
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
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool makeDatabaseFile(const QString& folder, const QStringList& statements)
{
    QDir().mkpath(folder);
    const QString name = QStringLiteral("fixture-maker");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(Database::fileIn(folder));
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& sql : statements) {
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
    if (!db.openExisting(folder))
        return false;
    for (const QString& sql : statements) {
        if (!db.exec(sql)) {
            qWarning() << sql << db.errorString();
            return false;
        }
    }
    return true;
}
