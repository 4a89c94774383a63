#pragma once

#include <QRect>
#include <QWidget>

#include "widgets/hintlayout.h"

// A map view with the hint layout installed, as the main window sets it up.
struct MapView
{
    QWidget widget;
    HintLayout *layout = new HintLayout(&widget);
    explicit MapView(int width = 400, int height = 300)
    {
        widget.setLayout(layout);
        widget.resize(width, height);
        widget.show();
    }
};

// A window whose map lies between two docks, with a strip below it (the
// window's foot band) and above it (its bars), as the main window holds it;
// the toasts of the map's hint layout stand over the window.
struct WindowWithMap
{
    QWidget window;
    QWidget *left = new QWidget(&window);
    QWidget *map = new QWidget(&window);
    QWidget *right = new QWidget(&window);
    HintLayout *layout = new HintLayout(map);
    static constexpr int Top = 30;
    static constexpr int Height = 400;
    WindowWithMap(int width, int mapLeft, int mapWidth)
    {
        map->setLayout(layout);
        window.resize(width, Top + Height + 60);
        left->setGeometry(0, 0, mapLeft, window.height());
        map->setGeometry(mapLeft, Top, mapWidth, Height);
        right->setGeometry(mapLeft + mapWidth, 0, width - mapLeft - mapWidth, window.height());
        window.show();
    }
    QRect mapRect() const { return map->geometry(); }
};
