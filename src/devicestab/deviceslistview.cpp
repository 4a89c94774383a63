/*
 * Loads the QML object list into a widget. Each load first drops the old page and the engine's
 * component cache, then sets the context properties, and sets the source last, so the new page
 * finds the values when its bindings are first evaluated.
 */
#include "devicestab/deviceslistview.h"

#include "devicestab/devicestabmessages.h"
#include "qmltreeproxymodel.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWidget>

// Resources of a static library must be registered from the global namespace.
static void initListResources()
{
    Q_INIT_RESOURCE(qml);
}

const QUrl DevicesListView::Source(QStringLiteral("qrc:/qml/devicelist/List.qml"));

void DevicesListView::load(QQuickWidget *widget, const Context &context)
{
    initListResources();

    // An empty source removes the old root object, so the page is built anew even though the URL
    // set at the end is the same.
    widget->setSource(QUrl());
    widget->engine()->clearComponentCache();
    QQmlContext *root = widget->rootContext();
    // The context takes no ownership, so the model and the messages object must outlive the page.
    root->setContextProperty(QStringLiteral("myModel"), context.model);
    root->setContextProperty(QStringLiteral("deviceTabMessages"), context.messages);
    root->setContextProperty(QStringLiteral("brandColorA"), QStringLiteral("#0C457D"));
    root->setContextProperty(QStringLiteral("brandColorB"), QStringLiteral("#E8702A"));
    root->setContextProperty(QStringLiteral("brandColorC"), QStringLiteral("#4169E1"));
    root->setContextProperty(QStringLiteral("fontSizeNormal"), 8);
    // A file URL that is well formed on every platform; rows append "/images/devices/...".
    root->setContextProperty(QStringLiteral("userDataLocation"),
                             QUrl::fromLocalFile(context.dataFolder).toString());
    root->setContextProperty(QStringLiteral("isGuardMode"), context.guardMode);
    root->setContextProperty(QStringLiteral("customTimeZoneOffset"), context.timeOffset);
    widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    widget->setSource(Source);
}
