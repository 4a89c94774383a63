#pragma once

#include <QObject>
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
