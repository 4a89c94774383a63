// Geozones on the map: drawn from the program's rows, selected, shown
// whole; drawn anew by the operator, and edited by their handles.
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;
    var connector = Q.connector;
    var report = Q.report;
    var parseJson = Q.parseJson;
    var num = Q.num;
    var int = Q.int;
    var element = Q.element;
    var validLatLng = Q.validLatLng;

    var ZONE_STYLE = { color: '#1f6fbf', weight: 2, opacity: 0.9, fillOpacity: 0.15, dashArray: null };
    var ZONE_SELECTED = { color: '#E8702A', weight: 4, opacity: 1, fillOpacity: 0.3 };
    var DRAFT_STYLE = { color: '#E8702A', weight: 2, opacity: 1, fillOpacity: 0.2, dashArray: '4,4' };

    var zoneLayer = null;
    var zones = {};
    var selectedZone = 0;
    var drawing = null;
    var editing = null;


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
        S.fittedOnce = true;
        if (zone.layer.getBounds)
            S.map.fitBounds(zone.layer.getBounds(), { padding: [30, 30], maxZoom: 17 });
        else
            S.map.setView(zone.layer.getLatLng(), Math.max(S.map.getZoom(), 15));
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
            S.map.removeLayer(drawing.preview);
        drawing = null;
        L.DomUtil.removeClass(S.map.getContainer(), 'drawing');
        S.map.doubleClickZoom.enable();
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
            S.map.removeLayer(drawing.preview);
        drawing.preview = null;
        var points = drawing.points;
        if (drawing.type === 'Point' && points.length === 1 && cursor)
            drawing.preview = L.circle(points[0], L.extend({ radius: points[0].distanceTo(cursor) }, DRAFT_STYLE));
        else if (drawing.type === 'Polygon' && points.length)
            drawing.preview = L.polygon(cursor ? points.concat([cursor]) : points, DRAFT_STYLE);
        if (drawing.preview)
            drawing.preview.addTo(S.map);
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
        var last = points.length ? S.map.latLngToContainerPoint(points[points.length - 1]) : null;
        if (last && last.distanceTo(S.map.latLngToContainerPoint(e.latlng)) < 4)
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
        L.DomUtil.addClass(S.map.getContainer(), 'drawing');
        S.map.doubleClickZoom.disable();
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
        h.addTo(S.map);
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
        editing.handles.forEach(function (h) { S.map.removeLayer(h); });
        if (revert && zone) {
            if (zone.layer instanceof L.Polygon)
                zone.layer.setLatLngs(editing.original);
            else if (zone.layer.setLatLng)
                zone.layer.setLatLng(editing.original);
            if (zone.layer instanceof L.Circle)
                zone.layer.setRadius(editing.radius);
        }
        editing = null;
        S.map.doubleClickZoom.enable();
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
        S.map.doubleClickZoom.disable();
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

    function startZoneLayer() {
        zoneLayer = L.featureGroup().addTo(S.map);
    }

    // Clicks draw, a double click ends, Escape cancels a drawing or an edit.
    function startDrawing() {
        S.map.on('click', onDrawClick);
        S.map.on('dblclick', onDrawDoubleClick);
        S.map.on('mousemove', onMouseMove);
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
    }

    // While the operator draws or edits a geozone, clicks on objects are not theirs.
    function drawingOrEditing() {
        return !!(drawing || editing);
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

    function dumpZones() {
        var zoneList = [];
        for (var key in zones) {
            if (zones.hasOwnProperty(key)) {
                var tip = zones[key].layer.getTooltip();
                zoneList.push({ id: int(key), name: tip ? tip.getContent().textContent : null,
                                selected: int(key) === selectedZone, shape: shapeOf(zones[key].layer) });
            }
        }
        return {
            zones: zoneList,
            drawing: drawing ? { type: drawing.type, points: drawing.points.length } : null,
            editing: editing ? editing.id : null
        };
    }

    Q.startZoneLayer = startZoneLayer;
    Q.startDrawing = startDrawing;
    Q.drawingOrEditing = drawingOrEditing;
    Q.dumpZones = dumpZones;
}(QuillmarMap));
