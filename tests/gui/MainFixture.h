#pragma once

#include "Main.h"
#include "MessageBoxes.h"
#include "TestSupport.h"
#include "db/Database.h"

#include <QDir>
#include <QTest>

#include <memory>

/** A main window started on a fresh database in a temporary folder, filled by the test with SQL. */
struct MainFixture
{
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<Tfrm_Main> main;

    bool start()
    {
        env = std::make_unique<TestEnvironment>();
        env->pointSettingsAtData();
        main = std::make_unique<Tfrm_Main>(env->paths());
        MessageBoxes::setAutoAnswer(true);
        const bool ok = main->startUp();
        MessageBoxes::setAutoAnswer(false);
        MessageBoxes::resetLog();
        return ok;
    }

    Database& db() { return main->database(); }

    bool sql(const QString& statement, const QVariantList& values = {}) { return db().exec(statement, values); }

    /** Adds a recipient: address, name, sent flag (NULL when invalid), group, month, day. */
    bool add(const QString& emil, const QString& nev, const QVariant& kuldve = false,
        const QVariant& csoport = QVariant(), int honap = 0, int nap = 0)
    {
        QVariant flag = kuldve.isValid() ? QVariant(kuldve.toBool() ? 1 : 0) : QVariant(QMetaType(QMetaType::Int));
        return sql(
            QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, honap, nap) VALUES (?, ?, ?, ?, ?, ?)"),
            { emil, nev, flag, csoport.isValid() ? csoport : QVariant(QMetaType(QMetaType::Int)), honap, nap });
    }

    void stop()
    {
        if (main)
            main->close();
        main.reset();
        env.reset();
    }
};
