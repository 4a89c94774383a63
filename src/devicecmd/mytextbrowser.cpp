/*
 * Turns a clicked link into a signal; the base class is not called, so the document shown stays in
 * place.
 */
#include "devicecmd/mytextbrowser.h"

void MyTextBrowser::setSource(const QUrl &name)
{
    bool ok = false;
    const int id = name.toString().toInt(&ok);
    emit linkClicked(ok ? id : 0);
}
