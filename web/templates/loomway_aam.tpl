{{!
  Alert-mail settings (administrators). The stored SMTP password is never shown: the field
  stays empty, and an empty field keeps the stored password.
}}<section class="panel">
<h2>アラートメール設定</h2>
<ul class="subnav">
<li><a href="{{CGI_NAME:h}}?page=am">管理者メニュー</a></li>
<li><a href="{{CGI_NAME:h}}?page=aul">ユーザー一覧</a></li>
<li><a href="{{CGI_NAME:h}}?page=ahl">システムの同期履歴</a></li>
<li><a href="{{CGI_NAME:h}}?page=aam">アラートメール設定</a></li>
</ul>
<p>同期処理で問題が起きたときに、管理者へアラートメールを送ります。現在の設定は「アラート {{ALERT_ENABLE:h}}／認証 {{SMTP_AUTH:h}}／STARTTLS {{SMTP_USE_TLS:h}}」です。</p>
<form class="settings" method="post" action="{{CGI_NAME:h}}">
<input type="hidden" name="page" value="aam">
<fieldset>
<legend>アラートメール</legend>
<div class="row">
<span class="label">アラートメール</span>
<div class="field">
<label class="choice"><input type="radio" name="alert_enable" value="TRUE" {{ALERT_ENABLE_CHECKED:h}}> 送信する</label>
<label class="choice"><input type="radio" name="alert_enable" value="FALSE" {{ALERT_DISABLE_CHECKED:h}}> 送信しない</label>
</div>
</div>
<div class="row">
<label class="label" for="aam-from">送信元メールアドレス</label>
<div class="field"><input type="text" id="aam-from" name="alert_from" value="{{ALERT_FROM:h}}"></div>
</div>
<div class="row">
<label class="label" for="aam-to">送信先メールアドレス</label>
<div class="field"><input type="text" id="aam-to" name="alert_to" value="{{ALERT_TO:h}}"></div>
</div>
</fieldset>
<fieldset>
<legend>メールサーバー (SMTP)</legend>
<div class="row">
<label class="label" for="aam-host">ホスト</label>
<div class="field"><input type="text" id="aam-host" name="smtp_host" value="{{SMTP_HOST:h}}"></div>
</div>
<div class="row">
<label class="label" for="aam-port">ポート</label>
<div class="field"><input type="number" id="aam-port" name="smtp_port" min="1" max="65535" value="{{SMTP_PORT:h}}"></div>
</div>
<div class="row">
<span class="label">STARTTLS</span>
<div class="field">
<label class="choice"><input type="radio" name="smtp_use_tls" value="TRUE" {{SMTP_USE_TLS_CHECKED:h}}> 使用する</label>
<label class="choice"><input type="radio" name="smtp_use_tls" value="FALSE" {{SMTP_NOT_USE_TLS_CHECKED:h}}> 使用しない</label>
</div>
</div>
<div class="row">
<label class="label" for="aam-auth">認証タイプ</label>
<div class="field">
<select id="aam-auth" name="smtp_auth">
<option value="NONE" {{SMTP_AUTH_NONE_SELECTED:h}}>NONE (認証なし)</option>
<option value="CRAM_MD5" {{SMTP_AUTH_CRAM_MD5_SELECTED:h}}>CRAM_MD5</option>
<option value="CRAM_SHA1" {{SMTP_AUTH_CRAM_SHA1_SELECTED:h}}>CRAM_SHA1</option>
<option value="LOGIN" {{SMTP_AUTH_LOGIN_SELECTED:h}}>LOGIN</option>
<option value="PLAIN" {{SMTP_AUTH_PLAIN_SELECTED:h}}>PLAIN</option>
</select>
</div>
</div>
<div class="row">
<label class="label" for="aam-user">ユーザー</label>
<div class="field"><input type="text" id="aam-user" name="smtp_username" value="{{SMTP_USERNAME:h}}" autocomplete="off"></div>
</div>
<div class="row">
<label class="label" for="aam-pass">パスワード</label>
<div class="field"><input type="password" id="aam-pass" name="smtp_password" value="" autocomplete="new-password">
<span class="hint">変更しない場合は空欄のままにしてください。</span></div>
</div>
</fieldset>
<div class="actions">
<button type="submit" name="action_update" value="update">設定を保存</button>
<button type="submit" class="secondary" name="action_send" value="send">テストメールを送信</button>
</div>
<p class="hint">テストメールは保存済みの設定で送信されます。入力を変更した場合は先に保存してください。</p>
</form>
</section>
