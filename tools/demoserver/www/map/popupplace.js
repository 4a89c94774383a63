// Where the map page puts a notice's pop-up: the parts of the view that
// neither the program's windows nor the page's own controls cover, and how
// far the map moves to bring the pop-up whole into one of them. Boxes are
// {x, y, width, height} in the view's pixels. No state and no document: the
// page measures, this decides.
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

    return { freeAreas: freeAreas, holds: holds, shift: shift };
}());
