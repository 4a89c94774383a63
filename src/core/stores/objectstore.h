#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

#include "general/sharednames.h"

// The account cache's objects and groups as the dialogs and widgets read
// them, and the few values they write back. A read that fails (closed
// connection, failed statement: SqlQuery logs it) gives an empty value or
// std::nullopt; a write answers whether it was stored. Runs on the thread
// that owns the named connection.
class ObjectStore
{
public:
    // One group of the group tree, as the tree walk yields it.
    struct GroupRow
    {
        int id = 0;
        // Null for a group at the top.
        QVariant idParent;
        int level = 0;
        QString name;
    };

    // One object list the operator saved, in its stored order.
    struct SavedList
    {
        // The list's place among the tabs; stored as its id and its order.
        int position = 0;
        QString name;
        QByteArray state;
    };

    explicit ObjectStore(QString connectionName = SharedNames::MainDatabase);

    // Whether the named connection is open now.
    bool isOpen() const;

    std::optional<QString> objectName(int idDev) const;
    std::optional<QString> groupName(int idGroup) const;

    // Every group, deepest level first and by name within a level (the walk
    // stops at 64 levels, so a cycle of group ids ends).
    QVector<GroupRow> groupTree() const;
    // The statement of groupTree, for the views that walk it themselves.
    static QString groupTreeStatement();

    // The ids of the objects matching the condition (an SQL expression over
    // "device d" with placeholders) with its values bound; no condition
    // matches every object.
    std::optional<QVector<int>> objectIds(const QString &condition, const QStringList &values) const;

    enum class Write { Done, NoCache, Failed };

    bool setFavorite(int idDev, int favorite) const;

    // std::nullopt when the lists could not be read.
    std::optional<QVector<SavedList>> savedLists() const;
    // Replaces the stored lists in one transaction; on failure the stored
    // ones are kept. NoCache: the connection is not open, nothing was tried.
    Write replaceSavedLists(const QVector<SavedList> &lists) const;

private:
    QString m_connectionName;
};
