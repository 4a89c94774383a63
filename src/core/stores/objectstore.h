#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>

#include "general/sharednames.h"
#include "qmltreemodel/qmltreerow.h"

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

    // One stored information value of an object with its field's name.
    struct InfoValue
    {
        QString name;
        QString value;
    };

    // Which information fields a reader wants.
    enum class InfoFields {
        // The text kind of field (type 1).
        Text,
        // Every field an operator reads in the object's information table:
        // all but the questionnaire and the service fields.
        Shown,
    };

    // An object's repair and downtime marks with the operator's comments
    // (kept as the object's tags of the comment kinds, DeviceRules::TagKind).
    struct Marks
    {
        bool repair = false;
        bool downtime = false;
        QString repairComment;
        QString downtimeComment;
    };

    // The newest versions the cache holds of the objects' information, states
    // and sensors; 0 where it holds none or the read failed.
    struct UpdateMarks
    {
        int info = 0;
        qlonglong states = 0;
        qlonglong sensors = 0;
    };

    // One object as the tree's row shows its record.
    struct ObjectEntry
    {
        QString name;
        int idDevType = 0;
        // The columns of the tree's object statement after id_dev and name.
        QmlTreeRow columns;
    };

    explicit ObjectStore(QString connectionName = SharedNames::MainDatabase);

    // Whether the named connection is open now.
    bool isOpen() const;

    std::optional<QString> objectName(int idDev) const;
    std::optional<QString> groupName(int idGroup) const;

    UpdateMarks updateMarks() const;
    // In a flat list (not showGroups) every object's group is the root row.
    std::optional<ObjectEntry> objectEntry(int idDev, bool showGroups) const;
    // Whether the object has a name (the object list has named it) and meets
    // the condition (an SQL expression over "device as d" with placeholders;
    // empty for none) with its values bound.
    bool isListed(int idDev, const QString &condition, const QVariantList &values) const;
    // The groups objects name that the cache does not hold.
    QSet<int> missingGroups() const;
    bool hasGroup(int idGroup) const;

    // By field name; empty when the object has none or the read failed.
    QVector<InfoValue> infoValues(int idDev, InfoFields fields) const;
    // No marks when the object is not cached or the read failed.
    Marks marks(int idDev) const;
    // The stored value of one information field of the object.
    std::optional<QString> infoValue(int idDev, int idField) const;
    // The stored preview path (relative to the media folder) of the object's
    // medium; std::nullopt without a medium, a preview or the media table.
    std::optional<QString> previewPath(int idDev) const;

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
