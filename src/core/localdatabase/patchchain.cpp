#include "localdatabase/patchchain.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QStringList>

#include "general/sqlquery.h"
#include "localdatabase/preparationconnections.h"

namespace {

LocalDatabase::PatchStepHook &stepHook()
{
    static LocalDatabase::PatchStepHook hook;
    return hook;
}

bool reachedStep(const LocalDatabase::PatchStep &step)
{
    const LocalDatabase::PatchStepHook &hook = stepHook();
    return !hook || hook(step);
}

// Runs one patch and the version it raises the file to as one transaction:
// whenever the process stops, the file holds either the old version with
// all its rows or the new one, and the next start patches it again. So a
// patch holds only statements that run inside a transaction: no VACUUM, no
// change of the journal mode or of foreign keys (no table of the cache
// declares one, and the connection leaves their enforcement off).
bool applyPatch(QSqlDatabase *old, int from, int dest, const QString &script)
{
    QStringList statements;
    for (const QString &statement : script.split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            statements << statement;
    }
    LocalDatabase::PatchStep step;
    step.destVersion = dest;
    step.statements = statements.size() + 1;
    SqlQuery patch(old, PreparationConnections::Old);
    bool ok = patch.transaction();
    for (int i = 0; ok && i < statements.size(); ++i) {
        step.statement = i + 1;
        ok = patch.exec(statements.at(i)) && reachedStep(step);
    }
    if (ok) {
        step.statement = step.statements;
        // Formatted, not bound: PRAGMA takes no parameters; dest is an integer.
        ok = patch.exec(QStringLiteral("PRAGMA user_version = %1;").arg(dest)) && reachedStep(step);
    }
    if (!ok) {
        patch.rollback();
        qWarning() << "[Init database] DB patch failed at statement" << step.statement << "of"
                   << step.statements << "- the file stays at version" << from;
        return false;
    }
    if (!patch.commit()) {
        qWarning() << "[Init database] DB patch not committed, the file stays at version" << from;
        return false;
    }
    step.committed = true;
    reachedStep(step);
    return true;
}

}

namespace PatchChain {

bool apply(QSqlDatabase *ref, QSqlDatabase *old, int *oldVersion, int refVersion)
{
    qWarning() << "[Init database] Old DB version:" << *oldVersion;
    qWarning() << "[Init database] Ref DB version:" << refVersion;
    while (*oldVersion < refVersion) {
        SqlQuery select(ref, PreparationConnections::Reference);
        select.prepare(QStringLiteral(
            "select id, dest_version, script from db_patches where src_version = ?"));
        select.addBindValue(*oldVersion);
        if (!select.exec() || !select.next())
            return true;
        const int dest = select.value(QStringLiteral("dest_version")).toInt();
        const QString script = select.value(QStringLiteral("script")).toString();
        select.finish();
        qWarning() << "[Init database] Applying DB patch, version:" << dest;
        if (dest <= *oldVersion) {
            qWarning() << "[Init database] DB patch does not raise the version:" << *oldVersion << dest;
            return false;
        }
        if (!applyPatch(old, *oldVersion, dest, script))
            return false;
        *oldVersion = dest;
        qWarning() << "[Init database] DB patched successfully!";
    }
    return true;
}

void setStepHook(LocalDatabase::PatchStepHook hook)
{
    stepHook() = std::move(hook);
}

}
