/*
 * Loads a QML view into a widget in a fixed order: the old view is dropped, the component cache
 * cleared and the context properties set. The new source comes last, so its bindings find every
 * property when they are first evaluated.
 */
#include "general/quickloader.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWidget>

#include "general/appinfo.h"
#include "general/theme.h"

void QuickLoader::setTheme(QQmlContext *context)
{
    context->setContextProperty(QStringLiteral("brandName"), AppInfo::name());
    context->setContextProperty(QStringLiteral("brandColorA"), Theme::BrandColorA);
    context->setContextProperty(QStringLiteral("brandColorB"), Theme::BrandColorB);
    context->setContextProperty(QStringLiteral("brandColorC"), Theme::BrandColorC);
    context->setContextProperty(QStringLiteral("fontSizeNormal"), Theme::FontSizeNormal);
}

void QuickLoader::load(QQuickWidget *widget, const QUrl &source, const QVariantMap &properties)
{
    widget->setSource(QUrl());
    widget->engine()->clearComponentCache();
    QQmlContext *root = widget->rootContext();
    setTheme(root);
    // Set after the theme, so a property named "brandName", for example, replaces the theme's
    // value for this view.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        root->setContextProperty(it.key(), it.value());
    widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    widget->setSource(source);
}
