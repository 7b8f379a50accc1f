// The page's side of the browser front end (frontends/browser): the canvas
// that shows the monitor, the keyboard, the files and the program's options,
// the console text, and window.kirimon for tests and for pages that embed it.
"use strict";

(() => {
  // The keys as the front end numbers them (its page_keys, in this order).
  const KEYS = ["Up", "Down", "Left", "Right", "Tab", "Space", "Return", "Esc", "CtrlC",
                "RollUp", "RollDown", "Ins", "Del", "Home", "Comma", "Character"];
  const KEY = Object.fromEntries(KEYS.map((name, i) => [name, i]));
  // Input events, as the front end reads them.
  const PRESS = 1, KEY_DOWN = 2, KEY_UP = 3, SHIFT_DOWN = 4, SHIFT_UP = 5, BLUR = 6, STOP = 7;

  const CURSOR_KEYS = {ArrowUp: KEY.Up, ArrowDown: KEY.Down, ArrowLeft: KEY.Left, ArrowRight: KEY.Right};
  // The PC's keys for the PC-98's, as in the window: ROLL UP moves the text
  // up, showing what follows, which is the PC's Page Down.
  const NAMED_KEYS = {Tab: KEY.Tab, " ": KEY.Space, Enter: KEY.Return, Escape: KEY.Esc,
                      PageDown: KEY.RollUp, PageUp: KEY.RollDown, Insert: KEY.Ins,
                      Delete: KEY.Del, Home: KEY.Home};

  // The 98-side text screen: 80 x 25 cells of 8 x 16 pixels.
  const CELL_WIDTH = 8, CELL_HEIGHT = 16;
  const FONT_FAMILY = "VL Gothic";

  const el = id => document.getElementById(id);
  const screen = el("screen"), monitorBox = el("monitor"), consoleBox = el("console");
  const statusLine = el("status"), argsField = el("args"), filesField = el("files");
  const againButton = el("again"), shotButton = el("screenshot");
  const screenContext = screen.getContext("2d", {alpha: false});

  // The monitor's own picture, one canvas pixel per screen pixel: what
  // frame() and the screenshots give.
  const picture = document.createElement("canvas");
  picture.width = 640;
  picture.height = 400;
  const pictureContext = picture.getContext("2d", {alpha: false, willReadFrequently: true});

  const state = {
    module: null,
    status: "loading",
    exitCode: null,
    console: "",
    stderr: "",
    shows: "none", // "accelerator", "98" or "none"
    cells: null,   // the text screen's code points while the 98 side is shown
    input: [],
    wake: null,     // resolves the program's wait when input comes
    running: false,
    queued: null,   // a run asked for while another still ends
    lastRun: null,
    runStarted: 0,
    runTime: null,  // milliseconds from the start of the last run to its end
    readyTime: null, // milliseconds from the start of loading to ready
    compiled: null, // the module, compiled once
    memory: null,   // its memory, kept from run to run
    memoryDirty: false,
    warming: null,  // resolves once the unseen first drawing is done
    waits: 0,       // key waits of the run so far
    pictures: 0,    // accelerator pictures the run has shown so far
    decoder: null,  // the console text from UTF-8, as it comes
    pendingText: false,
    files: null,    // the files of the run and what became of them (see run)
  };

  // --- waking the program through a message rather than from a timer, so
  // that a chain of short waits is not held to the 4 ms floor of nested
  // timers and each resumption starts afresh.
  const channel = new MessageChannel();
  const woken = [];
  channel.port1.onmessage = () => {
    const resolve = woken.shift();
    if (resolve)
      resolve();
  };
  const resumeSoon = resolve => {
    woken.push(resolve);
    channel.port2.postMessage(0);
  };
  const sleep = ms => new Promise(resolve => {
    if (ms <= 0)
      resumeSoon(resolve);
    else
      setTimeout(() => resumeSoon(resolve), ms);
  });

  function setStatus(status) {
    state.status = status;
    const text = {loading: "Loading…", ready: "Ready: drop JPEG files", running: "Drawing…",
                  waiting: "Waiting for a key", ended: `Ended (exit code ${state.exitCode})`}[status];
    statusLine.textContent = (text || status) + statusNotes(status);
  }

  // --- drawing

  // The largest whole-number scale of device pixels per screen pixel that
  // fits the monitor's box: pixels stay square and sharp on any display.
  function present() {
    const ratio = window.devicePixelRatio || 1;
    const width = picture.width, height = picture.height;
    const roomWidth = Math.floor(monitorBox.clientWidth * ratio);
    const roomHeight = Math.floor(monitorBox.clientHeight * ratio);
    const scale = Math.max(1, Math.min(Math.floor(roomWidth / width), Math.floor(roomHeight / height)));
    if (screen.width !== width * scale || screen.height !== height * scale) {
      screen.width = width * scale;
      screen.height = height * scale;
    }
    screen.style.width = `${(width * scale) / ratio}px`;
    screen.style.height = `${(height * scale) / ratio}px`;
    screenContext.imageSmoothingEnabled = false;
    if (state.shows === "98" && state.cells) {
      drawText(screenContext, scale);
    } else {
      screenContext.drawImage(picture, 0, 0, screen.width, screen.height);
    }
  }

  // `rgba`: the picture's pixels, four bytes each, in the module's memory.
  function showPicture(rgba, width, height) {
    if (width <= 0 || height <= 0) {
      // No valid mode: the monitor is black.
      pictureContext.fillStyle = "#000";
      pictureContext.fillRect(0, 0, picture.width, picture.height);
    } else {
      if (picture.width !== width || picture.height !== height) {
        picture.width = width;
        picture.height = height;
      }
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
      pictureContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    }
    state.shows = "accelerator";
    state.cells = null;
    ++state.pictures;
    present();
  }

  // The font size the window front end would pick: the largest whose lines
  // fit the cell's height (and a pixel per scale step more) and whose
  // half-width letters fit its width.
  const fontSizes = new Map();
  function fontFor(context, scale) {
    if (!fontSizes.has(scale)) {
      const cellWidth = CELL_WIDTH * scale, cellHeight = CELL_HEIGHT * scale;
      let chosen = {size: cellHeight / 2, ascent: cellHeight * 0.4, height: cellHeight / 2};
      for (let size = cellHeight; size >= cellHeight / 2 && size > 0; --size) {
        context.font = `${size}px "${FONT_FAMILY}"`;
        const m = context.measureText("M");
        const ascent = m.fontBoundingBoxAscent, height = ascent + m.fontBoundingBoxDescent;
        if (Math.ceil(height) <= cellHeight + scale && m.width <= cellWidth) {
          chosen = {size, ascent, height: Math.ceil(height)};
          break;
        }
      }
      if (!document.fonts.check(`16px "${FONT_FAMILY}"`))
        return chosen; // measured on a stand-in: measure again once the face is in
      fontSizes.set(scale, chosen);
    }
    return fontSizes.get(scale);
  }

  const fullWidth = cp => !(cp < 0x80 || (cp >= 0xff61 && cp <= 0xff9f) || cp === 0xfffd);

  // The 98-side screen: white text on black, each character in its cells
  // (two for a full-width one), as the window draws it.
  function drawText(context, scale) {
    const columns = 80, rows = 25;
    const cellWidth = CELL_WIDTH * scale, cellHeight = CELL_HEIGHT * scale;
    context.fillStyle = "#000";
    context.fillRect(0, 0, columns * cellWidth, rows * cellHeight);
    const font = fontFor(context, scale);
    context.font = `${font.size}px "${FONT_FAMILY}"`;
    context.fillStyle = "#fff";
    context.textBaseline = "alphabetic";
    const top = Math.floor((cellHeight - font.height) / 2);
    for (let row = 0; row < rows; ++row) {
      for (let column = 0; column < columns; ++column) {
        const cp = state.cells[row * columns + column];
        if (cp === 0 || cp === 0x20)
          continue;
        const x = column * cellWidth, y = row * cellHeight;
        const width = (fullWidth(cp) ? 2 : 1) * cellWidth;
        context.save();
        context.beginPath();
        context.rect(x, y, width, cellHeight);
        context.clip();
        context.fillText(String.fromCodePoint(cp), x, y + top + font.ascent);
        context.restore();
      }
    }
  }

  function showText(cells, columns, rows) {
    state.cells = Uint32Array.from(cells);
    state.shows = "98";
    if (picture.width !== columns * CELL_WIDTH || picture.height !== rows * CELL_HEIGHT) {
      picture.width = columns * CELL_WIDTH;
      picture.height = rows * CELL_HEIGHT;
    }
    drawText(pictureContext, 1);
    present();
  }

  // --- input

  function pushInput(event) {
    state.input.push(event);
    if (state.wake) {
      const wake = state.wake;
      state.wake = null;
      wake();
    }
  }
  const keyEvent = (kind, key, shift = false, character = 0) =>
    (kind << 24) | (shift ? 1 << 16 : 0) | (key << 8) | (character & 0xff);

  function typingIntoAField(event) {
    const t = event.target;
    return t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable);
  }

  document.addEventListener("keydown", event => {
    if (!state.running || typingIntoAField(event) || event.altKey || event.metaKey)
      return;
    const shift = event.shiftKey;
    if (event.key === "Shift") {
      pushInput(keyEvent(SHIFT_DOWN, 0));
      return;
    }
    let handled = true;
    if (event.key in CURSOR_KEYS) {
      pushInput(keyEvent(KEY_DOWN, CURSOR_KEYS[event.key], shift));
    } else if (event.ctrlKey) {
      if (event.key === "c" || event.key === "C")
        pushInput(keyEvent(PRESS, KEY.CtrlC));
      else
        handled = false;
    } else if (event.key in NAMED_KEYS) {
      pushInput(keyEvent(PRESS, NAMED_KEYS[event.key], shift));
    } else if (event.key.length === 1 && event.key > " " && event.key < "\x7f") {
      pushInput(keyEvent(PRESS, KEY.Character, shift, event.key.charCodeAt(0)));
    } else {
      handled = false;
    }
    if (handled)
      event.preventDefault();
  });
  document.addEventListener("keyup", event => {
    if (!state.running || typingIntoAField(event))
      return;
    if (event.key === "Shift")
      pushInput(keyEvent(SHIFT_UP, 0));
    else if (event.key in CURSOR_KEYS)
      pushInput(keyEvent(KEY_UP, CURSOR_KEYS[event.key]));
  });
  window.addEventListener("blur", () => {
    if (state.running)
      pushInput(keyEvent(BLUR, 0));
  });

  // --- the module's side (Module.kirimonPage)

  const page = {
    showPicture,
    showText,
    takeInput: () => (state.input.length ? state.input.shift() : -1),
    setWaiting: waiting => {
      if (waiting)
        ++state.waits;
      noteProgress();
      setStatus(waiting ? "waiting" : "running");
    },
    waitForInput: ms => new Promise(resolve => {
      if (state.input.length) {
        resumeSoon(resolve);
        return;
      }
      let timer = 0;
      const done = () => {
        clearTimeout(timer);
        state.wake = null;
        resumeSoon(resolve);
      };
      state.wake = done;
      timer = setTimeout(done, ms);
    }),
    yieldToPage: () => {
      noteProgress();
      return new Promise(resumeSoon);
    },
    ended: (code, resume) => endProgram(code, resume),
  };

  // The console text beside the monitor; a BEL there shows nothing, as on
  // the text screen.
  function showConsole() {
    consoleBox.textContent = state.console.replaceAll("\x07", "");
    consoleBox.scrollTop = consoleBox.scrollHeight;
  }

  function onStdout(byte) {
    // Text written before the end of a character waits for the rest.
    state.console += state.decoder.decode(new Uint8Array([byte]), {stream: true});
    if (!state.pendingText) {
      state.pendingText = true;
      requestAnimationFrame(() => {
        state.pendingText = false;
        showConsole();
      });
    }
  }

  // --- runs

  function splitOptions(text) {
    return text.split(/\s+/).filter(word => word.length > 0);
  }

  // The module's memory (web/CMakeLists.txt sets its sizes) is kept from
  // run to run and cleared in between: the host's pages stay with it, so
  // that a run does not pay for first touching each of them, as it would
  // with new memory. The pages are touched once after loading.
  const MEMORY_PAGES = 1024, MEMORY_LIMIT_PAGES = 32768; // 64 KB each
  function clearMemory() {
    if (state.memoryDirty) {
      new Uint8Array(state.memory.buffer).fill(0);
      state.memoryDirty = false;
    }
  }

  // Every run gets a fresh instance of the compiled module on cleared
  // memory, as every start of a DOS program gets fresh memory: nothing of
  // one run reaches the next.
  function newInstance(hooks = page, stdout = onStdout) {
    const stderrDecoder = new TextDecoder("utf-8");
    clearMemory();
    return createKirimonModule({
      wasmMemory: state.memory,
      kirimonPage: hooks,
      kirimonSleep: sleep,
      stdout,
      stderr: byte => {
        const text = stderrDecoder.decode(new Uint8Array([byte]), {stream: true});
        state.stderr += text;
        if (text === "\n" && hooks === page)
          showNotes();
      },
      print: () => {},
      printErr: text => console.warn(text),
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(state.compiled, imports).then(instance => receive(instance, state.compiled));
        return {};
      },
    });
  }

  // Starts the viewer on `files` ({name, data}) with the program's options
  // in `options` (a string such as "-m3 -d2"), as the kirimon launcher
  // takes them: several files are shown one after another, in the order of
  // their names, and a file that cannot be shown ends only itself (see
  // endProgram). `notes` are English lines the page has to say first (a
  // link that names no file). Resolves once the run has begun.
  async function run(files, options = "", notes = []) {
    if (!state.compiled)
      throw new Error("the viewer is not loaded yet");
    if (!files.length && !notes.length)
      return;
    state.lastRun = {files, options};
    if (state.running) {
      // The run on screen ends first, as when the machine is switched off.
      state.queued = {files, options, notes};
      pushInput(keyEvent(STOP, 0));
      return;
    }
    state.running = true;
    state.exitCode = null;
    state.waits = 0;
    state.pictures = 0;
    state.console = "";
    state.stderr = "";
    state.files = newFileRun(files, notes);
    state.decoder = new TextDecoder("utf-8");
    state.input = [];
    consoleBox.textContent = "";
    document.body.classList.add("viewing");
    againButton.disabled = true;
    shotButton.disabled = false;
    setStatus("running");
    state.runStarted = performance.now();
    showNotes();
    await state.warming;
    monitorBox.focus({preventScroll: true});
    await startFiles(state.files.sorted, options);
  }

  // One run of the program on a fresh instance over `files`; a run that
  // goes on past a file that could not be shown starts here again.
  async function startFiles(files, options) {
    state.files.current = files;
    state.files.present = null;
    state.files.options = options;
    if (!files.length) {
      endRun(state.files.code);
      return;
    }
    try {
      const M = await newInstance();
      state.module = M;
      startProgram(M, files, splitOptions(options));
    } catch (error) {
      // Whatever goes wrong, the run ends with a line: the page goes on
      // taking files.
      state.stderr += `kirimon: the page could not start the viewer: ${error.message}\n`;
      state.module = null;
      endRun(70);
    }
  }

  // Puts the files in a folder of their own, where the program starts, and
  // starts it with the options and the files' names, as kirimon is given
  // them. A name that no file can have is not written (the file system
  // would refuse it) but passed all the same, for the launcher's rules to
  // say why it names no file. Arguments are passed with their lengths, so
  // that a zero byte in one reaches the machine, which refuses it.
  function startProgram(M, files, options) {
    M.FS.mkdir("/files");
    for (const file of files)
      if (storableName(file.name))
        M.FS.writeFile(`/files/${file.name}`, file.data);
    M.FS.chdir("/files");
    const args = [...options, ...files.map(file => file.name)];
    const encoded = args.map(a => utf8.encode(a));
    const size = encoded.reduce((n, a) => n + a.length, 0);
    const buffer = M._malloc(Math.max(size, 1));
    const lengths = M._malloc(Math.max(args.length, 1) * 4);
    let at = buffer;
    encoded.forEach((a, i) => {
      M.HEAPU8.set(a, at);
      at += a.length;
      M.HEAP32[(lengths >> 2) + i] = a.length;
    });
    M._kirimon_page_run(buffer, lengths, args.length, files.length);
  }

  // --- the run's files: their order, what the run has done with them, and
  // the English lines that the launcher's rules give about them.

  const utf8 = new TextEncoder();
  // In the order of their names' bytes, as the launcher compares them.
  function byName(a, b) {
    const x = utf8.encode(a.name), y = utf8.encode(b.name);
    for (let i = 0; i < Math.min(x.length, y.length); ++i)
      if (x[i] !== y[i])
        return x[i] - y[i];
    return x.length - y.length;
  }

  // A name that a file in the module's folder can have.
  const storableName = name => name.length > 0 && name !== "." && name !== ".." && !/[\/\0]/.test(name);

  function newFileRun(files, notes) {
    const sorted = [...files].sort(byName);
    for (const line of notes)
      state.stderr += line + "\n";
    return {
      sorted,
      total: sorted.length + notes.length,
      current: sorted,  // the files of the program's run now
      options: "",
      shown: new Set(), // names of the files that reached the screen
      notShown: [],     // names of the files that did not
      code: notes.length ? 2 : 0, // the last failing file's code
      at: 0,            // which file is open now (1 for the first), 0 before the first
    };
  }

  // Which file of the run the program has open, for "picture 2 of 5".
  function noteProgress() {
    const run = state.files, M = state.module;
    if (!run || !M)
      return;
    const at = M._kirimon_page_current();
    if (at > 0) {
      // The launcher's checks are done once the program has opened a file.
      run.present = run.present || presentFiles(M, run.current);
      const file = run.present[at - 1];
      if (file) {
        run.at = run.sorted.findIndex(f => f.name === file.name) + 1 + (run.total - run.sorted.length);
        run.shown.add(file.name);
      }
    }
  }

  // The files of `files` that are in the module's folder (those the
  // launcher's checks have not taken out), with what the folder holds now:
  // a re-encoding replaces the file's bytes.
  function presentFiles(M, files) {
    return files.filter(file => {
      try {
        return storableName(file.name) && M.FS.analyzePath(`/files/${file.name}`).exists;
      } catch {
        return false;
      }
    });
  }

  // The program's run has ended with `code`. `resume` >= 0: it ended at a
  // file that could not be shown, and the run goes on with the files from
  // that index (of those still present) on, as the launcher's does, on a
  // fresh instance.
  function endProgram(code, resume) {
    const run = state.files, M = state.module;
    let next = null;
    try {
      const present = presentFiles(M, run.current);
      for (const file of run.current)
        if (!present.includes(file))
          run.notShown.push(file.name);
      if (code !== 0)
        run.code = code;
      if (resume >= 0) {
        const failed = present[resume - 1];
        if (failed) {
          run.notShown.push(failed.name);
          run.shown.delete(failed.name);
        }
        const rest = present.slice(resume).map(file => ({name: file.name, data: M.FS.readFile(`/files/${file.name}`)}));
        if (rest.length && !state.queued)
          next = rest;
      }
    } catch (error) {
      state.stderr += `kirimon: ${error.message}\n`;
    }
    if (next) {
      state.console += state.decoder.decode();
      state.module = null;
      state.memoryDirty = true;
      setTimeout(() => {
        clearMemory();
        startFiles(next, run.options);
      }, 0);
      return;
    }
    endRun(run.code);
  }

  // The English lines of the run (the launcher's, on standard error) under
  // the console text.
  function showNotes() {
    let box = el("notes");
    if (!box) {
      box = document.createElement("div");
      box.id = "notes";
      box.setAttribute("aria-live", "polite");
      consoleBox.after(box);
    }
    const lines = state.stderr.split("\n").filter(line => line.length > 0);
    box.textContent = "";
    for (const line of lines) {
      const p = document.createElement("p");
      p.textContent = line;
      box.append(p);
    }
    box.hidden = lines.length === 0;
    setStatus(state.status);
  }

  // What the status line adds to the state: which picture of how many, the
  // last English line, and at the end the files not shown.
  function statusNotes(status) {
    const run = state.files;
    if (!run)
      return "";
    let text = "";
    if (run.total > 1 && run.at > 0 && (status === "running" || status === "waiting"))
      text += ` (picture ${run.at} of ${run.total})`;
    if (status === "ended" && run.notShown.length)
      text += `; not shown: ${run.notShown.join(", ")}`;
    const lines = state.stderr.split("\n").filter(line => line.length > 0);
    if (lines.length)
      text += ` — ${lines[lines.length - 1]}`;
    return text;
  }

  // The browser runs a function as it was first compiled until a later call
  // finds its optimised form, which is compiled meanwhile; the program's
  // decoding loop is called once a picture. So before the page tells it is
  // ready the viewer draws a small picture unseen (warmup.jpg) a few times,
  // until its drawing time settles (or a file comes), and the user's first
  // picture is drawn at full speed.
  async function warmUp() {
    const response = await fetch("warmup.jpg");
    if (!response.ok)
      return;
    const data = new Uint8Array(await response.arrayBuffer());
    const drawUnseen = () => new Promise(async done => {
      const started = performance.now();
      const quiet = {
        showPicture() {},
        showText() {},
        takeInput: () => -1,
        setWaiting() {},
        waitForInput: () => new Promise(resumeSoon),
        yieldToPage: () => new Promise(resumeSoon),
        ended: () => {
          const time = performance.now() - started;
          state.memoryDirty = true;
          setTimeout(() => done(time), 0);
        },
      };
      startProgram(await newInstance(quiet, () => {}), [{name: "warmup.jpg", data}], ["-m0", "-w0", "-i0"]);
    });
    let last = Infinity;
    // Ready within a second of loading in all, on a slow machine too: no
    // drawing starts after half a second.
    for (let i = 0; i < 6 && !state.running && performance.now() < 500; ++i) {
      const time = await drawUnseen();
      if (i >= 2 && time > last * 0.9)
        break; // no faster than the time before: settled
      last = Math.min(last, time);
      await sleep(20); // room for the optimising compiler
    }
  }

  function endRun(code) {
    state.console += state.decoder.decode();
    showConsole();
    showNotes();
    state.module = null; // the instance goes with its run
    // Cleared once the instance has returned from the call that ends here.
    state.memoryDirty = true;
    setTimeout(clearMemory, 0);
    state.running = false;
    state.runTime = performance.now() - state.runStarted;
    state.exitCode = code;
    againButton.disabled = false;
    setStatus("ended");
    if (state.queued) {
      const next = state.queued;
      state.queued = null;
      setTimeout(() => run(next.files, next.options, next.notes), 0);
    }
  }

  async function readFiles(list) {
    return Promise.all([...list].map(async file => ({name: file.name, data: new Uint8Array(await file.arrayBuffer())})));
  }

  async function runPicked(list) {
    const files = await readFiles(list);
    if (state.compiled)
      run(files, argsField.value);
    else
      state.queued = {files, options: argsField.value};
  }

  filesField.addEventListener("change", () => {
    if (filesField.files.length)
      runPicked(filesField.files);
    filesField.value = "";
  });
  monitorBox.addEventListener("dragover", event => {
    event.preventDefault();
    monitorBox.classList.add("dragging");
  });
  monitorBox.addEventListener("dragleave", () => monitorBox.classList.remove("dragging"));
  monitorBox.addEventListener("drop", event => {
    event.preventDefault();
    monitorBox.classList.remove("dragging");
    if (event.dataTransfer.files.length)
      runPicked(event.dataTransfer.files);
  });
  againButton.addEventListener("click", () => {
    if (state.lastRun)
      run(state.lastRun.files, argsField.value);
  });

  function saveScreenshot() {
    picture.toBlob(blob => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = `kirimon-${new Date().toISOString().replace(/[:.]/g, "-")}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, "image/png");
  }
  shotButton.addEventListener("click", saveScreenshot);

  new ResizeObserver(() => present()).observe(monitorBox);
  window.matchMedia?.(`(resolution: ${window.devicePixelRatio}dppx)`)?.addEventListener?.("change", present);

  // The text screen's face loads beside the module; the 98 side is drawn
  // again once it is in.
  const face = new FontFace(FONT_FAMILY, "url(fonts/VL-Gothic-Regular.ttf)");
  document.fonts.add(face);
  face.load().then(() => {
    fontSizes.clear();
    if (state.shows === "98") {
      drawText(pictureContext, 1);
      present();
    }
  }, () => {});

  // --- for tests and for pages that embed the viewer
  window.kirimon = {
    get status() { return state.status; },
    get exitCode() { return state.exitCode; },
    get console() { return state.console; },
    get stderr() { return state.stderr; },
    // The English lines of the run (the launcher's, on standard error).
    get notes() { return state.stderr.split("\n").filter(line => line.length > 0); },
    // The files of the last run that were not shown, by name.
    get notShown() { return state.files ? [...state.files.notShown] : []; },
    // How many times the run has waited for a key so far.
    get waits() { return state.waits; },
    // How many accelerator pictures the run has shown so far.
    get pictures() { return state.pictures; },
    get runTime() { return state.runTime; },
    get readyTime() { return state.readyTime; },
    // "accelerator" or "98": which picture the monitor shows.
    get monitor() { return state.shows; },
    // The monitor's picture, one pixel per screen pixel, as RGBA bytes.
    frame() {
      const image = pictureContext.getImageData(0, 0, picture.width, picture.height);
      return {width: image.width, height: image.height, data: image.data};
    },
    run,
    saveScreenshot,
  };

  // --- start: the module, then a picture named in the address, if any
  // (index.html?file=pic.jpg&file=other.jpg&args=-m3).
  const params = new URLSearchParams(location.search);
  if (params.has("args"))
    argsField.value = params.get("args");
  const linked = params.getAll("file");

  // The files that file= names, beside the page, and an English line for
  // each one that names no file or cannot be fetched: the run goes on with
  // the others. A file's name is the last part of its address's path; a
  // path that ends in "/" (or is empty), "." or "..", names a folder,
  // which is not fetched (the server would give its listing or the page).
  async function fetchLinked(urls) {
    const files = [], notes = [];
    await Promise.all(urls.map(async (url, i) => {
      const said = `file=${url}`;
      let name = "";
      try {
        // An empty address would be the page itself.
        const path = url === "" ? "/" : new URL(url, location.href).pathname;
        name = decodeURIComponent(path.slice(path.lastIndexOf("/") + 1));
      } catch {
        notes[i] = `kirimon: ${said}: not an address of a file`;
        return;
      }
      if (name === "" || name === "." || name === "..") {
        notes[i] = `kirimon: ${said}: names a folder, not a file`;
        return;
      }
      if (!storableName(name)) {
        notes[i] = `kirimon: ${said}: a file's name cannot hold "/" or a zero byte`;
        return;
      }
      try {
        const response = await fetch(url);
        if (!response.ok) {
          notes[i] = `kirimon: ${said}: cannot be fetched (${response.status} ${response.statusText})`.replace(" )", ")");
          return;
        }
        files[i] = {name, data: new Uint8Array(await response.arrayBuffer())};
      } catch (error) {
        notes[i] = `kirimon: ${said}: cannot be fetched (${error.message})`;
      }
    }));
    return {files: files.filter(Boolean), notes: notes.filter(Boolean)};
  }

  // The module is compiled once, while the page loads; a server that does
  // not call it application/wasm still gets it compiled, from its bytes.
  async function compile(url) {
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch {
      return WebAssembly.compile(await (await fetch(url)).arrayBuffer());
    }
  }

  async function start() {
    state.compiled = await compile("kirimon-module.wasm");
    state.memory = new WebAssembly.Memory({initial: MEMORY_PAGES, maximum: MEMORY_LIMIT_PAGES});
    state.memoryDirty = true; // not written yet, but its pages want touching
    setTimeout(clearMemory, 0);
    state.warming = warmUp().catch(() => {});
    await state.warming;
    state.readyTime = performance.now();
    if (!state.running)
      setStatus("ready");
    if (state.queued) {
      const next = state.queued;
      state.queued = null;
      run(next.files, next.options, next.notes);
    } else if (linked.length) {
      const {files, notes} = await fetchLinked(linked);
      run(files, argsField.value, notes);
    }
  }

  start().catch(error => {
    statusLine.textContent = `The viewer cannot be loaded: ${error.message}`;
  });
})();
