#pragma once

#include <QList>
#include <QString>

#include <optional>

class PBFileInfo;

// One cached picture; paths relative to the account's media folder.
struct MediaRow
{
    int id = 0;
    QString name;
    QString path;
    // Null when the row names no preview.
    QString previewPath;
    int size = 0;
    // The object's main picture (always false for a task's pictures).
    bool main = false;
};

// The cache tables of the media gallery (media and the links of objects or
// tasks to it), on one named connection of the calling thread. A query that
// fails gives an empty result.
class GalleryStore
{
public:
    enum LinkKind { DeviceLinks, TaskLinks };

    GalleryStore(const QString &connectionName, LinkKind kind);

    // Every cached picture (id, paths and size).
    QList<MediaRow> media() const;
    std::optional<MediaRow> find(int id) const;
    // In one transaction.
    bool removeMedia(const QList<int> &ids) const;
    // Replaces id's row by info; with an info id of 0 the row only goes.
    bool storeMedia(int id, const PBFileInfo &info) const;

    bool clearLinks(int idLink) const;
    // A link stored twice counts once.
    bool addLink(int idLink, int idMedia) const;
    // The linked pictures not cached yet, by id; every link's with idLink 0.
    QList<int> missingMedia(int idLink) const;
    // The cached pictures linked to idLink, by id.
    QList<MediaRow> linkedMedia(int idLink) const;
    // The object's main picture; 0 without one.
    int mainMedia(int idDev) const;

private:
    QString m_connectionName;
    LinkKind m_kind;
};
