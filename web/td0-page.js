// The page's side of td0: the images a user drops or chooses are put in the
// memory of the td0 tool (td0.js, td0.wasm) and the tool is run on them as
// on the command line, so the page says and writes exactly what td0 does.
// No byte leaves the page: downloads are made from the tool's memory.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const status = $('status');
  const results = $('results');
  const formatChoice = $('format');
  const saveAll = $('save-all');

  // The tool is started once; each command is one run of its main.
  let stdout = [];
  let stderr = [];
  const started = createTd0({
    print: (line) => stdout.push(line),
    printErr: (line) => stderr.push(line),
  });

  function lines(list) {
    return list.length ? list.join('\n') + '\n' : '';
  }

  // Runs td0 with `args` in the folder `cwd` of its memory: exit status,
  // stdout and stderr as the command line gives them.
  async function td0(args, cwd = '/') {
    const tool = await started;
    stdout = [];
    stderr = [];
    tool.FS.chdir(cwd);
    let code;
    try {
      code = tool.callMain(args);
    } catch (e) {
      code = typeof e === 'object' && e && 'status' in e ? e.status : 1;
      stderr.push(String(e));
    }
    return { code, out: lines(stdout), err: lines(stderr) };
  }

  // The formats `td0 convert` writes, as its help names them, and the file
  // extension each is given; Teledisk twice: plain and compressed.
  const extensions = { raw: 'img' };
  let formats = [];

  async function learnFormats() {
    const help = await td0(['convert', '--help']);
    const listed = /--to FORMAT\s+The format to write: ([a-z0-9, ]+)/.exec(help.out);
    const names = listed ? listed[1].split(',').map((name) => name.trim()).filter(Boolean) : ['td0'];
    formats = [];
    for (const name of names) {
      formats.push({ key: name, label: name, args: ['--to', name], extension: extensions[name] || name });
      if (name === 'td0') {
        formats.push({ key: 'td0-compressed', label: 'td0 (compressed)', args: ['--to', 'td0', '--compress'], extension: 'td0' });
      }
    }
    for (const format of formats) {
      const option = document.createElement('option');
      option.value = format.key;
      option.textContent = format.label;
      formatChoice.append(option);
    }
  }

  const commands = new Set();
  async function learnCommands() {
    const help = await td0(['--help']);
    const section = help.out.split(/\nSubcommands:\n/)[1] || '';
    for (const match of section.matchAll(/^ {2}([a-z]+) /gm)) commands.add(match[1]);
    const version = await td0(['--version']);
    $('version').textContent = version.out.split('\n').slice(0, 2).join(' · ');
  }

  // Each image lives in a folder of its own, /images/N/NAME, so that every
  // message names it as the user named it; outputs go to /outputs/N/.
  const images = [];

  function stem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  async function convert(image, format) {
    const tool = await started;
    const dir = `/outputs/${image.index}`;
    const name = `${stem(image.name)}.${format.extension}`;
    const path = `${dir}/${name}`;
    try { tool.FS.unlink(path); } catch (e) { /* not made before */ }
    const run = await td0(['convert', ...format.args, image.name, path], image.dir);
    let bytes = null;
    try { bytes = tool.FS.readFile(path); } catch (e) { /* not written */ }
    return { name, bytes, run };
  }

  // Saves `bytes` (an array of bytes or a Blob) as the file `name`.
  function download(name, bytes, type = 'application/octet-stream') {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function selectedFormat() {
    return formats.find((format) => format.key === formatChoice.value) || formats[0];
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  async function show(image) {
    const item = element('li', 'result');
    item.dataset.name = image.name;
    item.dataset.state = 'reading';
    item.append(element('h2', '', image.name));
    results.append(item);

    const check = await td0(['check', image.name], image.dir);
    const verdict = element('p', check.code === 0 ? 'verdict' : 'verdict bad', check.out.trim() || check.err.trim());
    verdict.dataset.exit = String(check.code);
    item.append(verdict);
    if (check.err) item.append(element('div', 'messages check-messages', check.err));

    const info = await td0(['info', image.name], image.dir);
    const details = element('details');
    details.append(element('summary', '', 'td0 info'));
    details.append(element('pre', 'info', info.out + info.err));
    item.append(details);

    if (commands.has('map')) {
      const tool = await started;
      const svg = `/outputs/${image.index}/${stem(image.name)}.svg`;
      const map = await td0(['map', '--force', image.name, svg], image.dir);
      try {
        const bytes = tool.FS.readFile(svg);
        const picture = element('img', 'map');
        picture.alt = `Map of the sectors of ${image.name}`;
        picture.src = URL.createObjectURL(new Blob([bytes], { type: 'image/svg+xml' }));
        picture.dataset.svg = new TextDecoder().decode(bytes);
        item.append(picture);
      } catch (e) {
        item.append(element('div', 'messages', map.err));
      }
    }

    const buttons = element('p', 'saves');
    for (const format of formats) {
      const button = element('button', '', `Save as ${format.label}`);
      button.type = 'button';
      button.dataset.format = format.key;
      button.addEventListener('click', async () => {
        const made = await convert(image, format);
        const said = item.querySelector('.convert-messages') || item.appendChild(element('div', 'messages convert-messages'));
        said.textContent = made.run.out + made.run.err;
        if (made.bytes) download(made.name, made.bytes);
      });
      buttons.append(button);
    }
    item.append(buttons);
    item.dataset.state = 'done';
  }

  async function take(files) {
    const tool = await started;
    status.textContent = `Reading ${files.length} image${files.length === 1 ? '' : 's'}…`;
    for (const file of files) {
      const index = images.length;
      const dir = `/images/${index}`;
      tool.FS.mkdirTree(dir);
      tool.FS.mkdirTree(`/outputs/${index}`);
      tool.FS.writeFile(`${dir}/${file.name}`, new Uint8Array(await file.arrayBuffer()));
      const image = { index, dir, name: file.name };
      images.push(image);
      await show(image);
    }
    saveAll.disabled = images.length === 0;
    status.textContent = `${images.length} image${images.length === 1 ? '' : 's'} read.`;
    status.dataset.images = String(images.length);
  }

  // A zip of stored (uncompressed) files, dated 1980-01-01 so that the same
  // images give the same bytes.
  const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }
  function zip(entries) {
    const parts = [];
    const central = [];
    let offset = 0;
    const encoder = new TextEncoder();
    for (const { name, bytes } of entries) {
      const nameBytes = encoder.encode(name);
      const crc = crc32(bytes);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 20, true);
      local.setUint16(6, 0x0800, true);  // names in UTF-8
      local.setUint16(12, 0x21, true);   // 1980-01-01
      local.setUint32(14, crc, true);
      local.setUint32(18, bytes.length, true);
      local.setUint32(22, bytes.length, true);
      local.setUint16(26, nameBytes.length, true);
      const header = new DataView(new ArrayBuffer(46));
      header.setUint32(0, 0x02014b50, true);
      header.setUint16(4, 20, true);
      header.setUint16(6, 20, true);
      header.setUint16(8, 0x0800, true);
      header.setUint16(14, 0x21, true);
      header.setUint32(16, crc, true);
      header.setUint32(20, bytes.length, true);
      header.setUint32(24, bytes.length, true);
      header.setUint16(28, nameBytes.length, true);
      header.setUint32(42, offset, true);
      parts.push(new Uint8Array(local.buffer), nameBytes, bytes);
      central.push(new Uint8Array(header.buffer), nameBytes);
      offset += 30 + nameBytes.length + bytes.length;
    }
    const size = central.reduce((sum, part) => sum + part.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, size, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, new Uint8Array(end.buffer)], { type: 'application/zip' });
  }

  saveAll.addEventListener('click', async () => {
    const format = selectedFormat();
    const entries = [];
    const used = new Set();
    for (const image of images) {
      const made = await convert(image, format);
      if (!made.bytes) continue;
      let name = made.name;
      for (let n = 2; used.has(name); n++) name = `${stem(made.name)}-${n}.${format.extension}`;
      used.add(name);
      entries.push({ name, bytes: made.bytes });
    }
    download(`td0-${format.key}.zip`, zip(entries), 'application/zip');
    status.textContent = `${entries.length} of ${images.length} images saved as ${format.label} in one zip.`;
  });

  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    take([...event.dataTransfer.files]);
  });
  $('choose').addEventListener('change', (event) => take([...event.target.files]));

  Promise.all([learnFormats(), learnCommands()]).then(() => {
    status.textContent = 'Ready: nothing you drop here leaves this page.';
    status.dataset.ready = 'true';
  }, (e) => {
    status.textContent = `The tool did not start: ${e}`;
  });
})();
