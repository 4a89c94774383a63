#include "general/quickloader.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWidget>

#include "general/appinfo.h"

void QuickLoader::setTheme(QQmlContext *context)
{
    context->setContextProperty(QStringLiteral("brandName"), AppInfo::name());
    context->setContextProperty(QStringLiteral("brandColorA"), QStringLiteral("#0C457D"));
    context->setContextProperty(QStringLiteral("brandColorB"), QStringLiteral("#E8702A"));
    context->setContextProperty(QStringLiteral("brandColorC"), QStringLiteral("#4169E1"));
    context->setContextProperty(QStringLiteral("fontSizeNormal"), 8);
}

void QuickLoader::load(QQuickWidget *widget, const QUrl &source, const QVariantMap &properties)
{
    widget->setSource(QUrl());
    widget->engine()->clearComponentCache();
    QQmlContext *root = widget->rootContext();
    setTheme(root);
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        root->setContextProperty(it.key(), it.value());
    widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    widget->setSource(source);
}
