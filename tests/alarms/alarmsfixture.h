#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include "alarms/alarmsound.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "hostwindow.h"

namespace AlarmsFixture {

// A main window as the components see it, with a map area.
class Window : public HostWindow
{
public:
    Window()
    {
        setCentralWidget(new QWidget(this));
        resize(1300, 700);
    }
};

// options.ini of a test, in a folder of its own.
class Options
{
public:
    Options()
        : settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat)
    {
        settings.setIniCodec("UTF-8");
    }
    QTemporaryDir dir;
    QSettings settings;
};

// The siren without an audio device: it only remembers what it was told.
class Siren : public AlarmSound
{
public:
    explicit Siren(bool *playing)
        : m_playing(playing)
    {
    }
    void start() override { *m_playing = true; }
    void stop() override { *m_playing = false; }
    bool isPlaying() const override { return *m_playing; }

private:
    bool *m_playing;
};

// An object tree shaped as the object list builds it: the root row, group
// rows with negative tags, "Без группы" with tag 0, object rows whose state
// fields are text as the cache stores them.
class ObjectTree
{
public:
    ObjectTree()
    {
        proxy.setSourceModel(nullptr);
        root = new QmlTreeModelItem(-1234567890, QStringLiteral("Все объекты"));
        model()->appendItem(root);
        fleet = addGroup(-1, QStringLiteral("Автопарк"));
        guards = addGroup(-4, QStringLiteral("ГБР"));
        noGroup = addGroup(0, QStringLiteral("Без группы"));
    }

    QmlTreeModel *model() const { return proxy.treeModel(); }

    QmlTreeModelItem *addGroup(int tag, const QString &name)
    {
        auto *group = new QmlTreeModelItem(tag, name);
        model()->appendItem(group, root);
        return group;
    }

    QmlTreeModelItem *addObject(int idDev, const QString &name, QmlTreeModelItem *group, double lon, double lat,
                                int offline = 0)
    {
        auto *item = new QmlTreeModelItem(idDev, name);
        item->setData(QStringLiteral("tm_event"), 1700000000.0);
        item->setData(QStringLiteral("speed"), QStringLiteral("0"));
        item->setData(QStringLiteral("lon"), QString::number(lon, 'f', 6));
        item->setData(QStringLiteral("lat"), QString::number(lat, 'f', 6));
        item->setData(QStringLiteral("f_alarm"), QStringLiteral("0"));
        item->setData(QStringLiteral("f_engine_lock"), QStringLiteral("0"));
        item->setData(QStringLiteral("f_guard"), QStringLiteral("1"));
        item->setData(QStringLiteral("f_ignition"), QStringLiteral("0"));
        item->setData(QStringLiteral("f_favorite"), 0);
        item->setData(QStringLiteral("f_offline"), offline);
        model()->appendItem(item, group);
        return item;
    }

    void set(int idDev, const QString &key, const QVariant &value)
    {
        QmlTreeModelItem *item = model()->itemByTag(idDev);
        item->setData(key, value);
        item->update();
    }

    void setAlarm(int idDev, bool on) { set(idDev, QStringLiteral("f_alarm"), on ? QStringLiteral("1") : QStringLiteral("0")); }

    QmlTreeProxyModel proxy;
    QmlTreeModelItem *root = nullptr;
    QmlTreeModelItem *fleet = nullptr;
    QmlTreeModelItem *guards = nullptr;
    QmlTreeModelItem *noGroup = nullptr;
};

} // namespace AlarmsFixture
