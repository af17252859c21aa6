// The three browser engines the page is tested in, each behind the same
// small interface, so that every check is written once:
//
//   engine.missing()          why it cannot run here, or null
//   engine.start(options)     a session: { version, open(width, height), close() }
//   session.open(w, h)        a page of that viewport: goto(url), evaluate(fn, ...args),
//                             setFiles(selector, paths), click(selector), press(key) (a
//                             key's name, "Control+End" or "Shift+Tab" with a modifier),
//                             download(action) -> { name, bytes }, screenshot(file), close(),
//                             and where the engine's driver can, darkScheme() and
//                             collectGarbage() (for the benches)
//
// chromium: Debian's, through playwright-core. firefox: Debian's
// firefox-esr, through puppeteer-core over WebDriver BiDi. webkit:
// WebKitGTK's MiniBrowser, through WebKitWebDriver and selenium-webdriver,
// in an Xvfb display of its own; its window is never narrower than 447 px,
// so a narrower viewport is an iframe of that width, in a page that the
// page's server gives at FRAME_PAGE (framePage) for the tests. No engine is
// downloaded: each is the machine's own. Every process started here is
// ended by its own id when the session closes.
"use strict";
const fs = require("fs");
const net = require("net");
const path = require("path");
const childProcess = require("child_process");

const STEP_MS = 60000;
const POLL_MS = 50;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function onPath(name) {
  const found = childProcess.spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
  return found.status === 0 ? found.stdout.trim() : null;
}

function miniBrowser() {
  const listed = childProcess.spawnSync("dpkg", ["-L", "libwebkit2gtk-4.1-0"], { encoding: "utf8" });
  const line = (listed.stdout || "").split("\n").find((entry) => /\/MiniBrowser$/.test(entry));
  return line && fs.existsSync(line) ? line : null;
}

// A call of `fn` with `args` as the page evaluates it: an expression whose
// value (awaited) comes back.
function callText(fn, args) {
  return `(${String(fn)})(...${JSON.stringify(args)})`;
}

// Waits until `done()` is true, or fails after `ms` with `what`.
async function until(done, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await done();
    if (value) {
      return value;
    }
    if (Date.now() > end) {
      throw new Error(`${what}: not within ${ms} ms`);
    }
    await sleep(POLL_MS);
  }
}

// A download that lands in `folder`, which holds nothing else: the first
// finished file (no partial download beside it), read and removed.
async function downloadInto(folder, action) {
  await action();
  const name = await until(() => {
    const entries = fs.readdirSync(folder);
    const partial = entries.some((entry) => /\.(part|crdownload|download)$/.test(entry));
    return !partial && entries.length > 0 ? entries[0] : null;
  }, STEP_MS, "a download");
  // Written whole once its size stops changing.
  let size = -1;
  await until(() => {
    const now = fs.statSync(path.join(folder, name)).size;
    const settled = now === size;
    size = now;
    return settled;
  }, STEP_MS, `${name} to be written`);
  const file = path.join(folder, name);
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  return { name, bytes };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Ends `child` by its id, and waits for it.
function endProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
    }, 5000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// A PulseAudio server with one null sink at 48000 Hz, for an engine that
// gives sound only through a server. Resolves to { runtimeDir, stop() }, or
// to { reason } where it cannot start.
async function startPulse(folder) {
  if (!onPath("pulseaudio") || !onPath("pactl")) {
    return { reason: "pulseaudio is not installed (apt-get install pulseaudio pulseaudio-utils)" };
  }
  const runtimeDir = path.join(folder, "pulse-runtime");
  fs.mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const env = { ...process.env, XDG_RUNTIME_DIR: runtimeDir, HOME: runtimeDir };
  const server = childProcess.spawn("pulseaudio", ["-n", "--daemonize=no", "--exit-idle-time=-1",
    "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=null rate=48000"],
  { env, stdio: "ignore" });
  const stop = () => endProcess(server);
  try {
    await until(() => server.exitCode === null &&
      childProcess.spawnSync("pactl", ["info"], { env, stdio: "ignore", timeout: 5000 }).status === 0,
    10000, "pulseaudio to answer");
  } catch (error) {
    await stop();
    return { reason: `pulseaudio did not start: ${error.message}` };
  }
  return { runtimeDir, stop };
}

// chromium through playwright-core.
const chromium = {
  name: "chromium",
  missing() {
    return onPath("chromium") ? null : "chromium is not installed (apt-get install chromium)";
  },
  async start({ nodeModules, folder, sound }) {
    const { chromium: driver } = require(path.join(nodeModules, "playwright-core"));
    const env = { ...process.env, TMPDIR: folder };
    if (sound.runtimeDir) {
      env.XDG_RUNTIME_DIR = sound.runtimeDir;
    }
    const browser = await driver.launch({ executablePath: onPath("chromium"), headless: true,
      timeout: STEP_MS, env, args: ["--autoplay-policy=no-user-gesture-required"] });
    return {
      version: `Chromium ${browser.version()}`,
      async open(width, height) {
        const context = await browser.newContext({ acceptDownloads: true,
          viewport: { width, height } });
        // Headless chromium answers every file picker with an AbortError,
        // as if the user had closed it: its pages have none, as in the
        // other engines, so that "Save all" downloads; a check of the
        // picker gives the page one of its own.
        await context.addInitScript(() => {
          delete window.showSaveFilePicker;
        });
        const page = await context.newPage();
        page.setDefaultTimeout(STEP_MS);
        return {
          goto: (address) => page.goto(address),
          evaluate: (fn, ...args) => page.evaluate(callText(fn, args)),
          setFiles: (selector, paths) => page.locator(selector).setInputFiles(paths),
          click: (selector) => page.locator(selector).click(),
          press: (key) => page.keyboard.press(key === " " ? "Space" : key),
          async download(action) {
            const [download] = await Promise.all([page.waitForEvent("download"), action()]);
            const bytes = fs.readFileSync(await download.path());
            const name = download.suggestedFilename();
            await download.delete();
            return { name, bytes };
          },
          screenshot: (file) => page.screenshot({ path: file }),
          darkScheme: () => page.emulateMedia({ colorScheme: "dark" }),
          async collectGarbage() {
            const devtools = await context.newCDPSession(page);
            await devtools.send("HeapProfiler.collectGarbage");
            await devtools.detach();
          },
          close: () => context.close(),
        };
      },
      close: () => browser.close(),
    };
  },
};

// firefox-esr through puppeteer-core over WebDriver BiDi.
const firefox = {
  name: "firefox",
  missing() {
    return onPath("firefox-esr") ? null : "firefox-esr is not installed (apt-get install firefox-esr)";
  },
  async start({ nodeModules, folder, sound }) {
    const puppeteer = require(path.join(nodeModules, "puppeteer-core"));
    const env = { ...process.env, TMPDIR: folder };
    if (sound.runtimeDir) {
      env.XDG_RUNTIME_DIR = sound.runtimeDir;
    }
    const browser = await puppeteer.launch({ browser: "firefox", executablePath: onPath("firefox-esr"),
      headless: true, timeout: STEP_MS, env,
      extraPrefsFirefox: { "media.autoplay.default": 0, "browser.download.alwaysOpenPanel": false } });
    const version = (await browser.version()).replace(/^firefox\//, "Firefox ");
    let pages = 0;
    return {
      version,
      async open(width, height) {
        const downloads = path.join(folder, `downloads-${++pages}`);
        fs.mkdirSync(downloads);
        const context = await browser.createBrowserContext({
          downloadBehavior: { policy: "allow", downloadPath: downloads } });
        const page = await context.newPage();
        page.setDefaultTimeout(STEP_MS);
        await page.setViewport({ width, height });
        return {
          goto: (address) => page.goto(address),
          evaluate: (fn, ...args) => page.evaluate(callText(fn, args)),
          async setFiles(selector, paths) {
            await (await page.$(selector)).uploadFile(...paths);
          },
          click: (selector) => page.click(selector),
          async press(key) {
            const [modifier, name] = key.includes("+") ? key.split("+") : [null, key];
            if (modifier) {
              await page.keyboard.down(modifier);
            }
            await page.keyboard.press(name);
            if (modifier) {
              await page.keyboard.up(modifier);
            }
          },
          download: (action) => downloadInto(downloads, action),
          screenshot: (file) => page.screenshot({ path: file }),
          darkScheme: () => page.emulateMediaFeatures([{ name: "prefers-color-scheme",
            value: "dark" }]),
          close: () => context.close(),
        };
      },
      close: () => browser.close(),
    };
  },
};

// WebKitGTK's MiniBrowser through WebKitWebDriver and selenium-webdriver.
const NARROWEST_WINDOW = 447;
const FRAME_PAGE = "/test-frame.html";

// What a server of the page gives at FRAME_PAGE: the page of `src` in a
// frame of `width` x `height`.
function framePage(query) {
  const width = Number(query.get("width"));
  const height = Number(query.get("height"));
  const src = new URL(query.get("src")).pathname;
  return "<!DOCTYPE html><style>body{margin:0}iframe{border:0;display:block}</style>" +
    `<iframe width="${width}" height="${height}" src="${src}"></iframe>`;
}

const webkit = {
  name: "webkit",
  missing() {
    if (!onPath("WebKitWebDriver")) {
      return "WebKitWebDriver is not installed (apt-get install webkit2gtk-driver)";
    }
    if (!onPath("Xvfb")) {
      return "Xvfb is not installed (apt-get install xvfb)";
    }
    return miniBrowser() ? null : "WebKitGTK's MiniBrowser is not installed " +
      "(apt-get install webkit2gtk-driver)";
  },
  async start({ nodeModules, folder, sound }) {
    const { Builder, By, Key } = require(path.join(nodeModules, "selenium-webdriver"));
    const processes = [];
    const home = path.join(folder, "home");
    const downloads = path.join(home, "downloads");
    fs.mkdirSync(path.join(home, ".config"), { recursive: true });
    fs.mkdirSync(downloads);
    fs.writeFileSync(path.join(home, ".config", "user-dirs.dirs"),
      'XDG_DOWNLOAD_DIR="$HOME/downloads"\n');
    const display = childProcess.spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp",
      "-screen", "0", "1600x1200x24"], { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    processes.push(display);
    const stop = async () => {
      while (processes.length > 0) {
        await endProcess(processes.pop());
      }
    };
    try {
      let number = "";
      display.stdio[3].on("data", (data) => {
        number += data;
      });
      await until(() => /\n/.test(number) || display.exitCode !== null, 10000, "Xvfb to start");
      if (display.exitCode !== null) {
        throw new Error(`Xvfb ended with status ${display.exitCode}`);
      }
      const env = { ...process.env, DISPLAY: `:${number.trim()}`, HOME: home, TMPDIR: folder,
        XDG_CONFIG_HOME: path.join(home, ".config"), XDG_CACHE_HOME: path.join(home, ".cache"),
        XDG_DATA_HOME: path.join(home, ".local", "share") };
      env.XDG_RUNTIME_DIR = sound.runtimeDir || path.join(home, "runtime");
      fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
      const port = await freePort();
      const server = childProcess.spawn("WebKitWebDriver", [`--port=${port}`], { env,
        stdio: "ignore" });
      processes.push(server);
      const address = `http://127.0.0.1:${port}`;
      await until(() => fetch(`${address}/status`).then((answer) => answer.ok, () => false),
        10000, "WebKitWebDriver to answer");
      // A browser of its own for each page: a MiniBrowser that has
      // followed many downloads stops answering scripts in a frame.
      const newDriver = async () => {
        const made = await new Builder().usingServer(address).withCapabilities({
          browserName: "MiniBrowser",
          "webkitgtk:browserOptions": { binary: miniBrowser(), args: ["--automation"] },
        }).build();
        // A scroll through the several thousand rows of a table, in one
        // script, takes WebKitGTK 53 to 57 s here, and past 60 s under load:
        // its scripts get three steps' time, each test's timeout still
        // bounding them.
        await made.manage().setTimeouts({ script: 3 * STEP_MS, pageLoad: STEP_MS });
        return made;
      };
      let driver = await newDriver();
      const version = `WebKitGTK ${(await driver.getCapabilities()).get("browserVersion")}`;
      await driver.quit();
      driver = null;
      const keys = { Tab: Key.TAB, Enter: Key.ENTER, Escape: Key.ESCAPE, " ": Key.SPACE,
        ArrowDown: Key.ARROW_DOWN, ArrowUp: Key.ARROW_UP, ArrowLeft: Key.ARROW_LEFT,
        ArrowRight: Key.ARROW_RIGHT, Home: Key.HOME, End: Key.END, PageDown: Key.PAGE_DOWN,
        PageUp: Key.PAGE_UP, Control: Key.CONTROL, Shift: Key.SHIFT };
      let inFrame = false;
      // Runs `fn` in the page, in its frame where it has one.
      const evaluate = async (fn, ...args) => {
        const answer = await driver.executeAsyncScript(
          "const done = arguments[arguments.length - 1];" +
          `Promise.resolve().then(() => ${callText(fn, args)}).then(` +
          "(value) => done({ value: value === undefined ? null : value })," +
          "(error) => done({ error: String(error && error.stack || error) }));");
        if (answer.error) {
          throw new Error(answer.error);
        }
        return answer.value;
      };
      return {
        version,
        async open(width, height) {
          if (driver !== null) {
            await driver.quit();
          }
          driver = await newDriver();
          const narrow = width < NARROWEST_WINDOW;
          await driver.manage().window().setRect({ width: Math.max(width, NARROWEST_WINDOW),
            height });
          for (const entry of fs.readdirSync(downloads)) {
            fs.rmSync(path.join(downloads, entry), { recursive: true, force: true });
          }
          return {
            async goto(target) {
              inFrame = false;
              await driver.switchTo().defaultContent();
              if (!narrow) {
                await driver.get(target);
                // The viewport the test asked for, whatever the window's frame takes.
                const inner = await evaluate(() => [innerWidth, innerHeight]);
                const rect = await driver.manage().window().getRect();
                await driver.manage().window().setRect({ width: rect.width + width - inner[0],
                  height: rect.height + height - inner[1] });
                return;
              }
              // The frame's page comes from the page's own server, at
              // FRAME_PAGE, so that the two are of one origin.
              const frame = new URL(FRAME_PAGE, target);
              frame.search = new URLSearchParams({ src: target, width, height }).toString();
              await driver.get(frame.href);
              await driver.switchTo().frame(0);
              inFrame = true;
              await until(() => evaluate(() => document.readyState === "complete"), STEP_MS,
                "the page in its frame");
            },
            evaluate,
            async setFiles(selector, paths) {
              await driver.findElement(By.css(selector)).sendKeys(paths.join("\n"));
            },
            click: async (selector) => driver.findElement(By.css(selector)).click(),
            press(key) {
              const [modifier, name] = key.includes("+") ? key.split("+") : [null, key];
              const actions = driver.actions();
              if (modifier) {
                actions.keyDown(keys[modifier]);
              }
              actions.sendKeys(keys[name] || name);
              if (modifier) {
                actions.keyUp(keys[modifier]);
              }
              return actions.perform();
            },
            download: (action) => downloadInto(downloads, action),
            async screenshot(file) {
              let shot;
              if (inFrame) {
                await driver.switchTo().defaultContent();
                shot = await driver.findElement(By.css("iframe")).takeScreenshot();
                await driver.switchTo().frame(0);
              } else {
                shot = await driver.takeScreenshot();
              }
              fs.writeFileSync(file, Buffer.from(shot, "base64"));
            },
            async close() {
              if (driver !== null) {
                await driver.quit();
                driver = null;
              }
            },
          };
        },
        async close() {
          try {
            if (driver !== null) {
              await driver.quit();
            }
          } finally {
            await stop();
          }
        },
      };
    } catch (error) {
      await stop();
      throw error;
    }
  },
};

const ENGINES = [chromium, firefox, webkit];

module.exports = { ENGINES, FRAME_PAGE, framePage, startPulse, until, sleep };
