{{!
  Login part. Posts page=login with the groupware login name (uid) and password (pass).
}}<section class="panel login">
<h2>ログイン</h2>
<p>Palvex Office のログイン名とパスワードを入力してください。</p>
<div class="box error" role="alert">{{MESSAGE:h}}</div>
<form method="post" action="{{CGI_NAME:h}}" autocomplete="on">
<input type="hidden" name="page" value="login">
<div class="row">
<label class="label" for="login-uid">ログイン名</label>
<div class="field"><input type="text" id="login-uid" name="uid" autocomplete="username" required autofocus></div>
</div>
<div class="row">
<label class="label" for="login-pass">パスワード</label>
<div class="field"><input type="password" id="login-pass" name="pass" autocomplete="current-password"></div>
</div>
<div class="actions"><button type="submit">ログイン</button></div>
</form>
</section>
