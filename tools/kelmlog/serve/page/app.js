// kelmlog serve's page: the timeline, the filters, the event table paged
// from the server as the user scrolls, one event's details, and the events
// stored meanwhile. Every filter, text and page comes from the server; the
// page only draws what it is given. Event values are set as text, never as
// markup.
'use strict';

(() => {
  const FILTERS = ['source', 'type', 'message', 'since', 'until', 'grep'];
  const TYPES = ['information', 'warning', 'error', 'other'];
  const STEP = { minute: 60, hour: 3600, day: 86400 };
  const MIN_STEPS = 8;
  const PAGE = 100;  // rows per request unless the URL's limit says otherwise
  const SVG = 'http://www.w3.org/2000/svg';

  const $ = (id) => document.getElementById(id);
  const form = $('filters');
  const tbody = document.querySelector('#events tbody');
  const chart = $('timeline-chart');
  const sourcesChart = $('sources-chart');

  const start = new URLSearchParams(location.search);
  const token = start.get('token') || '';
  const pageSize = Math.min(Math.max(Number(start.get('limit')) || PAGE, 1), 500);
  const state = {
    filters: {},
    generation: 0,    // which listing the rows belong to
    next: undefined,  // the id to page from; null once the last page is shown
    loading: false,
    shown: new Set(), // the ids in the table
    zoom: [],         // the ranges the timeline showed before each zoom in
    timeline: null,
    named: null,      // how many sources have each name
    detailId: null,
  };
  for (const name of FILTERS) if (start.get(name)) state.filters[name] = start.get(name);

  // --- the server ----------------------------------------------------------

  function query(values) {
    const q = new URLSearchParams();
    for (const [name, value] of Object.entries(values)) {
      if (value !== undefined && value !== null && value !== '') q.set(name, value);
    }
    return q.toString();
  }

  async function api(path, values = {}) {
    const q = query(values);
    const response = await fetch(q ? `${path}?${q}` : path, {
      headers: token ? { 'X-Kelmlog-Token': token } : {},
      credentials: 'same-origin',
    });
    const body = await response.text();
    if (!response.ok) {
      let message = body.trim() || response.statusText;
      try { message = JSON.parse(body).error || message; } catch (_) { /* not JSON */ }
      throw new Error(message);
    }
    return JSON.parse(body);
  }

  function say(text) { $('status').textContent = text || ''; }

  function failed(error) { say(error.message); }

  // --- the view in the URL -------------------------------------------------

  function writeUrl() {
    const values = { token, ...state.filters };
    if (pageSize !== PAGE) values.limit = pageSize;
    if (state.detailId !== null) values.event = state.detailId;
    history.replaceState(null, '', `${location.pathname}?${query(values)}`);
  }

  function showFilters() {
    for (const name of FILTERS) {
      const field = form.elements[name];
      const value = state.filters[name] || '';
      if (field.tagName === 'SELECT' && value && ![...field.options].some((o) => o.value === value)) {
        field.append(new Option(value, value));
      }
      field.value = value;
    }
    $('zoom-out').disabled = !(state.zoom.length || state.filters.since || state.filters.until);
  }

  // A new view: the live stream of its filters first, then its first page
  // and its timeline, so that every event is either listed or sent live.
  async function apply() {
    writeUrl();
    showFilters();
    say('');
    clearTable();
    const generation = state.generation;
    await openLive();
    if (generation !== state.generation) return;
    state.next = undefined;
    loadMore();
    loadTimeline();
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const filters = {};
    for (const name of FILTERS) {
      const value = form.elements[name].value.trim();
      if (value) filters[name] = value;
    }
    if (filters.since !== state.filters.since || filters.until !== state.filters.until) state.zoom = [];
    state.filters = filters;
    apply();
  });
  for (const name of ['source', 'type']) {
    form.elements[name].addEventListener('change', () => form.requestSubmit());
  }
  $('clear').addEventListener('click', () => {
    state.filters = {};
    state.zoom = [];
    apply();
  });

  // --- the event table -----------------------------------------------------

  function cell(row, text, className) {
    const td = row.insertCell();
    td.textContent = text === null || text === undefined ? '' : String(text);
    if (className) td.className = className;
    return td;
  }

  function eventRow(e) {
    const row = document.createElement('tr');
    row.dataset.id = e.id;
    row.tabIndex = 0;
    cell(row, e.id, 'num');
    cell(row, e.date === null ? e.time : e.date, 'date');
    cell(row, e.source_name || e.source, 'source');
    cell(row, e.type_name || e.type, `type ${e.type_name || 'other'}`);
    cell(row, e.action === null ? '-' : e.action, 'num');
    cell(row, e.message, 'num');
    cell(row, e.text, 'text');
    if (e.id === state.detailId) row.classList.add('selected');
    return row;
  }

  function clearTable() {
    state.generation += 1;
    state.next = null;  // no page until the view's live stream has begun
    state.loading = false;
    state.shown.clear();
    tbody.replaceChildren();
    $('end').hidden = true;
  }

  async function loadMore() {
    if (state.loading || state.next === null) return;
    state.loading = true;
    const generation = state.generation;
    const values = { ...state.filters, limit: pageSize };
    if (state.next !== undefined) values.before = state.next;
    let page;
    try {
      page = await api('/api/events', values);
    } catch (error) {
      if (generation === state.generation) {
        state.loading = false;
        state.next = null;
        failed(error);
      }
      return;
    }
    if (generation !== state.generation) return;
    const rows = document.createDocumentFragment();
    for (const e of page.events) {
      if (state.shown.has(e.id)) continue;
      state.shown.add(e.id);
      rows.append(eventRow(e));
    }
    tbody.append(rows);
    state.next = page.next === undefined ? null : page.next;
    state.loading = false;
    if (state.next === null) {
      $('end').hidden = false;
      $('end').textContent = state.shown.size ? `${counted(state.shown.size)}, the oldest last` : 'no events';
    } else if (sentinelInView()) {
      loadMore();
    }
  }

  function counted(n) { return n === 1 ? '1 event' : `${n} events`; }

  function sentinelInView() {
    return $('sentinel').getBoundingClientRect().top < window.innerHeight + 400;
  }

  // Watched once the first listing has begun: the next page is asked for
  // whenever the end of the table comes near the view.
  const nearEnd = new IntersectionObserver((entries) => {
    if (entries.some((entry) => entry.isIntersecting)) loadMore();
  }, { rootMargin: '400px' });

  // Events stored since the view began, the newest first.
  function prepend(events) {
    const fresh = events.filter((e) => !state.shown.has(e.id));
    const rows = document.createDocumentFragment();
    for (const e of fresh) {
      state.shown.add(e.id);
      const row = eventRow(e);
      row.classList.add('new');
      rows.append(row);
    }
    tbody.prepend(rows);
    if (state.next === null) $('end').textContent = `${counted(state.shown.size)}, the oldest last`;
  }

  tbody.addEventListener('click', (event) => {
    const row = event.target.closest('tr');
    if (row) openDetail(Number(row.dataset.id));
  });
  tbody.addEventListener('keydown', (event) => {
    const row = event.target.closest('tr');
    if (row && event.key === 'Enter') openDetail(Number(row.dataset.id));
  });

  // --- one event -----------------------------------------------------------

  function value(text) {
    const dd = document.createElement('dd');
    if (text === null || text === undefined || text === '') {
      dd.textContent = text === '' ? '(empty)' : 'none';
      dd.className = 'none';
    } else {
      dd.textContent = Array.isArray(text) ? text.join(', ') : String(text);
    }
    return dd;
  }

  async function openDetail(id) {
    state.detailId = id;
    writeUrl();
    for (const row of tbody.querySelectorAll('tr.selected')) row.classList.remove('selected');
    const row = tbody.querySelector(`tr[data-id="${id}"]`);
    if (row) row.classList.add('selected');
    let e;
    try {
      e = await api(`/api/event/${encodeURIComponent(id)}`);
    } catch (error) {
      failed(error);
      return;
    }
    if (state.detailId !== id) return;
    $('detail-id').textContent = e.id;
    const fields = $('detail-fields');
    fields.replaceChildren();
    for (const [name, text] of Object.entries(e)) {
      if (name === 'parameters' || name === 'report' || (name === 'params' && 'parameters' in e)) continue;
      const dt = document.createElement('dt');
      dt.textContent = name;
      fields.append(dt, value(text));
    }
    const parameters = $('detail-parameters');
    parameters.replaceChildren();
    for (const parameter of e.parameters || []) {
      const li = document.createElement('li');
      li.textContent = parameter.value;
      if (parameter.insert !== undefined) li.value = parameter.insert;
      parameters.append(li);
    }
    if (!parameters.children.length) {
      const li = document.createElement('li');
      li.textContent = 'none';
      li.className = 'none';
      parameters.append(li);
    }
    const report = $('detail-report');
    report.textContent = e.report === null || e.report === undefined ? 'no report file' : e.report;
    report.className = e.report === null || e.report === undefined ? 'none' : '';
    $('detail').hidden = false;
  }

  function closeDetail() {
    state.detailId = null;
    $('detail').hidden = true;
    for (const row of tbody.querySelectorAll('tr.selected')) row.classList.remove('selected');
    writeUrl();
  }

  $('detail-close').addEventListener('click', closeDetail);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('detail').hidden) closeDetail();
  });

  // --- the timeline --------------------------------------------------------

  function svg(name, attributes = {}, parent = null) {
    const node = document.createElementNS(SVG, name);
    for (const [key, text] of Object.entries(attributes)) node.setAttribute(key, String(text));
    if (parent) parent.append(node);
    return node;
  }

  function title(node, text) { svg('title', {}, node).textContent = text; }

  const two = (n) => String(n).padStart(2, '0');
  function dayOf(d) { return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`; }
  function clockOf(d) { return `${two(d.getHours())}:${two(d.getMinutes())}`; }
  function label(seconds, interval) {
    const d = new Date(seconds * 1000);
    return interval === 'day' ? dayOf(d) : `${dayOf(d).slice(5)} ${clockOf(d)}`;
  }
  function isoOf(seconds) { return new Date(seconds * 1000).toISOString().replace(/\.\d+Z$/, 'Z'); }

  async function loadTimeline() {
    const generation = state.generation;
    try {
      const data = await api('/api/timeline', state.filters);
      if (generation !== state.generation) return;
      state.timeline = data;
      drawTimeline();
      drawSources();
    } catch (error) {
      if (generation === state.generation) failed(error);
    }
  }

  // The drawing's frame: the plot area and the seconds it spans.
  function frame(data) {
    const width = Math.max(chart.clientWidth, 200);
    const height = chart.clientHeight || 170;
    const step = STEP[data.interval] || 60;
    const last = data.buckets.length ? data.buckets[data.buckets.length - 1].start + step : data.to;
    const to = Math.max(data.to, last);
    // A short range is drawn as the last eight intervals, so that one bar
    // never fills the whole width.
    const first = data.buckets.length ? Math.min(data.from, data.buckets[0].start) : data.from;
    const from = Math.min(first, to - MIN_STEPS * step);
    return { width, height, left: 40, right: 8, top: 8, bottom: 20, step, from, span: Math.max(to - from, step) };
  }

  function drawTimeline() {
    const data = state.timeline;
    chart.replaceChildren();
    if (!data) return;
    const f = frame(data);
    const plotWidth = f.width - f.left - f.right;
    const plotHeight = f.height - f.top - f.bottom;
    chart.setAttribute('viewBox', `0 0 ${f.width} ${f.height}`);
    chart.dataset.interval = data.interval;
    const uncounted = state.filters.grep && data.grep_counted === false;
    $('interval').textContent = `events per ${data.interval}${uncounted ? ', the text search aside' : ''}`;

    const totals = { information: 0, warning: 0, error: 0, other: 0 };
    let highest = 0;
    for (const bucket of data.buckets) {
      let sum = 0;
      for (const type of TYPES) {
        const n = bucket.counts[type] || 0;
        totals[type] += n;
        sum += n;
      }
      highest = Math.max(highest, sum);
    }
    drawTotals(totals);

    const x = (t) => f.left + ((t - f.from) / f.span) * plotWidth;
    const y = (n) => f.top + plotHeight - (highest ? (n / highest) * plotHeight : 0);
    svg('line', { class: 'axis', x1: f.left, y1: y(0), x2: f.width - f.right, y2: y(0) }, chart);
    svg('text', { x: f.left - 4, y: f.top + 10, 'text-anchor': 'end' }, chart).textContent = highest;
    svg('text', { x: f.left - 4, y: y(0), 'text-anchor': 'end' }, chart).textContent = 0;
    const ticks = Math.max(2, Math.min(6, Math.floor(plotWidth / 140)));
    for (let i = 0; i <= ticks; i += 1) {
      const t = f.from + (f.span * i) / ticks;
      const anchor = i === 0 ? 'start' : i === ticks ? 'end' : 'middle';
      svg('text', { x: x(t), y: f.height - 4, 'text-anchor': anchor }, chart).textContent = label(t, data.interval);
    }
    if (!data.buckets.length) {
      svg('text', { x: f.left + plotWidth / 2, y: f.top + plotHeight / 2, 'text-anchor': 'middle' }, chart)
        .textContent = 'no events in this range';
    }

    const barWidth = Math.max(1, (f.step / f.span) * plotWidth - 1);
    for (const bucket of data.buckets) {
      const group = svg('g', { class: 'bucket', 'data-start': bucket.start }, chart);
      let below = 0;
      const parts = [];
      for (const type of TYPES) {
        const n = bucket.counts[type] || 0;
        if (!n) continue;
        parts.push(`${n} ${type}`);
        svg('rect', {
          class: type, 'data-type': type, 'data-count': n,
          x: x(bucket.start), y: y(below + n), width: barWidth, height: Math.max(1, y(below) - y(below + n)),
        }, group);
        below += n;
      }
      group.dataset.total = below;
      title(group, `${label(bucket.start, data.interval)}: ${parts.join(', ') || 'none'}`);
    }
    chart.frame = { ...f, plotWidth };
  }

  function drawTotals(totals) {
    const line = $('totals');
    line.replaceChildren();
    for (const type of TYPES) {
      if (type === 'other' && !totals.other) continue;
      const span = document.createElement('span');
      span.dataset.type = type;
      span.dataset.count = totals[type];
      const swatch = document.createElement('i');
      swatch.className = `swatch ${type}`;
      span.append(swatch, `${type} ${totals[type]}`);
      line.append(span);
    }
  }

  // Dragging across the timeline chooses since and until; a click on a bar
  // chooses its interval.
  let drag = null;
  function secondsAt(clientX) {
    const f = chart.frame;
    const box = chart.getBoundingClientRect();
    const px = ((clientX - box.left) / box.width) * f.width;
    const share = Math.min(Math.max((px - f.left) / f.plotWidth, 0), 1);
    return f.from + share * f.span;
  }

  chart.addEventListener('pointerdown', (event) => {
    if (!chart.frame || event.button !== 0) return;
    chart.setPointerCapture(event.pointerId);
    const f = chart.frame;
    drag = { from: event.clientX, band: svg('rect', { class: 'selection', x: 0, y: f.top, width: 0, height: f.height - f.top - f.bottom }, chart) };
  });
  chart.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const box = chart.getBoundingClientRect();
    const scale = chart.frame.width / box.width;
    const a = (Math.min(drag.from, event.clientX) - box.left) * scale;
    const b = (Math.max(drag.from, event.clientX) - box.left) * scale;
    drag.band.setAttribute('x', a);
    drag.band.setAttribute('width', b - a);
  });
  chart.addEventListener('pointerup', (event) => {
    if (!drag) return;
    const moved = Math.abs(event.clientX - drag.from) > 3;
    const from = drag.from;
    drag.band.remove();
    drag = null;
    if (moved) {
      zoomTo(Math.floor(secondsAt(Math.min(from, event.clientX))), Math.ceil(secondsAt(Math.max(from, event.clientX))));
      return;
    }
    // The chart holds the pointer: the bar is the one under it.
    const under = document.elementFromPoint(event.clientX, event.clientY);
    const bucket = under && under.closest('g.bucket');
    if (bucket) {
      const begin = Number(bucket.dataset.start);
      zoomTo(begin, begin + chart.frame.step - 1);
    }
  });
  chart.addEventListener('pointercancel', () => {
    if (drag) drag.band.remove();
    drag = null;
  });

  function zoomTo(since, until) {
    state.zoom.push({ since: state.filters.since, until: state.filters.until });
    state.filters = { ...state.filters, since: isoOf(since), until: isoOf(until) };
    apply();
  }

  $('zoom-out').addEventListener('click', () => {
    const back = state.zoom.pop() || {};
    const filters = { ...state.filters };
    delete filters.since;
    delete filters.until;
    if (back.since) filters.since = back.since;
    if (back.until) filters.until = back.until;
    state.filters = filters;
    apply();
  });

  // --- the bar per source --------------------------------------------------

  // A source is chosen by its name, or by its number where another source
  // has the same name.
  function choiceOf(s, named) {
    return s.name && (!named || named.get(s.name) === 1) ? s.name : String(s.source);
  }

  function drawSources() {
    const sources = (state.timeline && state.timeline.sources) || [];
    const width = Math.max(sourcesChart.clientWidth, 160);
    const row = 22;
    const height = Math.max(row, sources.length * row);
    sourcesChart.replaceChildren();
    sourcesChart.setAttribute('viewBox', `0 0 ${width} ${height}`);
    sourcesChart.setAttribute('height', height);
    if (!sources.length) {
      svg('text', { x: 4, y: 15 }, sourcesChart).textContent = 'no events';
      return;
    }
    const highest = Math.max(...sources.map((s) => s.count), 1);
    const labelWidth = Math.min(110, width * 0.45);
    const barSpace = width - labelWidth - 50;
    sources.forEach((s, i) => {
      const name = s.name || `source ${s.source}`;
      const choice = choiceOf(s, state.named);
      const group = svg('g', { class: 'source', 'data-source': s.source, 'data-name': s.name || '', 'data-count': s.count }, sourcesChart);
      svg('text', { x: labelWidth - 6, y: i * row + 15, 'text-anchor': 'end' }, group).textContent = name;
      const bar = svg('rect', {
        class: `source-bar${state.filters.source === choice ? ' chosen' : ''}`,
        x: labelWidth, y: i * row + 4, width: Math.max(2, (s.count / highest) * barSpace), height: row - 8,
      }, group);
      svg('text', { x: labelWidth + Number(bar.getAttribute('width')) + 4, y: i * row + 15 }, group).textContent = s.count;
      title(group, `${name}: ${s.count}`);
      group.addEventListener('click', () => {
        state.filters = { ...state.filters, source: state.filters.source === choice ? '' : choice };
        apply();
      });
    });
  }

  let resizing = false;
  window.addEventListener('resize', () => {
    if (resizing) return;
    resizing = true;
    requestAnimationFrame(() => {
      resizing = false;
      drawTimeline();
      drawSources();
    });
  });

  // --- live ----------------------------------------------------------------

  // The server sends the events stored after the stream began, as the
  // filters choose them. The promise is settled once the stream has begun
  // (or failed). The browser reconnects a dropped stream from the last id it
  // was sent; one dropped before any event is begun anew with its view after
  // a pause, which then lists the events stored meanwhile. One refused from
  // the start is left: the view's listing says why.
  let live = null;
  let timelineTimer = null;

  function openLive() {
    if (live) live.close();
    $('live').className = 'live off';
    const source = new EventSource(`/api/live?${query({ ...state.filters, token })}`);
    live = source;
    return new Promise((begun) => {
      let opened = false;
      source.addEventListener('open', () => {
        opened = true;
        $('live').className = 'live on';
        begun();
      });
      let sent = false;
      source.addEventListener('event', (message) => {
        sent = true;
        prepend([JSON.parse(message.data)]);
        refreshTimelineSoon();
      });
      source.addEventListener('error', () => {
        $('live').className = 'live off';
        begun();
        if (sent && source.readyState === EventSource.CONNECTING) return;
        source.close();
        if (opened) setTimeout(() => { if (live === source) apply(); }, 3000);
      });
    });
  }

  function refreshTimelineSoon() {
    if (timelineTimer) return;
    timelineTimer = setTimeout(() => {
      timelineTimer = null;
      loadTimeline();
    }, 1000);
  }

  // --- start ---------------------------------------------------------------

  async function fillChoices() {
    const [sources, types] = await Promise.all([api('/api/sources'), api('/api/types')]);
    const sourceField = form.elements.source;
    const named = new Map();
    for (const s of sources) if (s.name) named.set(s.name, (named.get(s.name) || 0) + 1);
    for (const s of sources) {
      const text = s.name ? `${s.name} (${s.source})` : `source ${s.source}`;
      sourceField.append(new Option(text, choiceOf(s, named)));
    }
    state.named = named;
    for (const type of types) form.elements.type.append(new Option(type, type));
  }

  async function begin() {
    try {
      await fillChoices();
    } catch (error) {
      failed(error);
    }
    await apply();
    nearEnd.observe($('sentinel'));
    const wanted = Number(start.get('event'));
    if (wanted > 0) openDetail(wanted);
  }

  begin();
})();
