// The browser page in a real browser: headless Chromium, driven by
// puppeteer-core, loads the page from a static server of its folder, takes
// disk images dropped on it, and must say what the native td0 says (check's
// verdict, info's text, map's picture) and save files byte for byte as the
// native `td0 convert` writes them, one by one and all together in a zip.
//
//   node page_test.cjs PAGE_DIR TD0 NPM_DIR WORK IMAGE...
//
// PAGE_DIR is the built page (build/web/web/page), TD0 the native tool,
// NPM_DIR where puppeteer-core is installed, WORK a scratch folder. Prints
// the time the page took to read and convert the largest image, beside the
// native tool's, for scripts/bench.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const [pageDir, td0Path, npmDir, workPath, ...imagePaths] = process.argv.slice(2);
const work = path.resolve(workPath);
const td0 = path.resolve(td0Path);
const puppeteer = require(path.resolve(npmDir, 'node_modules', 'puppeteer-core'));

let failures = 0;
function fail(text) {
  console.error(`page test: ${text}`);
  failures++;
}

// The native tool on `name` in the folder that holds it, as the page runs
// it on the image in a folder of its own.
function native(args, cwd) {
  const run = spawnSync(td0, args, { cwd, encoding: 'latin1' });
  return { code: run.status, out: run.stdout, err: run.stderr };
}

function serve(root) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function waitForFile(file, timeout = 30000) {
  const until = Date.now() + timeout;
  while (Date.now() < until) {
    if (fs.existsSync(file) && !fs.existsSync(`${file}.crdownload`)) {
      const size = fs.statSync(file).size;
      await new Promise((resolve) => setTimeout(resolve, 50));
      if (fs.statSync(file).size === size) return fs.readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return null;
}

function unzip(bytes) {
  const entries = new Map();
  let at = 0;
  while (bytes.readUInt32LE(at) === 0x04034b50) {
    const size = bytes.readUInt32LE(at + 18);
    const nameLength = bytes.readUInt16LE(at + 26);
    const extra = bytes.readUInt16LE(at + 28);
    const name = bytes.subarray(at + 30, at + 30 + nameLength).toString('utf8');
    const start = at + 30 + nameLength + extra;
    entries.set(name, bytes.subarray(start, start + size));
    at = start + size;
  }
  return entries;
}

(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  const downloads = path.join(work, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const images = imagePaths.map((file) => ({ file, name: path.basename(file), dir: path.dirname(file) }));
  const largest = images.reduce((a, b) => (fs.statSync(b.file).size > fs.statSync(a.file).size ? b : a));

  const server = await serve(path.resolve(pageDir));
  const browser = await puppeteer.launch({
    executablePath: process.env.TD0_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    userDataDir: path.join(work, 'profile'),
  });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => fail(`the page threw: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') fail(`the page logged: ${message.text()}`);
    });
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForSelector('#status[data-ready="true"]', { timeout: 60000 });

    // The largest image first, dropped alone and timed; then the rest in one drop.
    const drop = async (batch) => {
      const files = batch.map((image) => ({ name: image.name, data: fs.readFileSync(image.file).toString('base64') }));
      await page.evaluate((files) => {
        const transfer = new DataTransfer();
        for (const { name, data } of files) {
          const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
          transfer.items.add(new File([bytes], name));
        }
        document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
      }, files);
    };
    const timed = Date.now();
    await drop([largest]);
    await page.waitForSelector('#status[data-images="1"]', { timeout: 120000 });
    const readMs = Date.now() - timed;
    const rest = images.filter((image) => image !== largest);
    if (rest.length) {
      await drop(rest);
      await page.waitForSelector(`#status[data-images="${images.length}"]`, { timeout: 300000 });
    }
    const ordered = [largest, ...rest];
    const shown = await page.$$eval('.result', (items) => items.map((item) => ({
      name: item.dataset.name,
      state: item.dataset.state,
      verdict: item.querySelector('.verdict').textContent,
      exit: Number(item.querySelector('.verdict').dataset.exit),
      checkMessages: (item.querySelector('.check-messages') || { textContent: '' }).textContent,
      info: item.querySelector('pre.info').textContent,
      svg: (item.querySelector('img.map') || { dataset: {} }).dataset.svg || null,
    })));
    if (shown.length !== images.length) fail(`${shown.length} results shown for ${images.length} images`);
    const hasMap = /\n {2}map /.test(native(['--help'], work).out);
    shown.forEach((result, i) => {
      const image = ordered[i];
      if (!image || result.name !== image.name) return fail(`result ${i} is ${result.name}, not ${image && image.name}`);
      const check = native(['check', image.name], image.dir);
      if (result.exit !== check.code) fail(`${image.name}: check exits ${result.exit} in the page, ${check.code} natively`);
      if (result.verdict !== (check.out.trim() || check.err.trim())) fail(`${image.name}: the page's verdict is "${result.verdict}", natively "${check.out.trim()}"`);
      if (result.checkMessages !== check.err) fail(`${image.name}: check's warnings differ`);
      const info = native(['info', image.name], image.dir);
      if (result.info !== info.out + info.err) fail(`${image.name}: the page's info differs from td0 info`);
      if (hasMap) {
        const svg = path.join(work, `${image.name}.svg`);
        native(['map', '--force', image.name, svg], image.dir);
        const want = fs.existsSync(svg) ? fs.readFileSync(svg, 'latin1') : null;
        if (want === null || result.svg === null) fail(`${image.name}: no map (page: ${result.svg !== null}, native: ${want !== null})`);
        else if (Buffer.from(result.svg, 'utf8').toString('latin1') !== want) fail(`${image.name}: the page's map differs from td0 map`);
        else if (!result.svg.startsWith('<?xml') && !result.svg.startsWith('<svg')) fail(`${image.name}: the map is not SVG`);
      }
    });

    // Every format, for the largest image and two more; each download must be
    // what the native tool writes from the same image.
    const formats = await page.$$eval('#format option', (options) => options.map((option) => option.value));
    const argsOf = (key) => (key === 'td0-compressed' ? ['--to', 'td0', '--compress'] : ['--to', key]);
    const extensionOf = (key) => ({ 'td0-compressed': 'td0', raw: 'img' }[key] || key);
    let compared = 0;
    let convertMs = null;
    for (const image of ordered.slice(0, 3)) {
      for (const key of formats) {
        const stem = image.name.replace(/\.[^.]*$/, '');
        const name = `${stem}.${extensionOf(key)}`;
        const want = path.join(work, `native-${name}`);
        fs.rmSync(want, { force: true });
        const made = native(['convert', ...argsOf(key), image.name, want], image.dir);
        const target = path.join(downloads, name);
        fs.rmSync(target, { force: true });
        const started = Date.now();
        await page.click(`.result[data-name="${image.name}"] button[data-format="${key}"]`);
        if (!fs.existsSync(want)) {
          // Nothing written natively: the page says why and saves nothing.
          await new Promise((resolve) => setTimeout(resolve, 300));
          if (fs.existsSync(target)) fail(`${image.name} as ${key}: the page saved what td0 refuses (${made.err.trim()})`);
          continue;
        }
        const got = await waitForFile(target);
        if (image === largest && key === 'td0') convertMs = Date.now() - started;
        if (!got) fail(`${image.name} as ${key}: nothing was downloaded`);
        else if (!got.equals(fs.readFileSync(want))) fail(`${image.name} as ${key}: the download differs from td0 convert's`);
        else compared++;
        fs.rmSync(target, { force: true });
      }
    }

    // All together: one zip with every image td0 converts, in order.
    await page.select('#format', 'imd');
    const zipFile = path.join(downloads, 'td0-imd.zip');
    await page.click('#save-all');
    const zipped = await waitForFile(zipFile, 120000);
    if (!zipped) {
      fail('the zip of all images was not downloaded');
    } else {
      const entries = unzip(zipped);
      let wanted = 0;
      for (const image of ordered) {
        const name = `${image.name.replace(/\.[^.]*$/, '')}.imd`;
        const want = path.join(work, `zip-${name}`);
        fs.rmSync(want, { force: true });
        native(['convert', '--to', 'imd', image.name, want], image.dir);
        if (!fs.existsSync(want)) continue;
        wanted++;
        const got = entries.get(name);
        if (!got || !got.equals(fs.readFileSync(want))) fail(`the zip's ${name} is not what td0 convert writes`);
      }
      if (entries.size !== wanted) fail(`the zip holds ${entries.size} files, td0 converts ${wanted}`);
    }

    const nativeStarted = process.hrtime.bigint();
    execFileSync(td0, ['convert', '--force', largest.file, path.join(work, 'native-timed.td0')]);
    const nativeMs = Number(process.hrtime.bigint() - nativeStarted) / 1e6;
    console.log(`page: ${images.length} images shown as td0 shows them; ${compared} downloads byte-identical to td0 convert's`);
    console.log(`page timing: ${largest.name} (${fs.statSync(largest.file).size} bytes) read (check, info, map) in ${readMs} ms and converted in ${convertMs} ms in the page; td0 convert natively ${nativeMs.toFixed(1)} ms: the page's conversion ${(convertMs / nativeMs).toFixed(1)}x the native one`);
  } finally {
    await browser.close();
    server.close();
  }
  if (failures) {
    console.error(`page test: ${failures} failures`);
    process.exit(1);
  }
})().catch((error) => {
  console.error(`page test: ${error.stack || error}`);
  process.exit(1);
});
