{{!
  User list (administrators). PAGER is HTML made by the program; its links call showUsers,
  which reloads the list through the JSON answer of this page. GROUP_INFO is the
  organization list as JSON, read by the script from an HTML attribute; GROUP_ID_JSON the
  group id as a JSON string, so that a CR, LF or tab in it survives the attribute.
  GROUP_QUERIES maps each organization id (and the shown group id) to its bytes
  percent-encoded as the program reads them (Shift-JIS): the script sends those, since its
  own encodeURIComponent would write UTF-8.
}}<section class="panel">
<h2>ユーザー一覧</h2>
<ul class="subnav">
<li><a href="{{CGI_NAME:h}}?page=am">管理者メニュー</a></li>
<li><a href="{{CGI_NAME:h}}?page=aul">ユーザー一覧</a></li>
<li><a href="{{CGI_NAME:h}}?page=ahl">システムの同期履歴</a></li>
<li><a href="{{CGI_NAME:h}}?page=aam">アラートメール設定</a></li>
</ul>
<div id="aul-message" class="box" role="alert"></div>
<div class="toolbar">
<label>組織
<select id="aul-group" data-groups="{{GROUP_INFO:h}}" data-current="{{GROUP_ID_JSON:h}}" data-queries="{{GROUP_QUERIES:h}}">
<option value="{{GROUP_ID_ALL:h}}">すべてのユーザー</option>
<option value="{{GROUP_ID_INDEPENDENT:h}}">組織に所属していないユーザー</option>
</select>
</label>
<span>該当ユーザー <strong id="aul-count">{{USER_COUNT:h}}</strong> 名</span>
</div>
<form id="aul-form" method="post" action="{{CGI_NAME:h}}" data-cgi="{{CGI_NAME:h}}">
<input type="hidden" name="page" value="aul">
<input type="hidden" id="aul-gid" name="gid" value="{{GROUP_ID:h}}">
<input type="hidden" id="aul-page-no" name="page_no" value="{{PAGE_NO:h}}">
<div class="pager" id="aul-pager">{{PAGER}}</div>
<table class="list">
<thead><tr><th>No.</th><th>ユーザー名</th><th>状態</th><th>同期の利用</th><th>設定</th></tr></thead>
<tbody id="aul-rows">{{#USERS_COLUMN}}
<tr><td class="num">{{NO:h}}</td><td>{{USER_NAME:h}}</td><td>{{STATUS:h}}</td>
<td class="nowrap"><label class="choice"><input type="radio" name="status_{{VEL_USER_ID:h}}" value="active" {{ACTIVE_CHECKED:h}}> 有効</label><label class="choice"><input type="radio" name="status_{{VEL_USER_ID:h}}" value="inactive" {{DEACTIVE_CHECKED:h}}> 無効</label></td>
<td class="nowrap"><a href="{{CGI_NAME:h}}?page=acs&amp;uid={{VEL_USER_ID:h}}">カレンダー設定</a></td></tr>
{{/USERS_COLUMN}}</tbody>
</table>
<div class="actions"><button type="submit">利用状態を更新</button></div>
<p class="hint">有効にしたユーザーは「同期停止中」から始まります。同期はユーザー自身のカレンダー設定で開始します。</p>
</form>
</section>
<script>
/* A group id as a query value in the bytes the program reads: the program reads Shift-JIS,
   so the page brings each id's percent-encoded Shift-JIS bytes. An id it does not list can
   only be plain ASCII (the page lists every organization and the shown group id), for which
   encodeURIComponent writes the same bytes. */
var groupQueries = null;
function gidQuery(gid) {
  if (groupQueries === null) {
    try {
      groupQueries = JSON.parse(document.getElementById("aul-group").getAttribute("data-queries") || "{}");
    } catch (e) {
      groupQueries = {};
    }
  }
  return Object.prototype.hasOwnProperty.call(groupQueries, gid) ? groupQueries[gid] : encodeURIComponent(gid);
}
/* Reloads the list for an organization and a page through the JSON answer of this page.
   The page bar's links call it; without a working JSON answer the page is loaded instead. */
function showUsers(gid, pageNo) {
  var form = document.getElementById("aul-form");
  var cgi = form.getAttribute("data-cgi");
  var query = "?page=aul&gid=" + gidQuery(gid) + "&page_no=" + encodeURIComponent(pageNo);
  /* The web server refuses control characters in an address, also percent-encoded: a group
     id holding one (a CR, say) goes in a POST body, which changes nothing without status_
     fields and answers the same list. */
  var answered = /[\x00-\x1f\x7f]/.test(gid) ?
    loomway.postJson(cgi, query.substring(1) + "&type=json") : loomway.getJson(cgi + query + "&type=json");
  answered.then(function (answer) {
    if (!answer || !Array.isArray(answer.users)) {
      throw new Error("unexpected answer");
    }
    document.getElementById("aul-gid").value = gid;
    document.getElementById("aul-page-no").value = pageNo;
    document.getElementById("aul-count").textContent = answer.userCount;
    document.getElementById("aul-pager").innerHTML = answer.pager;
    var rows = document.getElementById("aul-rows");
    while (rows.firstChild) {
      rows.removeChild(rows.firstChild);
    }
    answer.users.forEach(function (user) {
      var row = rows.insertRow();
      row.insertCell().textContent = user.no;
      row.cells[0].className = "num";
      row.insertCell().textContent = user.userName;
      row.insertCell().textContent = user.status;
      var choice = row.insertCell();
      choice.className = "nowrap";
      [["active", " 有効", user.activeChecked], ["inactive", " 無効", user.deactiveChecked]].forEach(function (item) {
        var label = document.createElement("label");
        label.className = "choice";
        var radio = document.createElement("input");
        radio.type = "radio";
        radio.name = "status_" + user.velUserId;
        radio.value = item[0];
        radio.checked = item[2] === "checked";
        label.appendChild(radio);
        label.appendChild(document.createTextNode(item[1]));
        choice.appendChild(label);
      });
      var link = document.createElement("a");
      link.href = cgi + "?page=acs&uid=" + encodeURIComponent(user.velUserId);
      link.textContent = "カレンダー設定";
      var linkCell = row.insertCell();
      linkCell.className = "nowrap";
      linkCell.appendChild(link);
    });
    markEmpty();
  }).catch(function () {
    window.location.assign(cgi + query);
  });
}
function markEmpty() {
  var rows = document.getElementById("aul-rows");
  if (!rows.rows.length) {
    var cell = rows.insertRow().insertCell();
    cell.colSpan = 5;
    cell.className = "empty";
    cell.textContent = "該当するユーザーはいません。";
  }
}
(function () {
  var select = document.getElementById("aul-group");
  var groups = [];
  try {
    groups = JSON.parse(select.getAttribute("data-groups") || "[]");
  } catch (e) {
    groups = [];
  }
  function addGroups(list, depth) {
    (list || []).forEach(function (group) {
      var option = document.createElement("option");
      option.value = group.id;
      option.textContent = "\u3000".repeat(depth) + group.name;
      select.appendChild(option);
      addGroups(group.children, depth + 1);
    });
  }
  addGroups(groups, 0);
  var current = "";
  try {
    current = JSON.parse(select.getAttribute("data-current") || "\"\"");
  } catch (e) {
    current = "";
  }
  if (current) {
    document.getElementById("aul-gid").value = current;
  }
  if (current && !Array.prototype.some.call(select.options, function (o) { return o.value === current; })) {
    var unknown = document.createElement("option");
    unknown.value = current;
    unknown.textContent = current;
    select.appendChild(unknown);
  }
  select.value = current || "all";
  select.addEventListener("change", function () {
    showUsers(select.value, 1);
  });
  /* Form encoding writes each CR and LF of a value as CR LF: a group id holding one is posted
     as it is by the script instead, in the bytes the program reads, and the answer page
     shown. */
  var form = document.getElementById("aul-form");
  form.addEventListener("submit", function (event) {
    var gidField = document.getElementById("aul-gid");
    if (!/[\r\n]/.test(gidField.value)) {
      return;
    }
    gidField.disabled = true;
    var body = loomway.formBody(form, event.submitter);
    gidField.disabled = false;
    if (body === null) {
      return;
    }
    event.preventDefault();
    body += "&gid=" + gidQuery(gidField.value);
    loomway.postPage(form.getAttribute("action"), body).catch(function () {
      form.submit();
    });
  });
  markEmpty();
})();
</script>
