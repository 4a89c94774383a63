#pragma once

#include <QString>
#include <QUrl>

class DevicesTabMessages;
class QQuickWidget;
class QmlTreeProxyModel;

// Loads the QML object list into a Quick widget with the context properties
// it reads. Loading again reloads the whole view with fresh components. The
// widget's engine makes the rows' documents in time slices
// (SlicedIncubationController): a row shows its document a few turns of the
// event loop after it appears.
namespace DevicesListView {

struct Context
{
    QmlTreeProxyModel *model = nullptr;
    DevicesTabMessages *messages = nullptr;
    bool guardMode = false;
    int timeOffset = 0;
    // Folder of downloaded icons (the per-user application data folder).
    QString dataFolder;
};

extern const QUrl Source;

void load(QQuickWidget *widget, const Context &context);

}
