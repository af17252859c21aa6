#!/bin/bash
# A manual check of the page's "Save all" into a file picked in Chromium's
# own save dialog, on a desktop of its own under Xvfb; not run by CI, since
# it needs a display server, a window manager and a real GTK dialog.
#
#   tests/web/manual/real_save_dialog.sh [BUILD] [KEEP]
#
# BUILD is the web preset's build tree (build/web); KEEP, where given, is a
# folder that receives the screenshots and the log of each case. Needs
# Debian's chromium, xvfb, openbox, xdotool, imagemagick, python3 and node,
# and the web preset built. Run as root, it makes a user of its own for the
# browser (so that the browser keeps its sandbox) and removes it after.
#
# The cases, each in a folder of its own, each file picked by typing its
# path into the dialog and pressing its Save button:
#   save KRX.DAT, then ENTRIES.DAT: the page says "Saved" only once the
#     file has its name and its last byte (no swap file beside it, and the
#     size it ends with), unzip -t passes, and its entries are the native
#     rudidi's WAVs, byte for byte;
#   Cancel ENTRIES.DAT at 5,000, 20,000 and 45,000 WAVs: afterwards the
#     folder is empty, or the page names the file it left;
#   the dialog's own Cancel: the page says no file was picked, and no
#     folder of the saves (the one the dialog opens in among them) changed.
# Enter does not confirm the dialog on this desktop; its Save button does,
# clicked where it is on the dialog's bottom row.
# Every process it starts is ended by its id, and its folders (and its
# user) are removed, however it ends.
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build/web}" && pwd) || exit 2
keep=${2:-}
page_dir=$build/web/page
modules=$build/web/node/node_modules
for need in "$build/rudidi" "$build/tests/web/make_web_records" "$page_dir/index.html" \
  "$modules/playwright-core"; do
  [ -e "$need" ] || { echo "missing $need: build the web preset first" >&2; exit 2; }
done
for tool in Xvfb openbox xdotool import /usr/bin/python3 node unzip setpriv /usr/bin/chromium; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d /tmp/real_save_dialog.XXXXXX) || exit 2
chmod 755 "$work"
user=""
pids=()

# The ids of what runs with this check's folder in its command line: the
# browser's crash handlers outlive the browser, as children of init.
ours() {
  ps -eo pid=,args= | WORK=$work awk 'index($0, ENVIRON["WORK"]) { print $1 }'
}

# Ends what this check started, newest first, each by its id, then what
# the browser left running; removes its folders and its user.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[$i]}
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for _ in $(seq 30); do [ -z "$(ours)" ] && break; sleep 0.1; done
  for pid in $(ours); do kill -9 "$pid" 2>/dev/null; done
  if [ -n "$user" ]; then
    for _ in $(seq 30); do [ -z "$(ps -o pid= -u "$user")" ] && break; sleep 0.1; done
    userdel "$user" 2>/dev/null || echo "could not remove the user $user" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The browser, the display and the server run as `user` where this runs as
# root, so that no process of the desktop has root's rights.
as_user=()
if [ "$(id -u)" = 0 ]; then
  user=rudidi-pick-$$
  useradd -M -d "$work/home" -s /usr/sbin/nologin "$user" || { user=""; exit 2; }
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups --reset-env --)
fi
mkdir -p "$work/home" "$work/profile" "$work/records" "$work/native/KRX" \
  "$work/native/ENTRIES" "$work/shots"
for folder in save-KRX save-ENTRIES cancel-5000 cancel-20000 cancel-45000; do
  mkdir -p "$work/saves/$folder"
done
cp "$root/examples/KRX.DAT" "$work/records/"
timeout 120 "$build/tests/web/make_web_records" "$work/records" --entries || exit 1
[ -n "$user" ] && chown -R "$user:" "$work"
# spawn LOG COMMAND...: starts COMMAND in the background, as the user, its
# id (the command's own, by exec) kept for the cleanup.
spawn() {
  local log=$1
  shift
  (exec "${as_user[@]}" env HOME="$work/home" PATH=/usr/bin:/bin "$@" >"$log" 2>&1) &
  pids+=($!)
}

# The WAVs the native rudidi writes for each record file, to compare with.
for name in KRX ENTRIES; do
  ln -s "$work/records/$name.DAT" "$work/native/$name/$name.DAT"
  (cd "$work/native/$name" && timeout 300 "$build/rudidi" "$name.DAT" >/dev/null 2>&1) || {
    echo "rudidi failed on $name.DAT" >&2; exit 1; }
done

exec 3>"$work/display"
spawn "$work/xvfb.log" Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
[ "$display" != ":" ] || { echo "Xvfb did not start" >&2; exit 1; }
spawn "$work/openbox.log" env DISPLAY="$display" openbox
spawn "$work/http.log" /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory \
  "$page_dir" 0
for _ in $(seq 100); do grep -q "port" "$work/http.log" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/http.log" | head -1)
[ -n "$port" ] || { echo "the page's server did not start" >&2; exit 1; }
spawn "$work/chromium.log" env DISPLAY="$display" /usr/bin/chromium \
  --user-data-dir="$work/profile" --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --disable-quic --remote-debugging-port=0 \
  --window-size=1300,850 --window-position=0,0 "http://127.0.0.1:$port/"
for _ in $(seq 300); do [ -s "$work/profile/DevToolsActivePort" ] && break; sleep 0.1; done
cdp_port=$(head -1 "$work/profile/DevToolsActivePort" 2>/dev/null)
[ -n "$cdp_port" ] || { echo "chromium did not start" >&2; exit 1; }

cat >"$work/drive.js" <<'EOF'
// One case: node drive.js CDP DISPLAY RECORD FOLDER SHOTS MODE [CANCEL_AT]
// with MODE save, cancel or dialog-cancel. Prints what the page said and
// what was on disk when it said it; exits 1 where a promise did not hold.
"use strict";
const [cdp, display, record, folder, shots, mode, cancelAtText] = process.argv.slice(2);
const { chromium } = require(process.env.MODULES + "/playwright-core");
const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");

const zipName = path.basename(record) + ".zip";
const env = Object.assign({}, process.env, { DISPLAY: display });
const dialogName = "this site can see edits you make|^Save File$";
const started = Date.now();
const failures = [];
function note(what) {
  console.log(((Date.now() - started) / 1000).toFixed(3) + " " + what);
}
function x(args) {
  return execFileSync("xdotool", args, { env, timeout: 20000 }).toString().trim();
}
function shot(file) {
  execFileSync("import", ["-window", "root", path.join(shots, mode + "-" + file)],
    { env, timeout: 20000 });
}
// Every file under `folder`, hidden ones included, with its size.
function listing() {
  return fs.readdirSync(folder, { recursive: true }).sort().filter((entry) =>
    fs.statSync(path.join(folder, entry)).isFile()).map((entry) =>
    entry + ":" + fs.statSync(path.join(folder, entry)).size).join(" ");
}
function dialogOpen() {
  try {
    x(["search", "--onlyvisible", "--name", dialogName]);
    return true;
  } catch (error) {
    return false;
  }
}
// Clicks the dialog's button `fromRight` pixels from its right edge on its
// bottom row (Save 51, Cancel 142, in the GTK dialog of this desktop).
function clickDialog(wid, fromRight) {
  const g = Object.fromEntries(x(["getwindowgeometry", "--shell", wid]).split("\n")
    .map((line) => line.split("=")));
  x(["mousemove", String(Number(g.X) + Number(g.WIDTH) - fromRight),
    String(Number(g.Y) + Number(g.HEIGHT) - 45), "click", "1"]);
}

(async () => {
  const browser = await chromium.connectOverCDP(cdp);
  note("browser " + browser.version());
  const page = browser.contexts()[0].pages()[0];
  await page.reload();
  const told = [];
  await page.exposeBinding("__told", (source, text) => {
    const disk = listing();
    told.push({ text, disk });
    note("page said " + JSON.stringify(text) + " | on disk: " + (disk || "(nothing)"));
  });
  await page.evaluate(() => {
    new MutationObserver(() => {
      for (const line of document.querySelectorAll("section.file .file-status")) {
        if (line.textContent !== line.lastTold) {
          line.lastTold = line.textContent;
          window.__told(line.textContent);
        }
      }
    }).observe(document.getElementById("results"), { subtree: true, childList: true,
      characterData: true });
  });
  let seen = null;
  const watcher = setInterval(() => {
    const now = listing();
    if (now !== seen) {
      seen = now;
      note("on disk: " + (now || "(nothing)"));
    }
  }, 10);
  // By path, through the protocol: the browser reads the file itself.
  const session = await page.context().newCDPSession(page);
  const { root } = await session.send("DOM.getDocument");
  const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId,
    selector: "#files" });
  await session.send("DOM.setFileInputFiles", { nodeId, files: [record] });
  const section = page.locator("section.file[data-state='listed']");
  await section.waitFor({ timeout: 300000 });
  const status = section.locator(".file-status");
  await section.locator("button.save-all").click();
  const wid = x(["search", "--sync", "--onlyvisible", "--name", dialogName]).split("\n")[0];
  note("dialog " + JSON.stringify(x(["getwindowname", wid])));
  await page.waitForTimeout(1000);
  shot("dialog.png");
  const before = listing();
  if (mode === "dialog-cancel") {
    clickDialog(wid, 142);
    note("clicked the dialog's Cancel");
  } else {
    x(["windowactivate", "--sync", wid]);
    x(["key", "ctrl+a"]);
    x(["type", "--delay", "20", path.join(folder, zipName)]);
    await page.waitForTimeout(500);
    shot("dialog-typed.png");
    // Enter does not confirm this dialog under Xvfb here: its Save does.
    clickDialog(wid, 51);
    note("typed the path and clicked Save");
  }
  let cancelledAt = null;
  if (mode === "cancel") {
    const saving = new RegExp("^Saving " + zipName.replace(/\./g, "\\.") +
      ": ([0-9,]+) of ([0-9,]+) WAVs");
    for (;;) {
      const text = await status.textContent();
      const m = saving.exec(text);
      if (m && Number(m[1].replace(/,/g, "")) >= Number(cancelAtText)) {
        cancelledAt = text;
        break;
      }
      if (!/^Saving/.test(text)) {
        failures.push("the save ended before the Cancel: " + JSON.stringify(text));
        break;
      }
      await page.waitForTimeout(10);
    }
    if (cancelledAt !== null) {
      await section.locator("button.cancel").click();
      note("clicked the page's Cancel at " + JSON.stringify(cancelledAt));
    }
  }
  if (dialogOpen()) {
    failures.push("the dialog is still open");
  }
  await page.waitForFunction((line) => !/^Saving/.test(line.textContent),
    await status.elementHandle(), { timeout: 300000, polling: 10 });
  await page.waitForTimeout(2000);
  clearInterval(watcher);
  const words = await status.textContent();
  const after = listing();
  note("the page's last words: " + JSON.stringify(words));
  note("on disk at the end: " + (after || "(nothing)"));
  await section.locator(".file-head").screenshot({ path: path.join(shots, mode + "-status.png") });
  shot("page.png");

  if (mode === "save") {
    const saved = told.find((one) => one.text.startsWith("Saved " + zipName + ": "));
    if (!saved) {
      failures.push("the page never said Saved");
    } else if (saved.disk !== zipName + ":" + fs.statSync(path.join(folder, zipName)).size ||
      after !== saved.disk) {
      failures.push("Saved was said while the disk held " + JSON.stringify(saved.disk) +
        ", and it ends with " + JSON.stringify(after));
    }
  } else if (mode === "cancel") {
    const left = " The empty file " + zipName + " that the browser made for it is left " +
      "where you chose to save it.";
    if (words !== zipName + " was not saved: cancelled." &&
      words !== zipName + " was not saved: cancelled." + left) {
      failures.push("the page said " + JSON.stringify(words));
    }
    if (after !== "" && !words.endsWith(left)) {
      failures.push("left " + JSON.stringify(after) + " but said " + JSON.stringify(words));
    }
    if (after !== "") {
      note("the file was left, and the page said so");
    }
  } else {
    if (words !== zipName + " was not saved: no file was picked.") {
      failures.push("the page said " + JSON.stringify(words));
    }
    if (after !== before) {
      failures.push("the folder changed from " + JSON.stringify(before) + " to " +
        JSON.stringify(after));
    }
  }
  for (const failure of failures) {
    note("FAIL: " + failure);
  }
  process.exit(failures.length === 0 ? 0 : 1);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
EOF

failed=0
# case NAME RECORD MODE [CANCEL_AT]: runs one case into saves/NAME.
case_() {
  local name=$1 record=$2 mode=$3 at=${4:-}
  local folder=$work/saves/$name
  echo "== $name: $mode $(basename "$record") ${at:+at $at WAVs}"
  # The dialog's own Cancel: every folder of the saves, the one it opens
  # in (where the last file was picked) among them, is watched.
  [ "$mode" = dialog-cancel ] && folder=$work/saves
  mkdir -p "$work/shots/$name"
  MODULES=$modules timeout 600 node "$work/drive.js" "http://127.0.0.1:$cdp_port" "$display" \
    "$record" "$folder" "$work/shots/$name" "$mode" $at >"$work/shots/$name/log.txt" 2>&1
  local status=$?
  grep -v -E 'page said "Saving [^"]*: [0-9,]+ of|^[0-9.]+ on disk: .*\.crswap' "$work/shots/$name/log.txt"
  ls -la "$folder"
  if [ "$mode" = save ]; then
    local zip=$folder/$(basename "$record").zip
    local native=$work/native/$(basename "$record" .DAT)
    mkdir -p "$work/unzipped/$name"
    if unzip -tq "$zip" && unzip -q "$zip" -d "$work/unzipped/$name" &&
      diff <(cd "$work/unzipped/$name" && find . -type f | sort | xargs sha256sum) \
        <(cd "$native" && find . -name '*.wav' | sort | xargs sha256sum) >/dev/null; then
      echo "unzip -t passes; its $(find "$work/unzipped/$name" -type f | wc -l) entries" \
        "are rudidi's WAVs, byte for byte"
    else
      echo "FAIL: $zip is not rudidi's WAVs in a sound zip"
      status=1
    fi
    rm -rf "$work/unzipped/$name"
  fi
  [ "$status" = 0 ] || failed=1
  echo "-- $name: $([ "$status" = 0 ] && echo held || echo DID NOT HOLD)"
}

case_ save-KRX "$work/records/KRX.DAT" save
case_ save-ENTRIES "$work/records/ENTRIES.DAT" save
for at in 5000 20000 45000; do
  case_ "cancel-$at" "$work/records/ENTRIES.DAT" cancel "$at"
done
case_ dialog-cancel "$work/records/KRX.DAT" dialog-cancel
if [ -n "$keep" ]; then
  mkdir -p "$keep" && cp -r "$work/shots/." "$keep/"
fi
exit $failed
