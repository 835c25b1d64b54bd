#!/usr/bin/python3
"""Walks loomway in a real browser, as a user does.

Headless Chromium, driven through chromedriver by Selenium, against a running loomway behind
a web server, with the groupware and the authorisation relay answering (the test fixture
browser_tests starts them all and then runs this script):

  1. the login page; an administrator's login (it brings the groupware's users in); the user
     list opened with hostile group ids (broken Shift-JIS before a quote) runs no script from
     the page bar, neither as loaded nor after the bar came back through the JSON answer;
     logout, and the old session no longer opens a page;
  2. a user's login, which lands on the calendar settings;
  3. time zone and target (CalDAV) changed and saved, the notice seen, the values seen again
     after a reload; the stored password is never sent back;
  4. back to Google with a calendar id, saved and reloaded;
  5. the Google authorisation through the relay: the relay link, the consent page, grant,
     back on the settings page with Google authorised, still so after a reload; the same
     return address opened a second time is refused;
  6. no script error on any page.

Every step is bounded in time. A failing step is named on standard output, with the page it
was on; a screenshot and the page's source are saved beside the other screenshots. Exit
codes: 0 all steps passed, 1 a step failed, 2 bad arguments, 3 Selenium or the browser could
not be started.
"""

import argparse
import base64
import os
import sys
import tempfile
import time
import traceback

try:
    from selenium import webdriver
    from selenium.common.exceptions import (NoAlertPresentException, NoSuchElementException,
                                            StaleElementReferenceException, TimeoutException,
                                            UnexpectedAlertPresentException, WebDriverException)
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as error:  # pragma: no cover - depends on the machine
    print("selenium is not available (%s); install python3-selenium (scripts/install-deps.sh)" % error)
    sys.exit(3)

# Texts the pages show (UTF-8 here; the browser decodes the Shift-JIS pages).
SAVED_NOTICE = "更新が完了しました。"
BANGKOK_LABEL = "タイ(Asia/Bangkok)"
OFFERED_ZONES = ["Asia/Bangkok", "Asia/Kuching", "Asia/Kuala_Lumpur", "Asia/Tokyo"]
AUTHORISED = "認証済み"
# Group ids that leave a single-quoted script string when Shift-JIS is escaped by bytes: a lead
# byte that makes no character with the byte after it (the browser shows U+FFFD and reads that
# byte again), then a quote. Percent-encoded as they stand in the query.
HOSTILE_GROUP_IDS = [
    "%82%5C%27)%3Balert(1)%3B%2F%2F",   # 0x82 0x5C is no character: the 0x5C is a backslash again
    "%81%27)%3Balert(1)%3B%2F%2F",      # a lone lead byte takes the backslash of the escape
    "%85%5C%27)%3Bwindow.__loomwayInjected%3D1%3B%2F%2F",
]
OAUTH_REFUSED = "Google認証に失敗しました。"

CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    "--window-size=1280,1000",
    "--lang=ja",
]


class StepFailed(Exception):
    pass


class Walk:
    def __init__(self, args):
        self.args = args
        self.timeout = args.timeout
        self.driver = None
        self.screenshots = []
        self.step_name = "0. start the browser"

    # ---- browser ------------------------------------------------------------------------------

    def start_browser(self, profile_dir):
        options = webdriver.ChromeOptions()
        options.binary_location = self.args.chromium
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + profile_dir)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        # An alert is left open for the walk to see (a script injected into a page shows one).
        options.set_capability("unhandledPromptBehavior", "ignore")
        service = Service(executable_path=self.args.chromedriver,
                          log_path=os.path.join(self.args.output_dir, "chromedriver.log"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(self.timeout * 2)
        self.driver.set_script_timeout(self.timeout)

    def stop_browser(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception as error:  # the browser may already be gone
                print("note: stopping the browser: %s" % error)
            self.driver = None

    # ---- helpers ------------------------------------------------------------------------------

    def fail(self, message):
        raise StepFailed(message)

    def where(self):
        d = self.driver
        try:
            errors = [e.text.strip() for e in d.find_elements(By.CSS_SELECTOR, ".box.error") if e.text.strip()]
            text = "page %s (title %r)" % (d.current_url, d.title)
            if errors:
                text += ", error shown: %s" % " / ".join(errors)
            return text
        except WebDriverException as error:
            return "page unknown (%s)" % error.msg

    def wait_for(self, description, condition, timeout=None):
        """Waits until condition() answers a true value, and answers it."""
        wait = WebDriverWait(self.driver, timeout or self.timeout, poll_frequency=0.1,
                             ignored_exceptions=(NoSuchElementException, StaleElementReferenceException))
        try:
            return wait.until(lambda _driver: condition())
        except TimeoutException:
            self.fail("%s did not happen within %ss; %s" % (description, timeout or self.timeout, self.where()))

    def find(self, css):
        found = self.driver.find_elements(By.CSS_SELECTOR, css)
        if not found:
            self.fail("no element %s; %s" % (css, self.where()))
        return found[0]

    def present(self, css):
        return len(self.driver.find_elements(By.CSS_SELECTOR, css)) > 0

    def visible_text(self, css):
        return [e.text.strip() for e in self.driver.find_elements(By.CSS_SELECTOR, css) if e.is_displayed()]

    def page_loaded(self):
        return self.driver.execute_script("return document.readyState") == "complete"

    def submit_and_wait(self, button, what):
        """Clicks a button or link that leaves the page and waits for the next page."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        button.click()

        def gone():
            try:
                old.tag_name
                return False
            except StaleElementReferenceException:
                return True
            except WebDriverException as error:
                # While the old document is being replaced, chromedriver may report the node
                # as detached with a generic error instead of a stale reference; any other
                # error is transient here, and the next poll asks again.
                return "does not belong to the document" in (error.msg or "")
        self.wait_for("the page after " + what, lambda: gone() and self.page_loaded())

    def open(self, url, what):
        self.driver.get(url)
        self.wait_for(what + " to load", self.page_loaded)

    def type_into(self, css, text):
        field = self.find(css)
        field.clear()
        field.send_keys(text)
        if field.get_attribute("value") != text:
            self.fail("field %s holds %r after typing %r" % (css, field.get_attribute("value"), text))

    def screenshot(self, name):
        path = os.path.join(self.args.output_dir, name + ".png")
        try:
            # The whole page, not only the window.
            shot = self.driver.execute_cdp_cmd("Page.captureScreenshot",
                                               {"format": "png", "captureBeyondViewport": True})
            with open(path, "wb") as out:
                out.write(base64.b64decode(shot["data"]))
        except WebDriverException:
            self.driver.save_screenshot(path)
        self.screenshots.append(path)
        print("screenshot: " + path, flush=True)

    def save_failure(self):
        if self.driver is None:
            return
        try:
            self.screenshot("failure")
            source = os.path.join(self.args.output_dir, "failure.html")
            with open(source, "w", encoding="utf-8") as out:
                out.write(self.driver.page_source)
            print("page source: " + source, flush=True)
        except Exception as error:
            print("note: could not save the failing page: %s" % error, flush=True)

    # ---- pages --------------------------------------------------------------------------------

    def on_login_page(self):
        return self.present("#login-uid")

    def login(self, login_name, password):
        self.wait_for("the login form", lambda: self.on_login_page())
        self.type_into("#login-uid", login_name)
        self.type_into("#login-pass", password)
        self.submit_and_wait(self.find("form input[name=page][value=login]").find_element(
            By.XPATH, "ancestor::form//button[@type='submit']"), "logging in as " + login_name)
        if self.on_login_page():
            self.fail("the login of %s was refused; %s" % (login_name, self.where()))
        if self.driver.get_cookie("sync_session") is None:
            self.fail("no sync_session cookie after the login of %s; %s" % (login_name, self.where()))

    def logout_button(self):
        found = self.driver.find_elements(
            By.XPATH, "//form[.//input[@name='page' and @value='logout']]//button[@type='submit']")
        return found[0] if found else None

    def wait_for_settings_form(self, what):
        self.wait_for(what, lambda: self.present("#cs-form") or self.visible_text(".box.error"))
        if not self.present("#cs-form"):
            self.fail("the calendar settings form is not shown; %s" % self.where())

    def target(self):
        chosen = [r.get_attribute("value") for r in self.driver.find_elements(By.CSS_SELECTOR, "input[name=target]")
                  if r.is_selected()]
        return chosen[0] if len(chosen) == 1 else repr(chosen)

    def choose_target(self, value):
        radio = self.find("input[name=target][value=%s]" % value)
        radio.click()
        if not radio.is_selected():
            self.fail("the target %s could not be chosen" % value)
        self.wait_for("the %s fields to show" % value,
                      lambda: self.find("fieldset[data-target=%s]" % value).is_displayed())

    def save_settings(self, what):
        error_before = self.visible_text(".box.error")
        self.find("#cs-form button[name=update]").click()

        def outcome():
            if SAVED_NOTICE in self.visible_text(".box.notice, [role=status]"):
                return "saved"
            errors = [t for t in self.visible_text(".box.error") if t and t not in error_before]
            if errors:
                return "error: " + " / ".join(errors)
            return None
        result = self.wait_for("the notice %r after saving %s" % (SAVED_NOTICE, what), outcome)
        if result != "saved":
            self.fail("saving %s was refused (%s); %s" % (what, result, self.where()))

    # ---- the user list's page bar ---------------------------------------------------------------

    def alert_text(self):
        """The text of an open alert dialog (closing it), or None."""
        try:
            alert = self.driver.switch_to.alert
            text = alert.text
            alert.dismiss()
            return text
        except NoAlertPresentException:
            return None

    def injected(self):
        """What shows that script from the request ran: an alert dialog, or a call of the
        page's (replaced) alert function, or the sentinel global of a payload."""
        text = self.alert_text()
        if text is not None:
            return "an alert dialog %r" % text
        found = self.driver.execute_script(
            "return (window.__loomwayAlerts || 0) + (window.__loomwayInjected ? 1 : 0);")
        return "script from the group id ran" if found else None

    def arm_alert_trap(self):
        self.driver.execute_script(
            "window.__loomwayAlerts = 0; window.alert = function () { window.__loomwayAlerts += 1; };")

    def mark_bar(self):
        self.driver.execute_script(
            "document.querySelectorAll('#aul-pager *').forEach(function (e) {"
            " e.setAttribute('data-loomway-seen', '1'); });"
            "document.getElementById('aul-pager').insertAdjacentHTML('beforeend',"
            " '<span data-loomway-seen=\"1\"></span>');")

    def bar_is_new(self):
        """True once the page bar was replaced (by the JSON answer or a new page)."""
        try:
            return self.driver.execute_script(
                "return document.readyState === 'complete' && !!document.getElementById('aul-pager')"
                " && !document.querySelector('#aul-pager [data-loomway-seen]');")
        except UnexpectedAlertPresentException:
            return True  # an alert stands in front of the page: injected() reports it

    def click_bar_and_check(self, gid, what):
        self.arm_alert_trap()
        self.mark_bar()
        self.find("#aul-pager a.pager_link").click()
        ran = self.injected()
        if ran:
            self.fail("clicking the page bar %s (gid %s): %s" % (what, gid, ran))
        self.wait_for("the page bar to come back", self.bar_is_new)
        ran = self.injected()
        if ran:
            self.fail("after clicking the page bar %s (gid %s): %s" % (what, gid, ran))

    def check_no_injection(self, url, gid):
        # Page 2 of a list of one page: the bar holds a link to page 1 that carries the group id.
        self.open(url, "the user list with group id " + gid)
        ran = self.injected()
        if ran:
            self.fail("loading the user list with gid %s: %s" % (gid, ran))
        self.wait_for("the user list's page bar", lambda: self.present("#aul-pager a.pager_link"))
        # The link calls showUsers with the group id, which reloads the list through the JSON
        # answer (or loads the page again when that fails).
        self.click_bar_and_check(gid, "of the page")
        # The page's script asks for page 2 with the group id it now holds: that bar comes in
        # through the JSON answer and innerHTML, and its link is clicked as well.
        self.arm_alert_trap()
        self.mark_bar()
        self.driver.execute_script("showUsers(document.getElementById('aul-gid').value, '2');")
        self.wait_for("the page bar of page 2", self.bar_is_new)
        ran = self.injected()
        if ran:
            self.fail("the page bar from the JSON answer (gid %s): %s" % (gid, ran))
        self.wait_for("a link in the page bar of page 2", lambda: self.present("#aul-pager a.pager_link"))
        self.click_bar_and_check(gid, "from the JSON answer")

    def check_no_script_errors(self):
        errors = [entry for entry in self.driver.get_log("browser")
                  if entry.get("level") == "SEVERE" and entry.get("source") == "javascript"]
        if errors:
            self.fail("script errors: %s" % "; ".join(e.get("message", "") for e in errors))

    def run_steps(self, steps):
        """Runs (name, function) steps in turn, each announced and timed; step_name names the
        one that is running, for the failure report."""
        for number, (name, function) in enumerate(steps, 1):
            self.step_name = "%d. %s" % (number, name)
            started = time.monotonic()
            print("step %s ..." % self.step_name, flush=True)
            function()
            print("step %s: ok (%.1fs)" % (self.step_name, time.monotonic() - started), flush=True)

    def oauth_state(self):
        return self.find(".oauth").get_attribute("data-state")

    # ---- the walk -----------------------------------------------------------------------------

    def run(self):
        base = self.args.base_url
        admin, admin_password = self.args.admin.split(":", 1)
        user, user_password = self.args.user.split(":", 1)
        steps, step = step_list()

        @step("open the login page")
        def _():
            self.open(base, "the login page")
            if not self.on_login_page():
                self.fail("the program did not answer with the login page; %s" % self.where())
            if self.driver.title != "カレンダー同期":
                self.fail("the login page's title is %r" % self.driver.title)
            self.screenshot("01-login-page")

        @step("log in as the administrator " + admin)
        def _():
            self.login(admin, admin_password)
            if self.logout_button() is None:
                self.fail("the administrator's page has no logout button; %s" % self.where())
            print("  the administrator sees: %s" % self.where(), flush=True)
            self.screenshot("02-administrator-logged-in")

        @step("the user list with hostile group ids runs no script")
        def _():
            for gid in HOSTILE_GROUP_IDS:
                self.check_no_injection(base + "?page=aul&page_no=2&gid=" + gid, gid)
            self.screenshot("03-user-list-hostile-group")

        @step("log out")
        def _():
            self.submit_and_wait(self.logout_button(), "logging out")
            if not self.on_login_page():
                self.fail("logging out did not show the login page; %s" % self.where())
            # The browser may still send the old cookie: it must no longer open a page.
            self.open(base + "?page=cs", "the settings page after logout")
            if not self.on_login_page() or self.present("#cs-form"):
                self.fail("after logout the old session still opens the settings; %s" % self.where())

        initial = {}

        @step("log in as " + user + " and land on the calendar settings")
        def _():
            self.login(user, user_password)
            self.wait_for_settings_form("the calendar settings after the login of " + user)
            if self.present("a[href$='page=am']"):
                self.fail("a user who is no administrator is offered the administrator menu")
            zone = Select(self.find("#cs-timezone"))
            values = [o.get_attribute("value") for o in zone.options]
            if sorted(values) != sorted(OFFERED_ZONES):
                self.fail("the offered time zones are %r" % values)
            labels = [o.text.strip() for o in zone.options if o.get_attribute("value") == "Asia/Bangkok"]
            if labels != [BANGKOK_LABEL]:
                self.fail("the label of Asia/Bangkok reads %r, not %r" % (labels, BANGKOK_LABEL))
            initial["timezone"] = zone.first_selected_option.get_attribute("value")
            initial["target"] = self.target()
            print("  stored at first: time zone %s, target %s, status %r"
                  % (initial["timezone"], initial["target"], " ".join(self.visible_text(".status-text"))),
                  flush=True)
            self.screenshot("03-calendar-settings")

        chosen = {}

        @step("change the time zone and the target to CalDAV, save, see the notice")
        def _():
            new_zone = "Asia/Bangkok" if initial["timezone"] != "Asia/Bangkok" else "Asia/Kuching"
            chosen.update(timezone=new_zone, url="https://caldav.example.test/calendars/suzuki/work/",
                          account="suzuki-caldav", password="caldav-pass-1")
            if initial["target"] == "caldav":
                self.fail("a fresh user's target is already CalDAV; the change could not be seen")
            Select(self.find("#cs-timezone")).select_by_value(new_zone)
            self.choose_target("caldav")
            self.type_into("#cs-caldav-url", chosen["url"])
            self.type_into("#cs-caldav-id", chosen["account"])
            self.type_into("#cs-caldav-pass", chosen["password"])
            self.save_settings("the CalDAV target")
            self.screenshot("04-saved-caldav")

        @step("reload and see the stored CalDAV settings")
        def _():
            self.driver.refresh()
            self.wait_for_settings_form("the calendar settings after a reload")
            zone = Select(self.find("#cs-timezone")).first_selected_option.get_attribute("value")
            if zone != chosen["timezone"]:
                self.fail("the time zone reads %s after the reload, not %s" % (zone, chosen["timezone"]))
            if self.target() != "caldav":
                self.fail("the target reads %s after the reload, not caldav" % self.target())
            if not self.find("fieldset[data-target=caldav]").is_displayed():
                self.fail("the CalDAV fields are hidden although CalDAV is the target")
            for css, expected in (("#cs-caldav-url", chosen["url"]), ("#cs-caldav-id", chosen["account"])):
                value = self.find(css).get_attribute("value")
                if value != expected:
                    self.fail("%s reads %r after the reload, not %r" % (css, value, expected))
            if self.find("#cs-caldav-pass").get_attribute("value") != "":
                self.fail("the stored CalDAV password was sent back into the page")
            if chosen["password"] in self.driver.page_source:
                self.fail("the stored CalDAV password appears in the page")
            self.screenshot("05-reloaded-caldav")

        google_id = "suzuki.calendar@example.test"

        @step("switch the target back to Google with a calendar id, save, reload")
        def _():
            self.choose_target("google")
            self.type_into("#cs-google-id", google_id)
            self.save_settings("the Google target")
            self.driver.refresh()
            self.wait_for_settings_form("the calendar settings after a reload")
            if self.target() != "google":
                self.fail("the target reads %s after the reload, not google" % self.target())
            value = self.find("#cs-google-id").get_attribute("value")
            if value != google_id:
                self.fail("the Google calendar id reads %r after the reload, not %r" % (value, google_id))
            zone = Select(self.find("#cs-timezone")).first_selected_option.get_attribute("value")
            if zone != chosen["timezone"]:
                self.fail("saving the Google target changed the time zone to %s" % zone)
            if self.oauth_state() != "":
                self.fail("Google shows as authorised (%r) before any authorisation" % self.oauth_state())
            self.screenshot("06-saved-google")

        @step("open the relay link and see the consent page")
        def _():
            link = self.find("a.auth-link")
            href = link.get_attribute("href") or ""
            if not href.startswith(self.args.relay_url + "/oauth/palvex?state="):
                self.fail("the authorisation link %r does not lead to the relay %s" % (href, self.args.relay_url))
            if not link.is_displayed():
                self.fail("the authorisation link is not shown")
            self.submit_and_wait(link, "opening the relay link")
            if not self.present("button[name=decision][value=grant]"):
                self.fail("the relay did not show its consent page; %s" % self.where())
            callback = self.find("#callback").text.strip()
            if not callback.startswith(base + "?"):
                self.fail("the relay would send the browser back to %r, not to %s" % (callback, base))
            self.screenshot("07-relay-consent")

        returned = {}

        @step("grant on the relay and come back with Google authorised")
        def _():
            self.submit_and_wait(self.find("button[name=decision][value=grant]"), "granting on the relay")
            self.wait_for_settings_form("the calendar settings after the relay")
            if not self.driver.current_url.startswith(base):
                self.fail("the relay sent the browser to %s" % self.driver.current_url)
            errors = self.visible_text(".box.error")
            if errors:
                self.fail("the page shows an error after the relay: %s" % " / ".join(errors))
            if self.oauth_state() != "enabled":
                self.fail("Google is not shown as authorised (state %r); %s" % (self.oauth_state(), self.where()))
            shown = self.visible_text(".oauth")
            if AUTHORISED not in " ".join(shown):
                self.fail("the page does not say %r (it shows %r)" % (AUTHORISED, shown))
            returned["url"] = self.driver.current_url
            self.screenshot("08-google-authorised")

        @step("reload and see Google still authorised")
        def _():
            self.open(base + "?page=cs", "the settings page")
            self.wait_for_settings_form("the calendar settings")
            if self.oauth_state() != "enabled":
                self.fail("after a reload Google is not shown as authorised (state %r)" % self.oauth_state())
            if self.find("#cs-google-id").get_attribute("value") != google_id:
                self.fail("the Google calendar id changed during the authorisation")
            self.screenshot("09-reloaded-authorised")

        @step("the same return address a second time is refused")
        def _():
            if "token=" not in returned["url"]:
                self.fail("the return address %r carries no token" % returned["url"])
            self.open(returned["url"], "the used return address")
            self.wait_for("the refusal of the used return address",
                          lambda: self.visible_text(".box.error") or self.present("#cs-form"))
            errors = self.visible_text(".box.error")
            if OAUTH_REFUSED not in errors:
                self.fail("a used return address was not refused with %r; %s" % (OAUTH_REFUSED, self.where()))
            self.screenshot("10-used-return-refused")
            self.open(base + "?page=cs", "the settings page")
            self.wait_for_settings_form("the calendar settings")
            if self.oauth_state() != "enabled":
                self.fail("the refused return changed the authorisation (state %r)" % self.oauth_state())

        @step("no script errors on the pages")
        def _():
            self.check_no_script_errors()

        self.run_steps(steps)


def step_list():
    """A list of (name, function) steps, for Walk.run_steps, and the decorator that adds a
    function to it under a name."""
    steps = []

    def step(name):
        def register(function):
            steps.append((name, function))
            return function
        return register
    return steps, step


def run_walk(walk):
    """Runs a walk in a browser of its own; answers the exit code (0 passed, 1 a step failed,
    3 the browser could not be started)."""
    with tempfile.TemporaryDirectory(prefix="loomway-browser-") as profile:
        try:
            try:
                walk.start_browser(profile)
            except WebDriverException as error:
                print("the browser could not be started: %s" % error.msg, flush=True)
                return 3
            walk.run()
            print("all steps passed", flush=True)
            return 0
        except StepFailed as failure:
            print("FAILED at step %s: %s" % (walk.step_name, failure), flush=True)
            walk.save_failure()
            return 1
        except Exception:
            print("FAILED at step %s with an unexpected error:" % walk.step_name, flush=True)
            traceback.print_exc(file=sys.stdout)
            walk.save_failure()
            return 1
        finally:
            walk.stop_browser()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--base-url", required=True, help="address of loomway.exe")
    parser.add_argument("--relay-url", required=True, help="base address of the authorisation relay")
    parser.add_argument("--output-dir", required=True, help="where screenshots and logs go")
    parser.add_argument("--admin", default="sato:sato-pass", help="administrator login:password")
    parser.add_argument("--user", default="suzuki:suzuki-pass", help="user login:password")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds for each wait")
    args = parser.parse_args()
    if ":" not in args.admin or ":" not in args.user:
        parser.error("--admin and --user take login:password")
    os.makedirs(args.output_dir, exist_ok=True)

    return run_walk(Walk(args))


if __name__ == "__main__":
    sys.exit(main())
