// The track the program draws: its line and the markers of its events.
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;
    var parseJson = Q.parseJson;
    var num = Q.num;
    var int = Q.int;
    var element = Q.element;
    var validLatLng = Q.validLatLng;
    var textOf = Q.textOf;
    var dropCenterMarker = Q.dropCenterMarker;

    var trackLayer = null;
    var trackInfo = null;
    // The texts of the labels that gave way under the pointer: { made, el }.
    var openStack = null;
    // Room kept between a label and its sign or another label, in pixels.
    var LABEL_GAP = 2;
    // Raised this much above its neighbours while the pointer is on it.
    var HOVER_RISE = 100000;
    var GRID_CELL = 128;

    var EVENT_SIGNS = { 'start_flag.png': ['ev-start', 'S'], 'parking.png': ['ev-parking', 'P'],
                        'finish_flag.png': ['ev-finish', 'F'] };

    // The marker of one track event and the element that shows its texts.
    function eventMarker(event) {
        var lat = num(event.lat);
        var lon = num(event.lon);
        if (!validLatLng(lat, lon))
            return null;
        var sign = EVENT_SIGNS.hasOwnProperty(event.icon) ? EVENT_SIGNS[event.icon] : ['ev-other', '*'];
        var div = element('div', sign[0]);
        div.appendChild(element('div', 'ev-sign', sign[1]));
        var label = element('div', 'ev-label');
        label.appendChild(element('div', 'ev-a', event.textA));
        label.appendChild(element('div', 'ev-b', event.textB));
        div.appendChild(label);
        var marker = L.marker([lat, lon], {
            icon: L.divIcon({ html: div, className: 'ev-marker', iconSize: [18, 18], iconAnchor: [9, 9] }),
            keyboard: false,
            riseOnHover: true,
            riseOffset: HOVER_RISE
        });
        var made = { marker: marker, div: div, label: label, textA: event.textA, textB: event.textB,
                     first: sign[0] === 'ev-start' || sign[0] === 'ev-finish', away: false, signBox: null,
                     labelBox: null };
        marker.on('mouseover', function () {
            showStack(made);
        });
        marker.on('mouseout', closeStack);
        return made;
    }

    function overlap(a, b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }

    function closeStack() {
        if (openStack && openStack.el.parentNode)
            openStack.el.parentNode.removeChild(openStack.el);
        openStack = null;
    }

    // The pointer on a sign shows the texts of every label that gave way
    // whose sign this one touches (signs on one spot cover each other, so
    // the one on top stands for them all), in the track's order, beside the
    // sign where its own label is not.
    function showStack(made) {
        closeStack();
        if (!trackInfo || !made.signBox)
            return;
        var under = trackInfo.shown.filter(function (other) {
            return other.away && other.signBox && overlap(other.signBox, made.signBox);
        });
        if (!under.length)
            return;
        var el = element('div', 'ev-stack');
        under.forEach(function (other) {
            var item = element('div', 'ev-stack-item');
            item.appendChild(element('div', 'ev-stack-a', other.textA));
            item.appendChild(element('div', 'ev-stack-b', other.textB));
            el.appendChild(item);
        });
        made.div.appendChild(el);
        var sign = made.signBox;
        var own = made.labelBox;
        var places = labelPlaces(sign, el.offsetWidth, el.offsetHeight);
        var at = places[0];
        for (var p = 0; own && p < places.length; ++p) {
            if (!overlap({ x: sign.x + places[p][0], y: sign.y + places[p][1], w: el.offsetWidth, h: el.offsetHeight }, own)) {
                at = places[p];
                break;
            }
        }
        el.style.left = at[0] + 'px';
        el.style.top = at[1] + 'px';
        openStack = { made: made, el: el };
    }

    // The boxes placed so far, found by the grid cells they touch.
    function BoxGrid() {
        this.cells = {};
    }

    BoxGrid.prototype.each = function (box, callback) {
        var x1 = Math.floor((box.x + box.w) / GRID_CELL);
        var y1 = Math.floor((box.y + box.h) / GRID_CELL);
        for (var x = Math.floor(box.x / GRID_CELL); x <= x1; ++x) {
            for (var y = Math.floor(box.y / GRID_CELL); y <= y1; ++y) {
                if (callback('c' + x + '_' + y) === false)
                    return false;
            }
        }
        return true;
    };

    BoxGrid.prototype.add = function (box) {
        var cells = this.cells;
        this.each(box, function (key) {
            (cells[key] || (cells[key] = [])).push(box);
        });
    };

    BoxGrid.prototype.free = function (box) {
        var cells = this.cells;
        var near = { x: box.x - LABEL_GAP, y: box.y - LABEL_GAP, w: box.w + 2 * LABEL_GAP, h: box.h + 2 * LABEL_GAP };
        return this.each(near, function (key) {
            var list = cells[key];
            for (var i = 0; list && i < list.length; ++i) {
                var o = list[i];
                if (box.x < o.x + o.w + LABEL_GAP && o.x < box.x + box.w + LABEL_GAP
                        && box.y < o.y + o.h + LABEL_GAP && o.y < box.y + box.h + LABEL_GAP)
                    return false;
            }
            return true;
        });
    };

    // The places a label may take beside its sign (w by h, its corner at
    // 0, 0), its own first: right, left, above, below, then the corners.
    function labelPlaces(sign, w, h) {
        var right = sign.w + LABEL_GAP;
        var left = -LABEL_GAP - w;
        var above = -LABEL_GAP - h;
        var below = sign.h + LABEL_GAP;
        var middle = Math.round((sign.w - w) / 2);
        return [[right, 0], [left, 0], [middle, above], [middle, below], [right, above], [right, below],
                [left, above], [left, below]];
    }

    // Labels that would overlap give way: each takes the first of its places
    // that covers no sign and no label placed before it (the start and finish
    // flags' labels first, then the parkings' in their order); a label with
    // no such place is shown only while the pointer is on its sign (or on a
    // sign over it). Laid out anew at every zoom, as the distances between
    // the signs change.
    function layoutLabels() {
        closeStack();
        if (!trackInfo || !S.map)
            return;
        var shown = trackInfo.shown;
        var i;
        for (i = 0; i < shown.length; ++i)
            shown[i].label.className = 'ev-label';
        var sizes = shown.map(function (made) {
            var sign = made.div.firstChild;
            return { sign: { w: sign.offsetWidth, h: sign.offsetHeight },
                     w: made.label.offsetWidth, h: made.label.offsetHeight };
        });
        var corners = shown.map(function (made) {
            var at = S.map.latLngToLayerPoint(made.marker.getLatLng()).round();
            return { x: at.x - 9, y: at.y - 9 };
        });
        var taken = new BoxGrid();
        for (i = 0; i < shown.length; ++i) {
            shown[i].signBox = { x: corners[i].x, y: corners[i].y, w: sizes[i].sign.w, h: sizes[i].sign.h };
            taken.add(shown[i].signBox);
        }
        var order = [];
        for (i = 0; i < shown.length; ++i) {
            if (shown[i].first)
                order.push(i);
        }
        for (i = 0; i < shown.length; ++i) {
            if (!shown[i].first)
                order.push(i);
        }
        order.forEach(function (n) {
            var size = sizes[n];
            var places = labelPlaces(size.sign, size.w, size.h);
            var made = shown[n];
            made.labelBox = null;
            for (var p = 0; p < places.length && !made.labelBox; ++p) {
                var box = { x: corners[n].x + places[p][0], y: corners[n].y + places[p][1], w: size.w, h: size.h };
                if (taken.free(box)) {
                    made.labelBox = box;
                    taken.add(box);
                    made.label.style.left = places[p][0] + 'px';
                    made.label.style.top = places[p][1] + 'px';
                }
            }
            made.away = !made.labelBox;
            if (made.away)
                made.label.className = 'ev-label ev-label-away';
        });
    }

    function removeTrack() {
        closeStack();
        if (trackLayer) {
            S.map.removeLayer(trackLayer);
            S.map.off('zoomend', layoutLabels);
        }
        trackLayer = null;
        trackInfo = null;
    }

    window.drawTrack = function (text) {
        record('drawTrack', arguments);
        var track = parseJson(text, 'drawTrack');
        removeTrack();
        if (!track || typeof track !== 'object' || !track.track)
            return;
        trackLayer = L.featureGroup();
        var style = (track.track.properties && track.track.properties.style) || {};
        var line = L.geoJSON(track.track, {
            style: function () {
                return { color: typeof style.color === 'string' ? style.color : '#0000FF',
                         opacity: num(style.opacity) === null ? 0.8 : num(style.opacity),
                         weight: num(style.weight) === null ? 3 : num(style.weight) };
            }
        });
        trackLayer.addLayer(line);
        var events = track.events instanceof Array ? track.events : [];
        var shown = [];
        events.forEach(function (event) {
            var made = event && typeof event === 'object' ? eventMarker(event) : null;
            if (made) {
                trackLayer.addLayer(made.marker);
                shown.push(made);
            }
        });
        trackLayer.addTo(S.map);
        trackInfo = { size: int(track.size), shown: shown };
        S.map.on('zoomend', layoutLabels);
        var bounds = trackLayer.getBounds();
        var zoom = S.map.getZoom();
        // At once rather than animated: the labels are laid out for the view
        // the track is shown at (a new zoom lays them out by itself).
        if (bounds.isValid()) {
            S.fittedOnce = true;
            S.map.fitBounds(bounds, { padding: [30, 30], maxZoom: 16, animate: false });
        }
        if (S.map.getZoom() === zoom)
            layoutLabels();
    };

    window.clearTrack = function () {
        record('clearTrack', arguments);
        removeTrack();
        // The chart tracer's dot belongs to the track.
        dropCenterMarker();
    };

    function boxOf(el) {
        var r = el.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }

    // Each event's texts, and where its sign and label stand on the screen
    // (a label that gave way is not shown), and the texts under the pointer.
    function dumpTrack() {
        if (!trackInfo)
            return null;
        var stack = null;
        if (openStack) {
            var items = openStack.el.getElementsByClassName('ev-stack-a');
            stack = { box: boxOf(openStack.el), texts: [] };
            for (var i = 0; i < items.length; ++i)
                stack.texts.push(items[i].textContent);
        }
        return { size: trackInfo.size, stack: stack, events: trackInfo.shown.map(function (made) {
            var div = made.div;
            return { kind: div.className, textA: textOf(div, 'ev-a'), textB: textOf(div, 'ev-b'),
                     sign: boxOf(div.firstChild), label: boxOf(made.label),
                     labelShown: made.label.offsetWidth > 0, away: made.away };
        }) };
    }

    Q.dumpTrack = dumpTrack;
}(QuillmarMap));
