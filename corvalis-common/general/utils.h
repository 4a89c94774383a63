#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QWidget;

// A byte count with two decimals and the largest fitting unit up to "ТБ".
QString formatBytes(quint64 bytes);

// Seconds east of UTC at this moment, daylight saving included.
int localUtcOffset();

// Compares dotted versions part by part as numbers; missing parts read as 0.
bool isVersionLess(const QString &a, const QString &b);

// Great-circle distance in metres between two positions in degrees.
double distanceMetres(const float &lon1, const float &lat1, const float &lon2, const float &lat2);

// Moves popup next to anchor. The flags are Qt::Alignment values: AlignLeft,
// AlignRight, AlignHCenter, AlignTop, AlignBottom, AlignVCenter. The anchor's
// position within its parent is mapped to the screen through reference.
void alignPopup(int flags, QWidget *reference, QWidget *anchor, QWidget *popup);

// The arithmetic of alignPopup; compensateFrames adds the invisible borders
// that Windows 10 draws around top-level windows.
QPoint alignedPopupPosition(int flags, const QPoint &anchorPos, const QSize &anchorSize,
                            const QSize &popupFrameSize, bool compensateFrames);
