// Without clusters: the objects near the view get their elements, and a
// view with more objects than elements are worth draws them as dots on one
// canvas instead.
(function (Q) {
    'use strict';

    var S = Q.state;
    var connector = Q.connector;
    var ALARM = Q.ALARM;
    var OFFLINE = Q.OFFLINE;
    var eachMarker = Q.eachMarker;
    var setViewBounds = Q.setViewBounds;
    var inView = Q.inView;
    var showElement = Q.showElement;
    var dropElement = Q.dropElement;
    var showSelected = Q.showSelected;
    var drawingOrEditing = Q.drawingOrEditing;

    // More objects than this near the view become dots.
    var PLAIN_ELEMENT_LIMIT = 1000;
    var DOT_RADIUS = 4;
    var DOT_HIT = 8;
    var dense = false;
    var redrawPending = false;
    var dotLayer = null;

    var DotLayer = L.Layer.extend({
        onAdd: function () {
            this._canvas = L.DomUtil.create('canvas', 'dev-dots leaflet-zoom-hide');
            this.getPane().appendChild(this._canvas);
            this._drawn = [];
        },

        onRemove: function () {
            L.DomUtil.remove(this._canvas);
            this._canvas = null;
            this._image = null;
            this._pixels = null;
            this._drawn = [];
        },

        // Every object in the view as a dot in the colour of its icon, its
        // pixels written into one picture put on the canvas at once (a
        // drawImage per dot costs more than the dot); a dot on the spot of
        // one already drawn is not drawn again.
        redraw: function () {
            var canvas = this._canvas;
            if (!canvas)
                return;
            var size = this._map.getSize();
            var origin = this._map.getPixelBounds().min;
            var scale = Math.pow(2, this._map.getZoom());
            L.DomUtil.setPosition(canvas, this._map.containerPointToLayerPoint([0, 0]));
            canvas.width = size.x;
            canvas.height = size.y;
            canvas.style.visibility = '';
            var context = canvas.getContext('2d');
            var width = size.x;
            var height = size.y;
            if (!this._image || this._image.width !== width || this._image.height !== height) {
                this._image = context.createImageData(width, height);
                this._pixels = new Uint32Array(this._image.data.buffer);
            }
            var pixels = this._pixels;
            if (pixels.fill) {
                pixels.fill(0);
            } else {
                for (var p = 0; p < pixels.length; ++p)
                    pixels[p] = 0;
            }
            var masks = dotMasks();
            var offsets = masks.map(function (mask) {
                var offset = new Int32Array(mask.dx.length);
                for (var k = 0; k < offset.length; ++k)
                    offset[k] = mask.dy[k] * width + mask.dx[k];
                return offset;
            });
            var drawn = [];
            var half = DOT_RADIUS + 1;
            var side = 2 * half;
            var columns = (size.x >> 1) + 2 * half;
            var taken = new Uint8Array(columns * ((size.y >> 1) + 2 * half));
            eachMarker(function (rec) {
                var x = Math.round(rec.x * scale - origin.x);
                var y = Math.round(rec.y * scale - origin.y);
                if (x < -half || y < -half || x > size.x + half || y > size.y + half)
                    return;
                var kind = rec.flags & ALARM ? 2 : rec.flags & OFFLINE ? 1 : 0;
                var cell = ((y + half) >> 1) * columns + ((x + half) >> 1);
                if (taken[cell] !== kind + 1) {
                    taken[cell] = kind + 1;
                    var mask = masks[kind];
                    var colour = mask.colour;
                    var left = x - half;
                    var top = y - half;
                    var k;
                    if (left >= 0 && top >= 0 && left + side <= width && top + side <= height) {
                        var base = top * width + left;
                        var offset = offsets[kind];
                        for (k = 0; k < offset.length; ++k)
                            pixels[base + offset[k]] = colour[k];
                    } else {
                        for (k = 0; k < colour.length; ++k) {
                            var px = left + mask.dx[k];
                            var py = top + mask.dy[k];
                            if (px >= 0 && py >= 0 && px < width && py < height)
                                pixels[py * width + px] = colour[k];
                        }
                    }
                }
                drawn.push(x, y, rec.id);
            });
            context.putImageData(this._image, 0, 0);
            this._drawn = drawn;
        },

        // The object whose dot is nearest to a point of the view, or 0.
        hit: function (point) {
            var best = 0;
            var bestDistance = DOT_HIT * DOT_HIT;
            var drawn = this._drawn;
            for (var i = 0; i < drawn.length; i += 3) {
                var dx = drawn[i] - point.x;
                var dy = drawn[i + 1] - point.y;
                if (dx * dx + dy * dy <= bestDistance) {
                    bestDistance = dx * dx + dy * dy;
                    best = drawn[i + 2];
                }
            }
            return best;
        }
    });

    var sprites = null;

    // Dots for objects online, offline and in alarm, as their icons show them.
    function dotSprites() {
        if (sprites)
            return sprites;
        sprites = ['#4169E1', '#777777', '#d00000'].map(function (colour) {
            var sprite = document.createElement('canvas');
            sprite.width = sprite.height = 2 * DOT_RADIUS + 2;
            var context = sprite.getContext('2d');
            context.beginPath();
            context.arc(DOT_RADIUS + 1, DOT_RADIUS + 1, DOT_RADIUS, 0, 2 * Math.PI);
            context.fillStyle = colour;
            context.fill();
            context.lineWidth = 1;
            context.strokeStyle = '#ffffff';
            context.stroke();
            return sprite;
        });
        return sprites;
    }

    // The pixels of each dot: where in its square and what colour, as one
    // 32-bit word in the machine's byte order; the soft edge becomes solid.
    var masks = null;

    function dotMasks() {
        if (masks)
            return masks;
        var little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
        masks = dotSprites().map(function (sprite) {
            var side = sprite.width;
            var data = sprite.getContext('2d').getImageData(0, 0, side, side).data;
            var mask = { dx: [], dy: [], colour: [] };
            for (var i = 0; i < side * side; ++i) {
                var r = data[4 * i];
                var g = data[4 * i + 1];
                var b = data[4 * i + 2];
                if (data[4 * i + 3] < 96)
                    continue;
                mask.dx.push(i % side);
                mask.dy.push(Math.floor(i / side));
                mask.colour.push(little ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0
                                        : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0);
            }
            mask.colour = new Uint32Array(mask.colour);
            return mask;
        });
        return masks;
    }

    // Dots are drawn once per frame, however many changes came in it.
    function redrawDots() {
        if (redrawPending || !dotLayer)
            return;
        redrawPending = true;
        window.requestAnimationFrame(flushDots);
    }

    function flushDots() {
        if (!redrawPending)
            return;
        redrawPending = false;
        if (dotLayer)
            dotLayer.redraw();
    }

    function setDense(on) {
        if (on === dense)
            return;
        dense = on;
        if (on) {
            eachMarker(dropElement);
            dotLayer = new DotLayer();
            S.map.addLayer(dotLayer);
            redrawPending = false;
        } else {
            S.map.removeLayer(dotLayer);
            dotLayer = null;
        }
    }

    // Without clusters: objects that came near the view get their elements,
    // those that left lose them (a marker still driving keeps its own until
    // it stops); with too many near the view they are dots instead, all but
    // the chosen object.
    function followPlainView() {
        setViewBounds();
        var near = 0;
        eachMarker(function (rec) {
            if (inView(rec.lat, rec.lng))
                near += 1;
        });
        S.nearCount = near;
        setDense(near > PLAIN_ELEMENT_LIMIT);
        if (dense) {
            redrawDots();
            showSelected();
            return;
        }
        eachMarker(function (rec) {
            if (inView(rec.lat, rec.lng))
                showElement(rec);
            else if (rec.marker && !rec.timer)
                dropElement(rec);
        });
    }

    function onDotClick(e) {
        if (!dotLayer || drawingOrEditing())
            return;
        var id = dotLayer.hit(e.containerPoint);
        var c = connector();
        if (id && c)
            c.devMarkerClicked(id);
    }


    function isDense() {
        return dense;
    }

    // Dots of the old zoom stay hidden until they are drawn at the new one.
    function hideDots() {
        if (dotLayer && dotLayer._canvas)
            dotLayer._canvas.style.visibility = 'hidden';
    }

    function dotCount() {
        return dotLayer ? dotLayer._drawn.length / 3 : 0;
    }

    Q.PLAIN_ELEMENT_LIMIT = PLAIN_ELEMENT_LIMIT;
    Q.isDense = isDense;
    Q.setDense = setDense;
    Q.redrawDots = redrawDots;
    Q.flushDots = flushDots;
    Q.hideDots = hideDots;
    Q.followPlainView = followPlainView;
    Q.onDotClick = onDotClick;
    Q.dotCount = dotCount;
}(QuillmarMap));
