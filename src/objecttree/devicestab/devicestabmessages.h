#pragma once

#include <QObject>

// What the object list view reads of the devices tab: the bits of the status
// line of object rows (1 speed, 2 fuel, 4 voltage, 8 odometer, 0x10 satellites,
// 0x20 engine hours, 0x40 temperature, 0x80 parking/movement, 0x100 tags,
// 0x200 further sensors).
class DevicesTabMessages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int deviceStatusMask READ deviceStatusMask WRITE setDeviceStatusMask NOTIFY deviceStatusMaskChanged)
public:
    using QObject::QObject;

    static constexpr int DefaultStatusMask = 391;

    int deviceStatusMask() const { return m_deviceStatusMask; }
    void setDeviceStatusMask(int mask);

signals:
    void deviceStatusMaskChanged();

private:
    int m_deviceStatusMask = 0;
};
