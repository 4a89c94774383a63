// The program's marker calls: objects added, moved, taken off, shown with
// clusters or without, and animated as they move.
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;
    var parseJson = Q.parseJson;
    var num = Q.num;
    var int = Q.int;
    var validLatLng = Q.validLatLng;
    var keepView = Q.keepView;
    var loadHome = Q.loadHome;
    var dropKeptView = Q.dropKeptView;
    var Record = Q.Record;
    var takeLook = Q.takeLook;
    var lookOf = Q.lookOf;
    var repaintIcon = Q.repaintIcon;
    var placeRecord = Q.placeRecord;
    var eachMarker = Q.eachMarker;
    var addRecord = Q.addRecord;
    var removeRecord = Q.removeRecord;
    var markerById = Q.markerById;
    var clearRecords = Q.clearRecords;
    var setViewBounds = Q.setViewBounds;
    var inView = Q.inView;
    var showElement = Q.showElement;
    var dropElement = Q.dropElement;
    var PLAIN_ELEMENT_LIMIT = Q.PLAIN_ELEMENT_LIMIT;
    var isDense = Q.isDense;
    var setDense = Q.setDense;
    var redrawDots = Q.redrawDots;
    var followPlainView = Q.followPlainView;
    var leaveCell = Q.leaveCell;
    var followClusterView = Q.followClusterView;
    var followClusterMoves = Q.followClusterMoves;
    var dropClusters = Q.dropClusters;
    var startMarkerElements = Q.startMarkerElements;
    var startClusters = Q.startClusters;
    var onDotClick = Q.onDotClick;
    var hideDots = Q.hideDots;
    var select = Q.select;

    var animation = false;
    var cluster = true;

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
                if (!cluster && !isDense() && !inView(rec.lat, rec.lng))
                    dropElement(rec);
            }
        }, 40);
    }

    function followView() {
        if (!S.map)
            return;
        if (cluster)
            followClusterView();
        else
            followPlainView();
    }

    function dropShown() {
        S.nearCount = 0;
        eachMarker(dropElement);
        setDense(false);
        dropClusters();
    }

    function setClusterMode(clustered) {
        if (clustered === cluster)
            return;
        dropShown();
        cluster = clustered;
    }

    function startMarkers() {
        startMarkerElements();
        startClusters();
        S.map.on('moveend', followView);
        S.map.on('moveend', keepView);
        S.map.on('click', onDotClick);
        S.map.on('dragstart', function () {
            S.fittedOnce = true;
        });
        S.map.on('zoomstart', hideDots);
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
            var old = markerById(id);
            if (old) {
                dropElement(old);
                removeRecord(old);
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
            dropKeptView();
        if (!S.fittedOnce && !loadHome() && added.length) {
            S.fittedOnce = true;
            var bounds = L.latLngBounds(added.map(function (r) { return [r.lat, r.lng]; }));
            if (bounds.isValid()) {
                S.map.fitBounds(bounds, { padding: [40, 40], maxZoom: 15, animate: false });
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
            var rec = markerById(int(data.id));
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
                    S.nearCount -= 1;
                }
                placeRecord(rec, lat, lon);
                if (!cluster && inView(lat, lon))
                    S.nearCount += 1;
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
        if (isDense() !== S.nearCount > PLAIN_ELEMENT_LIMIT) {
            followPlainView();
            return;
        }
        if (isDense()) {
            redrawDots();
            // Among dots only the chosen object has an element to move.
            moved.forEach(function (rec) {
                if (rec.marker)
                    rec.marker.setLatLng([rec.lat, rec.lng]);
            });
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
            var rec = markerById(int(ids[i]));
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
        clearRecords();
        S.selectedId = 0;
    };

    // The object chosen in the program's object tree (0: none); its marker
    // may come before or after. It is drawn on its own, never in a cluster,
    // and above the clusters and the other objects.
    window.selectDevMarker = function (id) {
        record('selectDevMarker', arguments);
        var chosen = int(id);
        if (chosen === S.selectedId)
            return;
        select(chosen);
        followView();
    };

    window.setAnimation = function (enabled) {
        record('setAnimation', arguments);
        animation = enabled === true || enabled === 'true';
    };

    function dumpMarkerLayer() {
        return { cluster: cluster, animation: animation };
    }

    Q.startMarkers = startMarkers;
    Q.dumpMarkerLayer = dumpMarkerLayer;
}(QuillmarMap));
