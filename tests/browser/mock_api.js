#!/usr/bin/env node
// A stand-in for kelmlog serve's API, for working on the page without a
// build: node tests/browser/mock_api.js [PORT]. It serves the page's files
// from the source tree and a few hundred made-up events; GET /mock/add adds
// one and sends it to the live streams. Not used by the tests.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const pageDir = path.join(__dirname, '..', '..', 'tools', 'kelmlog', 'serve', 'page');
const token = 'mock';
const names = { 1: 'Scanner', 2: 'Mail Guard', 3: 'Firewall' };
const typeNames = { 1: 'error', 2: 'warning', 4: 'information' };
const now = Math.floor(Date.now() / 1000);
const events = [];

function add(time) {
  const id = events.length + 1;
  const source = 1 + (id % 3);
  const type = [4, 4, 4, 2, 1][id % 5];
  events.push({
    id, date: new Date(time * 1000).toISOString().replace(/\.\d+Z$/, 'Z'), time, source,
    source_name: names[source], type, type_name: typeNames[type], action: id % 4 ? 1 : null,
    message: 1 + (id % 6), params: [`Trojan.Agent.${id}`, `C:\\Users\\demo\\${id}.exe`],
    text: `Threat Trojan.Agent.${id} found in C:\\Users\\demo\\${id}.exe`,
  });
  return events[events.length - 1];
}
for (let i = 0; i < 400; i += 1) add(now - 6 * 3600 + i * 50 + (i % 7) * 300);

function when(text) {
  if (!text) return null;
  if (text.startsWith('@')) return Number(text.slice(1));
  const t = Date.parse(text);
  return Number.isNaN(t) ? undefined : Math.floor(t / 1000);
}

function chosen(q) {
  const since = when(q.get('since'));
  const until = when(q.get('until'));
  if (since === undefined || until === undefined) return { error: 'a date that cannot be read' };
  const source = q.get('source');
  const type = q.get('type');
  const message = q.get('message');
  const grep = q.get('grep') ? new RegExp(q.get('grep'), 'i') : null;
  return {
    list: events.filter((e) => (!source || e.source_name === source || String(e.source) === source)
      && (!type || e.type_name === type) && (!message || String(e.message) === message)
      && (since === null || e.time >= since) && (until === null || e.time <= until)
      && (!grep || grep.test(e.text))),
  };
}

function timeline(list) {
  const from = list.length ? list[0].time : now;
  const to = list.length ? list[list.length - 1].time : now;
  const span = to - from;
  const interval = span <= 200 * 60 ? 'minute' : span <= 200 * 3600 ? 'hour' : 'day';
  const step = { minute: 60, hour: 3600, day: 86400 }[interval];
  const buckets = new Map();
  const sources = new Map();
  for (const e of list) {
    const start = e.time - (e.time % step);
    if (!buckets.has(start)) buckets.set(start, { start, counts: { information: 0, warning: 0, error: 0, other: 0 } });
    buckets.get(start).counts[e.type_name || 'other'] += 1;
    if (!sources.has(e.source)) sources.set(e.source, { source: e.source, name: names[e.source], count: 0 });
    sources.get(e.source).count += 1;
  }
  return { interval, from: from - (from % step), to, buckets: [...buckets.values()], sources: [...sources.values()] };
}

const streams = new Set();
function send(res, status, body, type = 'application/json') {
  res.writeHead(status, { 'Content-Type': type, 'Content-Security-Policy': "default-src 'self'", 'Cache-Control': 'no-store' });
  res.end(typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body));
}

http.createServer((req, res) => {
  const url = new URL(req.url, 'http://localhost');
  const q = url.searchParams;
  const authorised = q.get('token') === token || req.headers['x-kelmlog-token'] === token
    || (req.headers.cookie || '').includes(`kelmlog_token=${token}`);
  if (!authorised) return send(res, 403, 'forbidden\n', 'text/plain');
  if (url.pathname === '/') {
    res.setHeader('Set-Cookie', `kelmlog_token=${token}; HttpOnly; SameSite=Strict; Path=/`);
    return send(res, 200, fs.readFileSync(path.join(pageDir, 'index.html')), 'text/html; charset=utf-8');
  }
  if (url.pathname.startsWith('/assets/')) {
    const name = path.basename(url.pathname);
    const type = name.endsWith('.js') ? 'text/javascript' : 'text/css';
    try { return send(res, 200, fs.readFileSync(path.join(pageDir, name)), type); } catch (_) { return send(res, 404, 'not found\n', 'text/plain'); }
  }
  if (url.pathname === '/api/events') {
    const { list, error } = chosen(q);
    if (error) return send(res, 400, { error });
    const before = Number(q.get('before')) || Infinity;
    const limit = Math.min(Number(q.get('limit')) || 100, 500);
    const page = list.filter((e) => e.id < before).reverse().slice(0, limit + 1);
    return send(res, 200, { events: page.slice(0, limit), next: page.length > limit ? page[limit - 1].id : null });
  }
  if (url.pathname.startsWith('/api/event/')) {
    const e = events[Number(url.pathname.slice(11)) - 1];
    if (!e) return send(res, 404, { error: 'no such event' });
    return send(res, 200, { ...e, parameters: e.params.map((value, i) => ({ insert: i + 1, value })), report: e.id % 2 ? `Report of event ${e.id}\r\n${e.text}` : null });
  }
  if (url.pathname === '/api/timeline') {
    const { list, error } = chosen(q);
    return error ? send(res, 400, { error }) : send(res, 200, timeline(list));
  }
  if (url.pathname === '/api/sources') return send(res, 200, Object.entries(names).map(([s, name]) => ({ source: Number(s), name })));
  if (url.pathname === '/api/types') return send(res, 200, ['information', 'warning', 'error']);
  if (url.pathname === '/api/live') {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    res.flushHeaders();
    const after = Number(q.get('after')) || 0;
    for (const e of events) if (e.id > after) res.write(`event: event\ndata: ${JSON.stringify(e)}\n\n`);
    streams.add(res);
    req.on('close', () => streams.delete(res));
    return undefined;
  }
  if (url.pathname === '/mock/add') {
    const e = add(Math.floor(Date.now() / 1000));
    for (const stream of streams) stream.write(`event: event\ndata: ${JSON.stringify(e)}\n\n`);
    return send(res, 200, e);
  }
  return send(res, 404, 'not found\n', 'text/plain');
}).listen(Number(process.argv[2]) || 0, '127.0.0.1', function listening() {
  console.log(`http://127.0.0.1:${this.address().port}/?token=${token}`);
});
