// The web page in Debian's Chromium (headless, through puppeteer-core):
// the monitor's picture at the first key wait against the native pc98's
// --screenshot for every output mode and monitor type on two photos, the
// console text and exit code against the native run, held and SHIFT cursor
// keys, TAB, ESC in a wildcard run, Ctrl-C; then the page's load and draw
// times beside the native ones. Prints one line per failure and a summary.
//
//   node web/test/browser-test.mjs NATIVE_BUILD_DIR OUT FIXTURES RESULTS [DOCS]
// With DOCS, the screenshots of the page (the picture and the 98 side) are
// written there too, as web-page.png and web-page-98.png.
import {execFileSync, spawn, spawnSync} from "node:child_process";
import {copyFileSync, mkdirSync, writeFileSync, rmSync} from "node:fs";
import {join, resolve} from "node:path";
import puppeteer from "puppeteer-core";
import {serve} from "./static-server.mjs";

const [nativeDir, outDir, fixtures, resultsDir, docsDir] = process.argv.slice(2).map(p => resolve(p));
if (!resultsDir) {
  console.error("usage: browser-test.mjs NATIVE_BUILD_DIR OUT FIXTURES RESULTS");
  process.exit(2);
}
const pc98 = join(nativeDir, "pc98");
const refs = join(resultsDir, "ref");
rmSync(resultsDir, {recursive: true, force: true});
mkdirSync(refs, {recursive: true});

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) {
    passed += 1;
  } else {
    failed += 1;
    console.log(`FAIL: ${what}`);
  }
  return ok;
}

// The native viewer on the default machine with a key script.
function runNative(args, keys, cwd = fixtures, screenshot = null, machineOptions = []) {
  return new Promise(done => {
    const machine = ["--display=none", `--keys=${keys}`, ...machineOptions];
    if (screenshot)
      machine.push(`--screenshot=${screenshot}`);
    const child = spawn(pc98, [...machine, "--", ...args], {cwd, stdio: ["ignore", "pipe", "pipe"]});
    const out = [];
    child.stdout.on("data", d => out.push(d));
    child.on("close", code => done({code, stdout: Buffer.concat(out).toString("utf8")}));
  });
}

// A PNG's pixels as raw RGB (ImageMagick), written beside it for the page.
function rgbOf(png) {
  const raw = png.replace(/\.png$/, ".rgb");
  execFileSync("convert", [png, "-depth", "8", `rgb:${raw}`]);
  const size = execFileSync("identify", ["-format", "%w %h", png]).toString().split(" ").map(Number);
  return {raw, width: size[0], height: size[1]};
}

async function limited(tasks, width) {
  const results = new Array(tasks.length);
  let next = 0;
  await Promise.all(Array.from({length: width}, async () => {
    while (next < tasks.length) {
      const i = next++;
      results[i] = await tasks[i]();
    }
  }));
  return results;
}

const splitWords = text => text.split(/\s+/).filter(word => word.length > 0);
const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = ms => new Promise(r => setTimeout(r, ms));

// --- the native references
const photos = ["photo-a.jpg", "photo-b.jpg"];
const modes = [0, 1, 2, 3, 5, 6, 8];
const monitors = [0, 1, 2, 3, 4];
const cases = [];
for (const photo of photos)
  for (const mode of modes)
    for (const monitor of monitors)
      cases.push({photo, options: `-m${mode} -d${monitor}`, tag: `${photo.replace(".jpg", "")}-m${mode}-d${monitor}`});
await limited(cases.map(c => async () => {
  const shot = join(refs, `${c.tag}-%02d.png`);
  c.native = await runNative([...c.options.split(" "), c.photo], "return", fixtures, shot);
  c.reference = rgbOf(join(refs, `${c.tag}-00.png`));
}), 8);

const server = await serve({"/pics/": fixtures, "/ref/": refs, "/": outDir});
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-dev-shm-usage", "--window-size=1500,900"],
});

try {
  const page = await browser.newPage();
  await page.setViewport({width: 1500, height: 900, deviceScaleFactor: 1});
  page.on("pageerror", e => check(false, `page error: ${e.message}`));

  // --- ready to take a file (a fresh browser: no compiled code cached)
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => window.kirimon && window.kirimon.status === "ready", {timeout: 20000});
  const readyTime = await page.evaluate(() => window.kirimon.readyTime);

  // Files go to the page once and stay there (window.__files) for the runs.
  async function putFiles(key, names) {
    await page.evaluate(async (key, names) => {
      window.__files = window.__files || {};
      window.__files[key] = await Promise.all(names.map(async name => ({
        name: name.split("/").pop(),
        data: new Uint8Array(await (await fetch(`/pics/${name}`)).arrayBuffer()),
      })));
    }, key, names);
  }
  const start = (key, options) => page.evaluate((key, options) => window.kirimon.run(window.__files[key], options), key, options);
  const waitFor = (status, timeout = 30000) =>
    page.waitForFunction(s => window.kirimon.status === s, {timeout}, status);
  // A key at a key wait, and until the program waits for the next key or
  // has ended, so that the next wait seen is a new one.
  const pressTaken = async key => {
    const waits = await page.evaluate(() => window.kirimon.waits);
    await page.keyboard.press(key);
    await page.waitForFunction(n => window.kirimon.status === "ended" ||
                                    (window.kirimon.status === "waiting" && window.kirimon.waits > n),
                               {timeout: 10000}, waits);
  };
  const endRun = async () => {
    await page.keyboard.press("Enter");
    await waitFor("ended");
  };
  // Compares the monitor's picture (frame()) and the canvas on the page
  // with a raw RGB picture on the server: the count of pixels that differ.
  const compareWith = (url, width, height) => page.evaluate(async (url, width, height) => {
    const rgb = new Uint8Array(await (await fetch(url)).arrayBuffer());
    const frame = window.kirimon.frame();
    const result = {size: `${frame.width}x${frame.height}`, frameDiffers: 0, canvasDiffers: 0, scale: 0};
    if (frame.width !== width || frame.height !== height)
      return result;
    for (let p = 0; p < width * height; ++p)
      if (frame.data[p * 4] !== rgb[p * 3] || frame.data[p * 4 + 1] !== rgb[p * 3 + 1] ||
          frame.data[p * 4 + 2] !== rgb[p * 3 + 2])
        ++result.frameDiffers;
    const canvas = document.getElementById("screen");
    const scale = canvas.width / width;
    result.scale = scale;
    if (!Number.isInteger(scale) || canvas.height !== height * scale) {
      result.canvasDiffers = -1;
      return result;
    }
    const shown = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    for (let y = 0; y < canvas.height; ++y)
      for (let x = 0; x < canvas.width; ++x) {
        const s = (y * canvas.width + x) * 4, p = (Math.floor(y / scale) * width + Math.floor(x / scale)) * 3;
        if (shown[s] !== rgb[p] || shown[s + 1] !== rgb[p + 1] || shown[s + 2] !== rgb[p + 2])
          ++result.canvasDiffers;
      }
    return result;
  }, url, width, height);
  const pageState = () => page.evaluate(() => ({
    status: window.kirimon.status, exitCode: window.kirimon.exitCode, console: window.kirimon.console,
    monitor: window.kirimon.monitor, runTime: window.kirimon.runTime,
  }));

  // The first picture after loading: the 12-megapixel photo in mode 0.
  await putFiles("big.jpg", ["big.jpg"]);
  await start("big.jpg", "-m0 -w0");
  await waitFor("ended");
  const firstTime = (await pageState()).runTime;

  // --- every output mode and monitor type against the native screenshot
  await putFiles("photo-a.jpg", ["photo-a.jpg"]);
  await putFiles("photo-b.jpg", ["photo-b.jpg"]);
  let samePictures = 0;
  for (const c of cases) {
    await start(c.photo, c.options);
    await waitFor("waiting");
    const r = await compareWith(`/ref/${c.tag}-00.rgb`, c.reference.width, c.reference.height);
    const same = check(r.size === `${c.reference.width}x${c.reference.height}` && r.frameDiffers === 0 &&
                       r.canvasDiffers === 0,
                       `${c.photo} ${c.options}: the picture at the key wait is not the native screenshot ` +
                       `(${JSON.stringify(r)}, native ${c.reference.width}x${c.reference.height})`);
    if (same)
      ++samePictures;
    await endRun();
    const s = await pageState();
    check(s.exitCode === c.native.code, `${c.photo} ${c.options}: exit code ${s.exitCode}, native ${c.native.code}`);
    check(s.console === c.native.stdout, `${c.photo} ${c.options}: the console text is not the native one`);
  }

  // --- keys. photo-b (800 x 1400) on the 640 x 400 screen starts at its bottom.
  // Which picture row the view's top row shows: the row of the full picture
  // (djpeg) closest to it, with its mean difference per sample.
  const ppm = execFileSync("djpeg", ["-pnm", join(fixtures, "photo-b.jpg")], {maxBuffer: 1 << 26});
  const headerEnd = ppm.indexOf("255\n") + 4;
  const full = ppm.subarray(headerEnd), fullWidth = 800, fullHeight = 1400;
  const topRow = async () => {
    const row = await page.evaluate(() => Array.from(window.kirimon.frame().data.subarray(0, 640 * 4)));
    let best = {y: -1, error: Infinity};
    for (let y = 0; y <= fullHeight - 400; ++y) {
      let error = 0;
      for (let x = 0; x < 640 && error < best.error * 1920; ++x)
        for (let k = 0; k < 3; ++k)
          error += Math.abs(row[x * 4 + k] - full[(y * fullWidth + x) * 3 + k]);
      error /= 1920;
      if (error < best.error)
        best = {y, error};
    }
    return best;
  };
  const frameRows = () => page.evaluate(() => {
    const f = window.kirimon.frame();
    return {width: f.width, height: f.height, data: Array.from(f.data)};
  });

  await start("photo-b.jpg", "-m0 -d0");
  await waitFor("waiting");
  const bottom = await topRow();
  check(bottom.y === 1000 && bottom.error < 3, `the view does not start at the picture's bottom (${JSON.stringify(bottom)})`);
  const picturesBefore = await page.evaluate(() => window.kirimon.pictures);
  await page.keyboard.down("ArrowUp");
  await sleep(1000);
  await page.keyboard.up("ArrowUp");
  await sleep(100);
  await waitFor("waiting");
  const held = await topRow();
  const scrolled = bottom.y - held.y;
  // While the view moves every frame reaches the page (60 a second), not
  // only as often as drawing a whole picture may cost.
  const frames = (await page.evaluate(() => window.kirimon.pictures)) - picturesBefore;
  console.log(`keys: a cursor key held for one second scrolled ${scrolled} pixels in ${frames} pictures`);
  check(scrolled >= 400 && scrolled <= 600 && held.error < 3,
        `a cursor key held for one second scrolled ${scrolled} pixels (${JSON.stringify(held)})`);
  check(frames >= 30, `a cursor key held for one second showed only ${frames} pictures`);

  // A digit key scrolls until the next key, at the held key's pace.
  await page.keyboard.press("8");
  await sleep(500);
  await pressTaken("x");
  await waitFor("waiting");
  const digit = await topRow();
  const digitScrolled = held.y - digit.y;
  console.log(`keys: the digit key 8 scrolled ${digitScrolled} pixels in half a second`);
  check(digitScrolled >= 150 && digitScrolled <= 350 && digit.error < 3,
        `the digit key 8 scrolled ${digitScrolled} pixels in half a second (${JSON.stringify(digit)})`);

  const before = await frameRows();
  await page.keyboard.down("Shift");
  await pressTaken("ArrowDown");
  await page.keyboard.up("Shift");
  await waitFor("waiting");
  const after = await frameRows();
  const rowBytes = before.width * 4;
  const movedOne = before.data.slice(rowBytes).every((v, i) => v === after.data[i]) &&
                   !before.data.every((v, i) => v === after.data[i]);
  check(movedOne, "SHIFT and a cursor key did not move the view by exactly one pixel");

  await pressTaken("Tab");
  await page.waitForFunction(() => window.kirimon.monitor === "98", {timeout: 5000}).catch(() => {});
  await page.waitForFunction(() => document.fonts.check('16px "VL Gothic"'), {timeout: 10000}).catch(() => {});
  await sleep(300);
  const text = await page.evaluate(() => {
    const f = window.kirimon.frame();
    // Lit pixels per text row of 16 pixels.
    const rows = [];
    for (let r = 0; r < 25; ++r) {
      let lit = 0;
      for (let y = r * 16; y < r * 16 + 16; ++y)
        for (let x = 0; x < f.width; ++x)
          if (f.data[(y * f.width + x) * 4] > 128)
            ++lit;
      rows.push(lit);
    }
    return {monitor: window.kirimon.monitor, width: f.width, height: f.height, rows,
            font: document.fonts.check('16px "VL Gothic"'), lines: window.kirimon.console.split("\n").length - 1};
  });
  check(text.monitor === "98" && text.width === 640 && text.height === 400 && text.font,
        `TAB does not show the 98-side text screen in VL Gothic (${JSON.stringify(text)})`);
  // The console's lines are lit, the rows below them dark.
  check(text.rows.slice(0, text.lines).every(n => n > 20) && text.rows.slice(text.lines + 1).every(n => n === 0),
        `the 98-side screen does not show the console's ${text.lines} lines (${text.rows})`);
  await page.screenshot({path: join(resultsDir, "page-98.png")});
  await waitFor("waiting");
  await pressTaken("x"); // any key goes back to the picture, at the same place
  await page.waitForFunction(() => window.kirimon.monitor === "accelerator", {timeout: 5000}).catch(() => {});
  await waitFor("waiting");
  const back = await frameRows();
  check(back.data.every((v, i) => v === after.data[i]), "after the 98 side the picture is not where it was");
  await page.screenshot({path: join(resultsDir, "page.png")});
  await endRun();

  // --- ESC ends a wildcard run: three files, the first one shown
  // (picked through the page's file field, with its options field empty).
  // The page shows several files as kirimon does, in the order of their
  // names.
  await putFiles("many", ["many/one.jpg", "many/two.jpg", "many/three.jpg"]);
  const manyNative = (args, keys) => new Promise(done => {
    const child = spawn(join(nativeDir, "kirimon"), ["--display=none", `--keys=${keys}`, ...args,
                                                     "one.jpg", "three.jpg", "two.jpg"],
                        {cwd: join(fixtures, "many"), stdio: ["ignore", "pipe", "ignore"]});
    const out = [];
    child.stdout.on("data", d => out.push(d));
    child.on("close", code => done({code, stdout: Buffer.concat(out).toString("utf8")}));
  });
  const escNative = await manyNative([], "esc");
  const picker = await page.$("#files");
  await picker.uploadFile(...["one.jpg", "two.jpg", "three.jpg"].map(n => join(fixtures, "many", n)));
  await waitFor("waiting");
  await page.keyboard.press("Escape");
  await waitFor("ended");
  let s = await pageState();
  check(s.exitCode === escNative.code && s.console === escNative.stdout,
        `ESC does not end the wildcard run as natively (exit ${s.exitCode}, native ${escNative.code})`);
  const allNative = await manyNative([], "space,return,space");
  await start("many", "");
  for (const key of ["Space", "Enter", "Space"]) {
    await waitFor("waiting");
    await pressTaken(key);
  }
  await waitFor("ended");
  s = await pageState();
  check(s.exitCode === allNative.code && s.console === allNative.stdout && (s.console.match(/=/g) || []).length >= 6,
        "a wildcard run through all three files differs from the native one");

  // --- Ctrl-C at the key wait, and while the picture is drawn
  const breakNative = await runNative(["photo-a.jpg"], "ctrl-c");
  await start("photo-a.jpg", "");
  await waitFor("waiting");
  await page.keyboard.down("Control");
  await page.keyboard.press("c");
  await page.keyboard.up("Control");
  await waitFor("ended");
  s = await pageState();
  check(s.exitCode === 2 && breakNative.code === 2 && s.console === breakNative.stdout,
        `Ctrl-C at the key wait ended with ${s.exitCode} (native ${breakNative.code})`);
  // Typed by the page's own script as soon as the page shows a drawing of
  // the 12 MP photo (the module has gone back to the page while it
  // decodes), so that the break is met inside the decoding, before any key
  // wait; a round trip to puppeteer would come after the photo is drawn.
  await putFiles("big.jpg", ["big.jpg"]);
  await page.evaluate(() => {
    window.kirimon.run(window.__files["big.jpg"], "-m0");
    const press = () => {
      const k = window.kirimon;
      if ((k.status === "running" && k.pictures >= 1) || k.status === "waiting")
        document.dispatchEvent(new KeyboardEvent("keydown", {key: "c", ctrlKey: true}));
      else if (k.status !== "ended")
        setTimeout(press, 0);
    };
    setTimeout(press, 0);
  });
  await waitFor("ended");
  s = await pageState();
  const breakWaits = await page.evaluate(() => window.kirimon.waits);
  check(s.exitCode === 2 && breakWaits === 0,
        `Ctrl-C while drawing ended with ${s.exitCode} after ${breakWaits} key waits`);

  // --- files that end the run from inside the decoding: cut short, and a
  // marker in the data (the messages and exit codes that kirimon gives)
  for (const name of ["cut.jpg", "marker.jpg"]) {
    const native = await runNative([name], "return");
    await putFiles(name, [name]);
    await start(name, "");
    await page.waitForFunction(() => ["waiting", "ended"].includes(window.kirimon.status), {timeout: 20000});
    if ((await pageState()).status === "waiting")
      await endRun();
    s = await pageState();
    check(s.console === native.stdout && s.exitCode === native.code,
          `${name}: exit code ${s.exitCode} (native ${native.code}), or the console text differs`);
  }

  // --- a file picked while a run waits for a key ends that run (as when the
  // machine is switched off) and shows the new one.
  {
    const c = cases.find(c => c.tag === "photo-a-m3-d0");
    await start("photo-b.jpg", "");
    await waitFor("waiting");
    await start(c.photo, c.options);
    await page.waitForFunction(() => window.kirimon.status === "waiting" && window.kirimon.console.includes("photo-a"),
                               {timeout: 20000});
    const r = await compareWith(`/ref/${c.tag}-00.rgb`, c.reference.width, c.reference.height);
    check(r.frameDiffers === 0 && r.canvasDiffers === 0, `a file picked during a run is not shown as it should (${JSON.stringify(r)})`);
    await endRun();
    s = await pageState();
    check(s.console === c.native.stdout && s.exitCode === c.native.code, "a file picked during a run: console or exit code differ");
  }

  // --- a high-DPI display: two device pixels to a CSS pixel. The canvas
  // takes whole device pixels per screen pixel, and shows the picture.
  await page.setViewport({width: 1500, height: 900, deviceScaleFactor: 2});
  {
    const c = cases.find(c => c.tag === "photo-a-m0-d1");
    await start(c.photo, c.options);
    await waitFor("waiting");
    await sleep(100); // the resize reaches the canvas
    const r = await compareWith(`/ref/${c.tag}-00.rgb`, c.reference.width, c.reference.height);
    const css = await page.evaluate(() => {
      const canvas = document.getElementById("screen");
      return {backing: canvas.width, css: canvas.getBoundingClientRect().width};
    });
    check(r.frameDiffers === 0 && r.canvasDiffers === 0 && r.scale >= 2 && Number.isInteger(r.scale) &&
          Math.abs(css.css * 2 - css.backing) < 0.5,
          `at two device pixels a CSS pixel the canvas is not the picture at a whole scale (${JSON.stringify({r, css})})`);
    await endRun();
  }
  await page.setViewport({width: 1500, height: 900, deviceScaleFactor: 1});

  // --- the link form: a picture next to the page, with options
  const linkNative = await runNative(["-m5", "photo-a.jpg"], "return");
  await page.goto(`${server.url}/index.html?file=pics/photo-a.jpg&args=-m5`);
  await page.waitForFunction(() => window.kirimon && window.kirimon.status === "waiting", {timeout: 20000});
  await endRun();
  s = await pageState();
  check(s.console === linkNative.stdout && s.exitCode === linkNative.code,
        "index.html?file=...&args=-m5 does not show the picture as kirimon -m5 does");
  const linkManyNative = await manyNative(["-m8"], "return,return,return");
  await page.goto(`${server.url}/index.html?file=pics/many/two.jpg&file=pics/many/one.jpg&file=pics/many/three.jpg&args=-m8`);
  for (let i = 0; i < 3; ++i) {
    await page.waitForFunction(() => window.kirimon && window.kirimon.status === "waiting", {timeout: 20000});
    await pressTaken("Enter");
  }
  await waitFor("ended");
  s = await pageState();
  check(s.console === linkManyNative.stdout && s.exitCode === linkManyNative.code,
        "index.html with three file= does not show them as a wildcard run does");

  // --- files and arguments as the kirimon launcher takes them
  const statusText = () => page.evaluate(() => document.getElementById("status").textContent);
  const notes = () => page.evaluate(() => window.kirimon.notes);
  // Files dropped on the monitor as a user drops them (a drop event with
  // the files), fetched from the server under their names.
  const dropFiles = names => page.evaluate(async names => {
    const transfer = new DataTransfer();
    for (const name of names) {
      const data = await (await fetch(`/pics/${name}`)).arrayBuffer();
      transfer.items.add(new File([data], name.split("/").pop()));
    }
    document.getElementById("monitor").dispatchEvent(
      new DragEvent("drop", {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, names);
  // The native viewer's picture for a file's lossless baseline re-encoding.
  const baselineReference = async (name, tag) => {
    const baseline = join(refs, `${tag}.jpg`);
    execFileSync("jpegtran", ["-optimize", "-copy", "all", "-outfile", baseline, join(fixtures, name)]);
    await runNative([`${tag}.jpg`], "return", refs, join(refs, `${tag}-%02d.png`));
    return rgbOf(join(refs, `${tag}-00.png`));
  };
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => window.kirimon && window.kirimon.status === "ready", {timeout: 20000});

  // A progressive or arithmetic-coded photo dropped is shown: the program's
  // picture of its lossless re-encoding, with the launcher's English line
  // in the status.
  for (const c of [{file: "mixed/a-progressive.jpg", coded: "progressive"},
                   {file: "arithmetic.jpg", coded: "arithmetic-coded"}]) {
    const tag = c.coded.replace("-coded", "");
    const ref = await baselineReference(c.file, tag);
    await dropFiles([c.file]);
    await page.waitForFunction(() => ["waiting", "ended"].includes(window.kirimon.status), {timeout: 20000});
    const r = await compareWith(`/ref/${tag}-00.rgb`, ref.width, ref.height);
    const line = `kirimon: ${c.file.split("/").pop()} is ${c.coded}; shown from its lossless baseline re-encoding`;
    check(r.frameDiffers === 0 && r.canvasDiffers === 0,
          `a ${c.coded} photo dropped is not shown as its baseline re-encoding (${JSON.stringify(r)})`);
    check((await notes()).includes(line) && (await statusText()).includes(line),
          `a ${c.coded} photo: the English line is not in the notes and the status (${await statusText()})`);
    if ((await pageState()).status === "waiting")
      await endRun();
    check((await pageState()).exitCode === 0, `a ${c.coded} photo shown: the exit code is not 0`);
  }

  // A progressive photo, a PNG picture and a good JPEG dropped together:
  // the run goes on past the one that is no JPEG; two English lines.
  {
    await dropFiles(["mixed/c-good.jpg", "mixed/b-picture.png", "mixed/a-progressive.jpg"]);
    const seen = [];
    for (let i = 0; i < 3; ++i) {
      await page.waitForFunction(() => ["waiting", "ended"].includes(window.kirimon.status), {timeout: 20000});
      if ((await pageState()).status === "ended")
        break;
      seen.push({status: await statusText(), console: (await pageState()).console});
      await pressTaken("Enter");
    }
    await waitFor("ended");
    const lines = await notes();
    // The file that is no JPEG is told apart before the run.
    const expected = ["kirimon: b-picture.png is not a JPEG file (it is a PNG picture)",
                      "kirimon: a-progressive.jpg is progressive; shown from its lossless baseline re-encoding"];
    check(seen.length === 2 && seen[0].console.includes("a-progressive.jpg") && seen[0].status.includes("picture 1 of 3") &&
          seen[1].console.includes("c-good.jpg") && seen[1].status.includes("picture 3 of 3"),
          `three files dropped: the good one is not shown third of three (${JSON.stringify(seen.map(x => x.status))})`);
    check(JSON.stringify(lines) === JSON.stringify(expected), `three files dropped: the English lines are ${JSON.stringify(lines)}`);
    const ended = await statusText();
    check(ended.includes("b-picture.png") && (await page.evaluate(() => window.kirimon.notShown)).join() === "b-picture.png" &&
          (await pageState()).exitCode === 3,
          `three files dropped: the end does not list the file not shown (${ended})`);
  }

  // The page says what kirimon says: for each file and options, the English
  // lines, the console text and the exit code of the native kirimon.
  const kirimonCases = [
    {file: "prog.jpg", options: ""},                 // re-encoded
    {file: "prog.jpg", options: "--as-is"},          // the program's refusal
    {file: "arithmetic.jpg", options: "-m5"},
    {file: "prog-cut.jpg", options: ""},             // damaged: shown as far as it reads, 3
    {file: "rotated.jpg", options: "--auto-rotate"}, // turned by its EXIF orientation
    {file: "rotated.jpg", options: ""},              // ... only when asked
    // Not a JPEG file: told apart before the run, so the page runs no
    // program for it, where kirimon lets the program refuse it first.
    {file: "mixed/b-picture.png", options: "", console: ""},
    {file: "cut.jpg", options: ""},                  // damaged: its own line
    {file: "marker.jpg", options: ""},
    {file: "wide.jpg", options: "-m0"},              // wider than the virtual screen
    {file: "photo-b.jpg", options: "--ems=2 -m0"},   // EMS too small: a machine option
    {file: "photo-a.jpg", options: "--ems=lots"},    // a malformed machine option: 64
    {file: "photo-a.jpg", options: "-h"},            // kirimon's English help
  ];
  for (const c of kirimonCases) {
    const name = c.file.split("/").pop();
    const native = spawnSync(join(nativeDir, "kirimon"),
                             ["--display=none", "--keys=return,return", ...splitWords(c.options), name],
                             {cwd: join(fixtures, c.file.slice(0, -name.length)), encoding: "utf8"});
    await putFiles(c.file, [c.file]);
    await start(c.file, c.options);
    for (let i = 0; i < 2; ++i) {
      await page.waitForFunction(() => ["waiting", "ended"].includes(window.kirimon.status), {timeout: 20000});
      if ((await pageState()).status === "waiting")
        await pressTaken("Enter");
    }
    await waitFor("ended");
    s = await pageState();
    const lines = await notes(), nativeLines = native.stderr.split("\n").filter(line => line.length > 0);
    const console = c.console ?? native.stdout;
    check(JSON.stringify(lines) === JSON.stringify(nativeLines) && s.exitCode === native.status &&
          s.console === console,
          `${c.file} ${c.options}: the page says ${JSON.stringify(lines)}, exit ${s.exitCode}; ` +
          `kirimon ${JSON.stringify(nativeLines)}, exit ${native.status}` +
          (s.console === console ? "" : " (the console text differs)"));
  }

  // Four files dropped, one cut short, one good, one CMYK, one good: the run
  // goes on past each bad one as kirimon's does (a new run of the program
  // for the files after it), in the order of their names.
  {
    const four = ["a-cut.jpg", "b-good.jpg", "c-cmyk.jpg", "d-good.jpg"];
    const native = spawnSync(join(nativeDir, "kirimon"), ["--display=none", "--keys=return,return,return,return", ...four],
                             {cwd: join(fixtures, "four"), encoding: "utf8"});
    await dropFiles(["d-good.jpg", "a-cut.jpg", "c-cmyk.jpg", "b-good.jpg"].map(name => `four/${name}`));
    let shown = 0;
    for (let i = 0; i < 4; ++i) {
      await page.waitForFunction(() => ["waiting", "ended"].includes(window.kirimon.status), {timeout: 20000});
      if ((await pageState()).status === "ended")
        break;
      ++shown;
      await pressTaken("Enter");
    }
    await waitFor("ended");
    s = await pageState();
    const lines = await notes(), nativeLines = native.stderr.split("\n").filter(line => line.length > 0);
    const notShown = await page.evaluate(() => window.kirimon.notShown);
    check(shown === 2 && lines.length === 2 && JSON.stringify(lines) === JSON.stringify(nativeLines) &&
          s.console === native.stdout && s.exitCode === native.status && s.exitCode === 4 &&
          notShown.join() === "a-cut.jpg,c-cmyk.jpg",
          `four files with two bad ones: ${shown} shown, lines ${JSON.stringify(lines)}, exit ${s.exitCode}, ` +
          `not shown ${notShown}; kirimon ${JSON.stringify(nativeLines)}, exit ${native.status}` +
          (s.console === native.stdout ? "" : " (the console text differs)"));
  }

  // Where the re-encoder cannot be fetched the page says so, and the
  // program meets the file as it is (its refusal, exit 3).
  {
    const alone = await browser.newPage();
    await alone.setRequestInterception(true);
    alone.on("request", request =>
      request.url().includes("kirimon-reencoder") ? request.abort() : request.continue());
    await alone.goto(`${server.url}/index.html`);
    await alone.waitForFunction(() => window.kirimon && window.kirimon.status === "ready", {timeout: 20000});
    await alone.evaluate(async () => {
      const data = new Uint8Array(await (await fetch("/pics/prog.jpg")).arrayBuffer());
      window.kirimon.run([{name: "prog.jpg", data}], "");
    });
    const ended = await alone.waitForFunction(() => window.kirimon.status === "ended", {timeout: 20000})
      .then(() => true, () => false);
    const r = await alone.evaluate(() => ({code: window.kirimon.exitCode, notes: window.kirimon.notes}));
    check(ended && r.code === 3 &&
          JSON.stringify(r.notes) === JSON.stringify([
            "kirimon: prog.jpg: the page's re-encoder could not be had; the file is shown as it is",
            "kirimon: prog.jpg: progressive JPEG (SOF2) is not supported"]),
          `without its re-encoder the page says ${JSON.stringify(r)}`);
    await alone.close();
  }

  // Link names that name no file: each gives a line, and the page then
  // shows a good file.
  for (const link of ["", "..", "sub/", "sub%252Fx.jpg"]) {
    await page.goto(`${server.url}/index.html?file=${link}`);
    await page.waitForFunction(() => window.kirimon && window.kirimon.status === "ended", {timeout: 20000})
      .catch(() => {});
    const lines = await notes();
    const said = `file=${decodeURIComponent(link)}`;
    check(lines.length === 1 && lines[0].startsWith(`kirimon: ${said}: `) && (await statusText()).includes(lines[0]),
          `?file=${link}: no English line of its own (${JSON.stringify(lines)}, status ${await statusText()})`);
    await putFiles("photo-a.jpg", ["photo-a.jpg"]);
    await start("photo-a.jpg", "");
    const shown = await page.waitForFunction(() => window.kirimon.status === "waiting", {timeout: 20000})
      .then(() => true, () => false);
    check(shown && (await pageState()).console.includes("photo-a.jpg"), `?file=${link}: a good file is not shown after it`);
    if (shown)
      await endRun();
  }
  // A file that is fetched goes on after one that is not.
  {
    await page.goto(`${server.url}/index.html?file=sub/&file=pics/photo-a.jpg`);
    await page.waitForFunction(() => window.kirimon && window.kirimon.status === "waiting", {timeout: 20000})
      .catch(() => {});
    const lines = await notes();
    check((await pageState()).console.includes("photo-a.jpg") && lines.length === 1 && lines[0].includes("file=sub/"),
          `?file=sub/&file=pics/photo-a.jpg: photo-a is not shown after the line (${JSON.stringify(lines)})`);
    await endRun();
  }

  // Arguments as the machine takes them: a zero byte is refused (exit 64,
  // as natively), a name too long for DOS gets kirimon's alias.
  await putFiles("photo-a.jpg", ["photo-a.jpg"]);
  for (const options of ["-m3\u0000x", "\u0000"]) {
    await start("photo-a.jpg", options);
    await waitFor("ended");
    const lines = await notes();
    check((await pageState()).exitCode === 64 && lines.some(line => line.startsWith("pc98: the argument")),
          `options ${JSON.stringify(options)}: exit ${(await pageState()).exitCode}, lines ${JSON.stringify(lines)}`);
  }
  {
    const long = `long-${"x".repeat(191)}.jpg`;
    const native = spawnSync(join(nativeDir, "kirimon"), ["-w0", long], {cwd: fixtures, encoding: "utf8"});
    await putFiles("long", [long]);
    await start("long", "-w0");
    await waitFor("ended");
    s = await pageState();
    check(s.exitCode === 0 && native.status === 0 && s.console === native.stdout && s.console.includes("LONG-X~1.JPG"),
          `a name of 200 characters is not shown under kirimon's alias (exit ${s.exitCode}, ${JSON.stringify(s.console)})`);
  }

  // --- times: drawing a 12-megapixel photo in mode 0, and loading the page
  // Native and page runs by turns, so that a change in the machine's load
  // falls on both. The page has one core (a module with threads would need
  // headers of the server), so it is set beside the native machine on one
  // core, and on as many as it takes.
  await putFiles("big.jpg", ["big.jpg"]);
  const nativeTimes = [], nativeOneCoreTimes = [], pageTimes = [];
  for (let i = 0; i < 7; ++i) {
    let t0 = performance.now();
    await runNative(["-m0", "-w0", "big.jpg"], "return", fixtures, null, ["--cores=1"]);
    nativeOneCoreTimes.push(performance.now() - t0);
    t0 = performance.now();
    await runNative(["-m0", "-w0", "big.jpg"], "return");
    nativeTimes.push(performance.now() - t0);
    await start("big.jpg", "-m0 -w0");
    await waitFor("ended");
    pageTimes.push((await pageState()).runTime);
  }
  const nativeDraw = median(nativeTimes), nativeOneCore = median(nativeOneCoreTimes), pageDraw = median(pageTimes);
  console.log(`timing: 12 MP mode 0, median of 7: page ${pageDraw.toFixed(0)} ms (from the call of run() to the end), ` +
              `native on one core ${nativeOneCore.toFixed(0)} ms (the whole pc98 process): ${(pageDraw / nativeOneCore).toFixed(2)} x, ` +
              `native on its cores ${nativeDraw.toFixed(0)} ms: ${(pageDraw / nativeDraw).toFixed(2)} x`);
  console.log(`timing: the page was ready to take a file ${readyTime.toFixed(0)} ms after it began to load, ` +
              `and drew the 12 MP photo first in ${firstTime.toFixed(0)} ms`);
  writeFileSync(join(resultsDir, "timing.json"), JSON.stringify({nativeTimes, nativeOneCoreTimes, pageTimes, readyTime, firstTime}, null, 1));
  console.log(`pictures: ${samePictures} of ${cases.length} key-wait pictures equal to the native screenshots`);
  if (docsDir) {
    copyFileSync(join(resultsDir, "page.png"), join(docsDir, "web-page.png"));
    copyFileSync(join(resultsDir, "page-98.png"), join(docsDir, "web-page-98.png"));
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`browser test: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
