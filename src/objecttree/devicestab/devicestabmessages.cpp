/*
 * Keeps the status-line mask and signals only when it really changes.
 */
#include "devicestab/devicestabmessages.h"

void DevicesTabMessages::setDeviceStatusMask(int mask)
{
    if (mask == m_deviceStatusMask)
        return;
    m_deviceStatusMask = mask;
    emit deviceStatusMaskChanged();
}
