/*
 * Relays a toggle to the widgetToggled signal; a subclass may override the slot.
 */
#include "plugins/abstractwidgetplugin.h"

AbstractWidgetPlugin::AbstractWidgetPlugin(QObject *parent)
    : QObject(parent)
{
}

AbstractWidgetPlugin::~AbstractWidgetPlugin() = default;

void AbstractWidgetPlugin::onWidgetToggled(bool toggled)
{
    emit widgetToggled(toggled);
}
