#!/usr/bin/python3
"""Drives the browser client in headless Chromium against a running web service.

Logs in (first with a wrong password), opens a category level from the catalogue
tree, checks its records and the record count, checks that a record value made of
markup is shown as text, opens a record and downloads one of its files, runs a
catalogue search and a full-text search, opens a full-text hit and logs out.
Exits 0 when every step passed, 1 otherwise (the failing step is printed).
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Every wait is for something to happen on the page; on a quiet machine each
# takes well under a second. The deadline only ends a check that is stuck, and
# allows for a machine many times slower (a loaded build machine).
WAIT_SECONDS = 180
PAGE_SIZE = 5000   # records of one page of the service


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--url", required=True, help="base address of the service, e.g. http://127.0.0.1:8080")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--display-name", required=True, help="name the page shows after login")
    parser.add_argument("--category", required=True, help="category name in the catalogue tree")
    parser.add_argument("--level", required=True, help="level number holding the records")
    parser.add_argument("--record-count", required=True, type=int, help="records of that level")
    parser.add_argument("--paged-level", required=True, help="level number with more than one page of records")
    parser.add_argument("--paged-count", required=True, type=int, help="records of that level")
    parser.add_argument("--record-title", required=True, help="a value of one record of the level")
    parser.add_argument("--markup-text", required=True, help="a record value made of markup")
    parser.add_argument("--file", required=True, help="stored name of a file of the titled record")
    parser.add_argument("--file-content", required=True, help="the content of that file")
    parser.add_argument("--item-keyword", required=True)
    parser.add_argument("--item-title", required=True, help="a title the catalogue search finds")
    parser.add_argument("--fulltext-keyword", required=True)
    parser.add_argument("--fulltext-title", required=True, help="a title the full-text search finds")
    parser.add_argument("--other-user", action="append", default=[],
                        help="NAME:TABS, another user (same password) and the tabs it sees, e.g. wang:browse")
    parser.add_argument("--screenshots", default="", help="folder for a picture of the page after each step")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    return parser.parse_args()


def make_driver(args, profile_dir, download_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--no-proxy-server", "--window-size=1280,900", "--lang=zh-CN",
                 "--user-data-dir=" + profile_dir):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
        "download.directory_upgrade": True,
        "safebrowsing.enabled": False,
        "plugins.always_open_pdf_externally": True,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=args.chromedriver, log_path=os.devnull)
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    driver.set_script_timeout(WAIT_SECONDS)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_dir})
    return driver


class Check:
    def __init__(self, driver, screenshots):
        self.driver = driver
        self.screenshots = screenshots
        self.count = 0

    def step(self, name):
        if self.screenshots:
            self.count += 1
            self.driver.save_screenshot(os.path.join(self.screenshots, "step%02d.png" % self.count))
        print("step:", name, flush=True)

    def wait(self, condition, what):
        try:
            return WebDriverWait(self.driver, WAIT_SECONDS, poll_frequency=0.1).until(
                lambda d: condition(d))
        except TimeoutException:
            raise AssertionError("timed out waiting for " + what)

    def visible(self, element_id):
        return self.wait(lambda d: d.find_element(By.ID, element_id).is_displayed()
                         and d.find_element(By.ID, element_id), "#" + element_id + " to show")

    def text_of(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def wait_text(self, element_id, needle):
        return self.wait(lambda d: needle in d.find_element(By.ID, element_id).text,
                         "'%s' in #%s" % (needle, element_id))

    def login(self, user, password, display_name):
        self.type_into("login-name", user)
        self.type_into("login-password", password)
        self.driver.find_element(By.ID, "login-submit").click()
        self.visible("main-view")
        if display_name:
            self.wait_text("user-name", display_name)

    # Opens a level of a category in the catalogue tree, unfolding what lies above it.
    def open_tree_level(self, category_name, number, wait_selected=True):
        category = self.wait(lambda d: next((li for li in d.find_elements(By.CSS_SELECTOR, "li.tree-category")
                                             if li.find_element(By.CSS_SELECTOR, ".tree-label")
                                             .get_attribute("textContent") == category_name), False),
                             "category " + category_name)
        for node in category.find_elements(By.XPATH, "ancestor-or-self::li[@aria-expanded='false']"):
            node.find_element(By.CSS_SELECTOR, ".tree-label").click()
        level = category.find_element(By.CSS_SELECTOR, "li.tree-level[data-level='%s'] .tree-label" % number)
        self.wait(lambda d: level.is_displayed(), "the level node")
        level.click()
        if wait_selected:
            self.wait(lambda d: "selected" in level.find_element(By.XPATH, "ancestor::li[1]").get_attribute("class"),
                      "the level node to be selected")

    # The record list shows count rows numbered from first on.
    def check_rows(self, first, count):
        def numbers(d):
            return d.execute_script(
                "var rows = document.querySelectorAll('#record-table tbody tr.record');"
                "return rows.length ? [rows.length, rows[0].cells[0].textContent,"
                " rows[rows.length - 1].cells[0].textContent] : [0, '', ''];")
        expected = [count, str(first), str(first + count - 1)]
        try:
            self.wait(lambda d: numbers(d) == expected, "rows %r" % expected)
        except AssertionError as error:
            raise AssertionError("%s, shown: %r" % (error, numbers(self.driver)))

    # Runs the search of a tab ("item" or "fulltext") and waits for a title among its results.
    def search(self, prefix, keyword, title):
        self.driver.find_element(By.ID, "tab-" + prefix).click()
        self.visible(prefix + "-panel")
        self.type_into(prefix + "-keyword", keyword)
        self.driver.find_element(By.ID, prefix + "-submit").click()
        self.wait_text(prefix + "-results", title)

    def type_into(self, element_id, value):
        field = self.driver.find_element(By.ID, element_id)
        field.clear()
        field.send_keys(value)


def wait_for_download(directory, name, timeout):
    target = os.path.join(directory, name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        busy = [n for n in os.listdir(directory) if n.endswith(".crdownload")]
        if os.path.isfile(target) and not busy:
            with open(target, "rb") as f:
                return f.read()
        time.sleep(0.1)
    raise AssertionError("download of %s did not arrive (folder holds %s)" % (name, os.listdir(directory)))


def run(args, driver, download_dir):
    c = Check(driver, args.screenshots)

    c.step("open the login page")
    driver.get(args.url.rstrip("/") + "/")
    c.visible("login-form")

    c.step("a wrong password is refused with the server's message")
    c.type_into("login-name", args.user)
    c.type_into("login-password", args.password + "-wrong")
    driver.find_element(By.ID, "login-submit").click()
    c.wait_text("login-message", "登陆失败")
    assert not driver.find_element(By.ID, "main-view").is_displayed()

    c.step("log in")
    c.login(args.user, args.password, args.display_name)

    c.step("page through a level of more than one page")
    c.open_tree_level(args.category, args.paged_level)
    pages = (args.paged_count + PAGE_SIZE - 1) // PAGE_SIZE
    c.wait_text("pager-total", "共 %d 条" % args.paged_count)
    c.wait_text("pager-page", "第 1 / %d 页" % pages)
    c.check_rows(1, PAGE_SIZE)
    driver.find_element(By.ID, "page-next").click()
    c.wait_text("pager-page", "第 2 / %d 页" % pages)
    c.check_rows(PAGE_SIZE + 1, min(args.paged_count - PAGE_SIZE, PAGE_SIZE))
    assert c.text_of("pager-total") == "共 %d 条" % args.paged_count, "total after paging: " + c.text_of("pager-total")
    driver.find_element(By.ID, "page-prev").click()
    c.wait_text("pager-page", "第 1 / %d 页" % pages)
    c.check_rows(1, PAGE_SIZE)

    c.step("see the records of the level")
    c.open_tree_level(args.category, args.level)
    c.wait_text("pager-total", "共 %d 条" % args.record_count)
    rows = driver.find_elements(By.CSS_SELECTOR, "#record-table tbody tr.record")
    assert len(rows) == args.record_count, "rows shown: %d" % len(rows)
    c.wait_text("record-table", args.record_title)

    c.step("a record value made of markup is shown as text")
    c.wait_text("record-table", args.markup_text)
    assert not driver.find_elements(By.CSS_SELECTOR, "#record-table img, #record-table tbody b"), \
        "markup of a record value became elements"
    assert driver.execute_script("return window.__veskInjected === undefined"), "a record value ran script"

    c.step("open the record and list its files")
    row = next(r for r in rows if args.record_title in r.text)
    row.click()
    c.visible("record-dialog")
    c.wait_text("record-fields", args.record_title)
    file_name = args.file.rsplit("/", 1)[-1]
    c.wait_text("record-files", args.file)

    c.step("download a file")
    item = next(li for li in driver.find_elements(By.CSS_SELECTOR, "#record-files li.file")
                if li.find_element(By.CSS_SELECTOR, ".file-name").text == args.file)
    item.find_element(By.CSS_SELECTOR, "button.download").click()
    content = wait_for_download(download_dir, file_name, WAIT_SECONDS)
    assert content == args.file_content.encode("utf-8"), "downloaded %r" % content[:200]
    assert c.text_of("record-message") == "", "message: " + c.text_of("record-message")
    driver.find_element(By.ID, "record-close").click()
    c.wait(lambda d: not d.find_element(By.ID, "record-dialog").is_displayed(), "the record dialog to close")

    c.step("catalogue search")
    c.search("item", args.item_keyword, args.item_title)
    assert args.record_title not in c.text_of("item-results"), "catalogue search found too much"

    c.step("full-text search")
    c.search("fulltext", args.fulltext_keyword, args.fulltext_title)
    marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, "#fulltext-results mark")]
    assert marks and all(m and m in args.fulltext_keyword for m in marks), "marked terms: %r" % marks

    c.step("open a full-text hit")
    hit = next(b for b in driver.find_elements(By.CSS_SELECTOR, "#fulltext-results .hit-title")
               if b.text == args.fulltext_title)
    hit.click()
    c.visible("record-dialog")
    c.wait_text("record-fields", args.fulltext_title)
    c.wait_text("record-files", args.file)
    driver.find_element(By.ID, "record-close").click()

    c.step("a newer login in the same session sends the page back to the login form")
    reply = driver.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "fetch('/webservices', {method: 'POST', body: JSON.stringify({appid: 'vesk', cmd: 'login', count: 1,"
        " args: [{loginname: arguments[0], password: arguments[1]}]})})"
        ".then(function (r) { return r.json(); }).then(function (j) { done(j.code); },"
        " function (e) { done(String(e)); });", args.user, args.password)
    assert reply == 0, "second login: %r" % reply
    driver.find_element(By.ID, "tab-browse").click()
    c.open_tree_level(args.category, args.level, wait_selected=False)
    c.visible("login-form")
    c.wait_text("login-message", "登录已失效")
    c.login(args.user, args.password, args.display_name)
    c.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "li.tree-category"), "the catalogue tree")

    c.step("log out")
    driver.find_element(By.ID, "logout").click()
    c.visible("login-form")

    for other in args.other_user:
        name, _, tabs = other.partition(":")
        wanted = sorted(t for t in tabs.split(",") if t)
        c.step("user %s sees the tabs %s" % (name, wanted or "none"))
        c.login(name, args.password, "")
        shown = sorted(t.get_attribute("id")[len("tab-"):]
                       for t in driver.find_elements(By.CSS_SELECTOR, "#tabs .tab") if t.is_displayed())
        assert shown == wanted, "tabs shown: %r" % shown
        if not wanted:
            c.wait_text("status-message", "没有可用的功能")
        driver.find_element(By.ID, "logout").click()
        c.visible("login-form")

    c.step("no script errors in the console")
    errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
    assert not errors, "console errors: %r" % errors


def main():
    args = parse_args()
    work = tempfile.mkdtemp(prefix="vesk-web-")
    profile_dir = os.path.join(work, "profile")
    download_dir = os.path.join(work, "downloads")
    os.makedirs(profile_dir)
    os.makedirs(download_dir)
    driver = None
    try:
        driver = make_driver(args, profile_dir, download_dir)
        run(args, driver, download_dir)
        print("browser client: all steps passed")
        return 0
    except Exception as error:  # report the failing step and what the page showed
        print("FAILED:", type(error).__name__, error)
        if driver is not None:
            try:
                for element_id in ("login-message", "status-message", "record-message"):
                    print("#%s: %s" % (element_id, driver.find_element(By.ID, element_id).text))
                print("console:", driver.get_log("browser"))
                if args.screenshots:
                    driver.save_screenshot(os.path.join(args.screenshots, "failed.png"))
            except Exception:
                pass
        return 1
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
