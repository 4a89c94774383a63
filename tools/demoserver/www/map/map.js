// The map page of the monitoring client. The program drives it through the
// global functions below (run as statements by its script runner) and hears
// back through the object "qtConnector" that it puts into the page.
//
// Plain ES5: the program's WebKit knows little more. Text from outside
// (names, addresses, notices) only ever enters the page as textContent.
(function () {
    'use strict';

    var DEFAULT_CENTER = [55.7963, 49.1064];
    var DEFAULT_ZOOM = 11;
    var MAX_ZOOM = 18;
    var CALLS_KEPT = 2000;
    // The recorded calls keep their text arguments (a marker update of the
    // whole account is megabytes); the oldest go once they hold more than this.
    var CALLS_TEXT_KEPT = 2 * 1024 * 1024;
    var ZONE_STYLE = { color: '#1f6fbf', weight: 2, opacity: 0.9, fillOpacity: 0.15, dashArray: null };
    var ZONE_SELECTED = { color: '#E8702A', weight: 4, opacity: 1, fillOpacity: 0.3 };
    var DRAFT_STYLE = { color: '#E8702A', weight: 2, opacity: 1, fillOpacity: 0.2, dashArray: '4,4' };

    var map = null;
    var query = {};
    var tileTemplate = '';
    var calls = [];
    var callsText = 0;
    var callCount = 0;
    var initialized = false;

    var animation = false;
    var cluster = true;
    var markerLayer = null;
    var markers = {};
    var centerMarker = null;
    // The first objects fit the view once, unless a view was chosen before
    // they came (the operator dragged the map, or the program showed a
    // geozone, a track, a place): that view is not taken away from them.
    var fittedOnce = false;

    var trackLayer = null;
    var trackInfo = null;

    var zoneLayer = null;
    var zones = {};
    var selectedZone = 0;
    var drawing = null;
    var editing = null;

    var geocoderName = '';
    var notice = null;
    // The parts of the view no window of the program covers ({x, y, width,
    // height} in the view's pixels, largest first; none: all of it).
    var clearAreas = [];

    // ---- helpers -----------------------------------------------------------

    function textLength(args) {
        var length = 0;
        for (var i = 0; i < args.length; ++i) {
            if (typeof args[i] === 'string')
                length += args[i].length;
        }
        return length;
    }

    // The latest calls and their arguments, for a look at what the program
    // sent; the newest call is always kept.
    function record(name, args) {
        callCount += 1;
        var call = { name: name, args: Array.prototype.slice.call(args) };
        call.text = textLength(call.args);
        calls.push(call);
        callsText += call.text;
        var drop = 0;
        while (calls.length - drop > 1
               && (calls.length - drop > CALLS_KEPT || callsText > CALLS_TEXT_KEPT)) {
            callsText -= calls[drop].text;
            drop += 1;
        }
        if (drop)
            calls.splice(0, drop);
    }

    function connector() {
        return window.qtConnector || null;
    }

    function report(name, payload) {
        var c = connector();
        if (c)
            c.geoLayerReturn(name, payload);
    }

    function parseJson(text, what) {
        if (typeof text !== 'string')
            return text;
        try {
            return JSON.parse(text);
        } catch (e) {
            console.log('map: ' + what + ' is no JSON: ' + String(e.message).substring(0, 200));
            return null;
        }
    }

    function num(value) {
        var n = typeof value === 'number' ? value : parseFloat(value);
        return isFinite(n) ? n : null;
    }

    function int(value) {
        var n = parseInt(value, 10);
        return isFinite(n) ? n : 0;
    }

    function element(tag, className, text) {
        var el = document.createElement(tag);
        if (className)
            el.className = className;
        if (text !== undefined && text !== null)
            el.textContent = String(text);
        return el;
    }

    function validLatLng(lat, lon) {
        return lat !== null && lon !== null && Math.abs(lat) <= 90 && Math.abs(lon) <= 180;
    }

    function readQuery() {
        var result = {};
        var text = window.location.search.replace(/^\?/, '');
        if (!text)
            return result;
        text.split('&').forEach(function (part) {
            var at = part.indexOf('=');
            var key = at < 0 ? part : part.substring(0, at);
            var value = at < 0 ? '' : part.substring(at + 1);
            try {
                result[decodeURIComponent(key)] = decodeURIComponent(value);
            } catch (e) {
                console.log('map: bad query item ' + key);
            }
        });
        return result;
    }

    // A tile server given in the address must be a plain http(s) template
    // with {z}, {x} and {y}; otherwise the demo server's own tiles are used.
    function chooseTiles(given) {
        var pattern = /^(https?:\/\/[^\s"'<>\\]+|\/[^\s"'<>\\]*)$/;
        if (given && pattern.test(given) && given.indexOf('{z}') >= 0 && given.indexOf('{x}') >= 0
                && given.indexOf('{y}') >= 0)
            return given;
        if (given)
            console.log('map: tile address refused');
        var protocol = window.location.protocol;
        return protocol === 'http:' || protocol === 'https:' ? '/tiles/{z}/{x}/{y}.png' : '';
    }

    // The home view is kept by the program (its settings), which hands it
    // over with setHomeView once the page is ready.
    var homeView = null;

    function loadHome() {
        return homeView;
    }

    // The operator's view outlives a reload of the page while the program
    // runs (a lost connection loads the page anew): it is kept in the page's
    // session storage once the page has settled on a view of its own, and the
    // next load starts there instead of fitting the objects or going home.
    var VIEW_KEY = 'quillmar.view';
    // The view taken from the session storage at load: the program's attach
    // call to go home does not move away from it.
    var keptAtLoad = null;

    function keepView() {
        if (!map || !(fittedOnce || homeView))
            return;
        var c = map.getCenter();
        if (!validLatLng(c.lat, c.lng))
            return;
        try {
            window.sessionStorage.setItem(VIEW_KEY, JSON.stringify({ lat: c.lat, lon: c.lng, zoom: map.getZoom() }));
        } catch (e) {
            // A page without session storage starts as a new one.
        }
    }

    function keptView() {
        var view = null;
        try {
            view = JSON.parse(window.sessionStorage.getItem(VIEW_KEY) || 'null');
        } catch (e) {
            return null;
        }
        if (!view || !validLatLng(num(view.lat), num(view.lon)) || num(view.zoom) === null)
            return null;
        return { lat: num(view.lat), lon: num(view.lon), zoom: int(view.zoom) };
    }

    // ---- object markers ----------------------------------------------------

    // The page keeps every object it was given as a small record (its place
    // and its look) and gives document elements only to what can be seen: the
    // objects and clusters in the view and a margin around it. Clusters are
    // the cells of a grid over all objects' places at the view's zoom. Without
    // clusters, a view with more objects than elements are worth draws them
    // as dots on one canvas.
    var FILL_PATTERN = /^rgba?\([0-9.,\s]+\)$/;
    // The elements cover the view and this much of its size around it.
    var VIEW_MARGIN = 0.25;
    // Without clusters, more objects than this near the view become dots.
    var PLAIN_ELEMENT_LIMIT = 1000;
    var CLUSTER_RADIUS = 60;
    // Closer than this every object is shown on its own.
    var CLUSTER_MAX_ZOOM = 16;
    var DOT_RADIUS = 4;
    var DOT_HIT = 8;
    var viewBox = null;
    // The records of markers (by id) once more in a plain list: walking an
    // object keyed by numbers is slow in the program's WebKit.
    var markerList = [];
    var dense = false;
    var redrawPending = false;
    var dotLayer = null;
    var clusterLayer = null;
    var clusterMarkers = {};
    var viewStamp = 0;
    // The grid of clusters of the current view, kept so that an update moves
    // its objects between cells rather than laying the grid anew.
    var grid = null;
    var gridStamp = 0;
    // Without clusters: how many objects are in the view and its margin.
    var nearCount = 0;

    function textOrEmpty(value) {
        return value === undefined || value === null ? '' : String(value);
    }

    // Texts many objects share (speeds, "no link", tag colours) are kept
    // once: the copies each parse makes are left to the collector.
    var SHARED_TEXTS_KEPT = 4096;
    var sharedTexts = {};
    var sharedTextCount = 0;

    function shared(text) {
        var kept = sharedTexts['~' + text];
        if (kept !== undefined)
            return kept;
        if (sharedTextCount >= SHARED_TEXTS_KEPT) {
            sharedTexts = {};
            sharedTextCount = 0;
        }
        sharedTexts['~' + text] = text;
        sharedTextCount += 1;
        return text;
    }

    var OFFLINE = 1;
    var ALARM = 2;
    var FAVORITE = 4;

    // A record keeps only what drawing needs, in plain fields; every record
    // is made by this one function so that all share one shape.
    function Record(id) {
        this.id = id;
        this.index = 0;
        this.lat = 0;
        this.lng = 0;
        this.x = 0;
        this.y = 0;
        this.a = '';
        this.b = '';
        this.fill = '';
        this.flags = 0;
        this.curs = null;
        this.icon = 0;
        this.marker = null;
        this.timer = null;
        this.stamp = 0;
        // Its place in the grid of clusters: the grid's stamp, the slot and
        // where in the cell's list of members.
        this.grid = 0;
        this.slot = -1;
        this.member = 0;
    }

    // Takes the look of a marker's data; true when it differs from before.
    function takeLook(rec, data) {
        var a = textOrEmpty(data.textA);
        var b = textOrEmpty(data.textB);
        var fill = data.fillStyle;
        if (fill !== rec.fill)
            fill = typeof fill === 'string' && FILL_PATTERN.test(fill) ? fill : '';
        var flags = (data.f_offline ? OFFLINE : 0) | (int(data.f_alarm) !== 0 ? ALARM : 0)
            | (data.f_favorite ? FAVORITE : 0);
        var curs = int(data.speed) !== 0 ? num(data.curs) : null;
        var icon = int(data.icon);
        if (a === rec.a && b === rec.b && fill === rec.fill && flags === rec.flags && curs === rec.curs
                && icon === rec.icon)
            return false;
        rec.a = a;
        rec.b = shared(b);
        rec.fill = shared(fill);
        rec.flags = flags;
        rec.curs = curs;
        rec.icon = icon;
        return true;
    }

    // What an element shows, made only for a record that gets one.
    function lookOf(rec) {
        return { a: rec.a, b: rec.b, fill: rec.fill, offline: (rec.flags & OFFLINE) !== 0,
                 alarm: (rec.flags & ALARM) !== 0, favorite: (rec.flags & FAVORITE) !== 0, curs: rec.curs,
                 icon: rec.icon };
    }

    function bodyClass(look) {
        return 'dev-body' + (look.offline ? ' dev-offline' : '') + (look.alarm ? ' dev-alarm' : '')
            + (look.favorite ? ' dev-favorite' : '');
    }

    function setArrow(arrow, curs) {
        arrow.style.webkitTransform = 'rotate(' + curs + 'deg)';
        arrow.style.transform = 'rotate(' + curs + 'deg)';
    }

    function setPicture(img, iconId) {
        img.style.display = '';
        img.onerror = function () {
            img.onerror = null;
            if (iconId !== 0)
                img.src = 'images/devices/0.png';
            else
                img.style.display = 'none';
        };
        img.src = 'images/devices/' + iconId + '.png';
    }

    function labelOf(look) {
        var label = element('div', 'dev-label');
        label.appendChild(element('div', 'dev-a', look.a));
        label.appendChild(element('div', 'dev-b', look.b));
        label.title = titleOf(look);
        if (look.fill)
            label.style.backgroundColor = look.fill;
        return label;
    }

    // The label's tool tip: the whole name, which the label may end in an ellipsis.
    function titleOf(look) {
        return look.a === null || look.a === undefined ? '' : String(look.a);
    }

    // The element's parts: body > [arrow], icon > img, label > a, b.
    function buildIcon(div, look) {
        while (div.firstChild)
            div.removeChild(div.firstChild);
        var body = element('div', bodyClass(look));
        if (look.curs !== null) {
            var arrow = element('div', 'dev-arrow');
            setArrow(arrow, look.curs);
            body.appendChild(arrow);
        }
        var icon = element('div', 'dev-icon');
        if (window.location.protocol !== 'file:') {
            var img = document.createElement('img');
            setPicture(img, look.icon);
            icon.appendChild(img);
        }
        body.appendChild(icon);
        body.appendChild(labelOf(look));
        div.appendChild(body);
        div._quillmarLook = look;
    }

    // Rewrites only what differs from what the element shows.
    function repaintIcon(div, look) {
        var was = div._quillmarLook;
        var body = div.firstChild;
        if (!was || !body) {
            buildIcon(div, look);
            return;
        }
        if (bodyClass(was) !== bodyClass(look))
            body.className = bodyClass(look);
        var arrow = body.firstChild.className === 'dev-arrow' ? body.firstChild : null;
        if (look.curs === null && arrow) {
            body.removeChild(arrow);
        } else if (look.curs !== null && look.curs !== was.curs) {
            if (!arrow) {
                arrow = element('div', 'dev-arrow');
                body.insertBefore(arrow, body.firstChild);
            }
            setArrow(arrow, look.curs);
        }
        var label = body.lastChild;
        if (look.icon !== was.icon && label.previousSibling.firstChild)
            setPicture(label.previousSibling.firstChild, look.icon);
        if (look.a !== was.a)
            label.firstChild.textContent = look.a;
        if (look.b !== was.b)
            label.lastChild.textContent = look.b;
        if (look.a !== was.a)
            label.title = titleOf(look);
        if (look.fill !== was.fill)
            label.style.backgroundColor = look.fill;
        div._quillmarLook = look;
    }

    var DeviceIcon = L.Icon.extend({
        options: { iconSize: [24, 24], iconAnchor: [12, 12], className: 'dev-marker' },

        createIcon: function (oldIcon) {
            var look = this.options.look;
            if (oldIcon && oldIcon.tagName === 'DIV') {
                repaintIcon(oldIcon, look);
                return oldIcon;
            }
            var div = document.createElement('div');
            buildIcon(div, look);
            this._setIconStyles(div, 'icon');
            return div;
        },

        createShadow: function () {
            return null;
        }
    });

    // Placed by left/top rather than a 3D transform: hundreds of markers
    // with their own transforms become as many compositing layers.
    var DeviceMarker = L.Marker.extend({
        _setPos: function (pos) {
            if (this._icon) {
                this._icon._leaflet_pos = pos;
                this._icon.style.left = pos.x + 'px';
                this._icon.style.top = pos.y + 'px';
            }
            this._zIndex = pos.y + this.options.zIndexOffset;
            this._resetZIndex();
        }
    });

    function onMarkerClick() {
        var c = connector();
        if (c)
            c.devMarkerClicked(this._quillmarId);
    }

    // Spherical Mercator at zoom 0 (a 256-pixel world), kept per object so
    // that drawing dots needs no projection of its own.
    function worldX(lng) {
        return (lng + 180) / 360 * 256;
    }

    function worldY(lat) {
        var s = Math.sin(lat * Math.PI / 180);
        s = Math.max(Math.min(s, 0.9999), -0.9999);
        return (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * 256;
    }

    function placeRecord(rec, lat, lng) {
        rec.lat = lat;
        rec.lng = lng;
        rec.x = worldX(lng);
        rec.y = worldY(lat);
    }

    function eachMarker(callback) {
        for (var i = 0; i < markerList.length; ++i)
            callback(markerList[i]);
    }

    function addRecord(rec) {
        rec.index = markerList.length;
        markerList.push(rec);
        markers[rec.id] = rec;
    }

    function removeRecord(rec) {
        var last = markerList.pop();
        if (last !== rec) {
            markerList[rec.index] = last;
            last.index = rec.index;
        }
        delete markers[rec.id];
    }

    function setViewBounds() {
        var b = map.getBounds().pad(VIEW_MARGIN);
        viewBox = { s: b.getSouth(), w: b.getWest(), n: b.getNorth(), e: b.getEast() };
    }

    function inView(lat, lng) {
        return !!viewBox && lat >= viewBox.s && lat <= viewBox.n && lng >= viewBox.w && lng <= viewBox.e;
    }

    // The element of one object: made when it comes into sight, dropped when
    // it leaves, so that an object out of sight costs only its record.
    function showElement(rec) {
        if (rec.marker)
            return rec.marker;
        var marker = new DeviceMarker([rec.lat, rec.lng], { icon: new DeviceIcon({ look: lookOf(rec) }), keyboard: false });
        marker._quillmarId = rec.id;
        marker.on('click', onMarkerClick);
        rec.marker = marker;
        markerLayer.addLayer(marker);
        return marker;
    }

    function dropElement(rec) {
        if (rec.timer) {
            window.clearInterval(rec.timer);
            rec.timer = null;
        }
        if (rec.marker) {
            markerLayer.removeLayer(rec.marker);
            rec.marker = null;
        }
    }

    function animateTo(rec) {
        var marker = rec.marker;
        var from = marker.getLatLng();
        var target = L.latLng(rec.lat, rec.lng);
        var steps = 20;
        var step = 0;
        if (rec.timer)
            window.clearInterval(rec.timer);
        rec.timer = window.setInterval(function () {
            step += 1;
            var t = step / steps;
            marker.setLatLng([from.lat + (target.lat - from.lat) * t, from.lng + (target.lng - from.lng) * t]);
            if (step >= steps) {
                window.clearInterval(rec.timer);
                rec.timer = null;
                // A marker that drove out of the view gives up its element.
                if (!cluster && !dense && !inView(rec.lat, rec.lng))
                    dropElement(rec);
            }
        }, 40);
    }

    // ---- without clusters: elements near the view, or dots ----------------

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
            map.addLayer(dotLayer);
            redrawPending = false;
        } else {
            map.removeLayer(dotLayer);
            dotLayer = null;
        }
    }

    // Without clusters: objects that came near the view get their elements,
    // those that left lose them (a marker still driving keeps its own until
    // it stops); with too many near the view they are dots instead.
    function followPlainView() {
        setViewBounds();
        var near = 0;
        eachMarker(function (rec) {
            if (inView(rec.lat, rec.lng))
                near += 1;
        });
        nearCount = near;
        setDense(near > PLAIN_ELEMENT_LIMIT);
        if (dense) {
            redrawDots();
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
        if (!dotLayer || drawing || editing)
            return;
        var id = dotLayer.hit(e.containerPoint);
        var c = connector();
        if (id && c)
            c.devMarkerClicked(id);
    }

    // ---- with clusters: a grid over all objects ----------------------------

    // Clusters are the cells of a grid laid over the world at the view's zoom,
    // CLUSTER_RADIUS pixels square: each object falls into one cell, and a
    // cell holding more than one object is one cluster at their mean place.
    // The grid of every object takes a millisecond or two, so it is laid anew
    // after each change; only the cells in and around the view get elements.
    function worldLatLng(x, y) {
        var n = Math.PI * (1 - 2 * y / 256);
        return L.latLng(Math.atan(0.5 * (Math.exp(n) - Math.exp(-n))) * 180 / Math.PI, x / 256 * 360 - 180);
    }

    // Only the cells that touch the view and its margin are counted, in a
    // small array of their own: a key per cell of the whole world is a
    // number too large for the fast property path at street zooms.
    function gridCells(zoom) {
        var scale = Math.pow(2, zoom) / CLUSTER_RADIUS;
        var rows = Math.ceil(256 * scale) + 1;
        var left = Math.floor(Math.max(worldX(Math.max(viewBox.w, -180)), 0) * scale);
        var right = Math.floor(Math.min(worldX(Math.min(viewBox.e, 180)), 256) * scale);
        var top = Math.floor(worldY(viewBox.n) * scale);
        var bottom = Math.floor(worldY(viewBox.s) * scale);
        var columns = right - left + 1;
        var height = bottom - top + 1;
        gridStamp += 1;
        grid = { stamp: gridStamp, zoom: zoom, scale: scale, rows: rows, left: left, top: top, columns: columns,
                 height: height, slots: new Int32Array(columns * height), cells: [] };
        for (var i = 0; i < markerList.length; ++i)
            joinCell(markerList[i]);
        return grid.cells;
    }

    function slotOf(rec) {
        var cx = Math.floor(rec.x * grid.scale) - grid.left;
        var cy = Math.floor(rec.y * grid.scale) - grid.top;
        return cx < 0 || cy < 0 || cx >= grid.columns || cy >= grid.height ? -1 : cx * grid.height + cy;
    }

    // Puts a record into its cell of the grid (none outside the view); the
    // cell it went into, or null.
    function joinCell(rec) {
        var slot = slotOf(rec);
        rec.grid = grid.stamp;
        rec.slot = slot;
        if (slot < 0)
            return null;
        var cell;
        if (grid.slots[slot] === 0) {
            var cx = Math.floor(slot / grid.height) + grid.left;
            var cy = slot % grid.height + grid.top;
            cell = { key: cx * grid.rows + cy, n: 0, sx: 0, sy: 0, x0: rec.x, x1: rec.x, y0: rec.y, y1: rec.y,
                     members: [], before: -1 };
            grid.cells.push(cell);
            grid.slots[slot] = grid.cells.length;
        } else {
            cell = grid.cells[grid.slots[slot] - 1];
        }
        cell.n += 1;
        cell.sx += rec.x;
        cell.sy += rec.y;
        cell.x0 = Math.min(cell.x0, rec.x);
        cell.x1 = Math.max(cell.x1, rec.x);
        cell.y0 = Math.min(cell.y0, rec.y);
        cell.y1 = Math.max(cell.y1, rec.y);
        rec.member = cell.members.length;
        cell.members.push(rec);
        return cell;
    }

    // Takes a record out of its cell, before it moves; the cell, or null.
    // The cell's bounds stay as they were: they only steer a click's zoom.
    function leaveCell(rec) {
        if (!grid || rec.grid !== grid.stamp || rec.slot < 0)
            return null;
        var cell = grid.cells[grid.slots[rec.slot] - 1];
        var members = cell.members;
        var last = members.pop();
        if (last !== rec) {
            members[rec.member] = last;
            last.member = rec.member;
        }
        cell.n -= 1;
        cell.sx -= rec.x;
        cell.sy -= rec.y;
        rec.slot = -1;
        return cell;
    }

    function clusterClass(count) {
        return 'marker-cluster marker-cluster-' + (count < 10 ? 'small' : count < 100 ? 'medium' : 'large');
    }

    function clusterIcon(count) {
        var div = element('div');
        div.appendChild(element('span', '', count));
        return L.divIcon({ html: div, className: clusterClass(count), iconSize: [40, 40] });
    }

    // A click on a cluster shows its objects closer, at least a step in.
    function onClusterClick() {
        var bounds = this._quillmarBounds;
        var zoom = Math.max(map.getBoundsZoom(bounds), map.getZoom() + 1);
        map.setView(bounds.getCenter(), Math.min(zoom, MAX_ZOOM));
    }

    function showCluster(cell, at, shown) {
        var marker = clusterMarkers[cell.key];
        if (!marker) {
            marker = L.marker(at, { icon: clusterIcon(cell.n), keyboard: false });
            marker._quillmarCount = cell.n;
            marker.on('click', onClusterClick);
            clusterLayer.addLayer(marker);
        } else {
            marker.setLatLng(at);
            if (marker._quillmarCount !== cell.n) {
                marker._quillmarCount = cell.n;
                marker.setIcon(clusterIcon(cell.n));
            }
        }
        marker._quillmarBounds = L.latLngBounds(worldLatLng(cell.x0, cell.y1), worldLatLng(cell.x1, cell.y0));
        shown[cell.key] = marker;
    }

    // A cell of one object shows that object's element, a cell of more a
    // cluster element, when in the view and its margin.
    function showCell(cell, clusters) {
        if (cell.n === 1) {
            var only = cell.members[0];
            if (inView(only.lat, only.lng)) {
                showElement(only);
                only.stamp = viewStamp;
            } else {
                dropElement(only);
            }
            return;
        }
        if (cell.n > 1) {
            var at = worldLatLng(cell.sx / cell.n, cell.sy / cell.n);
            if (inView(at.lat, at.lng))
                showCluster(cell, at, clusters);
        }
    }

    // Objects alone in their cell (or all of them, close up) get their own
    // elements; the clusters near the view theirs; everything else none.
    function followClusterView() {
        setViewBounds();
        var zoom = map.getZoom();
        var clusters = {};
        viewStamp += 1;
        grid = null;
        if (zoom > CLUSTER_MAX_ZOOM) {
            eachMarker(function (rec) {
                if (inView(rec.lat, rec.lng)) {
                    showElement(rec);
                    rec.stamp = viewStamp;
                }
            });
        } else {
            var cells = gridCells(zoom);
            for (var i = 0; i < cells.length; ++i)
                showCell(cells[i], clusters);
        }
        for (var key in clusterMarkers) {
            if (clusterMarkers.hasOwnProperty(key) && !clusters[key])
                clusterLayer.removeLayer(clusterMarkers[key]);
        }
        clusterMarkers = clusters;
        eachMarker(function (rec) {
            if (rec.marker && rec.stamp !== viewStamp)
                dropElement(rec);
        });
    }

    // After an update: the moved objects (already out of their old cells)
    // join their new ones, and only the cells they left or joined are shown
    // anew.
    function followClusterMoves(moved, left) {
        if (map.getZoom() > CLUSTER_MAX_ZOOM && viewBox) {
            for (var n = 0; n < moved.length; ++n) {
                if (inView(moved[n].lat, moved[n].lng)) {
                    showElement(moved[n]);
                    moved[n].stamp = viewStamp;
                } else {
                    dropElement(moved[n]);
                }
            }
            return;
        }
        if (!grid || grid.zoom !== map.getZoom()) {
            followClusterView();
            return;
        }
        var touched = [];
        var touch = function (cell, before) {
            if (cell && cell.before < 0) {
                cell.before = before;
                touched.push(cell);
            }
        };
        for (var i = 0; i < left.length; ++i)
            touch(left[i], left[i].n + 1);
        for (var j = 0; j < moved.length; ++j) {
            var rec = moved[j];
            var cell = joinCell(rec);
            touch(cell, cell ? cell.n - 1 : 0);
            if (rec.marker && (!cell || cell.n > 1))
                dropElement(rec);
        }
        for (var k = 0; k < touched.length; ++k) {
            var t = touched[k];
            // The one object that had the cell to itself is a cluster now.
            if (t.before <= 1 && t.n > 1) {
                for (var m = 0; m < t.members.length; ++m) {
                    if (t.members[m].marker)
                        dropElement(t.members[m]);
                }
            }
            t.before = -1;
            var shown = clusterMarkers[t.key];
            var at = t.n > 1 ? worldLatLng(t.sx / t.n, t.sy / t.n) : null;
            if (shown && (!at || !inView(at.lat, at.lng))) {
                clusterLayer.removeLayer(shown);
                delete clusterMarkers[t.key];
            }
            showCell(t, clusterMarkers);
        }
    }

    // ---- both ways ---------------------------------------------------------

    function followView() {
        if (!map)
            return;
        if (cluster)
            followClusterView();
        else
            followPlainView();
    }

    function dropShown() {
        grid = null;
        nearCount = 0;
        eachMarker(dropElement);
        setDense(false);
        if (clusterLayer)
            clusterLayer.clearLayers();
        clusterMarkers = {};
    }

    function setClusterMode(clustered) {
        if (clustered === cluster)
            return;
        dropShown();
        cluster = clustered;
    }

    function startMarkers() {
        markerLayer = L.layerGroup().addTo(map);
        clusterLayer = L.layerGroup().addTo(map);
        map.on('moveend', followView);
        map.on('moveend', keepView);
        map.on('click', onDotClick);
        map.on('dragstart', function () {
            fittedOnce = true;
        });
        // Dots of the old zoom stay hidden until they are drawn at the new one.
        map.on('zoomstart', function () {
            if (dotLayer && dotLayer._canvas)
                dotLayer._canvas.style.visibility = 'hidden';
        });
    }

    window.addDeviceLabels = function (text, clustered) {
        record('addDeviceLabels', arguments);
        var list = parseJson(text, 'addDeviceLabels');
        if (!(list instanceof Array))
            return;
        setClusterMode(int(clustered) === 1);
        var added = [];
        list.forEach(function (data) {
            if (!data || typeof data !== 'object')
                return;
            var id = int(data.id);
            if (markers[id]) {
                dropElement(markers[id]);
                removeRecord(markers[id]);
            }
            var lat = num(data.lat);
            var lon = num(data.lon);
            if (id <= 0 || !validLatLng(lat, lon))
                return;
            var rec = new Record(id);
            takeLook(rec, data);
            placeRecord(rec, lat, lon);
            addRecord(rec);
            added.push(rec);
        });
        list = null;
        if (added.length)
            keptAtLoad = null;
        if (!fittedOnce && !loadHome() && added.length) {
            fittedOnce = true;
            var bounds = L.latLngBounds(added.map(function (r) { return [r.lat, r.lng]; }));
            if (bounds.isValid()) {
                map.fitBounds(bounds, { padding: [40, 40], maxZoom: 15, animate: false });
                setViewBounds();
            }
        }
        if (cluster)
            followClusterView();
        else
            followPlainView();
    };

    window.updateMarkers = function (text) {
        record('updateMarkers', arguments);
        var list = parseJson(text, 'updateMarkers');
        if (!(list instanceof Array))
            return;
        var moved = [];
        var left = [];
        for (var i = 0; i < list.length; ++i) {
            var data = list[i];
            list[i] = null;
            if (!data || typeof data !== 'object')
                continue;
            var rec = markers[int(data.id)];
            var lat = num(data.lat);
            var lon = num(data.lon);
            if (!rec || !validLatLng(lat, lon))
                continue;
            if (takeLook(rec, data)) {
                var look = lookOf(rec);
                if (rec.marker) {
                    rec.marker.options.icon.options.look = look;
                    if (rec.marker._icon)
                        repaintIcon(rec.marker._icon, look);
                }
            }
            if (rec.lat !== lat || rec.lng !== lon) {
                if (cluster) {
                    var cell = leaveCell(rec);
                    if (cell)
                        left.push(cell);
                } else if (inView(rec.lat, rec.lng)) {
                    nearCount -= 1;
                }
                placeRecord(rec, lat, lon);
                if (!cluster && inView(lat, lon))
                    nearCount += 1;
                moved.push(rec);
            }
        }
        list = null;
        if (cluster) {
            moved.forEach(function (rec) {
                if (rec.marker)
                    rec.marker.setLatLng([rec.lat, rec.lng]);
            });
            if (moved.length)
                followClusterMoves(moved, left);
            return;
        }
        // A view that gets crowded or sparse changes between dots and elements.
        if (dense !== nearCount > PLAIN_ELEMENT_LIMIT) {
            followPlainView();
            return;
        }
        if (dense) {
            redrawDots();
            return;
        }
        var crossed = false;
        moved.forEach(function (rec) {
            var near = inView(rec.lat, rec.lng);
            if (animation && rec.marker && (near || inView(rec.marker.getLatLng().lat, rec.marker.getLatLng().lng))) {
                animateTo(rec);
            } else if (near) {
                crossed = crossed || !rec.marker;
                showElement(rec).setLatLng([rec.lat, rec.lng]);
            } else {
                dropElement(rec);
            }
        });
        if (crossed)
            followPlainView();
    };

    // Takes the markers of the objects off the map (a JSON array of ids);
    // ids without a marker are passed over.
    window.removeDevMarkers = function (text) {
        record('removeDevMarkers', arguments);
        var ids = parseJson(text, 'removeDevMarkers');
        if (!(ids instanceof Array))
            return;
        var gone = 0;
        for (var i = 0; i < ids.length; ++i) {
            var rec = markers[int(ids[i])];
            if (!rec)
                continue;
            dropElement(rec);
            removeRecord(rec);
            gone += 1;
        }
        if (gone)
            followView();
    };

    window.clearDevMarkers = function () {
        record('clearDevMarkers', arguments);
        dropShown();
        markers = {};
        markerList = [];
    };

    window.centerMapView = function (text, showMarker) {
        record('centerMapView', arguments);
        var at = parseJson(text, 'centerMapView');
        var lat = at ? num(at.lat) : null;
        var lon = at ? num(at.lon) : null;
        if (!validLatLng(lat, lon))
            return;
        fittedOnce = true;
        // No animation: the chart tracer moves the view many times a second.
        map.setView([lat, lon], map.getZoom(), { animate: false });
        if (centerMarker) {
            map.removeLayer(centerMarker);
            centerMarker = null;
        }
        if (int(showMarker) === 1) {
            centerMarker = L.circleMarker([lat, lon], { radius: 8, color: '#E8702A', weight: 3, fillOpacity: 0.4 });
            centerMarker.addTo(map);
        }
    };

    // Hands the current view over to the program, which keeps it as the home
    // view: {"lat", "lon", "zoom"} as JSON text.
    window.saveMapPosition = function () {
        record('saveMapPosition', arguments);
        var c = map.getCenter();
        if (!validLatLng(c.lat, c.lng))
            return false;
        homeView = { lat: c.lat, lon: c.lng, zoom: map.getZoom() };
        return JSON.stringify(homeView);
    };

    // The program's stored home view; with go 1 the map moves there.
    window.setHomeView = function (text, go) {
        record('setHomeView', arguments);
        var view = parseJson(text, 'setHomeView');
        if (!view || !validLatLng(num(view.lat), num(view.lon)) || num(view.zoom) === null)
            return;
        homeView = { lat: num(view.lat), lon: num(view.lon), zoom: int(view.zoom) };
        // The first call is the program's attach call: a kept view stays.
        var stay = !!keptAtLoad;
        keptAtLoad = null;
        if (int(go) === 1 && !stay) {
            fittedOnce = true;
            map.setView([homeView.lat, homeView.lon], homeView.zoom, { animate: false });
        }
    };

    window.setAnimation = function (enabled) {
        record('setAnimation', arguments);
        animation = enabled === true || enabled === 'true';
    };

    // ---- track -------------------------------------------------------------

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
            keyboard: false
        });
        return { marker: marker, div: div };
    }

    function removeTrack() {
        if (trackLayer)
            map.removeLayer(trackLayer);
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
                shown.push(made.div);
            }
        });
        trackLayer.addTo(map);
        trackInfo = { size: int(track.size), events: shown };
        var bounds = trackLayer.getBounds();
        if (bounds.isValid()) {
            fittedOnce = true;
            map.fitBounds(bounds, { padding: [30, 30], maxZoom: 16 });
        }
    };

    window.clearTrack = function () {
        record('clearTrack', arguments);
        removeTrack();
        // The chart tracer's dot belongs to the track.
        if (centerMarker) {
            map.removeLayer(centerMarker);
            centerMarker = null;
        }
    };

    // ---- geozones ----------------------------------------------------------

    // GeoJSON keeps [lon, lat]; Leaflet wants [lat, lon].
    function toLatLngs(ring) {
        var out = [];
        (ring instanceof Array ? ring : []).forEach(function (p) {
            if (p instanceof Array && validLatLng(num(p[1]), num(p[0])))
                out.push(L.latLng(num(p[1]), num(p[0])));
        });
        return out;
    }

    function ringOf(latlngs) {
        return latlngs.map(function (ll) { return [ll.lng, ll.lat]; });
    }

    function zoneStyle(row, selected) {
        var style = L.extend({}, ZONE_STYLE, selected ? ZONE_SELECTED : {});
        if (row && row.isBorder)
            style.dashArray = '6,4';
        return style;
    }

    // The layer of one geozone row, or null when its geometry is unusable.
    function zoneLayerOf(row) {
        var geometry = parseJson(row.geozone, 'geozone');
        if (!geometry || typeof geometry !== 'object')
            return null;
        var style = zoneStyle(row, false);
        if (geometry.type === 'Point') {
            var c = geometry.coordinates;
            if (!(c instanceof Array) || !validLatLng(num(c[1]), num(c[0])))
                return null;
            var radius = num(row.radius) || 0;
            if (radius > 0)
                return L.circle([num(c[1]), num(c[0])], L.extend({ radius: radius }, style));
            return L.circleMarker([num(c[1]), num(c[0])], L.extend({ radius: 7 }, style));
        }
        if (geometry.type === 'Polygon') {
            var rings = geometry.coordinates instanceof Array ? geometry.coordinates : [];
            // One ring, as drawn, or a list of rings, as stored.
            if (rings.length && rings[0] instanceof Array && !(rings[0][0] instanceof Array))
                rings = [rings];
            var latlngs = rings.map(toLatLngs).filter(function (r) { return r.length >= 3; });
            return latlngs.length ? L.polygon(latlngs, style) : null;
        }
        if (geometry.type === 'LineString') {
            var line = toLatLngs(geometry.coordinates);
            return line.length >= 2 ? L.polyline(line, style) : null;
        }
        try {
            return L.geoJSON(geometry, { style: function () { return style; } });
        } catch (e) {
            console.log('map: geozone geometry not drawn: ' + e.message);
            return null;
        }
    }

    function removeZone(id) {
        var zone = zones[id];
        if (!zone)
            return;
        if (editing && editing.id === id)
            stopEditing(true);
        zoneLayer.removeLayer(zone.layer);
        delete zones[id];
    }

    function addZone(id, row, layer) {
        removeZone(id);
        var label = element('span', 'zone-name', row.name);
        layer.bindTooltip(label, { sticky: true });
        layer.on('click', function (e) {
            if (drawing || editing)
                return;
            L.DomEvent.stop(e);
            report('clicked', String(id));
        });
        zoneLayer.addLayer(layer);
        zones[id] = { layer: layer, row: row };
        if (id === selectedZone && layer.setStyle)
            layer.setStyle(zoneStyle(row, true));
    }

    window.clearGeoZonesLayer = function () {
        record('clearGeoZonesLayer', arguments);
        endDrawing();
        if (editing)
            stopEditing(true);
        zoneLayer.clearLayers();
        zones = {};
        selectedZone = 0;
        report('cleared', '');
    };

    window.drawGeoZone = function (text) {
        record('drawGeoZone', arguments);
        var row = parseJson(text, 'drawGeoZone');
        if (!row || typeof row !== 'object')
            return;
        var layer = zoneLayerOf(row);
        if (!layer) {
            console.log('map: geozone ' + int(row.id) + ' has no usable geometry');
            return;
        }
        addZone(int(row.id), row, layer);
    };

    window.removeGeoZone = function (id) {
        record('removeGeoZone', arguments);
        removeZone(int(id));
    };

    window.centerOnGeoZone = function (id) {
        record('centerOnGeoZone', arguments);
        var zone = zones[int(id)];
        if (!zone)
            return;
        fittedOnce = true;
        if (zone.layer.getBounds)
            map.fitBounds(zone.layer.getBounds(), { padding: [30, 30], maxZoom: 17 });
        else
            map.setView(zone.layer.getLatLng(), Math.max(map.getZoom(), 15));
    };

    window.setSelectedStyle = function (id) {
        record('setSelectedStyle', arguments);
        selectedZone = int(id);
        for (var key in zones) {
            if (zones.hasOwnProperty(key) && zones[key].layer.setStyle)
                zones[key].layer.setStyle(zoneStyle(zones[key].row, int(key) === selectedZone));
        }
    };

    // Drawing: a click adds a vertex (a circle takes its centre and then a
    // point of its edge, a point one click), a double click ends a polygon,
    // Escape cancels. The result becomes the draft geozone 0.
    function geometryText(type, latlngs) {
        if (type === 'Polygon')
            return JSON.stringify({ type: 'Polygon', coordinates: ringOf(latlngs) });
        return JSON.stringify({ type: 'Point', coordinates: [latlngs[0].lng, latlngs[0].lat] });
    }

    function endDrawing() {
        if (!drawing)
            return;
        if (drawing.preview)
            map.removeLayer(drawing.preview);
        drawing = null;
        L.DomUtil.removeClass(map.getContainer(), 'drawing');
        map.doubleClickZoom.enable();
    }

    function finishDrawing(radius) {
        var type = drawing.type;
        var points = drawing.points.slice();
        endDrawing();
        var geometry = geometryText(type, points);
        var row = { id: 0, name: '', radius: radius, geozone: JSON.parse(geometry) };
        var layer = zoneLayerOf(row);
        if (layer) {
            layer.setStyle(DRAFT_STYLE);
            addZone(0, row, layer);
        }
        var c = connector();
        if (c)
            c.saveGeoZone(0, '', geometry, radius);
        report('drawComplited', '');
    }

    function updatePreview(cursor) {
        if (!drawing)
            return;
        if (drawing.preview)
            map.removeLayer(drawing.preview);
        drawing.preview = null;
        var points = drawing.points;
        if (drawing.type === 'Point' && points.length === 1 && cursor)
            drawing.preview = L.circle(points[0], L.extend({ radius: points[0].distanceTo(cursor) }, DRAFT_STYLE));
        else if (drawing.type === 'Polygon' && points.length)
            drawing.preview = L.polygon(cursor ? points.concat([cursor]) : points, DRAFT_STYLE);
        if (drawing.preview)
            drawing.preview.addTo(map);
    }

    function onDrawClick(e) {
        if (!drawing)
            return;
        var points = drawing.points;
        if (drawing.type === 'POI') {
            points.push(e.latlng);
            finishDrawing(0);
            return;
        }
        if (drawing.type === 'Point') {
            if (!points.length) {
                points.push(e.latlng);
                updatePreview(e.latlng);
            } else {
                finishDrawing(points[0].distanceTo(e.latlng));
            }
            return;
        }
        // The two clicks of a double click land on one spot: keep one vertex.
        var last = points.length ? map.latLngToContainerPoint(points[points.length - 1]) : null;
        if (last && last.distanceTo(map.latLngToContainerPoint(e.latlng)) < 4)
            return;
        points.push(e.latlng);
        updatePreview(null);
    }

    function onDrawDoubleClick() {
        if (drawing && drawing.type === 'Polygon' && drawing.points.length >= 3)
            finishDrawing(0);
        else if (editing)
            stopEditing(false, true);
    }

    function onMouseMove(e) {
        if (drawing && drawing.points.length)
            updatePreview(e.latlng);
    }

    window.beginDrawGeoZone = function (type) {
        record('beginDrawGeoZone', arguments);
        endDrawing();
        if (editing)
            stopEditing(true);
        removeZone(0);
        var kind = type === 'Polygon' || type === 'POI' ? type : 'Point';
        drawing = { type: kind, points: [], preview: null };
        L.DomUtil.addClass(map.getContainer(), 'drawing');
        map.doubleClickZoom.disable();
    };

    window.cancelDrawGeoZone = function () {
        record('cancelDrawGeoZone', arguments);
        endDrawing();
    };

    // Editing: handles on the vertices (or the centre and the edge of a
    // circle); every moved handle reports the new geometry, a double click
    // ends, Escape puts the geozone back.
    function handle(latlng, onMove, onEnd) {
        var h = L.marker(latlng, {
            draggable: true, keyboard: false,
            icon: L.divIcon({ className: 'draw-handle', iconSize: [12, 12], iconAnchor: [6, 6] })
        });
        h.on('drag', function () { onMove(h.getLatLng()); });
        h.on('dragend', onEnd);
        h.addTo(map);
        return h;
    }

    function reportEdit() {
        if (!editing)
            return;
        var zone = zones[editing.id];
        if (!zone)
            return;
        var layer = zone.layer;
        var geometry;
        var radius = 0;
        if (layer instanceof L.Polygon)
            geometry = geometryText('Polygon', layer.getLatLngs()[0]);
        else if (layer.getLatLng)
            geometry = geometryText('Point', [layer.getLatLng()]);
        else
            return;
        if (layer instanceof L.Circle)
            radius = layer.getRadius();
        var c = connector();
        if (c)
            c.saveGeoZone(editing.id, String(zone.row.name || ''), geometry, radius);
    }

    function stopEditing(revert, completed) {
        if (!editing)
            return;
        var zone = zones[editing.id];
        editing.handles.forEach(function (h) { map.removeLayer(h); });
        if (revert && zone) {
            if (zone.layer instanceof L.Polygon)
                zone.layer.setLatLngs(editing.original);
            else if (zone.layer.setLatLng)
                zone.layer.setLatLng(editing.original);
            if (zone.layer instanceof L.Circle)
                zone.layer.setRadius(editing.radius);
        }
        editing = null;
        map.doubleClickZoom.enable();
        if (completed)
            report('drawComplited', '');
    }

    window.beginEditGeoZone = function (id) {
        record('beginEditGeoZone', arguments);
        endDrawing();
        if (editing)
            stopEditing(true);
        var key = int(id);
        var zone = zones[key];
        if (!zone)
            return;
        var layer = zone.layer;
        editing = { id: key, handles: [], original: null, radius: 0 };
        map.doubleClickZoom.disable();
        if (layer instanceof L.Polygon) {
            var ring = layer.getLatLngs()[0];
            editing.original = layer.getLatLngs().map(function (r) { return r.slice(); });
            ring.forEach(function (ll, index) {
                editing.handles.push(handle(ll, function (moved) {
                    ring[index] = moved;
                    layer.setLatLngs(layer.getLatLngs());
                }, reportEdit));
            });
        } else if (layer.getLatLng) {
            editing.original = layer.getLatLng();
            var isCircle = layer instanceof L.Circle;
            editing.radius = isCircle ? layer.getRadius() : 0;
            var edgeOf = function () {
                var c = layer.getLatLng();
                var metresPerDegree = 111320 * Math.cos(c.lat * Math.PI / 180);
                return L.latLng(c.lat, c.lng + layer.getRadius() / Math.max(metresPerDegree, 1));
            };
            var edge = null;
            editing.handles.push(handle(layer.getLatLng(), function (moved) {
                layer.setLatLng(moved);
                if (edge)
                    edge.setLatLng(edgeOf());
            }, reportEdit));
            if (isCircle) {
                edge = handle(edgeOf(), function (moved) {
                    layer.setRadius(layer.getLatLng().distanceTo(moved));
                }, reportEdit);
                editing.handles.push(edge);
            }
        }
    };

    window.endEditGeoZone = function (revert) {
        record('endEditGeoZone', arguments);
        stopEditing(revert === true || revert === 'true');
    };

    // ---- geocoder and notices ----------------------------------------------

    window.setGeocoderName = function (name) {
        record('setGeocoderName', arguments);
        geocoderName = String(name);
    };

    // The program tells which parts of the view its windows leave clear
    // (each [x, y, width, height]); an open pop-up moves into one.
    window.setClearAreas = function (list) {
        record('setClearAreas', arguments);
        clearAreas = [];
        if (list instanceof Array) {
            for (var i = 0; i < list.length; ++i) {
                var a = list[i] instanceof Array && list[i].length === 4 ? list[i] : [];
                var area = { x: num(a[0]), y: num(a[1]), width: num(a[2]), height: num(a[3]) };
                if (area.x !== null && area.y !== null && area.width > 0 && area.height > 0)
                    clearAreas.push(area);
            }
        }
        if (notice && map && map.hasLayer(notice.popup))
            fitPopup(false);
    };

    // The pop-up whole in a part of the view that neither a window of the
    // program nor a control of the page covers: moved to its middle
    // (recentre), or just enough to be whole there.
    function fitPopup(recentre) {
        if (map.hasLayer(notice.popup))
            QuillmarPopupPlace.fit(map, notice.popup, notice.box, clearAreas, recentre);
    }

    window.openNoticePopup = function (value) {
        record('openNoticePopup', arguments);
        var data = parseJson(value, 'openNoticePopup');
        if (!data || typeof data !== 'object')
            return;
        var sender = parseJson(data.senderData || '{}', 'senderData') || {};
        var lat = num(sender.lat);
        var lon = num(sender.lon);
        var placed = validLatLng(lat, lon);
        var at = placed ? L.latLng(lat, lon) : map.getCenter();
        var box = element('div', 'notice');
        box.appendChild(element('div', 'notice-title', data.title || ''));
        box.appendChild(element('div', 'notice-time', data.timeString || ''));
        if (sender.name)
            box.appendChild(element('div', 'notice-sender', sender.name));
        box.appendChild(element('div', 'notice-message', data.message || ''));
        var address = element('div', 'notice-address');
        box.appendChild(address);
        if (notice)
            map.closePopup(notice.popup);
        // The notice's place goes to the middle of the map first; once the
        // pop-up shows its size, to the middle of the part of the map that
        // the program's windows and the page's controls leave clear and that
        // holds it. Left to the pop-up's own panning, a place out of sight
        // would end up at the edge the map had to move towards.
        if (placed) {
            fittedOnce = true;
            map.setView(at, map.getZoom(), { animate: false });
        }
        var popup = L.popup({ maxWidth: QuillmarPopupPlace.WIDTH, autoPan: false }).setLatLng(at).setContent(box);
        popup.openOn(map);
        notice = { popup: popup, box: box, address: address, data: data };
        fitPopup(placed);
    };

    window.appendAddressToNoticePopup = function (text) {
        record('appendAddressToNoticePopup', arguments);
        if (!notice)
            return;
        notice.address.appendChild(element('div', 'notice-address-line', text));
        if (geocoderName)
            notice.address.appendChild(element('div', 'notice-geocoder', geocoderName));
        fitPopup(false);
    };

    // ---- for tests -----------------------------------------------------------

    function textOf(root, className) {
        var el = root ? root.getElementsByClassName(className)[0] : null;
        return el ? el.textContent : null;
    }

    // A polygon's first ring, or a circle's or point's centre and radius.
    function shapeOf(layer) {
        if (layer instanceof L.Polygon)
            return ringOf(layer.getLatLngs()[0]);
        if (layer.getLatLng) {
            var c = layer.getLatLng();
            return [[c.lng, c.lat], layer instanceof L.Circle ? layer.getRadius() : 0];
        }
        return null;
    }

    // Everything the page holds, as JSON text, with the texts read back from
    // the document so that a test sees what a person would see.
    window.dump = function () {
        flushDots();
        var shown = [];
        for (var id in markers) {
            if (!markers.hasOwnProperty(id))
                continue;
            var m = markers[id];
            var probe = labelOf(lookOf(m));
            shown.push({ id: int(id), lat: m.lat, lon: m.lng, textA: textOf(probe, 'dev-a'),
                         textB: textOf(probe, 'dev-b'), fillStyle: probe.style.backgroundColor });
        }
        // The markers that have an element in the document, as it reads.
        var drawn = [];
        var elements = document.getElementsByClassName('dev-marker');
        for (var e = 0; e < elements.length; e += 1) {
            var div = elements[e];
            var arrow = div.getElementsByClassName('dev-arrow')[0];
            var label = div.getElementsByClassName('dev-label')[0];
            var name = div.getElementsByClassName('dev-a')[0];
            var box = label.getBoundingClientRect();
            drawn.push({ textA: textOf(div, 'dev-a'), textB: textOf(div, 'dev-b'),
                         classes: div.firstChild.className, arrow: arrow ? arrow.style.transform : null,
                         fillStyle: label.style.backgroundColor, title: label.title,
                         labelLeft: box.left, labelRight: box.right,
                         nameCut: name.scrollWidth > name.clientWidth });
        }
        // The clusters shown, by the counts they read.
        var clusterCounts = [];
        var clusterElements = document.getElementsByClassName('marker-cluster');
        for (var c = 0; c < clusterElements.length; c += 1)
            clusterCounts.push(int(clusterElements[c].textContent));
        var zoneList = [];
        for (var key in zones) {
            if (zones.hasOwnProperty(key)) {
                var tip = zones[key].layer.getTooltip();
                zoneList.push({ id: int(key), name: tip ? tip.getContent().textContent : null,
                                selected: int(key) === selectedZone, shape: shapeOf(zones[key].layer) });
            }
        }
        var noticeState = null;
        if (notice) {
            var lines = [];
            var nodes = notice.address.getElementsByClassName('notice-address-line');
            for (var i = 0; i < nodes.length; i += 1)
                lines.push(nodes[i].textContent);
            var place = map.latLngToContainerPoint(notice.popup.getLatLng());
            var size = map.getSize();
            var open = map.hasLayer(notice.popup);
            // Text that runs past the pop-up's edge is cut off.
            var cut = false;
            var parts = [notice.popup._contentNode, notice.box]
                .concat(Array.prototype.slice.call(notice.box.getElementsByTagName('div')));
            for (var p = 0; p < parts.length; p += 1)
                cut = cut || parts[p].scrollWidth > parts[p].clientWidth;
            noticeState = { open: open, title: textOf(notice.box, 'notice-title'),
                            box: open ? QuillmarPopupPlace.popupBox(map, notice.popup) : null, textCut: cut,
                            scrolled: notice.popup._contentNode.className.indexOf('leaflet-popup-scrolled') >= 0,
                            place: { x: place.x, y: place.y, width: size.x, height: size.y },
                            message: textOf(notice.box, 'notice-message'), sender: textOf(notice.box, 'notice-sender'),
                            time: textOf(notice.box, 'notice-time'), addresses: lines };
        }
        var center = map.getCenter();
        return JSON.stringify({
            initialized: initialized,
            callCount: callCount,
            calls: calls,
            query: query,
            tiles: tileTemplate,
            cluster: cluster,
            animation: animation,
            markers: shown,
            drawn: drawn,
            clusters: clusterCounts,
            dots: dotLayer ? dotLayer._drawn.length / 3 : 0,
            centerMarker: centerMarker ? [centerMarker.getLatLng().lat, centerMarker.getLatLng().lng] : null,
            track: trackInfo ? { size: trackInfo.size, events: trackInfo.events.map(function (div) {
                return { kind: div.className, textA: textOf(div, 'ev-a'), textB: textOf(div, 'ev-b') };
            }) } : null,
            zones: zoneList,
            drawing: drawing ? { type: drawing.type, points: drawing.points.length } : null,
            editing: editing ? editing.id : null,
            geocoderName: geocoderName,
            notice: noticeState,
            clearAreas: clearAreas,
            controls: QuillmarPopupPlace.controlBoxes(map),
            view: { lat: center.lat, lon: center.lng, zoom: map.getZoom() },
            home: loadHome(),
            scripts: document.getElementsByTagName('script').length
        });
    };

    // Test-only: the screen point of a position, to click and drag there.
    window.pointOf = function (lat, lon) {
        var p = map.latLngToContainerPoint([lat, lon]);
        return JSON.stringify({ x: p.x, y: p.y });
    };

    // A page that is made to call alert() shows it in the record.
    window.alert = function () {
        record('alert', arguments);
    };

    // ---- start ---------------------------------------------------------------

    function init() {
        query = readQuery();
        tileTemplate = chooseTiles(query.tiles);
        map = L.map('map', { maxZoom: MAX_ZOOM, minZoom: 2, zoomControl: true, attributionControl: true });
        map.attributionControl.setPrefix(false);
        keptAtLoad = keptView();
        if (keptAtLoad) {
            fittedOnce = true;
            map.setView([keptAtLoad.lat, keptAtLoad.lon], keptAtLoad.zoom, { animate: false });
        } else {
            map.setView(DEFAULT_CENTER, DEFAULT_ZOOM);
        }
        if (tileTemplate) {
            L.tileLayer(tileTemplate, {
                maxZoom: MAX_ZOOM,
                attribution: tileTemplate.charAt(0) === '/' ? 'Quillmar demo map' : ''
            }).addTo(map);
        }
        zoneLayer = L.featureGroup().addTo(map);
        startMarkers();
        map.on('click', onDrawClick);
        map.on('dblclick', onDrawDoubleClick);
        map.on('mousemove', onMouseMove);
        document.addEventListener('keydown', function (e) {
            if (e.keyCode !== 27)
                return;
            if (drawing) {
                endDrawing();
                report('drawCanceled', '');
            } else if (editing) {
                stopEditing(true);
                report('drawCanceled', '');
            }
        });
        initialized = true;
        var c = connector();
        if (c)
            c.initComplited();
    }

    if (document.readyState === 'complete')
        init();
    else
        window.addEventListener('load', init);
}());
