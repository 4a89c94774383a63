#pragma once

#include <QQuickWidget>
#include <QSharedPointer>
#include <QVariantMap>

class GalleryManager;

// The visual half of the media gallery: the page "qrc:/qml/gallery/Gallery.qml"
// over a shared GalleryManager, whose current object it shows. It starts
// read-only (no add, delete or main-photo controls); the object editor
// switches it with setReadOnly. The widget keeps the manager alive and is
// counted as one of its views while it lives.
class GalleryWidget : public QQuickWidget
{
    Q_OBJECT

public:
    // The picture viewer (the page less 5 pixels on each side) keeps two rows
    // of its 32 pixels high buttons 4 pixels apart and from its edges: the
    // download and full-size buttons with the arrows beside them, however
    // small the dock that holds the page (the information card).
    static constexpr QSize MinimumSize{160, 2 * 32 + 3 * 4 + 10};

    explicit GalleryWidget(QSharedPointer<GalleryManager> manager, QWidget *parent = nullptr);
    ~GalleryWidget() override;

    // Loads the page anew from the resources and wires it; may run again on
    // a living widget (the object editor reloads the page this way). The
    // page comes back read-only.
    void initQuickWidget();
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    QSharedPointer<GalleryManager> manager() const { return m_manager; }

private slots:
    void onAddMedia(QString fileName, QString name);
    void onSaveMedia(int idMedia);
    void onSetMainMedia(int idDev, int idMedia);
    void onDelMedia(int idMedia);

private:
    void onDataUpdated(const QVariantMap &data);

    QSharedPointer<GalleryManager> m_manager;
    QMetaObject::Connection m_dataUpdated;
};
