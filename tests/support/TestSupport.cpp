#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
