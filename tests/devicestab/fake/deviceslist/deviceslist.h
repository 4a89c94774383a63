/*
 * Lets a test see what the devices tab asks of its tree controller and play the controller's
 * answers itself. The recorded calls count up or append to public members, and start() also raises
 * the reloading flag, which stays up until setIsReloading(false) is called.
 */
#pragma once

#include "qmltreemodel.h"
#include "qmltreeproxymodel.h"

#include <QObject>
#include <QStringList>

struct UserAccount;
class WebSocketClient;

// There are no enumerators, but the fixed int type allows a cast from whatever number a test
// needs.
enum DevicesFilter : int {};

// Stands in for the object tree controller in the devices tab's tests: the
// same interface, a real tree model and proxy, and a record of the calls.
class DevicesList : public QObject
{
    Q_OBJECT
public:
    DevicesList() { m_proxy.setSourceModel(&m_model); }

    void setClient(WebSocketClient *) {}
    void setAccount(UserAccount *) {}
    void init() { ++inits; }
    QmlTreeModel *model() { return &m_model; }
    QmlTreeProxyModel *proxyModel() { return &m_proxy; }
    QmlTreeModelItem *currentItem() { return m_model.currentItem(); }
    bool isReloading() const { return m_reloading; }
    void setIsReloading(bool reloading)
    {
        // An unchanged value sends no signal: a second start() while the flag is up is counted but
        // not announced.
        if (reloading == m_reloading)
            return;
        m_reloading = reloading;
        emit isReloadingChanged();
    }

    int inits = 0;
    int starts = 0;
    QList<bool> reloads;
    QStringList searchTexts;
    QList<int> filters;

signals:
    void reloadFinished(bool showGroups);
    void showObjectInfo(int idDev);
    void favoriteChanged(int idDev, int favorite);
    void isReloadingChanged();
    void reseted();

public slots:
    void setSearchText(const QString &text) { searchTexts << text; }
    void setFilter(DevicesFilter filter) { filters << int(filter); }
    void reload(bool saveState) { reloads << saveState; }
    void start()
    {
        ++starts;
        setIsReloading(true);
    }
    void reset() { emit reseted(); }

private:
    // Declared before the proxy, so it is destroyed after the proxy that reads from it.
    QmlTreeModel m_model;
    QmlTreeProxyModel m_proxy;
    bool m_reloading = false;
};
