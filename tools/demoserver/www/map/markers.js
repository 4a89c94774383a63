// The objects' markers: the page keeps every object it was given as a small
// record (its place and its look) and gives document elements only to what
// can be seen, the objects and clusters in the view and a margin around it
// (clusters.js lays the clusters, dots.js the dots of a crowded view without
// them, markerlayer.js takes the program's calls). This script holds the
// records and the element of one object.
(function (Q) {
    'use strict';

    var S = Q.state;
    var connector = Q.connector;
    var num = Q.num;
    var int = Q.int;
    var element = Q.element;
    var textOf = Q.textOf;

    var FILL_PATTERN = /^rgba?\([0-9.,\s]+\)$/;
    // Lifts the chosen object's element above every cluster and object
    // element, whose order otherwise follows their height on the screen.
    var SELECTED_Z = 1000000;
    // The elements cover the view and this much of its size around it.
    var VIEW_MARGIN = 0.25;
    var markerLayer = null;
    var markers = {};
    // The records of markers (by id) once more in a plain list: walking an
    // object keyed by numbers is slow in the program's WebKit.
    var markerList = [];
    var viewBox = null;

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

    function isSelected(rec) {
        return rec.id === S.selectedId;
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
            div._quillmarId = this.options.id;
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
        var b = S.map.getBounds().pad(VIEW_MARGIN);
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
        var selected = isSelected(rec);
        var icon = new DeviceIcon({ look: lookOf(rec), id: rec.id, className: selected ? 'dev-marker dev-selected' : 'dev-marker' });
        var marker = new DeviceMarker([rec.lat, rec.lng], { icon: icon, keyboard: false,
                                                            zIndexOffset: selected ? SELECTED_Z : 0 });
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

    // The chosen object has its element whenever it is near the view, never
    // a share in a cluster or a dot.
    function showSelected() {
        var rec = markers[S.selectedId];
        if (!rec)
            return null;
        if (inView(rec.lat, rec.lng))
            return showElement(rec);
        dropElement(rec);
        return null;
    }

    // A new choice: the elements of the old and the new chosen object are
    // made anew with their place in the order.
    function select(id) {
        var was = markers[S.selectedId];
        S.selectedId = id > 0 ? id : 0;
        var now = markers[S.selectedId];
        if (was)
            dropElement(was);
        if (now)
            dropElement(now);
    }

    function startMarkerElements() {
        markerLayer = L.layerGroup().addTo(S.map);
    }

    function markerById(id) {
        return markers[id];
    }

    // The list itself, for a walk that cannot afford a call per record.
    function markerRecords() {
        return markerList;
    }

    function clearRecords() {
        markers = {};
        markerList = [];
    }

    function viewBounds() {
        return viewBox;
    }

    // Every object's record, read back through the element its look would
    // make, and the markers that have an element in the document, as it reads.
    function dumpMarkers() {
        var shown = [];
        for (var id in markers) {
            if (!markers.hasOwnProperty(id))
                continue;
            var m = markers[id];
            var probe = labelOf(lookOf(m));
            shown.push({ id: int(id), lat: m.lat, lon: m.lng, textA: textOf(probe, 'dev-a'),
                         textB: textOf(probe, 'dev-b'), fillStyle: probe.style.backgroundColor });
        }
        var drawn = [];
        var elements = document.getElementsByClassName('dev-marker');
        for (var e = 0; e < elements.length; e += 1) {
            var div = elements[e];
            var arrow = div.getElementsByClassName('dev-arrow')[0];
            var label = div.getElementsByClassName('dev-label')[0];
            var name = div.getElementsByClassName('dev-a')[0];
            var box = label.getBoundingClientRect();
            drawn.push({ id: div._quillmarId || 0, selected: /\bdev-selected\b/.test(div.className),
                         textA: textOf(div, 'dev-a'), textB: textOf(div, 'dev-b'),
                         classes: div.firstChild.className, arrow: arrow ? arrow.style.transform : null,
                         fillStyle: label.style.backgroundColor, title: label.title,
                         labelLeft: box.left, labelRight: box.right,
                         nameCut: name.scrollWidth > name.clientWidth });
        }
        return { markers: shown, drawn: drawn, selected: S.selectedId };
    }

    Q.OFFLINE = OFFLINE;
    Q.ALARM = ALARM;
    Q.Record = Record;
    Q.takeLook = takeLook;
    Q.lookOf = lookOf;
    Q.repaintIcon = repaintIcon;
    Q.worldX = worldX;
    Q.worldY = worldY;
    Q.placeRecord = placeRecord;
    Q.eachMarker = eachMarker;
    Q.addRecord = addRecord;
    Q.removeRecord = removeRecord;
    Q.markerById = markerById;
    Q.markerRecords = markerRecords;
    Q.clearRecords = clearRecords;
    Q.setViewBounds = setViewBounds;
    Q.viewBounds = viewBounds;
    Q.inView = inView;
    Q.isSelected = isSelected;
    Q.showSelected = showSelected;
    Q.select = select;
    Q.showElement = showElement;
    Q.dropElement = dropElement;
    Q.startMarkerElements = startMarkerElements;
    Q.dumpMarkers = dumpMarkers;
}(QuillmarMap));
