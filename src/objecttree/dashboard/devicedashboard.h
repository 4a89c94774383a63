#pragma once

#include <QDockWidget>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QQuickWidget>
#include <QString>

#include <functional>

class CommonData;
class QmlTreeProxyModel;
class QSettings;

// A small floating dock showing the current object of the object tree at a
// glance. What it shows is chosen by a data mask that the dock's context menu
// edits and options.ini keeps under "DashboardMask".
class DeviceDashboard : public QDockWidget
{
    Q_OBJECT
    Q_PROPERTY(QJsonObject item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(unsigned int dataMask READ dataMask WRITE setDataMask NOTIFY dataMaskChanged)
public:
    enum DataBit : unsigned int {
        ShowTime = 0x1,
        ShowAddress = 0x2,
        ShowCoordinates = 0x4,
        ShowInputs = 0x8,
        ShowRawInputs = 0x10,
        ShowSensors = 0x20,
        ShowMoving = 0x40
    };
    static constexpr unsigned int DefaultDataMask = 153;

    // Asks for the address of a position; the answer may come later on the GUI
    // thread, or never.
    using AddressAnswer = std::function<void(const QString &address)>;
    using AddressLookup = std::function<void(double lon, double lat, AddressAnswer answer)>;

    // settings: where the data mask is kept ("DashboardMask"); with them the
    // menu of data entries is built and the stored mask applied.
    DeviceDashboard(QWidget *parent, CommonData *commonData, QSettings *settings = nullptr);
    ~DeviceDashboard() override;

    void setModel(QmlTreeProxyModel *model);
    // Where the login's geocoder comes in: wrap its reverse lookup, e.g.
    // [geocoder](double lon, double lat, AddressAnswer answer) { geocoder->reverse(lon, lat, answer); }.
    // Without a lookup no address is asked for.
    void setAddressLookup(AddressLookup lookup);
    void init();

    QSize sizeHint() const override;

    QJsonObject item() const { return m_item; }
    void setItem(const QJsonObject &item);
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    unsigned int dataMask() const { return m_dataMask; }
    void setDataMask(unsigned int mask);

    QMenu *dataMenu() { return &m_dataMenu; }
    QQuickWidget *quickWidget() const { return m_quickWidget; }

    // 30 pixels plus the lines that the mask shows.
    static int heightForMask(unsigned int mask);
    // "0,12.5,0,3" gives "2=12.5 4=3 ": the inputs, counted from 1, whose
    // value is a number other than 0.
    static QString formatInputs(const QString &inputs);
    // The width of the widest one-line row the view shows now.
    int neededWidth() const;

public slots:
    void onCurrentItemChanged();
    void onDataChanged(const QModelIndex &begin, const QModelIndex &end);
    void onCustomMenu(const QPoint &point);

private slots:
    // Widens the view to its widest row.
    void fitWidth();

signals:
    void itemChanged();
    void addressChanged();
    void dataMaskChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadDataMask(QSettings *settings);
    void applyHeight();
    void onDataMenuTriggered(QAction *action);
    // Asks for the address of the shown item's position when it moved since the
    // last question; showPending puts "не найден" up meanwhile.
    void lookUpAddressIfMoved(bool showPending);

    CommonData *m_commonData;
    QmlTreeProxyModel *m_model = nullptr;
    AddressLookup m_addressLookup;
    QPointer<QQuickWidget> m_quickWidget;
    QMenu m_dataMenu;
    QSettings *m_settings = nullptr;
    QJsonObject m_item;
    QString m_address;
    unsigned int m_dataMask = 0;
    double m_lastLon = 0;
    double m_lastLat = 0;
};
