// The duties infographic: draws the summary report the program hands over
// (tables "objects" and "days", and "shifts" when the summary carries duty
// shifts) as charts with d3. Every text from outside goes into the page as
// text, never as markup.
(function () {
    'use strict';

    var state = {
        title: '',
        header: '',
        message: '',
        loader: false,
        progress: 0,
        timeOffset: 0,
        report: null,
        charts: 0,
        shiftCharts: 0,
        shifts: [],
        bars: 0,
        partialBars: [],
        totals: null,
        shiftTotals: null,
        calls: []
    };

    function byId(id) { return document.getElementById(id); }

    function record(name, args) {
        state.calls.push({ name: name, args: Array.prototype.slice.call(args) });
        if (state.calls.length > 200)
            state.calls.shift();
    }

    function show(element, visible) {
        element.className = visible ? '' : 'hidden';
    }

    function setText(element, text) {
        element.textContent = text;
    }

    // A table of the report as a list of objects keyed by field name, numbers
    // read from their text.
    function tableRows(report, name) {
        var tables = report.tables || [];
        for (var i = 0; i < tables.length; ++i) {
            if (tables[i].name !== name)
                continue;
            var fields = tables[i].fields || [];
            var rows = tables[i].rows || [];
            var out = [];
            for (var r = 0; r < rows.length; ++r) {
                var values = rows[r].values || [];
                var row = {};
                for (var f = 0; f < fields.length; ++f) {
                    var text = values[f] === undefined ? '' : values[f];
                    // Texts (0) and bytes (7) stay text; every other type is a number.
                    var type = fields[f].type || 0;
                    row[fields[f].name] = type === 0 || type === 7 ? text : Number(text) || 0;
                }
                out.push(row);
            }
            return out;
        }
        return [];
    }

    function twoDigits(n) { return (n < 10 ? '0' : '') + n; }

    function dayLabel(day) {
        var date = new Date((day + state.timeOffset) * 1000);
        return twoDigits(date.getDate()) + '.' + twoDigits(date.getMonth() + 1);
    }

    function clockLabel(time) {
        var date = new Date((time + state.timeOffset) * 1000);
        return twoDigits(date.getHours()) + ':' + twoDigits(date.getMinutes());
    }

    // Numbers as the program writes them: the point as decimal sign, no
    // group separators, "-0" written as "0".
    function format(value, decimals) {
        var text = Number(value).toFixed(decimals);
        return /^-[0.]+$/.test(text) ? text.substring(1) : text;
    }

    // An axis number: no group separator (d3 writes "3,000", which reads as
    // three with a decimal comma here), at most two decimals.
    function tickText(value) {
        var text = format(value, 2);
        return text.indexOf('.') < 0 ? text : text.replace(/0+$/, '').replace(/\.$/, '');
    }

    // The noun after a count, as the client writes it: 1 объект, 3 объекта, 12 объектов.
    function plural(count, one, few, many) {
        var n = Math.abs(count) % 100;
        if (n >= 11 && n <= 14)
            return many;
        n = n % 10;
        if (n === 1)
            return one;
        return n >= 2 && n <= 4 ? few : many;
    }

    function collect(report) {
        var names = {};
        var objects = tableRows(report, 'objects');
        for (var i = 0; i < objects.length; ++i)
            names[objects[i].id] = String(objects[i].object);
        var days = tableRows(report, 'days');
        var perDay = {};
        var perObject = {};
        var order = [];
        var total = { mileage: 0, hours: 0, trips: 0, parkings: 0, fuel: 0 };
        for (var d = 0; d < days.length; ++d) {
            var row = days[d];
            if (!perDay[row.day]) {
                perDay[row.day] = { day: row.day, mileage: 0, hours: 0, trips: 0, parkings: 0, fuel: 0 };
                order.push(row.day);
            }
            var day = perDay[row.day];
            day.mileage += row.mileage;
            day.hours += row.engine_hours / 3600;
            day.trips += row.trips;
            day.parkings += row.parkings;
            day.fuel += row.fuel;
            if (!perObject[row.id])
                perObject[row.id] = { name: names[row.id] || ('#' + row.id), mileage: 0 };
            perObject[row.id].mileage += row.mileage;
            total.mileage += row.mileage;
            total.hours += row.engine_hours / 3600;
            total.trips += row.trips;
            total.parkings += row.parkings;
            total.fuel += row.fuel;
        }
        order.sort(function (a, b) { return a - b; });
        var list = [];
        for (var o = 0; o < order.length; ++o)
            list.push(perDay[order[o]]);
        var objectsList = [];
        for (var id in perObject) {
            if (perObject.hasOwnProperty(id))
                objectsList.push(perObject[id]);
        }
        objectsList.sort(function (a, b) { return b.mileage - a.mileage; });
        var shifts = collectShifts(tableRows(report, 'shifts'));
        return { days: list, objects: objectsList, objectCount: objects.length, total: total, shifts: shifts };
    }

    // Per day, the figures of each duty shift (summed over the objects),
    // shifts in the order of their start in the day; null without shift
    // rows. A shift that the period cuts short is partial, with the part it
    // counts; a shift a day does not list stays absent (no bar), not zero.
    function collectShifts(rows) {
        if (rows.length === 0)
            return null;
        var names = [];
        var index = {};
        var startInDay = {};
        var seen = {};
        var i;
        for (i = 0; i < rows.length; ++i) {
            var shift = String(rows[i].shift);
            if (!startInDay.hasOwnProperty(shift)) {
                startInDay[shift] = rows[i].start - rows[i].day;
                seen[shift] = names.length;
                names.push(shift);
            }
        }
        // The period's first rows may be a shift that began the day before.
        names.sort(function (a, b) { return startInDay[a] - startInDay[b] || seen[a] - seen[b]; });
        for (i = 0; i < names.length; ++i)
            index[names[i]] = i;
        var perDay = {};
        var order = [];
        var total = { mileage: 0, hours: 0 };
        for (i = 0; i < rows.length; ++i) {
            var row = rows[i];
            var name = String(row.shift);
            if (!perDay[row.day]) {
                perDay[row.day] = { day: row.day, partial: {} };
                order.push(row.day);
            }
            var day = perDay[row.day];
            var k = index[name];
            day['mileage' + k] = (day['mileage' + k] || 0) + row.mileage;
            day['hours' + k] = (day['hours' + k] || 0) + row.engine_hours / 3600;
            total.mileage += row.mileage;
            total.hours += row.engine_hours / 3600;
            if (row.partial)
                day.partial[k] = { from: row.counted_from, to: row.counted_to };
        }
        order.sort(function (a, b) { return a - b; });
        var days = [];
        for (var o = 0; o < order.length; ++o)
            days.push(perDay[order[o]]);
        return { names: names, days: days, total: total };
    }

    var shiftColors = ['#fdd835', '#3949ab', '#00897b', '#6d4c41', '#d81b60', '#546e7a'];

    function shiftSeries(shifts, key) {
        var series = [];
        for (var i = 0; i < shifts.names.length; ++i)
            series.push({ key: key + i, name: shifts.names[i], color: shiftColors[i % shiftColors.length], index: i });
        return series;
    }

    function drawSummary(data) {
        var box = byId('summary');
        while (box.firstChild)
            box.removeChild(box.firstChild);
        var figures = [
            [plural(data.objectCount, 'объект', 'объекта', 'объектов'), String(data.objectCount)],
            ['Пробег, км', format(data.total.mileage, 1)],
            ['Моточасы, ч', format(data.total.hours, 1)],
            ['Поездки', String(data.total.trips)],
            ['Стоянки', String(data.total.parkings)],
            ['Топливо, л', format(data.total.fuel, 1)]
        ];
        for (var i = 0; i < figures.length; ++i) {
            var figure = document.createElement('span');
            figure.className = 'figure';
            var value = document.createElement('span');
            value.className = 'value';
            setText(value, figures[i][1]);
            var label = document.createElement('span');
            label.className = 'label';
            setText(label, figures[i][0]);
            figure.appendChild(value);
            figure.appendChild(label);
            box.appendChild(figure);
        }
    }

    function chartBox(parent, caption, width) {
        var box = parent.append('div').attr('class', 'chart').style('width', width + 'px');
        box.append('div').attr('class', 'caption').text(caption);
        state.charts += 1;
        return box;
    }

    // Vertical bars per day; series: [{key, name, color, index}], grouped
    // side by side. A day without a series' figure has no bar for it; a bar
    // whose day marks its series (by index) partial is hatched, outlined in
    // dashes and says so in its tip, and the legend explains the hatching.
    function dayBars(parent, caption, days, series, width, height, decimals) {
        var box = chartBox(parent, caption, width);
        var chart = state.charts;
        function partOf(d, one) {
            return one.index !== undefined && d.partial ? d.partial[one.index] : undefined;
        }
        var anyPartial = days.some(function (d) {
            return series.some(function (one) { return d[one.key] !== undefined && partOf(d, one); });
        });
        // The partial bars' legend takes a line of its own below the series'.
        var margin = { top: 18, right: 10, bottom: (series.length > 1 ? 46 : 30) + (anyPartial ? 14 : 0), left: 44 };
        var w = width - margin.left - margin.right;
        var h = height - margin.top - margin.bottom;
        var root = box.append('svg').attr('width', width).attr('height', height);
        var defs = root.append('defs');
        var svg = root.append('g').attr('transform', 'translate(' + margin.left + ',' + margin.top + ')');
        var x = d3.scale.ordinal().domain(days.map(function (d) { return d.day; })).rangeRoundBands([0, w], 0.2);
        var max = d3.max(days, function (d) {
            return d3.max(series, function (s) { return d[s.key] || 0; });
        }) || 0;
        var y = d3.scale.linear().domain([0, max > 0 ? max * 1.1 : 1]).range([h, 0]);
        svg.append('g').attr('class', 'axis').attr('transform', 'translate(0,' + h + ')')
            .call(d3.svg.axis().scale(x).orient('bottom').tickFormat(dayLabel));
        svg.append('g').attr('class', 'axis').call(d3.svg.axis().scale(y).orient('left').ticks(5).tickFormat(tickText));
        var band = x.rangeBand() / series.length;
        for (var s = 0; s < series.length; ++s) {
            (function (one, index) {
                var hatch = 'hatch-' + chart + '-' + index;
                var pattern = defs.append('pattern').attr('id', hatch).attr('patternUnits', 'userSpaceOnUse')
                    .attr('width', 6).attr('height', 6).attr('patternTransform', 'rotate(45)');
                pattern.append('rect').attr('width', 6).attr('height', 6).attr('fill', '#ffffff');
                pattern.append('rect').attr('width', 3).attr('height', 6).attr('fill', one.color);
                one.hatch = hatch;
                var shown = days.filter(function (d) { return d[one.key] !== undefined; });
                svg.selectAll('rect.s' + index).data(shown).enter().append('rect')
                    .attr('class', function (d) { return 'bar s' + index + (partOf(d, one) ? ' partial' : ''); })
                    .attr('x', function (d) { return x(d.day) + band * index; })
                    .attr('width', Math.max(1, band - 1))
                    .attr('y', function (d) { return y(d[one.key]); })
                    .attr('height', function (d) { return h - y(d[one.key]); })
                    .attr('fill', function (d) { return partOf(d, one) ? 'url(#' + hatch + ')' : one.color; })
                    .attr('stroke', function (d) { return partOf(d, one) ? one.color : 'none'; })
                    .attr('stroke-dasharray', function (d) { return partOf(d, one) ? '3,2' : null; })
                    .append('title').text(function (d) {
                        var text = one.name + ' ' + dayLabel(d.day) + ': ' + format(d[one.key], decimals);
                        var part = partOf(d, one);
                        if (part)
                            text += ' (неполная смена: учтено ' + clockLabel(part.from) + '–' + clockLabel(part.to) + ')';
                        return text;
                    });
                for (var i = 0; i < shown.length; ++i) {
                    if (partOf(shown[i], one)) {
                        state.partialBars.push({ chart: caption, day: dayLabel(shown[i].day), series: one.name });
                    }
                }
                state.bars += shown.length;
            })(series[s], s);
        }
        if (series.length > 1 || anyPartial) {
            var legend = svg.append('g').attr('class', 'legend').attr('transform', 'translate(0,' + (h + 28) + ')');
            var step = Math.max(90, Math.floor(w / series.length));
            for (var l = 0; l < series.length; ++l) {
                legend.append('rect').attr('x', l * step).attr('y', 0).attr('width', 10).attr('height', 10)
                    .attr('fill', series[l].color);
                legend.append('text').attr('x', l * step + 14).attr('y', 9).text(series[l].name);
            }
            if (anyPartial) {
                // Hatching in a neutral grey: a partial bar of any shift.
                var sample = 'hatch-' + chart + '-legend';
                var grey = '#78909c';
                var swatch = defs.append('pattern').attr('id', sample).attr('patternUnits', 'userSpaceOnUse')
                    .attr('width', 6).attr('height', 6).attr('patternTransform', 'rotate(45)');
                swatch.append('rect').attr('width', 6).attr('height', 6).attr('fill', '#ffffff');
                swatch.append('rect').attr('width', 3).attr('height', 6).attr('fill', grey);
                var line = series.length > 1 ? 14 : 0;
                legend.append('rect').attr('class', 'partial').attr('x', 0).attr('y', line)
                    .attr('width', 10).attr('height', 10).attr('fill', 'url(#' + sample + ')')
                    .attr('stroke', grey).attr('stroke-dasharray', '3,2');
                legend.append('text').attr('x', 14).attr('y', line + 9)
                    .text('неполная смена (обрезана периодом)');
            }
        }
    }

    function objectBars(parent, caption, objects, width) {
        var shown = objects.slice(0, 15);
        var rowHeight = 18;
        var margin = { top: 8, right: 50, bottom: 8, left: 150 };
        var height = Math.max(60, shown.length * rowHeight + margin.top + margin.bottom);
        var box = chartBox(parent, caption, width);
        var w = width - margin.left - margin.right;
        var svg = box.append('svg').attr('width', width).attr('height', height)
            .append('g').attr('transform', 'translate(' + margin.left + ',' + margin.top + ')');
        var max = d3.max(shown, function (d) { return d.mileage; }) || 0;
        var x = d3.scale.linear().domain([0, max > 0 ? max : 1]).range([0, w]);
        var rows = svg.selectAll('g.row').data(shown).enter().append('g').attr('class', 'row')
            .attr('transform', function (d, i) { return 'translate(0,' + i * rowHeight + ')'; });
        rows.append('text').attr('x', -6).attr('y', rowHeight / 2 + 4).attr('text-anchor', 'end')
            .attr('class', 'axis').style('font-size', '10px')
            .text(function (d) { return d.name.length > 24 ? d.name.substring(0, 23) + '…' : d.name; });
        rows.append('rect').attr('class', 'bar').attr('y', 2).attr('height', rowHeight - 4)
            .attr('width', function (d) { return Math.max(1, x(d.mileage)); }).attr('fill', '#43a047');
        rows.append('text').attr('y', rowHeight / 2 + 4).style('font-size', '10px')
            .attr('x', function (d) { return x(d.mileage) + 4; })
            .text(function (d) { return format(d.mileage, 1); });
        state.bars += shown.length;
    }

    function draw() {
        var holder = d3.select('#charts');
        holder.selectAll('*').remove();
        state.charts = 0;
        state.shiftCharts = 0;
        state.shifts = [];
        state.bars = 0;
        state.partialBars = [];
        state.totals = null;
        state.shiftTotals = null;
        if (!state.report)
            return;
        var data = collect(state.report);
        state.totals = { mileage: data.total.mileage, hours: data.total.hours };
        state.shiftTotals = data.shifts ? data.shifts.total : null;
        drawSummary(data);
        var full = Math.max(320, (window.innerWidth || 900) - 24);
        var half = full >= 760 ? Math.floor(full / 2) - 10 : full;
        dayBars(holder, 'Пробег по дням, км', data.days,
                [{ key: 'mileage', name: 'Пробег', color: '#1e88e5' }], half, 200, 1);
        // The per-shift breakdown sits beside the per-day chart of the same figure.
        if (data.shifts) {
            state.shifts = data.shifts.names;
            dayBars(holder, 'Пробег по сменам, км', data.shifts.days, shiftSeries(data.shifts, 'mileage'),
                    half, 200, 1);
            state.shiftCharts += 1;
        }
        dayBars(holder, 'Моточасы по дням, ч', data.days,
                [{ key: 'hours', name: 'Моточасы', color: '#fb8c00' }], half, 200, 1);
        if (data.shifts) {
            dayBars(holder, 'Моточасы по сменам, ч', data.shifts.days, shiftSeries(data.shifts, 'hours'),
                    half, 200, 1);
            state.shiftCharts += 1;
        }
        dayBars(holder, 'Поездки и стоянки по дням', data.days,
                [{ key: 'trips', name: 'Поездки', color: '#3949ab' },
                 { key: 'parkings', name: 'Стоянки', color: '#8e24aa' }], half, 200, 0);
        dayBars(holder, 'Расход топлива по дням, л', data.days,
                [{ key: 'fuel', name: 'Топливо', color: '#e53935' }], half, 200, 1);
        objectBars(holder, 'Пробег по объектам, км', data.objects, full);
    }

    window.setChartsData = function (title, json, timeOffset) {
        record('setChartsData', arguments);
        state.title = String(title);
        // The heading is the program's title as it stands (the object and
        // the period asked for): the program names the saved picture after it.
        state.header = state.title;
        setText(byId('title'), state.header);
        state.timeOffset = Number(timeOffset) || 0;
        state.loader = false;
        show(byId('loader'), false);
        byId('charts').className = '';
        try {
            state.report = JSON.parse(json);
        } catch (e) {
            state.report = null;
            window.showMessage('Данные инфографики не читаются');
            return;
        }
        state.message = '';
        show(byId('message'), false);
        draw();
    };

    window.setProgress = function (percent) {
        record('setProgress', arguments);
        state.progress = Math.max(0, Math.min(100, Number(percent) || 0));
        byId('progressBar').style.width = state.progress + '%';
        setText(byId('progressText'), state.progress + '%');
    };

    // The program's one line break "<br>" splits the text into lines; the
    // lines themselves stay text.
    window.showMessage = function (text) {
        record('showMessage', arguments);
        state.message = String(text);
        state.loader = false;
        show(byId('loader'), false);
        var box = byId('message');
        while (box.firstChild)
            box.removeChild(box.firstChild);
        var lines = state.message.split('<br>');
        for (var i = 0; i < lines.length; ++i) {
            if (i > 0)
                box.appendChild(document.createElement('br'));
            box.appendChild(document.createTextNode(lines[i]));
        }
        show(box, true);
        state.report = null;
        d3.select('#charts').selectAll('*').remove();
        state.charts = 0;
        state.shiftCharts = 0;
        state.shifts = [];
        state.bars = 0;
        state.partialBars = [];
        state.totals = null;
        state.shiftTotals = null;
    };

    window.showLoader = function () {
        record('showLoader', arguments);
        state.loader = true;
        state.message = '';
        show(byId('message'), false);
        show(byId('loader'), true);
        byId('charts').className = 'dimmed';
    };

    window.updateInfographic = function () {
        record('updateInfographic', arguments);
        draw();
    };

    // The page's state as JSON, for the program's tests.
    window.dump = function () {
        return JSON.stringify({
            title: state.title,
            header: state.header,
            titleText: byId('title').textContent,
            summaryText: byId('summary').textContent,
            axisTexts: (function () {
                var texts = [];
                var ticks = document.querySelectorAll('#charts .axis text');
                for (var i = 0; i < ticks.length; ++i)
                    texts.push(ticks[i].textContent);
                return texts;
            })(),
            message: state.message,
            messageText: byId('message').textContent,
            messageElements: byId('message').getElementsByTagName('*').length,
            loader: state.loader,
            progress: state.progress,
            timeOffset: state.timeOffset,
            charts: state.charts,
            shiftCharts: state.shiftCharts,
            shifts: state.shifts,
            bars: state.bars,
            partialBars: state.partialBars,
            totals: state.totals,
            shiftTotals: state.shiftTotals,
            svgs: document.getElementsByTagName('svg').length,
            calls: state.calls
        });
    };

    if (window.qtConnector)
        window.qtConnector.initComplited();
})();
