#pragma once

#include "db/Schema.h"
#include "db/SqlEngine.h"

#include <QString>

/**
 * Making a database ready through the engine boundary, the same way on both engines: the current layout with the
 * name days on an empty database, and the name days on one that lacks them.
 */
namespace SchemaSetup {

/** True when the database holds none of the program's tables. */
bool isEmpty(const SqlEngine& engine);

/**
 * Creates every table and index of the current layout and seeds the name days, in one write transaction (nothing
 * stays of a failed attempt). A database that got its tables in the meantime, from another program that started
 * at the same moment, is left as it is. False with the engine's reason in @p error.
 */
bool createLayout(SqlEngine& engine, QString* error);

/** Adds the name days the table lacks; runs inside the caller's transaction, if any. */
bool seedNameDays(SqlEngine& engine, QString* error);

/** True when the step's table (or column) is there already, or its probe finds nothing to do. */
bool isPresent(SqlEngine& engine, const Schema::Step& step);

/**
 * Runs the steps whose table or column is missing, each in a write transaction that tests again first (another
 * program may run the same step at the same moment), so a step's statements commit together or not at all.
 * Stops at the first failure, with the engine's reason in @p error.
 */
bool runSteps(SqlEngine& engine, const QList<Schema::Step>& steps, QString* error);

/** Creates and fills the name-day table when the database has none (one made by an older installation). */
bool ensureNameDays(SqlEngine& engine, QString* error);

} // namespace SchemaSetup
