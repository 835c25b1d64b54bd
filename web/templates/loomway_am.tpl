{{!
  Administrator menu: the start page of an administrator.
}}<section class="panel">
<h2>管理者メニュー</h2>
<ul class="menu">
<li><a href="{{CGI_NAME:h}}?page=aul"><strong>ユーザー一覧</strong>Palvex Office のユーザーと同期の利用状態を一覧し、利用の有効・無効を切り替えます。各ユーザーのカレンダー設定もここから開きます。</a></li>
<li><a href="{{CGI_NAME:h}}?page=ahl"><strong>システムの同期履歴</strong>同期サービス全体の処理履歴とエラーを確認します。</a></li>
<li><a href="{{CGI_NAME:h}}?page=aam"><strong>アラートメール設定</strong>同期で問題が起きたときに送るアラートメールの送信設定とテスト送信を行います。</a></li>
<li><a href="{{CGI_NAME:h}}?page=cs"><strong>自分のカレンダー設定</strong>ログイン中のユーザーの同期設定を変更します。</a></li>
<li><a href="{{CGI_NAME:h}}?page=uhl"><strong>自分の同期履歴</strong>ログイン中のユーザーの同期履歴を確認します。</a></li>
</ul>
</section>
