#include "devicestab/deviceslistview.h"

#include "devicestab/devicestabmessages.h"
#include "qmltreemodel/qmltreeproxymodel.h"

#include <QQuickWidget>

#include "general/quickloader.h"
#include "general/slicedincubationcontroller.h"

// Resources of a static library must be registered from the global namespace.
static void initListResources()
{
    Q_INIT_RESOURCE(qml);
}

const QUrl DevicesListView::Source(QStringLiteral("qrc:/qml/devicelist/List.qml"));

void DevicesListView::load(QQuickWidget *widget, const Context &context)
{
    initListResources();
    // The rows' documents are made in time slices, not all at once when the
    // list shows other rows (a search, a new tree).
    SlicedIncubationController::install(widget->engine());
    QuickLoader::load(widget, Source,
                      {{QStringLiteral("myModel"), QVariant::fromValue<QObject *>(context.model)},
                       {QStringLiteral("deviceTabMessages"), QVariant::fromValue<QObject *>(context.messages)},
                       // A file URL that is well formed on every platform; rows append "/images/devices/...".
                       {QStringLiteral("userDataLocation"), QUrl::fromLocalFile(context.dataFolder).toString()},
                       {QStringLiteral("isGuardMode"), context.guardMode},
                       {QStringLiteral("customTimeZoneOffset"), context.timeOffset}});
}
