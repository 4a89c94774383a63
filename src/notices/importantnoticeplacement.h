#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the window "Важное уведомление" stands when it is shown, as
// arithmetic on frame rectangles in screen coordinates: over the map area,
// clear of the map's centre (the map centres the selected object, so its
// marker and label stand there), of the main window's docks and bars around
// the map, and of the other windows of the main window (floating docks,
// open dialogs). A corner of the map area comes first (top right, top left,
// bottom left, bottom right), then the middle of one of its edges; where
// every such spot covers something, the spot covering least, never the
// marker.
class ImportantNoticePlacement
{
public:
    static constexpr int Gap = 4;
    // The marker (24 px) with some room around it, and its label at its right.
    static constexpr int MarkerReach = 20;
    static constexpr int LabelWidth = 140;

    struct Layout
    {
        // The map: where the window stands.
        QRect mapArea;
        // The main window's frame: outside the map area it holds the docks,
        // the bars and the object list the operator works with.
        QRect mainWindow;
        // The screen's available area; the window stays within it.
        QRect screen;
        // The other windows of the main window shown now.
        QList<QRect> windows;
    };

    // The selected object's marker with its label, at the map's centre.
    static QRect markerArea(const QRect &mapArea);
    // How many pixels of what the operator works with (the main window
    // outside the map, its other windows) the frame covers; the marker
    // area is counted apart (coversMarker).
    static qint64 covered(const Layout &layout, const QRect &frame);
    static bool coversMarker(const Layout &layout, const QRect &frame);
    // The frame of the given size, placed by the rule above.
    static QRect place(const Layout &layout, const QSize &frame);
    // The frame moved within the screen where it fits; one larger than the
    // screen keeps its top left on it.
    static QRect onScreen(QRect frame, const QRect &screen);
};
