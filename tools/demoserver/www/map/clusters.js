// With clusters: a grid over all objects' places at the view's zoom, whose
// cells of more than one object show as clusters.
(function (Q) {
    'use strict';

    var S = Q.state;
    var int = Q.int;
    var element = Q.element;
    var MAX_ZOOM = Q.MAX_ZOOM;
    var worldX = Q.worldX;
    var worldY = Q.worldY;
    var eachMarker = Q.eachMarker;
    var markerRecords = Q.markerRecords;
    var setViewBounds = Q.setViewBounds;
    var viewBounds = Q.viewBounds;
    var inView = Q.inView;
    var showElement = Q.showElement;
    var dropElement = Q.dropElement;
    var isSelected = Q.isSelected;
    var markerById = Q.markerById;

    var CLUSTER_RADIUS = 60;
    // Closer than this every object is shown on its own.
    var CLUSTER_MAX_ZOOM = 16;
    var clusterLayer = null;
    var clusterMarkers = {};
    var viewStamp = 0;
    // The grid of clusters of the current view, kept so that an update moves
    // its objects between cells rather than laying the grid anew.
    var grid = null;
    var gridStamp = 0;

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
        var viewBox = viewBounds();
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
        var markerList = markerRecords();
        for (var i = 0; i < markerList.length; ++i)
            joinCell(markerList[i]);
        return grid.cells;
    }

    function slotOf(rec) {
        var cx = Math.floor(rec.x * grid.scale) - grid.left;
        var cy = Math.floor(rec.y * grid.scale) - grid.top;
        return cx < 0 || cy < 0 || cx >= grid.columns || cy >= grid.height ? -1 : cx * grid.height + cy;
    }

    // Puts a record into its cell of the grid (none outside the view, and
    // none for the chosen object, which is always shown on its own); the
    // cell it went into, or null.
    function joinCell(rec) {
        var slot = isSelected(rec) ? -1 : slotOf(rec);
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
        var zoom = Math.max(S.map.getBoundsZoom(bounds), S.map.getZoom() + 1);
        S.map.setView(bounds.getCenter(), Math.min(zoom, MAX_ZOOM));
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
            showAlone(cell.members[0]);
            return;
        }
        if (cell.n > 1) {
            var at = worldLatLng(cell.sx / cell.n, cell.sy / cell.n);
            if (inView(at.lat, at.lng))
                showCluster(cell, at, clusters);
        }
    }

    // An object shown on its own: its element while it is near the view.
    function showAlone(rec) {
        if (inView(rec.lat, rec.lng)) {
            showElement(rec);
            rec.stamp = viewStamp;
        } else {
            dropElement(rec);
        }
    }

    // Objects alone in their cell (or all of them, close up) and the chosen
    // object get their own elements; the clusters near the view theirs;
    // everything else none.
    function followClusterView() {
        setViewBounds();
        var zoom = S.map.getZoom();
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
            var selected = markerById(S.selectedId);
            if (selected)
                showAlone(selected);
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
        if (S.map.getZoom() > CLUSTER_MAX_ZOOM && viewBounds()) {
            for (var n = 0; n < moved.length; ++n)
                showAlone(moved[n]);
            return;
        }
        if (!grid || grid.zoom !== S.map.getZoom()) {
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
            if (isSelected(rec)) {
                showAlone(rec);
                continue;
            }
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


    function startClusters() {
        clusterLayer = L.layerGroup().addTo(S.map);
    }

    function dropClusters() {
        grid = null;
        if (clusterLayer)
            clusterLayer.clearLayers();
        clusterMarkers = {};
    }

    // The clusters shown, by the counts they read.
    function clusterCounts() {
        var counts = [];
        var elements = document.getElementsByClassName('marker-cluster');
        for (var c = 0; c < elements.length; c += 1)
            counts.push(int(elements[c].textContent));
        return counts;
    }

    Q.startClusters = startClusters;
    Q.leaveCell = leaveCell;
    Q.followClusterView = followClusterView;
    Q.followClusterMoves = followClusterMoves;
    Q.dropClusters = dropClusters;
    Q.clusterCounts = clusterCounts;
}(QuillmarMap));
