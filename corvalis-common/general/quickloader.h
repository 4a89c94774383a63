#pragma once

#include <QUrl>
#include <QVariantMap>

class QQmlContext;
class QQuickWidget;

// The one way the program loads its QML views, so that every view reads the
// same theme: "brandName", "brandColorA/B/C" and "fontSizeNormal".
namespace QuickLoader {

void setTheme(QQmlContext *context);
// Loads source into the widget afresh (the component cache is cleared, so a
// second load reloads every component), with the theme and the given context
// properties (QObject pointers included) on its root context; the root
// object is sized to the view.
void load(QQuickWidget *widget, const QUrl &source, const QVariantMap &properties = {});

}
