/*
 * Hosts the gallery page and carries calls both ways between it and the shared manager. A load
 * passes the manager's model to the page and then connects the page's signals by name; updates
 * come back through dataUpdated into a function of the page. The root object is looked up for each
 * call instead of being stored, since a reload replaces it and a failed load leaves none.
 * Constructor and destructor pair addView with removeView on the manager.
 */
#include "gallery/gallerywidget.h"

#include <QQmlError>
#include <QCoreApplication>
#include <QDebug>
#include <QQuickItem>

#include "gallery/gallerymanager.h"
#include "gallery/gallerymodel.h"
#include "general/quickloader.h"

namespace {

const QUrl PageSource(QStringLiteral("qrc:/qml/gallery/Gallery.qml"));

}

GalleryWidget::GalleryWidget(QSharedPointer<GalleryManager> manager, QWidget *parent)
    : QQuickWidget(parent)
    , m_manager(std::move(manager))
{
    // The page, the shared components it imports and its placeholder picture
    // live in the resources; each is registered here, whatever else is linked.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(gallery);
    Q_INIT_RESOURCE(img);
    setMinimumSize(MinimumSize);
    if (m_manager)
        m_manager->addView();
    // Must follow the resource registration above, because the load reads the page from there.
    initQuickWidget();
}

GalleryWidget::~GalleryWidget()
{
    qDebug() << "[GalleryWidget]" << Q_FUNC_INFO;
    // The page goes first, so that nothing of it reads the model meanwhile.
    setSource(QUrl());
    if (m_manager)
        m_manager->removeView();
}

void GalleryWidget::initQuickWidget()
{
    // Manager and widget both outlive a page, so without this a reload would add a second
    // connection and deliver each update twice. Connections from an old root end with that root.
    QObject::disconnect(m_dataUpdated);
    QObject *model = m_manager ? m_manager->model() : nullptr;
    QuickLoader::load(this, PageSource,
                      {{QStringLiteral("galleryModel"), QVariant::fromValue(model)},
                       {QStringLiteral("applicationDirPath"), QCoreApplication::applicationDirPath()}});

    QQuickItem *root = rootObject();
    if (!root) {
        for (const QQmlError &error : errors())
            qWarning() << "[GalleryWidget]" << error.toString();
        return;
    }
    // The page's signals are declared in QML and have no C++ member pointer, hence the string
    // form. Names and argument types must match the page's declarations; a mismatch shows only at
    // run time.
    connect(root, SIGNAL(addMedia(QString,QString)), this, SLOT(onAddMedia(QString,QString)));
    connect(root, SIGNAL(saveMedia(int)), this, SLOT(onSaveMedia(int)));
    connect(root, SIGNAL(setMainMedia(int,int)), this, SLOT(onSetMainMedia(int,int)));
    if (!m_manager)
        return;
    connect(root, SIGNAL(getMedia(int)), m_manager.data(), SLOT(onGetMedia(int)));
    // The refusal of a delete is shown over this widget.
    connect(root, SIGNAL(delMedia(int)), this, SLOT(onDelMedia(int)));
    m_dataUpdated = connect(m_manager.data(), &GalleryManager::dataUpdated, this, &GalleryWidget::onDataUpdated);
}

void GalleryWidget::setReadOnly(bool readOnly)
{
    if (QQuickItem *root = rootObject()) {
        QVariant result;
        // An untyped QML function takes and returns QVariant, so argument and result must both be
        // QVariant for the call to be found.
        QMetaObject::invokeMethod(root, "onReadOnlyChanged", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, QVariant(readOnly)));
    }
}

bool GalleryWidget::isReadOnly() const
{
    QQuickItem *root = rootObject();
    // Without a page nothing can be edited, so the answer is true.
    return !root || root->property("readOnly").toBool();
}

void GalleryWidget::onDataUpdated(const QVariantMap &data)
{
    if (QQuickItem *root = rootObject()) {
        QVariant result;
        QMetaObject::invokeMethod(root, "onDataUpdated", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, QVariant(data)));
    }
}

void GalleryWidget::onAddMedia(QString fileName, QString name)
{
    if (m_manager)
        m_manager->onAddMedia(this, fileName, name);
}

void GalleryWidget::onSaveMedia(int idMedia)
{
    if (m_manager)
        m_manager->onSaveMedia(this, idMedia);
}

void GalleryWidget::onSetMainMedia(int idDev, int idMedia)
{
    if (m_manager)
        m_manager->onSetMainMedia(idDev, idMedia);
}

void GalleryWidget::onDelMedia(int idMedia)
{
    if (m_manager)
        m_manager->onDelMedia(idMedia, this);
}
