/*
 * Keeps the gallery's pictures as rows of a standard item model and lets the page reach them by
 * role name, row number or media id. Resets, inserts and removals of the base model all end in one
 * rowCountChanged, which keeps the page's rowCount property current. fileUrl turns a path into
 * something the page can load and checks a file that already exists before giving out its URL.
 */
#include "gallery/gallerymodel.h"

#include <QDebug>
#include <QFileInfo>

#include "general/checkedimage.h"

GalleryModel::GalleryModel(QObject *parent)
    : QStandardItemModel(parent)
{
    // The property has a single notify signal, so all three kinds of change must lead to it;
    // bindings on rowCount would go stale otherwise.
    connect(this, &QAbstractItemModel::modelReset, this, &GalleryModel::rowCountChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, &GalleryModel::rowCountChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &GalleryModel::rowCountChanged);
}

QHash<int, QByteArray> GalleryModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {IdLinkRole, "idLink"},
        {PathRole, "path"},
        {PreviewPathRole, "previewPath"},
        {SizeRole, "size"},
        {MainRole, "main"},
    };
}

QVariantMap GalleryModel::get(int index) const
{
    QVariantMap map;
    if (index < 0 || index >= rowCount())
        return map;
    const QModelIndex modelIndex = this->index(index, 0);
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(modelIndex, it.key()));
    return map;
}

QUrl GalleryModel::fileUrl(const QString &path) const
{
    if (path.isEmpty())
        return QUrl();
    // A file not there yet is left to the page, which shows it once it comes.
    if (!QFileInfo::exists(path))
        return QUrl::fromLocalFile(path);
    const QString refusal = CheckedImage::check(path);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "[GalleryModel] picture not shown:" << path << refusal;
        return placeholderUrl();
    }
    return QUrl::fromLocalFile(path);
}

QUrl GalleryModel::placeholderUrl()
{
    return QUrl(QStringLiteral("qrc:///img/no-preview.png"));
}

int GalleryModel::rowOf(int idMedia) const
{
    // Linear scan in row order. An item without an id reads as 0, so a search for 0 can hit such a
    // row.
    for (int row = 0; row < rowCount(); ++row) {
        if (data(index(row, 0), IdRole).toInt() == idMedia)
            return row;
    }
    return -1;
}
