// The web page as a visitor meets it, in Debian's Chromium (headless,
// through puppeteer-core): a phone with touch (a sample from the first
// view, a drag that scrolls and stops, the key bar's TAB and space, no
// sideways scrolling, smooth scaling below one CSS pixel a pixel), desktop
// windows (the monitor at the largest scale the window allows), the options
// controls (menus, Enter, -h, the address and the visitor's last options),
// drop and paste anywhere, the keyboard's reach, "picture 2 of 3", and a
// load on a slow network (what is fetched before the first picture, and no
// face before it). Prints one line per failure and a summary.
//
//   node web/test/visitor-test.mjs NATIVE_BUILD_DIR OUT FIXTURES RESULTS [DOCS]
// RESULTS gets the screenshots (phone-first.png, phone-picture.png,
// phone-98.png, desktop.png) and load.json; with DOCS, the phone's are
// written there too (at half size), as web-phone-first.png and web-phone.png.
import {execFileSync, spawnSync} from "node:child_process";
import {mkdirSync, rmSync, writeFileSync} from "node:fs";
import {join, resolve} from "node:path";
import puppeteer from "puppeteer-core";
import {serve} from "./static-server.mjs";

const [nativeDir, outDir, fixtures, resultsDir, docsDir] = process.argv.slice(2).map(p => resolve(p));
if (!resultsDir) {
  console.error("usage: visitor-test.mjs NATIVE_BUILD_DIR OUT FIXTURES RESULTS");
  process.exit(2);
}
rmSync(resultsDir, {recursive: true, force: true});
mkdirSync(resultsDir, {recursive: true});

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
const sleep = ms => new Promise(r => setTimeout(r, ms));

// The native viewer with a key script: its console text and exit code.
function runNative(args, keys, cwd = fixtures) {
  const r = spawnSync(join(nativeDir, "pc98"), ["--display=none", `--keys=${keys}`, "--", ...args], {cwd});
  return {code: r.status, stdout: r.stdout.toString("utf8")};
}
const kirimonHelp = execFileSync(join(nativeDir, "kirimon"), ["--help"]).toString("utf8");

const server = await serve({"/pics/": fixtures, "/": outDir});
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-dev-shm-usage"],
});

const status = page => page.evaluate(() => window.kirimon && window.kirimon.status);
const waitFor = (page, wanted, timeout = 30000) =>
  page.waitForFunction(s => window.kirimon && window.kirimon.status === s, {timeout}, wanted);
const waitReady = page => page.waitForFunction(() => window.kirimon && window.kirimon.status !== "loading", {timeout: 20000});
// A digest of the monitor's picture, to tell two pictures apart.
const frameSum = page => page.evaluate(() => {
  const d = window.kirimon.frame().data;
  let h = 0;
  for (let i = 0; i < d.length; i += 7)
    h = (h * 31 + d[i]) >>> 0;
  return h;
});
const noSideways = page => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
async function newPage(viewport) {
  const page = await browser.newPage();
  page.on("pageerror", e => check(false, `page error: ${e.message}`));
  await page.setViewport(viewport);
  return page;
}

try {
  // --- a phone: 390 x 844 CSS pixels, three device pixels each, touch
  {
    const page = await newPage({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
    await page.goto(`${server.url}/index.html`);
    await waitReady(page);
    await page.screenshot({path: join(resultsDir, "phone-first.png")});
    check(await noSideways(page), "phone: the first view scrolls sideways");
    await page.tap('.sample[data-file="samples/tall.jpg"]');
    await waitFor(page, "waiting");
    await sleep(200);
    const shown = await page.evaluate(() => {
      const canvas = document.getElementById("screen"), box = canvas.getBoundingClientRect();
      return {cssWidth: box.width, backing: canvas.width, smooth: canvas.classList.contains("smooth"),
              rendering: getComputedStyle(canvas).imageRendering, keybar: document.getElementById("keybar").offsetHeight,
              monitorBottom: document.getElementById("monitor").getBoundingClientRect().bottom,
              consoleTop: document.getElementById("side").getBoundingClientRect().top};
    });
    // Below one CSS pixel a pixel the monitor fills the width, smoothed,
    // with a backing store at the device's own pixels.
    check(shown.cssWidth <= 390 && shown.cssWidth > 380 && shown.smooth && shown.rendering === "auto" &&
          Math.abs(shown.backing - shown.cssWidth * 3) <= 1,
          `phone: the monitor is not the screen's width, smoothed (${JSON.stringify(shown)})`);
    check(shown.keybar > 0 && shown.consoleTop >= shown.monitorBottom,
          `phone: no key bar, or the console is not below the monitor (${JSON.stringify(shown)})`);
    check(await noSideways(page), "phone: the page scrolls sideways with a picture shown");
    await page.screenshot({path: join(resultsDir, "phone-picture.png")});

    // A drag on the monitor scrolls while the finger is down, along its
    // longer axis, and stops when it is lifted.
    const box = await (await page.$("#monitor")).boundingBox();
    const x = box.x + box.width / 2, y = box.y + box.height / 2;
    const before = await frameSum(page);
    await page.touchscreen.touchStart(x, y);
    for (let i = 1; i <= 5; ++i)
      await page.touchscreen.touchMove(x + 4 * i, y - 10 * i); // mostly up
    await sleep(400);
    const during = await frameSum(page);
    await page.touchscreen.touchEnd();
    await sleep(150);
    const released = await frameSum(page);
    await sleep(400);
    const later = await frameSum(page);
    check(during !== before, "phone: a drag on the monitor does not scroll the picture");
    check(released === later, "phone: the picture goes on scrolling after the finger is lifted");
    check((await page.evaluate(() => window.scrollX)) === 0 && await noSideways(page),
          "phone: the drag moved the page");

    // The key bar's TAB shows the 98 side; any key returns; space ends.
    await page.tap('#keybar [data-press="Tab"]');
    await page.waitForFunction(() => window.kirimon.monitor === "98", {timeout: 5000}).catch(() => {});
    check((await page.evaluate(() => window.kirimon.monitor)) === "98", "phone: the key bar's TAB does not show the 98 side");
    await page.waitForFunction(() => document.fonts.check('16px "VL Gothic"'), {timeout: 10000}).catch(() => {});
    await sleep(200);
    await page.screenshot({path: join(resultsDir, "phone-98.png")});
    await page.tap('#keybar [data-press="Space"]');
    await page.waitForFunction(() => window.kirimon.monitor === "accelerator", {timeout: 5000}).catch(() => {});
    await waitFor(page, "waiting", 5000).catch(() => {});
    await page.tap('#keybar [data-press="Space"]');
    await waitFor(page, "ended", 5000).catch(() => {});
    const end = await page.evaluate(() => ({status: window.kirimon.status, exitCode: window.kirimon.exitCode}));
    check(end.status === "ended" && end.exitCode === 0, `phone: the key bar's space does not end the picture (${JSON.stringify(end)})`);
    await page.close();
  }

  // --- desktop windows: the monitor at the largest whole scale that the
  // window's room below the header allows, whatever becomes of the console
  for (const [width, height, options] of [[1366, 768, ""], [1366, 768, "-d3"], [1920, 1080, ""], [1280, 1024, ""],
                                          [1024, 700, "-d1"]]) {
    const page = await newPage({width, height, deviceScaleFactor: 1});
    await page.goto(`${server.url}/index.html?args=${encodeURIComponent(options)}`);
    await waitReady(page);
    await page.click('.sample[data-file="samples/photo.jpg"]');
    await waitFor(page, "waiting");
    await sleep(200);
    const r = await page.evaluate(() => {
      const canvas = document.getElementById("screen"), frame = window.kirimon.frame();
      const main = document.querySelector("main").getBoundingClientRect();
      return {scale: canvas.getBoundingClientRect().width / frame.width, frame: [frame.width, frame.height],
              room: [main.width, main.height], summary: document.querySelector("#console-pane summary").offsetHeight,
              beside: document.body.classList.contains("beside")};
    });
    const largest = Math.max(1, Math.floor(Math.min(r.room[0] / r.frame[0], (r.room[1] - r.summary) / r.frame[1])));
    const fits = r.room[0] >= r.frame[0] && r.room[1] - r.summary >= r.frame[1];
    check(fits ? r.scale === largest : r.scale < 1,
          `${width} x ${height} ${options}: the monitor is at ${r.scale}x, the window allows ${largest}x (${JSON.stringify(r)})`);
    check(await noSideways(page), `${width} x ${height}: the page scrolls sideways`);
    if (width === 1366 && !options)
      await page.screenshot({path: join(resultsDir, "desktop.png")});
    await page.close();
  }

  const page = await newPage({width: 1366, height: 768, deviceScaleFactor: 1});

  // --- the options: menus from a link's ?args=, and the field from the
  // menus; a link's own options win over the ones kept from the last visit
  await page.goto(`${server.url}/index.html?args=-m6`);
  await waitReady(page);
  let menus = await page.evaluate(() => ({mode: document.getElementById("mode").value, field: document.getElementById("args").value}));
  check(menus.mode === "6" && menus.field === "-m6", `?args=-m6 does not select mode 6 (${JSON.stringify(menus)})`);
  await page.select("#monitor-type", "2");
  await page.select("#mode", "8");
  menus = await page.evaluate(() => ({field: document.getElementById("args").value, address: location.search}));
  check(menus.field === "-m8 -d2" && new URLSearchParams(menus.address).get("args") === "-m8 -d2",
        `the menus do not set the field and the address (${JSON.stringify(menus)})`);
  await page.goto(`${server.url}/index.html`);
  await waitReady(page);
  menus = await page.evaluate(() => ({mode: document.getElementById("mode").value, monitor: document.getElementById("monitor-type").value,
                                      field: document.getElementById("args").value}));
  check(menus.field === "-m8 -d2" && menus.mode === "8" && menus.monitor === "2",
        `the last options are not kept for the next visit (${JSON.stringify(menus)})`);
  await page.goto(`${server.url}/index.html?args=-m1`);
  await waitReady(page);
  check((await page.$eval("#args", e => e.value)) === "-m1", "a link's options do not win over the kept ones");

  // The mode menu's names are kirimon --help's.
  const helpModes = [...kirimonHelp.matchAll(/^ {10}(\d)  (.+)$/gm)].map(m => `${m[1]} ${m[2]}`);
  const menuModes = await page.$$eval("#mode option", options => options.map(o => o.textContent));
  check(helpModes.length === 7 && JSON.stringify(helpModes) === JSON.stringify(menuModes),
        `the mode menu's names are not kirimon --help's (${JSON.stringify({helpModes, menuModes})})`);

  // Enter in the field runs the last files with the field's options, as
  // the native viewer runs them.
  const picker = await page.$("#files");
  await picker.uploadFile(join(fixtures, "photo-a.jpg"));
  await waitFor(page, "waiting");
  await page.keyboard.press("Enter");
  await waitFor(page, "ended");
  for (const options of ["-m8", "-m5 -d1"]) {
    const native = runNative([...options.split(" "), "photo-a.jpg"], "return");
    await page.click("#args", {clickCount: 3});
    await page.keyboard.type(options);
    await page.keyboard.press("Enter");
    await waitFor(page, "waiting");
    await page.keyboard.press("Enter"); // the monitor has the keys now
    await waitFor(page, "ended");
    const s = await page.evaluate(() => ({console: window.kirimon.console, exitCode: window.kirimon.exitCode}));
    check(s.console === native.stdout && s.exitCode === native.code,
          `Enter in the options field with ${options} does not run as kirimon ${options} does`);
  }

  // -h and --help show kirimon's English help, and run nothing.
  for (const options of ["-h", "--help", "-m3 -h"]) {
    await page.click("#args", {clickCount: 3});
    await page.keyboard.type(options);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("help").open, {timeout: 5000}).catch(() => {});
    const help = await page.evaluate(() => ({open: document.getElementById("help").open,
                                             text: document.getElementById("help-text").textContent, status: window.kirimon.status}));
    check(help.open && help.text === kirimonHelp && help.status === "ended",
          `${options} in the options field does not show kirimon --help (${help.open}, ${help.status})`);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("help").open, {timeout: 2000}).catch(() => {});
  }
  await page.click("#args", {clickCount: 3});
  await page.keyboard.press("Backspace");

  // Files dropped on, or pasted into, any part of the page are shown.
  for (const [how, target] of [["drop", "header"], ["drop", "#side"], ["paste", "body"]]) {
    const name = "photo-a.jpg";
    await page.evaluate(async (how, target, url, name) => {
      const data = await (await fetch(url)).arrayBuffer();
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], name, {type: "image/jpeg"}));
      const at = document.querySelector(target);
      if (how === "drop") {
        at.dispatchEvent(new DragEvent("dragover", {bubbles: true, cancelable: true, dataTransfer: transfer}));
        at.dispatchEvent(new DragEvent("drop", {bubbles: true, cancelable: true, dataTransfer: transfer}));
      } else {
        at.dispatchEvent(new ClipboardEvent("paste", {bubbles: true, cancelable: true, clipboardData: transfer}));
      }
    }, how, target, `/pics/${name}`, name);
    // The run before ended on photo-a too: only a wait for a key is this run's.
    await page.waitForFunction(() => window.kirimon.status === "waiting" &&
                                     window.kirimon.console.includes("photo-a.jpg"), {timeout: 10000}).catch(() => {});
    check((await status(page)) === "waiting", `a file ${how === "drop" ? "dropped on" : "pasted into"} ${target} is not shown`);
    await page.keyboard.press("Enter");
    await waitFor(page, "ended");
  }

  // A run over three files tells which one is shown; the notes' list
  // shows what it is given.
  await picker.uploadFile(...["one.jpg", "two.jpg", "three.jpg"].map(n => join(fixtures, "many", n)));
  const seen = [];
  for (let i = 0; i < 3; ++i) {
    await page.waitForFunction(n => window.kirimon.status === "waiting" && window.kirimon.progress.index === n,
                               {timeout: 10000}, i + 1).catch(() => {});
    seen.push(await page.$eval("#status", e => e.textContent));
    await page.keyboard.press("Space");
  }
  await waitFor(page, "ended");
  check(seen.every((text, i) => text.includes(`picture ${i + 1} of 3`)),
        `the status line does not tell which picture is shown (${JSON.stringify(seen)})`);
  const notes = await page.evaluate(() => {
    window.kirimon.showNotes(["kirimon: a.png is not a JPEG file (it is a PNG picture)", "kirimon: b.jpg is progressive"]);
    const list = document.getElementById("notes");
    return {hidden: list.hidden, items: [...list.children].map(li => li.textContent), notes: window.kirimon.notes};
  });
  check(!notes.hidden && notes.items.length === 2 && notes.items[0].startsWith("kirimon: a.png") && notes.notes.length === 2,
        `showNotes does not list the run's notes (${JSON.stringify(notes)})`);

  // A name in kanji that the face's subset lacks brings the whole face,
  // and the 98 side shows it.
  await picker.uploadFile(join(fixtures, "写真.jpg"));
  await waitFor(page, "waiting");
  const wholeFace = await page.waitForFunction(
    () => performance.getEntriesByType("resource").some(e => e.name.includes("VL-Gothic-Regular.woff2")),
    {timeout: 10000}).then(() => true, () => false);
  check(wholeFace, "a file named in kanji does not bring the whole face");
  await page.focus("#monitor");
  await page.keyboard.press("Enter");
  await waitFor(page, "ended");

  // The keys' legend while a picture is shown: keys typed then are the
  // dialog's, not the viewer's, and ESC closes it without ending the run.
  await picker.uploadFile(join(fixtures, "photo-b.jpg"));
  await waitFor(page, "waiting");
  const waitsBefore = await page.evaluate(() => window.kirimon.waits);
  await page.click("#keys");
  await page.waitForFunction(() => document.getElementById("legend").open, {timeout: 2000}).catch(() => {});
  // (Space or return would press the dialog's Close button.)
  for (const key of ["x", "ArrowUp", "Tab", "Escape"])
    await page.keyboard.press(key);
  await sleep(300);
  const legend = await page.evaluate(() => ({open: document.getElementById("legend").open, status: window.kirimon.status,
                                              waits: window.kirimon.waits}));
  check(!legend.open && legend.status === "waiting" && legend.waits === waitsBefore,
        `keys typed over the keys' legend reached the viewer (${JSON.stringify(legend)})`);
  // Fullscreen, from the button and by a double click on the monitor: the
  // monitor takes the screen at a scale no smaller than before.
  const scaleNow = () => page.evaluate(() => document.getElementById("screen").getBoundingClientRect().width / window.kirimon.frame().width);
  const scaleBefore = await scaleNow();
  for (const how of ["button", "double click"]) {
    if (how === "button") {
      await page.click("#fullscreen");
    } else {
      const monitor = await (await page.$("#monitor")).boundingBox();
      await page.mouse.click(monitor.x + 20, monitor.y + 20, {clickCount: 2});
    }
    await page.waitForFunction(() => document.fullscreenElement === document.getElementById("stage"), {timeout: 3000}).catch(() => {});
    await sleep(300);
    const full = await page.evaluate(() => ({element: document.fullscreenElement?.id || null, status: window.kirimon.status}));
    const scale = await scaleNow();
    check(full.element === "stage" && scale >= scaleBefore && full.status === "waiting",
          `fullscreen by the ${how} does not show the monitor (${JSON.stringify({full, scale, scaleBefore})})`);
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => !document.fullscreenElement, {timeout: 3000}).catch(() => {});
  }
  await page.focus("#monitor");
  await page.keyboard.press("Escape");
  await waitFor(page, "ended");

  // Every control is reached with TAB from the top of the page, each with
  // a visible focus ring.
  await page.goto(`${server.url}/index.html`);
  await waitReady(page);
  const reached = new Set();
  let unmarked = [];
  for (let i = 0; i < 30; ++i) {
    await page.keyboard.press("Tab");
    const f = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body)
        return null;
      const style = getComputedStyle(e);
      return {id: e.id || e.className || e.tagName, ring: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0};
    });
    if (!f)
      continue;
    reached.add(f.id);
    if (!f.ring)
      unmarked.push(f.id);
  }
  const controls = ["open", "mode", "monitor-type", "args", "again", "keys", "fullscreen", "sample", "monitor", "console"];
  const missed = controls.filter(id => !reached.has(id));
  unmarked = [...new Set(unmarked)];
  check(missed.length === 0, `TAB does not reach ${missed.join(", ")}`);
  check(unmarked.length === 0, `no visible focus on ${unmarked.join(", ")}`);
  await page.close();

  // --- the first load on a slow network (4 Mbit/s, 40 ms, no compression,
  // no cache): the first sample opened as soon as the page lets it; what
  // was fetched before its first picture, and no face before it
  {
    const context = await browser.createBrowserContext();
    const slow = await context.newPage();
    slow.on("pageerror", e => check(false, `page error: ${e.message}`));
    await slow.setViewport({width: 1366, height: 768, deviceScaleFactor: 1});
    const cdp = await slow.createCDPSession();
    await cdp.send("Network.enable");
    await cdp.send("Network.setCacheDisabled", {cacheDisabled: true});
    await cdp.send("Network.emulateNetworkConditions",
                   {offline: false, latency: 40, downloadThroughput: 4e6 / 8, uploadThroughput: 4e6 / 8});
    const requests = new Map();
    cdp.on("Network.requestWillBeSent", e => requests.set(e.requestId, {url: e.request.url, start: e.timestamp}));
    cdp.on("Network.loadingFinished", e => {
      const r = requests.get(e.requestId);
      if (r) {
        r.bytes = e.encodedDataLength;
        r.end = e.timestamp;
      }
    });
    let navigationStart = 0;
    cdp.on("Network.requestWillBeSent", e => {
      if (e.type === "Document" && !navigationStart)
        navigationStart = e.timestamp;
    });
    await slow.goto(`${server.url}/index.html`, {waitUntil: "domcontentloaded"});
    await slow.waitForFunction(() => window.kirimon, {timeout: 20000});
    // The progress bar is shown while the module comes.
    const progressShown = await slow.waitForFunction(() => document.body.classList.contains("loading") &&
                                                           getComputedStyle(document.getElementById("progress")).visibility === "visible",
                                                     {timeout: 5000}).then(() => true, () => false);
    check(progressShown, "no progress bar while the module loads");
    await slow.click('.sample[data-file="samples/photo.jpg"]');
    await slow.waitForFunction(() => window.kirimon.firstFrameTime !== null, {timeout: 30000});
    const frameAt = await slow.evaluate(() => performance.timeOrigin / 1000 + window.kirimon.firstFrameTime / 1000);
    const origin = await slow.evaluate(() => performance.timeOrigin / 1000);
    const firstFrame = await slow.evaluate(() => window.kirimon.firstFrameTime);
    // CDP's timestamps run on their own clock: the document's request is
    // the start of the navigation on both.
    const atFrame = navigationStart + (frameAt - origin);
    const before = [...requests.values()].filter(r => r.start <= atFrame);
    const bytes = before.reduce((sum, r) => sum + (r.bytes || 0), 0);
    const fontsBefore = before.filter(r => r.url.includes("/fonts/"));
    check(bytes <= 1.0e6, `${bytes} bytes were fetched before the first picture (at most 1.0 MB): ` +
          before.map(r => `${r.url.split("/").pop()} ${r.bytes}`).join(", "));
    check(fontsBefore.length === 0, `a face was fetched before the first picture: ${fontsBefore.map(r => r.url).join(", ")}`);
    check(!before.some(r => /warmup\.jpg|kirimon-reencoder/.test(r.url)),
          "the warm-up picture or the re-encoder was fetched before the first picture");
    await waitFor(slow, "waiting");
    await sleep(1500);
    const whole = [...requests.values()].filter(r => r.url.includes("VL-Gothic-Regular"));
    check(whole.length === 0, "the whole face was fetched for a run whose text the subset holds");
    console.log(`load at 4 Mbit/s and 40 ms: the first picture ${firstFrame.toFixed(0)} ms after navigation, ` +
                `${bytes} bytes fetched before it (${before.length} requests)`);
    writeFileSync(join(resultsDir, "load.json"), JSON.stringify({firstFrame, bytes, requests: before}, null, 1));
    await context.close();
  }
  if (docsDir) {
    // At half the phone's three device pixels a CSS pixel: enough for the README.
    for (const [from, to] of [["phone-first.png", "web-phone-first.png"], ["phone-picture.png", "web-phone.png"]])
      execFileSync("convert", [join(resultsDir, from), "-resize", "50%", join(docsDir, to)]);
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`visitor test: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
