{{!
  Outer page of every HTML answer. The page part comes in through the include CONTENTS.
  Kept as UTF-8 in the repository; the install step converts it to Shift-JIS.
}}<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="Shift_JIS">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex, nofollow">
<title>{{TITLE:h}}</title>
<style>
* { box-sizing: border-box; }
html { font-size: 15px; }
body { margin: 0; background: #f3f5f8; color: #222; line-height: 1.6;
  font-family: "Meiryo", "Hiragino Kaku Gothic ProN", "Noto Sans CJK JP", "Yu Gothic", sans-serif; }
a { color: #1d5fa8; }
a:hover { color: #0f3f75; }
.bar { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 24px;
  padding: 10px 24px; background: #27476e; color: #fff; }
.bar .brand { font-size: 1.25rem; font-weight: bold; letter-spacing: .04em; }
.bar .brand small { font-size: .85rem; font-weight: normal; margin-left: .6em; opacity: .85; }
.bar nav { display: flex; gap: 4px; flex: 1; }
.bar nav a { color: #fff; text-decoration: none; padding: 4px 12px; border-radius: 4px; }
.bar nav a:hover { background: rgba(255, 255, 255, .15); }
.bar form { margin: 0; }
.bar button { background: transparent; color: #fff; border: 1px solid rgba(255, 255, 255, .6); }
.bar button:hover { background: rgba(255, 255, 255, .15); }
main { max-width: 980px; margin: 24px auto; padding: 0 16px; }
footer { max-width: 980px; margin: 32px auto 24px; padding: 0 16px; color: #888; font-size: .8rem; text-align: center; }
.panel { background: #fff; border: 1px solid #d6dce4; border-radius: 6px; padding: 20px 24px; margin-bottom: 20px; }
.panel h2 { margin: 0 0 16px; font-size: 1.2rem; border-left: 4px solid #27476e; padding-left: 10px; }
.panel h3 { margin: 24px 0 10px; font-size: 1.05rem; color: #27476e; }
.subnav { display: flex; flex-wrap: wrap; gap: 6px; margin: 0 0 16px; padding: 0; list-style: none; }
.subnav a { display: inline-block; padding: 3px 12px; border: 1px solid #c4ccd7; border-radius: 14px;
  background: #f7f9fb; text-decoration: none; font-size: .9rem; }
.subnav a:hover { background: #e7edf5; }
.box { padding: 12px 16px; border-radius: 4px; margin: 0 0 16px; border: 1px solid; }
.box:empty { display: none; }
.box.error { background: #fdecec; border-color: #e3a3a3; color: #8a1c1c; }
.box.notice { background: #eaf6ea; border-color: #9fcf9f; color: #1f5f1f; }
.box.warn { background: #fff7e0; border-color: #e6c76a; color: #6b5000; }
.box.info { background: #eaf1fa; border-color: #a9c1e0; color: #1f3f66; }
.hidden { display: none !important; }
form.settings { margin: 0; }
fieldset { border: 1px solid #dde3ea; border-radius: 4px; margin: 0 0 16px; padding: 12px 16px; }
legend { padding: 0 6px; font-weight: bold; color: #27476e; }
.row { display: flex; flex-wrap: wrap; align-items: baseline; gap: 4px 16px; margin: 8px 0; }
.row > .label { flex: 0 0 200px; font-weight: bold; }
.row > .field { flex: 1 1 300px; }
.row .hint { display: block; color: #666; font-size: .85rem; }
input[type=text], input[type=password], input[type=email], input[type=number], select {
  font: inherit; padding: 5px 8px; border: 1px solid #b9c2cd; border-radius: 4px; background: #fff; }
input[type=text], input[type=password], input[type=email] { width: 100%; max-width: 440px; }
input[type=number] { width: 8em; }
input:focus, select:focus { outline: 2px solid #8fb3dd; outline-offset: 0; }
label.choice { margin-right: 18px; white-space: nowrap; }
button, .button { display: inline-block; font: inherit; padding: 6px 18px; border-radius: 4px; cursor: pointer;
  border: 1px solid #27476e; background: #27476e; color: #fff; text-decoration: none; }
button:hover, .button:hover { background: #1b3553; color: #fff; }
button.secondary, .button.secondary { background: #fff; color: #27476e; }
button.secondary:hover, .button.secondary:hover { background: #eef2f7; color: #27476e; }
button:disabled { opacity: .55; cursor: default; }
.actions { display: flex; flex-wrap: wrap; gap: 10px; margin-top: 16px; }
table.list { width: 100%; border-collapse: collapse; background: #fff; }
table.list th, table.list td { border: 1px solid #d6dce4; padding: 6px 10px; text-align: left; vertical-align: top; }
table.list th { background: #eef2f7; font-weight: bold; white-space: nowrap; }
table.list tr:nth-child(even) td { background: #fafbfc; }
table.list tr.error td { background: #fdf0f0; color: #8a1c1c; }
table.list td.num, table.list td.nowrap { white-space: nowrap; }
table.list td.empty { text-align: center; color: #777; }
.pager { margin: 12px 0; }
.pager a.pager_link { text-decoration: none; padding: 0 4px; }
.toolbar { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 24px; margin-bottom: 8px; }
.menu { display: grid; grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); gap: 14px; margin: 0; padding: 0; list-style: none; }
.menu a { display: block; height: 100%; padding: 14px 16px; border: 1px solid #d6dce4; border-radius: 6px;
  background: #fafbfc; text-decoration: none; color: #222; }
.menu a:hover { background: #eef3f9; border-color: #a9c1e0; }
.menu a strong { display: block; color: #1d5fa8; font-size: 1.05rem; margin-bottom: 4px; }
.login { max-width: 420px; margin: 40px auto; }
.login .row > .label { flex-basis: 110px; }
.status-text { font-weight: bold; }
.oauth .o-enabled, .oauth .o-old, .oauth .o-none { display: none; }
.oauth[data-state="enabled"] .o-enabled, .oauth[data-state="enabled-old"] .o-old,
.oauth[data-state=""] .o-none { display: inline; }
a.auth-link[href=""] { display: none; }
.auth-missing { display: none; color: #8a1c1c; }
a.auth-link[href=""] + .auth-missing { display: inline; }
</style>
<script>
/* Small helpers shared by the page parts: JSON exchanges with the program.
   The program answers in Shift-JIS, so answers are decoded here instead of by fetch. */
var loomway = (function () {
  function decode(buf) {
    try {
      return new TextDecoder("shift_jis").decode(buf);
    } catch (e) {
      return new TextDecoder().decode(buf);
    }
  }
  function exchange(url, body) {
    var init = { credentials: "same-origin", cache: "no-store" };
    if (body !== undefined) {
      init.method = "POST";
      init.headers = { "Content-Type": "application/x-www-form-urlencoded" };
      init.body = body;
    }
    return fetch(url, init).then(function (res) {
      if (!res.ok) {
        throw new Error("HTTP " + res.status);
      }
      return res.arrayBuffer();
    }).then(function (buf) {
      return JSON.parse(decode(buf));
    });
  }
  /* The fields a browser would submit for the form, with the pressed button.
     Answers null when a value is not plain ASCII: the program reads form bodies as
     Shift-JIS, which only the browser's own form submission produces. */
  function formBody(form, submitter, extra) {
    var parts = [];
    var ok = true;
    var plain = /[^\x20-\x7e]/;
    function add(name, value) {
      value = String(value);
      if (plain.test(value)) {
        ok = false;
      }
      parts.push(encodeURIComponent(name) + "=" + encodeURIComponent(value));
    }
    Array.prototype.forEach.call(form.elements, function (el) {
      if (!el.name || el.disabled) {
        return;
      }
      if (el.type === "submit" || el.type === "button" || el.type === "reset") {
        if (el === submitter) {
          add(el.name, el.value);
        }
        return;
      }
      if ((el.type === "radio" || el.type === "checkbox") && !el.checked) {
        return;
      }
      add(el.name, el.value);
    });
    Object.keys(extra || {}).forEach(function (name) {
      add(name, extra[name]);
    });
    return ok ? parts.join("&") : null;
  }
  function say(el, text, kind) {
    if (!el) {
      return;
    }
    el.className = "box " + kind;
    el.textContent = text;
  }
  var NOTICE_KEY = "loomway.notice";
  function keepNotice(text) {
    try {
      sessionStorage.setItem(NOTICE_KEY, text);
    } catch (e) {
      /* storage refused: the notice is simply not shown */
    }
  }
  function takeNotice() {
    try {
      var text = sessionStorage.getItem(NOTICE_KEY);
      sessionStorage.removeItem(NOTICE_KEY);
      return text;
    } catch (e) {
      return null;
    }
  }
  /* Posts the form's fields as they are and shows the page that answers. */
  function postPage(url, body) {
    return fetch(url, { method: "POST", credentials: "same-origin", cache: "no-store",
                        headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: body })
      .then(function (res) {
        return res.arrayBuffer();
      }).then(function (buf) {
        document.open();
        document.write(decode(buf));
        document.close();
      });
  }
  return { getJson: function (url) { return exchange(url); },
           postJson: function (url, body) { return exchange(url, body); },
           formBody: formBody, postPage: postPage, say: say, keepNotice: keepNotice, takeNotice: takeNotice };
})();
</script>
</head>
<body>
<header class="bar">
<div class="brand">Palomine<small>{{TITLE:h}}</small></div>
{{#LOGOUT_BUTTON}}
<nav>
<a href="?page=">トップ</a>
<a href="?page=cs">カレンダー設定</a>
<a href="?page=uhl">同期履歴</a>
</nav>
<form method="post"><input type="hidden" name="page" value="logout"><button type="submit">ログアウト</button></form>
{{/LOGOUT_BUTTON}}
</header>
<main>
{{>CONTENTS}}
</main>
<footer>Palomine カレンダー同期 &mdash; Palvex Office 連携</footer>
</body>
</html>
