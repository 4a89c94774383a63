// Where the map page puts a notice's pop-up: the parts of the view that
// neither the program's windows nor the page's own controls cover, the one
// of them that holds the pop-up (made narrower where none holds it as it
// is), and how far the map moves to bring it whole there. Boxes are
// {x, y, width, height} in the view's pixels.
//
// Plain ES5: the program's WebKit knows little more.
var QuillmarPopupPlace = (function () {
    'use strict';

    function finite(value) {
        return typeof value === 'number' && isFinite(value);
    }

    function isBox(b) {
        return !!b && finite(b.x) && finite(b.y) && finite(b.width) && finite(b.height) && b.width > 0
            && b.height > 0;
    }

    function edges(b) {
        return { l: b.x, t: b.y, r: b.x + b.width, b: b.y + b.height };
    }

    function boxOf(e) {
        return { x: e.l, y: e.t, width: e.r - e.l, height: e.b - e.t };
    }

    function contains(outer, inner) {
        return inner.l >= outer.l && inner.t >= outer.t && inner.r <= outer.r && inner.b <= outer.b;
    }

    function meets(a, b) {
        return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b;
    }

    // The largest rectangles inside bounds that meet none of the obstacles:
    // each has every edge at an edge of the bounds or against an obstacle.
    function freeRects(bounds, obstacles) {
        var lefts = [bounds.l];
        var rights = [bounds.r];
        var tops = [bounds.t];
        var bottoms = [bounds.b];
        var inside = [];
        for (var i = 0; i < obstacles.length; ++i) {
            var o = obstacles[i];
            var p = { l: Math.max(o.l, bounds.l), t: Math.max(o.t, bounds.t), r: Math.min(o.r, bounds.r),
                      b: Math.min(o.b, bounds.b) };
            if (p.r <= p.l || p.b <= p.t)
                continue;
            inside.push(p);
            lefts.push(p.r);
            rights.push(p.l);
            tops.push(p.b);
            bottoms.push(p.t);
        }
        var found = [];
        for (var a = 0; a < lefts.length; ++a) {
            for (var b = 0; b < rights.length; ++b) {
                if (rights[b] <= lefts[a])
                    continue;
                for (var c = 0; c < tops.length; ++c) {
                    for (var d = 0; d < bottoms.length; ++d) {
                        if (bottoms[d] <= tops[c])
                            continue;
                        var rect = { l: lefts[a], t: tops[c], r: rights[b], b: bottoms[d] };
                        var free = true;
                        for (var k = 0; k < inside.length && free; ++k)
                            free = !meets(rect, inside[k]);
                        if (free)
                            found.push(rect);
                    }
                }
            }
        }
        return found;
    }

    // The clear parts of a view of that size: the parts the program told
    // (none told: the whole view), within the view, less the page's own
    // controls; largest first, none inside another.
    function freeAreas(width, height, told, controls) {
        var view = { l: 0, t: 0, r: width, b: height };
        var given = [];
        for (var i = 0; i < told.length; ++i) {
            if (!isBox(told[i]))
                continue;
            var e = edges(told[i]);
            var part = { l: Math.max(e.l, 0), t: Math.max(e.t, 0), r: Math.min(e.r, width), b: Math.min(e.b, height) };
            if (part.r > part.l && part.b > part.t)
                given.push(part);
        }
        // Parts told that all lie off the view (an old report of a larger
        // view) leave the view as it is.
        if (!given.length)
            given.push(view);
        var obstacles = [];
        for (var c = 0; c < controls.length; ++c) {
            if (isBox(controls[c]))
                obstacles.push(edges(controls[c]));
        }
        var all = [];
        for (var g = 0; g < given.length; ++g)
            all = all.concat(freeRects(given[g], obstacles));
        var size = function (r) {
            return (r.r - r.l) * (r.b - r.t);
        };
        all.sort(function (p, q) {
            return size(q) - size(p) || p.t - q.t || p.l - q.l;
        });
        var result = [];
        for (var a = 0; a < all.length; ++a) {
            var within = false;
            for (var k = 0; k < result.length && !within; ++k)
                within = contains(result[k], all[a]);
            if (!within)
                result.push(all[a]);
        }
        return result.map(boxOf);
    }

    // Whether a pop-up of that size, kept gap pixels from its edges, fits.
    function holds(area, width, height, gap) {
        return area.width >= width + 2 * gap && area.height >= height + 2 * gap;
    }

    // How far the pop-up (box, with its tip) moves to stand in the area,
    // gap pixels from its edges: to the area's middle (centre), or just
    // enough to be whole there. Where it is larger than the area its top
    // left corner stays in it.
    function shift(box, area, gap, centre) {
        var inner = { l: area.x + gap, t: area.y + gap, r: area.x + area.width - gap, b: area.y + area.height - gap };
        var b = edges(box);
        var dx = 0;
        var dy = 0;
        if (centre) {
            dx = (inner.l + inner.r - b.l - b.r) / 2;
            dy = (inner.t + inner.b - b.t - b.b) / 2;
        } else {
            if (b.r > inner.r)
                dx = inner.r - b.r;
            if (b.b > inner.b)
                dy = inner.b - b.b;
        }
        if (b.l + dx < inner.l || box.width > inner.r - inner.l)
            dx = inner.l - b.l;
        if (b.t + dy < inner.t || box.height > inner.b - inner.t)
            dy = inner.t - b.t;
        return { x: Math.round(dx), y: Math.round(dy) };
    }

    // ---- the pop-up in the page ---------------------------------------------

    // The widest the pop-up's text is laid out (what it takes up to that)
    // and the narrowest it keeps where it has room.
    var WIDTH = 300;
    var MIN_WIDTH = 180;
    // How the pop-up is made to fit a clear part of the view, in turn: as
    // it is; narrower (its text wrapping, a long word broken); narrower
    // still in a slimmer frame with less room kept around it. The room kept
    // around it, the narrowest its text is made in each (0: as it is).
    var FITS = [{ tight: false, gap: 8, narrowest: 0 },
                { tight: false, gap: 8, narrowest: 100 },
                { tight: true, gap: 3, narrowest: 60 }];
    // The least height of its text where it scrolls: a line.
    var LOWEST = 16;

    function viewBoxOf(el, view) {
        var r = el.getBoundingClientRect();
        return { x: r.left - view.left, y: r.top - view.top, width: r.width, height: r.height };
    }

    // The page's own buttons over the map (the zoom control, the
    // attribution, any other control shown).
    function controlBoxes(map) {
        var boxes = [];
        var container = map.getContainer();
        var view = container.getBoundingClientRect();
        var controls = container.getElementsByClassName('leaflet-control');
        for (var i = 0; i < controls.length; ++i) {
            var box = viewBoxOf(controls[i], view);
            if (box.width > 0 && box.height > 0)
                boxes.push(box);
        }
        return boxes;
    }

    // A Leaflet pop-up as drawn, its box and its tip.
    function popupBox(map, popup) {
        var view = map.getContainer().getBoundingClientRect();
        var box = viewBoxOf(popup._container, view);
        var tip = viewBoxOf(popup._tipContainer, view);
        var bottom = Math.max(box.y + box.height, tip.y + tip.height);
        return { x: box.x, y: box.y, width: box.width, height: bottom - box.y };
    }

    // One open pop-up (text: the element of its text) being fitted.
    function Fitting(map, popup, text) {
        this.map = map;
        this.popup = popup;
        this.text = text;
    }

    Fitting.prototype.box = function () {
        return popupBox(this.map, this.popup);
    };

    // Lays the text out at most width pixels wide (all of it: wide) and,
    // where height is given, at most that high (it scrolls beyond), in the
    // slimmer frame where tight; gives the size of the pop-up with its tip.
    Fitting.prototype.layOut = function (width, height, wide, tight) {
        var container = this.popup._container;
        var named = /(^|\s)notice-tight(\s|$)/.test(container.className);
        if (tight && !named)
            container.className += ' notice-tight';
        else if (!tight && named)
            container.className = container.className.replace(/(^|\s)notice-tight(?=\s|$)/g, '');
        this.text.style.maxWidth = width + 'px';
        this.text.style.minWidth = (wide ? width : Math.min(MIN_WIDTH, width)) + 'px';
        this.popup.options.maxWidth = width;
        this.popup.options.minWidth = 0;
        this.popup.options.maxHeight = height ? Math.max(LOWEST, height) : null;
        this.popup.update();
        var box = this.box();
        return { width: box.width, height: box.height };
    };

    // What the pop-up takes beside its text as it is laid out now: its
    // frame across, its frame and tip down.
    Fitting.prototype.frame = function () {
        var content = this.popup._contentNode;
        var box = this.box();
        return { width: box.width - content.offsetWidth, height: box.height - content.offsetHeight };
    };

    // The room for the text in an area, in a frame, gap pixels from the
    // area's edges (the text is laid out a pixel wider than asked).
    function roomIn(area, frame, gap) {
        return { width: Math.floor(area.width - 2 * gap - frame.width) - 1,
                 height: Math.floor(area.height - 2 * gap - frame.height) };
    }

    // The clear part the pop-up goes to and the room kept around it there,
    // the pop-up laid out to fit: the largest part that holds it as it is,
    // else the largest that holds it made narrower, in turn (FITS). Where
    // none does, the part with the most room for its text (where its lines
    // can be as wide as a narrowed pop-up's, so that its words stay whole,
    // if there is one), the pop-up as wide as that part allows and its text
    // scrolling within it.
    Fitting.prototype.place = function (areas) {
        for (var f = 0; f < FITS.length; ++f) {
            var fit = FITS[f];
            var size = this.layOut(WIDTH, 0, false, fit.tight);
            var frame = this.frame();
            for (var i = 0; i < areas.length; ++i) {
                if (fit.narrowest) {
                    var width = Math.min(WIDTH, roomIn(areas[i], frame, fit.gap).width);
                    if (width < fit.narrowest)
                        continue;
                    size = this.layOut(width, 0, false, fit.tight);
                }
                if (holds(areas[i], size.width, size.height, fit.gap))
                    return { area: areas[i], gap: fit.gap };
            }
        }
        return this.scroll(areas);
    };

    Fitting.prototype.scroll = function (areas) {
        var tight = FITS[FITS.length - 1];
        this.layOut(WIDTH, 0, false, true);
        var slim = this.frame();
        var best = null;
        var bestWide = false;
        var most = -1;
        for (var a = 0; a < areas.length; ++a) {
            var room = roomIn(areas[a], slim, tight.gap);
            var wide = room.width >= FITS[1].narrowest;
            var text = Math.max(0, Math.min(WIDTH, room.width)) * Math.max(0, room.height);
            if (!best || (wide && !bestWide) || (wide === bestWide && text > most)) {
                best = areas[a];
                bestWide = wide;
                most = text;
            }
        }
        var space = roomIn(best, slim, tight.gap);
        var width = Math.max(1, Math.min(WIDTH, space.width));
        var size = this.layOut(width, space.height, true, true);
        // What scrolling adds (its lines, the room under the close button)
        // comes off the text's height, and its bar off the text's width.
        var over = size.height - (best.height - 2 * tight.gap);
        if (over > 0)
            this.layOut(width, space.height - over, true, true);
        var content = this.popup._contentNode;
        var bar = content.offsetWidth - content.clientWidth;
        if (bar > 0 && bar < width) {
            this.text.style.maxWidth = (width - bar) + 'px';
            this.text.style.minWidth = (width - bar) + 'px';
            this.popup.options.minWidth = width;
            this.popup.update();
        }
        return { area: best, gap: tight.gap };
    };

    // Brings an open pop-up whole into a part of the view that neither a
    // window of the program (told: the parts they leave clear, none: all
    // of it) nor a control of the page covers: to the middle of that part
    // (recentre), or just enough to be whole there. The map moves at once,
    // so that the pop-up stands where it ends up as soon as it shows.
    function fit(map, popup, text, told, recentre) {
        var size = map.getSize();
        var areas = freeAreas(size.x, size.y, told, controlBoxes(map));
        if (!areas.length)
            areas = [{ x: 0, y: 0, width: size.x, height: size.y }];
        var fitting = new Fitting(map, popup, text);
        var place = fitting.place(areas);
        var by = shift(fitting.box(), place.area, place.gap, recentre);
        if (by.x || by.y)
            map.panBy([-by.x, -by.y], { animate: false });
    }

    return { WIDTH: WIDTH, freeAreas: freeAreas, holds: holds, shift: shift, controlBoxes: controlBoxes,
             popupBox: popupBox, fit: fit };
}());
