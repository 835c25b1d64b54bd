{{!
  System synchronisation history (administrators). TYPE and PAGER are HTML made by the program.
}}<section class="panel">
<h2>システムの同期履歴</h2>
<ul class="subnav">
<li><a href="{{CGI_NAME:h}}?page=am">管理者メニュー</a></li>
<li><a href="{{CGI_NAME:h}}?page=aul">ユーザー一覧</a></li>
<li><a href="{{CGI_NAME:h}}?page=ahl">システムの同期履歴</a></li>
<li><a href="{{CGI_NAME:h}}?page=aam">アラートメール設定</a></li>
</ul>
<div class="pager">{{PAGER}}</div>
<table class="list history">
<thead><tr><th>日時</th><th>種別</th><th>コード</th><th>内容</th></tr></thead>
<tbody>{{#LOG_COLUMN}}
<tr class="{{ERROR:h}}"><td class="nowrap">{{DATETIME:h}}</td><td class="nowrap">{{TYPE}}</td><td class="nowrap">{{CODE:h}}</td><td>{{DETAIL:h}}</td></tr>
{{/LOG_COLUMN}}</tbody>
</table>
<div class="pager">{{PAGER}}</div>
</section>
<script>
(function () {
  document.querySelectorAll("table.history tbody").forEach(function (body) {
    if (!body.rows.length) {
      var cell = body.insertRow().insertCell();
      cell.colSpan = 4;
      cell.className = "empty";
      cell.textContent = "履歴はありません。";
    }
  });
})();
</script>
