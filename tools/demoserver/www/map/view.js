// Where the map looks: the map and its tiles, the home view the program
// keeps, the view kept across a reload of the page, and the centre the
// program moves the view to.
(function (Q) {
    'use strict';

    var S = Q.state;
    var record = Q.record;
    var parseJson = Q.parseJson;
    var num = Q.num;
    var int = Q.int;
    var validLatLng = Q.validLatLng;

    var DEFAULT_CENTER = [55.7963, 49.1064];
    var DEFAULT_ZOOM = 11;
    var MAX_ZOOM = Q.MAX_ZOOM;

    var query = {};
    var tileTemplate = '';
    var centerMarker = null;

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
        if (!S.map || !(S.fittedOnce || homeView))
            return;
        var c = S.map.getCenter();
        if (!validLatLng(c.lat, c.lng))
            return;
        try {
            window.sessionStorage.setItem(VIEW_KEY, JSON.stringify({ lat: c.lat, lon: c.lng, zoom: S.map.getZoom() }));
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

    // Objects came: the program's next call to go home may move the view.
    function dropKeptView() {
        keptAtLoad = null;
    }

    // The map at the kept view or the default one, with its tiles.
    function createMap() {
        query = readQuery();
        tileTemplate = chooseTiles(query.tiles);
        var map = L.map('map', { maxZoom: MAX_ZOOM, minZoom: 2, zoomControl: true, attributionControl: true });
        S.map = map;
        map.attributionControl.setPrefix(false);
        keptAtLoad = keptView();
        if (keptAtLoad) {
            S.fittedOnce = true;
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
        return map;
    }

    // The chart tracer's dot, which belongs to the track.
    function dropCenterMarker() {
        if (centerMarker) {
            S.map.removeLayer(centerMarker);
            centerMarker = null;
        }
    }

    window.centerMapView = function (text, showMarker) {
        record('centerMapView', arguments);
        var at = parseJson(text, 'centerMapView');
        var lat = at ? num(at.lat) : null;
        var lon = at ? num(at.lon) : null;
        if (!validLatLng(lat, lon))
            return;
        S.fittedOnce = true;
        // No animation: the chart tracer moves the view many times a second.
        S.map.setView([lat, lon], S.map.getZoom(), { animate: false });
        dropCenterMarker();
        if (int(showMarker) === 1) {
            centerMarker = L.circleMarker([lat, lon], { radius: 8, color: '#E8702A', weight: 3, fillOpacity: 0.4 });
            centerMarker.addTo(S.map);
        }
    };

    // Hands the current view over to the program, which keeps it as the home
    // view: {"lat", "lon", "zoom"} as JSON text.
    window.saveMapPosition = function () {
        record('saveMapPosition', arguments);
        var c = S.map.getCenter();
        if (!validLatLng(c.lat, c.lng))
            return false;
        homeView = { lat: c.lat, lon: c.lng, zoom: S.map.getZoom() };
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
            S.fittedOnce = true;
            S.map.setView([homeView.lat, homeView.lon], homeView.zoom, { animate: false });
        }
    };

    function dumpView() {
        var center = S.map.getCenter();
        return {
            query: query,
            tiles: tileTemplate,
            centerMarker: centerMarker ? [centerMarker.getLatLng().lat, centerMarker.getLatLng().lng] : null,
            view: { lat: center.lat, lon: center.lng, zoom: S.map.getZoom() },
            home: loadHome()
        };
    }

    Q.createMap = createMap;
    Q.keepView = keepView;
    Q.loadHome = loadHome;
    Q.dropKeptView = dropKeptView;
    Q.dropCenterMarker = dropCenterMarker;
    Q.dumpView = dumpView;
}(QuillmarMap));
