#pragma once

#include <QTextBrowser>
#include <QVariant>

// A text browser whose links name objects: a click announces the link's
// text as an object id (0 when it is not a number) and never navigates.
class MyTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    using QTextBrowser::QTextBrowser;

signals:
    void linkClicked(const QVariant &idDev);

public slots:
    void setSource(const QUrl &name) override;
};
