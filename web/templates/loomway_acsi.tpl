{{!
  Calendar settings of one user for an administrator (page acs, the user named by uid).
  The stored calendar password is never shown: CALENDAR_PASSWORD is always empty, and an
  empty field keeps the stored password.
}}<section class="panel">
<h2>ユーザーのカレンダー同期設定</h2>
<ul class="subnav">
<li><a href="{{CGI_NAME:h}}?page=am">管理者メニュー</a></li>
<li><a href="{{CGI_NAME:h}}?page=aul">ユーザー一覧へ戻る</a></li>
<li><a href="{{CGI_NAME:h}}?page=auhl&amp;uid={{VEL_USER_ID:h}}">このユーザーの同期履歴</a></li>
</ul>
<div id="cs-message" class="box" role="alert"></div>
{{#STATUS_WARNING}}
<div class="box warn">現在、このユーザーのカレンダーは同期されていないか、同期処理の実行中です（状態: {{STATUS:h}}）。</div>
{{/STATUS_WARNING}}
<div class="row">
<span class="label">ユーザー</span>
<div class="field"><strong>{{USER_NAME:h}}</strong></div>
</div>
<div class="row">
<span class="label">同期の状態</span>
<div class="field"><span class="status-text">{{STATUS:h}}</span></div>
</div>
{{#IMMEDIATE_BUTTON}}
<form method="post" action="{{CGI_NAME:h}}" class="row">
<input type="hidden" name="page" value="acs">
<input type="hidden" name="uid" value="{{VEL_USER_ID:h}}">
<span class="label">今すぐ同期</span>
<div class="field"><button type="submit" class="secondary" name="sync" value="sync">今すぐ同期する</button>
<span class="hint">次の定期同期を待たずに、このユーザーの同期処理を要求します。</span></div>
</form>
{{/IMMEDIATE_BUTTON}}
<form id="cs-form" class="settings" method="post" action="{{CGI_NAME:h}}" data-reload="{{CGI_NAME:h}}?page=acs&amp;uid={{VEL_USER_ID:h}}">
<input type="hidden" name="page" value="acs">
<input type="hidden" name="uid" value="{{VEL_USER_ID:h}}">
<fieldset>
<legend>同期</legend>
<div class="row">
<span class="label">カレンダー同期</span>
<div class="field">
<label class="choice"><input type="radio" name="status" value="sync" {{STATUS_SYNC:h}} {{STATUS_DISABLED:h}}> 同期する</label>
<label class="choice"><input type="radio" name="status" value="stop" {{STATUS_STOP:h}} {{STATUS_DISABLED:h}}> 同期しない</label>
</div>
</div>
<div class="row">
<label class="label" for="cs-timezone">タイムゾーン</label>
<div class="field">
<select id="cs-timezone" name="timezone">
{{#TIMEZONE_ITEMS}}<option value="{{VALUE:h}}" {{SELECTED:h}}>{{LABEL:h}}</option>
{{/TIMEZONE_ITEMS}}</select>
</div>
</div>
<div class="row">
<span class="label">同期先のカレンダー</span>
<div class="field">
<label class="choice"><input type="radio" name="target" value="google" {{TARGET_GOOGLE:h}}> Google カレンダー</label>
<label class="choice"><input type="radio" name="target" value="caldav" {{TARGET_CALDAV:h}}> CalDAV</label>
</div>
</div>
</fieldset>
<fieldset data-target="google">
<legend>Google カレンダー</legend>
<div class="row">
<label class="label" for="cs-google-id">カレンダー ID</label>
<div class="field"><input type="text" id="cs-google-id" name="google_calendar_id" value="{{GOOGLE_CALENDAR_ID:h}}" autocomplete="off">
<span class="hint">例: user@example.com</span></div>
</div>
<div class="row">
<span class="label">Google の認証</span>
<div class="field">
<span class="oauth" data-state="{{OAUTH_ENABLED:h}}"><span class="o-enabled">認証済み</span><span class="o-old">認証済み（以前の方式）</span><span class="o-none">未認証</span></span>
<br><a class="auth-link" href="{{AUTH_URL:h}}">Google アカウントで認証する</a><span class="auth-missing">認証の中継先が設定されていないため、Google の認証は行えません。管理者に連絡してください。</span>
<span class="hint">カレンダー ID を保存してから認証してください。</span></div>
</div>
</fieldset>
<fieldset data-target="caldav">
<legend>CalDAV</legend>
<div class="row">
<label class="label" for="cs-caldav-url">カレンダー URL</label>
<div class="field"><input type="text" id="cs-caldav-url" name="calendar_url" value="{{CALENDAR_URL:h}}" autocomplete="off"></div>
</div>
<div class="row">
<label class="label" for="cs-caldav-id">アカウント</label>
<div class="field"><input type="text" id="cs-caldav-id" name="calendar_id" value="{{CALENDAR_ID:h}}" autocomplete="off"></div>
</div>
<div class="row">
<label class="label" for="cs-caldav-pass">パスワード</label>
<div class="field"><input type="password" id="cs-caldav-pass" name="calendar_password" value="{{CALENDAR_PASSWORD:h}}" autocomplete="new-password">
<span class="hint">変更しない場合は空欄のままにしてください。</span></div>
</div>
</fieldset>
<div class="actions"><button type="submit" name="update" value="update">設定を保存</button></div>
</form>
</section>
<script>
(function () {
  var form = document.getElementById("cs-form");
  var message = document.getElementById("cs-message");
  var notice = loomway.takeNotice();
  if (notice) {
    loomway.say(message, notice, "notice");
  }
  function showTarget() {
    var chosen = form.querySelector("input[name=target]:checked");
    var target = chosen ? chosen.value : "google";
    form.querySelectorAll("fieldset[data-target]").forEach(function (set) {
      set.classList.toggle("hidden", set.getAttribute("data-target") !== target);
    });
  }
  form.querySelectorAll("input[name=target]").forEach(function (radio) {
    radio.addEventListener("change", showTarget);
  });
  showTarget();
  /* Saves through the JSON answer so that a refused value keeps the form as typed.
     Falls back to the ordinary form submission whenever that is not possible. */
  form.addEventListener("submit", function (ev) {
    var body = loomway.formBody(form, ev.submitter || form.querySelector("button[name=update]"), { type: "json" });
    if (body === null || !window.fetch || !window.TextDecoder) {
      return;
    }
    ev.preventDefault();
    var buttons = form.querySelectorAll("button");
    buttons.forEach(function (b) { b.disabled = true; });
    loomway.postJson(form.action, body).then(function (answer) {
      if (answer.status === "success") {
        loomway.keepNotice("更新が完了しました。");
        window.location.assign(form.getAttribute("data-reload"));
        return;
      }
      loomway.say(message, answer.message || "更新できませんでした。", "error");
      message.scrollIntoView({ block: "center" });
      buttons.forEach(function (b) { b.disabled = false; });
    }).catch(function () {
      var pressed = document.createElement("input");
      pressed.type = "hidden";
      pressed.name = "update";
      pressed.value = "update";
      form.appendChild(pressed);
      HTMLFormElement.prototype.submit.call(form);
    });
  });
})();
</script>
