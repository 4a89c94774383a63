#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QWidget;

// A byte count with two decimals and the largest fitting unit up to "ТБ".
QString formatBytes(quint64 bytes);

// Days, hours and minutes that are not 0, each as the number followed by its
// unit ("1час 2мин" with the units the program shows); the seconds only when
// nothing else was written ("45сек", "0сек"). The callers pass lengths of 0
// or more.
QString durationText(int seconds, const QString &dayUnit = QStringLiteral("дн"),
                     const QString &hourUnit = QStringLiteral("час"), const QString &minuteUnit = QStringLiteral("мин"),
                     const QString &secondUnit = QStringLiteral("сек"));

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
