#!/usr/bin/env node
// kelmlog serve in a real browser: the distribution's headless Chromium,
// driven by playwright-core, against a database of known events.
//   node serve_test.js --program KELMLOG [--runner PROGRAM ARG...] --work DIR
//                      --artifacts DIR --modules NODE_MODULES
// --runner starts the program through another one (the Windows build's
// program under Wine); everything after it up to the next option is its
// command line. Exits 77 (skipped) with the reason when Chromium,
// playwright-core or the program's serve command is missing.
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const SKIP = 77;

function options(argv) {
  const o = { runner: [] };
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i].replace(/^--/, '');
    if (name === 'runner') {
      while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) o.runner.push(argv[++i]);
    } else {
      o[name] = argv[++i];
    }
  }
  for (const name of ['program', 'work', 'artifacts', 'modules']) {
    if (!o[name]) throw new Error(`serve_test.js: --${name} is missing`);
  }
  return o;
}

function skip(reason) {
  console.log(`skipped: ${reason}`);
  process.exit(SKIP);
}

function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter).concat('/usr/bin')) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (_) { /* not here */ }
  }
  return null;
}

// --- the program -----------------------------------------------------------

const o = options(process.argv.slice(2));
const db = ['--db', 'events.db', '--ini', 'kelmwin.ini'];

function kelmlog(args) {
  const [command, ...rest] = o.runner.length ? o.runner : [o.program];
  const all = o.runner.length ? [...rest, o.program, ...args] : args;
  return { command, args: all };
}

function run(args) {
  const { command, args: all } = kelmlog(args);
  const r = spawnSync(command, all, { cwd: o.work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (r.status !== 0) throw new Error(`kelmlog ${args.join(' ')}: exit ${r.status}\n${r.stdout}${r.stderr}`);
  return r.stdout;
}

// The fixture: 3 information, 2 warning and 2 error events of three sources.
const FIXTURE = [
  ['-s', '1', '-m', '1', '-t', 'information', 'C:\\Users\\demo'],
  ['-s', '1', '-m', '3', '-t', 'error', 'Trojan.Agent.4711', 'C:\\Users\\demo\\Downloads\\invoice.pdf.exe'],
  ['-s', '1', '-m', '4', '-t', 'warning', 'C:\\Users\\demo\\Downloads\\invoice.pdf.exe', 'Q-000017.qua'],
  ['-s', '2', '-m', '3', '-t', 'error', 'C:\\Windows\\Temp\\dropper.dll', 'Trojan.Dropper.88', 'explorer.exe', '4312'],
  ['-s', '2', '-m', '9', '-t', 'information', 'D:\\Builds', 'admin'],
  ['-s', '3', '-m', '1', '-t', 'information', 'update.kelm.example'],
  ['-s', '3', '-m', '4', '-t', 'warning', 'signatures.pak', '503', '1', '3'],
];
const COUNTS = { information: 3, warning: 2, error: 2 };
const LATER = ['-s', '1', '-m', '8', '-t', 'warning', 'C:\\pagefile.sys', '32'];

function write(event) { run([...db, 'write', '-a', '1', ...event]); }

// Starts the server and resolves with its URL once it has printed it.
function serve() {
  const { command, args } = kelmlog([...db, 'serve', '--listen', '127.0.0.1:0']);
  const child = spawn(command, args, { cwd: o.work, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const url = new Promise((resolve, reject) => {
    const seen = (chunk) => {
      output += chunk;
      const found = /(http:\/\/\S+\/\?token=[0-9A-Za-z_-]+)/.exec(output);
      if (found) resolve(found[1]);
    };
    child.stdout.setEncoding('utf8').on('data', seen);
    child.stderr.setEncoding('utf8').on('data', seen);
    child.on('exit', (code) => reject(Object.assign(new Error(`kelmlog serve ended (${code}) before its URL:\n${output}`), { output })));
  });
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on('exit', () => resolve());
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 10000).unref();
    return undefined;
  });
  return { url, stop };
}

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

// --- the checks ------------------------------------------------------------

let step = 0;
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures.push(what);
}
function same(got, want, what) {
  const ok = JSON.stringify(got) === JSON.stringify(want);
  check(ok, ok ? what : `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

async function shot(page, name) {
  step += 1;
  await page.screenshot({ path: path.join(o.artifacts, `${String(step).padStart(2, '0')}-${name}.png`), fullPage: true });
}

const rowIds = (page) => page.$$eval('#events tbody tr', (rows) => rows.map((r) => Number(r.dataset.id)));
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 60000 });
const rowsAre = (page, n) => until(page, (count) => document.querySelectorAll('#events tbody tr').length === count
  && document.querySelector('#end') && !document.querySelector('#end').hidden, n);

// The counts per type of the timeline's bars, in the order of the types.
function drawnCounts() {
  const sum = {};
  for (const type of ['information', 'warning', 'error', 'other']) {
    for (const rect of document.querySelectorAll(`#timeline-chart rect[data-type="${type}"]`)) {
      sum[type] = (sum[type] || 0) + Number(rect.dataset.count);
    }
  }
  return sum;
}

// The timeline of a new view is drawn once its answer has come: look until
// the counts wanted are drawn (a minute at most), then say what is drawn.
async function timelineShows(page, want, what) {
  let drawn = await page.evaluate(drawnCounts);
  for (let look = 0; look < 600 && JSON.stringify(drawn) !== JSON.stringify(want); look += 1) {
    await page.waitForTimeout(100);
    drawn = await page.evaluate(drawnCounts);
  }
  same(drawn, want, what);
}

async function refusals(base, token) {
  same(await get(`${base}/api/events`), 403, 'an API request without the token is refused');
  same(await get(`${base}/`), 403, 'the page without the token is refused');
  same(await get(`${base}/?token=${token}x`), 403, 'a wrong token is refused');
  same(await get(`${base}/api/events`, { 'X-Kelmlog-Token': token }), 200, 'the token in the header is taken');
}

// The page as it stood when a step failed, beside the others.
async function browse(context, url) {
  const page = await context.newPage();
  try {
    await steps(page, url);
  } catch (error) {
    await shot(page, 'failed').catch(() => {});
    throw error;
  }
}

async function steps(page, url) {
  const base = new URL(url).origin;
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const pageRequests = [];
  const elsewhere = [];
  page.on('request', (r) => {
    if (new URL(r.url()).origin !== base) elsewhere.push(r.url());
    if (r.url().includes('/api/events')) pageRequests.push(new URL(r.url()).searchParams);
  });

  // Loaded: every event, newest first, in pages of three.
  await page.goto(`${url}&limit=3`);
  await rowsAre(page, FIXTURE.length);
  same(await rowIds(page), [7, 6, 5, 4, 3, 2, 1], 'the table lists every event, newest first');
  const paged = pageRequests.filter((q) => q.get('limit') === '3');
  check(paged.length >= 3 && paged.slice(1).every((q) => q.get('before')),
    `the table came in pages of three, each from the last one's next (${paged.length} requests)`);
  await until(page, () => document.querySelectorAll('#timeline-chart rect[data-type]').length > 0);
  await timelineShows(page, COUNTS, "the timeline's bars add up to the fixture's counts per type");
  same(await page.$$eval('#totals span', (s) => s.map((x) => [x.dataset.type, Number(x.dataset.count)])),
    [['information', 3], ['warning', 2], ['error', 2]], "the timeline's totals are the fixture's");
  same(await page.$$eval('#sources-chart g.source', (g) => g.map((x) => Number(x.dataset.count)).sort()),
    [2, 2, 3], 'a bar per source with its count');
  same(await page.textContent('#events tbody tr[data-id="2"] td.text'),
    'Threat Trojan.Agent.4711 found in file C:\\Users\\demo\\Downloads\\invoice.pdf.exe.', 'the rows carry the rebuilt text');
  await shot(page, 'loaded');

  // A filter narrows the table, and the URL keeps it.
  await page.selectOption('#filters select[name="type"]', 'error');
  await rowsAre(page, 2);
  same(await rowIds(page), [4, 2], 'the type filter leaves the error events');
  await timelineShows(page, { error: 2 }, 'the timeline follows the filter');
  check(new URL(page.url()).searchParams.get('type') === 'error', 'the filter is in the URL');
  await page.selectOption('#filters select[name="source"]', 'Scanner');
  await rowsAre(page, 1);
  same(await rowIds(page), [2], 'source and type together leave one event');
  const bookmark = page.url();
  await shot(page, 'filtered');
  await page.goto(bookmark);
  await rowsAre(page, 1);
  same(await rowIds(page), [2], 'the bookmarked URL opens the same view');
  same(await page.inputValue('#filters select[name="type"]'), 'error', 'the bookmarked view shows its filter');
  await page.click('#clear');
  await rowsAre(page, FIXTURE.length);
  await page.fill('#filters input[name="grep"]', 'Trojan\\.(Agent|Dropper)');
  await page.press('#filters input[name="grep"]', 'Enter');
  await rowsAre(page, 2);
  same(await rowIds(page), [4, 2], 'a text search by the rules of --grep leaves the events whose text matches');
  await timelineShows(page, { error: 2 }, 'the timeline counts the text search too');
  await page.fill('#filters input[name="grep"]', 'no such text anywhere');
  await page.press('#filters input[name="grep"]', 'Enter');
  await rowsAre(page, 0);
  check(true, 'a text search narrows the table to nothing');
  await page.click('#clear');
  await rowsAre(page, FIXTURE.length);
  check(!new URL(page.url()).searchParams.get('type'), 'clearing the filters clears them from the URL');

  // Dragging across the timeline chooses a range; zooming out leaves it.
  const box = await page.locator('#timeline-chart').boundingBox();
  await page.mouse.move(box.x + 42, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await until(page, () => new URL(location.href).searchParams.get('since') !== null);
  const range = new URL(page.url()).searchParams;
  check(range.get('since') && range.get('until'), `a drag across the timeline sets since and until (${range.get('since')} .. ${range.get('until')})`);
  await rowsAre(page, FIXTURE.length);
  await page.click('#zoom-out');
  await until(page, () => new URL(location.href).searchParams.get('since') === null);
  check(true, 'zoom out goes back to the whole range');
  await rowsAre(page, FIXTURE.length);
  const bar = await page.locator('#timeline-chart g.bucket rect').first().boundingBox();
  const barStart = Number(await page.getAttribute('#timeline-chart g.bucket', 'data-start'));
  await page.mouse.click(bar.x + bar.width / 2, bar.y + bar.height / 2);
  await until(page, () => new URL(location.href).searchParams.get('since') !== null);
  same(Date.parse(new URL(page.url()).searchParams.get('since')) / 1000, barStart, 'a click on a bar chooses its interval');
  await rowsAre(page, FIXTURE.length);
  await page.click('#zoom-out');
  await until(page, () => new URL(location.href).searchParams.get('since') === null);
  await rowsAre(page, FIXTURE.length);

  // An event written meanwhile appears at the top.
  await until(page, () => document.querySelector('#live.on') !== null);
  write(LATER);
  await until(page, () => document.querySelector('#events tbody tr') && document.querySelector('#events tbody tr').dataset.id === '8');
  same((await rowIds(page)).slice(0, 2), [8, 7], 'an event written meanwhile appears at the top, once');
  await until(page, () => document.querySelector('#totals span[data-type="warning"][data-count="3"]') !== null);
  check(true, 'the timeline counts the new event');
  await shot(page, 'live');

  // The detail view shows every parameter.
  await page.click('#events tbody tr[data-id="2"]');
  await until(page, () => !document.querySelector('#detail').hidden && document.querySelector('#detail-id').textContent === '2');
  same(await page.$$eval('#detail-parameters li', (li) => li.map((x) => x.textContent)),
    ['Trojan.Agent.4711', 'C:\\Users\\demo\\Downloads\\invoice.pdf.exe'], 'the detail view shows the parameters');
  const fields = await page.$$eval('#detail-fields dt', (dt) => dt.map((x) => x.textContent));
  check(['id', 'date', 'source', 'type', 'message', 'text'].every((f) => fields.includes(f)), `the detail view shows the fields (${fields.join(', ')})`);
  check(new URL(page.url()).searchParams.get('event') === '2', 'the open event is in the URL');
  await shot(page, 'detail');

  same(errors, [], 'no script error on the page');
  same(elsewhere, [], 'the page asked nothing of any other address');
  await refusals(base, new URL(url).searchParams.get('token'));
}

async function main() {
  const executablePath = chromiumPath();
  if (!executablePath) skip('chromium is not installed (scripts/setup.sh installs it)');
  let chromium;
  try {
    ({ chromium } = require(require.resolve('playwright-core', { paths: [o.modules] })));
  } catch (_) {
    skip(`playwright-core is not installed in ${o.modules} (scripts/setup.sh installs it)`);
  }
  fs.rmSync(o.work, { recursive: true, force: true });
  fs.mkdirSync(o.work, { recursive: true });
  fs.mkdirSync(o.artifacts, { recursive: true });
  const help = kelmlog(['serve', '--help']);
  const helped = spawnSync(help.command, help.args, { cwd: o.work, encoding: 'utf8' });
  if (helped.status !== 0 && /not in this build/i.test(`${helped.stdout}${helped.stderr}`)) {
    skip(`kelmlog serve is not in this build: ${(helped.stdout + helped.stderr).trim()}`);
  }
  fs.writeFileSync(path.join(o.work, 'kelmwin.ini'), '');
  for (const event of FIXTURE) write(event);

  const server = serve();
  let context;
  try {
    const url = await server.url;
    console.log(`serving at ${url}`);
    const profile = path.join(o.work, 'profile');
    context = await chromium.launchPersistentContext(profile, {
      executablePath,
      headless: true,
      viewport: { width: 1200, height: 800 },
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    await browse(context, url);
    // A browser with no cookie of the server's, sent to the page without the token.
    const other = await chromium.launch({ executablePath, headless: true, args: ['--disable-gpu'] });
    try {
      const page = await other.newPage();
      const response = await page.goto(`${new URL(url).origin}/`);
      same(response.status(), 403, 'a browser without the token is refused');
    } finally {
      await other.close();
    }
  } finally {
    if (context) await context.close();
    await server.stop();
  }
  console.log(`screenshots in ${o.artifacts}`);
  if (failures.length) {
    console.log(`${failures.length} checks failed`);
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
