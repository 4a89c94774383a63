#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>

// A widget of a page by its object name, as the page's form names it: tests
// reach a component's widgets through the component's public side (its page
// widget) and these names, never through another folder's generated form.
// A missing child ends the test run with its name.
template<class T>
T *formChild(const QObject *page, const char *name)
{
    T *child = page ? page->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!child)
        qFatal("The page has no %s named \"%s\"", T::staticMetaObject.className(), name);
    return child;
}

// A widget as a failure message names it: its class and object name.
inline QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                          widget->objectName());
}
