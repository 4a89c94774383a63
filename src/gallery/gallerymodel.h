#pragma once

#include <QHash>
#include <QStandardItemModel>
#include <QUrl>
#include <QVariantMap>

// The pictures of one object or task as the gallery page shows them: one
// item per picture (its text the picture's name) with the roles below.
class GalleryModel : public QStandardItemModel
{
    Q_OBJECT
    Q_PROPERTY(int rowCount READ rowCountProperty NOTIFY rowCountChanged)

public:
    enum Roles {
        IdRole = Qt::UserRole,  // int: the server's media id
        IdLinkRole,             // int: the object or task the row was built for
        PathRole,               // string: absolute path of the full image, only when it is on disk
        PreviewPathRole,        // string: absolute path of the preview
        SizeRole,               // int: the preview's size as the media row holds it
        MainRole                // bool: the object's main photo
    };

    explicit GalleryModel(QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;

    // The six roles of the row by name; an empty map for a row outside the model.
    Q_INVOKABLE QVariantMap get(int index) const;
    // The file URL of an absolute local path, for the page's pictures; the
    // placeholder picture when the file is not a picture or declares a size
    // beyond the limits of pictures from outside (it would not be decoded).
    Q_INVOKABLE QUrl fileUrl(const QString &path) const;
    static QUrl placeholderUrl();

    // The first row whose id role is idMedia, or -1.
    int rowOf(int idMedia) const;

signals:
    void rowCountChanged();

private:
    int rowCountProperty() const { return rowCount(); }
};
