#!/usr/bin/env python3
"""Drives Debian's chromium headless through chromium-driver for the web
remote's test: one JSON command a line on standard input, one JSON answer a
line on standard output ({"ok": true, "value": ...} or {"ok": false,
"error": "..."}). The first line out says whether the browser started.

Commands: {"open": url}, {"click": css}, {"drag": css, "from": f, "to": f}
(f along the element's height, 0 at the bottom), {"classes": css},
{"text": css}, {"eval": js}, {"shot": path}, {"newtab": url} (opens url in
a new tab, which becomes the current one), {"tab": n} (the n-th tab, 0 the
first, becomes the current one), {"quit": true}.
"""
import json
import os
import shutil
import sys
import tempfile

def answer(ok, value=None, error=None):
    sys.stdout.write(json.dumps({"ok": ok, "value": value, "error": error}) + "\n")
    sys.stdout.flush()

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
except Exception as e:  # selenium missing
    answer(False, error="python3-selenium: %s" % e)
    sys.exit(0)

profile = tempfile.mkdtemp(prefix="jdl-chromium-")
options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
             "--window-size=390,844", "--force-device-scale-factor=1"):
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
try:
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=options)
    driver.set_window_size(390, 844)
except Exception as e:
    answer(False, error="chromium cannot start: %s" % str(e).splitlines()[0])
    shutil.rmtree(profile, ignore_errors=True)
    sys.exit(0)
answer(True, value=driver.capabilities.get("browserVersion"))

def element(css):
    return driver.find_element(By.CSS_SELECTOR, css)

try:
    for line in sys.stdin:
        try:
            c = json.loads(line)
            if "open" in c:
                driver.get(c["open"]); answer(True)
            elif "click" in c:
                element(c["click"]).click(); answer(True)
            elif "drag" in c:
                e = element(c["drag"]); h = e.size["height"]
                y = lambda f: int(h / 2 - f * h)  # offsets from the centre
                ActionChains(driver).move_to_element_with_offset(e, 0, y(c["from"])).click_and_hold() \
                    .move_to_element_with_offset(e, 0, y((c["from"] + c["to"]) / 2)) \
                    .move_to_element_with_offset(e, 0, y(c["to"])).release().perform()
                answer(True)
            elif "classes" in c:
                answer(True, element(c["classes"]).get_attribute("class"))
            elif "text" in c:
                answer(True, element(c["text"]).text)
            elif "eval" in c:
                answer(True, driver.execute_script(c["eval"]))
            elif "newtab" in c:
                driver.switch_to.new_window("window"); driver.set_window_size(390, 844); driver.get(c["newtab"]); answer(True)
            elif "tab" in c:
                driver.switch_to.window(driver.window_handles[c["tab"]]); answer(True)
            elif "shot" in c:
                driver.save_screenshot(c["shot"]); answer(True)
            elif "quit" in c:
                answer(True); break
            else:
                answer(False, error="unknown command")
        except Exception as e:
            answer(False, error=str(e).splitlines()[0] if str(e) else type(e).__name__)
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
